// Any binary push message ends as comments, an end of the live or a clear error. Each input starts
// from a fresh state, so an input found to fail fails again on its own: its first byte fills the
// run's de-duplication memory with that many times 17 message ids (up to past its capacity), the
// rest is the message.
#include "capture/tiktok/TikTokPushDecoder.h"
#include "capture/CommentSupport.h"
#include "core/URLError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    TikTokDedupState dedup;
    for (quint64 id = 1; id <= quint64(data[0]) * 17; ++id)
        dedup.insert(id);
    const QByteArrayView message(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    LocalLiveRoom room;
    room.state = LocalLiveRoom::LiveState::live;
    int acknowledgements = 0;
    int comments = 0;
    try {
        TikTokPushDecoder::process(
            message, room, 7, dedup, [](const QByteArray &frame) { return frame.size() < 64; }, acknowledgements,
            [&comments](const LocalLiveUpdate &update) {
                if (update.kind == LocalLiveUpdate::Kind::comment && update.comment.text.isEmpty())
                    __builtin_trap();
                ++comments;
            });
    } catch (const CommentError &) {
    } catch (const URLError &) {
    }
    if (dedup.size() > TikTokDedupState::capacity)
        __builtin_trap();
    return 0;
}
