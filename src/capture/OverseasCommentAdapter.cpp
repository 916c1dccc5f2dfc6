/*
 * Drives a local live receiver on behalf of one platform and turns what it reports into comment
 * events. A request is first checked by inspecting the room with a throwaway receiver; connecting
 * then starts a second receiver whose run goes on in the background. The run and the connection
 * handed to the caller share one set of flags, which decides which updates still get through and
 * which final status is sent. Comments pass one last filter that drops those without usable
 * identifiers.
 */
#include "OverseasCommentAdapter.h"

#include "CommentSupport.h"
#include "shopee/ShopeeLocalLiveReceiver.h"
#include "core/AppCancellation.h"
#include "models/LiveType.h"

#include <QRegularExpression>

namespace {
const QString incompleteRoomText = QStringLiteral("直播间资料不完整，请重新添加。");

// State of one capture, shared by the update handler, the end of the run and the connection's
// cancel closure. The bools have no lock, so updates and the cancel are expected on the same
// thread.
struct CaptureFlags {
    bool cancelled = false;
    bool connected = false;
    bool ended = false;
};

// Everything the coroutine needs is taken by value or shared pointer, because it outlives the call
// that starts it and must not refer to that caller's locals.
QCoro::Task<void> runCapture(std::shared_ptr<LocalLiveReceiver> receiver, QString input,
                             CommentConnectRequest request, CommentEventHandler onEvent,
                             std::shared_ptr<CaptureFlags> flags, QString platform, QString displayName)
{
    const QString roomID = request.roomId.value_or(QString());
    const LocalLiveEmit handler = [flags, platform, roomID, onEvent](const LocalLiveUpdate &update) {
        // After a cancel nothing more reaches onEvent, even if the receiver still delivers updates
        // while it winds down.
        if (flags->cancelled)
            return;
        switch (update.kind) {
        case LocalLiveUpdate::Kind::room:
            // A live room is no news here; the living status waits for the connected update. Any
            // other state marks the capture as ended: before a connection it is reported as
            // notStarted, after one as stopped.
            if (update.room.state == LocalLiveRoom::LiveState::live)
                return;
            flags->ended = true;
            onEvent(CommentEvent::makeStatus(
                platform, flags->connected ? CommentStatus::stopped : CommentStatus::notStarted));
            return;
        case LocalLiveUpdate::Kind::connected:
            flags->connected = true;
            onEvent(CommentEvent::makeStatus(platform, CommentStatus::living));
            return;
        case LocalLiveUpdate::Kind::comment:
            // Comments count only between the connected update and the end of the live; earlier
            // and later ones are dropped.
            if (!flags->connected || flags->ended)
                return;
            if (const auto event = OverseasCommentAdapter::event(update.comment, platform, roomID))
                onEvent(*event);
            return;
        case LocalLiveUpdate::Kind::status:
        case LocalLiveUpdate::Kind::activity:
            return;
        }
    };
    // Three outcomes are told apart: no value is a normal return, a text is a failure with its own
    // message, and an empty string is a failure that gets the generic message below.
    std::optional<QString> failure;
    try {
        auto running = receiver->run(input, handler);
        co_await std::move(running);
    } catch (const std::exception &error) {
        if (!flags->cancelled && !AppCancellation::isCancellation(error)) {
            failure = commentErrorDescription(error);
        } else if (!flags->cancelled) {
            // The receiver reports a cancellation that this connection did not ask for, so it is
            // treated as a failure without a message of its own.
            failure = QString();
        }
    } catch (...) {
        failure = QString();
    }
    if (!flags->cancelled) {
        if (failure) {
            // A failure without text still has to say something the merchant can read.
            const QString text = failure->trimmed().isEmpty() ? displayName + QStringLiteral(" 弹幕连接失败") : *failure;
            // A failure is reported even if the live had already ended. Without one, disconnected
            // is sent only when no stopped or notStarted status has already told how the capture
            // finished.
            onEvent(CommentEvent::makeError(platform, text));
        } else if (!flags->ended) {
            onEvent(CommentEvent::makeStatus(platform, CommentStatus::disconnected));
        }
    }
    receiver->cancel();
}
} // namespace

OverseasCommentAdapter::OverseasCommentAdapter(QString platformKey, ReceiverMaker makeReceiver)
    : m_platformKey(std::move(platformKey)), m_makeReceiver(std::move(makeReceiver))
{
}

QString OverseasCommentAdapter::displayName() const
{
    // A key that LiveType does not know gets the Shopee label.
    return LiveType::label(LiveType::fromCodeOrKey(m_platformKey).value_or(LiveType::shopee));
}

// Both the room number and the room ID must be present and not empty, otherwise this throws. The
// receiver is addressed by the number, the events by the ID. Only Shopee also passes the eid, as
// the owner of the room.
QString OverseasCommentAdapter::input(const CommentConnectRequest &request) const
{
    if (!request.roomNumber || request.roomNumber->isEmpty() || !request.roomId || request.roomId->isEmpty())
        throw CommentError(incompleteRoomText);
    if (m_platformKey == u"shopee")
        return ShopeeSite::connectionInput(*request.roomNumber, request.eid);
    return *request.roomNumber;
}

// Uses its own receiver for the inspection and cancels it whether the input is refused, the
// inspection fails or it succeeds. The state is judged only after the cancel, so the throw for a
// room that is not live needs no cleanup of its own.
QCoro::Task<CommentConnectRequest> OverseasCommentAdapter::prepare(CommentConnectRequest request)
{
    const std::shared_ptr<LocalLiveReceiver> receiver = m_makeReceiver();
    QString connectionInput;
    try {
        connectionInput = input(request);
    } catch (...) {
        receiver->cancel();
        throw;
    }
    LocalLiveRoom room;
    try {
        auto inspecting = receiver->inspect(connectionInput);
        room = co_await std::move(inspecting);
    } catch (...) {
        receiver->cancel();
        throw;
    }
    receiver->cancel();
    if (room.state != LocalLiveRoom::LiveState::live)
        throw CommentAdapterError::notStarted(displayName());

    // Built afresh rather than copied, so a field of the incoming request that is not assigned
    // here does not survive. The title and avatar come from the room just inspected, with the
    // room's name when the title is empty.
    CommentConnectRequest prepared;
    prepared.platformKey = m_platformKey;
    prepared.roomId = request.roomId;
    prepared.roomNumber = request.roomNumber;
    prepared.eid = request.eid;
    prepared.liveType = request.liveType;
    prepared.displayName = room.title.isEmpty() ? room.name : room.title;
    prepared.roomAvatarURL = room.avatar;
    co_return prepared;
}

QCoro::Task<std::shared_ptr<CommentConnection>> OverseasCommentAdapter::connect(CommentConnectRequest request,
                                                                                            CommentEventHandler onEvent)
{
    const std::shared_ptr<LocalLiveReceiver> receiver = m_makeReceiver();
    // Incomplete input throws here, before any capture has started.
    const QString connectionInput = input(request);
    // QCoro tasks start running at once, so onEvent may be called before the caller has received
    // the connection.
    auto flags = std::make_shared<CaptureFlags>();
    // Runs on by itself; the connection's cancel ends it.
    auto capture = runCapture(receiver, connectionInput, request, std::move(onEvent), flags, m_platformKey, displayName());
    Q_UNUSED(capture);
    co_return std::make_shared<ClosureCommentConnection>(m_platformKey, [flags, receiver] {
        // The flag goes first, so that whatever the receiver emits or throws because of its cancel
        // is already muted.
        flags->cancelled = true;
        receiver->cancel();
    });
}

std::optional<CommentEvent> OverseasCommentAdapter::event(const LocalLiveComment &comment,
                                                                     const QString &platform, const QString &roomID)
{
    const bool facebook = platform == u"facebook";
    const bool tiktok = platform == u"tiktok";
    // Facebook comments need a numeric video ID of 1 to 31 digits without a leading zero, a user
    // ID of the same form behind its prefix, a creation time and a name. The later use of the
    // video ID relies on this check.
    if (facebook) {
        static const QRegularExpression video(QStringLiteral("^[1-9][0-9]{0,30}$"));
        static const QRegularExpression user(QStringLiteral("^facebook:web:[1-9][0-9]{0,30}$"));
        if (!comment.sourceVideoID || !video.match(*comment.sourceVideoID).hasMatch() ||
            !user.match(comment.userID).hasMatch() || !comment.sourceCreatedAt || comment.userName.isEmpty())
            return std::nullopt;
    }
    if (!comment.canPrint || comment.initial)
        return std::nullopt;
    // On TikTok the stable ID identifies the viewer, and a comment without one is dropped below;
    // its userID is kept only as account name and shortId.
    const QString platformUserID = tiktok ? comment.stableUserID.value_or(QString()) : comment.userID;
    if (roomID.isEmpty() || comment.id.isEmpty() || platformUserID.isEmpty() || platformUserID == u"0")
        return std::nullopt;

    CommentEvent event;
    // Platform and room are part of the ID, so equal message IDs in two rooms stay apart: message
    // 5 in room 77 gives "tiktok:77:5".
    event.eventId = platform + u':' + roomID + u':' + comment.id;
    event.platform = platform;
    event.event = CommentEventKind::chat;
    event.roomId = roomID;
    event.platformRoomId = facebook ? QStringLiteral("facebook:video:") + *comment.sourceVideoID : roomID;
    event.messageId = comment.id;
    event.userId = platformUserID;
    event.userName = comment.userName;
    if (tiktok)
        event.userAccountName = comment.userID;
    event.content = comment.text;
    // The keys are present for every platform; where a value does not apply it is an empty string
    // or 0.
    event.rawPayload = {
        {QStringLiteral("facebookVideoId"), comment.sourceVideoID.value_or(QString())},
        {QStringLiteral("facebookCreatedAt"),
         qint64(comment.sourceCreatedAt ? comment.sourceCreatedAt->toSecsSinceEpoch() : 0)},
        {QStringLiteral("shortId"), tiktok ? comment.userID : QString()},
        {QStringLiteral("danmuUserName"),
         platform == u"shopee" ? comment.danmuUserName.value_or(comment.userName) : QString()},
    };
    event.createdAt = comment.receivedAt;
    return event;
}
