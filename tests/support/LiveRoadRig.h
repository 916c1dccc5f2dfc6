#pragma once

// The live road's parts for a test that walks a running live on the application's own print road:
// the test's home, the back-end double, the TikTok double (with its room, and traffic that keeps
// the receiver's connection alive), a print queue of the private CUPS scheduler that keeps every
// label, and an application state signed in on the demo account. A test class derives from it
// next to QObject and starts it in initTestCase. Header-only: the programs that include it link
// the UI library and the doubles.

#include "app/AppState.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "printing/transport/PrinterService.h"
#include "support/CupsCaptureQueue.h"
#include "support/RoadHome.h"
#include "support/ScaledWaits.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QDir>
#include <QMutex>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class LiveRoadRig {
public:
    LiveRoadRig(const QString &queueName, const QString &queueDescription) : m_queue(queueName, queueDescription) {}
    LiveRoadRig(const LiveRoadRig &) = delete;
    LiveRoadRig &operator=(const LiveRoadRig &) = delete;

protected:
    // Empty when the road is up, else what is missing.
    [[nodiscard]] QString startRoad()
    {
        if (!m_home.isValid())
            return QStringLiteral("no temporary home");
        if (const QString problem = m_queue.add(); !problem.isEmpty())
            return problem;
        if (!useRoadHome(m_home))
            return QStringLiteral("no jobs folder");

        if (!m_backend.start())
            return QStringLiteral("the back-end double did not start");
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_tiktok = std::make_unique<FakeTikTok>();
        if (!m_tiktok->start())
            return QStringLiteral("the TikTok double did not start");
        qputenv("NIMBREL_TIKTOK_WEB_HOST", m_tiktok->webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", m_tiktok->pushHost().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", FakeTikTok::authorityFile().toUtf8());
        m_tiktok->setRoom({QStringLiteral("nimbrel_live"), 2, QStringLiteral("7"), QStringLiteral("Nimbrel Live"),
                           QStringLiteral("Evening sale"), QStringLiteral("https://img/a.png")});
        m_platformTraffic.setInterval(2000);
        QObject::connect(&m_platformTraffic, &QTimer::timeout, &m_platformTraffic,
                         [this] { m_tiktok->sendBinary(FakeTikTok::chatFrame({})); });
        m_platformTraffic.start();

        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(m_app->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        if (m_app->currentUserId().isEmpty())
            return QStringLiteral("the demo account did not sign in");
        return {};
    }

    // Every record of the account as the history database holds it once what was handed over is
    // written; empty when the load does not finish.
    static QList<LivePrintHistoryRecord> storedHistory(LivePrintHistoryStore &store, const QString &account)
    {
        store.flush();
        auto mutex = std::make_shared<QMutex>();
        auto result = std::make_shared<std::optional<LivePrintHistoryStore::LoadResult>>();
        store.load(account, {}, 200, 0, [mutex, result](LivePrintHistoryStore::LoadResult loaded) {
            QMutexLocker lock(mutex.get());
            *result = std::move(loaded);
        });
        const auto done = [mutex, result] {
            QMutexLocker lock(mutex.get());
            return result->has_value();
        };
        if (!QTest::qWaitFor(done, scaledWaitMs(60'000)))
            return {};
        QMutexLocker lock(mutex.get());
        return (*result)->records;
    }

    // The merchant connects the printer on the card, in its mode, and the live's state has it. On
    // failure the test has failed.
    static void connectPrinter(LivePrinterCardModel &card, const LiveRoomState &state, const QString &mode,
                               const QString &printerId)
    {
        constexpr int waitMs = 60'000;
        PrinterConnectionViewModel *picker = card.connection();
        const auto idle = [&] { return !card.busy() && !picker->busy() && !picker->disabled(); };
        QTRY_VERIFY_WITH_TIMEOUT(idle(), waitMs);
        // The service switches the mode or the printer only once the queue it prints to holds no
        // labels of ours: on a loaded machine a label printed just before may still be there.
        if (const QString current = card.connectedPrinterId(); PrinterIds::isDriver(current)) {
            QTRY_COMPARE_WITH_TIMEOUT(waitForTask(PrinterService::shared().driverService()->pendingJobs(current)), 0,
                                      waitMs);
        }
        if (picker->storedMode() != mode) {
            picker->changeMode(mode);
            QTRY_COMPARE_WITH_TIMEOUT(picker->storedMode(), mode, waitMs);
        }
        const auto listed = [&] {
            const QList<PrinterDevice> &devices = card.printerDevices();
            return std::any_of(devices.begin(), devices.end(), [&](const PrinterDevice &d) { return d.id == printerId; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), waitMs);
        picker->setSelectedID(printerId);
        picker->connectPressed();
        QTRY_COMPARE_WITH_TIMEOUT(card.connectedPrinterId(), printerId, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(state.connectedPrinterId(), printerId, waitMs);
    }

    // The page selects the room once its list has loaded, and has the room's print configuration.
    // On failure the test has failed.
    static void selectRoom(LiveRoomViewModel &page, const QString &roomId)
    {
        constexpr int waitMs = 60'000;
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
        int row = -1;
        for (int i = 0; i < page.roomList()->rowCount(); ++i) {
            if (page.roomList()->rooms().at(i).id == roomId)
                row = i;
        }
        QVERIFY(row >= 0);
        page.selectRoomAt(row);
        QTRY_VERIFY_WITH_TIMEOUT(page.runtime()->state().printConfig().printTagWidth > 0, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
    }

    // After the test dropped its pages: the account, then the platform.
    void stopRoad()
    {
        m_platformTraffic.stop();
        m_app.reset();
        m_tiktok.reset();
    }

    // Under the test's own home: user defaults, the account's history, print jobs and rasters.
    QTemporaryDir m_home{QDir::home().filePath(QStringLiteral("run-XXXXXX"))};
    FakeBackend m_backend;
    std::unique_ptr<FakeTikTok> m_tiktok;
    CupsCaptureQueue m_queue;
    std::unique_ptr<AppState> m_app;
    // The platform's own traffic between comments: the receiver rebuilds a connection that stays
    // silent for long, which a slow machine must not bring about.
    QTimer m_platformTraffic;
};
