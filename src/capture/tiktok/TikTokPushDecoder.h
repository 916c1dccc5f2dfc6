#pragma once

// What the TikTok receiver does with one binary push message: read the frame, inflate the
// response, acknowledge it when asked, end the run on a control message, and turn chat
// messages into comments, each message id once.

#include "capture/LocalLiveReceiver.h"

#include <QByteArrayView>
#include <deque>
#include <functional>
#include <unordered_set>

// Message ids already delivered in one run, at most `capacity`; the oldest is forgotten first.
class TikTokDedupState {
public:
    static constexpr qsizetype capacity = 4096;
    // True when the message id is new (and now remembered). Ids stand for their decimal keys.
    bool insert(quint64 messageID);
    qsizetype size() const { return qsizetype(m_order.size()); }

private:
    std::unordered_set<quint64> m_seen;
    std::deque<quint64> m_order;
};

class TikTokPushDecoder {
public:
    enum class Outcome { continued, liveEnded };
    // Sends one acknowledgement frame; false when the send failed.
    using AckSender = std::function<bool(const QByteArray &frame)>;

    // Throws CommentError for a message that cannot be read or inflated and URLError
    // for an acknowledgement that could not be sent. `room` is updated when the live ends.
    static Outcome process(QByteArrayView message, LocalLiveRoom &room, quint64 roomID, TikTokDedupState &dedup,
                           const AckSender &sendAck, int &acknowledgements, const LocalLiveEmit &emitUpdate);

    static QString liveEndedText();
};
