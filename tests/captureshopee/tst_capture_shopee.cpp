// Shopee capture end to end: the receiver against the HTTPS Shopee double, with Debian's chromium
// headless resolving shop and session pages, through the overseas adapter to chat events. Every
// outcome leaves no browser process and no profile folder behind.
#include "FakeShopee.h"
#include "TestCertificates.h"
#include "capture/OverseasCommentAdapter.h"
#include "capture/browser/HeadlessBrowser.h"
#include "capture/shopee/ShopeeLocalLiveReceiver.h"
#include "core/CoroutineLambda.h"
#include "support/TaskWait.h"
#include "support/BrowserLimits.h"

#include <QDir>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QUrlQuery>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace tst_capture_shopee {

namespace {
// Lets a test expire the resolver's limits at the moment it chooses.
class ManualClock : public ShopeeResolverClock {
public:
    // No timer runs here. The caller receives the only lasting strong reference to the token, so
    // dropping that pointer disarms the limit.
    std::shared_ptr<void> schedule(int ms, std::function<void()> expired) override
    {
        auto token = std::make_shared<int>(ms);
        entries.append({ms, token, std::move(expired)});
        return token;
    }
    // Calls the callbacks scheduled with exactly this number of milliseconds, provided their token
    // is still held. Entries stay in the list afterwards, so a second call with the same value
    // runs a callback again while its token lives.
    void fire(int ms)
    {
        for (const Entry &entry : std::as_const(entries)) {
            if (entry.ms == ms && !entry.token.expired())
                entry.expired();
        }
    }
    struct Entry {
        int ms;
        // Has to be weak: a strong reference would keep the token alive after the caller released
        // it, and a cancelled limit could still fire.
        std::weak_ptr<int> token;
        std::function<void()> expired;
    };
    QList<Entry> entries;
};

// What the test does to an inspection while its page is loading. The data table stores it as a
// plain int, so the enum needs no meta type registration.
enum class During { nothing, limit, cancel, kill };

// Turns a caught exception into text that can stand in the same column as a room state. The
// pointer must not be null, because rethrowing a null one is undefined; callers check that first.
// Cancellation has no message to compare, so it gets a marker of its own.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return u"<cancelled>"_qs;
    } catch (const AppError &failure) {
        return failure.userMessage();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
    return {};
}

// Works on its own copy of the message and replaces the value under an existing key, so one field
// can differ from what chatMessage builds.
QJsonObject typed(QJsonObject message, const QString &key, const QJsonValue &value)
{
    message.insert(key, value);
    return message;
}
} // namespace

class TestCaptureShopee : public QObject {
    Q_OBJECT

    FakeShopee m_shopee;
    // Holds the executables the tests launch, apart from the runtime folder that is searched for
    // leftovers.
    QTemporaryDir m_tools;
    QTemporaryDir m_runtime;

    // Looks only at folders directly inside the runtime folder whose names begin with the
    // browser's own profile prefix.
    QStringList leftovers() const
    {
        return QDir(m_runtime.path()).entryList({HeadlessBrowser::profilePrefix() + u"*"_qs}, QDir::Dirs);
    }
    // Recognises a test browser by the runtime folder's path in its command line. That path is
    // unique to this run, so other browsers on the machine don't count.
    bool browsersRunning() const
    {
        // The listing also holds folders that are not processes, and a process may end before its
        // file is read. In both cases the open fails and the entry is skipped.
        const QStringList entries = QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            QFile command(u"/proc/"_qs + entry + u"/cmdline"_qs);
            if (command.open(QIODevice::ReadOnly) && command.readAll().contains(m_runtime.path().toUtf8()))
                return true;
        }
        return false;
    }
    // Polls instead of checking once, since the process exit and the folder's removal may come
    // after the result a test was waiting for.
    void expectNothingLeft()
    {
        QTRY_VERIFY_WITH_TIMEOUT(leftovers().isEmpty() && !browsersRunning(), BrowserLimits::patientMs);
    }

private slots:
    // Qt Test runs this once before the other slots. The double is started first, and the
    // environment is complete before the first receiver is built.
    void initTestCase()
    {
        QVERIFY(m_shopee.start());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("NIMBREL_SHOPEE_HOSTS", m_shopee.standIn().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8());
        qputenv("NIMBREL_BROWSER", FakeShopee::writeBrowserWrapper(m_tools.path()).toUtf8());
        BrowserLimits::allowSlowBrowsers();
        ShopeeLocalLiveReceiver::defaultTiming() = {200, 0};

        // A live reached by two short links; its chat room id needs encoding to stay one segment.
        m_shopee.addShortLink(u"sg"_qs, u"a"_qs, u"https://sg.shp.ee/b"_qs, 301);
        // Second hop of the chain a, then b, then the share page; the session number 7001 is in
        // the final address.
        m_shopee.addShortLink(u"sg"_qs, u"b"_qs, u"https://live.shopee.sg/share?session=7001"_qs, 307);
        // The start time is in milliseconds. The first chat poll is expected to send it in whole
        // seconds: 1700000123456 becomes 1700000123.
        m_shopee.addSession(u"sg"_qs, {7001, 990001, 1, u"cr/7001"_qs, 1'700'000'123'456, u"Mia"_qs, u"Night"_qs, u"img-1"_qs});
        m_shopee.setOngoing(u"sg"_qs, 990001, 7001);
        FakeShopeeChat chat;
        // The default type 100 is an ordinary comment. Below, 101 must reach the adapter's
        // listener as chat too, while 102 must not.
        const auto message = [](const QJsonValue &id, const QJsonValue &uid, const QString &name, const QString &text,
                                int type = 100) { return FakeShopee::chatMessage(id, uid, name, text, type); };
        // Of these three answers, only 31, n2 and n3 may come out. The first answer is history
        // (h1, h2), and h2 stays dropped when the second repeats it. In the second, g1 has type
        // 102, b1 is blank and u1 has no uid, so all three fall away. The third repeats 31, which
        // must not be delivered twice, and adds n3.
        chat.answers = {
            FakeShopee::chatAnswer(1'700'000'200, {message(u"h1"_qs, 1, u"Ann"_qs, u"before"_qs),
                                                   message(u"h2"_qs, 2, u"Ben"_qs, u"before too"_qs)}),
            FakeShopee::chatAnswer(1'700'000'200,
                                   {message(u"h2"_qs, 2, u"Ben"_qs, u"before too"_qs),
                                    message(31, 3, u"Cat"_qs, u" +1 red "_qs),
                                    typed(message(u"n2"_qs, 4, u"NULL"_qs, u"two"_qs, 101), u"username"_qs, u"  bob "_qs),
                                    message(u"g1"_qs, 5, u"Gift"_qs, u"gift"_qs, 102),
                                    message(u"b1"_qs, 6, u"Blank"_qs, u"   "_qs),
                                    message(u"u1"_qs, QJsonValue(QJsonValue::Undefined), u"NoUid"_qs, u"x"_qs)}),
            FakeShopee::chatAnswer(1'700'000'260, {message(31, 3, u"Cat"_qs, u" +1 red "_qs),
                                                   message(u"n3"_qs, 7, u"Dan"_qs, u"three"_qs)}),
        };
        // Four is more than the three scripted answers, so each of them can be served before
        // another session takes over.
        chat.changeAfterPolls = 4;
        chat.changedOngoing = 7002;
        m_shopee.setChat(u"cr/7001"_qs, chat);

        // A shop whose page asks get_shop_detail, live with a numeric chat room.
        m_shopee.addShop(u"my"_qs, {u"kopi.corner"_qs, 990002, 55, u"Kopi Corner"_qs, u"pic2"_qs, false, true});
        // The chat room id is a JSON number here, yet its script is stored below under the text
        // "8001"; both must lead to the same poll path.
        m_shopee.addSession(u"my"_qs, {8001, 990002, 1, 8001, 1'700'000'000'000, u"Kopi"_qs, u"Brew"_qs, {}});
        m_shopee.setOngoing(u"my"_qs, 990002, 8001);
        FakeShopeeChat kopi;
        kopi.answers = {FakeShopee::chatAnswer(1'700'000'010, {message(u"k1"_qs, 11, u"Eve"_qs, u"hi"_qs)}),
                        FakeShopee::chatAnswer(1'700'000'020, {message(u"k2"_qs, 12, u"Fay"_qs, u"+2"_qs)})};
        // Both answers are served before the change. With no ongoing session after that, a run on
        // this shop ends by itself.
        kopi.changeAfterPolls = 2;
        kopi.changedOngoing = std::nullopt;
        m_shopee.setChat(u"8001"_qs, kopi);

        // An offline shop that asks get_shop_base_v2, and one whose page never asks.
        m_shopee.addShop(u"th"_qs, {u"siam_home"_qs, 990003, 56, QString(), QString(), true, true});
        // The first flag selects get_shop_base_v2 and the second says whether the page asks at
        // all. With false there, a lookup hangs until something from outside ends it.
        m_shopee.addShop(u"th"_qs, {u"quiet.shop"_qs, 990004, 57, u"Quiet"_qs, QString(), false, false});
        // Short links: six hops, and one that leaves the site.
        for (int hop = 0; hop < 6; ++hop)
            m_shopee.addShortLink(u"ph"_qs, u"l"_qs + QString::number(hop), u"/l"_qs + QString::number(hop + 1));
        // The target is a session that exists and is live, so a refusal can only come from the
        // change of site, from sg to my.
        m_shopee.addShortLink(u"sg"_qs, u"away"_qs, u"https://live.shopee.com.my/share?session=8001"_qs);
        // A streamer of its own for the stored room and the lookup's traffic, live for good.
        m_shopee.addSession(u"sg"_qs, {7005, 990005, 1, u"cr-7005"_qs, 1'700'000'000'000, u"Old"_qs, u"Kept"_qs, {}});
        m_shopee.setOngoing(u"sg"_qs, 990005, 7005);
        FakeShopeeChat kept;
        kept.answers = {FakeShopee::chatAnswer(1'700'000'030, {message(u"o1"_qs, 21, u"Gus"_qs, u"hello"_qs)})};
        m_shopee.setChat(u"cr-7005"_qs, kept);
    }

    // Sends one connection through the whole chain of short links, browser, chat polls and adapter
    // filter, then reads the double's request log to check what was sent.
    void shareLinkCommentsArriveOnceThroughTheAdapter()
    {
        OverseasCommentAdapter adapter(u"shopee"_qs, [] { return std::make_shared<ShopeeLocalLiveReceiver>(); });
        CommentConnectRequest request;
        request.platformKey = u"shopee"_qs;
        request.roomId = u"room-1"_qs;
        // The spaces around the link are deliberate: pasted text has to work as it is.
        request.roomNumber = u" https://sg.shp.ee/a "_qs;
        QList<CommentEvent> chats;
        // The listener writes to a local list by reference, which is why the connection is
        // cancelled before the test ends.
        const auto connection = waitForTask(adapter.connect(request, [&](const CommentEvent &event) {
            if (event.event == CommentEventKind::chat)
                chats << event;
        }));
        // Demands exactly three, so a repeated or wrongly admitted comment makes the comparisons
        // below fail.
        QTRY_COMPARE_WITH_TIMEOUT(chats.size(), 3, BrowserLimits::patientMs);
        QCOMPARE(chats[0].messageId, std::optional(u"31"_qs));
        // Comment text keeps its outer spaces, unlike the user name below, where "  bob " becomes
        // "bob" and replaces the name "NULL".
        QCOMPARE(chats[0].content, std::optional(u" +1 red "_qs));
        QCOMPARE(chats[1].messageId, std::optional(u"n2"_qs));
        QCOMPARE(chats[1].userName, std::optional(u"bob"_qs));
        QCOMPARE(chats[1].rawPayload.value(u"danmuUserName"_qs).toString(), u"bob"_qs);
        QCOMPARE(chats[2].messageId, std::optional(u"n3"_qs));
        connection->cancel();

        const auto polls = m_shopee.requestsTo("/api/v1/fetch/chatroom/");
        QVERIFY(!polls.isEmpty());
        // The slash in cr/7001 must be sent as %2F; unencoded it would split the id into two path
        // segments.
        QCOMPARE(polls.first().path, QByteArray("/api/v1/fetch/chatroom/cr%2F7001/message"));
        const QUrlQuery first(QString::fromUtf8(polls.first().query));
        QCOMPARE(first.queryItemValue(u"timestamp"_qs), u"1700000123"_qs);
        QCOMPARE(first.queryItemValue(u"version"_qs), u"v2"_qs);
        const QString uuid = first.queryItemValue(u"uuid"_qs);
        // 36 characters are 32 hex digits and four hyphens, so the braces QUuid adds by default
        // must be gone.
        QCOMPARE(uuid.size(), 36);
        QCOMPARE(uuid, uuid.toUpper());
        QVERIFY(!polls.first().header("User-Agent").isEmpty());
        QCOMPARE(polls.first().header("X-Livestreaming-Source"), QByteArray("shopee"));
        // The chat poll is made outside the page but must still carry the SPC_F cookie, and SPC_U
        // must not come with it.
        QVERIFY(polls.first().header("Cookie").contains("SPC_F=browser-7001"));
        QVERIFY(!polls.first().header("Cookie").contains("SPC_U"));
        expectNothingLeft();
    }

    // A room saved before identities were kept as typed holds "https://uid:…": it connects as
    // the identity it was and polls its live's chat room.
    void roomStoredBehindHttpsConnects()
    {
        OverseasCommentAdapter adapter(u"shopee"_qs, [] { return std::make_shared<ShopeeLocalLiveReceiver>(); });
        CommentConnectRequest request;
        request.platformKey = u"shopee"_qs;
        request.roomId = u"room-2"_qs;
        request.roomNumber = u"https://uid:sg:990005"_qs;
        // Earlier tests have already polled the same double, so only growth beyond this count
        // proves that the new connection polls.
        const int polls = m_shopee.chatPolls();
        const auto connection = waitForTask(adapter.connect(request, [](const CommentEvent &) {}));
        QTRY_VERIFY_WITH_TIMEOUT(m_shopee.chatPolls() > polls, BrowserLimits::patientMs);
        QCOMPARE(m_shopee.requestsTo("/api/v1/fetch/chatroom/").last().path,
                 QByteArray("/api/v1/fetch/chatroom/cr-7005/message"));
        connection->cancel();
        expectNothingLeft();
    }

    // Nothing cancels this run. The wait returns because the script for room 8001 leaves no
    // session ongoing after two polls. The capitals and the trailing slash in the address must
    // still find kopi.corner.
    void shopPageRunEndsWhenTheSessionEnds()
    {
        ShopeeLocalLiveReceiver receiver;
        QList<LocalLiveUpdate> updates;
        waitForTask(receiver.run(u"https://shopee.com.my/Kopi.Corner/"_qs,
                                 [&](const LocalLiveUpdate &update) { updates << update; }));
        QStringList comments;
        QList<bool> initial;
        for (const LocalLiveUpdate &update : std::as_const(updates)) {
            if (update.kind == LocalLiveUpdate::Kind::comment) {
                comments << update.comment.id;
                initial << update.comment.initial;
            }
        }
        QCOMPARE(comments, (QStringList{u"k1"_qs, u"k2"_qs}));
        // Here the receiver is used without the adapter, so the history comment k1 is visible and
        // marked initial; k2, from the second answer, is new.
        QCOMPARE(initial, (QList<bool>{true, false}));
        QCOMPARE(updates.first().text, u"正在查询 Shopee 主播及最新场次，本地解析通常需要数秒"_qs);
        // The shop address has been replaced by the lasting identity made of site and streamer
        // number.
        QCOMPARE(updates[1].room.input, u"uid:my:990002"_qs);
        QCOMPARE(updates[1].room.state, LocalLiveRoom::LiveState::live);
        QCOMPARE(updates[2].text, u"Shopee · Brew · 8001"_qs);
        // The state goes to unknown just before the closing text, so a listener doesn't keep
        // showing the room as live.
        QCOMPARE(updates[updates.size() - 2].room.state, LocalLiveRoom::LiveState::unknown);
        QCOMPARE(updates.last().text, u"当前场次已结束或切换，请刷新状态后重新连接"_qs);
        expectNothingLeft();
    }

    // Each row gives an input, a prepared session answer, an interruption and the one text that
    // must result, whether that is a failure or a room. The last column says whether a resolver
    // may be created at all.
    void inspectionOutcomes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("sessionStatus"); // 0: the session answers normally
        QTest::addColumn<int>("during");
        QTest::addColumn<QString>("expected"); // an error text, or the room's input and state
        QTest::addColumn<bool>("browser");
        const int none = int(During::nothing);
        // An identity already names the streamer, so being offline is settled without a browser.
        // The next row reaches the same streamer by shop name and needs one.
        QTest::newRow("offline identity, no browser") << u"uid:th:990003"_qs << 0 << none << u"uid:th:990003 offline"_qs << false;
        QTest::newRow("base v2 shop, offline") << u"shopee.co.th/siam_home"_qs << 0 << none << u"uid:th:990003 offline"_qs << true;
        QTest::newRow("live identity") << u"uid:sg:990001"_qs << 0 << none << u"uid:sg:990001 live"_qs << true;
        QTest::newRow("session 403") << u"uid:sg:990001"_qs << 403 << none << u"Shopee 房间接口返回 HTTP 403。"_qs << true;
        QTest::newRow("session body over 2 MiB") << u"uid:sg:990001"_qs << 200 << none << u"Shopee 房间响应格式不正确。"_qs << true;
        // From l0 the chain runs through l1 to l6, which is six jumps. The refusal comes before
        // any browser is started.
        QTest::newRow("six redirects") << u"https://ph.shp.ee/l0"_qs << 0 << none << u"Shopee 分享链接跳转次数过多。"_qs << false;
        QTest::newRow("redirect to another site")
            << u"https://sg.shp.ee/away"_qs << 0 << none
            << u"分享链接跳转到了不同站点或无效地址，请重新复制 Shopee 直播分享链接。"_qs << false;
        // The limit is fired by hand once the page has been requested, so the row does not take 60
        // seconds.
        QTest::newRow("page never asks: 60 s limit")
            << u"https://shopee.co.th/quiet.shop"_qs << 0 << int(During::limit)
            << u"Shopee 房间解析超过 60 秒，请检查网络或直播链接。"_qs << true;
        QTest::newRow("cancelled while loading") << u"https://shopee.co.th/quiet.shop"_qs << 0 << int(During::cancel)
                                                 << u"<cancelled>"_qs << true;
        QTest::newRow("browser killed") << u"https://shopee.co.th/quiet.shop"_qs << 0 << int(During::kill)
                                        << u"与本地 Chromium 的连接已断开。"_qs << true;
    }
    void inspectionOutcomes()
    {
        QFETCH(QString, input);
        QFETCH(int, sessionStatus);
        QFETCH(int, during);
        QFETCH(QString, expected);
        QFETCH(bool, browser);
        // Status 200 stands for an oversized answer, not a good one: 2097152 filler bytes plus 10
        // bytes of JSON around them, just over 2 MiB and still valid JSON. Status 0 clears
        // whatever an earlier row had set.
        if (sessionStatus == 403)
            m_shopee.setSessionResponse(HttpResponse::json("{}", 403));
        else if (sessionStatus == 200)
            m_shopee.setSessionResponse(HttpResponse::json("{\"pad\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}"));
        else
            m_shopee.setSessionResponse(std::nullopt);
        const auto clock = std::make_shared<ManualClock>();
        // Weak, so that the test itself doesn't keep the resolver alive while its release is being
        // checked.
        std::weak_ptr<LocalChromiumRoomResolver> made;
        int resolvers = 0;
        // The factory passes in the manual clock and counts its calls; a count of zero shows that
        // no browser was needed.
        ShopeeLocalLiveReceiver receiver([&] {
            auto resolver = std::make_shared<LocalChromiumRoomResolver>(clock, LocalChromiumRoomResolver::Limits());
            made = resolver;
            ++resolvers;
            return resolver;
        });
        const qsizetype pagesBefore = m_shopee.requestsTo("/quiet.shop").size();
        std::exception_ptr failure;
        std::optional<LocalLiveRoom> room;
        bool done = false;
        // Runs beside the test body so that the inspection can be interrupted midway. It captures
        // locals by reference, and the wait for done keeps them valid until it finishes. Checks
        // stay outside because the Qt Test macros use a plain return, which a coroutine does not
        // allow.
        auto inspecting = coroutineLambda([&]() -> QCoro::Task<> {
            try {
                auto step30 = receiver.inspect(input);
                room = co_await std::move(step30);
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        })();
        // Waits until the page has been requested, so the interruption meets a browser that is
        // really loading. The count taken earlier excludes requests from previous rows.
        if (during != int(During::nothing)) {
            QTRY_VERIFY_WITH_TIMEOUT(m_shopee.requestsTo("/quiet.shop").size() > pagesBefore, BrowserLimits::patientMs);
            if (during == int(During::limit))
                clock->fire(LocalChromiumRoomResolver::limitMs);
            else if (during == int(During::cancel))
                receiver.cancel();
            else
                ::kill(pid_t(made.lock()->browser()->processId()), SIGKILL);
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, BrowserLimits::patientMs);
        // Comes before the comparisons because a failed one returns at once, and the prepared
        // answer would then spill over into later tests.
        m_shopee.setSessionResponse(std::nullopt);
        if (failure)
            QCOMPARE(failureText(failure), expected);
        else
            QCOMPARE(room->input + u' ' + LocalLiveRoom::toString(room->state), expected);
        QCOMPARE(resolvers > 0, browser);
        // Whatever the outcome, the receiver must have let go of its resolver by the time the
        // inspection is over.
        QVERIFY(!receiver.hasResolver());
        expectNothingLeft();
    }

    // The lookup browser asks the shop's hosts and nothing else: every host that reached the
    // logging proxy during a lookup belongs to a Shopee site (the closed network here would let a
    // request elsewhere fail unseen, so the proxy's log is the witness).
    void aLookupAsksOnlyTheShop()
    {
        const qsizetype before = m_shopee.proxiedTargets().size();
        // A new session request shows that the lookup really reached the double, so the host check
        // below is not passed by a lookup that did nothing.
        const qsizetype sessionsBefore = m_shopee.requestsTo("/api/v1/session/").size();
        ShopeeLocalLiveReceiver receiver;
        const LocalLiveRoom room = waitForTask(receiver.inspect(u"uid:sg:990005"_qs));
        QCOMPARE(room.state, LocalLiveRoom::LiveState::live);
        QVERIFY(m_shopee.requestsTo("/api/v1/session/").size() > sessionsBefore);
        receiver.cancel();
        expectNothingLeft();
        // Read only after the browser is gone, so that requests made while it was closing are
        // counted too.
        const QStringList asked = m_shopee.proxiedTargets().mid(before);
        QVERIFY(!asked.isEmpty());
        for (const QString &target : asked) {
            const QString host = target.section(u':', 0, 0);
            // A host passes if it equals a web host or ends in a dot and that host. The dot
            // matters: without it, a longer name that merely ends in the same letters would pass.
            // Short-link hosts count only as subdomains.
            const bool shop = std::any_of(FakeShopee::webHosts().cbegin(), FakeShopee::webHosts().cend(),
                                          [&](const QString &web) { return host == web || host.endsWith(u'.' + web); }) ||
                              host.endsWith(u'.' + FakeShopee::shortLinkDomain());
            QVERIFY2(shop && target.endsWith(u":443"_qs), qPrintable(asked.join(u", "_qs)));
        }
    }

    // A browser that starts but never answers on its pipe is given up after the first-answer
    // limit, and neither it nor its profile stays behind.
    void silentBrowserEndsAtTheFirstAnswerLimit()
    {
        const QString stub = m_tools.filePath(u"silent-browser"_qs);
        QFile script(stub);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The shell stays alive with its arguments in its command line, which is how
        // browsersRunning() can see it.
        script.write("#!/bin/sh\n# Keeps its arguments visible and reads nothing from the pipe.\nwhile :; do sleep 1; done\n");
        // Must be closed before it is launched, since Linux refuses to execute a file that is
        // still open for writing.
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        const QByteArray wrapper = qgetenv("NIMBREL_BROWSER");
        qputenv("NIMBREL_BROWSER", stub.toUtf8());
        // Puts the real wrapper back even when a check below returns early; otherwise later tests
        // would start the silent script.
        const auto restore = qScopeGuard([&] { qputenv("NIMBREL_BROWSER", wrapper); });

        const auto clock = std::make_shared<ManualClock>();
        std::weak_ptr<LocalChromiumRoomResolver> made;
        ShopeeLocalLiveReceiver receiver([&] {
            auto resolver = std::make_shared<LocalChromiumRoomResolver>(clock, LocalChromiumRoomResolver::Limits());
            made = resolver;
            return resolver;
        });
        std::exception_ptr failure;
        bool done = false;
        auto inspecting = coroutineLambda([&]() -> QCoro::Task<> {
            try {
                auto step = receiver.inspect(u"uid:sg:990001"_qs);
                co_await std::move(step);
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        })();
        // The process has to exist before the limit is fired, or the test would not show that a
        // running browser is cleaned up.
        QTRY_VERIFY_WITH_TIMEOUT(browsersRunning(), BrowserLimits::patientMs);
        QVERIFY(!done);
        clock->fire(LocalChromiumRoomResolver::firstAnswerMs);
        QTRY_VERIFY_WITH_TIMEOUT(done, BrowserLimits::patientMs);
        // Also protects the next line, since failureText() must not be given a null pointer.
        QVERIFY(failure);
        QCOMPARE(failureText(failure), u"无法连接本地 Chromium，请关闭测试后重试。"_qs);
        QVERIFY(!receiver.hasResolver());
        expectNothingLeft();
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestCaptureShopee)

} // namespace tst_capture_shopee

#include "tst_capture_shopee.moc"
