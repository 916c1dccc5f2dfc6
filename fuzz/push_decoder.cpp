// Any binary push message ends as comments, an end of the live or a clear error.
#include "capture/tiktok/TikTokPushDecoder.h"
#include "capture/CommentSupport.h"
#include "core/URLError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TikTokDedupState dedup;
    const QByteArrayView message(reinterpret_cast<const char *>(data), qsizetype(size));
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
