// The print history window: its view model over a real store, the detail pane's rules, and the
// QML window loaded headless.

#include "HistoryTestSupport.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/Localization.h"
#include "app/QuitProgressNote.h"
#include "core/AppText.h"
#include "platform/InterfaceLanguage.h"
#include "printing/history/LivePrintHistoryController.h"
#include "support/LayoutFit.h"
#include "support/ListScrolling.h"
#include "ui/ExportDestination.h"
#include "ui/pages/history/LivePrintHistoryWindow.h"
#include "ui/pages/history/LivePrintHistoryWindowViewModel.h"
#include "ui/pages/history/PrintHistoryDevelopmentHook.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "ui/controls/SaveDialogName.h"
#include "support/KeyTyping.h"
#include "support/SaveDialogDriving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <cmath>
#include <functional>

namespace tst_history_window {

namespace {
const QString kAccount = QStringLiteral("merchant-1");
// A load reads the file and may carry a damaged one into a fresh file, every step synced: on a
// busy disk (a sanitized build beside other suites) that alone passed 9 s.
constexpr int kLoadMs = 60'000;

// Stands for the window while the view model is tested on its own.
struct ShownWindow : LivePrintHistoryWindowHost {
    bool visible = true;
    void present(const QString &, const std::optional<QString> &) override {}
    bool isVisible() const override { return visible; }
    void close() override { visible = false; }
};

// The window's row of the record, empty when it shows none.
QVariantMap recordRow(const LivePrintHistoryWindowViewModel &model, const QString &id)
{
    for (const QVariant &row : model.recordRows()) {
        if (row.toMap().value(u"id"_qs) == id)
            return row.toMap();
    }
    return {};
}

QStringList ids(const QList<LivePrintHistoryRecord> &records)
{
    QStringList result;
    for (const auto &r : records)
        result.append(r.id);
    return result;
}

LivePrintHistoryEvent withReason(LivePrintHistoryState state, const QString &reason, std::optional<QString> attempt,
                                 double time = 100)
{
    return makeEvent(state, reason, time, std::move(attempt), QStringLiteral("消息"));
}
} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LivePrintHistoryStore> m_store;
    std::unique_ptr<LivePrintHistoryController> m_controller;
    ShownWindow *m_window = nullptr;

    void seed(int count, const QString &session = QStringLiteral("s1"), const QString &room = QStringLiteral("room-1"))
    {
        for (int i = 0; i < count; ++i) {
            auto record = makeRecord(QStringLiteral("%1-%2").arg(session).arg(i, 4, 10, QChar(u'0')), session, 1000 + i,
                                     QStringLiteral("用户%1").arg(i), QStringLiteral("内容"), room, room + u'名');
            m_store->append(kAccount, record, makeEvent(LivePrintHistoryState::sent, "sent", 1000 + i));
        }
        m_store->flush();
    }

    // The controller comes after the seeding, so the seeding's store changes never reach it.
    void makeController()
    {
        if (m_controller)
            return;
        m_controller = std::make_unique<LivePrintHistoryController>(*m_store);
        m_controller->setWindowFactory([this](LivePrintHistoryController &) {
            auto made = std::make_unique<ShownWindow>();
            m_window = made.get();
            return made;
        });
        m_controller->configure(kAccount);
        m_controller->showHistory(std::nullopt, std::nullopt);
        QVERIFY(m_window);
    }

    std::unique_ptr<LivePrintHistoryWindowViewModel> open(std::optional<QString> selection = std::nullopt,
                                                          const QString &session = QString())
    {
        makeController();
        auto model = std::make_unique<LivePrintHistoryWindowViewModel>(*m_controller, selection, session);
        model->contentShown();
        return model;
    }

    // The real window for the account, opened the way the app opens it.
    static LivePrintHistoryWindow *showWindow(LivePrintHistoryController &controller)
    {
        LivePrintHistoryWindow::install(controller);
        controller.configure(kAccount);
        controller.showHistory(std::nullopt, std::nullopt);
        return static_cast<LivePrintHistoryWindow *>(controller.window());
    }

    // The real window at the smallest main window's size, drawn.
    static LivePrintHistoryWindow *showSmallest(LivePrintHistoryController &controller)
    {
        auto *host = showWindow(controller);
        if (!host || !host->window())
            return nullptr;
        host->window()->resize(1180, 760);
        return QTest::qWaitForWindowExposed(host->window()) ? host : nullptr;
    }

    // Opens `combo` with a click and clicks its option that reads `label`.
    static bool choose(QQuickWindow *window, QQuickItem *combo, const QString &label)
    {
        if (label.isEmpty())
            return false;
        QTest::mouseClick(window, Qt::LeftButton, {}, combo->mapToScene(QPointF(combo->width() / 2, combo->height() / 2)).toPoint());
        auto *popup = combo->property("popup").value<QObject *>();
        if (!popup || !QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }))
            return false;
        QQuickItem *option = nullptr;
        const std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
            if (option || !item->isVisible())
                return;
            if (item->inherits("QQuickItemDelegate") && item->property("text").toString() == label) {
                option = item;
                return;
            }
            for (QQuickItem *child : item->childItems())
                find(child);
        };
        find(window->contentItem());
        if (!option)
            return false;
        QTest::mouseClick(window, Qt::LeftButton, {}, option->mapToScene(QPointF(option->width() / 2, option->height() / 2)).toPoint());
        return QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(QDir::homePath()));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + QStringLiteral("/window-XXXXXX"));
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
    }

    void cleanup()
    {
        m_controller.reset();
        m_store.reset();
        m_dir.reset();
        m_window = nullptr;
    }

    // The shell's development hook owns the controller it opens the window with: the controller
    // and its window go with the hook (the application's engine lets it go before the application
    // ends), instead of outliving everything.
    void theDevelopmentHookOwnsItsController()
    {
        QPointer<LivePrintHistoryController> controller;
        QPointer<QQuickWindow> window;
        {
            PrintHistoryDevelopmentHook hook;
            hook.open(kAccount);
            controller = hook.findChild<LivePrintHistoryController *>();
            QVERIFY(controller);
            auto *shown = static_cast<LivePrintHistoryWindow *>(controller->window());
            QVERIFY(shown && shown->window());
            window = shown->window();
            hook.open(kAccount);
            QCOMPARE(hook.findChildren<LivePrintHistoryController *>().size(), 1);
        }
        QVERIFY(controller.isNull());
        QVERIFY(window.isNull());
    }

    void pagesOf200_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hasNext");
        QTest::newRow("exactly a page") << 200 << false;
        QTest::newRow("one more") << 201 << true;
    }

    void pagesOf200()
    {
        QFETCH(int, count);
        QFETCH(bool, hasNext);
        seed(count);
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(model->records().size(), 200);
        QCOMPARE(model->hasNextPage(), hasNext);
        QCOMPARE(model->pagerText(), QStringLiteral("第 1 页 · 200 条"));
        QCOMPARE(model->selectedId(), model->records().first().id); // the first of a fresh page
        if (!hasNext)
            return;
        model->nextPage();
        QVERIFY(model->loading());
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(model->pagerText(), QStringLiteral("第 2 页 · 1 条"));
        QCOMPARE(model->selectedId(), QStringLiteral("s1-0000"));
        model->previousPage();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(model->offset(), 0);
    }

    void initialSelection()
    {
        seed(201);
        auto onPage = open(QStringLiteral("s1-0150"));
        QTRY_COMPARE(onPage->selectedId(), QStringLiteral("s1-0150"));
        // Not on the first page: shown all the same, fetched on its own.
        auto offPage = open(QStringLiteral("s1-0000"));
        QTRY_COMPARE(offPage->selectedId(), QStringLiteral("s1-0000"));
        QVERIFY(!ids(offPage->records()).contains(QStringLiteral("s1-0000")));
        // Not stored (yet): the notice, and nothing selected.
        auto missing = open(QStringLiteral("nowhere"));
        QTRY_COMPARE(missing->noticeText(), QStringLiteral("关联记录已过保留期或尚未保存。"));
        QCOMPARE(missing->selectedId(), QString());
        QVERIFY(missing->detail().isEmpty());
    }

    void filtersAndRooms()
    {
        seed(2, QStringLiteral("a"), QStringLiteral("room-1"));
        seed(2, QStringLiteral("b"), QStringLiteral("room-1"));
        seed(1, QStringLiteral("c"), QString());
        seed(1, QStringLiteral("d"), QStringLiteral("room-2"));
        auto model = open(std::nullopt, QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(ids(model->records()), (QStringList{"b-0001", "b-0000"}));
        const QVariantList rooms = model->roomOptions();
        QCOMPARE(rooms.size(), 3); // all rooms, room-1 once, room-2; the session without a room gives none
        QCOMPARE(rooms.at(0).toMap().value("label").toString(), QStringLiteral("全部直播间"));
        model->setSelectedRoom(QStringLiteral("room-2"));
        QCOMPARE(model->selectedSession(), QString());
        QCOMPARE(model->sessionOptions().size(), 2); // "all kept sessions" and the room's one session
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(ids(model->records()), (QStringList{"d-0000"}));
        model->setSelectedRoom(QString());
        model->setStateFilter(QStringLiteral("failed"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QVERIFY(model->records().isEmpty());
        QCOMPARE(model->selectedId(), QString());
        // Searching waits for a pause, then loads once.
        model->setStateFilter(QString());
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QSignalSpy loads(model.get(), &LivePrintHistoryWindowViewModel::loadingChanged);
        model->setSearchText(QStringLiteral("用户"));
        model->setSearchText(QStringLiteral("用户1"));
        QVERIFY(!model->loading());
        QTRY_COMPARE(loads.size(), 2); // one load: started, answered
        QVERIFY(!model->loading());
        QStringList found = ids(model->records());
        found.sort();
        QCOMPARE(found, (QStringList{"a-0001", "b-0001"}));
    }

    void changeDuringALoadLoadsAgainWithTheNewFilter()
    {
        seed(3);
        auto model = open();
        QVERIFY(model->loading());
        model->setStateFilter(QStringLiteral("unknown"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QVERIFY(model->records().isEmpty());
        QCOMPARE(model->stateFilter(), QStringLiteral("unknown"));
    }

    void storeChangesReloadAndKeepTheSelection()
    {
        seed(3);
        auto model = open(QStringLiteral("s1-0001"));
        QTRY_COMPARE(model->selectedId(), QStringLiteral("s1-0001"));
        const QString seedId = QStringLiteral("s1-0001");
        m_store->append(kAccount, makeRecord(seedId, "s1", 1001),
                        makeEvent(LivePrintHistoryState::failed, "printer_error", 2000));
        m_store->flush();
        QTRY_COMPARE(model->selected()->latest().state, LivePrintHistoryState::failed);
        QCOMPARE(model->selectedId(), seedId);
    }

    void noticePrefersTheStorageWarning()
    {
        seed(1);
        auto model = open(QStringLiteral("nowhere"));
        QTRY_COMPARE(model->noticeText(), QStringLiteral("关联记录已过保留期或尚未保存。"));
        {
            // The store's thread is held, so nothing drains between the appends.
            StoreThreadHold hold(*m_store);
            for (int i = 0; i < 70; ++i) // more than a pending entry holds: the oldest are dropped
                m_store->append(kAccount, makeRecord("z", "s", 1), makeEvent(LivePrintHistoryState::sent, "sent", 1));
        }
        m_store->flush();
        QTRY_VERIFY(m_controller->storageFailed());
        QCOMPARE(model->noticeText(), QStringLiteral("部分打印记录保存失败，诊断记录可能不完整。"));
    }

    // The warning about unsaved records ends once the merchant saw it in the window: the live
    // room's dot goes, and the stored flag with it.
    void storageWarningEndsOnceSeen()
    {
        seed(1);
        auto model = open();
        {
            // The store's thread is held, so nothing drains between the appends.
            StoreThreadHold hold(*m_store);
            for (int i = 0; i < 70; ++i)
                m_store->append(kAccount, makeRecord("z", "s", 1), makeEvent(LivePrintHistoryState::sent, "sent", 1));
        }
        m_store->flush();
        QTRY_VERIFY(m_controller->storageFailed());
        QCOMPARE(model->noticeText(), QStringLiteral("部分打印记录保存失败，诊断记录可能不完整。"));
        model->contentHidden();
        QTRY_VERIFY(!m_controller->storageFailed());
        QVERIFY(!m_store->hasCoverageGap(kAccount));
        m_store->waitForIdle();
        QCOMPARE(m_store->hasCoverageGap(kAccount), false);
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_store->databasePath(kAccount)).constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *s = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM metadata WHERE key='coverage_gap'", -1, &s, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(s), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(s, 0), 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

    // A run ended by a crash or a kill: the next start's window names the orders it left without a
    // print result (each record says why); with every recorded order settled it still warns that
    // the orders of the last moment may have left no record.
    void anInterruptedRunIsNamedOnce_data()
    {
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("warning");
        QTest::newRow("two orders open") << QStringList{"sent", "submission_started", "queued"}
                                         << QStringLiteral("上次运行意外中断，2 条订单没有取得打印结果，已在记录中注明原因：用户2 内容、用户1 内容\n"
                                                           "中断前最后片刻收到的订单可能没有记录，请核对最后几单是否已打印。")
                                         << true;
        QTest::newRow("one order open") << QStringList{"sent", "queued"}
                                        << QStringLiteral("上次运行意外中断，1 条订单没有取得打印结果，已在记录中注明原因：用户1 内容\n"
                                                          "中断前最后片刻收到的订单可能没有记录，请核对最后几单是否已打印。")
                                        << true;
        QTest::newRow("every order settled") << QStringList{"sent", "sent"}
                                             << QStringLiteral("上次运行意外中断。已记录的订单都有打印结果，但中断前最后片刻收到的订单可能没有记录，请核对最后几单是否已打印。")
                                             << true;
    }

    void anInterruptedRunIsNamedOnce()
    {
        QFETCH(QStringList, reasons);
        QFETCH(QString, notice);
        QFETCH(bool, warning);
        const double start = double(QDateTime::currentSecsSinceEpoch()) - 60;
        for (int i = 0; i < reasons.size(); ++i) {
            const bool sent = reasons.at(i) == u"sent";
            m_store->append(kAccount,
                            makeRecord(QStringLiteral("r%1").arg(i), "s1", start + i, QStringLiteral("用户%1").arg(i),
                                       QStringLiteral("内容")),
                            makeEvent(sent ? LivePrintHistoryState::sent : LivePrintHistoryState::waiting,
                                      reasons.at(i), start + i));
        }
        const QString path = m_store->databasePath(kAccount);
        m_store.reset();
        // The session's owner is gone without ending it, as after a kill.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE sessions SET owner_pid=0,ended=NULL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_COMPARE(model->noticeText(), notice);
        QCOMPARE(model->noticeIsWarning(), warning);
        AppLocalization::shared().setCode(u"en"_qs);
        const QString english = model->noticeText();
        AppLocalization::shared().setCode(u"zh-Hans"_qs);
        QVERIFY2(english.contains(u"last moments"_qs), qPrintable(english));
        QVERIFY(!m_controller->storageFailed());
        QVERIFY(!m_store->hasCoverageGap(kAccount));
        QCOMPARE(model->records().size(), qsizetype(reasons.size()));

        model->contentHidden();
        QTRY_VERIFY(!m_store->interruption(kAccount));
        QTRY_COMPARE(model->noticeText(), QString());
        m_store->waitForIdle();
        m_controller.reset();
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        auto again = open();
        QTRY_VERIFY(!again->loading());
        QCOMPARE(again->noticeText(), QString());
    }

    // Whatever one start has to say is said: a damaged file set aside, a run that ended abruptly,
    // and a run that ended while its records could not be written (its mark read beside the
    // database), none hiding another.
    void everyNoticeOfAStartIsShown_data()
    {
        QTest::addColumn<QString>("alongside");
        QTest::newRow("a damaged file") << QStringLiteral("damaged");
        QTest::newRow("an interrupted run") << QStringLiteral("interrupted");
        QTest::newRow("a damaged file of an interrupted run") << QStringLiteral("both");
        QTest::newRow("an interrupted run with every recorded order settled") << QStringLiteral("settled");
    }
    void everyNoticeOfAStartIsShown()
    {
        QFETCH(QString, alongside);
        const double start = double(QDateTime::currentSecsSinceEpoch()) - 60;
        const bool settled = alongside == u"settled";
        m_store->append(kAccount, makeRecord(QStringLiteral("r1"), "s1", start, QStringLiteral("用户1"), QStringLiteral("内容")),
                        makeEvent(settled ? LivePrintHistoryState::sent : LivePrintHistoryState::waiting,
                                  settled ? "sent" : "queued", start));
        // Enough records that a damaged page in the middle leaves most of them readable.
        if (alongside == u"both") {
            for (int i = 0; i < 300; ++i)
                m_store->append(kAccount,
                                makeRecord(QStringLiteral("w%1").arg(i), "s1", start + 1, QStringLiteral("用户"),
                                           QString(400, QChar(u'货'))),
                                makeEvent(LivePrintHistoryState::waiting, "queued", start + 1));
        }
        m_store->flush();
        const QString path = m_store->databasePath(kAccount);
        const QString mark = m_store->stallMarkPath(kAccount);
        m_store.reset();
        if (alongside != u"damaged") {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "UPDATE sessions SET owner_pid=0,ended=NULL", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        if (alongside == u"damaged") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(QByteArray(512, 'x')), 512);
        } else if (alongside == u"both") {
            // Pages overwritten in the middle: what can be read is carried into a fresh file.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(file.size() / 2 / 4096 * 4096));
            QCOMPARE(file.write(QByteArray(3 * 4096, char(0x5a))), 3 * 4096);
        }
        // The mark a run left whose writes failed when it ended (its process is gone).
        const double since = start + 5;
        QFile marked(mark);
        QVERIFY(marked.open(QIODevice::WriteOnly));
        marked.write(QJsonDocument(QJsonObject{{QStringLiteral("pid"), 0}, {QStringLiteral("started"), 0},
                                               {QStringLiteral("since"), since}})
                         .toJson());
        marked.close();

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_VERIFY(m_store->stalledRuns(kAccount).has_value());
        QCOMPARE(m_store->stalledRuns(kAccount)->runs.size(), qsizetype(1));
        QCOMPARE(m_store->stalledRuns(kAccount)->runs.last().since, HistoryTime::fromUnix(since));
        const QString stalled = LivePrintHistoryWindowViewModel::stalledRunsText(*m_store->stalledRuns(kAccount));
        QTRY_VERIFY(model->noticeText().contains(stalled));
        QStringList others;
        if (alongside == u"damaged" || alongside == u"both")
            others.append(QStringLiteral("打印记录文件已损坏，已另存为"));
        if (alongside == u"interrupted")
            others.append(QStringLiteral("上次运行意外中断，1 条订单没有取得打印结果，已在记录中注明原因：用户1 内容"));
        // Orders the stalled run took may have left no record: nothing says every order has its result.
        if (settled) {
            QTRY_VERIFY(m_store->interruption(kAccount).has_value());
            QTRY_COMPARE(model->noticeText(), stalled);
        }
        if (alongside == u"both")
            others.append(QStringLiteral("条订单没有取得打印结果，已在记录中注明原因："));
        for (const QString &other : std::as_const(others))
            QTRY_VERIFY2(model->noticeText().contains(other), qPrintable(model->noticeText()));
        QVERIFY(model->noticeIsWarning());
        // The live room page reads it from the controller.
        QTRY_VERIFY(m_controller->stalledRuns().has_value());
        QCOMPARE(m_controller->stalledRuns(), m_store->stalledRuns(kAccount));

        // Seen, the note goes, and a later start does not bring it back.
        model->contentHidden();
        QTRY_VERIFY(!m_store->stalledRuns(kAccount));
        QTRY_VERIFY(!model->noticeText().contains(stalled));
        m_store->waitForIdle();
        m_controller.reset();
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        auto again = open();
        QTRY_VERIFY(!again->loading());
        QVERIFY(!again->noticeText().contains(stalled));
    }

    // Runs that ended abruptly since the window was last closed are counted as such: the note
    // says how many, not "the last run"; the newest orders are named first.
    void severalInterruptedRunsAreCounted()
    {
        const double start = double(QDateTime::currentSecsSinceEpoch()) - 60;
        for (int run = 0; run < 2; ++run) {
            m_store->append(kAccount,
                            makeRecord(QStringLiteral("r%1").arg(run), QStringLiteral("s%1").arg(run), start + run,
                                       QStringLiteral("用户%1").arg(run), QStringLiteral("内容")),
                            makeEvent(LivePrintHistoryState::waiting, "submission_started", start + run));
            const QString path = m_store->databasePath(kAccount);
            m_store.reset();
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "UPDATE sessions SET owner_pid=0 WHERE ended IS NULL", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
            m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
            m_store->open(kAccount);
            m_store->waitForIdle();
        }
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_COMPARE(model->noticeText(),
                     QStringLiteral("自上次查看打印记录以来，2 次运行意外中断，2 条订单没有取得打印结果，已在记录中注明原因：用户1 内容、用户0 内容\n"
                                    "每次中断前最后片刻收到的订单可能没有记录，请核对最后几单是否已打印。"));
    }

    // While another program holds the database even for reading, the window says it is busy
    // rather than showing an empty history, and loads by itself once the database is free.
    void lockedHistorySaysBusyAndLoadsOnceFree()
    {
        seed(3);
        const QString path = m_store->databasePath(kAccount);
        m_store.reset();
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(locker, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                      "INSERT OR REPLACE INTO metadata(key,value) VALUES('held','1');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(model->busy(), 30000);
        QVERIFY(model->loading());
        QCOMPARE(model->noticeText(), QStringLiteral("打印记录正被其他程序占用，暂时无法读取；可以读取时将自动加载。"));
        QVERIFY(model->records().isEmpty());
        QCOMPARE(sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(locker);
        QTRY_COMPARE_WITH_TIMEOUT(model->records().size(), qsizetype(3), 30000);
        QVERIFY(!model->busy());
        QVERIFY(!model->loading());
        QCOMPARE(model->noticeText(), QString());
    }

    // While another process locks the database the window says plainly that records wait to be
    // saved, and a load that waits behind them says so rather than showing an empty page; when
    // even the mark of the stall cannot be written (something else holds its name), that a crash
    // now would go unreported. Once the store's retry wrote them the notices go.
    void noticeSaysRecordsWaitToBeSaved_data()
    {
        QTest::addColumn<bool>("markBlocked");
        QTest::newRow("marked") << false;
        QTest::newRow("no mark can be written") << true;
    }
    void noticeSaysRecordsWaitToBeSaved()
    {
        QFETCH(bool, markBlocked);
        const QString waiting = QStringLiteral("有打印记录尚未保存，正在自动重试；请检查磁盘空间与访问权限，暂勿退出。");
        const QString unmarked = QStringLiteral("打印记录无法保存，连这一情况也无法记下：此时若程序意外退出，下次启动将无法提示。");
        seed(1);
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QVERIFY(!model->waitingToSave());
        if (markBlocked)
            QVERIFY(QDir().mkpath(m_store->stallMarkPath(kAccount)));
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_store->databasePath(kAccount)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        m_store->append(kAccount, makeRecord("late", "s1", 2000), makeEvent(LivePrintHistoryState::sent, "sent", 2000));
        m_store->flush();
        QTRY_VERIFY(model->waitingToSave());
        QVERIFY(model->noticeText().contains(waiting));
        QTRY_COMPARE(model->noticeText().contains(unmarked), markBlocked);
        QTRY_COMPARE(m_controller->stallUnmarked(), markBlocked);
        {
            // A page loads beside the stalled writes, the writer's thread busy meanwhile: the list
            // is read, and only the records waiting to be saved are said.
            StoreThreadHold hold(*m_store);
            model->setStateFilter(u"sent"_qs);
            QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), 30000);
            QCOMPARE(model->records().size(), qsizetype(1));
            QVERIFY(model->waitingToSave());
            QVERIFY(!model->noticeText().contains(QStringLiteral("暂时无法读取")));
            QVERIFY(model->noticeText().contains(waiting));
        }
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        QTRY_VERIFY_WITH_TIMEOUT(!model->waitingToSave(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), 60000);
        QVERIFY(!model->noticeText().contains(waiting));
        QVERIFY(!model->noticeText().contains(unmarked));
        QVERIFY(findSync(*m_store, kAccount, QStringLiteral("late")));
        QTRY_VERIFY(!m_controller->stallUnmarked());
    }

    // Quitting while another program holds the history: quitting says that it saves and how long
    // it may wait, the order it dropped cannot be noted, and the next start does not call the quit
    // a crash; the order shows as not printed.
    void quitWithTheHistoryLockedIsNoCrash()
    {
        const double start = double(QDateTime::currentSecsSinceEpoch()) - 60;
        m_store->append(kAccount, makeRecord("order", "s1", start, "买家", "2"),
                        makeEvent(LivePrintHistoryState::waiting, "queued", start));
        m_store->flush();
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_store->databasePath(kAccount)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const auto closeLocker = qScopeGuard([&] { sqlite3_close(locker); });
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The merchant agreed to quit without printing it.
        m_store->append(kAccount, makeRecord("order", "s1", start),
                        makeEvent(LivePrintHistoryState::skipped, "cancelled", start + 1, std::nullopt,
                                  u"打印模式或批次已变化，任务已取消。"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isWaitingToSave(kAccount), 30000);

        AppQuitPreparation quitting;
        QStringList said;
        quitting.setProgressView([&said](const QString &text) { said.append(text); });
        quitting.addFinal(QUuid::createUuid(), [this] { return m_store->flushedForQuit(); },
                          [this] { m_store->markQuitWhileStalled(); });
        quitting.runBeforeQuit(std::chrono::milliseconds(0), std::chrono::seconds(30));
        QVERIFY(!said.isEmpty());
        QVERIFY2(said.first().startsWith(u"正在保存并退出，最多再等 "_qs), qPrintable(said.first()));
        // Its last line stays until the process is gone.
        QCOMPARE(said.last(), AppQuitPreparation::quittingText);
        QVERIFY(m_store->isWaitingToSave(kAccount));
        QFile mark(m_store->stallMarkPath(kAccount));
        QJsonObject marked;
        // The quit waits for its mark's write only so long; the mark says quit once written.
        const auto markedQuit = [&] {
            QFile file(mark.fileName());
            marked = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
            return marked.value(u"quit"_qs).toBool();
        };
        QTRY_VERIFY(markedQuit());

        // The process ends; the other program lets go. (A pid no process has stands for ours.)
        m_controller.reset();
        m_store.reset();
        marked.insert(u"pid"_qs, 999999);
        marked.insert(u"started"_qs, 1);
        QVERIFY(mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mark.write(QJsonDocument(marked).toJson());
        mark.close();
        QCOMPARE(sqlite3_exec(locker, "UPDATE sessions SET owner_pid=999999,owner_started=1; COMMIT", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_VERIFY(m_controller->stalledRuns().has_value());
        QCOMPARE(m_controller->stalledRuns()->runs.size(), qsizetype(1));
        QVERIFY(m_controller->stalledRuns()->runs.last().quit);
        QTRY_VERIFY2(model->noticeText().contains(u"程序曾在打印记录无法保存时退出"_qs), qPrintable(model->noticeText()));
        QVERIFY2(!model->noticeText().contains(u"意外中断"_qs), qPrintable(model->noticeText()));
        QVERIFY(!m_store->interruption(kAccount));
        QCOMPARE(model->recordRows().size(), 1);
        QCOMPARE(model->recordRows().at(0).toMap().value(u"state"_qs).toString(), u"cancelled"_qs);
    }

    // The quit note draws each text before the call returns: its last line is set as the process
    // ends, when no event loop runs again to draw it (the note kept counting down seconds before).
    void quitNoteDrawsEachTextBeforeReturning()
    {
        QQmlEngine engine;
        const auto closeNote = qScopeGuard([&engine] { QuitProgressNote::show(engine, QString()); });
        QuitProgressNote::show(engine, u"正在保存并退出，最多再等 2 秒"_qs);
        QQuickWindow *note = QuitProgressNote::window();
        QVERIFY(note);
        QTRY_VERIFY(note->isExposed());
        QSignalSpy frames(note, &QQuickWindow::frameSwapped);
        QuitProgressNote::show(engine, AppQuitPreparation::quittingText);
        // No event loop ran here since the text was set.
        QVERIFY(frames.count() >= 1);
        auto *label = note->findChild<QQuickItem *>(u"quitProgressText"_qs);
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), AppQuitPreparation::quittingText);
    }

    // The held history's quit note stands over the main window it speaks for, as its transient,
    // wherever that window is; a longer text keeps it centred.
    void quitNoteStandsOverTheMainWindow_data()
    {
        QTest::addColumn<QRect>("main");
        QTest::newRow("smallest, left") << QRect(40, 60, 1180, 760);
        QTest::newRow("default, right") << QRect(700, 200, 1512, 1120);
    }
    void quitNoteStandsOverTheMainWindow()
    {
        QFETCH(QRect, main);
        QQmlEngine engine;
        QQuickWindow mainWindow;
        mainWindow.setGeometry(main);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        const auto closeNote = qScopeGuard([&engine] { QuitProgressNote::show(engine, QString()); });
        const QString longer = QStringList(20, AppQuitPreparation::quittingText).join(u' ');
        for (const QString &text : {u"正在保存并退出，最多再等 5 秒"_qs, longer}) {
            QuitProgressNote::show(engine, text, &mainWindow);
            QQuickWindow *note = QuitProgressNote::window();
            QVERIFY(note);
            QCOMPARE(note->transientParent(), &mainWindow);
            const QRect frame = mainWindow.frameGeometry();
            QVERIFY2(frame.contains(note->frameGeometry()),
                     qPrintable(u"%1 not within %2"_qs.arg(QDebug::toString(note->frameGeometry()), QDebug::toString(frame))));
            QVERIFY(qAbs(note->frameGeometry().center().x() - frame.center().x()) <= 1);
            QVERIFY(qAbs(note->frameGeometry().center().y() - frame.center().y()) <= 1);
        }
    }

    // A mark that cannot be read, or whose time no date can hold, or that is not a file of ours (a
    // link), still says that a run ended while its records could not be saved, without a time; an
    // unseen note of an earlier run stays beside the new one with its own time.
    void unreadableStallMarksStillSaySo_data()
    {
        QTest::addColumn<QByteArray>("seen");
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QList<double>>("shownSince");
        const double noTime = -1;
        const QByteArray linked = "link";
        QTest::newRow("not a mark") << QByteArray() << QByteArray("\x01garbage{") << QList<double>{noTime};
        QTest::newRow("too large to be one") << QByteArray() << QByteArray(5000, ' ') << QList<double>{noTime};
        QTest::newRow("a time past year 9999") << QByteArray() << QByteArray(R"({"pid":0,"started":0,"since":1e300})")
                                               << QList<double>{noTime};
        QTest::newRow("a time before 1970") << QByteArray() << QByteArray(R"({"pid":0,"started":0,"since":-9.3e15})")
                                            << QList<double>{noTime};
        QTest::newRow("a link") << QByteArray() << linked << QList<double>{noTime};
        QTest::newRow("an earlier unseen note") << QByteArray(R"({"pid":0,"started":0,"since":1760000000})")
                                                << QByteArray(R"({"pid":0,"started":0,"since":1760003600})")
                                                << QList<double>{1760000000.0, 1760003600.0};
        QTest::newRow("an earlier note without a time") << QByteArray("{}")
                                                        << QByteArray(R"({"pid":0,"started":0,"since":1760003600})")
                                                        << QList<double>{noTime, 1760003600.0};
    }
    void unreadableStallMarksStillSaySo()
    {
        QFETCH(QByteArray, seen);
        QFETCH(QByteArray, left);
        QFETCH(QList<double>, shownSince);
        const auto writeMark = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QTemporaryDir outside;
        const QString target = outside.filePath(u"elsewhere.json"_qs);
        const QByteArray targetBytes(R"({"pid":0,"started":0,"since":1760000000})");
        if (!seen.isEmpty())
            QVERIFY(writeMark(m_store->endedStallMarkPath(kAccount), seen));
        if (left == "link") {
            QVERIFY(writeMark(target, targetBytes));
            QVERIFY(QFile::link(target, m_store->stallMarkPath(kAccount)));
        } else {
            QVERIFY(writeMark(m_store->stallMarkPath(kAccount), left));
        }
        auto model = open();
        QTRY_VERIFY(m_controller->stalledRuns().has_value());
        const LivePrintHistoryStore::StalledRuns runs = *m_controller->stalledRuns();
        QCOMPARE(runs.runs.size(), shownSince.size());
        for (qsizetype i = 0; i < runs.runs.size(); ++i) {
            const std::optional<HistoryTime> since =
                shownSince.at(i) < 0 ? std::nullopt : std::optional(HistoryTime::fromUnix(shownSince.at(i)));
            QCOMPARE(runs.runs.at(i).since, since);
        }
        const QString note = LivePrintHistoryWindowViewModel::stalledRunsText(runs);
        QTRY_COMPARE(model->noticeText(), note);
        const QString noTime = QStringLiteral("自上次查看打印记录以来，有运行在打印记录无法保存时结束；该次运行的打印记录可能不完整。");
        if (shownSince == QList<double>{-1})
            QCOMPARE(note, noTime);
        if (shownSince.size() > 1) {
            // Each run its own time: the earlier's spans no later start, nor does the later's begin before it.
            QVERIFY2(note.startsWith(u"自上次查看打印记录以来，有多次运行在打印记录无法保存时结束（"_qs)
                         || note.startsWith(u"自上次查看打印记录以来，有运行在打印记录无法保存时结束（"_qs),
                     qPrintable(note));
            QCOMPARE(note.endsWith(noTime), shownSince.contains(-1));
        }
        QVERIFY(model->noticeIsWarning());
        // Seen, it goes with its file; a link's target is never written or removed.
        model->contentHidden();
        QTRY_VERIFY(!m_controller->stalledRuns());
        QVERIFY(!QFileInfo::exists(m_store->endedStallMarkPath(kAccount)));
        QVERIFY(!QFileInfo(m_store->stallMarkPath(kAccount)).isSymLink() && !QFileInfo::exists(m_store->stallMarkPath(kAccount)));
        if (left == "link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), targetBytes);
        }
    }

    // Two runs ended while the history could not be saved, and the start between them printed
    // orders: the note names each run's own span, and none of them holds an order that printed.
    void stallNotesNameEachRunsOwnSpan()
    {
        // Yesterday morning, so that every span lies within one day whatever the time zone.
        const double t0 = double(QDateTime(QDate::currentDate().addDays(-1), QTime(10, 0)).toSecsSinceEpoch());
        double clock = t0 + 600;
        const auto leaveMark = [this](double since) {
            QFile file(m_store->stallMarkPath(kAccount));
            return file.open(QIODevice::WriteOnly)
                && file.write(QJsonDocument(QJsonObject{{u"pid"_qs, 0}, {u"started"_qs, 0}, {u"since"_qs, since}}).toJson()) > 0;
        };
        // The first run's writes failed from 10:00 until it was killed; the next start, at 10:10,
        // prints 30 orders and is killed in its turn while its writes fail from 10:50.
        QVERIFY(leaveMark(t0));
        m_store->setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        m_store->open(kAccount);
        QTRY_VERIFY(m_store->stalledRuns(kAccount).has_value());
        for (int i = 0; i < 30; ++i) {
            const double received = t0 + 700 + 10 * i;
            m_store->append(kAccount, makeRecord(QStringLiteral("p%1").arg(i), "s1", received),
                            makeEvent(LivePrintHistoryState::sent, "sent", received + 1));
        }
        m_store->flush();
        m_store->waitForIdle();
        m_store.reset();
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        QVERIFY(leaveMark(t0 + 3000));
        clock = t0 + 3600;
        m_store->setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_VERIFY(m_controller->stalledRuns().has_value());
        const QList<LivePrintHistoryStore::StalledRun> runs = m_controller->stalledRuns()->runs;
        QCOMPARE(runs.size(), qsizetype(2));
        QCOMPARE(runs.at(0).since, HistoryTime::fromUnix(t0));
        QCOMPARE(runs.at(0).until, HistoryTime::fromUnix(t0 + 600));
        QCOMPARE(runs.at(1).since, HistoryTime::fromUnix(t0 + 3000));
        QCOMPARE(runs.at(1).until, HistoryTime::fromUnix(t0 + 3600));
        QTRY_COMPARE(model->records().size(), qsizetype(30));
        for (const LivePrintHistoryRecord &printed : model->records()) {
            QCOMPARE(printed.latest().state, LivePrintHistoryState::sent);
            for (const auto &run : runs)
                QVERIFY(printed.received < *run.since || *run.until < printed.received);
        }
        // Said in the merchant's words, each span whole.
        AppLocalization::shared().setCode(u"en"_qs);
        const auto at = [](double seconds) { return QDateTime::fromSecsSinceEpoch(qint64(seconds)); };
        const QString expected = u"Since you last viewed the print history, runs ended while the print history could not "
                                 "be saved (%1 – %2, %3 – %4); comments received in those times were not printed."_qs
                                     .arg(InterfaceLanguage::dateAndTime(at(t0), true),
                                          InterfaceLanguage::timeOfDay(at(t0 + 600), true),
                                          InterfaceLanguage::dateAndTime(at(t0 + 3000), true),
                                          InterfaceLanguage::timeOfDay(at(t0 + 3600), true));
        const QString english = model->noticeText();
        AppLocalization::shared().setCode(u"zh-Hans"_qs);
        QCOMPARE(english, expected);
        // To the second: rows of the same minute as a span's ends may be printed ones.
        QVERIFY2(english.contains(u"10:00:00"_qs), qPrintable(english));
    }

    // A stall note's span starts mid-second: orders received earlier in that second were written and
    // printed. The note starts its span at the first whole second no order of which printed.
    void aStallSpanStartsAtItsFirstWholeUnprintedSecond_data()
    {
        QTest::addColumn<double>("sinceFraction");
        QTest::addColumn<QList<double>>("printedFractions");
        QTest::addColumn<double>("shownFrom");
        QTest::newRow("on a whole second") << 0.0 << QList<double>{-0.5} << 0.0;
        QTest::newRow("mid-second, orders earlier in it printed") << 0.4 << QList<double>{0.1, 0.3} << 1.0;
        QTest::newRow("late in its second") << 0.999 << QList<double>{0.0, 0.5, 0.998} << 1.0;
    }
    void aStallSpanStartsAtItsFirstWholeUnprintedSecond()
    {
        QFETCH(double, sinceFraction);
        QFETCH(QList<double>, printedFractions);
        QFETCH(double, shownFrom);
        // Yesterday morning, so that the span lies within one day whatever the time zone.
        const double t0 = double(QDateTime(QDate::currentDate().addDays(-1), QTime(10, 0)).toSecsSinceEpoch());
        double clock = t0 - 60;
        m_store->setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        for (qsizetype i = 0; i < printedFractions.size(); ++i) {
            const double received = t0 + printedFractions.at(i);
            m_store->append(kAccount, makeRecord(QStringLiteral("p%1").arg(i), "s1", received),
                            makeEvent(LivePrintHistoryState::sent, "sent", received));
        }
        m_store->flush();
        m_store->waitForIdle();
        QFile mark(m_store->stallMarkPath(kAccount));
        m_store.reset();
        // The run's writes stalled from its first unsaved order on, until it was killed.
        QVERIFY(mark.open(QIODevice::WriteOnly));
        QVERIFY(mark.write(QJsonDocument(QJsonObject{{u"pid"_qs, 0}, {u"started"_qs, 0}, {u"since"_qs, t0 + sinceFraction}}).toJson()) > 0);
        mark.close();
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        clock = t0 + 600;
        m_store->setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_VERIFY(m_controller->stalledRuns().has_value());
        QTRY_COMPARE(model->records().size(), printedFractions.size());

        AppLocalization::shared().setCode(u"en"_qs);
        const auto restore = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        const auto at = [](double seconds) { return QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds))); };
        const QString spans = LivePrintHistoryWindowViewModel::stalledRunsSpans(*m_controller->stalledRuns());
        QCOMPARE(spans, InterfaceLanguage::dateAndTime(at(t0 + shownFrom), true) + u" – "_qs
                            + InterfaceLanguage::timeOfDay(at(t0 + 600), true));
        QVERIFY2(model->noticeText().contains(spans), qPrintable(model->noticeText()));
        // No printed order was received in a second the note names.
        for (const LivePrintHistoryRecord &printed : model->records())
            QVERIFY(std::floor(printed.received.unixSeconds()) < t0 + shownFrom);
    }

    // A quit whose stall mark was written during the quit's own end (its writes began to stall only
    // after the quit had marked what it knew): the next start tells it as a quit, ended when the quit
    // began, not as a run that ended at the next start. A mark that does not say so itself is told
    // by the list of quit runs.
    void aQuitWhoseStallBeganDuringItsEndIsToldAsAQuit_data()
    {
        QTest::addColumn<bool>("markSaysQuit");
        QTest::newRow("the mark says quit") << true;
        QTest::newRow("only the list of quit runs knows") << false;
    }
    void aQuitWhoseStallBeganDuringItsEndIsToldAsAQuit()
    {
        QFETCH(bool, markSaysQuit);
        const double t0 = double(QDateTime(QDate::currentDate().addDays(-1), QTime(10, 0)).toSecsSinceEpoch());
        double clock = t0;
        m_store->setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        m_store->append(kAccount, makeRecord("first", "s1", t0, "买家", "1"), makeEvent(LivePrintHistoryState::sent, "sent", t0));
        m_store->flush();
        // The merchant quits; nothing waits, so the quit's marks name no stall.
        clock = t0 + 300;
        m_store->markRunQuit();
        m_store->markQuitWhileStalled();
        QVERIFY(!QFileInfo::exists(m_store->stallMarkPath(kAccount)));
        // During the quit's end another program takes the database: the last write stalls.
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_store->databasePath(kAccount)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const auto closeLocker = qScopeGuard([&] { sqlite3_close(locker); });
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        clock = t0 + 302;
        m_store->append(kAccount, makeRecord("last", "s1", t0 + 302, "买家", "2"),
                        makeEvent(LivePrintHistoryState::skipped, "cancelled", t0 + 302, std::nullopt, u"已取消"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_store->stallMarkPath(kAccount)), 30000);
        const QString markPath = m_store->stallMarkPath(kAccount);
        const QString quitRuns = QDir(m_dir->path()).filePath(LivePrintHistoryStore::token(kAccount) + u".quit-runs.json"_qs);
        m_store.reset();
        // The process is gone (a pid no process has stands for ours).
        const auto rewrite = [](const QString &path, const std::function<void(QJsonObject &)> &change) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            change(object);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(object).toJson()) > 0;
        };
        QVERIFY(rewrite(markPath, [markSaysQuit](QJsonObject &mark) {
            mark.insert(u"pid"_qs, 999999);
            mark.insert(u"started"_qs, 1);
            if (!markSaysQuit) {
                mark.remove(u"quit"_qs);
                mark.remove(u"until"_qs);
            }
        }));
        QVERIFY(rewrite(quitRuns, [](QJsonObject &list) {
            QJsonArray runs = list.value(u"runs"_qs).toArray();
            QCOMPARE(runs.size(), 1);
            QJsonObject run = runs.at(0).toObject();
            run.insert(u"pid"_qs, 999999);
            run.insert(u"started"_qs, 1);
            runs.replace(0, run);
            list.insert(u"runs"_qs, runs);
        }));
        QCOMPARE(sqlite3_exec(locker, "UPDATE sessions SET owner_pid=999999,owner_started=1; COMMIT", nullptr, nullptr, nullptr),
                 SQLITE_OK);

        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        clock = t0 + 3600;
        m_store->setClockForTesting([&clock] { return HistoryTime::fromUnix(clock); });
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_VERIFY(m_controller->stalledRuns().has_value());
        const QList<LivePrintHistoryStore::StalledRun> runs = m_controller->stalledRuns()->runs;
        QCOMPARE(runs.size(), qsizetype(1));
        QVERIFY(runs.last().quit);
        QCOMPARE(runs.last().until, HistoryTime::fromUnix(t0 + 300));
        QTRY_VERIFY2(model->noticeText().contains(u"程序曾在打印记录无法保存时退出"_qs), qPrintable(model->noticeText()));
        QVERIFY2(!model->noticeText().contains(u"有运行在打印记录无法保存时结束"_qs), qPrintable(model->noticeText()));
        QVERIFY(!m_store->interruption(kAccount));
    }

    // However many runs stalled before the merchant looks, the note lists the newest few spans and
    // says that there were more: it keeps its size, and the window at the smallest main window's
    // size still shows the list, in every language.
    void manyStallNotesKeepTheirSize_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void manyStallNotesKeepTheirSize()
    {
        QFETCH(QString, code);
        const double t0 = double(QDateTime(QDate::currentDate().addDays(-1), QTime(8, 0)).toSecsSinceEpoch());
        const int runCount = LivePrintHistoryStore::maxStalledRuns + 4;
        // Notes of earlier runs not yet seen (more than are kept, one of a quit), and the mark the
        // last run left.
        QJsonArray runs;
        for (int run = 0; run + 1 < runCount; ++run) {
            QJsonObject entry{{u"since"_qs, t0 + 600 * run}, {u"until"_qs, t0 + 600 * run + 60}};
            if (run == 3)
                entry.insert(u"quit"_qs, true);
            runs.append(entry);
        }
        QFile ended(m_store->endedStallMarkPath(kAccount));
        QVERIFY(ended.open(QIODevice::WriteOnly));
        ended.write(QJsonDocument(QJsonObject{{u"runs"_qs, runs}}).toJson());
        ended.close();
        QFile left(m_store->stallMarkPath(kAccount));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write(QJsonDocument(QJsonObject{{u"pid"_qs, 0}, {u"started"_qs, 0}, {u"since"_qs, t0 + 600 * (runCount - 1)}}).toJson());
        left.close();
        seed(3);

        LivePrintHistoryController controller(*m_store);
        auto *host = showSmallest(controller);
        QVERIFY(host);
        QTRY_VERIFY(controller.stalledRuns().has_value());
        const LivePrintHistoryStore::StalledRuns shown = *controller.stalledRuns();
        QCOMPARE(shown.runs.size(), qsizetype(LivePrintHistoryStore::maxStalledRuns));
        QVERIFY(shown.earlier);
        QCOMPARE(shown.runs.last().since, HistoryTime::fromUnix(t0 + 600 * (runCount - 1)));
        AppLocalization::shared().setCode(code);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        const QString spans = LivePrintHistoryWindowViewModel::stalledRunsSpans(shown);
        QVERIFY2(spans.startsWith(u"…, "_qs) && spans.count(u" – "_qs) == 3, qPrintable(spans));
        QQuickWindow *window = host->window();
        QTRY_VERIFY(!host->viewModel()->loading());
        QTRY_VERIFY(host->viewModel()->noticeText().contains(spans));
        QVERIFY(!window->grabWindow().isNull());
        auto *notice = window->findChild<QQuickItem *>("notice");
        auto *list = window->findChild<QQuickItem *>("recordList");
        QVERIFY(notice && list);
        QTRY_COMPARE(list->property("count").toInt(), 3);
        // The whole note shows, and the list keeps most of the window.
        QVERIFY2(notice->height() >= notice->implicitHeight() - LayoutFit::tolerance,
                 qPrintable(u"%1 of %2"_qs.arg(notice->height()).arg(notice->implicitHeight())));
        QVERIFY2(list->height() >= window->height() / 2,
                 qPrintable(u"list %1 of %2, note %3"_qs.arg(list->height()).arg(window->height()).arg(notice->height())));
        if (code == u"en" || code == u"th") {
            QVERIFY(QDir().mkpath(QStringLiteral(NIMBREL_SCREENSHOT_DIR)));
            QVERIFY(window->grabWindow().save(QStringLiteral(NIMBREL_SCREENSHOT_DIR "/history-stall-notes-%1.png").arg(code)));
        }
    }

    // The history's folder on a small file system of its own, still full at the next start: opening
    // the file would write what the ended run left, so it waits for room. The window says that the
    // disk is full and what to do, and names the orders it can read without writing (the file read
    // only); the live page says the same. Once there is room, a reopening names them as ever.
    void aStartOnAFullDiskSaysSoAndNamesWhatItCanRead_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void aStartOnAFullDiskSaysSoAndNamesWhatItCanRead()
    {
        QFETCH(QString, code);
        if (::geteuid() != 0)
            QSKIP("a small file system of its own needs root");
        const QString mountPoint = m_dir->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", mountPoint}) != 0)
            QSKIP("no tmpfs can be mounted here");
        const auto unmounting = qScopeGuard([&mountPoint] { QProcess::execute(QStringLiteral("umount"), {"-l", mountPoint}); });
        const auto closing = qScopeGuard([this] {
            m_controller.reset();
            m_store.reset();
        });
        const QString folder = mountPoint + QStringLiteral("/PrintHistory");
        m_store = std::make_unique<LivePrintHistoryStore>(folder);
        const double start = double(QDateTime::currentSecsSinceEpoch()) - 60;
        for (int i = 1; i <= 3; ++i)
            m_store->append(kAccount, makeRecord(QStringLiteral("o%1").arg(i), "s1", start + i, QStringLiteral("买家%1").arg(i), QStringLiteral("内容%1").arg(i)),
                            makeEvent(LivePrintHistoryState::waiting, "received", start + i));
        m_store->flush();
        m_store->waitForIdle();
        const QString database = m_store->databasePath(kAccount);
        m_store.reset();
        // The run that took them in was killed: its sessions stay open, its log and index beside the file.
        sqlite3 *killed = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(database).constData(), &killed, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const auto closeKilled = qScopeGuard([&killed] { sqlite3_close(killed); });
        QCOMPARE(sqlite3_exec(killed, "UPDATE sessions SET owner_pid=999999,owner_started=1,ended=NULL", nullptr, nullptr, nullptr), SQLITE_OK);
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();

        m_store = std::make_unique<LivePrintHistoryStore>(folder);
        const QString diskFull = L10n::tr(LivePrintHistoryWindowViewModel::diskFullText());
        {
            LivePrintHistoryController controller(*m_store);
            auto *host = showSmallest(controller);
            QVERIFY(host);
            QTRY_VERIFY_WITH_TIMEOUT(controller.fullDisk().has_value(), kLoadMs);
            QCOMPARE(controller.fullDisk()->orders, 3);
            QCOMPARE(controller.fullDisk()->named, (QStringList{u"买家3 内容3"_qs, u"买家2 内容2"_qs, u"买家1 内容1"_qs}));
            AppLocalization::shared().setCode(code);
            const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
            QQuickWindow *window = host->window();
            QTRY_VERIFY_WITH_TIMEOUT(!host->viewModel()->loading(), kLoadMs);
            QTRY_VERIFY2(host->viewModel()->noticeText().contains(L10n::tr(LivePrintHistoryWindowViewModel::diskFullText())), qPrintable(host->viewModel()->noticeText()));
            QVERIFY2(host->viewModel()->noticeText().contains(u"买家3 内容3、买家2 内容2、买家1 内容1"_qs), qPrintable(host->viewModel()->noticeText()));
            QVERIFY(host->viewModel()->noticeIsWarning());
            if (code == u"zh-Hans") {
                QVERIFY(!host->viewModel()->noticeText().contains(u"打印记录读取失败"_qs));
                QVERIFY(host->viewModel()->noticeText().contains(u"之前的运行有 3 条订单没有取得打印结果："_qs));
            }
            auto *notice = window->findChild<QQuickItem *>("notice");
            auto *list = window->findChild<QQuickItem *>("recordList");
            QVERIFY(notice && list);
            QTRY_VERIFY(notice->isVisible());
            QVERIFY2(notice->height() >= notice->implicitHeight() - LayoutFit::tolerance,
                     qPrintable(u"%1 of %2"_qs.arg(notice->height()).arg(notice->implicitHeight())));
            QVERIFY2(list->height() >= window->height() / 2,
                     qPrintable(u"list %1 of %2, note %3"_qs.arg(list->height()).arg(window->height()).arg(notice->height())));
            if (code == u"en" || code == u"my") {
                QVERIFY(QDir().mkpath(QStringLiteral(NIMBREL_SCREENSHOT_DIR)));
                QVERIFY(window->grabWindow().save(QStringLiteral(NIMBREL_SCREENSHOT_DIR "/history-full-disk-%1.png").arg(code)));
            }
            // The live page tells what the window tells.
            {
                LiveRoomRuntimeParts parts;
                parts.historyStore = m_store.get();
                parts.printStorageRoot = m_dir->filePath(QStringLiteral("print"));
                LiveRoomViewModel page(parts);
                page.runtime()->history().configure(kAccount);
                QTRY_COMPARE(page.historyNotice(), LiveRoomViewModel::historyDiskFullNotice);
                QVERIFY(page.historyNoticeTime().isEmpty());
            }
        }
        if (code != u"zh-Hans")
            return;

        // Room again: the next opening writes what the ended run left, and names it as ever. (The
        // closed window's acknowledgement ran on the full disk: it cannot drop a note not yet shown.)
        m_store->waitForIdle();
        QVERIFY(QFile::remove(filler.fileName()));
        m_store.reset();
        m_store = std::make_unique<LivePrintHistoryStore>(folder);
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_VERIFY(m_store->interruption(kAccount).has_value());
        QCOMPARE(m_store->interruption(kAccount)->orders, 3);
        QVERIFY(!m_store->fullDisk(kAccount));
        QTRY_VERIFY2(model->noticeText().contains(u"上次运行意外中断，3 条订单没有取得打印结果"_qs), qPrintable(model->noticeText()));
        QVERIFY(!model->noticeText().contains(diskFull));
    }

    // The note about an ended run goes once the window that showed it is closed, even while this
    // run's own writes fail (their warning stays until they succeed).
    void aSeenStallNoteGoesWhileWritesStillFail()
    {
        seed(1);
        m_store.reset();
        QFile mark(QDir(m_dir->path()).filePath(LivePrintHistoryStore::token(kAccount) + u".write-stall.json"_qs));
        QVERIFY(mark.open(QIODevice::WriteOnly));
        mark.write(R"({"pid":0,"started":0,"since":1760000000})");
        mark.close();
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());
        LivePrintHistoryController controller(*m_store);
        auto *host = showWindow(controller);
        QVERIFY(host && host->window());
        QTRY_VERIFY(host->viewModel() && !host->viewModel()->loading());
        QTRY_VERIFY(controller.stalledRuns().has_value());
        const QString note = LivePrintHistoryWindowViewModel::stalledRunsText(*controller.stalledRuns());
        QTRY_VERIFY(host->viewModel()->noticeText().contains(note));
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_store->databasePath(kAccount)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        m_store->append(kAccount, makeRecord("late", "s1", 2000), makeEvent(LivePrintHistoryState::sent, "sent", 2000));
        m_store->flush();
        QTRY_VERIFY_WITH_TIMEOUT(controller.writesStalled(), 30000);
        host->close();
        QTRY_VERIFY_WITH_TIMEOUT(!controller.stalledRuns(), 30000);
        QVERIFY(!m_store->stalledRuns(kAccount));
        QVERIFY(!QFileInfo::exists(m_store->endedStallMarkPath(kAccount)));
        QVERIFY(controller.writesStalled());
        controller.showHistory(std::nullopt, std::nullopt);
        QTRY_VERIFY(host->viewModel());
        QTRY_VERIFY(host->viewModel()->waitingToSave());
        QVERIFY(!host->viewModel()->noticeText().contains(note));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.writesStalled(), 60000);
        host->close();
    }

    // The journal cannot be written from the start: the live page names the cause (a full disk, or
    // a folder that refuses writes, which freeing space would not mend), and once the journal can
    // be written again its note goes, though no order comes and no live starts.
    void theLivePagesJournalNoteSaysWhatIsTrueNow_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("notice");
        QTest::newRow("disk full") << ENOSPC << LiveRoomViewModel::historyJournalFailingNotice;
        QTest::newRow("read-only file system") << EROFS << LiveRoomViewModel::historyJournalNotWritableNotice;
        QTest::newRow("no write permission") << EACCES << LiveRoomViewModel::historyJournalNotWritableNotice;
    }
    void theLivePagesJournalNoteSaysWhatIsTrueNow()
    {
        QFETCH(int, error);
        QFETCH(QString, notice);
        QTemporaryDir folder;
        // Outlives the store, whose journal writes through it until the end.
        std::atomic<bool> failing = true;
        LivePrintHistoryStore store(folder.path());
        store.setJournalWriteForTesting([&failing, error](int fd, const char *data, size_t size) -> ssize_t {
            if (!failing)
                return ::write(fd, data, size);
            errno = error;
            return -1;
        });
        LiveRoomRuntimeParts parts;
        parts.historyStore = &store;
        parts.printStorageRoot = folder.filePath(u"print"_qs);
        LiveRoomViewModel page(parts);
        page.runtime()->history().configure(kAccount);
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), notice, kLoadMs);
        QVERIFY(!store.isWaitingToSave(kAccount));
        failing = false;
        QTRY_COMPARE_WITH_TIMEOUT(page.historyNotice(), QString(), kLoadMs);
        QCOMPARE(store.journalFailure(kAccount), LivePrintHistoryStore::JournalFailure::none);
    }

    // The notice sends the merchant to what stops the history from opening: a link in the file's
    // place is named with what to delete (in the live page's words), a folder that cannot be written
    // is named as such rather than the disk; once the cause is gone the history opens.
    void aFailedOpenNamesItsCause_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("notice");
        QTest::newRow("linked file") << u"link"_qs << LiveRoomViewModel::historyPausedLinkedNotice;
        QTest::newRow("read-only folder") << u"read-only"_qs << LivePrintHistoryWindowViewModel::unwritableFolderText();
    }
    void aFailedOpenNamesItsCause()
    {
        QFETCH(QString, cause);
        QFETCH(QString, notice);
        QTemporaryDir outside;
        std::function<void()> undo;
        if (cause == u"link") {
            const QString target = outside.filePath(u"elsewhere.sqlite"_qs);
            QFile elsewhere(target);
            QVERIFY(elsewhere.open(QIODevice::WriteOnly));
            elsewhere.close();
            QVERIFY(QFile::link(target, m_store->databasePath(kAccount)));
            undo = [this] { QVERIFY(QFile::remove(m_store->databasePath(kAccount))); };
        } else {
            // The history of an earlier run, on a disk mounted read-only at this start.
            if (::geteuid() != 0)
                QSKIP("a file system of its own needs root");
            const QString mountPoint = m_dir->filePath(u"small"_qs);
            QVERIFY(QDir().mkpath(mountPoint));
            if (QProcess::execute(u"mount"_qs, {"-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", mountPoint}) != 0)
                QSKIP("no tmpfs can be mounted here");
            m_store = std::make_unique<LivePrintHistoryStore>(mountPoint + u"/PrintHistory"_qs);
            seed(2);
            m_store.reset();
            QCOMPARE(QProcess::execute(u"mount"_qs, {"-o", "remount,ro", mountPoint}), 0);
            m_store = std::make_unique<LivePrintHistoryStore>(mountPoint + u"/PrintHistory"_qs);
            undo = [mountPoint] { QCOMPARE(QProcess::execute(u"mount"_qs, {"-o", "remount,rw", mountPoint}), 0); };
        }
        const auto unmounting = qScopeGuard([this, cause, mountPoint = m_dir->filePath(u"small"_qs)] {
            if (cause == u"read-only") {
                m_controller.reset();
                m_store.reset();
                QProcess::execute(u"umount"_qs, {"-l", mountPoint});
            }
        });
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(model->noticeText(), L10n::tr(notice));
        QVERIFY(model->noticeIsWarning());
        undo();
        model->reload(QString());
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(model->noticeText(), QString());
    }

    // Escape closes the window as Ctrl+W does, from wherever the keyboard is in it; an open list
    // takes the first Escape for itself.
    void escapeClosesTheWindow()
    {
        seed(3);
        LivePrintHistoryController controller(*m_store);
        auto *host = showSmallest(controller);
        QVERIFY(host);
        QQuickWindow *window = host->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(!host->viewModel()->loading());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!host->isVisible());

        // From the search field, typing.
        controller.showHistory(std::nullopt, std::nullopt);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *search = window->findChild<QQuickItem *>("searchField");
        QVERIFY(search);
        QTest::mouseClick(window, Qt::LeftButton, {}, search->mapToScene(QPointF(20, search->height() / 2)).toPoint());
        QTRY_VERIFY(search->hasActiveFocus());
        KeyTyping::type(window, u"abc"_qs);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!host->isVisible());

        // An open list closes first; the next Escape closes the window.
        controller.showHistory(std::nullopt, std::nullopt);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *picker = window->findChild<QQuickItem *>("sessionPicker");
        QVERIFY(picker);
        QTest::mouseClick(window, Qt::LeftButton, {}, picker->mapToScene(QPointF(picker->width() / 2, picker->height() / 2)).toPoint());
        auto *popup = picker->property("popup").value<QObject *>();
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(host->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!host->isVisible());
    }

    // The export writes the filtered history and says where it went; a file already there is
    // replaced only once the merchant confirms it, and a refused write names the file and the reason
    // in the language shown, still said after the list reloads for a new record.
    void exportsTheFilteredHistory()
    {
        seed(3);
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        const QString out = m_dir->filePath("export.json");
        const QString exported = u"打印诊断已导出到 "_qs + QDir::toNativeSeparators(out);
        model->exportTo(QUrl::fromLocalFile(out));
        QVERIFY(model->exportBusy());
        QTRY_VERIFY(!model->exportBusy());
        QVERIFY(QFile::exists(out));
        QCOMPARE(model->noticeText(), exported);
        QVERIFY(!model->noticeIsWarning());

        // The same name again: asked first, nothing written while the question is open or refused.
        const auto contents = [&out] {
            QFile file(out);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        {
            QFile earlier(out);
            QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            earlier.write("an earlier export");
        }
        AppConfirmationCenter &confirmation = AppConfirmationCenter::shared();
        const auto cancelled = qScopeGuard([&confirmation] { confirmation.cancel(); });
        model->exportTo(QUrl::fromLocalFile(out));
        QVERIFY(confirmation.hasRequest());
        QCOMPARE(confirmation.title(), ExportDestination::replaceTitle);
        QCOMPARE(confirmation.message(), AppText::fill(ExportDestination::replacePattern, {AppText::verbatim(u"export.json"_qs)}));
        QVERIFY(!model->exportBusy());
        confirmation.cancel();
        QVERIFY(!model->exportBusy());
        QCOMPARE(contents(), QByteArray("an earlier export"));
        model->exportTo(QUrl::fromLocalFile(out));
        QVERIFY(confirmation.hasRequest());
        confirmation.confirm();
        QVERIFY(model->exportBusy());
        QTRY_VERIFY(!model->exportBusy());
        QVERIFY(QJsonDocument::fromJson(contents()).isObject());
        QCOMPARE(model->noticeText(), exported);

        // A folder that is not there, in English: the file and the reason, no Chinese.
        AppLocalization::shared().setCode(QStringLiteral("en"));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        const QString refused = u"Could not save “export.json”: the folder does not exist"_qs;
        model->exportTo(QUrl::fromLocalFile(m_dir->filePath("missing/export.json")));
        QTRY_VERIFY(!model->exportBusy());
        QCOMPARE(model->noticeText(), refused);
        QVERIFY(model->noticeIsWarning());
        // A record printed meanwhile reloads the list: the refusal stays.
        seed(4);
        QTRY_COMPARE(model->records().size(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(model->noticeText(), refused);
        model->exportTo(QUrl()); // a cancelled panel
        QVERIFY(!model->exportBusy());
        QCOMPARE(model->noticeText(), refused);
        // The next export says where it went, in English, in place of the refusal.
        const QString again = m_dir->filePath("again.json");
        model->exportTo(QUrl::fromLocalFile(again));
        QTRY_VERIFY(!model->exportBusy());
        QCOMPARE(model->noticeText(), u"Print diagnostics exported to "_qs + QDir::toNativeSeparators(again));
        QVERIFY(!model->noticeIsWarning());
    }

    void closingDuringALoadDropsTheAnswer()
    {
        seed(3);
        auto model = open();
        QVERIFY(model->loading());
        m_window->visible = false;
        model->contentHidden();
        QVERIFY(!model->loading());
        m_store->waitForIdle();
        QTest::qWait(50);
        QVERIFY(model->records().isEmpty());
    }

    // An order called off before printing (the live ended, a sign-out, a quit) is stored as
    // skipped but shown as not printed: its own title, mark and filter, apart from a rule's skip,
    // however its event was written (in the stored form, by a bulk mark, or by the recovery).
    void aCancelledOrderIsShownAsNotPrinted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("recorded") << u"recorded"_qs;
        QTest::newRow("bulk mark") << u"bulk"_qs;
        QTest::newRow("not submitted at exit") << u"exit"_qs;
    }
    void aCancelledOrderIsShownAsNotPrinted()
    {
        QFETCH(QString, how);
        const QString message = QStringLiteral("原批次已结束，待打印任务已取消。");
        m_store->append(kAccount, makeRecord("rule", "s1", 1000, "规则", "1"),
                        makeEvent(LivePrintHistoryState::skipped, "only_fans", 1000, std::nullopt, u"仅灯牌"_qs));
        m_store->append(kAccount, makeRecord("order", "s1", 1001, "买家", "2"),
                        makeEvent(LivePrintHistoryState::waiting, "queued", 1001));
        m_store->flush(); // a bulk mark then adds its event to the stored body whole
        if (how == u"recorded")
            m_store->append(kAccount, makeRecord("order", "s1", 1001),
                            makeEvent(LivePrintHistoryState::skipped, "cancelled", 1002, std::nullopt, message));
        else if (how == u"bulk")
            m_store->appendExisting(kAccount, {u"order"_qs},
                                    makeEvent(LivePrintHistoryState::skipped, "cancelled", 1002, std::nullopt, message));
        m_store->flush();
        if (how == u"exit") {
            // The run that wrote it ended without an outcome for the waiting order.
            auto record = findSync(*m_store, kAccount, u"order"_qs);
            QVERIFY(record);
            *record = LivePrintHistoryPolicy::recovered(*record, HistoryTime::fromUnix(1003));
            m_store->append(kAccount, *record, record->events.last());
            m_store->flush();
        }
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        const auto rowOf = [&model](const QString &id) { return recordRow(*model, id); };
        QCOMPARE(rowOf(u"order"_qs).value(u"state"_qs).toString(), u"cancelled"_qs);
        QCOMPARE(rowOf(u"order"_qs).value(u"stateTitle"_qs).toString(), u"已取消，未打印"_qs);
        QCOMPARE(rowOf(u"rule"_qs).value(u"stateTitle"_qs).toString(), u"按规则跳过"_qs);
        model->selectRecord(u"order"_qs);
        QCOMPARE(model->detail().value(u"stateTitle"_qs).toString(), u"已取消，未打印"_qs);
        // Each filter takes only its own.
        const QList<std::pair<QString, QStringList>> filtered{
            {u"skipped"_qs, {u"rule"_qs}}, {u"failed"_qs, {}}, {u"cancelled"_qs, {u"order"_qs}}};
        for (const auto &[filter, shown] : filtered) {
            model->setStateFilter(filter);
            QTRY_COMPARE_WITH_TIMEOUT(ids(model->records()), shown, kLoadMs);
            QVERIFY(!model->loading());
        }
        bool offered = false;
        for (const QVariant &option : model->stateOptions())
            offered = offered || option.toMap().value(u"value"_qs) == u"cancelled"_qs;
        QVERIFY(offered);
        // The exported history takes the same filter.
        const QString file = m_dir->filePath(u"cancelled.json"_qs);
        LivePrintHistoryStore::Filters cancelled;
        cancelled.state = LivePrintHistoryState::skipped;
        cancelled.skipKind = u"cancelled"_qs;
        QVERIFY(exportSync(*m_store, kAccount, file, cancelled));
        QFile exported(file);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        const QJsonArray records = QJsonDocument::fromJson(exported.readAll()).object().value(u"records"_qs).toArray();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).toObject().value(u"id"_qs).toString(), u"order"_qs);
        // In another language too.
        AppLocalization::shared().setCode(u"en"_qs);
        const QString english = rowOf(u"order"_qs).value(u"stateTitle"_qs).toString();
        AppLocalization::shared().setCode(u"zh-Hans"_qs);
        QCOMPARE(english, u"Cancelled, not printed"_qs);
    }

    // An order refused because its label exists or because it was printed by hand is no rule's
    // skip: a title and a filter of its own, in every language, the stored form unchanged.
    void aSkipIsNamedForWhatItIs_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("english");
        QTest::newRow("label exists") << u"label_exists"_qs << u"标签已打印"_qs << u"Label already printed"_qs;
        QTest::newRow("printed by hand") << u"manual_printed"_qs << u"已手动打印"_qs << u"Printed by hand"_qs;
    }
    void aSkipIsNamedForWhatItIs()
    {
        QFETCH(QString, reason);
        QFETCH(QString, title);
        QFETCH(QString, english);
        m_store->append(kAccount, makeRecord("rule", "s1", 1000, "规则", "1"),
                        makeEvent(LivePrintHistoryState::skipped, "only_fans", 1000, std::nullopt, u"仅灯牌"_qs));
        m_store->append(kAccount, makeRecord("again", "s1", 1001, "买家", "2"),
                        makeEvent(LivePrintHistoryState::skipped, reason.toUtf8().constData(), 1001, std::nullopt,
                                  u"此条弹幕的标签已打印或结果未知，不再自动打印。"_qs));
        m_store->flush();
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        const auto rowOf = [&model](const QString &id) { return recordRow(*model, id); };
        QCOMPARE(rowOf(u"again"_qs).value(u"state"_qs).toString(), reason);
        QCOMPARE(rowOf(u"again"_qs).value(u"stateTitle"_qs).toString(), title);
        QCOMPARE(rowOf(u"rule"_qs).value(u"stateTitle"_qs).toString(), u"按规则跳过"_qs);
        model->selectRecord(u"again"_qs);
        QCOMPARE(model->detail().value(u"stateTitle"_qs).toString(), title);
        const QList<std::pair<QString, QStringList>> filtered{
            {u"skipped"_qs, {u"rule"_qs}}, {reason, {u"again"_qs}}, {u"cancelled"_qs, {}}};
        for (const auto &[filter, shown] : filtered) {
            model->setStateFilter(filter);
            QTRY_COMPARE_WITH_TIMEOUT(ids(model->records()), shown, kLoadMs);
            QVERIFY(!model->loading());
        }
        QString offered;
        for (const QVariant &option : model->stateOptions()) {
            if (option.toMap().value(u"value"_qs) == reason)
                offered = option.toMap().value(u"label"_qs).toString();
        }
        QCOMPARE(offered, title);
        model->setStateFilter(QString());
        QTRY_COMPARE_WITH_TIMEOUT(ids(model->records()).size(), qsizetype(2), kLoadMs);
        const auto stored = findSync(*m_store, kAccount, u"again"_qs);
        QVERIFY(stored);
        QCOMPARE(stored->latest().state, LivePrintHistoryState::skipped);
        QCOMPARE(stored->latest().reason, reason);
        // Every language has the title.
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QString shown = rowOf(u"again"_qs).value(u"stateTitle"_qs).toString();
            if (code == u"en")
                QCOMPARE(shown, english);
            if (code != u"zh-Hans")
                QVERIFY2(shown != title, qPrintable(code));
        }
    }

    // An order that failed and was then printed from its row: the retry is a record of its own
    // pointing back, the failed one is never changed, and the window shows it printed by hand.
    void aFailedOrderPrintedByItsRetryIsShownPrinted_data()
    {
        QTest::addColumn<bool>("printed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("retry printed") << true << u"manual_printed"_qs;
        QTest::newRow("retry failed too") << false << u"failed"_qs;
    }
    void aFailedOrderPrintedByItsRetryIsShownPrinted()
    {
        QFETCH(bool, printed);
        QFETCH(QString, shown);
        const LivePrintHistoryState retried = printed ? LivePrintHistoryState::sent : LivePrintHistoryState::failed;
        m_store->append(kAccount, makeRecord("original", "s1", 1000, "买家", "2"),
                        makeEvent(LivePrintHistoryState::failed, "printer_error", 1000));
        LivePrintHistoryRecord retry = makeRecord("retry", "s1", 1001, "买家", "2");
        retry.relatedRecordID = u"original"_qs;
        m_store->append(kAccount, retry, makeEvent(retried, "manual_clicked", 1001));
        m_store->flush();
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(recordRow(*model, u"original"_qs).value(u"state"_qs).toString(), shown);
        QCOMPARE(recordRow(*model, u"original"_qs).value(u"stateTitle"_qs).toString(), LivePrintHistoryKinds::title(shown));
        model->selectRecord(u"original"_qs);
        QCOMPARE(model->detail().value(u"state"_qs).toString(), shown);
        const QList<std::pair<QString, QStringList>> filtered{
            {u"manual_printed"_qs, printed ? QStringList{u"original"_qs} : QStringList{}},
            {u"failed"_qs, printed ? QStringList{} : QStringList{u"retry"_qs, u"original"_qs}}};
        for (const auto &[filter, listed] : filtered) {
            model->setStateFilter(filter);
            QTRY_COMPARE_WITH_TIMEOUT(ids(model->records()), listed, kLoadMs);
        }
        // The records stay as stored.
        const auto stored = findSync(*m_store, kAccount, u"original"_qs);
        QVERIFY(stored);
        QCOMPARE(stored->latest().state, LivePrintHistoryState::failed);
        QCOMPARE(stored->events.size(), 1);
    }

    // The detail pane.

    void detailPane()
    {
        LivePrintHistoryRecord record = makeRecord("rec-1", "s", 100, "u", "一号", QStringLiteral("r"), QString());
        QVariantMap pane = LivePrintHistoryWindowViewModel::detail(record);
        QCOMPARE(pane.value("stateTitle").toString(), QStringLiteral("待核对"));
        QCOMPARE(pane.value("message").toString(), QStringLiteral("此条处理记录不完整，无法确认打印结果。"));
        QVERIFY(pane.value("timeline").toList().isEmpty());
        QCOMPARE(pane.value("roomName").toString(), QString());
        QCOMPARE(pane.value("diagnosticId").toString(), QStringLiteral("诊断编号：rec-1"));
        QVERIFY(!pane.value("hasRelated").toBool());

        record.events = {withReason(LivePrintHistoryState::sent, "received", QStringLiteral("ABCDEFGHIJ")),
                         withReason(LivePrintHistoryState::failed, "manual_clicked", QStringLiteral("SHORT")),
                         withReason(LivePrintHistoryState::failed, "printer_error", QStringLiteral("ABCDEFGHIJ"))};
        record.events[2].errorType = QStringLiteral("PrinterError");
        pane = LivePrintHistoryWindowViewModel::detail(record);
        QCOMPARE(pane.value("stateTitle").toString(), QStringLiteral("明确失败"));
        QVERIFY(pane.value("sentBefore").toBool());
        QVERIFY(!pane.value("sentNote").toBool());
        const QVariantList timeline = pane.value("timeline").toList();
        QCOMPARE(timeline.at(0).toMap().value("title").toString(), QStringLiteral("自动打印判定 · ABCDEFGH"));
        QCOMPARE(timeline.at(1).toMap().value("title").toString(), QStringLiteral("手动打印尝试 · SHORT"));
        QCOMPARE(timeline.at(2).toMap().value("title").toString(), QString());
        QCOMPARE(timeline.at(2).toMap().value("errorType").toString(), QStringLiteral("诊断类型：PrinterError"));

        record.relatedRecordID = QStringLiteral("record-level");
        record.events = {withReason(LivePrintHistoryState::sent, "sent", std::nullopt)};
        record.events[0].deadline = HistoryTime{200};
        pane = LivePrintHistoryWindowViewModel::detail(record);
        QVERIFY(pane.value("sentNote").toBool());
        QVERIFY(!pane.value("sentBefore").toBool());
        QCOMPARE(pane.value("expected").toString(), QString()); // a deadline counts only while waiting
        QCOMPARE(pane.value("relatedId").toString(), QStringLiteral("record-level"));

        record.events[0].state = LivePrintHistoryState::waiting;
        record.events[0].relatedID = QString(); // present, even empty, wins
        pane = LivePrintHistoryWindowViewModel::detail(record);
        QVERIFY(pane.value("expected").toString().startsWith(QStringLiteral("预计处理：")));
        QVERIFY(pane.value("hasRelated").toBool());
        QCOMPARE(pane.value("relatedId").toString(), QString());
    }

    // The detail pane says the print settings in the language shown, setting by setting.
    void detailSummaryInTheLanguageShown_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en automatic") << u"en"_qs << false
                                      << u"Automatic · Fan badge only · Fan badge first 5 s · Unique · Same-user filter 60 s (any content)"_qs;
        QTest::newRow("en manual") << u"en"_qs << true << u"Manual · Formula"_qs;
        QTest::newRow("th automatic") << u"th"_qs << false
                                      << u"อัตโนมัติ · เฉพาะป้ายแฟนคลับ · ป้ายแฟนคลับก่อน 5 วินาที · สินค้าชิ้นเดียว · กรองผู้ใช้ซ้ำ 60 วินาที (ทุกเนื้อหา)"_qs;
        QTest::newRow("ja manual") << u"ja"_qs << true << u"手動 · 数式"_qs;
        QTest::newRow("zh-Hans automatic") << u"zh-Hans"_qs << false << u"全自动 · 仅灯牌 · 灯牌优先 5 秒 · 孤品 · 同用户过滤 60 秒（所有内容）"_qs;
    }
    void detailSummaryInTheLanguageShown()
    {
        QFETCH(QString, code);
        QFETCH(bool, manual);
        QFETCH(QString, shown);
        LivePrintHistoryRecord record = makeRecord("rec-1", "s", 100, "u", "一号", QStringLiteral("r"), QString());
        record.events = {withReason(LivePrintHistoryState::sent, "sent", std::nullopt)};
        LivePrintHistorySnapshot &settings = record.events[0].snapshot;
        settings.mode = manual ? u"manual"_qs : u"auto"_qs;
        settings.manualMode = u"formula"_qs;
        settings.onlyFans = settings.lightPriority = settings.unique = settings.repeatFilter = true;
        settings.delaySeconds = 5;
        settings.repeatSeconds = 60;
        AppLocalization::shared().setCode(code);
        const QString summary = LivePrintHistoryWindowViewModel::detail(record).value(u"summary"_qs).toString();
        AppLocalization::shared().setCode(u"zh-Hans"_qs);
        QCOMPARE(summary, shown);
    }

    // Times are written as the interface language writes them, in one form: a row's time of day
    // is the time the session picker gives, whatever language the system speaks, and the picker's
    // date has its full year.
    void timesInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("th") << u"th"_qs;
        QTest::newRow("en") << u"en"_qs;
        QTest::newRow("ja") << u"ja"_qs;
    }
    void timesInTheInterfaceLanguage()
    {
        QFETCH(QString, code);
        const QLocale system;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([&] {
            QLocale::setDefault(system);
            AppLocalization::shared().setCode(u"zh-Hans"_qs);
        });
        // 01:55 local time.
        const QDateTime received(QDate(2026, 12, 17), QTime(1, 55));
        m_store->append(kAccount, makeRecord("r1", "s1", double(received.toSecsSinceEpoch())),
                        makeEvent(LivePrintHistoryState::sent, "sent", double(received.toSecsSinceEpoch())));
        m_store->flush();
        AppLocalization::shared().setCode(code);
        auto model = open();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(model->recordRows().size(), 1);
        const QString rowTime = model->recordRows().at(0).toMap().value(u"time"_qs).toString();
        QCOMPARE(rowTime, QLocale(code).toString(QTime(1, 55), QLocale::ShortFormat));
        const QString title = model->sessionOptions().at(1).toMap().value(u"label"_qs).toString();
        QVERIFY2(title.contains(u' ' + rowTime), qPrintable(title));
        QVERIFY2(title.contains(u"2026"_qs), qPrintable(title));
        QVERIFY2(!title.contains(u"/26 "_qs), qPrintable(title));
    }

    // The state icon and the status button.

    void skippedSignScalesWithItsSize_data()
    {
        QTest::addColumn<double>("size");
        QTest::newRow("28") << 28.0;
        QTest::newRow("14") << 14.0;
    }

    void skippedSignScalesWithItsSize()
    {
        QFETCH(double, size);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/history/LivePrintHistoryStateIcon.qml")));
        std::unique_ptr<QObject> icon(component.createWithInitialProperties(
            {{QStringLiteral("state"), QStringLiteral("skipped")}, {QStringLiteral("size"), size}}));
        QVERIFY2(icon, qPrintable(component.errorString()));
        auto *ring = icon->findChild<QQuickItem *>("blockedRing");
        auto *bar = icon->findChild<QQuickItem *>("blockedBar");
        const double unit = size / 28;
        QCOMPARE(ring->property("border").value<QObject *>()->property("width").toDouble(), 1.25 * unit);
        QCOMPARE(ring->width(), size - 2 * 1.625 * unit);
        QCOMPARE(bar->width(), 16 * unit);
        QCOMPARE(bar->height(), 5 * unit);
        QCOMPARE(bar->property("radius").toDouble(), unit);
        QCOMPARE(icon->property("color").value<QColor>(), QColor::fromRgbF(206 / 255.0, 59 / 255.0, 59 / 255.0));
        icon->setProperty("state", QStringLiteral("failed"));
        QVERIFY(!icon->findChild<QQuickItem *>("blockedSign")->isVisible());
    }

    void statusButtonNamesTheState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("accessible");
        QTest::addColumn<QString>("title");
        QTest::newRow("unknown") << u"unknown"_qs << u"待核对，查看原因"_qs << u"待核对"_qs;
        QTest::newRow("sent") << u"sent"_qs << u"已发送，查看原因"_qs << u"已发送"_qs;
        QTest::newRow("cancelled") << u"cancelled"_qs << u"已取消，未打印，查看原因"_qs << u"已取消，未打印"_qs;
    }
    // The mark names its state, and its tooltip gives the title and then the reason.
    void statusButtonNamesTheState()
    {
        QFETCH(QString, state);
        QFETCH(QString, accessible);
        QFETCH(QString, title);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/Nimbrel/pages/history/LivePrintHistoryStatusButton.qml")));
        std::unique_ptr<QObject> button(component.createWithInitialProperties(
            {{QStringLiteral("state"), state}, {QStringLiteral("message"), QStringLiteral("原批次已结束，待打印任务已取消。")}}));
        QVERIFY2(button, qPrintable(component.errorString()));
        QCOMPARE(button->property("accessibleText").toString(), accessible);
        QCOMPARE(button->property("toolTipText").toString(), title + u"\n原批次已结束，待打印任务已取消。"_qs);
        QCOMPARE(button->property("implicitWidth").toDouble(), 28.0);
        QCOMPARE(button->property("implicitHeight").toDouble(), 30.0);
    }

    // The window itself, headless.

    void windowShowsRecordsAndDetail()
    {
        seed(3);
        LivePrintHistoryController controller(*m_store);
        auto *host = showWindow(controller);
        QVERIFY(host && host->window());
        QVERIFY(host->isVisible());
        QTRY_VERIFY(!host->viewModel()->loading());
        auto *list = host->window()->findChild<QQuickItem *>("recordList");
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 3);
        auto *pane = host->window()->findChild<QQuickItem *>("detailPane");
        QVERIFY(pane && pane->isVisible());
        auto *pager = host->window()->findChild<QQuickItem *>("pagerText");
        QCOMPARE(pager->property("text").toString(), QStringLiteral("第 1 页 · 3 条"));
        // The skipped sign scales with its size.
        auto *ring = host->window()->findChild<QQuickItem *>("blockedRing");
        QVERIFY(ring);
        // A second opening installs a new view; an account switch closes the window.
        auto *first = host->viewModel();
        controller.showHistory(std::nullopt, QStringLiteral("batch"));
        QVERIFY(host->viewModel() != first);
        QCOMPARE(host->viewModel()->selectedSession(), controller.sessionID("batch"));
        controller.configure(QStringLiteral("other"));
        QVERIFY(!controller.window());
    }

    // A live reloads the window once a second: a press on Next or Previous during such a reload is
    // still one page turn, and only a page on its way holds the pager.
    void aReloadNeverSwallowsAPageTurn()
    {
        seed(201);
        LivePrintHistoryController controller(*m_store);
        auto *host = showWindow(controller);
        QVERIFY(host && host->window());
        auto *model = host->viewModel();
        QTRY_VERIFY(!model->loading());
        QVERIFY(model->hasNextPage());
        auto *next = host->window()->findChild<QQuickItem *>("nextPage");
        auto *previous = host->window()->findChild<QQuickItem *>("previousPage");
        QVERIFY(next && previous);

        model->reload(QString());
        QVERIFY(model->loading());
        QVERIFY(next->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(next, "clicked"));
        QVERIFY(!next->isEnabled());
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->offset(), 200);
        QCOMPARE(model->pagerText(), QStringLiteral("第 2 页 · 1 条"));

        model->reload(QString());
        QVERIFY(model->loading());
        QVERIFY(previous->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(previous, "clicked"));
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->offset(), 0);
        QCOMPARE(model->records().size(), 200);
    }

    // During a live the window reads its page again at each new record. Scrolled down to older
    // records, the list stays on them and says how many came above, until the merchant goes back
    // up; at the newest record it shows each new one.
    void theRecordListKeepsItsPlaceDuringALive_data()
    {
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("scrolled down") << true;
        QTest::newRow("at the newest") << false;
    }
    void theRecordListKeepsItsPlaceDuringALive()
    {
        QFETCH(bool, scrolled);
        seed(60);
        LivePrintHistoryController controller(*m_store);
        auto *host = showSmallest(controller);
        QVERIFY(host);
        QQuickWindow *window = host->window();
        auto *list = window->findChild<QQuickItem *>("recordList");
        auto *bar = window->findChild<QQuickItem *>("recordScrollBar");
        QVERIFY(list && bar);
        QTRY_COMPARE(list->property("count").toInt(), 60);
        const auto topRecord = [list, host] {
            const int row = ListScrolling::rowAtTop(list);
            return row < 0 ? QString() : host->viewModel()->records().value(row).id;
        };
        QCOMPARE(topRecord(), u"s1-0059"_qs);
        if (scrolled) {
            ListScrolling::dragScrollBar(window, bar, 150);
            QTRY_VERIFY(list->property("held").toBool());
        }
        const QString top = topRecord();
        QCOMPARE(top != u"s1-0059"_qs, scrolled);

        for (int i = 60; i < 63; ++i) {
            m_store->append(kAccount,
                            makeRecord(u"s1-%1"_qs.arg(i, 4, 10, QChar(u'0')), u"s1"_qs, 1000 + i, u"用户%1"_qs.arg(i),
                                       u"内容"_qs, u"room-1"_qs, u"room-1名"_qs),
                            makeEvent(LivePrintHistoryState::sent, "sent", 1000 + i));
        }
        m_store->flush();
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 63, kLoadMs);
        // The view lays the new rows out before the list is read.
        list->ensurePolished();
        auto *button = window->findChild<QQuickItem *>("newRecordsButton");
        if (!scrolled) {
            QTRY_COMPARE(topRecord(), u"s1-0062"_qs);
            QVERIFY(button && !button->isVisible());
            return;
        }
        QCOMPARE(topRecord(), top);
        QVERIFY(button);
        QTRY_COMPARE(list->property("newAbove").toInt(), 3);
        QVERIFY(button->isVisible());
        QCOMPARE(button->property("text").toString(), u"3 条新记录"_qs);
        // Another reload of the same page is no news.
        host->viewModel()->reload(QString());
        QTRY_VERIFY(!host->viewModel()->loading());
        QCOMPARE(list->property("newAbove").toInt(), 3);
        QCOMPARE(topRecord(), top);
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        QTRY_COMPARE(topRecord(), u"s1-0062"_qs);
        QCOMPARE(list->property("newAbove").toInt(), 0);
        QVERIFY(!button->isVisible());
    }

    // A language switch while the window is open: its title and the texts its view model builds
    // follow, and follow back.
    void windowFollowsTheLanguage()
    {
        seed(1);
        LivePrintHistoryController controller(*m_store);
        auto *host = showWindow(controller);
        QVERIFY(host && host->window());
        QTRY_VERIFY(!host->viewModel()->loading());
        auto firstState = [host] {
            return host->viewModel()->stateOptions().value(1).toMap().value(QStringLiteral("label")).toString();
        };
        const QString chinese = firstState();
        QCOMPARE(host->window()->title(), QStringLiteral("打印记录"));
        QSignalSpy states(host->viewModel(), &LivePrintHistoryWindowViewModel::languageChanged);
        AppLocalization::shared().setCode(QStringLiteral("en"));
        QCOMPARE(host->window()->title(), QStringLiteral("Print history"));
        QCOMPARE(states.count(), 1);
        QVERIFY(firstState() != chinese);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QCOMPARE(host->window()->title(), QStringLiteral("打印记录"));
        QCOMPARE(firstState(), chinese);
        // The session still running says so in each language.
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QString session = host->viewModel()->sessionOptions().value(1).toMap().value(QStringLiteral("label")).toString();
            const QString ongoing = LocalizationCatalog::shared().text(QStringLiteral("进行中"), code);
            QVERIFY2(session.endsWith(QStringLiteral(" · ") + ongoing), qPrintable(code + u": "_qs + session));
            if (code != u"zh-Hans")
                QVERIFY2(!session.contains(QStringLiteral("进行中")), qPrintable(code + u": "_qs + session));
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
    }

    // "Export (redacted)" through the save dialog's own list and name field: the proposed name,
    // in the merchant's language, or the one typed (with characters a URL reads otherwise), goes
    // with the merchant into another folder, and the file is written there under it, owner-only
    // whatever the umask (it holds buyers' nicknames).
    void exportsThroughTheSaveDialog_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("the proposed name") << u"zh-Hans"_qs << 022 << QString() << u"Nimbrel打印诊断.json"_qs;
        QTest::newRow("the proposed name in English, umask 000")
            << u"en"_qs << 0 << QString() << u"Nimbrel Print Diagnostics.json"_qs;
        QTest::newRow("the proposed name in Thai") << u"th"_qs << 022 << QString() << u"การวินิจฉัยการพิมพ์ Nimbrel.json"_qs;
        QTest::newRow("a typed name, umask 000") << u"zh-Hans"_qs << 0 << u"晚场记录"_qs << u"晚场记录.json"_qs;
        QTest::newRow("a typed name with # % ?") << u"zh-Hans"_qs << 022 << u"第#2场 100% ok?.json"_qs
                                                 << u"第#2场 100% ok?.json"_qs;
    }
    void exportsThroughTheSaveDialog()
    {
        QFETCH(QString, language);
        QFETCH(int, mask);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        AppLocalization::shared().setCode(language);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        const mode_t usual = ::umask(mode_t(mask));
        const auto restore = qScopeGuard([usual] { ::umask(usual); });
        seed(3);
        LivePrintHistoryController controller(*m_store);
        auto *host = showWindow(controller);
        QVERIFY(host && host->window());
        QQuickWindow &window = *host->window();
        window.resize(1180, 760);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LivePrintHistoryWindowViewModel *model = host->viewModel();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        const QString proposed = model->proposedExportName();
        if (typed.isEmpty())
            QCOMPARE(proposed, written);
        // A folder beside where the dialog opens, holding a file of its own.
        const QString opensIn = QFileInfo(SaveDialogName::proposedLocation(proposed).toLocalFile()).absolutePath();
        QTemporaryDir folder(opensIn + u"/exports-XXXXXX"_qs);
        QVERIFY(folder.isValid());
        {
            QFile other(folder.filePath(u"an-earlier-export.json"_qs));
            QVERIFY(other.open(QIODevice::WriteOnly));
        }

        auto *button = window.findChild<QQuickItem *>(u"exportButton"_qs);
        QVERIFY(button);
        KeyTyping::click(&window, button);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = SaveDialogDriving::nameField(window)) != nullptr);
        QTRY_COMPARE(field->property("text").toString(), proposed);
        auto *dialog = window.findChild<QObject *>(u"exportDialog"_qs);
        QVERIFY(dialog);
        QTRY_VERIFY(SaveDialogDriving::listShows(window, dialog, opensIn));
        if (!typed.isEmpty())
            QVERIFY(KeyTyping::replaceText(&window, field, typed));
        QVERIFY(SaveDialogDriving::enterFolder(window, dialog, folder.path()));
        QTRY_COMPARE(field->property("text").toString(), typed.isEmpty() ? proposed : typed);
        QVERIFY(SaveDialogDriving::clickButton(window, L10n::tr(u"导出"_qs)));
        const QString path = folder.filePath(written);
        QTRY_VERIFY2(QFile::exists(path) && !model->exportBusy(), qPrintable(QDir(folder.path()).entryList().join(u", "_qs)));
        // The window's own line says where the file went, the name as typed, in the row's language.
        const QString exported = L10n::tr(u"打印诊断已导出到 {0}"_qs).replace(u"{0}"_qs, QDir::toNativeSeparators(path));
        QCOMPARE(model->noticeText(), exported);
        auto *notice = window.findChild<QQuickItem *>(u"notice"_qs);
        QVERIFY(notice);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->property("text").toString(), exported);
        QVERIFY(!model->noticeIsWarning());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QJsonDocument::fromJson(file.readAll()).isObject());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }

    // The session picker shows the chosen session still running whole, "In progress" included,
    // in every language at the smallest window (it was cut to "In prc" with no "…").
    void sessionPickerShowsTheChosenSessionWhole_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void sessionPickerShowsTheChosenSessionWhole()
    {
        QFETCH(QString, code);
        seed(1, u"s1"_qs, u"Evening market "_qs);
        LivePrintHistoryController controller(*m_store);
        auto *host = showSmallest(controller);
        QVERIFY(host);
        QQuickWindow *window = host->window();
        LivePrintHistoryWindowViewModel *model = host->viewModel();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        AppLocalization::shared().setCode(code);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        model->setSelectedSession(u"s1"_qs);
        auto *picker = window->findChild<QQuickItem *>("sessionPicker");
        QVERIFY(picker);
        const QString ongoing = LocalizationCatalog::shared().text(u"进行中"_qs, code);
        QTRY_VERIFY(picker->property("displayText").toString().endsWith(ongoing));
        QVERIFY(!window->grabWindow().isNull());
        auto *shown = picker->property("contentItem").value<QQuickItem *>();
        QVERIFY(shown);
        QVERIFY2(!shown->property("truncated").toBool(), qPrintable(picker->property("displayText").toString()));
        // A text field (Qt's own box) neither elides nor reports a natural width: its content's.
        const qreal needed = qMax(shown->implicitWidth(), shown->property("contentWidth").toReal() +
                                                              shown->property("leftPadding").toReal() +
                                                              shown->property("rightPadding").toReal());
        QVERIFY2(needed <= shown->width() + LayoutFit::tolerance,
                 qPrintable(u"%1 needs %2, has %3"_qs.arg(picker->property("displayText").toString())
                                .arg(needed).arg(shown->width())));
    }

    // A session and a room chosen with the mouse, then the language switched: each picker still
    // names the chosen one, in the new language, and the list stays filtered by it (the pickers
    // went back to "All" while the list stayed filtered).
    void pickersKeepTheChoiceAcrossALanguageSwitch()
    {
        seed(2, u"s1"_qs, u"room-1"_qs);
        seed(3, u"s2"_qs, u"room-2"_qs);
        LivePrintHistoryController controller(*m_store);
        auto *host = showSmallest(controller);
        QVERIFY(host);
        QQuickWindow *window = host->window();
        LivePrintHistoryWindowViewModel *model = host->viewModel();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        auto *list = window->findChild<QQuickItem *>("recordList");
        QTRY_COMPARE(list->property("count").toInt(), 5);
        auto *sessions = window->findChild<QQuickItem *>("sessionPicker");
        auto *rooms = window->findChild<QQuickItem *>("roomPicker");
        QVERIFY(sessions && rooms);
        const auto labelOf = [](const QVariantList &options, const QString &value) {
            for (const QVariant &option : options) {
                if (option.toMap().value(u"value"_qs).toString() == value)
                    return option.toMap().value(u"label"_qs).toString();
            }
            return QString();
        };
        QVERIFY(choose(window, rooms, labelOf(model->roomOptions(), u"room-2"_qs)));
        QTRY_COMPARE(model->selectedRoom(), u"room-2"_qs);
        QVERIFY(choose(window, sessions, labelOf(model->sessionOptions(), u"s2"_qs)));
        QTRY_VERIFY(!model->selectedSession().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QTRY_COMPARE(list->property("count").toInt(), 3);
        const QString chosenSession = model->selectedSession();

        AppLocalization::shared().setCode(QStringLiteral("en"));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        QCOMPARE(model->selectedRoom(), u"room-2"_qs);
        QCOMPARE(model->selectedSession(), chosenSession);
        QCOMPARE(sessions->property("displayText").toString(), labelOf(model->sessionOptions(), chosenSession));
        QCOMPARE(rooms->property("displayText").toString(), labelOf(model->roomOptions(), u"room-2"_qs));
        QVERIFY(sessions->property("displayText").toString() != labelOf(model->sessionOptions(), QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), kLoadMs);
        QCOMPARE(list->property("count").toInt(), 3);
        QVERIFY(QDir().mkpath(QStringLiteral(NIMBREL_SCREENSHOT_DIR)));
        QVERIFY(window->grabWindow().save(QStringLiteral(NIMBREL_SCREENSHOT_DIR "/history-pickers-after-language-switch.png")));
    }

    // Drawn in English with records written in Latin script (sent, waiting, stalled, one of a
    // room with neither name nor number, recorded under the placeholder), the detail of one and the notice of a run that ended abruptly: no Chinese
    // is left on screen.
    void windowInEnglishShowsNoChinese()
    {
        const double start = double(QDateTime::currentSecsSinceEpoch()) - 60;
        m_store->append(kAccount, makeRecord(u"r1"_qs, u"s1"_qs, start, u"Lily"_qs, u"2 pcs red"_qs, u"room-1"_qs, u"Evening market"_qs),
                        makeEvent(LivePrintHistoryState::sent, u"usb_sent"_qs, start, u"A1"_qs, u"打印机传输已返回。"_qs));
        m_store->append(kAccount, makeRecord(u"r2"_qs, u"s1"_qs, start + 1, u"Bo"_qs, u"1"_qs, u"room-2"_qs, u"直播间"_qs),
                        makeEvent(LivePrintHistoryState::waiting, u"queue_enter"_qs, start + 1, u"A2"_qs, u"已进入发送队列。"_qs));
        m_store->append(kAccount, makeRecord(u"r3"_qs, u"s1"_qs, start + 2, u"Nguyen"_qs, u"3 blue XL"_qs, u"room-1"_qs, u"Evening market"_qs),
                        makeEvent(LivePrintHistoryState::unknown, u"progress_stalled"_qs, start + 2, u"A3"_qs,
                                  u"打印处理已超过 3 分钟未出现新进展，暂无法确认结果；请核对打印机，不会自动补打。"_qs));
        m_store->flush();
        const QString path = m_store->databasePath(kAccount);
        m_store.reset();
        // The session's owner is gone without ending it, as after a kill.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE sessions SET owner_pid=0,ended=NULL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        m_store = std::make_unique<LivePrintHistoryStore>(m_dir->path());

        AppLocalization::shared().setCode(QStringLiteral("en"));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        LivePrintHistoryController controller(*m_store);
        auto *host = showWindow(controller);
        QVERIFY(host && host->window());
        QTRY_VERIFY(!host->viewModel()->loading());
        auto *list = host->window()->findChild<QQuickItem *>("recordList");
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 3);
        QTRY_VERIFY(!host->viewModel()->noticeText().isEmpty());
        // The nameless room's record is the one shown in detail.
        host->viewModel()->selectRecord(u"r2"_qs);
        QTRY_COMPARE(host->viewModel()->detail().value(u"roomName"_qs).toString(), u"Live room"_qs);
        QVERIFY(!host->window()->grabWindow().isNull());
        const QStringList left = LayoutFit::hanFaults(host->window()->contentItem());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));

        // Exporting over a file that is there asks in this window, in English.
        const QString existing = m_dir->filePath(u"diagnostics.json"_qs);
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto cancelled = qScopeGuard([] { AppConfirmationCenter::shared().cancel(); });
        host->viewModel()->exportTo(QUrl::fromLocalFile(existing));
        auto *question = host->window()->findChild<QQuickItem *>(u"confirmationOverlay"_qs);
        QVERIFY(question);
        QTRY_VERIFY(question->property("showing").toBool());
        QVERIFY(!host->window()->grabWindow().isNull());
        const QStringList asked = LayoutFit::hanFaults(host->window()->contentItem());
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u'\n')));
        QVERIFY(!host->viewModel()->exportBusy());
        // Replaced, the window says where the file went, in English.
        AppConfirmationCenter::shared().confirm();
        QTRY_VERIFY(!host->viewModel()->exportBusy());
        auto *notice = host->window()->findChild<QQuickItem *>(u"notice"_qs);
        QVERIFY(notice);
        QTRY_VERIFY(notice->property("text").toString().endsWith(u"Print diagnostics exported to "_qs
                                                                 + QDir::toNativeSeparators(existing)));
        QVERIFY(!host->window()->grabWindow().isNull());
        const QStringList exported = LayoutFit::hanFaults(host->window()->contentItem());
        QVERIFY2(exported.isEmpty(), qPrintable(exported.join(u'\n')));
    }

    // Closing the window gives back what it showed: the view model and the rows built for it go;
    // opening it again builds them anew.
    void closingTheWindowReleasesItsModels()
    {
        seed(3);
        LivePrintHistoryController controller(*m_store);
        auto *host = showWindow(controller);
        QVERIFY(host && host->window());
        QTRY_VERIFY(!host->viewModel()->loading());
        auto *list = host->window()->findChild<QQuickItem *>("recordList");
        QTRY_COMPARE(list->property("count").toInt(), 3);
        QPointer<LivePrintHistoryWindowViewModel> shown = host->viewModel();
        host->close();
        QVERIFY(!host->viewModel());
        QTRY_VERIFY(!shown);
        QCOMPARE(list->property("count").toInt(), 0);
        controller.showHistory(std::nullopt, std::nullopt);
        QVERIFY(host->isVisible() && host->viewModel());
        QTRY_COMPARE(list->property("count").toInt(), 3);
    }
};

NIMBREL_TEST_MAIN(TestHistoryWindow)

} // namespace tst_history_window

#include "tst_history_window.moc"
