/*
 * Splits connecting to a Facebook room into two steps that must run in order: prepare() gets a
 * confirmed session from a bootstrap and keeps it under a key built from the request, and
 * connect() takes it out and wires a receiver around it. A kept session serves one connect() at
 * most, so the next needs a new prepare(). The receiver gets the session through a one-shot
 * FacebookPreparedBootstrap, while later confirmations go through reconfirm(), which makes a new
 * bootstrap each time.
 */
#include "FacebookCommentAdapter.h"

#include "FacebookChromiumBootstrap.h"
#include "FacebookProtocol.h"
#include "capture/OverseasCommentAdapter.h"

namespace {
bool isFresh(const QDateTime &capturedAt, const QDateTime &now)
{
    // A capture time later than now gives a negative age and counts as stale; an age of exactly
    // 120000 ms still passes, 120001 does not.
    const qint64 age = capturedAt.msecsTo(now);
    return age >= 0 && age <= FacebookCommentAdapter::freshForMs;
}

// A fresh browser run must find the same video, still live; the browser is closed either way.
QCoro::Task<void> reconfirm(FacebookCommentAdapter::BootstrapMaker makeBootstrap,
                            std::optional<FacebookOwnedRoom> expected, QString roomNumber, QString videoID)
{
    const std::shared_ptr<FacebookBootstrapping> bootstrap = makeBootstrap(expected);
    FacebookSession confirmed;
    try {
        auto preparing = bootstrap->prepare(roomNumber);
        confirmed = co_await std::move(preparing);
    } catch (...) {
        bootstrap->cancel();
        throw;
    }
    // Cancelled before the check, so a changed or ended live also leaves no bootstrap running when
    // the error is thrown.
    bootstrap->cancel();
    if (confirmed.room.id != videoID || confirmed.room.state != LocalLiveRoom::LiveState::live)
        throw CommentError(FacebookCommentAdapter::roomChangedText());
}
} // namespace

QString FacebookCommentAdapter::roomChangedText() { return QStringLiteral("Facebook 直播间已变化，请重新连接。"); }
QString FacebookCommentAdapter::expiredText() { return QStringLiteral("Facebook 直播验证已过期，请重新连接。"); }

FacebookPreparedBootstrap::FacebookPreparedBootstrap(std::optional<FacebookSession> context,
                                                     std::shared_ptr<FacebookClock> clock, FacebookEndpoints endpoints)
    : m_context(std::move(context)), m_clock(std::move(clock)), m_endpoints(std::move(endpoints))
{
}

QCoro::Task<FacebookSession> FacebookPreparedBootstrap::prepare(QString input)
{
    // The session is taken out before any check, so a call that is then refused uses it up as
    // well.
    const std::optional<FacebookSession> context = std::exchange(m_context, std::nullopt);
    if (!context)
        FacebookProtocol::fail();
    const std::optional<QString> video = FacebookProtocol::video(input, m_endpoints);
    if (!video || *video != context->room.id || !isFresh(context->capturedAt, m_clock->now()))
        FacebookProtocol::fail();
    co_return *context;
}

FacebookCommentAdapter::BootstrapMaker FacebookCommentAdapter::browserBootstrapMaker()
{
    return [](std::optional<FacebookOwnedRoom> expected) -> std::shared_ptr<FacebookBootstrapping> {
        return std::make_shared<FacebookChromiumBootstrap>(std::move(expected));
    };
}

FacebookCommentAdapter::FacebookCommentAdapter(BootstrapMaker makeBootstrap,
                                                           std::shared_ptr<FacebookClock> clock,
                                                           FacebookEndpoints endpoints)
    : m_makeBootstrap(std::move(makeBootstrap)), m_clock(std::move(clock)), m_endpoints(std::move(endpoints))
{
}

QString FacebookCommentAdapter::requestKey(const CommentConnectRequest &request)
{
    // A missing field and an empty one give the same key: room id "7", number "abc" and no live
    // session give "7", "abc" and an empty part, joined by newlines.
    return request.roomId.value_or(QString()) + u'\n' + request.roomNumber.value_or(QString()) + u'\n' +
           request.liveSession.value_or(QString());
}

QCoro::Task<CommentConnectRequest> FacebookCommentAdapter::prepare(CommentConnectRequest request)
{
    // Dropped first, so a preparation that fails later leaves no older session for connect() to
    // pick up.
    m_prepared.reset();
    const QUuid generation = QUuid::createUuid();
    // A second prepare() may start while this one waits for its bootstrap. It replaces the
    // generation, and the older call then throws instead of storing its session over the newer
    // one.
    m_generation = generation;
    if (!request.roomId || request.roomId->isEmpty() || !request.roomNumber)
        FacebookProtocol::fail();
    const QString roomNumber = *request.roomNumber;
    const FacebookRoomBinding binding = FacebookRoomBinding::read(request.liveSession, roomNumber, m_endpoints);
    const std::shared_ptr<FacebookBootstrapping> bootstrap = m_makeBootstrap(binding.expectedRoom());
    FacebookSession session;
    try {
        auto preparing = bootstrap->prepare(roomNumber);
        session = co_await std::move(preparing);
    } catch (...) {
        bootstrap->cancel();
        throw;
    }
    bootstrap->cancel();
    // The adapter outlives every preparation (the registry keeps it), so `this` is still here.
    if (m_generation != generation)
        throw CommentError(roomChangedText());
    const std::optional<QString> video = FacebookProtocol::video(roomNumber, m_endpoints);
    if (!video || *video != session.room.id || session.room.state != LocalLiveRoom::LiveState::live)
        throw CommentError(roomChangedText());
    m_prepared = Prepared{requestKey(request), session};
    co_return request;
}

QCoro::Task<std::shared_ptr<CommentConnection>> FacebookCommentAdapter::connect(CommentConnectRequest request,
                                                                                            CommentEventHandler onEvent)
{
    const std::optional<Prepared> prepared = std::exchange(m_prepared, std::nullopt);
    if (!prepared || prepared->key != requestKey(request) || !isFresh(prepared->session.capturedAt, m_clock->now()))
        throw CommentError(expiredText());
    const QString roomNumber = request.roomNumber.value_or(QString());
    const FacebookRoomBinding binding = FacebookRoomBinding::read(request.liveSession, roomNumber, m_endpoints);

    // The lambdas below hold copies and not `this`, so they depend neither on the adapter's
    // lifetime nor on a later prepare().
    const FacebookSession session = prepared->session;
    const BootstrapMaker makeBootstrap = m_makeBootstrap;
    const std::shared_ptr<FacebookClock> clock = m_clock;
    const FacebookEndpoints endpoints = m_endpoints;
    const std::optional<FacebookOwnedRoom> expected = binding.expectedRoom();
    const QString videoID = session.room.id;
    const FacebookLocalLiveReceiver::Revalidate revalidate = [makeBootstrap, expected, roomNumber, videoID] {
        return reconfirm(makeBootstrap, expected, roomNumber, videoID);
    };
    auto adapter = std::make_shared<OverseasCommentAdapter>(
        platformKey(), [session, clock, endpoints, revalidate]() -> std::shared_ptr<LocalLiveReceiver> {
            // Each call of the factory wraps the same session anew, but its age still counts from
            // the original capture, so a call made after 120 s yields a bootstrap that refuses.
            auto bootstrap = std::make_shared<FacebookPreparedBootstrap>(session, clock, endpoints);
            return std::make_shared<FacebookLocalLiveReceiver>(bootstrap, true, revalidate, endpoints, clock);
        });
    auto connecting = adapter->connect(request, std::move(onEvent));
    co_return co_await std::move(connecting);
}
