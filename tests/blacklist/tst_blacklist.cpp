// The blacklist page: its rules as tables, its view model against the back-end double (bodies,
// answer shapes, stale replies, failures, removal) and the page drawn in every language.

#include "fakes/FakeBackend.h"
#include "support/ChineseFixtures.h"
#include "support/LayoutFit.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/blacklist/BlacklistRules.h"
#include "ui/pages/blacklist/BlacklistViewModel.h"

#include <QDir>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_blacklist {

namespace {
// Tests both script answers and count requests under this path, so it must match what the view
// model asks for.
const QByteArray kPagePath = "/app/cvBlack/getCvBlackPage";

// A body that is not a JSON object comes out empty, so the comparison fails with a readable
// difference.
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

// Builds one list row with its events. Events alternate in kind and move on a day each: with two,
// e0 gives e0-e0 of kind "2" on 2026-12-01 and e0-e1 of kind "1" on 2026-12-02. The day is written
// as "0" plus one digit, so keep events at nine or fewer.
QJsonObject entry(const QString &id, const QString &name, int events = 1)
{
    QJsonArray details;
    for (int i = 0; i < events; ++i)
        details.append(QJsonObject{{u"id"_s, QString(id + u"-e"_s + QString::number(i))}, {u"orderName"_s, name},
                                   {u"blackType"_s, i % 2 ? u"1"_s : u"2"_s}, {u"createdUser"_s, u"10001"_s},
                                   {u"updatedTime"_s, u"2026-12-0%1 10:00:00"_s.arg(i + 1)}});
    return {{u"id"_s, id}, {u"orderName"_s, name}, {u"liveType"_s, u"0"_s}, {u"blackType"_s, u"2"_s},
            {u"blackLevel"_s, 3}, {u"createdTime"_s, u"2026-12-01 09:00:00"_s}, {u"blackDetailVoList"_s, details}};
}

// Ids and names count from zero: entries(25) runs from e0 to e24. Tests name e0 and e1 directly
// and rely on this. The prefix changes the ids alone, so two lists can share names and still be
// told apart.
QJsonArray entries(int count, const QString &prefix = u"e"_s)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(entry(prefix + QString::number(i), u"买家"_s + QString::number(i)));
    return list;
}

// A count that is not given leaves its key out altogether instead of sending zero, so the tests
// can present an answer that states no counts.
HttpResponse pageAnswer(const QJsonArray &list, std::optional<int> total = std::nullopt, std::optional<int> pages = std::nullopt)
{
    QJsonObject data{{u"list"_s, list}};
    if (total)
        data.insert(u"total"_s, *total);
    if (pages)
        data.insert(u"pages"_s, *pages);
    return FakeBackend::ok(data);
}

// A nullopt time or kind stays absent in the event, which is different from an empty string; the
// name is set in either case.
BlacklistDetailItem detailEvent(std::optional<QString> time, std::optional<QString> kind, const QString &name = {})
{
    BlacklistDetailItem detail;
    detail.updatedTime = std::move(time);
    detail.blackType = std::move(kind);
    detail.orderName = name;
    return detail;
}

// Reduces events to their names so that an order can be compared in one line. An absent name
// becomes an empty string and keeps its position.
QStringList names(const QList<BlacklistDetailItem> &details)
{
    QStringList list;
    for (const BlacklistDetailItem &detail : details)
        list.append(detail.orderName.value_or(QString()));
    return list;
}
} // namespace

// One back end and one signed-in AppState serve the whole run, while the view model is made anew
// by makePage(). Test functions run in the order declared and removal() asks that back end to
// delete e0, so the tests that count on 25 rows or on e0 coming first stand before it.
class TestBlacklist : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Members are destroyed in reverse order: the page, which is handed raw pointers to the app
    // state and the activation, goes before both, and the back end outlives them.
    FakeBackend m_backend;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<PageActivationState> m_activation;
    std::unique_ptr<BlacklistViewModel> m_page;
    QStringList m_toasts; // "kind:text"

    // A page that has made its first load.
    void makePage()
    {
        // Emptied before the page exists, so a toast from the first load would be seen by the
        // test.
        m_toasts.clear();
        m_page = std::make_unique<BlacklistViewModel>();
        BlacklistViewModel::Hooks hooks;
        // Records kind and text in one string, for example "success:已移出我的黑名单", so a test can
        // compare the full sequence of toasts.
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        m_page->setHooks(hooks);
        m_page->setAppState(m_app.get());
        // The previous activation object is released here, by which time the page that used it is
        // already gone.
        m_activation = std::make_unique<PageActivationState>();
        m_page->setPageActivation(m_activation.get());
        // Comes last because activation starts the first load; the hooks and the app state must be
        // in place by then.
        m_activation->setActive(true);
        // The seeded list arriving, not a request another page left behind, ends the wait.
        QTRY_VERIFY(m_page->total() > 0 && !m_page->isLoading());
    }

    // The page drawn in a window of the routed page's area, after its first load.
    struct ShownPage {
        // Order matters: the window is destroyed first, then the page object, then the activation,
        // navigation and engine the page was built with. The two raw pointers at the end point
        // into the page and own nothing.
        QQmlEngine engine;
        NavigationState navigation;
        PageActivationState activation;
        std::unique_ptr<QObject> object;
        QQuickWindow window;
        QQuickItem *page = nullptr;
        BlacklistViewModel *viewModel = nullptr;
    };
    // A failed check in here returns from this helper alone, not from the test. Callers must ask
    // QTest::currentTestFailed() before they touch the page or the view model, which may still be
    // null.
    void showPage(ShownPage &shown)
    {
        // The style has to be set before any QML that uses Qt Quick Controls is loaded.
        QQuickStyle::setStyle(u"Basic"_s);
        CatalogTranslator::installLiveTranslation(shown.engine);
        QQmlComponent component(&shown.engine, QUrl(u"qrc:/Nimbrel/pages/blacklist/BlacklistView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Passed as initial properties so that they are set before the page's creation completes.
        // The variants carry plain pointers; the objects belong to ShownPage and to the test
        // class.
        shown.object.reset(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())},
             {u"navigationState"_s, QVariant::fromValue(&shown.navigation)},
             {u"activation"_s, QVariant::fromValue(&shown.activation)}}));
        // A page that failed to build ends the test here, with the engine's reason.
        shown.page = qobject_cast<QQuickItem *>(shown.object.get());
        QVERIFY2(shown.page && !component.isError(), qPrintable(component.errorString()));
        shown.viewModel = shown.page->property("viewModel").value<BlacklistViewModel *>();
        QVERIFY(shown.viewModel);
        shown.window.setColor(QColor(245, 246, 248));
        // Sized before it is shown: on a real display (xcb) Qt 6.4's threaded render loop sets up
        // no renderer for a window shown at 0 × 0, and crashes drawing it once it is resized.
        // The offscreen platform never showed this.
        shown.window.resize(ShellArea::page(ShellArea::smallestWindow));
        shown.page->setSize(QSizeF(ShellArea::page(ShellArea::smallestWindow)));
        shown.page->setParentItem(shown.window.contentItem());
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // Activated once the window is exposed, because activation is what starts the load.
        shown.activation.setActive(true);
        // Waiting for isLoading alone could pass before the load has begun; a selected entry
        // proves that the list arrived.
        QTRY_VERIFY(shown.viewModel->selected().has_value() && !shown.viewModel->isLoading());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's own names, drawn on the English page.
        ChineseFixtures::allowOnEnglishPages({u"买家"_s});
        QVERIFY(m_home.isValid());
        // Points the settings at a file in the temporary folder before AppState is built, so the
        // run neither reads nor changes the user's own.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QJsonObject fixture = FakeBackend::defaultFixture();
        // 25 rows make three pages at ten a page, the last one half full; the paging tests depend
        // on that.
        fixture.insert(u"blacklist"_s, entries(25));
        QVERIFY(m_backend.start(fixture));
        // Set before AppState is constructed, so the sign-in below goes to the double.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        // The same id is expected in the body of a request for the user's own list.
        QCOMPARE(m_app->currentUserId(), u"10001"_s);
    }

    void init()
    {
        // The expected labels are Chinese, and the picker test ends in English, so each test
        // starts by setting the language again.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        // Request counts start from zero in each test, and the sign-in's own requests are out of
        // the way.
        m_backend.clearRequests();
    }

    void cleanup()
    {
        // The confirmation centre is shared. anEntryWithoutNameIsSomeone() leaves its question
        // open, and a later hasRequest() check would find it.
        AppConfirmationCenter::shared().cancel();
        m_page.reset();
    }

    // ---- rules ----

    void labelsAndTones_data()
    {
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typeTone");
        QTest::newRow("absent") << std::optional<QString>() << u"-"_s << u"accent"_s;
        QTest::newRow("run") << std::optional<QString>(u"2"_s) << u"跑单"_s << u"orange"_s;
        QTest::newRow("malicious") << std::optional<QString>(u"1"_s) << u"恶意"_s << u"red"_s;
        // A kind the rules do not know is shown as the code itself and takes the same tone as an
        // absent one.
        QTest::newRow("other") << std::optional<QString>(u"3"_s) << u"3"_s << u"accent"_s;
    }
    void labelsAndTones()
    {
        QFETCH(std::optional<QString>, kind);
        QFETCH(QString, label);
        QFETCH(QString, typeTone);
        QCOMPARE(BlacklistRules::blackTypeLabel(kind), label);
        // The tone is derived from the label, not from the code, so a change in a label's wording
        // must be followed in typeTone.
        QCOMPARE(BlacklistRules::typeTone(label), typeTone);
    }

    void levels_data()
    {
        QTest::addColumn<std::optional<qint64>>("level");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("tone");
        QTest::newRow("absent") << std::optional<qint64>() << 1 << u"accent"_s;
        // Absent and 0 are both raised to 1, and 9 further down is lowered to 5, so the level
        // shown stays between 1 and 5.
        QTest::newRow("0") << std::optional<qint64>(0) << 1 << u"accent"_s;
        QTest::newRow("2") << std::optional<qint64>(2) << 2 << u"green"_s;
        QTest::newRow("3") << std::optional<qint64>(3) << 3 << u"orange"_s;
        QTest::newRow("4") << std::optional<qint64>(4) << 4 << u"deepOrange"_s;
        QTest::newRow("5") << std::optional<qint64>(5) << 5 << u"red"_s;
        QTest::newRow("9") << std::optional<qint64>(9) << 5 << u"red"_s;
    }
    void levels()
    {
        QFETCH(std::optional<qint64>, level);
        QFETCH(int, shown);
        QFETCH(QString, tone);
        QCOMPARE(BlacklistRules::shownLevel(level), shown);
        // The tone is asked for the level as shown, after limiting; that is why 9 is as red as 5.
        QCOMPARE(BlacklistRules::levelTone(shown), tone);
    }

    void paging()
    {
        // An empty list still has one page, so the footer never reads "0 pages"; 25 rows at ten a
        // page round up to 3.
        QCOMPARE(BlacklistRules::totalPages(0, 10), 1);
        QCOMPARE(BlacklistRules::totalPages(25, 10), 3);
        // Arguments are page, page size and the index on the page, which counts from zero: (3 - 1)
        // × 10 + 0 + 1 = 21, and with 20 a page 41.
        QCOMPARE(BlacklistRules::rowNumber(3, 10, 0), 21);
        QCOMPARE(BlacklistRules::rowNumber(3, 20, 0), 41);
    }

    void timelineOrder()
    {
        // "first" and "first-too" share a time on purpose. They keep their given order in both
        // directions, so one order is not simply the other reversed. An event without a time
        // counts as the oldest: last when the newest comes first, first otherwise.
        const QList<BlacklistDetailItem> details = {
            detailEvent(u"2026-12-01 10:00"_s, u"2"_s, u"first"_s), detailEvent(std::nullopt, std::nullopt, u"untimed"_s),
            detailEvent(u"2026-12-02 10:00"_s, u"1"_s, u"second"_s), detailEvent(u"2026-12-01 10:00"_s, u"3"_s, u"first-too"_s)};
        QCOMPARE(names(BlacklistRules::sortedDetails(details, true)),
                 QStringList({u"second"_s, u"first"_s, u"first-too"_s, u"untimed"_s}));
        QCOMPARE(names(BlacklistRules::sortedDetails(details, false)),
                 QStringList({u"untimed"_s, u"first"_s, u"first-too"_s, u"second"_s}));
        // Of the four kinds given, "2", none, "1" and "3", just the "2" counts as a run.
        QCOMPARE(BlacklistRules::runDetailCount(details), 1);
    }

    // ---- the view model against the double ----

    void requestBodies()
    {
        makePage();
        // Filters that are not set go out as empty strings instead of being left out, and the
        // user's own list is marked by userId.
        QCOMPARE(bodyOf(m_backend.requestsTo(kPagePath).last()),
                 QJsonObject({{u"pageIndex"_s, 1}, {u"pageSize"_s, 10}, {u"userId"_s, u"10001"_s}, {u"orderName"_s, u""_s},
                              {u"blackLevel"_s, u""_s}, {u"liveType"_s, u""_s}}));
        QCOMPARE(m_page->rows().size(), 10);
        QCOMPARE(m_page->total(), 25);
        QCOMPARE(m_page->totalPages(), 3);
        // The first row is selected by the load itself; the test never called select().
        QVERIFY(m_page->selected() && m_page->selected()->id == u"e0"_s);

        // Level and platform change nothing until the search; the nickname goes out trimmed.
        m_backend.clearRequests();
        m_page->chooseLevel(u"3"_s);
        m_page->choosePlatform(u"6"_s);
        m_page->setSearchKey(u"  买家1 \n"_s);
        // Lets the event loop run, so a request sent too early would have time to reach the double
        // and be counted.
        QTest::qWait(50);
        QVERIFY(m_backend.requestsTo(kPagePath).isEmpty());
        // Changing the scope searches from page 1 and picks up the waiting filters. The global
        // body has no userId key at all.
        waitForTask(m_page->setScope(u"global"_s));
        QCOMPARE(bodyOf(m_backend.requestsTo(kPagePath).last()),
                 QJsonObject({{u"pageIndex"_s, 1}, {u"pageSize"_s, 10}, {u"orderName"_s, u"买家1"_s},
                              {u"blackLevel"_s, u"3"_s}, {u"liveType"_s, u"6"_s}}));
        // Trimming applies to the request; the field keeps what was typed.
        QCOMPARE(m_page->searchKey(), u"  买家1 \n"_s);
    }

    void answerShapes()
    {
        makePage();
        // More rows than asked for: the page keeps its size.
        m_backend.script(kPagePath, pageAnswer(entries(15), 15));
        waitForTask(m_page->search());
        QCOMPARE(m_page->list().size(), 10);
        // No counts at all: one page.
        m_backend.script(kPagePath, pageAnswer(entries(7)));
        waitForTask(m_page->search());
        // Seven rows arrived, but the total is not guessed from them.
        QCOMPARE(m_page->total(), 0);
        QCOMPARE(m_page->totalPages(), 1);
        // The stated page count wins when it is larger.
        m_backend.script(kPagePath, pageAnswer(entries(10), 25, 5));
        waitForTask(m_page->search());
        waitForTask(m_page->changePage(5));
        // 25 rows at ten a page fill three pages, so asking for page 5 ends on page 3.
        QCOMPARE(m_page->pageIndex(), 3); // the footer's pages come from the total
        // Platform, kind and time as the row's second line names them.
        QJsonArray mixed = entries(3);
        // One row for each case: a known platform, an unknown platform with the other kind, and a
        // row that lacks the fields.
        QJsonObject shopee = mixed[0].toObject(), other = mixed[1].toObject(), bare = mixed[2].toObject();
        shopee.insert(u"liveType"_s, u"6"_s);
        other.insert(u"liveType"_s, u"9"_s);
        other.insert(u"blackType"_s, u"1"_s);
        // The keys are removed, not emptied, so the page meets fields that are truly absent.
        for (const char *key : {"liveType", "blackType", "createdTime"})
            bare.remove(QLatin1String(key));
        m_backend.script(kPagePath, pageAnswer({shopee, other, bare}, 3));
        waitForTask(m_page->search());
        const auto facts = [this](int row) {
            const QVariantMap map = m_page->rows().at(row).toMap();
            return QStringList{map.value(u"platform"_s).toString(), map.value(u"typeLabel"_s).toString(),
                               map.value(u"createdTime"_s).toString()};
        };
        QCOMPARE(facts(0), QStringList({u"Shopee"_s, u"跑单"_s, u"2026-12-01 09:00:00"_s}));
        QCOMPARE(facts(1), QStringList({u"其他"_s, u"恶意"_s, u"2026-12-01 09:00:00"_s}));
        // An absent platform reads "-", while an unknown code reads 其他; the two must not be
        // merged.
        QCOMPARE(facts(2), QStringList({u"-"_s, u"-"_s, u"-"_s}));
        // An empty answer clears the selection.
        m_backend.script(kPagePath, pageAnswer({}, 0));
        waitForTask(m_page->search());
        // Unlike a failed load, which keeps the selection (see failures()), a successful empty
        // answer drops it along with its events.
        QVERIFY(!m_page->selected());
        QVERIFY(m_page->details().isEmpty());
    }

    void pageBeyondTheLastIsCorrected()
    {
        makePage();
        waitForTask(m_page->changePageSize(20));
        QCOMPARE(m_page->pageIndex(), 1);
        QCOMPARE(m_page->list().size(), 20);
        waitForTask(m_page->changePageSize(10));
        waitForTask(m_page->changePage(3));
        // The first row of page 3 carries on the numbering: (3 - 1) × 10 + 1 = 21.
        QCOMPARE(m_page->rows().first().toMap().value(u"number"_s).toString(), u"21"_s);
        // Meanwhile the list shrank to two pages: page 3 is asked, then page 2.
        waitForTask(m_page->changePage(1));
        // Cleared after the step back to page 1, so what follows counts nothing but the jump to
        // page 3 and its correction.
        m_backend.clearRequests();
        // A total of 15 at ten a page means two pages, fewer than the page asked for. A scripted
        // answer serves one request; the second is answered from the seeded list.
        m_backend.script(kPagePath, pageAnswer(entries(1), 15));
        waitForTask(m_page->changePage(3));
        const auto sent = m_backend.requestsTo(kPagePath);
        // Exactly two: one correction and no further asking.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(bodyOf(sent.first()).value(u"pageIndex"_s).toInt(), 3);
        QCOMPARE(bodyOf(sent.last()).value(u"pageIndex"_s).toInt(), 2);
        QCOMPARE(m_page->pageIndex(), 2);
        // Paging past either end asks for the nearest page.
        waitForTask(m_page->changePage(-4));
        QCOMPARE(bodyOf(m_backend.requestsTo(kPagePath).last()).value(u"pageIndex"_s).toInt(), 1);
    }

    void onlyTheNewestReplyIsApplied()
    {
        makePage();
        // The first search answers late with other rows; the second, quick one wins.
        m_backend.scriptCall(kPagePath, {{}, pageAnswer(entries(3, u"late"_s), 3), 400});
        // Both searches start before either is awaited, so they overlap, and the delayed script
        // goes to the first.
        auto first = m_page->search();
        auto second = m_page->search();
        waitForTask(std::move(second));
        // The slow search is awaited too. Without this the checks would run before its late reply
        // could do any harm.
        waitForTask(std::move(first));
        // Had the late reply been applied, the first id would be "late0".
        QCOMPARE(m_page->list().first().id, u"e0"_s);
        QVERIFY(!m_page->isLoading());
    }

    void failures()
    {
        makePage();
        // A copy, so the id can still be compared after the failed load.
        const auto selected = m_page->selected();
        m_backend.script(kPagePath, FakeBackend::fail(500, u"服务繁忙"_s));
        waitForTask(m_page->search());
        // A failed load empties the list and the total but keeps the selected entry, and says so
        // in one error toast.
        QVERIFY(m_page->list().isEmpty());
        QCOMPARE(m_page->total(), 0);
        QVERIFY(m_page->selected() && m_page->selected()->id == selected->id);
        QCOMPARE(m_toasts.size(), 1);
        QVERIFY(m_toasts.first().startsWith(u"error:"_s));

        // A detail that fails shows the events the list carried, without a word.
        m_toasts.clear();
        // The scripted failure is used up, so this search brings the seeded rows back for the
        // selection below.
        waitForTask(m_page->search());
        m_backend.script("/app/cvBlack/getCvBlack/e1", FakeBackend::fail(500, u"服务繁忙"_s));
        // The second row, because the first is already selected after a load.
        waitForTask(m_page->select(m_page->list().at(1)));
        // entry() gives each row one event by default, so a size of 1 is the list's own event
        // standing in for the failed detail.
        QCOMPARE(m_page->details().size(), 1);
        QVERIFY(m_toasts.isEmpty());
    }

    void removal()
    {
        makePage();
        // Everyone's list offers no removal.
        waitForTask(m_page->setScope(u"global"_s));
        m_page->confirmDelete(0);
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        // Called directly, past the confirmation: the refusal must lie in the deletion itself, not
        // just in the question.
        waitForTask(m_page->deleteBlacklist(u"e0"_s));
        QVERIFY(m_backend.requestsTo("/app/cvBlackDetail/deleteCvBlackDetail/e0").isEmpty());

        waitForTask(m_page->setScope(u"mine"_s));
        m_page->confirmDelete(0);
        QVERIFY(AppConfirmationCenter::shared().hasRequest());
        QVERIFY(AppConfirmationCenter::shared().message().contains(u"“买家0”"_s));
        // The reply takes 200 ms, which keeps the removal running long enough for isDeleting() to
        // be seen and for a second removal to be tried.
        m_backend.scriptCall("/app/cvBlackDetail/deleteCvBlackDetail/e0", {{}, {}, 200});
        AppConfirmationCenter::shared().confirm();
        QTRY_VERIFY(m_page->isDeleting());
        // Made while e0 is still being removed, so it must end without sending a request; the
        // check on e1's path below proves it.
        waitForTask(m_page->deleteBlacklist(u"e1"_s)); // one at a time
        QTRY_VERIFY(!m_page->isDeleting());
        QCOMPARE(m_backend.requestsTo("/app/cvBlackDetail/deleteCvBlackDetail/e0").size(), 1);
        QVERIFY(m_backend.requestsTo("/app/cvBlackDetail/deleteCvBlackDetail/e1").isEmpty());
        // The full list is compared, so the refused second removal must not have said anything
        // either.
        QCOMPARE(m_toasts, QStringList({u"success:已移出我的黑名单"_s}));
        QCOMPARE(m_page->total(), 24);
        // e0 was the selected entry; with it gone, the selection moves to the row that is now
        // first.
        QVERIFY(m_page->selected() && m_page->selected()->id == u"e1"_s);

        // A failed removal says so and leaves the list as it was.
        m_toasts.clear();
        m_backend.script("/app/cvBlackDetail/deleteCvBlackDetail/e1", FakeBackend::fail(500, u"删除失败"_s));
        waitForTask(m_page->deleteBlacklist(u"e1"_s));
        QCOMPARE(m_page->total(), 24);
        QCOMPARE(m_toasts.size(), 1);
        // The flag must fall after a failure as well, since a removal in progress blocks the next
        // one.
        QVERIFY(!m_page->isDeleting());
    }

    void anEntryWithoutNameIsSomeone()
    {
        makePage();
        QJsonObject nameless = entry(u"nameless"_s, {});
        // entry() would send an empty name; taking the key out makes the name absent.
        nameless.remove(u"orderName"_s);
        m_backend.script(kPagePath, pageAnswer({nameless}, 1));
        waitForTask(m_page->search());
        m_page->confirmDelete(0);
        QVERIFY(AppConfirmationCenter::shared().message().contains(u"“该用户”"_s));
    }

    void everyActivationLoadsAndLeavingCancels()
    {
        makePage();
        m_backend.clearRequests();
        m_activation->setActive(false);
        m_activation->setActive(true);
        // Leaving and returning at once makes one request, not one for each change of the
        // activation.
        QTRY_COMPARE(m_backend.requestsTo(kPagePath).size(), 1);
        QTRY_VERIFY(!m_page->isLoading());

        // Leaving while the load runs: nothing changes, nothing is shown.
        m_backend.clearRequests();
        // An empty answer, so if it were applied after leaving, the ten rows would visibly vanish.
        m_backend.scriptCall(kPagePath, {{}, pageAnswer({}, 0), 500});
        m_activation->setActive(false);
        m_activation->setActive(true);
        // Waits until the request has reached the double, so that leaving interrupts a load that
        // is really under way.
        QTRY_COMPARE(m_backend.requestsTo(kPagePath).size(), 1);
        m_activation->setActive(false);
        // Longer than the 500 ms delay of the answer; a shorter wait would prove nothing.
        QTest::qWait(700);
        QCOMPARE(m_page->list().size(), 10);
        QVERIFY(m_toasts.isEmpty());
    }

    // ---- the page drawn ----

    // The detail header shows a buyer's whole name while the card has room for it.
    void summaryNameIsWholeWithRoom()
    {
        // The double is shared by the tests, so its list is kept here and put back at the end.
        const QJsonValue saved = m_backend.state().value(u"blacklist"_s);
        m_backend.state().insert(u"blacklist"_s, QJsonArray{entry(u"b-mei"_s, u"Mei（演示）"_s, 1)});
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        // Declared before the page object, so both states outlive the page that points to them.
        NavigationState navigation;
        PageActivationState activation;
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/blacklist/BlacklistView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())},
             {u"navigationState"_s, QVariant::fromValue(&navigation)},
             {u"activation"_s, QVariant::fromValue(&activation)}}));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<BlacklistViewModel *>();
        QQuickWindow window;
        window.resize(ShellArea::page(ShellArea::smallestWindow));
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        activation.setActive(true);
        QTRY_VERIFY(viewModel->selected().has_value() && !viewModel->isLoading());
        auto *name = page->findChild<QQuickItem *>(u"blacklistSummaryName"_s);
        QVERIFY(name);
        for (const QSize size : {ShellArea::page(ShellArea::smallestWindow), ShellArea::page(ShellArea::defaultWindow)}) {
            window.resize(size);
            page->setSize(size);
            QTRY_COMPARE(name->property("text").toString(), u"Mei（演示）"_s);
            // A Text item keeps its full text even when it is drawn shortened, so comparing the
            // text is not enough; truncated tells whether all of it is visible.
            QTRY_VERIFY2(!name->property("truncated").toBool(),
                         qPrintable(u"%1 wide of %2 at %3"_s.arg(name->width()).arg(name->implicitWidth()).arg(size.width())));
        }
        m_backend.state().insert(u"blacklist"_s, saved);
    }

    // A picker shows what filters the list: after a language switch the level and platform pickers
    // still name the chosen level and platform, never "All levels" / "All platforms".
    void pickersShowTheirFilterAfterALanguageSwitch()
    {
        ShownPage shown;
        showPage(shown);
        // The helper's failed check does not end this test, and the view model may be null.
        if (QTest::currentTestFailed())
            return;
        shown.viewModel->chooseLevel(u"3"_s);
        shown.viewModel->choosePlatform(u"7"_s);
        // Looks for the pop-up inside the named picker and answers "(no picker)" when either is
        // missing, so a renamed item fails the comparison instead of crashing the test.
        const auto shownText = [&shown](const QString &select) {
            auto *item = shown.page->findChild<QQuickItem *>(select);
            auto *popUp = item ? item->findChild<QQuickItem *>(u"selectPopUp"_s) : nullptr;
            return popUp ? popUp->property("displayText").toString() : u"(no picker)"_s;
        };
        QTRY_COMPARE(shownText(u"blacklistLevelSelect"_s), u"LV3"_s);
        QCOMPARE(shownText(u"blacklistPlatformSelect"_s), u"Facebook"_s);
        for (const QString &code : {u"en"_s, u"th"_s, u"zh-Hans"_s, u"ja"_s}) {
            AppLocalization::shared().setCode(code);
            // Grabbing the window renders a frame in the new language before the pickers are read.
            QVERIFY(!shown.window.grabWindow().isNull());
            QCOMPARE(shownText(u"blacklistLevelSelect"_s), u"LV3"_s);
            QCOMPARE(shownText(u"blacklistPlatformSelect"_s), u"Facebook"_s);
        }
        // Back to every level, the picker says so in the language shown.
        shown.viewModel->chooseLevel(QString());
        // The loop ended in Japanese, so the expected text is looked up in the catalogue instead
        // of being written out.
        QTRY_COMPARE(shownText(u"blacklistLevelSelect"_s), L10n::tr(u"全部等级"_s));
        AppLocalization::shared().setCode(u"en"_s);
        QVERIFY(!shown.window.grabWindow().isNull());
        // A fixed English text, so this check does not lean on the same lookup as the one above.
        QCOMPARE(shownText(u"blacklistLevelSelect"_s), u"All levels"_s);
        QCOMPARE(shownText(u"blacklistPlatformSelect"_s), u"Facebook"_s);
    }

    void pageFitsInEveryLanguage()
    {
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        // Collected over all languages and sizes and judged at the end, so one run reports them
        // together.
        QStringList faults;
        // The shell makes the page when the merchant first opens it, in the language already chosen.
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            ShownPage shown;
            showPage(shown);
            if (QTest::currentTestFailed())
                return;
            QQuickItem *page = shown.page;
            QQuickWindow &window = shown.window;
            // The routed page's area in the smallest and the default window.
            for (const QSize size : {ShellArea::page(ShellArea::smallestWindow), ShellArea::page(ShellArea::defaultWindow)}) {
                // Page and window are resized separately: being a child of the content item does
                // not make the page follow the window's size.
                window.resize(size);
                page->setSize(size);
                // Taken before the faults are looked for, because rendering brings the layout up
                // to date with the new size.
                const QImage picture = window.grabWindow();
                // Saved before anything is judged, so a failing run still leaves the pictures to
                // look at.
                QVERIFY(picture.save(folder + u"/blacklist-%1x%2-%3.png"_s.arg(size.width()).arg(size.height()).arg(code)));
                for (const QString &fault : LayoutFit::faults(page))
                    faults.append(u"%1 %2x%3: %4"_s.arg(code).arg(size.width()).arg(size.height()).arg(fault));
            }
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        // Lists at most the first 30 faults to keep the message readable.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestBlacklist)

} // namespace tst_blacklist

#include "tst_blacklist.moc"
