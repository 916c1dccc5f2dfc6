// Any bytes given to the Facebook gateway codec end as a packet, frame parts or fields, or as a
// CommentError / FacebookJsonError, within bounds; comments decode or fail the same way.
#include "capture/facebook/FacebookProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        FacebookProtocol::parts(bytes);
    } catch (const CommentError &) {
    }
    try {
        FacebookProtocol::compact(bytes);
    } catch (const CommentError &) {
    }
    try {
        const FacebookProtocol::Packet packet = FacebookProtocol::response(FacebookProtocol::frame(13, bytes, 0));
        if (packet.data.size() > FacebookProtocol::maximumItems)
            __builtin_trap();
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        for (const QJsonObject &object : packet.data) {
            try {
                FacebookProtocol::comment(object, QStringLiteral("12345"), now, now);
            } catch (const CommentError &) {
            }
        }
    } catch (const CommentError &) {
    } catch (const FacebookJsonError &) {
    }
    return 0;
}
