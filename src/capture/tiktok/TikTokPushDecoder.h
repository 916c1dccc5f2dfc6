#pragma once

// What the TikTok receiver does with one binary push message: read the frame, inflate the
// response, acknowledge it when asked, end the run on a control message, and turn chat
// messages into comments, each message id once.

#include "capture/LocalLiveReceiver.h"

#include <QByteArrayView>
#include <QSet>
#include <deque>
#include <functional>

// Message ids already delivered in one run, at most `capacity`; the oldest is forgotten first.
class TikTokDedupState {
public:
    static constexpr qsizetype capacity = 4096;
    // True when the key is new (and now remembered).
    bool insert(const QString &key);
    qsizetype size() const { return m_order.size(); }

private:
    QSet<QString> m_seen;
    std::deque<QString> m_order;
};

class TikTokPushDecoder {
public:
    enum class Outcome { continued, liveEnded };
    // Sends one acknowledgement frame; false when the send failed.
    using AckSender = std::function<bool(const QByteArray &frame)>;

    // Throws NativeDanmakuError for a message that cannot be read or inflated and URLError
    // for an acknowledgement that could not be sent. `room` is updated when the live ends.
    static Outcome process(QByteArrayView message, LocalLiveRoom &room, quint64 roomID, TikTokDedupState &dedup,
                           const AckSender &sendAck, int &acknowledgements, const LocalLiveEmit &emitUpdate);

    static QString liveEndedText();
};
