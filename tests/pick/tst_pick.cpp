/*
 * Drives the pick page's view model and its helper rules through Qt Test, with a fake backend in
 * place of the service. One backend and one signed-in AppState serve the whole run, while makePage
 * builds a new page for each test that needs one and catches its toasts, dialog answers and clock
 * through hooks. The usual path is to change the backend's state or script an answer, run a page
 * task to its end with waitForTask, then compare the recorded requests, the toasts and the page's
 * properties. Because the backend outlives each test, a test that edits its state puts the saved
 * arrays back, and init clears only the request log and the dialog answer. The remaining tests
 * call the amount, layout, file name and paging rules directly, or run the scroll synchroniser
 * over QML views.
 */
#include "core/CoroutineLambda.h"
#include "fakes/FakeBackend.h"
#include "support/TaskWait.h"
#include "support/XlsxReader.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "platform/UserDefaults.h"
#include "ui/pages/pick/PickRules.h"
#include "ui/pages/pick/PickTableScrollSynchronizer.h"
#include "ui/ExportDestination.h"
#include "ui/pages/pick/PickViewModel.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tst_pick {

namespace {
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

QStringList paths(const QList<HttpRecordedRequest> &requests) { return FakeBackend::servicePaths(requests); }

// The blacklist rows of their own batch on Facebook, so the table's totals are the test's.
QJsonArray blacklistRows()
{
    // An absent optional leaves its key out of the object, while an empty string is stored as an
    // empty value. blacklistSubmission relies on the two being different: without a tagId the
    // row's own id is sent, with an empty one the submission is refused.
    auto row = [](const QString &id, std::optional<QString> tagId, std::optional<QString> amounts) {
        QJsonObject o{{u"id"_s, id}, {u"sortBatchId"_s, u"batch-bl"_s}, {u"orderName"_s, QString(u"买家"_s + id)},
                      {u"orderNameId"_s, QString(u"buyer-"_s + id)}, {u"createdTime"_s, u"2026-12-01 10:00:00"_s}};
        if (tagId)
            o.insert(u"tagId"_s, *tagId);
        if (amounts)
            o.insert(u"orderAmounts"_s, *amounts);
        return o;
    };
    // Three cases: a buyer with a total of 1200, one with neither tag id nor total, and one whose
    // tag id is present but empty. blacklistSubmission addresses them by position 0, 1 and 2, so
    // their order matters.
    return {row(u"bl-1"_s, u"tag-bl-1"_s, u"1200"_s), row(u"bl-2"_s, std::nullopt, std::nullopt),
            row(u"bl-3"_s, u""_s, u"50"_s)};
}
// A folder that refuses new files even to its owner (and to root): marked immutable while it lives.
class LockedFolder {
public:
    // Locking can fail, on a file system without these flags or without the privilege to set this
    // one, and the constructor does not report it. Callers must ask locked() before relying on the
    // folder refusing files.
    explicit LockedFolder(const QString &path) : m_path(path.toLocal8Bit()) { m_locked = set(true); }
    ~LockedFolder()
    {
        // The flag is taken off only if this object put it on. Left in place, it would also stop
        // the temporary directory around the folder from being deleted.
        if (m_locked)
            set(false);
    }
    bool locked() const { return m_locked; }

private:
    // Reads the folder's flags, changes the one bit and writes them back. Returns false if the
    // folder cannot be opened or either ioctl fails, and closes the descriptor on every path that
    // opened it.
    bool set(bool on)
    {
        // O_DIRECTORY makes the open fail on anything but a folder, and a read-only descriptor is
        // enough for the flag calls.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // The other flags read above are carried over, since FS_IOC_SETFLAGS replaces the
            // whole set and not a single bit.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    QByteArray m_path;
    // True only while this object's own flag is on the folder; it decides whether the destructor
    // has anything to undo.
    bool m_locked = false;
};
} // namespace

// Fixture shared by all the slots below. Members are destroyed in reverse order, so at the end the
// page goes before the activation state, the AppState and the backend it was using.
class TestPick : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Started once in initTestCase and kept for the whole run. Whatever a test writes into its
    // state() is seen by the next test unless it is put back.
    FakeBackend m_backend;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<PageActivationState> m_activation;
    std::unique_ptr<PickViewModel> m_page;
    QStringList m_toasts;       // "kind:text"
    QStringList m_appToasts;    // the application's own (sign-out)
    // The answer the faked save dialog gives; without a value it stands for a cancelled dialog.
    std::optional<QString> m_saveAt;
    // Counts how often the page asked for a save location, which shows that a cancelled export did
    // reach the dialog.
    int m_saveAsked = 0;

    // Builds a page with fixed hooks and, unless told otherwise, activates it and waits until the
    // setting, the batches and the rows have settled. Tests that change what the first load should
    // see must do so before calling this.
    void makePage(bool activate = true)
    {
        // The previous page is destroyed here, before its activation state is replaced further
        // down.
        m_page = std::make_unique<PickViewModel>();
        m_toasts.clear();
        PickViewModel::Hooks hooks;
        // Kind and text are joined into one string so a test can compare a whole list of toasts at
        // once. Tests that need only one part split at the first colon, because the text may hold
        // colons of its own.
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        hooks.chooseSaveLocation = coroutineLambda([this](QString) -> QCoro::Task<std::optional<QString>> {
            ++m_saveAsked;
            // A copy: QCoro moves from an lvalue given to co_return, which would empty the answer.
            co_return std::optional<QString>(m_saveAt);
        });
        // A fixed clock keeps time-dependent results the same on every run.
        hooks.localNow = [] { return QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)); };
        // The plus sign in this zone id is deliberate input: it has to be percent-encoded in a
        // query, which the export test checks as Etc/GMT%2B8.
        hooks.timeZone = [] { return QTimeZone("Etc/GMT+8"); };
        hooks.language = [] { return u"zh-Hans"_s; };
        m_page->setHooks(hooks);
        m_page->setAppState(m_app.get());
        m_activation = std::make_unique<PageActivationState>();
        m_page->setPageActivation(m_activation.get());
        // With activate false the page is wired up but has not been shown, so the caller triggers
        // the first load itself.
        if (activate) {
            m_activation->setActive(true);
            QTRY_VERIFY(m_page->hasLoaded());
            // Waiting for both loading flags as well means a test starts with no load of the first
            // activation still running, so later request counts hold only its own calls.
            QTRY_VERIFY(!m_page->isLoadingRows() && !m_page->isLoadingBatches());
        }
    }

    // Replaces the AppState with a new one over an empty in-memory token store and logs in through
    // the backend. The sign-out toasts are cleared too, so m_appToasts covers only the current
    // session.
    void signIn()
    {
        m_appToasts.clear();
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr,
                                           [this](const QString &text) { m_appToasts.append(text); });
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(!m_app->currentUserId().isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Settings go to a file in the temporary home, so a run neither reads nor changes the
        // user's own.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QJsonObject fixture = FakeBackend::defaultFixture();
        // Adds the bulk of the rows, enough for the paging tests to go past page 3 and for
        // firstLoadOrderAndBodies to expect more than 300.
        addSortingDemo(fixture, 400, QDateTime::currentDateTime());
        QJsonArray batches = fixture.value(u"sortBatches"_s).toArray();
        // An open batch (status "0") on live type "7". Tests that switch to that type get it
        // selected, which keeps them away from the demo rows.
        batches.append(QJsonObject{{u"id"_s, u"batch-bl"_s}, {u"batchName"_s, u"Facebook 拉黑"_s},
                                   {u"sortStatus"_s, u"0"_s}, {u"liveType"_s, u"7"_s},
                                   {u"createdTime"_s, u"2026-12-01 09:00:00"_s}});
        fixture.insert(u"sortBatches"_s, batches);
        QJsonArray tags = fixture.value(u"liveTags"_s).toArray();
        for (const QJsonValue &row : blacklistRows())
            tags.append(row);
        fixture.insert(u"liveTags"_s, tags);
        QVERIFY(m_backend.start(fixture));
        // The address is only known once the backend has started, and it must be in the
        // environment before signIn sends the first request.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        signIn();
    }

    // Runs before every test function and every data row. It does not restore the backend's state,
    // the interface language or the umask; tests that change those put them back themselves.
    void init()
    {
        // rejectedTokenSignsOutOnce leaves the user signed out, so its next data row and any later
        // test need a new session.
        if (!m_app->isSignedIn())
            signIn();
        m_backend.clearRequests();
        m_saveAt.reset();
        m_saveAsked = 0;
    }

    // ---- rules ----

    void amountRule_data()
    {
        // Each row pairs typed text with the plain decimal expected from it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value"); // empty: refused
        QTest::newRow("fraction") << u"12.5"_s << u"12.5"_s;
        QTest::newRow("plus sign") << u"+3"_s << u"3"_s;
        QTest::newRow("fraction alone") << u".5"_s << u"0.5"_s;
        QTest::newRow("exponent") << u"1e2"_s << u"100"_s;
        // White space at the ends, a leading currency sign and grouping commas are dropped. A
        // space between digits is not, as the "inner space" row shows.
        QTest::newRow("currency and grouping") << u"  ￥1,200 \n"_s << u"1200"_s;
        QTest::newRow("yen sign") << u"¥8"_s << u"8"_s;
        // The three negative zeros are accepted and lose their sign, while -0.01 is refused: what
        // counts is the value, not the minus sign.
        QTest::newRow("negative zero") << u"-0"_s << u"0"_s;
        QTest::newRow("negative zero fraction") << u"-0.00"_s << u"0"_s;
        QTest::newRow("negative zero exponent") << u"-0e3"_s << u"0"_s;
        QTest::newRow("leading zeros") << u"0012.5"_s << u"12.5"_s;
        QTest::newRow("trailing point") << u"5."_s << u"5"_s;
        QTest::newRow("38 digits") << u"12345678901234567890123456789012345678"_s << u"12345678901234567890123456789012345678"_s;
        QTest::newRow("empty") << u""_s << u""_s;
        QTest::newRow("letters") << u"abc"_s << u""_s;
        QTest::newRow("unit") << u"12.5元"_s << u""_s;
        QTest::newRow("two points") << u"1.2.3"_s << u""_s;
        QTest::newRow("bare exponent") << u"1e"_s << u""_s;
        QTest::newRow("negative") << u"-0.01"_s << u""_s;
        QTest::newRow("negative whole") << u"-5"_s << u""_s;
        // Exponents are accepted as long as the decimal type can hold the result: 1e2 gives 100,
        // but 1e200 and 1e-200 are refused, not rounded or turned into 0.
        QTest::newRow("exponent beyond the decimal") << u"1e200"_s << u""_s;
        QTest::newRow("tiny beyond the decimal") << u"1e-200"_s << u""_s;
        QTest::newRow("full-width digits") << u"１２"_s << u""_s;
        QTest::newRow("inner space") << u"1 000"_s << u""_s;
    }
    void amountRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, value);
        const auto amount = PickBlacklistAmountPolicy::nonnegativeValue(text);
        // A refused amount has no value and is turned into an empty string here, which is why an
        // empty expectation means refusal.
        QCOMPARE(amount ? amount->toString() : QString(), value);
    }

    void decimalOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << u"1200"_s << u"1200.00"_s << 0;
        QTest::newRow("cent above") << u"1200.01"_s << u"1200"_s << 1;
        // As text "99" sorts after "100", so this row fails if the comparison goes digit by digit
        // without regard to length.
        QTest::newRow("longer integer") << u"99"_s << u"100"_s << -1;
        // Fraction digits must be lined up from the point: read as whole numbers 5 is below 45,
        // yet 0.5 is above 0.45.
        QTest::newRow("fractions") << u"0.5"_s << u"0.45"_s << 1;
        QTest::newRow("negatives") << u"-2"_s << u"-1"_s << -1;
        QTest::newRow("zero and negative") << u"0"_s << u"-1"_s << 1;
    }
    void decimalOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Both results are dereferenced without a check, so every text in the table has to parse.
        // The comparison must return exactly -1, 0 or 1.
        QCOMPARE(PickBlacklistAmountPolicy::compare(*Decimal::fromText(a), *Decimal::fromText(b)), order);
        // Swapping the operands must flip the sign, so each row covers both directions and the
        // equal row stays 0.
        QCOMPARE(PickBlacklistAmountPolicy::compare(*Decimal::fromText(b), *Decimal::fromText(a)), -order);
    }

    void columnWidths_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("widths");
        const QList<double> base{42, 150, 72, 142, 58, 78, 150, 126, 126};
        QTest::newRow("minimum") << 1024.0 << base;
        // Below the minimum of 1024 the columns keep their base widths and do not shrink.
        QTest::newRow("narrower") << 600.0 << base;
        // The base widths sum to 944. At 1120 there are 96 more points than at 1024, and the
        // columns grow by 0, 22, 8, 13, 6.5, 7.5, 14, 12.5 and 12.5, which is 96 again; the first
        // column stays at 42.
        QTest::newRow("wider") << 1120.0 << QList<double>{42, 172, 80, 155, 64.5, 85.5, 164, 138.5, 138.5};
    }
    void columnWidths()
    {
        QFETCH(double, width);
        QFETCH(QList<double>, widths);
        const QList<double> got = PickTableLayout::dataColumnWidths(width);
        QCOMPARE(got.size(), widths.size());
        // Widths are fractions of a shared surplus, so they are compared with a small tolerance.
        // The message names the column that is off.
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(qAbs(got.at(i) - widths.at(i)) < 1e-9, qPrintable(QString::number(i)));
    }

    // A header wider than its column's base widens the column and the table; a narrower one changes nothing.
    void columnsTakeTheirHeadersWidth()
    {
        const QList<double> base = PickTableLayout::dataColumnWidths(1024);
        // The header list may be shorter than the number of columns; columns without an entry keep
        // their base width.
        QCOMPARE(PickTableLayout::dataColumnWidths(1024, {10, 20, 30}), base);
        const QList<double> wide{0, 0, 0, 0, 100}; // "数量" is 58 wide at base
        // A header of 100 over a base of 58 adds 42, which moves the minimum table width from 1024
        // to 1066.
        QCOMPARE(PickTableLayout::minimumTableWidth(wide), 1024.0 + 42);
        QCOMPARE(PickTableLayout::dataColumnWidths(600, wide).at(4), 100.0);
        // Of the 1000 points the action column takes 148, leaving 852 for the viewport. That is
        // less than 1066, so the table keeps its minimum and has to scroll.
        QCOMPARE(PickTableLayout::geometry(1000, 400, wide).tableWidth, 1066.0);
        // Beyond the shown width a column stops growing.
        QVERIFY(PickTableLayout::dataColumnWidths(0, {0, 1e9}).at(1) <= 1000.0);
    }

    void tableGeometry_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("buttonNeed");
        QTest::addColumn<double>("action");
        QTest::addColumn<double>("viewport");
        QTest::addColumn<double>("table");
        QTest::addColumn<double>("body");
        QTest::addColumn<double>("button");
        QTest::addColumn<bool>("indicator");
        // 1000 less the action column of 148 leaves a viewport of 852, and 400 less 42 leaves a
        // body of 358. The table stays at 1024, wider than the viewport, so the indicator shows.
        QTest::newRow("narrow") << 1000.0 << 400.0 << 0.0 << 148.0 << 852.0 << 1024.0 << 358.0 << 124.0 << true;
        // The viewport of 1173 - 148 = 1025 is just over the minimum, so the table fills it and
        // the indicator goes away.
        QTest::newRow("wide") << 1173.0 << 400.0 << 0.0 << 148.0 << 1025.0 << 1025.0 << 358.0 << 124.0 << false;
        // With less room than the action column wants, it takes the whole width of 100 and the
        // viewport is 0. The button gets 100 - 22 = 78, and a height of 30 gives a body of 0, not
        // -12.
        QTest::newRow("tiny") << 100.0 << 30.0 << 0.0 << 100.0 << 0.0 << 1024.0 << 0.0 << 78.0 << true;
        // The boundary case: a width of 22 is used up by the space around the button, and a height
        // of 42 leaves no body.
        QTest::newRow("no room for a button") << 22.0 << 42.0 << 0.0 << 22.0 << 0.0 << 1024.0 << 0.0 << 0.0 << true;
        // A language whose button text needs more: the action column widens for it.
        QTest::newRow("long button text") << 1000.0 << 400.0 << 199.0 << 221.0 << 779.0 << 1024.0 << 358.0 << 199.0 << true;
        // A need of 90 is below the usual 124, so nothing changes against the "narrow" row.
        QTest::newRow("short button text") << 1000.0 << 400.0 << 90.0 << 148.0 << 852.0 << 1024.0 << 358.0 << 124.0 << true;
    }
    void tableGeometry()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, buttonNeed);
        // The empty list means no header asks for extra width; this table varies only the outer
        // size and the button.
        const auto g = PickTableLayout::geometry(width, height, {}, buttonNeed);
        QTEST(g.actionWidth, "action");
        QTEST(g.viewportWidth, "viewport");
        QTEST(g.tableWidth, "table");
        QTEST(g.bodyHeight, "body");
        QTEST(g.buttonWidth, "button");
        QTEST(g.showsHorizontalIndicator, "indicator");
    }

    void exportFilename_data()
    {
        QTest::addColumn<QJsonObject>("batch");
        QTest::addColumn<QString>("name");
        QTest::newRow("reserved characters") << QJsonObject{{u"batchName"_s, u"  A/B:C"_s}} << u"nimbrel-A-B-C-20261214-090507.xlsx"_s;
        // Each reserved character becomes its own dash and runs are not merged, so two slashes
        // give two dashes.
        QTest::newRow("two in a row") << QJsonObject{{u"batchName"_s, u"a//b"_s}} << u"nimbrel-a--b-20261214-090507.xlsx"_s;
        // Ten reserved characters give ten dashes, between the dash after the prefix and the dash
        // before the date: twelve in a row.
        QTest::newRow("all ten") << QJsonObject{{u"batchName"_s, u"/:\\?%*|\"<>"_s}} << u"nimbrel------------20261214-090507.xlsx"_s;
        // Unnamed, the file is named in the interface language.
        const QString unnamed = L10n::tr(u"未命名批次"_s);
        // A name of spaces counts as no name and gets the same placeholder as a missing one.
        QTest::newRow("blank name") << QJsonObject{{u"batchName"_s, u"   "_s}} << u"nimbrel-%1-20261214-090507.xlsx"_s.arg(unnamed);
        QTest::newRow("no name") << QJsonObject{} << u"nimbrel-%1-20261214-090507.xlsx"_s.arg(unnamed);
    }
    void exportFilename()
    {
        QFETCH(QJsonObject, batch);
        QFETCH(QString, name);
        QCOMPARE(PickRules::exportFilename(SortBatchItem::fromJson(batch), QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7))),
                 name);
        // In English no Chinese is left in the proposed name.
        const QString previous = AppLocalization::shared().code();
        AppLocalization::shared().setCode(u"en"_s);
        const QString english =
            PickRules::exportFilename(SortBatchItem::fromJson(batch), QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)));
        // The language is shared by the whole process, so it is put back before the check below,
        // which returns from the test when it fails.
        AppLocalization::shared().setCode(previous);
        static const QRegularExpression han(u"\\p{Han}"_s);
        QVERIFY2(!han.match(english).hasMatch(), qPrintable(english));
    }

    void keysAndPages_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("none") << qint64(0) << qint64(10) << qint64(1);
        // Pages are rounded up: 21 rows at 10 a page need 3, and 20 need exactly 2. Zero and
        // negative counts still give one page.
        QTest::newRow("21 at 10") << qint64(21) << qint64(10) << qint64(3);
        QTest::newRow("exact") << qint64(20) << qint64(10) << qint64(2);
        QTest::newRow("negative count") << qint64(-5) << qint64(10) << qint64(1);
        // Rounding up by first adding the page size to the count would overflow a qint64 here.
        QTest::newRow("huge count") << std::numeric_limits<qint64>::max() << qint64(1) << std::numeric_limits<qint64>::max();
    }
    void keysAndPages()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, size);
        QTEST(PickRules::totalPages(total, size), "pages");
        QCOMPARE(PickRules::batchRequestKey(PickRules::BatchTab::current, u"0"_s, 1, 10), u"current|0|1|10"_s);
        // A missing batch id leaves an empty field between two bars, so the remaining fields keep
        // their places. The search text goes into the key with its spaces.
        QCOMPARE(PickRules::rowsRequestKey(u"history|6|2|10"_s, std::nullopt, 3, 20, u" a "_s), u"history|6|2|10||3|20| a "_s);
    }

    // ---- the synchroniser over two real Flickables ----

    void scrollSynchronizer()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // All three views are 100 high, so their largest offsets are 900, 400 and 1900. The
        // differences let the test see clamping to the target's own range.
        component.setData(R"(import QtQuick
            Item {
                property alias dataView: a
                property alias actions: b
                property alias other: c
                Flickable { id: a; height: 100; contentHeight: 1000 }
                Flickable { id: b; height: 100; contentHeight: 500 }
                Flickable { id: c; height: 100; contentHeight: 2000 }
            })", QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *data = root->property("dataView").value<QObject *>();
        auto *actions = root->property("actions").value<QObject *>();
        auto *other = root->property("other").value<QObject *>();
        PickTableScrollSynchronizer sync;
        // Set before registering, so the second view has an offset to take over.
        data->setProperty("contentY", 120.0);
        sync.registerView(data, u"data"_s);
        sync.registerView(actions, u"actions"_s);
        // The view registered second takes over the offset of the first.
        QCOMPARE(actions->property("contentY").toDouble(), 120.0);
        data->setProperty("contentY", 300.0);
        QCOMPARE(actions->property("contentY").toDouble(), 300.0);
        // Clamped to what the target can scroll.
        data->setProperty("contentY", 700.0);
        // The target ends at 500 - 100 = 400, although the source stands at 700.
        QCOMPARE(actions->property("contentY").toDouble(), 400.0);
        // The other way round, and nothing travels back.
        actions->setProperty("contentY", 50.0);
        QCOMPARE(data->property("contentY").toDouble(), 50.0);
        // Half a point or less is left alone.
        data->setProperty("contentY", 50.4);
        QCOMPARE(actions->property("contentY").toDouble(), 50.0);
        data->setProperty("contentY", 50.6);
        QCOMPARE(actions->property("contentY").toDouble(), 50.6);
        // The same view again adds no second connection; a new one replaces the old.
        sync.registerView(data, u"data"_s);
        // An offset of its own, set before it joins, shows that registering overrides it with the
        // group's 50.6.
        other->setProperty("contentY", 10.0);
        sync.registerView(other, u"data"_s);
        QCOMPARE(other->property("contentY").toDouble(), 50.6);
        // The replaced view must no longer drive the others, so this move to 0 has no effect.
        data->setProperty("contentY", 0.0);
        QCOMPARE(actions->property("contentY").toDouble(), 50.6);
        other->setProperty("contentY", 200.0);
        QCOMPARE(actions->property("contentY").toDouble(), 200.0);
        // The flag must be down again after the last change; if it stayed up, later scrolling
        // could not be told from the synchroniser's own.
        QVERIFY(!sync.isSynchronizing());
    }

    // ---- the page against the double ----

    void firstLoadOrderAndBodies()
    {
        makePage();
        const auto requests = m_backend.requests();
        // The order is fixed: the tag query needs a batch id, which is known only after the batch
        // list has answered and a batch was selected.
        QCOMPARE(paths(requests), QStringList({u"/app/cvSortSetting/getCvSortSetting"_s,
                                               u"/app/cvSortBatch/getAllCvSortBatchList"_s,
                                               u"/app/cvLiveTag/getCvLiveTagPage"_s}));
        // The setting request carries no body at all.
        QVERIFY(requests.at(0).body.isEmpty());
        QVERIFY(!requests.at(0).hasHeader("Content-Type"));
        QCOMPARE(bodyOf(requests.at(1)), QJsonObject({{u"pageIndex"_s, 1}, {u"pageSize"_s, 10},
                                                       {u"userId"_s, u"10001"_s}, {u"liveType"_s, u"0"_s}}));
        // The optional keys of the tag query are left out, not sent as null.
        QCOMPARE(bodyOf(requests.at(2)), QJsonObject({{u"pageIndex"_s, 1}, {u"pageSize"_s, 10},
                                                       {u"userId"_s, u"10001"_s}, {u"sortBatchId"_s, u"batch-open-0"_s},
                                                       {u"searchKey"_s, u""_s}, {u"orderColumnKey"_s, u""_s},
                                                       {u"orderType"_s, u"DESC"_s}}));
        QVERIFY(m_page->refreshIndexNumber());
        QCOMPARE(m_page->selectedBatch()->id, u"batch-open-0"_s);
        QCOMPARE(m_page->rows().size(), 10);
        QVERIFY(m_page->total() > 300);
        QCOMPARE(m_page->rowsModel()->data(m_page->rowsModel()->index(0), PickTagTableModel::NumberRole).toString(), u"1"_s);
        QVERIFY(m_page->canCompleteSelectedBatch());
        QVERIFY(m_toasts.isEmpty());

        // Showing the page again reloads the setting and the lists but not the rows of the kept batch.
        m_backend.clearRequests();
        m_activation->setActive(false);
        // Hiding the page drops hasLoaded. Without that, the wait after showing it again would
        // pass at once, before the second load had run.
        QVERIFY(!m_page->hasLoaded());
        m_activation->setActive(true);
        QTRY_VERIFY(m_page->hasLoaded());
        QCOMPARE(paths(m_backend.requests()), QStringList({u"/app/cvSortSetting/getCvSortSetting"_s,
                                                           u"/app/cvSortBatch/getAllCvSortBatchList"_s}));
    }

    void pagingAndSearch()
    {
        makePage();
        waitForTask(m_page->changePage(3));
        QCOMPARE(m_page->pageIndex(), 3);
        // Row numbers run on across pages: page 3 at 10 rows a page starts at 2 x 10 + 1 = 21.
        QCOMPARE(m_page->rowsModel()->data(m_page->rowsModel()->index(0), PickTagTableModel::NumberRole).toString(), u"21"_s);
        // A new page size returns to page 1, since page 3 of the old size points at other rows.
        waitForTask(m_page->changePageSize(50));
        QCOMPARE(m_page->pageIndex(), 1);
        QCOMPARE(m_page->rows().size(), 50);
        // A page beyond the end is moved to the last page instead of being refused.
        waitForTask(m_page->changePage(100000));
        QCOMPARE(m_page->pageIndex(), m_page->totalPages());
        m_page->setSearchKey(u"  Alice7 \n"_s);
        m_backend.clearRequests();
        waitForTask(m_page->search());
        // The text is trimmed before it is sent, and the search starts again from page 1. A text
        // of spaces only is sent as an empty key, as the end of this test shows.
        QCOMPARE(bodyOf(m_backend.requests().last()).value(u"searchKey"_s).toString(), u"Alice7"_s);
        QCOMPARE(m_page->pageIndex(), 1);
        for (const LiveTagItem &row : m_page->rows())
            QVERIFY(row.orderName->contains(u"Alice7"_s));
        m_page->setSearchKey(u"   "_s);
        waitForTask(m_page->search());
        QCOMPARE(bodyOf(m_backend.requests().last()).value(u"searchKey"_s).toString(), u""_s);
    }

    // Answers that arrive after a newer load started are dropped.
    void staleAnswersDropped_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("platform switch") << u"platform"_s;
        QTest::newRow("page 2 overtaken by 3") << u"pages"_s;
        QTest::newRow("history page correction") << u"history"_s;
        QTest::newRow("search typed while loading") << u"search"_s;
    }
    // Each branch starts a load whose answer is held back, then overtakes it. The late answer must
    // change neither the rows nor the selection nor the loading flags, and must raise no toast.
    void staleAnswersDropped()
    {
        QFETCH(QString, scenario);
        makePage();
        if (scenario == u"platform") {
            m_backend.scriptCall("/app/cvSortBatch/getAllCvSortBatchList", {{}, {}, 400});
            auto tiktok = m_page->setLiveType(u"0"_s);
            auto shopee = m_page->setLiveType(u"6"_s);
            // The newer task is awaited first and the older one after it, so the checks run when
            // the late answer has already come in. Both have to be awaited, or the older would run
            // on into the next test.
            waitForTask(std::move(shopee));
            waitForTask(std::move(tiktok));
            QCOMPARE(m_page->liveType(), u"6"_s);
            QCOMPARE(m_page->currentBatches().size(), 1);
            QCOMPARE(m_page->currentBatches().first().id, u"batch-open-6"_s);
            QCOMPARE(m_page->selectedBatch()->id, u"batch-open-6"_s);
            QVERIFY(!m_page->isLoadingBatches());
        } else if (scenario == u"pages") {
            m_backend.scriptCall("/app/cvLiveTag/getCvLiveTagPage", {{}, {}, 400});
            auto second = m_page->changePage(2);
            auto third = m_page->changePage(3);
            waitForTask(std::move(third));
            waitForTask(std::move(second));
            QCOMPARE(m_page->pageIndex(), 3);
            // Page 3 starts at number 21. Had the late answer for page 2 won, this would read 11.
            QCOMPARE(m_page->rowsModel()->data(m_page->rowsModel()->index(0), PickTagTableModel::NumberRole).toString(), u"21"_s);
            QVERIFY(!m_page->isLoadingRows());
        } else if (scenario == u"history") {
            waitForTask(m_page->setBatchTab(PickViewModel::Tab::history));
            QCOMPARE(m_page->historyTotalPages(), 3); // 25 completed TikTok batches
            // 25 batches at 10 a page leave 5 on page 3, the page that vanishes below.
            waitForTask(m_page->changeBatchPage(3));
            QCOMPARE(m_page->historyBatches().size(), 5);
            // Meanwhile batches were completed elsewhere... here: the double forgets most of them.
            QJsonArray kept;
            for (const QJsonValue &b : m_backend.state().value(u"sortBatches"_s).toArray()) {
                const QString id = b.toObject().value(u"id"_s).toString();
                // The prefix is 14 characters long, so mid(14) is the batch's number. Keeping
                // those up to 12 leaves 13 batches in the history list: two pages, with 3 on the
                // second.
                if (!id.startsWith(u"batch-history-"_s) || id.mid(14).toInt() <= 12)
                    kept.append(b);
            }
            const QJsonArray saved = m_backend.state().value(u"sortBatches"_s).toArray();
            m_backend.state().insert(u"sortBatches"_s, kept);
            m_backend.clearRequests();
            waitForTask(m_page->loadBatches());
            // The full list goes back before the checks, so a failed check cannot leave the
            // shortened list to later tests.
            m_backend.state().insert(u"sortBatches"_s, saved);
            // Page 3 no longer exists: the page moves to page 2 and asks again.
            QCOMPARE(m_page->historyPageIndex(), 2);
            // The first request asks for page 3 and finds it gone, the second asks for page 2. A
            // third would mean that the correction repeats itself.
            QCOMPARE(m_backend.requestsTo("/app/cvSortBatch/getAllCvSortBatchList").size(), 2);
            QCOMPARE(bodyOf(m_backend.requests().last()).value(u"pageIndex"_s).toInt(), 2);
            QCOMPARE(m_page->historyBatches().size(), 3);
            QVERIFY(!m_page->isLoadingBatches());
        } else {
            m_backend.scriptCall("/app/cvLiveTag/getCvLiveTagPage", {{}, {}, 400});
            auto loading = m_page->changePage(2);
            QVERIFY(m_page->isLoadingRows());
            m_page->setSearchKey(u"x"_s);
            // Nothing can lift the cover of a load the text made stale: it goes at once.
            QVERIFY(!m_page->isLoadingRows());
            waitForTask(std::move(loading));
            // The rows of page 1 are still shown; page 2 would have started at number 11.
            QCOMPARE(m_page->rowsModel()->data(m_page->rowsModel()->index(0), PickTagTableModel::NumberRole).toString(), u"1"_s);
        }
        QVERIFY(m_toasts.isEmpty());
    }

    // A batch load that makes a tag load stale without starting one lifts the table's cover.
    void batchLoadLiftsRowsCover()
    {
        makePage();
        m_backend.scriptCall("/app/cvLiveTag/getCvLiveTagPage", {{}, {}, 400});
        auto rows = m_page->changePage(2);
        QVERIFY(m_page->isLoadingRows());
        // Finishes while the tag answer is still held back, so the cover has to be lifted by the
        // batch load and not by the late answer. It must also stay down once that answer arrives.
        waitForTask(m_page->loadBatches());
        QVERIFY(!m_page->isLoadingRows());
        waitForTask(std::move(rows));
        QVERIFY(!m_page->isLoadingRows());
        QCOMPARE(m_page->pageIndex(), 2);
    }

    // The service's spreadsheet lands in the file chosen; what it holds is read back, names that
    // look like formulas included: they stay text.
    void exportWritesTheServersBytes_data()
    {
        QTest::addColumn<bool>("jsonError");
        QTest::newRow("spreadsheet") << false;
        QTest::newRow("JSON error") << true;
    }
    void exportWritesTheServersBytes()
    {
        QFETCH(bool, jsonError);
        // An id that needs encoding, in a batch of its own.
        QJsonArray batches = m_backend.state().value(u"sortBatches"_s).toArray();
        // The id holds non-ASCII letters, a slash, a space and a hash. Unencoded, the slash would
        // split the path and the hash would cut it short.
        batches.append(QJsonObject{{u"id"_s, u"批次/1 #"_s}, {u"batchName"_s, u"A/B"_s}, {u"sortStatus"_s, u"1"_s},
                                   {u"liveType"_s, u"7"_s}, {u"createdTime"_s, u"2026-12-14 08:00:00"_s}});
        const QJsonArray saved = m_backend.state().value(u"sortBatches"_s).toArray();
        m_backend.state().insert(u"sortBatches"_s, batches);
        const QJsonArray savedTags = m_backend.state().value(u"liveTags"_s).toArray();
        // The first four names begin with characters that spreadsheets take as the start of a
        // formula. The last holds markup characters that must be escaped in the sheet's XML.
        const QStringList names{u"=HYPERLINK(\"http://x\",\"y\")"_s, u"+1+1"_s, u"-2+3"_s, u"@SUM(1)"_s, u"买家 <b>&"_s};
        QJsonArray tags = savedTags;
        for (int i = 0; i < names.size(); ++i)
            tags.append(QJsonObject{{u"id"_s, u"x-%1"_s.arg(i)}, {u"tagId"_s, u"x-tag-%1"_s.arg(i)},
                                    {u"sortBatchId"_s, u"批次/1 #"_s}, {u"orderName"_s, names.at(i)},
                                    {u"orderNameId"_s, u"u-%1"_s.arg(i)}, {u"orderNumber"_s, i + 1},
                                    {u"orderCount"_s, u"1"_s}, {u"orderAmounts"_s, u"9.5"_s},
                                    {u"createdTime"_s, u"2026-12-14 08:0%1:00"_s.arg(i)}});
        m_backend.state().insert(u"liveTags"_s, tags);
        makePage();
        waitForTask(m_page->setLiveType(u"7"_s));
        // The batch was added with status "1", so it is listed under history and not among the
        // current ones.
        waitForTask(m_page->setBatchTab(PickViewModel::Tab::history));
        // selectBatch takes a position in the shown list, so the batch is looked up by id instead
        // of assuming where it is sorted.
        int index = -1;
        for (int i = 0; i < m_page->historyBatches().size(); ++i)
            if (m_page->historyBatches().at(i).id == u"批次/1 #"_s)
                index = i;
        QVERIFY(index >= 0);
        waitForTask(m_page->selectBatch(index));
        QTemporaryDir out;
        const QString target = out.filePath(u"nimbrel-export.xlsx"_s);
        if (jsonError)
            m_backend.script("/app/cvLiveTag/exportCvLiveTagExcel/%E6%89%B9%E6%AC%A1%2F1%20%23",
                             FakeBackend::fail(500, u"导出失败：批次不存在"_s));
        // Cancelled dialog: nothing happens.
        m_saveAt.reset();
        waitForTask(m_page->exportSelectedBatch());
        QCOMPARE(m_saveAsked, 1);
        // No request goes out when the dialog is cancelled: the location is asked for before
        // anything is fetched. The scripted error is therefore still waiting for the second
        // export.
        QVERIFY(m_backend.requestsTo("/app/cvLiveTag/exportCvLiveTagExcel/%E6%89%B9%E6%AC%A1%2F1%20%23").isEmpty());
        QVERIFY(m_toasts.isEmpty());

        m_saveAt = target;
        waitForTask(m_page->exportSelectedBatch());
        // Restored before the checks, so that neither a failed one nor the early return for the
        // error case leaves the added rows behind.
        m_backend.state().insert(u"sortBatches"_s, saved);
        m_backend.state().insert(u"liveTags"_s, savedTags);
        const auto sent = m_backend.requestsTo("/app/cvLiveTag/exportCvLiveTagExcel/%E6%89%B9%E6%AC%A1%2F1%20%23");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        // The plus is sent as %2B, because a bare plus in a query is commonly read as a space. A
        // slash is allowed there and stays as it is.
        QCOMPARE(sent.first().query, QByteArray("language=zh-Hans&timeZone=Etc/GMT%2B8"));
        QVERIFY(!m_page->isExportingBatch());
        if (jsonError) {
            // An error answer must not leave a file at the target, not even an empty one; its
            // message becomes the toast.
            QVERIFY(!QFile::exists(target));
            QCOMPARE(m_toasts, QStringList({u"error:导出失败：批次不存在"_s}));
            return;
        }
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto sheet = XlsxReader::firstSheet(file.readAll());
        QVERIFY(sheet);
        // One header row and one row for each name: 6 in all.
        QCOMPARE(sheet->rows.size(), names.size() + 1);
        QCOMPARE(sheet->texts().first(), (QStringList{u"编号"_s, u"昵称"_s, u"用户 ID"_s, u"件数"_s, u"金额"_s,
                                                     u"金额明细"_s, u"时间"_s}));
        for (int i = 0; i < names.size(); ++i) {
            const XlsxReader::Cell &name = sheet->rows.at(i + 1).at(1);
            // Column B holds the nickname. Sheet rows count from 1 and the header is row 1, so the
            // first name stands in B2.
            QCOMPARE(name.reference, u"B%1"_s.arg(i + 2));
            QCOMPARE(name.text, names.at(i));
            // Stored as inline text and without a formula element, so a name such as +1+1 is shown
            // and not calculated.
            QCOMPARE(name.type, u"inlineStr"_s);
            QVERIFY(!name.formula);
            QCOMPARE(sheet->rows.at(i + 1).at(0).text, QString::number(i + 1));
        }
        QCOMPARE(m_toasts, QStringList({u"success:"_s + AppText::fill(L10n::tr(PickViewModel::exportedToPattern), {QDir::toNativeSeparators(target)})}));
    }

    // The spreadsheet holds buyers' nicknames: written owner-only whatever the umask.
    void exportIsOwnerOnly_data()
    {
        QTest::addColumn<int>("mask");
        // The leading zero makes this octal. A file created with the common mode 0666 would come
        // out as 0644 under this mask and as 0666 under the next, so neither row passes by the
        // mask alone.
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }
    void exportIsOwnerOnly()
    {
        QFETCH(int, mask);
        const mode_t usual = ::umask(mode_t(mask));
        // The umask belongs to the whole process; the guard restores it even when a check ends the
        // test early.
        const auto restore = qScopeGuard([usual] { ::umask(usual); });
        makePage();
        waitForTask(m_page->setLiveType(u"7"_s));
        QVERIFY(m_page->selectedBatch());
        QTemporaryDir out;
        const QString target = out.filePath(u"nimbrel-export.xlsx"_s);
        m_saveAt = target;
        waitForTask(m_page->exportSelectedBatch());
        QVERIFY2(QFile::exists(target), qPrintable(m_toasts.join(u'\n')));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        // The mask 07777 keeps the permission bits together with the set-id and sticky bits, and
        // drops the file type that st_mode also carries.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }

    // The save dialog writes over a file of the same name without asking: the page asks, and only a
    // confirmed replacement writes. The earlier export stays whole when the merchant declines.
    void exportAsksBeforeReplacingAFile()
    {
        makePage();
        waitForTask(m_page->setLiveType(u"7"_s));
        QVERIFY(m_page->selectedBatch()); // batch-bl
        QTemporaryDir out;
        const QString target = out.filePath(u"nimbrel-export.xlsx"_s);
        const QByteArray earlier("an earlier export of 1,923 rows");
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        // Reads the file anew on each call. A file that cannot be opened gives an empty array,
        // which differs from the earlier content and so fails the comparison.
        const auto contents = [&target] {
            QFile file(target);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        AppConfirmationCenter &confirmation = AppConfirmationCenter::shared();
        // The confirmation centre is shared by the whole process. If a check fails while the
        // question is open, the guard withdraws it so the next test does not find it.
        const auto cancelled = qScopeGuard([&confirmation] { confirmation.cancel(); });
        m_saveAt = target;
        // Declining comes first because it leaves the file as it was; the confirmed round
        // overwrites it, after which nothing could be compared with the earlier content.
        for (const bool replace : {false, true}) {
            m_toasts.clear();
            m_backend.clearRequests();
            // The task ends with the question still open; it does not wait for the answer. The
            // confirmed export therefore has no task to await and is followed by polling further
            // down.
            waitForTask(m_page->exportSelectedBatch());
            QVERIFY(confirmation.hasRequest());
            QCOMPARE(confirmation.title(), ExportDestination::replaceTitle);
            QCOMPARE(confirmation.confirmTitle(), ExportDestination::replaceConfirm);
            QCOMPARE(confirmation.message(),
                     AppText::fill(ExportDestination::replacePattern, {AppText::verbatim(u"nimbrel-export.xlsx"_s)}));
            // Shown in English, the question names the file and holds no Chinese.
            QCOMPARE(LocalizationCatalog::shared().text(confirmation.message(), u"en"_s),
                     u"“nimbrel-export.xlsx” already exists in this folder. Replacing it overwrites what the file holds."_s);
            // Nothing is fetched or written while the question is open.
            QVERIFY(m_backend.requestsTo("/app/cvLiveTag/exportCvLiveTagExcel/batch-bl").isEmpty());
            QCOMPARE(contents(), earlier);
            if (!replace) {
                confirmation.cancel();
                QVERIFY(!m_page->isExportingBatch());
                QCOMPARE(contents(), earlier);
                QVERIFY(m_toasts.isEmpty());
                continue;
            }
            confirmation.confirm();
            // The toast marks the end of the confirmed export, for failure as well as success, so
            // its kind is checked afterwards.
            QTRY_VERIFY(!m_toasts.isEmpty());
            QTRY_VERIFY(!m_page->isExportingBatch());
            QCOMPARE(m_backend.requestsTo("/app/cvLiveTag/exportCvLiveTagExcel/batch-bl").size(), 1);
            QVERIFY(XlsxReader::firstSheet(contents()));
            QCOMPARE(m_toasts.first().section(u':', 0, 0), u"success"_s);
        }
        // A new name is written without a question.
        m_toasts.clear();
        m_saveAt = out.filePath(u"nimbrel-second.xlsx"_s);
        waitForTask(m_page->exportSelectedBatch());
        QVERIFY(!confirmation.hasRequest());
        QVERIFY(QFile::exists(*m_saveAt));
        QCOMPARE(m_toasts.size(), 1);
    }

    // In English the export asks the service for English and holds no Chinese: its headers, and
    // the toast that says where it went.
    void anEnglishExportHoldsNoChinese()
    {
        makePage();
        waitForTask(m_page->setLiveType(u"7"_s));
        QVERIFY(m_page->selectedBatch());
        const QString previous = AppLocalization::shared().code();
        AppLocalization::shared().setCode(u"en"_s);
        // Restores the language on every way out, including a failed check.
        const auto restore = qScopeGuard([&previous] { AppLocalization::shared().setCode(previous); });
        // The application's own language, not the test's fixed one.
        PickViewModel::Hooks hooks;
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        hooks.chooseSaveLocation = coroutineLambda(
            [this](QString) -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(m_saveAt); });
        // Replaces the whole set made by makePage, so the language, time zone and clock hooks are
        // unset and the page falls back to its own values.
        m_page->setHooks(hooks);
        QTemporaryDir out;
        m_saveAt = out.filePath(u"nimbrel-export.xlsx"_s);
        m_toasts.clear();
        waitForTask(m_page->exportSelectedBatch());
        const auto sent = m_backend.requestsTo("/app/cvLiveTag/exportCvLiveTagExcel/batch-bl");
        QCOMPARE(sent.size(), 1);
        // Only the start of the query is compared, because the time zone after it now depends on
        // the machine.
        QVERIFY(sent.first().query.startsWith("language=en&"));
        QFile file(*m_saveAt);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto sheet = XlsxReader::firstSheet(file.readAll());
        QVERIFY(sheet);
        static const QRegularExpression han(u"\\p{Han}"_s);
        const QString headers = sheet->texts().first().join(u'|');
        QVERIFY2(!han.match(headers).hasMatch(), qPrintable(headers));
        QCOMPARE(m_toasts.size(), 1);
        QVERIFY2(!han.match(m_toasts.first()).hasMatch(), qPrintable(m_toasts.first()));
    }

    // A folder that refuses the file: the toast names the file and the reason in the interface
    // language, never the system's English words ("Operation not permitted").
    void exportRefusedByTheFolderSaysWhy_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("place");
        QTest::newRow("locked folder, English") << u"en"_s << u"locked"_s;
        QTest::newRow("locked folder, Chinese") << u"zh-Hans"_s << u"locked"_s;
        QTest::newRow("locked folder, Thai") << u"th"_s << u"locked"_s;
        QTest::newRow("missing folder, English") << u"en"_s << u"missing"_s;
    }
    // The expected reason follows the place: a folder that was never created, or one that exists
    // but refuses new files. In both cases there is one error toast and no file.
    void exportRefusedByTheFolderSaysWhy()
    {
        QFETCH(QString, language);
        QFETCH(QString, place);
        makePage();
        waitForTask(m_page->setLiveType(u"7"_s));
        QVERIFY(m_page->selectedBatch());
        QTemporaryDir out;
        QString folder = out.filePath(u"exports"_s);
        QString reason = ExportDestination::folderMissingReason;
        // Declared after the temporary directory and so destroyed before it: the folder is
        // unlocked by the time the directory is deleted.
        std::optional<LockedFolder> locked;
        if (place == u"locked") {
            QVERIFY(QDir().mkpath(folder));
            locked.emplace(folder);
            // Setting the flag needs support from the file system and a privilege. Without them
            // the folder would accept the file, so the case is skipped instead of failing.
            if (!locked->locked())
                QSKIP("this file system cannot lock a folder against its owner");
            reason = ExportDestination::folderRefusedReason;
        }
        const QString previous = AppLocalization::shared().code();
        AppLocalization::shared().setCode(language);
        const auto restore = qScopeGuard([&previous] { AppLocalization::shared().setCode(previous); });
        m_toasts.clear();
        m_saveAt = folder + u"/nimbrel-export.xlsx"_s;
        waitForTask(m_page->exportSelectedBatch());
        QVERIFY(!m_page->isExportingBatch());
        QVERIFY(!QFile::exists(*m_saveAt));
        QCOMPARE(m_toasts.size(), 1);
        // Everything after the first colon, so colons inside the message survive.
        const QString shown = m_toasts.first().section(u':', 1);
        QCOMPARE(m_toasts.first().section(u':', 0, 0), u"error"_s);
        QCOMPARE(shown, AppText::fill(L10n::tr(ExportDestination::saveFailedPattern),
                                      {u"nimbrel-export.xlsx"_s, L10n::tr(reason)}));
        QVERIFY2(!shown.contains(u"not permitted"_s, Qt::CaseInsensitive), qPrintable(shown));
        if (language != u"zh-Hans") {
            static const QRegularExpression han(u"\\p{Han}"_s);
            QVERIFY2(!han.match(shown).hasMatch(), qPrintable(shown));
            // A missing translation would leave the source pattern and reason unchanged, so the
            // shown text has to differ from them.
            QVERIFY(shown != AppText::fill(ExportDestination::saveFailedPattern, {u"nimbrel-export.xlsx"_s, reason}));
        }
    }

    void exportNeedsABatch()
    {
        makePage();
        waitForTask(m_page->setBatchTab(PickViewModel::Tab::current));
        waitForTask(m_page->setLiveType(u"7"_s));
        QVERIFY(m_page->selectedBatch()); // batch-bl
        m_page->setHooks({});
        // Without a batch id there is nothing to export.
        PickViewModel empty;
        PickViewModel::Hooks hooks;
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        empty.setHooks(hooks);
        m_toasts.clear();
        // This page has no AppState and no selection, and its hooks hold nothing but the toast.
        // The refusal must come before a save location is asked for.
        waitForTask(empty.exportSelectedBatch());
        QCOMPARE(m_toasts, QStringList({u"error:请先选择要导出的批次"_s}));
    }

    void completionFollowsToggle_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("with reset") << true;
        QTest::newRow("without reset") << false;
    }
    void completionFollowsToggle()
    {
        QFETCH(bool, reset);
        const QJsonArray saved = m_backend.state().value(u"sortBatches"_s).toArray();
        makePage();
        // The toggle is compared and not assumed, because its value comes out of the first load.
        // It is flipped only when it differs from what the row wants.
        if (m_page->refreshIndexNumber() != reset)
            m_page->toggleRefreshIndexNumber();
        // A copy, since completing the batch empties the selection it came from.
        const SortBatchItem batch = *m_page->selectedBatch();
        m_backend.clearRequests();
        // A second completion while the first runs is refused.
        m_backend.scriptCall("/app/cvSortBatch/completeSortBatch", {{}, {}, 200});
        auto first = m_page->completeBatch(batch);
        QVERIFY(m_page->isCompletingBatch());
        auto second = m_page->completeBatch(batch);
        m_page->requestCompletion();
        // While a completion runs, asking for another does not even open the question.
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        waitForTask(std::move(second));
        waitForTask(std::move(first));
        const auto sent = m_backend.requestsTo("/app/cvSortBatch/completeSortBatch");
        QCOMPARE(sent.size(), 1);
        // The toggle travels as the number 1 or 0, not as a boolean. A single request shows that
        // the second call sent nothing.
        QCOMPARE(bodyOf(sent.first()),
                 QJsonObject({{u"id"_s, u"batch-open-0"_s}, {u"isRefreshIndexNumber"_s, reset ? 1 : 0}}));
        QCOMPARE(m_toasts, QStringList({u"success:批次已完成，跑单记录已清空"_s}));
        QCOMPARE(m_page->refreshIndexNumber(), reset);
        // TikTok has no open batch now: nothing is selected or offered.
        QVERIFY(m_page->currentBatches().isEmpty());
        QVERIFY(!m_page->selectedBatch());
        QVERIFY(!m_page->canCompleteSelectedBatch());
        m_backend.state().insert(u"sortBatches"_s, saved);
    }

    // A batch kept selected across a reactivation is no longer offered once another client completed it.
    void completionNotOfferedForStaleSelection()
    {
        const QJsonArray saved = m_backend.state().value(u"sortBatches"_s).toArray();
        makePage();
        QVERIFY(m_page->canCompleteSelectedBatch());
        // The batch is changed while the page is hidden, so the page learns of it only from the
        // list it loads when shown again.
        m_activation->setActive(false);
        QJsonArray batches = saved;
        for (qsizetype i = 0; i < batches.size(); ++i) {
            QJsonObject b = batches.at(i).toObject();
            if (b.value(u"id"_s) == u"batch-open-0"_s) {
                b.insert(u"sortStatus"_s, u"1"_s);
                batches.replace(i, b);
            }
        }
        m_backend.state().insert(u"sortBatches"_s, batches);
        m_activation->setActive(true);
        QTRY_VERIFY(m_page->hasLoaded());
        // The page has its answer by now, so the stored list can go back before the checks.
        m_backend.state().insert(u"sortBatches"_s, saved);
        QCOMPARE(m_page->selectedBatch()->id, u"batch-open-0"_s); // kept, with its old status
        // The selected copy still carries the status that allowed completion above, so the offer
        // cannot rest on that copy alone; it has to take the reloaded list into account.
        QVERIFY(!m_page->canCompleteSelectedBatch());
        m_page->requestCompletion();
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
    }

    void blacklistSubmission_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QJsonObject>("body"); // empty: nothing sent
        // Builds the full request expected on success. The amount is sent as text, in the plain
        // form the amount rule produces.
        auto body = [](QString tag, QString type, QString remark, QString skip) {
            return QJsonObject{{u"userId"_s, u"10001"_s}, {u"liveType"_s, u"7"_s}, {u"tagId"_s, tag},
                               {u"blackType"_s, type}, {u"blackRemark"_s, remark}, {u"skipBillAmount"_s, skip}};
        };
        const QString thousand = QString(1000, u'字');
        // The limit is inclusive: "￥1,200" becomes 1200, equal to the row's total, and passes,
        // while 1200.01 is refused. The remark is trimmed before it is sent.
        QTest::newRow("amount equal to the total") << 0 << u"2"_s << u"￥1,200"_s << u"  未付款 \n"_s
                                                   << u"success:已加入黑名单"_s << body(u"tag-bl-1"_s, u"2"_s, u"未付款"_s, u"1200"_s);
        QTest::newRow("exponent sent plain") << 0 << u"2"_s << u"1e2"_s << u""_s << u"success:已加入黑名单"_s
                                             << body(u"tag-bl-1"_s, u"2"_s, u""_s, u"100"_s);
        QTest::newRow("above the total") << 0 << u"2"_s << u"1200.01"_s << u""_s << u"error:跑单金额不可超过总金额"_s << QJsonObject();
        QTest::newRow("negative") << 0 << u"2"_s << u"-5"_s << u""_s << u"info:跑单金额必须为非负数字"_s << QJsonObject();
        QTest::newRow("spaces only") << 0 << u"2"_s << u"   "_s << u""_s << u"error:请输入跑单金额"_s << QJsonObject();
        // With its two spaces the remark is 1002 characters long, so the length must be counted
        // after trimming. For type "1" the amount "x" is not read and "0" is sent.
        QTest::newRow("remark of 1000") << 0 << u"1"_s << u"x"_s << u" "_s + thousand + u" "_s << u"success:已加入黑名单"_s
                                        << body(u"tag-bl-1"_s, u"1"_s, thousand, u"0"_s);
        QTest::newRow("remark of 1001") << 0 << u"1"_s << u""_s << thousand + u"字"_s << u"info:备注不能超过 1000 字"_s << QJsonObject();
        // The emoji is a thumb plus a skin tone: 4 UTF-16 units, 2 code points, one visible
        // character. With 999 letters that makes 1003 units or 1001 code points, so only counting
        // visible characters gives the allowed 1000.
        QTest::newRow("emoji count as characters") << 0 << u"1"_s << u""_s << QString(1000, u'a').replace(0, 1, u"👍🏽"_s)
                                                   << u"success:已加入黑名单"_s
                                                   << body(u"tag-bl-1"_s, u"1"_s, QString(1000, u'a').replace(0, 1, u"👍🏽"_s), u"0"_s);
        QTest::newRow("malicious ignores the amount") << 0 << u"1"_s << u"abc"_s << u""_s << u"success:已加入黑名单"_s
                                                      << body(u"tag-bl-1"_s, u"1"_s, u""_s, u"0"_s);
        // A missing total counts as 0, so 0.01 is already too much and only 0 passes.
        QTest::newRow("no total: above 0 refused") << 1 << u"2"_s << u"0.01"_s << u""_s << u"error:跑单金额不可超过总金额"_s << QJsonObject();
        QTest::newRow("no total: 0 accepted, id as tag") << 1 << u"2"_s << u"0"_s << u""_s << u"success:已加入黑名单"_s
                                                         << body(u"bl-2"_s, u"2"_s, u""_s, u"0"_s);
        // The id stands in for the tag only when the tag id is missing; one that is present but
        // empty is refused.
        QTest::newRow("empty tag id refused") << 2 << u"1"_s << u""_s << u""_s << u"error:缺少标签 ID"_s << QJsonObject();
    }
    void blacklistSubmission()
    {
        QFETCH(int, row);
        QFETCH(QString, type);
        QFETCH(QString, amount);
        QFETCH(QString, remark);
        QFETCH(QString, toast);
        QFETCH(QJsonObject, body);
        const QJsonArray savedTags = m_backend.state().value(u"liveTags"_s).toArray();
        const QJsonArray savedBlacklist = m_backend.state().value(u"blacklist"_s).toArray();
        makePage();
        waitForTask(m_page->setLiveType(u"7"_s));
        QCOMPARE(m_page->selectedBatch()->id, u"batch-bl"_s);
        // The rows come newest first by creation time: all equal, so as stored.
        int position = -1;
        for (int i = 0; i < m_page->rows().size(); ++i)
            if (m_page->rows().at(i).id == blacklistRows().at(row).toObject().value(u"id"_s).toString())
                position = i;
        QVERIFY(position >= 0);
        m_page->openBlacklistDialog(position);
        QVERIFY(m_page->isBlacklistDialogOpen());
        // Type "2", the one that needs an amount, is preselected each time the form opens.
        QCOMPARE(m_page->draftType(), u"2"_s);
        m_page->setDraftType(type);
        m_page->setDraftRunNumber(amount);
        m_page->setDraftComment(remark);
        m_backend.clearRequests();
        m_toasts.clear();
        waitForTask(m_page->submitBlacklist());
        const auto sent = m_backend.requestsTo("/app/cvBlack/addCvBlack");
        QCOMPARE(m_toasts, QStringList({toast}));
        QVERIFY(!m_page->isSubmittingBlacklist());
        // A refused form sends nothing and stays open with the amount as typed, so the merchant
        // can correct it.
        if (body.isEmpty()) {
            QVERIFY(sent.isEmpty());
            QVERIFY(m_page->isBlacklistDialogOpen()); // form kept
            QCOMPARE(m_page->draftRunNumber(), amount);
        } else {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(bodyOf(sent.first()), body);
            QVERIFY(!m_page->isBlacklistDialogOpen());
            // The reloaded page shows the buyer as blacklisted.
            QCOMPARE(paths(m_backend.requests()).last(), u"/app/cvLiveTag/getCvLiveTagPage"_s);
            bool blacklisted = false;
            // An absent flag counts as not blacklisted. The value comes from the reload after the
            // submission.
            for (const LiveTagItem &item : m_page->rows())
                blacklisted = blacklisted || (item.id == blacklistRows().at(row).toObject().value(u"id"_s).toString() &&
                                              item.isBackList.value_or(false));
            QVERIFY(blacklisted);
        }
        // The submission changed both lists in the backend. Without this the next data row would
        // find the buyer already blacklisted.
        m_backend.state().insert(u"liveTags"_s, savedTags);
        m_backend.state().insert(u"blacklist"_s, savedBlacklist);
    }

    void blacklistFailureKeepsTheForm()
    {
        makePage();
        waitForTask(m_page->setLiveType(u"7"_s));
        m_page->openBlacklistDialog(0);
        m_page->setDraftType(u"1"_s);
        m_page->setDraftComment(u"再试"_s);
        // The service's own message is expected in the toast unchanged, and the form must keep its
        // draft and be ready to submit again.
        m_backend.script("/app/cvBlack/addCvBlack", FakeBackend::fail(500, u"服务繁忙，加入失败"_s));
        m_toasts.clear();
        waitForTask(m_page->submitBlacklist());
        QCOMPARE(m_toasts, QStringList({u"error:服务繁忙，加入失败"_s}));
        QVERIFY(m_page->isBlacklistDialogOpen());
        QCOMPARE(m_page->draftComment(), u"再试"_s);
        QVERIFY(!m_page->isSubmittingBlacklist());
        // A blacklisted row cannot open the form.
        m_page->closeBlacklistDialog();
        QVERIFY(!m_page->isBlacklistDialogOpen());
    }

    // A rejected token signs the merchant out once; the page shows nothing of its own.
    void rejectedTokenSignsOutOnce_data()
    {
        QTest::addColumn<bool>("http401");
        QTest::newRow("HTTP 401") << true;
        QTest::newRow("code 5001") << false;
    }
    void rejectedTokenSignsOutOnce()
    {
        QFETCH(bool, http401);
        makePage();
        // The same rejection in two shapes: as an HTTP status of 401, and as code 5001 inside the
        // answer's body. Both have to end the session.
        const HttpResponse rejected = http401 ? FakeBackend::fail(401, u"未登录"_s, {}, 401)
                                              : FakeBackend::fail(5001, u"登录已过期"_s);
        m_backend.script("/app/cvSortBatch/getAllCvSortBatchList", rejected);
        m_backend.script("/app/cvLiveTag/getCvLiveTagPage", rejected);
        m_toasts.clear();
        // Both requests are started before either is awaited, so two rejections come back for one
        // session. The list of one message below shows that only the first signs out.
        auto rows = m_page->changePage(2);
        auto batches = m_page->loadBatches();
        waitForTask(std::move(batches));
        waitForTask(std::move(rows));
        QVERIFY(!m_app->isSignedIn());
        QCOMPARE(m_appToasts, QStringList({AppState::sessionExpiredMessage}));
        QVERIFY(m_toasts.isEmpty());
    }

    void noUserShowsOnce()
    {
        // A session without a login, so there is no user id for the page's requests.
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        makePage(false);
        m_activation->setActive(true);
        QTRY_VERIFY(m_page->hasLoaded());
        // Several loads lack the user id, but the merchant is told once. The loading flag must
        // come down as well, though no list arrived.
        QCOMPARE(m_toasts, QStringList({u"error:缺少用户信息，请重新登录"_s}));
        QVERIFY(!m_page->isLoadingBatches());
        // Gives the tests that follow a signed-in session again.
        signIn();
    }
};

NIMBREL_TEST_MAIN(TestPick)

} // namespace tst_pick

#include "tst_pick.moc"
