// The inflater's own bounds: every gzip stream ends as its whole content, at most 8 MiB, or a
// CommentError. zlib is not built for coverage, so random bytes teach the fuzzer little about a
// stream; the streams here are made from the input instead, and the input shapes them:
//   byte 0, bits 0-1: 0 the rest as it is (not gzip: handed back unchanged)
//                     1 one gzip member of the rest: inflated whole
//                     2 the first bytes of the rest repeated to a length near the 8 MiB bound
//                       (bytes 1-2): whole below the bound, refused above it
//                     3 a gzip member of the rest cut short (bit 4) or with one byte changed, at a
//                       place bytes 1-2 name: refused, or whole when the change left the content
//           bits 2-3: the compression level (stored, fastest, default, best; near the bound only
//                     stored or fastest: the best level takes seconds over 8 MiB of repeats)
#include "capture/CommentSupport.h"
#include "capture/LocalLiveWire.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {
constexpr int levels[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
// The repeated pattern stays within deflate's window, so a stream near the bound stays small.
constexpr qsizetype patternBytes = 256;

// A gzip member of `content` repeated to `length` bytes, the last copy cut; empty when zlib
// refuses.
QByteArray gzip(QByteArrayView content, qsizetype length, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    char buffer[64 * 1024];
    qsizetype fed = 0;
    int result = Z_OK;
    do {
        const qsizetype chunk = content.isEmpty() ? 0 : std::min(content.size(), length - fed);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
        stream.avail_in = uInt(chunk);
        fed += chunk;
        const int flush = fed >= length || content.isEmpty() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 && result != Z_STREAM_ERROR);
    } while (fed < length && result != Z_STREAM_ERROR);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// The inflater's answer: its output, or none when it refused with a CommentError.
std::optional<QByteArray> inflated(QByteArrayView stream)
{
    try {
        QByteArray out = LocalLiveWire::inflate(stream);
        if (out.size() > LocalLiveWire::maximumBytes)
            __builtin_trap();
        return out;
    } catch (const CommentError &) {
        return std::nullopt;
    }
}

// True when `out` is `pattern` repeated to its length.
bool repeats(const QByteArray &out, QByteArrayView pattern)
{
    for (qsizetype at = 0; at < out.size(); at += pattern.size()) {
        const qsizetype n = std::min(pattern.size(), out.size() - at);
        if (std::memcmp(out.constData() + at, pattern.constData(), size_t(n)) != 0)
            return false;
    }
    return true;
}

quint16 place(const uint8_t *data, size_t size)
{
    return size >= 3 ? quint16(data[1] | (data[2] << 8)) : 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int shape = data[0];
    const int level = levels[(shape >> 2) & 3];
    const QByteArrayView rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (shape & 3) {
    case 0: {
        const auto out = inflated(rest);
        if (!CommentHTTP::isGzipPayload(rest) && (!out || *out != rest.toByteArray()))
            __builtin_trap();
        break;
    }
    case 1: {
        const QByteArray stream = gzip(rest, rest.size(), level);
        if (stream.isEmpty())
            return 0;
        const auto out = inflated(stream);
        if (!out || *out != rest.toByteArray())
            __builtin_trap();
        break;
    }
    case 2: {
        if (size < 4)
            return 0;
        // Within 128 KiB of the bound on either side: two of the inflater's steps.
        const qsizetype length = LocalLiveWire::maximumBytes - 128 * 1024 + qsizetype(place(data, size)) * 4;
        const QByteArrayView pattern = rest.sliced(2).first(std::min(patternBytes, rest.size() - 2));
        // Whole patterns, fed to zlib in blocks of about 64 KiB rather than one by one.
        QByteArray block;
        while (block.size() < 64 * 1024)
            block.append(pattern);
        const QByteArray stream = gzip(block, length, levels[(shape >> 2) & 1]);
        if (stream.isEmpty())
            return 0;
        const auto out = inflated(stream);
        const bool fits = length <= LocalLiveWire::maximumBytes;
        if (fits != out.has_value() || (out && (out->size() != length || !repeats(*out, pattern))))
            __builtin_trap();
        break;
    }
    case 3: {
        if (size < 4)
            return 0;
        const QByteArrayView content = rest.sliced(2);
        QByteArray stream = gzip(content, content.size(), level);
        if (stream.isEmpty())
            return 0;
        const qsizetype at = place(data, size) % stream.size();
        if (shape & 0x10)
            stream.truncate(at);
        else
            stream[at] = char(stream[at] ^ (data[3] | 1));
        const auto out = inflated(stream);
        // Without the gzip signature the bytes come back as they are; with it, the member's check
        // sum and length leave no outcome but the content or a refusal.
        const QByteArray expected = CommentHTTP::isGzipPayload(stream) ? content.toByteArray() : stream;
        if (out && *out != expected)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
