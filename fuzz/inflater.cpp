// Any bytes given to the inflater end as at most 8 MiB of output or a CommentError.
#include "capture/LocalLiveWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Half of the inputs get the gzip signature so the inflater is actually reached.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (size > 0 && (data[0] & 1))
        bytes.prepend("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    try {
        const QByteArray out = LocalLiveWire::inflate(bytes);
        if (out.size() > LocalLiveWire::maximumBytes)
            __builtin_trap();
    } catch (const CommentError &) {
    }
    return 0;
}
