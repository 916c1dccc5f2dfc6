// The live room page driving a live end to end, headless and on real parts: the page's view
// model on the application's own runtime (the process-wide printer service, print queue and live
// pipeline, the per-account SQLite print history), the back-end double, the TikTok double, and a
// print queue of the private CUPS scheduler whose capture device keeps every label it receives.
// The steps run in order on one live, as a merchant walks them.

#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterService.h"
#include "support/CupsCaptureQueue.h"
#include "support/LiveFixtures.h"
#include "support/LiveRoadRig.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/history/LivePrintHistoryWindow.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LiveInfoCardPresenter.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/shell/AppShellController.h"

#include <QDir>
#include <QJsonArray>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlEngineExtensionPlugin>
#include <QTemporaryDir>
#include <qplatformdefs.h>
#include <QRegularExpression>
#include <QDirIterator>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QTimer>

#include <memory>

namespace tst_liveroomlive {

namespace {
const QByteArray kFinishPrefix = "/app/cvLiveRecord/finishLive/";
const QByteArray kPrintPath = "/app/cvLiveTag/printLiveTagV3";
const QByteArray kStartPath = "/app/cvLiveRecord/startLive";
const QString kRoom = QStringLiteral("room-tt");
// The TikTok room the double streams.
constexpr quint64 kTikTokRoom = 7;
// The room's tag template is 40 × 30 mm.
constexpr int kLabelWidthMm = 40;
constexpr int kLabelHeightMm = 30;
constexpr int waitMs = 60'000;

using LiveFixtures::viewerChat;

// "state" or "state:reason" of a record's latest event.
QString outcome(const LivePrintHistoryRecord &record)
{
    const LivePrintHistoryEvent latest = record.latest();
    const QString state = LivePrintHistoryStates::toString(latest.state);
    return latest.state == LivePrintHistoryState::skipped ? state + u':' + latest.reason : state;
}
} // namespace

class TestLiveRoomLive : public QObject, LiveRoadRig {
    Q_OBJECT

public:
    TestLiveRoomLive() : LiveRoadRig(QStringLiteral("LiveRoomLabel"), QStringLiteral("Live Room Label")) {}

private:
    std::unique_ptr<LivePrinterCardModel> m_card;
    std::unique_ptr<LiveRoomViewModel> m_page;
    QString m_recordId;
    // Comment ids by viewer number.
    QHash<int, QString> m_commentIds;
    bool m_failedStep = false;

    LiveRoomRuntime &runtime() const { return *m_page->runtime(); }
    LivePrintHistoryController &history() const { return m_page->runtime()->history(); }

    qsizetype finishes() const
    {
        const QList<HttpRecordedRequest> requests = m_backend.requests();
        return std::count_if(requests.begin(), requests.end(), [](const HttpRecordedRequest &request) {
            return FakeBackend::servicePath(request).startsWith(kFinishPrefix);
        });
    }

    // "buyer amount" of each label the service was asked to make, in order: one request, one label.
    QStringList labelsAsked() const
    {
        QStringList labels;
        for (const HttpRecordedRequest &request : m_backend.requestsTo(kPrintPath)) {
            const QJsonArray tags = FakeBackend::jsonBody(request).toObject().value(u"orderTagList"_qs).toArray();
            for (const QJsonValue &tag : tags)
                labels.append(tag.toObject().value(u"orderName"_qs).toString() + u' '
                              + tag.toObject().value(u"amount"_qs).toString());
        }
        return labels;
    }

    // Sends the chats on the live's connection; false when no connection has entered the room,
    // where the platform would send nothing.
    [[nodiscard]] bool send(const QList<FakeTikTokChat> &chats)
    {
        return m_tiktok->sendBinaryToRoom(kTikTokRoom, FakeTikTok::chatFrame(chats)) == 1;
    }

    [[nodiscard]] bool say(quint64 viewer, const QString &text) { return send({viewerChat(viewer, text)}); }

    // Waits until the viewer's comment is listed and notes its id; false when it never is.
    [[nodiscard]] bool awaitListed(int viewer)
    {
        const QString user = QStringLiteral("Viewer %1").arg(viewer);
        const auto find = [&] {
            for (const LiveCommentRow &row : m_page->comments()->rows()) {
                if (row.user == user)
                    return row.id;
            }
            return QString();
        };
        if (!QTest::qWaitFor([&] { return !find().isEmpty(); }, scaledWaitMs(waitMs)))
            return false;
        m_commentIds.insert(viewer, find());
        return true;
    }

    QString rowHistoryState(int viewer) const
    {
        const auto row = m_page->comments()->row(m_commentIds.value(viewer));
        return row ? row->historyState : u"not listed"_qs;
    }

    // Every record of the account as the history database holds it.
    QList<LivePrintHistoryRecord> storedRecords() const { return stored().records; }

    // The account's sessions and records as the history database holds them.
    LivePrintHistoryStore::LoadResult stored() const
    {
        LivePrintHistoryStore &store = history().store();
        store.flush();
        auto mutex = std::make_shared<QMutex>();
        auto result = std::make_shared<std::optional<LivePrintHistoryStore::LoadResult>>();
        store.load(history().account(), {}, 200, 0, [mutex, result](LivePrintHistoryStore::LoadResult loaded) {
            QMutexLocker lock(mutex.get());
            *result = std::move(loaded);
        });
        const auto done = [mutex, result] {
            QMutexLocker lock(mutex.get());
            return result->has_value();
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done(), waitMs); }();
        QMutexLocker lock(mutex.get());
        return result->has_value() ? **result : LivePrintHistoryStore::LoadResult{};
    }

    // "Viewer N content → outcome" of every stored record, sorted.
    QStringList storedOutcomes() const
    {
        QStringList outcomes;
        for (const LivePrintHistoryRecord &record : storedRecords())
            outcomes.append(record.user + u' ' + record.content + u" → "_qs + outcome(record));
        outcomes.sort();
        return outcomes;
    }

    // The card's buttons are enabled again: the page lists the printers each time it is shown,
    // and the picker takes no press meanwhile.
    void awaitPrinterCardIdle()
    {
        PrinterConnectionViewModel *picker = m_card->connection();
        QTRY_VERIFY_WITH_TIMEOUT(!m_card->busy() && !picker->busy() && !picker->disabled(), waitMs);
    }

    void verifyLabels(const QStringList &documents)
    {
        for (const QString &document : documents) {
            const QString problem =
                CupsCaptureQueue::labelProblem(document, kLabelWidthMm, kLabelHeightMm, m_home.path());
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString problem = startRoad();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The steps walk one live: after a failed one, the rest would only wait out their time-outs.
    void init()
    {
        if (m_failedStep)
            QSKIP("an earlier step failed");
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_failedStep = true;
    }

    void cleanupTestCase()
    {
        m_page.reset();
        m_card.reset();
        stopRoad();
    }

    // The page as its view makes it, on the application's own print road; the printer card
    // connects the scheduler's queue in the driver mode, as the merchant does.
    void thePageConnectsTheQueue()
    {
        m_card = std::make_unique<LivePrinterCardModel>();
        m_page = std::make_unique<LiveRoomViewModel>();
        LiveRoomViewModel &page = *m_page;
        page.setAppState(m_app.get());
        page.useApplicationRuntime();
        page.followPrinterCard(m_card.get());
        page.setPageActive(true);
        QVERIFY(page.runtime());
        QCOMPARE(page.liveRoomStateObject(), &runtime().state());
        QCOMPARE(history().account(), m_app->currentUserId());

        PrinterConnectionViewModel *picker = m_card->connection();
        picker->changeMode(u"driver"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(picker->driverMode(), waitMs);
        const auto listed = [this] {
            const QList<PrinterDevice> &devices = m_card->printerDevices();
            return std::any_of(devices.begin(), devices.end(),
                               [this](const PrinterDevice &d) { return d.id == m_queue.printerId(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), waitMs);
        awaitPrinterCardIdle();
        picker->setSelectedID(m_queue.printerId());
        QCOMPARE(m_card->selectedPrinterId(), m_queue.printerId());
        picker->connectPressed();
        QTRY_COMPARE_WITH_TIMEOUT(m_card->connectedPrinterId(), m_queue.printerId(), waitMs);
        awaitPrinterCardIdle();
        // What the card shows is what the engine prints to.
        QCOMPARE(runtime().state().connectedPrinterId(), m_queue.printerId());
        QVERIFY(!runtime().state().connectedPrinterName().isEmpty());
        QCOMPARE(runtime().state().connectedPrinterName(), m_card->connectedPrinterName());
        QCOMPARE(page.connectedPrinterName(), m_card->connectedPrinterName());
        QVERIFY(!page.showsMissingPrinterNotice());
    }

    void thePageStartsTheLive()
    {
        LiveRoomViewModel &page = *m_page;
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
        int row = -1;
        for (int i = 0; i < page.roomList()->rowCount(); ++i) {
            if (page.roomList()->rooms().at(i).id == kRoom)
                row = i;
        }
        QVERIFY(row >= 0);
        page.selectRoomAt(row);
        QCOMPARE(page.selectedRoomId(), kRoom);
        // The room's tag template reaches the live's state.
        QTRY_COMPARE_WITH_TIMEOUT(runtime().state().printConfig().printTagWidth, qint64(kLabelWidthMm), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
        QCOMPARE(runtime().state().printConfig().printTagHeight, qint64(kLabelHeightMm));

        waitForTask(page.startLive());
        m_recordId = page.liveRecordId();
        QVERIFY2(!m_recordId.isEmpty(), qPrintable(runtime().state().errorText()));
        QCOMPARE(page.activeRoomId(), kRoom);
        QVERIFY(page.isSelectedRoomActive());
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Manual);
        // Comments come once the live's connection has entered the room.
        QTRY_COMPARE_WITH_TIMEOUT(m_tiktok->receivedOfType(u"im_enter_room"_qs).size(), qsizetype(1), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(runtime().state().socketStatus, LiveSocketStatus::Open, waitMs);
    }

    // Each comment is one row of plain fields, in arrival order; nothing prints by itself in the
    // manual mode.
    void theCommentsAreListed()
    {
        LiveCommentListModel &list = *m_page->comments();
        QVERIFY(say(1, u"12"_qs));
        QVERIFY(awaitListed(1));
        QVERIFY(say(2, u"<b>hi</b> & <i>bye</i>"_qs));
        QVERIFY(awaitListed(2));
        QCOMPARE(list.count(), 2);
        // A view is shown them at the list's next update.
        QTRY_COMPARE(list.rowCount(), 2);
        const auto field = [&list](int row, int role) {
            return list.data(list.index(row), role).toString();
        };
        QCOMPARE(field(0, LiveCommentListModel::CommentIdRole), m_commentIds.value(1));
        QCOMPARE(field(0, LiveCommentListModel::UserNameRole), u"Viewer 1"_qs);
        QCOMPARE(field(0, LiveCommentListModel::ContentRole), u"12"_qs);
        QCOMPARE(field(1, LiveCommentListModel::CommentIdRole), m_commentIds.value(2));
        QCOMPARE(field(1, LiveCommentListModel::UserNameRole), u"Viewer 2"_qs);
        QCOMPARE(field(1, LiveCommentListModel::ContentRole), u"<b>hi</b> & <i>bye</i>"_qs);
        QVERIFY(m_queue.documents().isEmpty());
        QVERIFY(m_backend.requestsTo(kPrintPath).isEmpty());
    }

    // A click prints the comment once, through the queue, even when clicked twice in a row; its
    // row follows the history. A comment without a number is refused.
    void aClickedCommentPrintsOnce()
    {
        m_page->commentClicked(m_commentIds.value(1));
        m_page->commentClicked(m_commentIds.value(1));
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), qsizetype(1), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(1), u"sent"_qs, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->comments()->row(m_commentIds.value(1))->printed, waitMs);
        QCOMPARE(labelsAsked(), QStringList{u"Viewer 1 12"_qs});
        QCOMPARE(rowHistoryState(2), QString());

        // A click prints the number of the comment (the default manual content), and this one has
        // none.
        m_page->commentClicked(m_commentIds.value(2));
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(2), u"skipped"_qs, waitMs);
        QVERIFY(!m_page->comments()->row(m_commentIds.value(2))->printed);
        QCOMPARE(m_backend.requestsTo(kPrintPath).size(), qsizetype(1));
    }

    // Automatic printing with the unique switch on: an order prints by itself; a comment that is no
    // order, the same message delivered again and the same order number right after it are not
    // printed.
    void automaticPrintingPrintsOrdersOnly()
    {
        LiveRoomViewModel &page = *m_page;
        page.preferences()->setUniqueModeEnabled(true);
        QVERIFY(runtime().state().settings.uniqueMode);
        page.preferences()->setPrintMode(u"auto"_qs);
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);

        QVERIFY(say(3, u"8号"_qs));
        QVERIFY(awaitListed(3));
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), qsizetype(2), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(3), u"sent"_qs, waitMs);

        QVERIFY(say(4, u"hello"_qs));
        QVERIFY(say(3, u"8号"_qs)); // the push service delivers the same message again
        QVERIFY(say(5, u"8号"_qs));
        QVERIFY(say(6, u"9号"_qs));
        QVERIFY(awaitListed(6));
        QVERIFY(awaitListed(4));
        QVERIFY(awaitListed(5));
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(5), u"skipped"_qs, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(6), u"sent"_qs, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), qsizetype(3), waitMs);
        // A comment that is no order never enters the print history.
        QCOMPARE(rowHistoryState(4), QString());
        QVERIFY(!m_page->comments()->row(m_commentIds.value(4))->printed);

        QStringList listed;
        for (const LiveCommentRow &row : page.comments()->rows())
            listed.append(row.user + u": "_qs + row.content);
        QCOMPARE(listed, (QStringList{u"Viewer 1: 12"_qs, u"Viewer 2: <b>hi</b> & <i>bye</i>"_qs, u"Viewer 3: 8号"_qs,
                                      u"Viewer 4: hello"_qs, u"Viewer 5: 8号"_qs, u"Viewer 6: 9号"_qs}));
        QCOMPARE(labelsAsked(), (QStringList{u"Viewer 1 12"_qs, u"Viewer 3 8号"_qs, u"Viewer 6 9号"_qs}));
    }

    // On another route the page is hidden: orders go on printing, their comments are held back
    // and listed, with their state, once the page shows again.
    void aHiddenPageKeepsPrinting()
    {
        LiveRoomViewModel &page = *m_page;
        page.setPageActive(false);
        QVERIFY(say(7, u"10号"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), qsizetype(4), waitMs);
        QCOMPARE(page.comments()->count(), 6);
        page.setPageActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 7, waitMs);
        QVERIFY(awaitListed(7));
        QCOMPARE(page.comments()->rows().last().content, u"10号"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(7), u"sent"_qs, waitMs);
        QCOMPARE(labelsAsked().last(), u"Viewer 7 10号"_qs);
    }

    // The merchant disconnects the printer on the card: an order waits, the page says a printer is
    // missing, and the order prints once the printer is connected again.
    void anOrderWaitsForThePrinter()
    {
        LiveRoomViewModel &page = *m_page;
        PrinterConnectionViewModel *picker = m_card->connection();
        // The service lets go of a printer only once its own jobs have left the queue.
        QTRY_COMPARE_WITH_TIMEOUT(waitForTask(PrinterService::shared().driverService()->pendingJobs(
                                      m_queue.printerId())),
                                  0, waitMs);
        awaitPrinterCardIdle();
        picker->disconnectPressed();
        QTRY_VERIFY_WITH_TIMEOUT(m_card->connectedPrinterId().isEmpty(), waitMs);
        awaitPrinterCardIdle();
        QVERIFY(runtime().state().connectedPrinterName().isEmpty());
        QVERIFY(page.showsMissingPrinterNotice());

        QVERIFY(say(8, u"11号"_qs));
        QVERIFY(awaitListed(8));
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(8), u"waiting"_qs, waitMs);
        QCOMPARE(m_queue.documents().size(), qsizetype(4));
        // Quitting now asks first and says how many orders wait; declined, nothing quits.
        int quits = 0;
        AppQuitPreparation::shared().requestQuit([&quits] { ++quits; });
        QCOMPARE(AppConfirmationCenter::shared().title(), u"还有 1 单等待打印"_qs);
        QCOMPARE(AppConfirmationCenter::shared().confirmTitle(), u"不打印，退出"_qs);
        AppConfirmationCenter::shared().cancel();
        QCOMPARE(quits, 0);
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        // Signing out asks one question: it names the live it ends, the order that would go
        // unprinted and the sign-in that follows. Declined, the merchant stays signed in and the
        // live goes on.
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        AppShellController shell;
        shell.setAppState(m_app.get());
        shell.logout();
        QCOMPARE(center.title(), LiveRoomViewModel::signOutLiveTitle);
        QCOMPARE(center.confirmTitle(), LiveRoomViewModel::signOutLiveConfirm);
        const QString room = page.selectedRoomName();
        QCOMPARE(center.message(), u"退出登录将结束直播“"_qs + AppText::verbatim(room) + u"”。\n"_qs
                                       + u"还有 1 单等待打印，退出登录后这些订单不会再打印，并记为未打印。\n"_qs
                                       + u"退出后需要重新登录，是否继续？"_qs);
        QCOMPARE(LocalizationCatalog::shared().text(center.message(), u"en"_qs),
                 u"Signing out ends the live “"_qs + room + u"”.\n"_qs
                     + u"1 order is still waiting to print: once you sign out it will not be printed and is recorded as not printed.\n"_qs
                     + u"You will need to sign in again. Continue?"_qs);
        center.cancel();
        QVERIFY(!m_app->currentUserId().isEmpty());
        QVERIFY(!page.liveRecordId().isEmpty());
        // Leaving Automatic asks about the order too; while the question is open the printer comes
        // back and the order prints, so leaving drops nothing: the question closes as confirmed.
        page.choosePrintMode(LivePrintMode::Manual);
        QCOMPARE(center.title(), u"还有 1 单等待打印"_qs);
        const QString leaving = center.requestId();
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
        QCOMPARE(m_card->selectedPrinterId(), m_queue.printerId());
        awaitPrinterCardIdle();
        picker->connectPressed();
        QTRY_COMPARE_WITH_TIMEOUT(m_card->connectedPrinterId(), m_queue.printerId(), waitMs);
        QVERIFY(!page.showsMissingPrinterNotice());
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), qsizetype(5), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(8), u"sent"_qs, waitMs);
        QCOMPARE(labelsAsked().last(), u"Viewer 8 11号"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(runtime().state().printMode(), LivePrintMode::Manual, waitMs);
        QVERIFY2(center.requestId() != leaving, qPrintable(center.title()));
        page.choosePrintMode(LivePrintMode::Automatic);
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
        // With nothing waiting the switch is at once.
        AppConfirmationCenter::shared().cancel(); // the missing printer's notice
        page.choosePrintMode(LivePrintMode::Manual);
        QVERIFY2(!AppConfirmationCenter::shared().hasRequest(), qPrintable(AppConfirmationCenter::shared().title()));
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Manual);
        // ...and so is quitting.
        AppQuitPreparation::shared().requestQuit([&quits] { ++quits; });
        QCOMPARE(quits, 1);
    }

    // The per-account history database holds one record per order comment, printed or refused,
    // with its state; the repeated message has none of its own.
    void theHistoryKeepsEveryDecision()
    {
        const QStringList expected{
            u"Viewer 1 12 → sent"_qs,
            u"Viewer 2 <b>hi</b> & <i>bye</i> → skipped:manual_content_mode"_qs,
            u"Viewer 3 8号 → sent"_qs,
            u"Viewer 5 8号 → skipped:unique_repeat"_qs,
            u"Viewer 6 9号 → sent"_qs,
            u"Viewer 7 10号 → sent"_qs,
            u"Viewer 8 11号 → sent"_qs,
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedOutcomes(), expected, waitMs);
        for (const LivePrintHistoryRecord &record : storedRecords()) {
            QCOMPARE(record.sessionID, history().sessionID(runtime().state().sortBatchId));
            QCOMPARE(record.roomName, std::optional<QString>(m_page->selectedRoomName()));
            QCOMPARE(record.wasSent(), record.latest().state == LivePrintHistoryState::sent);
            QVERIFY(!record.latest().message.isEmpty());
            // A printed label went to the print queue's driver, and its stages were kept.
            QStringList reasons;
            for (const LivePrintHistoryEvent &event : record.events)
                reasons.append(event.reason);
            if (record.wasSent())
                QVERIFY2(reasons.contains(u"driver_sent"_qs) && reasons.contains(u"batch_complete"_qs),
                         qPrintable(reasons.join(u' ')));
        }
    }

    // The history button opens the window over the runtime's history; a row's status opens it on
    // that comment's record.
    void theHistoryWindowOpens()
    {
        QVERIFY(!history().isWindowVisible());
        m_page->openHistory(QString());
        auto *window = static_cast<LivePrintHistoryWindow *>(history().window());
        QVERIFY(window && window->window());
        QVERIFY(history().isWindowVisible());
        LivePrintHistoryWindowViewModel *view = window->viewModel();
        QVERIFY(view);
        QCOMPARE(view->selectedSession(), history().sessionID(runtime().state().sortBatchId));
        QTRY_VERIFY_WITH_TIMEOUT(!view->loading(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(view->records().size(), qsizetype(7), waitMs);

        const QString clicked = m_commentIds.value(1);
        m_page->openHistory(clicked);
        QCOMPARE(history().window(), window);
        QVERIFY(history().isWindowVisible());
        view = window->viewModel();
        QTRY_VERIFY_WITH_TIMEOUT(!view->loading(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedId(), history().recordID(clicked), waitMs);
        QVERIFY(view->selected());
        QCOMPARE(view->selected()->content, u"12"_qs);
        QCOMPARE(view->selected()->user, u"Viewer 1"_qs);
        QCOMPARE(view->selected()->latest().state, LivePrintHistoryState::sent);

        const QString refused = m_commentIds.value(5);
        m_page->openHistory(refused);
        view = window->viewModel();
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedId(), history().recordID(refused), waitMs);
        QCOMPARE(view->selected()->content, u"8号"_qs);
        QCOMPARE(view->selected()->latest().reason, u"unique_repeat"_qs);

        // The viewer's text is shown as it was written, never as markup.
        const QString marked = m_commentIds.value(2);
        m_page->openHistory(marked);
        view = window->viewModel();
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedId(), history().recordID(marked), waitMs);
        const auto markupShown = [window] {
            int plain = 0;
            QList<QQuickItem *> items{window->window()->contentItem()};
            while (!items.isEmpty()) {
                QQuickItem *item = items.takeLast();
                items.append(item->childItems());
                if (!item->isVisible() || !item->property("text").toString().contains(u"<b>hi</b>"_qs))
                    continue;
                if (item->property("textFormat").toInt() != Qt::PlainText)
                    return -1;
                ++plain;
            }
            return plain;
        };
        QTRY_VERIFY_WITH_TIMEOUT(markupShown() > 0, waitMs);

        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!history().isWindowVisible(), waitMs);
    }

    // On a busy live the live keeps only its newest comments while the list holds still under the
    // merchant's pointer: a row the live has already let go of still prints when clicked.
    void aHeldRowPrintsAfterTheLiveLetItGo()
    {
        LiveRoomViewModel &page = *m_page;
        LiveCommentListModel &list = *page.comments();
        list.setTrimHeld(true);
        QVERIFY(say(9, u"12号"_qs));
        QVERIFY(awaitListed(9));
        const QString held = m_commentIds.value(9);
        QList<FakeTikTokChat> chatter;
        for (int i = 0; i < LiveRoomState::settledCommentsKept + 5; ++i)
            chatter.append(viewerChat(100 + i, u"hello"_qs));
        QVERIFY(send(chatter));
        QTRY_VERIFY_WITH_TIMEOUT(!runtime().state().currentComment(held), waitMs);
        QVERIFY(list.row(held));
        page.commentPressed(held);
        page.commentClicked(held);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(9), u"sent"_qs, waitMs);
        QCOMPARE(labelsAsked().last(), u"Viewer 9 12"_qs);
        list.setTrimHeld(false);
    }

    // A commenter without a readable name stays "用户" in the comment and its history, and is named
    // in the merchant's language on the row, in the history window and on the label.
    void aNamelessCommenterIsNamedInTheMerchantsLanguage()
    {
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        AppLocalization::shared().setCode(u"en"_qs);
        FakeTikTokChat nameless = viewerChat(10, u"13"_qs);
        nameless.nickname.clear();
        QVERIFY(send({nameless}));
        LiveCommentListModel &list = *m_page->comments();
        const auto shownName = [&list] {
            for (int row = 0; row < list.rowCount(); ++row) {
                if (list.data(list.index(row), LiveCommentListModel::ContentRole).toString() == u"13")
                    return list.data(list.index(row), LiveCommentListModel::UserNameRole).toString();
            }
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownName(), u"User"_qs, waitMs);
        QString id;
        for (const LiveCommentRow &row : list.rows()) {
            if (row.content == u"13")
                id = row.id;
        }
        QCOMPARE(list.row(id)->user, u"用户"_qs);
        m_commentIds.insert(10, id);
        m_page->commentClicked(id);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(10), u"sent"_qs, waitMs);
        QCOMPARE(labelsAsked().last(), u"User 13"_qs);

        m_page->openHistory(id);
        auto *window = static_cast<LivePrintHistoryWindow *>(history().window());
        QVERIFY(window);
        LivePrintHistoryWindowViewModel *view = window->viewModel();
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedId(), history().recordID(id), waitMs);
        QCOMPARE(view->selected()->user, u"用户"_qs);
        const auto historyName = [view] {
            for (const QVariant &row : view->recordRows()) {
                if (row.toMap().value(u"content"_qs) == u"13"_qs)
                    return row.toMap().value(u"user"_qs).toString();
            }
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(historyName(), u"User"_qs, waitMs);

        AppLocalization::shared().setCode(u"th"_qs);
        QCOMPARE(shownName(), u"ผู้ใช้"_qs);
        QCOMPARE(historyName(), u"ผู้ใช้"_qs);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!history().isWindowVisible(), waitMs);
    }

    // Finishing ends the live on the service once, even when the button is pressed twice in a row
    // or the finish is asked again afterwards; every label has left the queue and none came twice.
    void finishingEndsTheLiveOnce()
    {
        LiveRoomViewModel &page = *m_page;
        const qsizetype starts = m_backend.requestsTo(kStartPath).size();
        const QString session = history().sessionID(runtime().state().sortBatchId);
        // The live button pressed twice in a row.
        LiveInfoCardPresenter card;
        card.setViewModel(&page);
        QCOMPARE(card.liveButtonTitle(), LiveInfoCardPresenter::finishLiveTitle);
        card.pressLiveButton();
        card.pressLiveButton();
        QTRY_VERIFY_WITH_TIMEOUT(page.liveRecordId().isEmpty() && !page.isFinishingTerminal(), waitMs);
        QCOMPARE(m_backend.requestsTo(kFinishPrefix + m_recordId.toUtf8()).size(), qsizetype(1));
        QCOMPARE(m_backend.requestsTo(kStartPath).size(), qsizetype(1));
        waitForTask(page.finishLive()); // nothing left to finish
        QCOMPARE(finishes(), qsizetype(1));
        QCOMPARE(m_backend.requestsTo(kStartPath).size(), starts);
        QVERIFY(page.liveRecordId().isEmpty());
        // The live's history session is closed.
        const auto ended = [&] {
            for (const LivePrintHistorySession &known : stored().sessions) {
                if (known.id == session)
                    return known.ended.has_value();
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_tiktok->hasOpenConnection(), waitMs);

        QTRY_COMPARE_WITH_TIMEOUT(
            waitForTask(PrinterService::shared().driverService()->pendingJobs(m_queue.printerId())), 0, waitMs);
        // Read only now: the tools block the event loop, which the live's connection must not see.
        const QStringList documents = m_queue.documents();
        QCOMPARE(documents.size(), qsizetype(7));
        verifyLabels(documents);
        QCOMPARE(m_backend.requestsTo(kPrintPath).size(), qsizetype(7));
    }

    // What the live left under the user's data folder is the user's alone: folders 0700, files
    // 0600 (the history database and its WAL among them), whatever the umask.
    void theLiveLeavesOnlyPrivateFiles()
    {
        const QDir support(m_home.filePath(u"support"_qs));
        QStringList seen;
        QStringList open;
        QDirIterator it(support.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            if (entry.isSymLink())
                continue;
            QT_STATBUF info{};
            QCOMPARE(QT_LSTAT(QFile::encodeName(entry.filePath()).constData(), &info), 0);
            const mode_t mode = info.st_mode & 07777;
            const QString name = support.relativeFilePath(entry.filePath());
            seen.append(name);
            if (entry.isDir() ? mode != 0700 : (mode & 0077) != 0)
                open.append(u"%1 %2"_qs.arg(name).arg(mode, 4, 8, QLatin1Char('0')));
        }
        QVERIFY2(open.isEmpty(), qPrintable(open.join(u'\n')));
        const auto has = [&seen](const QString &pattern) {
            return !seen.filter(QRegularExpression(pattern)).isEmpty();
        };
        QVERIFY2(has(u"\\.sqlite$"_qs) && has(u"\\.sqlite-wal$"_qs), qPrintable(seen.join(u'\n')));
    }

    // A logout first ends the running live on the service, once, and closes the history window.
    void aLogoutFinishesTheRunningLive()
    {
        LiveRoomViewModel &page = *m_page;
        waitForTask(page.startLive());
        const QString recordId = page.liveRecordId();
        QVERIFY2(!recordId.isEmpty(), qPrintable(runtime().state().errorText()));
        QVERIFY(recordId != m_recordId);
        QTRY_VERIFY_WITH_TIMEOUT(m_tiktok->hasOpenConnection(), waitMs);

        m_page->openHistory(QString());
        QVERIFY(history().isWindowVisible());

        waitForTask(m_app->logout());
        QVERIFY(m_app->currentUserId().isEmpty());
        // The signed-out account's history is not left on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(!history().isWindowVisible(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(page.liveRecordId().isEmpty(), waitMs);
        QCOMPARE(m_backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size(), qsizetype(1));
        QCOMPARE(finishes(), qsizetype(2));
        QTRY_VERIFY_WITH_TIMEOUT(!m_tiktok->hasOpenConnection(), waitMs);
    }
};

NIMBREL_TEST_MAIN(TestLiveRoomLive)

} // namespace tst_liveroomlive

#include "tst_liveroomlive.moc"
