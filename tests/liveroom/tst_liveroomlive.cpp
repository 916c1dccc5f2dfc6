// The live room page driving a live end to end, headless: the view model on the back-end double,
// the TikTok double and a recording printer, through the page's own operations.

#include "../pipeline/RecordingPrintTransport.h"

#include "app/AppState.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "platform/AppPaths.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
const QByteArray kFinishPrefix = "/app/cvLiveRecord/finishLive/";
const QString kPrinter = QStringLiteral("usb:printer-1");
constexpr int waitMs = 20'000;

FakeTikTokChat viewerChat(quint64 id, const QString &text)
{
    FakeTikTokChat chat;
    chat.messageId = id;
    chat.userId = 2000 + id;
    chat.nickname = QStringLiteral("Viewer %1").arg(id);
    chat.handle = QStringLiteral("viewer%1").arg(id);
    chat.text = text;
    return chat;
}
} // namespace

class TestLiveRoomLive : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_printRoot;
    FakeBackend m_backend;

    qsizetype finishes() const
    {
        const QList<HttpRecordedRequest> requests = m_backend.requests();
        return std::count_if(requests.begin(), requests.end(), [](const HttpRecordedRequest &request) {
            return FakeBackend::servicePath(request).startsWith(kFinishPrefix);
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_printRoot.isValid());
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        QVERIFY(m_backend.start());
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
    }

    // Pick the TikTok room, start, see comments, click one to print, finish once.
    void thePageRunsALive()
    {
        FakeTikTok tiktok;
        QVERIFY(tiktok.start());
        qputenv("NIMBREL_TIKTOK_WEB_HOST", tiktok.webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", tiktok.pushHost().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", FakeTikTok::authorityFile().toUtf8());
        tiktok.setRoom({QStringLiteral("nimbrel_live"), 2, QStringLiteral("7"), QStringLiteral("Nimbrel Live"),
                        QStringLiteral("Evening sale"), QStringLiteral("https://img/a.png")});

        AppState app(std::make_shared<MemoryTokenStore>());
        waitForTask(app.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QVERIFY(!app.currentUserId().isEmpty());

        auto transport = std::make_shared<RecordingPrintTransport>();
        transport->selectedPrinter = kPrinter;
        transport->device =
            PrintTransportDevice{kPrinter, QStringLiteral("Generic Label"), std::nullopt, std::nullopt, QStringLiteral("TSPL")};
        NativePrintQueue queue{transport};
        NativeLivePrintPipeline pipeline{queue, transport, {}, NativeLivePrintRecoveryStore()};
        LiveRoomRuntimeParts parts;
        parts.pipeline = &pipeline;
        parts.printStorageRoot = m_printRoot.path();

        {
            LiveRoomViewModel page(parts);
            page.setAppState(&app);
            page.setPageActive(true);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            LiveRoomRuntime *runtime = page.runtime();
            QVERIFY(runtime);
            QCOMPARE(page.liveRoomStateObject(), &runtime->state());

            // The seeded TikTok room.
            int row = -1;
            for (int i = 0; i < page.roomList()->rowCount(); ++i) {
                if (page.roomList()->rooms().at(i).id == QStringLiteral("room-tt"))
                    row = i;
            }
            QVERIFY(row >= 0);
            page.selectRoomAt(row);
            QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
            QCOMPARE(runtime->state().selectedRoom->id, std::optional<QString>(QStringLiteral("room-tt")));
            // The room's tag template reaches the live's state.
            QTRY_VERIFY_WITH_TIMEOUT(runtime->state().printTagWidth > 0, waitMs);
            // What the printer card copies in.
            runtime->state().connectedPrinterId = kPrinter;
            runtime->state().connectedPrinterName = QStringLiteral("Label Printer");

            QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);

            waitForTask(page.startLive());
            const QString recordId = page.liveRecordId();
            QVERIFY2(!recordId.isEmpty(), qPrintable(runtime->state().errorText()));
            QCOMPARE(page.activeRoomId(), QStringLiteral("room-tt"));
            QVERIFY(page.isSelectedRoomActive());
            QTRY_VERIFY_WITH_TIMEOUT(tiktok.hasOpenConnection(), waitMs);

            // Each comment is one listed row, as plain fields.
            tiktok.sendBinary(FakeTikTok::chatFrame({viewerChat(1, QStringLiteral("12"))}));
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 1, waitMs);
            tiktok.sendBinary(FakeTikTok::chatFrame({viewerChat(2, QStringLiteral("<b>hi</b>"))}));
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 2, waitMs);
            const QList<LiveCommentRow> rows = page.comments()->rows();
            QCOMPARE(rows.at(0).content, QStringLiteral("12"));
            QCOMPARE(rows.at(0).user, QStringLiteral("Viewer 1"));
            QCOMPARE(rows.at(1).content, QStringLiteral("<b>hi</b>"));
            QCOMPARE(transport->writes.size(), 0);

            // A click prints the comment; its row follows the history.
            page.commentClicked(rows.at(0).id);
            QTRY_COMPARE_WITH_TIMEOUT(transport->writes.size(), 1, waitMs);
            QVERIFY(!transport->writes.first().bytes.isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->row(rows.at(0).id)->historyState, QStringLiteral("sent"),
                                      waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->row(rows.at(0).id)->printed, true, waitMs);
            QCOMPARE(page.comments()->count(), 2);

            // Automatic printing chosen on the page: an order by the room's rules prints by itself.
            page.preferences()->setPrintMode(QStringLiteral("auto"));
            QCOMPARE(runtime->state().printMode, LiveRoomState::automaticMode);
            tiktok.sendBinary(FakeTikTok::chatFrame({viewerChat(3, QStringLiteral("8号"))}));
            QTRY_COMPARE_WITH_TIMEOUT(transport->writes.size(), 2, waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 3, waitMs);
            const QString autoId = page.comments()->rows().last().id;
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->row(autoId)->historyState, QStringLiteral("sent"), waitMs);
            page.preferences()->setPrintMode(QStringLiteral("manual"));
            QCOMPARE(runtime->state().printMode, LiveRoomState::manualMode);

            // Finishing ends the live on the service once.
            waitForTask(page.finishLive());
            QVERIFY(page.liveRecordId().isEmpty());
            QCOMPARE(m_backend.requestsTo(kFinishPrefix + recordId.toUtf8()).size(), qsizetype(1));
            waitForTask(page.finishLive()); // nothing left to finish
            QTest::qWait(50);
            QCOMPARE(finishes(), qsizetype(1));
            transport->release();
        }
    }
};

QTEST_MAIN(TestLiveRoomLive)
#include "tst_liveroomlive.moc"
