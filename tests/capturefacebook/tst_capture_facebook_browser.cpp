// The Facebook browser driver with Debian's chromium, visible under the test display, on the
// persistent profile of an app account: the discovery waits for the sign-in and stops at 22
// pages, the confirmation captures the page's own subscription and the gateway receiver then
// prints comments once, holding them over a re-confirmation; refusals, the profile lock of
// another process, and a browser that ignores the hang-up.
#include "FacebookCompactWriter.h"
#include "FakeFacebookDemo.h"
#include "FakeFacebookGateway.h"
#include "FakeFacebookSite.h"
#include "TestCertificates.h"
#include "capture/facebook/FacebookBrowserProfile.h"
#include "capture/facebook/FacebookChromiumBootstrap.h"
#include "capture/facebook/FacebookCommentAdapter.h"
#include "core/CommentError.h"
#include "platform/AppPaths.h"
#include "support/OpenToOthers.h"
#include "support/TaskWait.h"
#include "support/BrowserLimits.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tst_capture_facebook_browser {

namespace {
// Facebook time runs `factor` times faster than the wall clock; waits shorter than `realFrom`
// are shortened by the same factor, longer ones (command time-outs) and the process polls of
// `realUpTo` or less (a browser needs its real time to exit) keep their real length.
class ScaledClock : public FacebookClock {
public:
    ScaledClock(int factor, qint64 realFrom, qint64 realUpTo = 0)
        : m_factor(factor), m_realFrom(realFrom), m_realUpTo(realUpTo)
    {
        m_start = QDateTime::currentDateTimeUtc();
        m_elapsed.start();
    }
    QDateTime now() const override { return m_pinned ? *m_pinned : m_start.addMSecs(m_elapsed.elapsed() * m_factor); }
    // From now on Facebook time stands at `at` (waits keep running).
    void pin(const QDateTime &at) { m_pinned = at; }
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override
    {
        const qint64 real =
            milliseconds >= m_realFrom || milliseconds <= m_realUpTo ? milliseconds : milliseconds / m_factor;
        auto sleeping = FacebookClock::system()->sleep(real, token);
        const bool slept = co_await std::move(sleeping);
        co_return slept;
    }

private:
    int m_factor;
    qint64 m_realFrom;
    qint64 m_realUpTo;
    QDateTime m_start;
    QElapsedTimer m_elapsed;
    std::optional<QDateTime> m_pinned;
};

// Real time, but the gate's 100 ms polls pass fifty times faster: a caller that only counted
// its polls gives up long before another browser's kill.
class FastPollClock : public FacebookClock {
public:
    QDateTime now() const override { return FacebookClock::system()->now(); }
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override
    {
        auto sleeping = FacebookClock::system()->sleep(milliseconds <= 100 ? milliseconds / 50 : milliseconds, token);
        const bool slept = co_await std::move(sleeping);
        co_return slept;
    }
};

// The browser driver, remembering when the session it hands out was captured.
class CaptureTimeRecorder : public FacebookBootstrapping {
public:
    CaptureTimeRecorder(std::shared_ptr<FacebookChromiumBootstrap> browser, std::shared_ptr<QList<QDateTime>> captured)
        : m_browser(std::move(browser)), m_captured(std::move(captured))
    {
    }
    QCoro::Task<FacebookSession> prepare(QString input) override
    {
        auto preparing = m_browser->prepare(std::move(input));
        FacebookSession session = co_await std::move(preparing);
        m_captured->append(session.capturedAt);
        co_return session;
    }
    void cancel() override { m_browser->cancel(); }

private:
    std::shared_ptr<FacebookChromiumBootstrap> m_browser;
    std::shared_ptr<QList<QDateTime>> m_captured;
};

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return QStringLiteral("<cancelled>");
    } catch (const AppError &failure) {
        return failure.userMessage();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
    return {};
}

template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (...) {
        return failureText(std::current_exception());
    }
    return {};
}

const QString account = QStringLiteral("1001");
const QString ownLive = QStringLiteral("3000000001");
const QString pageLive = QStringLiteral("3000000002");
const QString endedVideo = QStringLiteral("3000000003");
const QString disputed = QStringLiteral("3000000004");
const QString silentLive = QStringLiteral("3000000005");

FacebookCompactWriter::Comment viewer(int number, qint64 createdTime, const QString &text)
{
    FacebookCompactWriter::Comment comment;
    comment.video = ownLive;
    comment.number = QString::number(number);
    comment.authorID = QString::number(5000 + number);
    comment.name = QStringLiteral("Viewer ") + QString::number(number);
    comment.text = text;
    comment.createdTime = createdTime;
    return comment;
}
} // namespace

class TestCaptureFacebookBrowser : public QObject {
    Q_OBJECT

    FakeFacebookSite m_site;
    FakeFacebookGateway m_gateway;
    // The world scripts/run shows, started by the test that walks it.
    FakeFacebookSite m_demoSite;
    FakeFacebookGateway m_demoGateway;
    QTemporaryDir m_data;
    QTemporaryDir m_tools;
    QString m_wrapper;
    std::shared_ptr<ScaledClock> m_clock = std::make_shared<ScaledClock>(10, 5000, 100);

    static bool lockedElsewhere(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return busy;
    }
    static bool processGone(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) != 0; }

private slots:
    void initTestCase()
    {
        QVERIFY2(BrowserLimits::hasDisplay(), BrowserLimits::noDisplayText);
        QVERIFY(QFile::exists(QStringLiteral("/usr/bin/chromium")));
        QVERIFY(m_site.start());
        QVERIFY(m_gateway.start());
        m_site.setGatewayEndpoint(m_gateway.endpoint());
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_data.path());
        qputenv("NIMBREL_FACEBOOK_HOSTS", m_site.hostsSetting(m_gateway.host()).toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8());
        m_wrapper = FakeFacebookSite::writeBrowserWrapper(m_tools.path());
        qputenv("NIMBREL_BROWSER", m_wrapper.toUtf8());
        BrowserLimits::allowSlowBrowsers();
        FacebookBrowserProfile::setAccount(QStringLiteral("app-user-1"));

        m_site.setAccount(account, QStringLiteral("Ann Seller"), 300);
        QStringList managed;
        for (int page = 1; page <= 25; ++page) {
            const QString id = QString::number(20000 + page);
            managed << id;
            m_site.addIdentity({id, QStringLiteral("Page %1").arg(page, 2, 10, QLatin1Char('0')), {}});
        }
        m_site.setManagedPages(managed);
        // Page 3 shows page 2's live as its own: which page owns it cannot be told.
        m_site.addIdentity({QStringLiteral("20003"), QStringLiteral("Page 03"), {disputed}});
        m_site.addVideo({ownLive, account, QStringLiteral("Sale"), FakeFacebookVideo::State::live, true});
        m_site.addVideo({pageLive, QStringLiteral("20001"), QStringLiteral("Shoes"), FakeFacebookVideo::State::live, true});
        m_site.addVideo({endedVideo, account, QStringLiteral("Yesterday"), FakeFacebookVideo::State::ended, true});
        m_site.addVideo({disputed, QStringLiteral("20002"), QStringLiteral("Bags"), FakeFacebookVideo::State::live, true});
        m_site.addVideo({silentLive, QStringLiteral("20024"), QStringLiteral("Late"), FakeFacebookVideo::State::live, true});
    }

    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!FacebookBrowserGate::isTaken(), BrowserLimits::patientMs);
        // The next start refuses while another process holds the profile's lock or a browser
        // still runs on the profile.
        if (const std::optional<QString> root = FacebookBrowserProfile::root()) {
            QTRY_VERIFY_WITH_TIMEOUT(!lockedElsewhere(QDir(*root).filePath(QStringLiteral("browser.lock"))),
                                     BrowserLimits::patientMs);
            const QString profile = QDir(*root).filePath(QStringLiteral("Browser"));
            QTRY_VERIFY_WITH_TIMEOUT(!FacebookBrowserProfile::browserStillRuns(profile), BrowserLimits::patientMs);
        }
    }

    // Runs first: the profile of this app account is new, so the merchant signs in once.
    void discoveryWaitsForSignInAndStopsAfter22Pages()
    {
        // The merchant signs in only once the driver has said that a sign-in is needed, however
        // slowly the browser comes up.
        m_site.setAccount(account, QStringLiteral("Ann Seller"), FakeFacebookSite::signInWhenAllowed);
        const auto typing = qScopeGuard([this] { m_site.setAccount(account, QStringLiteral("Ann Seller"), 300); });
        QStringList reports;
        FakeFacebookSite *site = &m_site;
        auto bootstrap = std::make_shared<FacebookChromiumBootstrap>(
            std::nullopt,
            [&reports, site](const QString &text) {
                reports << text;
                if (text == FacebookChromiumBootstrap::loginNeededText())
                    site->allowSignIn();
            },
            m_clock);
        const FacebookDiscoveryResult result = waitForTask(bootstrap->discover());

        QCOMPARE(reports.count(FacebookChromiumBootstrap::loginNeededText()), 1);
        QCOMPARE(m_site.signIns(), 1);
        QVERIFY(!result.reusedLogin);
        // The list, the own page and 20 managed pages; five pages were never read.
        QVERIFY(!result.complete);
        QCOMPARE(m_site.visited().size(), 1 + 22);
        QVERIFY(!m_site.visited().contains(QStringLiteral("/20021/")));
        QCOMPARE(result.managedPageCount, 25);
        QStringList ids;
        for (const FacebookOwnedRoom &room : result.rooms)
            ids << room.id;
        QCOMPARE(ids, QStringList({ownLive, pageLive}));
        QCOMPARE(result.rooms.first().displayName(), QStringLiteral("Ann Seller · Sale"));
        QCOMPARE(result.rooms.last().kind, QStringLiteral("page"));
        QCOMPARE(result.rooms.last().accountID, account);
        QVERIFY(bootstrap->isClosed());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<bool>("rateLimited");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ended") << endedVideo << false << FacebookChromiumBootstrap::endedText();
        QTest::newRow("rate limited") << ownLive << true << FacebookChromiumBootstrap::rateLimitedText();
    }
    void refusals()
    {
        QFETCH(QString, video);
        QFETCH(bool, rateLimited);
        QFETCH(QString, expected);
        m_site.setRateLimited(rateLimited);
        auto bootstrap = std::make_shared<FacebookChromiumBootstrap>(std::nullopt, FacebookChromiumBootstrap::Report(), m_clock);
        const QString text = failureOf(bootstrap->prepare(m_site.watchURL(video)));
        m_site.setRateLimited(false);
        QCOMPARE(text, expected);
        QVERIFY(bootstrap->isClosed());
        QCOMPARE(m_site.signIns(), 1);
    }

    // Under an open umask nothing the browser has written in its profile is open to others while
    // it runs, not only once it is done.
    void profileIsPrivateWhileTheBrowserRuns()
    {
        const QString profile = QDir(*FacebookBrowserProfile::root()).filePath(QStringLiteral("Browser"));
        // Looked at with each status the bootstrap reports, all of them while the browser runs.
        QStringList openWhileRunning;
        int looks = 0;
        auto bootstrap = std::make_shared<FacebookChromiumBootstrap>(
            std::nullopt,
            [&](const QString &) {
                ++looks;
                openWhileRunning << openToOthers(profile);
            },
            m_clock);
        {
            const mode_t usual = ::umask(0);
            const auto restore = qScopeGuard([usual] { ::umask(usual); });
            waitForTask(bootstrap->prepare(m_site.watchURL(ownLive)));
        }
        QVERIFY(looks > 0);
        openWhileRunning.removeDuplicates();
        QVERIFY2(openWhileRunning.isEmpty(), qPrintable(openWhileRunning.join(QLatin1Char('\n'))));
        QVERIFY(bootstrap->isClosed());
        QVERIFY(openToOthers(profile).isEmpty());
    }

    // The stored login is reused; the page's own subscription becomes the receiver's, comments
    // print once, and those that arrive during a re-confirmation wait for its end, in order.
    void liveCommentsArriveOnceAndWaitForTheReconfirmation()
    {
        QList<std::shared_ptr<FacebookChromiumBootstrap>> made;
        QStringList firstReports;
        const auto clock = m_clock;
        FacebookCommentAdapter adapter(
            [&made, &firstReports, clock](std::optional<FacebookOwnedRoom> expected) -> std::shared_ptr<FacebookBootstrapping> {
                FacebookChromiumBootstrap::Report report;
                if (made.isEmpty())
                    report = [&firstReports](const QString &text) { firstReports << text; };
                auto bootstrap = std::make_shared<FacebookChromiumBootstrap>(std::move(expected), report, clock);
                made << bootstrap;
                return bootstrap;
            },
            m_clock);
        CommentConnectRequest request;
        request.platformKey = QStringLiteral("facebook");
        request.roomId = QStringLiteral("room-fb-1");
        request.roomNumber = m_site.watchURL(ownLive);
        request.liveSession = QStringLiteral(R"({"collectionMode":"desktop-local","selection":"link"})");
        // Run after the discovery, the profile's stored login serves; run alone, the merchant signs in.
        const bool storedLogin = m_site.signIns() > 0;
        const CommentConnectRequest prepared = waitForTask(adapter.prepare(request));
        if (storedLogin) {
            QVERIFY(firstReports.contains(QStringLiteral("已复用本机 Facebook 登录，正在确认直播状态…")));
            QVERIFY(!firstReports.contains(FacebookChromiumBootstrap::loginNeededText()));
        }

        // Stamped four minutes ahead (24 s of real time at this clock's pace, inside the accepted
        // skew): a comment from before the connection began is history, and a loaded machine may
        // take several real seconds to begin it.
        const qint64 now = m_clock->now().toSecsSinceEpoch();
        m_gateway.setPacketsOnSubscribe({FacebookCompactWriter::commentPacket(
            {viewer(1, now - 600, QStringLiteral("history")), viewer(2, now + 240, QStringLiteral("want 2")),
             viewer(2, now + 240, QStringLiteral("want 2"))},
            std::nullopt, true)});
        struct Seen {
            QString text;
            bool reconfirmed;
        };
        QList<Seen> chats;
        const auto connection = waitForTask(adapter.connect(prepared, [&](const CommentEvent &event) {
            if (event.event != CommentEventKind::chat)
                return;
            const bool reconfirmed = made.size() >= 2 && made.last()->isClosed();
            chats << Seen{event.content.value_or(QString()), reconfirmed};
        }));
        // History before the live was joined never prints; the repeated comment comes once.
        QTRY_COMPARE_WITH_TIMEOUT(chats.size(), 1, BrowserLimits::patientMs);
        QCOMPARE(chats[0].text, QStringLiteral("want 2"));
        const QList<QByteArray> cookieHeaders = [&] {
            QList<QByteArray> values;
            for (const auto &[name, value] : m_gateway.requestHeaders())
                if (name.compare("Cookie", Qt::CaseInsensitive) == 0)
                    values << value;
            return values;
        }();
        QVERIFY(!cookieHeaders.isEmpty());
        QVERIFY(cookieHeaders.last().contains(QByteArray("c_user=" + account.toUtf8())));

        // The re-confirmation starts a new browser; what comes meanwhile is held.
        QTRY_VERIFY_WITH_TIMEOUT(made.size() == 2, BrowserLimits::patientMs);
        const qint64 later = m_clock->now().toSecsSinceEpoch();
        m_gateway.send(FacebookCompactWriter::commentPacket({viewer(3, later + 240, QStringLiteral("held 3"))}));
        m_gateway.send(FacebookCompactWriter::commentPacket({viewer(4, later + 240, QStringLiteral("held 4"))}));
        QTRY_COMPARE_WITH_TIMEOUT(chats.size(), 3, BrowserLimits::patientMs);
        QCOMPARE(chats[1].text, QStringLiteral("held 3"));
        QCOMPARE(chats[2].text, QStringLiteral("held 4"));
        QVERIFY(chats[1].reconfirmed);
        QVERIFY(chats[2].reconfirmed);
        connection->cancel();
    }

    // The two Facebook rooms scripts/run seeds, one bound by its link and one chosen from the
    // account's lives (a managed Page's), on a site of their own under another app account: each
    // is confirmed in the browser and connects with its captured subscription at 120 s; at 121 s
    // the subscription has expired.
    void seededRoomsConnectWhileTheirConfirmationIsFresh_data()
    {
        QTest::addColumn<QString>("roomID");
        QTest::addColumn<qint64>("ageMs");
        QTest::newRow("link at 120 s") << FakeFacebookDemo::linkRoomID << qint64(120'000);
        QTest::newRow("mine at 120 s") << FakeFacebookDemo::mineRoomID << qint64(120'000);
        QTest::newRow("link at 121 s") << FakeFacebookDemo::linkRoomID << qint64(121'000);
    }
    void seededRoomsConnectWhileTheirConfirmationIsFresh()
    {
        QFETCH(QString, roomID);
        QFETCH(qint64, ageMs);
        FakeFacebookSite &site = m_demoSite;
        FakeFacebookGateway &gateway = m_demoGateway;
        if (site.port() == 0) {
            QVERIFY(site.start());
            QVERIFY(gateway.start());
            site.setGatewayEndpoint(gateway.endpoint());
            FakeFacebookDemo::seed(site, 300);
            gateway.setPacketsOnSubscribe({FacebookCompactWriter::commentPacket({}, std::nullopt, true)});
        }
        const FacebookEndpoints endpoints = FacebookEndpoints::parse(site.hostsSetting(gateway.host()));
        QJsonObject room;
        for (const QJsonValue &value : FakeFacebookDemo::backendRooms(site)) {
            if (value.toObject().value(QStringLiteral("id")).toString() == roomID)
                room = value.toObject();
        }
        QCOMPARE(room.value(QStringLiteral("liveType")).toString(), QStringLiteral("7"));
        CommentConnectRequest request;
        request.platformKey = QStringLiteral("facebook");
        request.roomId = roomID;
        request.roomNumber = room.value(QStringLiteral("roomNumber")).toString();
        request.liveSession = room.value(QStringLiteral("liveSession")).toString();
        const QString video = roomID == FakeFacebookDemo::mineRoomID ? FakeFacebookDemo::pageLive : FakeFacebookDemo::ownLive;

        FacebookBrowserProfile::setAccount(QStringLiteral("app-user-demo"));
        const auto restoreAccount = qScopeGuard([] { FacebookBrowserProfile::setAccount(QStringLiteral("app-user-1")); });
        auto clock = std::make_shared<ScaledClock>(10, 5000, 100);
        auto captured = std::make_shared<QList<QDateTime>>();
        QList<std::optional<FacebookOwnedRoom>> expected;
        FacebookCommentAdapter adapter(
            [&expected, captured, clock, endpoints](std::optional<FacebookOwnedRoom> owned) -> std::shared_ptr<FacebookBootstrapping> {
                expected << owned;
                return std::make_shared<CaptureTimeRecorder>(
                    std::make_shared<FacebookChromiumBootstrap>(std::move(owned), FacebookChromiumBootstrap::Report(), clock,
                                                                endpoints),
                    captured);
            },
            clock, endpoints);
        const CommentConnectRequest prepared = waitForTask(adapter.prepare(request));
        QCOMPARE(captured->size(), 1);
        // A room chosen from the account's lives is confirmed as that Page's live, a linked one as any live.
        QCOMPARE(expected.size(), 1);
        QCOMPARE(expected.first().has_value(), roomID == FakeFacebookDemo::mineRoomID);
        if (expected.first()) {
            QCOMPARE(expected.first()->id, FakeFacebookDemo::pageLive);
            QCOMPARE(expected.first()->kind, QStringLiteral("page"));
        }

        clock->pin(captured->first().addMSecs(ageMs));
        QList<CommentEvent> chats;
        std::shared_ptr<CommentConnection> connection;
        QString failure;
        try {
            connection = waitForTask(adapter.connect(prepared, [&chats](const CommentEvent &event) {
                if (event.event == CommentEventKind::chat)
                    chats << event;
            }));
        } catch (const CommentError &error) {
            failure = error.message();
        }
        if (ageMs > FacebookCommentAdapter::freshForMs) {
            QCOMPARE(failure, FacebookCommentAdapter::expiredText());
            return;
        }
        QVERIFY2(connection, qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(gateway.subscribedVideos().contains(video), BrowserLimits::patientMs);
        // Number 1 is an order ("2号") for the seeded rooms' rule.
        FakeFacebookDemo::sendComments(gateway, 1, clock->now().toSecsSinceEpoch() + 1);
        QTRY_COMPARE_WITH_TIMEOUT(chats.size(), 1, BrowserLimits::patientMs);
        QCOMPARE(chats.first().content, std::optional<QString>(QStringLiteral("2号")));
        QCOMPARE(chats.first().platformRoomId, std::optional<QString>(QStringLiteral("facebook:video:") + video));
        connection->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!gateway.hasOpenConnection(), BrowserLimits::patientMs);
    }

    // Another process holding the profile's lock refuses the start at once.
    void anotherProcessHoldingTheProfileRefuses()
    {
        const QString root = *FacebookBrowserProfile::root();
        QVERIFY(QDir().mkpath(root));
        QProcess holder;
        // The shell becomes the sleep that holds the lock. The flock child that took the lock
        // shares it until that child exits, which may come after the shell's kill: cleanup waits.
        holder.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\"; flock 9; exec sleep 600"),
                                                 root + QStringLiteral("/browser.lock")});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockedElsewhere(root + QStringLiteral("/browser.lock")), 10000);
        auto bootstrap = std::make_shared<FacebookChromiumBootstrap>(std::nullopt, FacebookChromiumBootstrap::Report(), m_clock);
        QCOMPARE(failureOf(bootstrap->prepare(m_site.watchURL(ownLive))), FacebookChromiumBootstrap::busyText());
        holder.kill();
        holder.waitForFinished();
    }

    // A browser that never answers and ignores the hang-up keeps the gate until it is killed; a
    // retry right after waits for that kill instead of being refused, and its own browser starts
    // only once the first one is gone.
    void browserIgnoringTheHangUpKeepsTheGateUntilKilled()
    {
        const QString stub = m_tools.filePath(QStringLiteral("stubborn-browser"));
        QFile file(stub);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ntrap '' HUP\nexec sleep 600\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("NIMBREL_BROWSER", stub.toUtf8());
        // The browser's own limit ends this wait (the retry below is patient again).
        const auto patient = std::exchange(FacebookChromiumBootstrap::defaultLimits(), FacebookChromiumBootstrap::Limits());
        auto bootstrap = std::make_shared<FacebookChromiumBootstrap>(std::nullopt, FacebookChromiumBootstrap::Report(), m_clock);
        FacebookChromiumBootstrap::defaultLimits() = patient;
        qint64 pid = 0;
        connect(bootstrap.get(), &FacebookChromiumBootstrap::diagnosticEvent, this, [&](const QString &event) {
            if (event == QLatin1String("process-started"))
                pid = bootstrap->browserProcessId();
        });
        const QString text = failureOf(bootstrap->prepare(m_site.watchURL(ownLive)));
        qputenv("NIMBREL_BROWSER", m_wrapper.toUtf8());
        QCOMPARE(text, FacebookChromiumBootstrap::windowFailedText());
        QVERIFY(pid > 0);
        // The hang-up was ignored: the browser still runs and keeps the gate and the profile.
        QVERIFY(!processGone(pid));
        QVERIFY(FacebookBrowserGate::isTaken());
        QCOMPARE(failureText([] {
                     try {
                         FacebookChromiumBootstrap::clearLogin();
                     } catch (...) {
                         return std::current_exception();
                     }
                     return std::exception_ptr();
                 }()),
                 QStringLiteral("请先断开 Facebook 并关闭登录窗口，再退出登录。"));
        auto retry = std::make_shared<FacebookChromiumBootstrap>(std::nullopt, FacebookChromiumBootstrap::Report(),
                                                                 std::make_shared<FastPollClock>());
        bool firstGoneAtStart = false;
        connect(retry.get(), &FacebookChromiumBootstrap::diagnosticEvent, this, [&](const QString &event) {
            if (event == QLatin1String("process-started"))
                firstGoneAtStart = processGone(pid);
        });
        QCOMPARE(failureOf(retry->prepare(m_site.watchURL(endedVideo))), FacebookChromiumBootstrap::endedText());
        QVERIFY(firstGoneAtStart);
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestCaptureFacebookBrowser)

} // namespace tst_capture_facebook_browser

#include "tst_capture_facebook_browser.moc"
