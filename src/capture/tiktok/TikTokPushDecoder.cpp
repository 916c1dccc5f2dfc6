/*
 * Decodes one binary push frame, acknowledges it if asked, and turns its messages into comment
 * updates or the end of the live. process() peels three protobuf layers in turn: the frame, its
 * possibly gzipped response, and the message envelopes in that response. Chat bodies go to
 * handleChat(), which drops unusable or repeated ones with the help of the TikTokDedupState the
 * caller keeps for the whole run. The decoding uses byte views, so the frame and the inflated
 * buffer must live until process() returns.
 */
#include "TikTokPushDecoder.h"

#include "capture/LocalLiveWire.h"
#include "core/URLError.h"

namespace {
const QString liveEnded = QStringLiteral("直播已结束或被暂停");
const QString anonymousUserName = QStringLiteral("用户");
constexpr QByteArrayView msgType = "msg";
constexpr QByteArrayView chatMethod = "WebcastChatMessage";
constexpr QByteArrayView controlMethod = "WebcastControlMessage";

// First length-delimited field `number` and first varint field of two numbers, in one walk.
struct ChatFields {
    // These are views into the message body, not copies. The first occurrence of a field is kept
    // and later ones are ignored, as in the other walks here.
    std::optional<QByteArrayView> common, user, text;
};

// Gathers the fields from the body, its common part, the envelope and the user, then filters, and
// only at the end emits. A chat without a usable ID or text, or from another room, is skipped
// silently so that one odd message does not end the run.
void handleChat(QByteArrayView body, QByteArrayView envelope, quint64 roomID, TikTokDedupState &dedup,
                const LocalLiveEmit &emitUpdate)
{
    ChatFields chat;
    {
        ProtoReader reader(body);
        ProtoFieldView field;
        while (reader.next(field)) {
            if (field.wireType != 2)
                continue;
            if (field.number == 1 && !chat.common)
                chat.common = field.data;
            else if (field.number == 2 && !chat.user)
                chat.user = field.data;
            else if (field.number == 3 && !chat.text)
                chat.text = field.data;
        }
    }
    std::optional<quint64> messageID, messageRoom;
    if (chat.common) {
        ProtoReader reader(*chat.common);
        ProtoFieldView field;
        while (reader.next(field)) {
            if (field.wireType != 0)
                continue;
            if (field.number == 2 && !messageID)
                messageID = field.varint;
            else if (field.number == 3 && !messageRoom)
                messageRoom = field.varint;
        }
    }
    std::optional<quint64> envelopeID, initialFlag;
    {
        ProtoReader reader(envelope);
        ProtoFieldView field;
        while (reader.next(field)) {
            if (field.wireType != 0)
                continue;
            if (field.number == 3 && !envelopeID)
                envelopeID = field.varint;
            else if (field.number == 6 && !initialFlag)
                initialFlag = field.varint;
        }
    }
    std::optional<quint64> userNumber;
    std::optional<QByteArrayView> nickname, handle;
    if (chat.user) {
        ProtoReader reader(*chat.user);
        ProtoFieldView field;
        while (reader.next(field)) {
            if (field.number == 1 && field.wireType == 0 && !userNumber)
                userNumber = field.varint;
            else if (field.number == 3 && field.wireType == 2 && !nickname)
                nickname = field.data;
            else if (field.number == 38 && field.wireType == 2 && !handle)
                handle = field.data;
        }
    }

    // The envelope's ID stands in only when the common part has none. An ID of 0 there is taken as
    // given and drops the message, even if the envelope holds 55.
    const std::optional<quint64> id = messageID ? messageID : envelopeID;
    if (!id || *id == 0)
        return;
    // A missing or zero room number is accepted; only a different, non-zero one rules the message
    // out.
    if (messageRoom && *messageRoom != 0 && *messageRoom != roomID)
        return;
    if (!chat.text)
        return;
    const auto text = ProtoFields::utf8Text(*chat.text);
    if (!text || text->isEmpty())
        return;
    // The ID is recorded after all the other checks, so a message that was skipped does not use up
    // a place or block a later usable one with the same ID.
    if (!dedup.insert(*id))
        return;
    const QString key = QString::number(*id);

    LocalLiveComment comment;
    comment.id = key;
    // stableUserID is the numeric user ID, or "0" without one. userID prefers the handle and falls
    // back to the same number.
    const QString stable = userNumber ? QString::number(*userNumber) : QStringLiteral("0");
    const auto handleText = handle ? ProtoFields::utf8Text(*handle) : std::nullopt;
    comment.userID = handleText ? *handleText : stable;
    const auto nicknameText = nickname ? ProtoFields::utf8Text(*nickname) : std::nullopt;
    comment.userName = nicknameText ? *nicknameText : anonymousUserName;
    comment.text = *text;
    // A missing flag and every value other than 1 mean that the comment is not an initial one.
    comment.initial = initialFlag && *initialFlag == 1;
    comment.stableUserID = stable;
    comment.canPrint = true;
    emitUpdate(LocalLiveUpdate::makeComment(std::move(comment)));
}
} // namespace

// Returns true the first time an ID is seen. m_seen answers the lookup and m_order remembers the
// order of arrival; both must hold the same IDs, or evictions would remove the wrong ones.
bool TikTokDedupState::insert(quint64 messageID)
{
    if (m_seen.empty())
        m_seen.reserve(size_t(capacity) * 2);
    if (m_seen.count(messageID))
        return false;
    // The oldest ID makes room before the new one enters. With a capacity of 3, the IDs 1, 2, 3, 4
    // leave 2, 3, 4, and 1 would be accepted again. Seeing an ID again does not renew its place.
    if (qsizetype(m_order.size()) >= capacity) {
        m_seen.erase(m_order.front());
        m_order.pop_front();
    }
    m_seen.insert(messageID);
    m_order.push_back(messageID);
    return true;
}

QString TikTokPushDecoder::liveEndedText() { return liveEnded; }

// The caller's room is changed only when the live has ended. The result tells run() whether to go
// on; an acknowledgement that cannot be sent is thrown.
TikTokPushDecoder::Outcome TikTokPushDecoder::process(QByteArrayView message, LocalLiveRoom &room, quint64 roomID,
                                                      TikTokDedupState &dedup, const AckSender &sendAck,
                                                      int &acknowledgements, const LocalLiveEmit &emitUpdate)
{
    std::optional<quint64> logID;
    std::optional<QByteArrayView> payloadType, payload;
    {
        ProtoReader reader(message);
        ProtoFieldView field;
        while (reader.next(field)) {
            if (field.number == 2 && field.wireType == 0 && !logID)
                logID = field.varint;
            else if (field.number == 7 && field.wireType == 2 && !payloadType)
                payloadType = field.data;
            else if (field.number == 8 && field.wireType == 2 && !payload)
                payload = field.data;
        }
    }
    // Frames of another type, or without a payload, are passed over before any acknowledgement is
    // considered.
    if (!payloadType || *payloadType != msgType || !payload)
        return Outcome::continued;

    // Plain payloads are read in place; only gzip ones are inflated into a buffer of their own.
    QByteArray inflated;
    QByteArrayView response = *payload;
    if (CommentHTTP::isGzipPayload(*payload)) {
        // The buffer is declared outside this branch because response, and every view taken from
        // it below, points into it.
        inflated = LocalLiveWire::inflate(*payload);
        response = inflated;
    }

    std::optional<QByteArrayView> ackPayload;
    std::optional<quint64> ackWanted;
    {
        ProtoReader reader(response);
        ProtoFieldView field;
        while (reader.next(field)) {
            if (field.number == 5 && field.wireType == 2 && !ackPayload)
                ackPayload = field.data;
            else if (field.number == 9 && field.wireType == 0 && !ackWanted)
                ackWanted = field.varint;
        }
    }
    // A separate walk finds the request first, so the acknowledgement goes out before any message
    // is handled. It returns field 5 of the response and the frame's log ID, or empty bytes and 0
    // where they are missing.
    if (ackWanted && *ackWanted == 1) {
        const QByteArray frame = LocalLiveWire::frame(QStringLiteral("ack"), ackPayload.value_or(QByteArrayView()),
                                                      logID.value_or(0));
        // A failed send stops here, before any comment of this response has been emitted.
        if (!sendAck(frame))
            throw URLError(URLError::Code::other, QStringLiteral("The acknowledgement could not be sent."));
        ++acknowledgements;
    }

    // The end of the live is reported only once the whole response has been read: bytes that do
    // not decode after the control message fail the run instead of finishing the live.
    bool ended = false;
    ProtoReader reader(response);
    ProtoFieldView field;
    while (reader.next(field)) {
        if (field.number != 1 || field.wireType != 2)
            continue;
        const QByteArrayView envelope = field.data;
        std::optional<QByteArrayView> method, body;
        {
            ProtoReader inner(envelope);
            ProtoFieldView part;
            while (inner.next(part)) {
                if (part.wireType != 2)
                    continue;
                if (part.number == 1 && !method)
                    method = part.data;
                else if (part.number == 2 && !body)
                    body = part.data;
            }
        }
        // Only the two known names matter, so the method is compared as bytes.
        if (!body || !method)
            continue;
        if (*method == controlMethod) {
            // Field 2 of a control message is the action. Only 3 and 4 end the live; others are
            // ignored.
            const auto action = ProtoReader::firstVarint(*body, 2);
            if (action && (*action == 3 || *action == 4))
                ended = true;
            continue;
        }
        // Chats ahead of the control message have already been emitted; those after it in the same
        // response are left out.
        if (*method == chatMethod && !ended)
            handleChat(*body, envelope, roomID, dedup, emitUpdate);
    }
    if (!ended)
        return Outcome::continued;
    // The room is the caller's own object, so run() sees it offline too. The update carries the
    // new state first and the status text follows.
    room.state = LocalLiveRoom::LiveState::offline;
    room.checkedAt = QDateTime::currentDateTimeUtc();
    emitUpdate(LocalLiveUpdate::makeRoom(room));
    emitUpdate(LocalLiveUpdate::makeStatus(liveEnded));
    return Outcome::liveEnded;
}
