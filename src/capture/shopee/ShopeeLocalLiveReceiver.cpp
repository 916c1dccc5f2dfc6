/*
 * Turns a saved identity, a shop page or a share link into one streamer and asks the site for that
 * streamer's ongoing session. If there is one, its chat room is polled until the session ends, the
 * run is cancelled or an error is thrown. inspect() leaves the resolved session in m_prepared, and
 * run() takes its copy from there. The current resolver, HTTP session and pause timer are kept in
 * members so that cancel() can reach whichever one a coroutine is waiting on. The receiver may be
 * destroyed during a wait, so coroutines that use members afterwards test a QPointer first and
 * throw CancellationError when it is null.
 */
#include "ShopeeLocalLiveReceiver.h"
#include "core/AppText.h"

#include "core/FlexibleValues.h"
#include "core/CommentError.h"
#include "core/URLError.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

namespace {
const QString queryingText = QStringLiteral("正在查询 Shopee 主播及最新场次，本地解析通常需要数秒");
const QString notLiveText = QStringLiteral("主播尚未开播，可稍后刷新状态");
const QString resolvedText = QStringLiteral("房间解析完成，使用本地网络收取评论");
const QString endedText = QStringLiteral("当前场次已结束或切换，请刷新状态后重新连接");
const QString noStreamerText = QStringLiteral("无法从分享链接识别 Shopee 主播。");
const QString mismatchText = QStringLiteral("Shopee 场次的站点或主播与已保存主播不一致，已停止连接。");
const QString otherSiteText = QStringLiteral("分享链接跳转到了不同站点或无效地址，请重新复制 Shopee 直播分享链接。");
const QString noSessionText = QStringLiteral("分享链接缺少有效的直播场次。");
const QString shortLinkText = QStringLiteral("Shopee 短链接没有返回直播间，请重新复制分享链接。");
const QString tooManyText = QStringLiteral("Shopee 分享链接跳转次数过多。");
const QString lookupText = QStringLiteral("Shopee 开播状态查询失败，请稍后刷新。");
const QString badOngoingText = QStringLiteral("Shopee 返回的当前场次无效，请稍后刷新。");
const QString connectedPrefix = QStringLiteral("Shopee · ");
const QString dot = QStringLiteral(" · ");
// Only {0} is filled in, with the poll count. The two seconds are fixed text that matches the
// default pollPauseMs of 2000, so a change to that default needs a change here too.
const QString pollText = QStringLiteral("已轮询 {0} 次 · 每 2 秒获取 · 浏览器已关闭");
const QString https = QStringLiteral("https://");
// Counts redirects that are followed, not requests: the sixth redirect answer fails, after up to
// six requests.
constexpr int maximumRedirects = 5;
constexpr int pollTimeoutMs = 15'000;

// Sent with every chat-room request of a run; never logged.
QHash<QString, QString> pollHeaders(const LocalShopeeSession &session)
{
    const QString origin = https + session.site.liveHost();
    return {{QStringLiteral("User-Agent"), session.userAgent},
            {QStringLiteral("Accept"), QStringLiteral("application/json")},
            {QStringLiteral("Origin"), origin},
            {QStringLiteral("Referer"), origin + u'/'},
            {QStringLiteral("Client-Info"), QStringLiteral("platform=web")},
            {QStringLiteral("X-Livestreaming-Source"), QStringLiteral("shopee")}};
}

// Other 3xx codes such as 304 do not count, so a short link answered with one is refused.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }
} // namespace

// Handed out by reference, so a change affects receivers constructed afterwards. Existing ones
// keep the copy taken by their constructor.
ShopeeReceiverTiming &ShopeeLocalLiveReceiver::defaultTiming()
{
    static ShopeeReceiverTiming timing;
    return timing;
}

std::shared_ptr<LocalLiveHTTPSession> ShopeeLocalLiveReceiver::defaultSession(const QHash<QString, QString> &headers)
{
    auto session = LocalLiveHTTP::session(headers);
    if (const auto standIn = ShopeeHosts::standIn())
        session->setProxy(*standIn);
    return session;
}

ShopeeLocalLiveReceiver::ShopeeLocalLiveReceiver(ResolverMaker makeResolver, SessionMaker makeSession)
    : m_makeResolver(makeResolver ? std::move(makeResolver)
                                  : ResolverMaker([] { return std::make_shared<LocalChromiumRoomResolver>(); })),
      m_makeSession(makeSession ? std::move(makeSession) : SessionMaker(&ShopeeLocalLiveReceiver::defaultSession)),
      m_timing(defaultTiming())
{
}

ShopeeLocalLiveReceiver::~ShopeeLocalLiveReceiver() { cancel(); }

// The flag is set first, so a coroutine woken by the calls below already sees it. Nothing here
// clears it again: once cancelled, a receiver fails at its next checkCancelled().
void ShopeeLocalLiveReceiver::cancel()
{
    m_cancelled = true;
    // Restarting the timer with 0 makes the pause in run() time out on the next pass of the event
    // loop. The timer is a local of run(), and the QPointer turns null when it is destroyed.
    if (m_pause)
        m_pause->start(0);
    if (m_resolver)
        m_resolver->cancel();
    if (m_http)
        m_http->invalidate();
}

void ShopeeLocalLiveReceiver::checkCancelled() const
{
    if (m_cancelled)
        throw CancellationError();
}

// Runs one resolver for one session. The failure is held back rather than thrown at once, so that
// success and failure share the same clean-up. The local shared_ptr keeps the resolver alive even
// if the receiver goes away during the wait.
QCoro::Task<LocalShopeeSession> ShopeeLocalLiveReceiver::resolve(qint64 sessionID, ShopeeSite site)
{
    QPointer<ShopeeLocalLiveReceiver> self(this);
    auto resolver = m_makeResolver();
    m_resolver = resolver;
    std::exception_ptr failure;
    LocalShopeeSession session;
    try {
        auto step18 = resolver->resolve(site, sessionID);
        session = co_await std::move(step18);
    } catch (...) {
        failure = std::current_exception();
    }
    resolver->cancel();
    // Must come before m_resolver is touched, since the member no longer exists once the receiver
    // is gone.
    if (!self)
        throw CancellationError();
    m_resolver.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return session;
}

// Follows a link until it reaches the site's live host, whose address is parsed without being
// requested. Only addresses on the short link host are fetched.
QCoro::Task<qint64> ShopeeLocalLiveReceiver::shareSessionID(QString text, ShopeeSite site,
                                                             std::shared_ptr<LocalLiveHTTPSession> http)
{
    QPointer<ShopeeLocalLiveReceiver> self(this);
    QUrl current = ShopeeSite::url(text);
    int redirects = 0;
    for (;;) {
        checkCancelled();
        // Repeated for every hop and before its request, so a redirect to another site is refused
        // without being fetched.
        if (ShopeeSite::from(current) != site)
            throw CommentError(otherSiteText);
        const QString host = current.host().toLower();
        if (host == site.liveHost()) {
            const QUrlQuery query(current);
            // Exactly one session parameter is accepted: "session=12" gives 12, while
            // "session=12&session=13", "session=0", text and numbers too large for qint64 are all
            // refused.
            const QStringList values = query.allQueryItemValues(QLatin1String("session"), QUrl::FullyDecoded);
            bool ok = false;
            const qint64 session = values.size() == 1 ? values.first().toLongLong(&ok) : 0;
            if (current.path(QUrl::FullyDecoded) != QLatin1String("/share") || values.size() != 1 || !ok || session < 1)
                throw CommentError(noSessionText);
            co_return session;
        }
        if (host != site.shortLinkHost())
            throw CommentError(otherSiteText);
        auto step19 = http->send(QNetworkRequest(current), "GET");
        const LocalLiveHTTPResponse response = co_await std::move(step19);
        if (!self)
            throw CancellationError();
        const QUrl location(QString::fromUtf8(response.location), QUrl::StrictMode);
        if (!isRedirect(response.status) || response.location.isEmpty() || !location.isValid())
            throw CommentError(shortLinkText);
        if (redirects == maximumRedirects)
            throw CommentError(tooManyText);
        ++redirects;
        // A relative Location is completed from the address just requested; an absolute one
        // replaces it.
        current = current.resolved(location);
    }
}

// Keeps "not live" apart from "could not tell": an ongoing_live of null returns nothing, while a
// bad or incomplete answer throws. It uses no members after its wait, so the check that the
// receiver still exists is left to the callers.
QCoro::Task<std::optional<qint64>> ShopeeLocalLiveReceiver::ongoing(qint64 uid, ShopeeSite site,
                                                                    std::shared_ptr<LocalLiveHTTPSession> http)
{
    QNetworkRequest request(QUrl(https + site.liveHost() + QLatin1String("/api/v1/shop_page/live/ongoing?uid=") +
                                 QString::number(uid)));
    const QString origin = https + site.liveHost();
    request.setRawHeader("Origin", origin.toUtf8());
    request.setRawHeader("Referer", (origin + u'/').toUtf8());
    request.setRawHeader("Accept", "application/json");
    auto step20 = http->send(request, "GET");
    const LocalLiveHTTPResponse response = co_await std::move(step20);
    const QJsonObject answer = LocalLiveHTTP::json(response.body, response.status);
    const QJsonValue data = answer.value(QLatin1String("data"));
    // A missing ongoing_live key counts as a failed lookup, otherwise a changed or partial answer
    // would be shown as an offline streamer.
    if (ShopeeShopIdentity::integer(answer.value(QLatin1String("err_code"))) != 0 || !data.isObject() ||
        data.toObject().isEmpty() || !data.toObject().contains(QLatin1String("ongoing_live")))
        throw CommentError(lookupText);
    const QJsonValue live = data.toObject().value(QLatin1String("ongoing_live"));
    if (live.isNull())
        co_return std::nullopt;
    const auto session = ShopeeShopIdentity::integer(live.toObject().value(QLatin1String("session_id")));
    if (!live.isObject() || !session || *session < 1)
        throw CommentError(badOngoingText);
    co_return *session;
}

// Each kind of input first yields a site and a uid, then all share the same lookup of the ongoing
// session. A live result fills m_prepared; an offline result or an error leaves it empty.
QCoro::Task<LocalLiveRoom> ShopeeLocalLiveReceiver::inspect(QString input)
{
    QPointer<ShopeeLocalLiveReceiver> self(this);
    m_prepared.reset();
    if (m_http)
        m_http->invalidate();
    const auto http = m_makeSession({});
    m_http = http;
    try {
        const QString text = trimmedUnicode(input);
        ShopeeSite site;
        qint64 uid = 0;
        std::optional<LocalShopeeSession> session;
        std::optional<LocalLiveRoom> shopRoom;
        // A saved identity already holds site and uid, so the browser is needed only if the
        // streamer turns out to be live.
        if (const auto saved = ShopeeSite::savedIdentity(text)) {
            site = saved->first;
            uid = saved->second;
        } else {
            site = ShopeeSite::from(ShopeeSite::url(text));
            if (const auto username = ShopeeShopIdentity::username(text)) {
                // A cancel() that came before the resolver exists could not stop it, so the flag
                // is tested before one is made.
                checkCancelled();
                auto resolver = m_makeResolver();
                m_resolver = resolver;
                std::exception_ptr failure;
                try {
                    auto step21 = resolver->resolveShop(site, *username);
                    shopRoom = co_await std::move(step21);
                } catch (...) {
                    failure = std::current_exception();
                }
                resolver->cancel();
                if (!self)
                    throw CancellationError();
                m_resolver.reset();
                if (failure)
                    std::rethrow_exception(failure);
                uid = shopRoom->id.toLongLong();
            } else {
                // The shared session is resolved to learn who owns it. It may be over by now,
                // which is why the ongoing session is still looked up below.
                auto step22 = shareSessionID(text, site, http);
                const qint64 shared = co_await std::move(step22);
                if (!self)
                    throw CancellationError();
                checkCancelled();
                auto step23 = resolve(shared, site);
                session = co_await std::move(step23);
                const auto owner = ShopeeText::positiveDecimal(session->profile.id);
                if (!owner)
                    throw CommentError(noStreamerText);
                uid = *owner;
            }
        }
        auto step24 = ongoing(uid, site, http);
        const auto current = co_await std::move(step24);
        if (!self)
            throw CancellationError();
        if (current) {
            // Reuses the browser's result where possible: a link to session 100 needs no second
            // resolution if 100 is ongoing, but does if 101 is. Saved identities and shop pages
            // have no session yet and resolve here.
            if (!session || session->sessionID != *current) {
                checkCancelled();
                auto step25 = resolve(*current, site);
                session = co_await std::move(step25);
            }
            // Guards against delivering another streamer's comments: the resolved session must
            // belong to the site and uid that were looked up.
            if (session->site != site || session->profile.id != QString::number(uid))
                throw CommentError(mismatchText);
            checkCancelled();
            m_prepared = session;
            http->invalidate();
            co_return session->profile;
        }
        // Offline: the fullest description already at hand is used, down to a bare id and identity
        // for a saved streamer.
        LocalLiveRoom room;
        if (session) {
            room = session->profile;
        } else if (shopRoom) {
            room = *shopRoom;
        } else {
            room.id = QString::number(uid);
            room.input = ShopeeSite::identity(site, uid);
        }
        // A profile taken from a shared session may still describe that session as live, so state,
        // session id and check time are overwritten.
        room.state = LocalLiveRoom::LiveState::offline;
        room.sessionID.reset();
        room.checkedAt = QDateTime::currentDateTimeUtc();
        http->invalidate();
        co_return room;
    } catch (...) {
        // The local http can be closed even when the receiver is gone; the members below cannot be
        // touched then.
        http->invalidate();
        if (self) {
            m_prepared.reset();
            m_resolver.reset();
        }
        throw;
    }
}

// Returns normally when the streamer is offline, the session ends or a cancel is noticed between
// steps; failures, and cancellations that surface as exceptions, are rethrown after clean-up.
QCoro::Task<void> ShopeeLocalLiveReceiver::run(QString input, LocalLiveEmit emitUpdate)
{
    QPointer<ShopeeLocalLiveReceiver> self(this);
    try {
        emitUpdate(LocalLiveUpdate::makeStatus(queryingText));
        auto step26 = inspect(input);
        LocalLiveRoom room = co_await std::move(step26);
        if (!self)
            throw CancellationError();
        emitUpdate(LocalLiveUpdate::makeRoom(room));
        if (room.state != LocalLiveRoom::LiveState::live || !m_prepared) {
            emitUpdate(LocalLiveUpdate::makeStatus(notLiveText));
            cancel();
            co_return;
        }
        // A copy, because another inspect() would reset m_prepared while this run is still
        // polling.
        const LocalShopeeSession session = *m_prepared;
        const QHash<QString, QString> headers = pollHeaders(session);
        if (m_http)
            m_http->invalidate();
        const auto http = m_makeSession(headers);
        http->addCookies(session.cookies);
        m_http = http;
        emitUpdate(LocalLiveUpdate::makeConnected(connectedPrefix + session.profile.title + dot +
                                                  QString::number(session.sessionID)));
        emitUpdate(LocalLiveUpdate::makeActivity(resolvedText));

        const QString clientID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Lives as long as the run and is passed to every read, so comments can be recognised
        // across polls.
        ShopeeSeenKeys seen;
        QElapsedTimer clock;
        clock.start();
        qint64 nextCheck = m_timing.ongoingCheckMs;
        // A cancel made from the room update above reached only the earlier HTTP session. Calling
        // cancel() again closes the one created since.
        if (m_cancelled) {
            cancel();
            co_return;
        }
        // Integer division drops the remainder: a startTime of 1700000000999 gives the cursor
        // 1700000000.
        qint64 cursor = session.startTime / 1000;
        int polls = 0;
        for (;;) {
            if (clock.elapsed() >= nextCheck) {
                bool numeric = false;
                const qint64 uid = room.id.toLongLong(&numeric);
                if (numeric) {
                    auto step27 = ongoing(uid, session.site, http);
                    const auto current = co_await std::move(step27);
                    if (!self)
                        throw CancellationError();
                    // The state becomes unknown rather than offline because the streamer may
                    // already be live in a different session, which this run's chat room does not
                    // cover.
                    if (!current || *current != session.sessionID) {
                        room.state = LocalLiveRoom::LiveState::unknown;
                        room.checkedAt = QDateTime::currentDateTimeUtc();
                        emitUpdate(LocalLiveUpdate::makeRoom(room));
                        emitUpdate(LocalLiveUpdate::makeStatus(endedText));
                        cancel();
                        co_return;
                    }
                    // Counted from the end of the lookup: with the default 30,000 ms, one that
                    // finishes at 30,400 is followed by the next check at 60,400 or later.
                    nextCheck = clock.elapsed() + m_timing.ongoingCheckMs;
                }
            }
            const QUrl url = ShopeeChatPoll::url(session.site, session.chatroomID, clientID, cursor);
            auto step28 = http->send(QNetworkRequest(url), "GET", {}, pollTimeoutMs);
            const LocalLiveHTTPResponse response = co_await std::move(step28);
            if (!self)
                throw CancellationError();
            const QJsonObject answer = LocalLiveHTTP::json(response.body, response.status);
            ++polls;
            const ShopeeChatPoll::Answer read =
                ShopeeChatPoll::read(answer, cursor, seen, polls == 1, QDateTime::currentDateTimeUtc());
            for (const LocalLiveComment &comment : read.comments)
                emitUpdate(LocalLiveUpdate::makeComment(comment));
            emitUpdate(LocalLiveUpdate::makeActivity(AppText::fill(pollText, {QString::number(polls)})));
            QTimer pause;
            pause.setSingleShot(true);
            // Published before the wait so that cancel() can shorten it. The timer must also be
            // running before waitForTimeout(), which does not wait on an inactive timer.
            m_pause = &pause;
            pause.start(m_timing.pollPauseMs);
            auto step29 = qCoro(pause).waitForTimeout();
            co_await std::move(step29);
            if (!self)
                throw CancellationError();
            // A cancelled pause ends just like a full one, so only the flag tells them apart.
            if (m_cancelled) {
                cancel();
                co_return;
            }
            // The next poll continues from the timestamp of this answer.
            cursor = read.timestamp;
        }
    } catch (...) {
        if (self)
            cancel();
        throw;
    }
}
