// The inflater's own bounds: every gzip stream ends as its whole content, at most 8 MiB, or a
// CommentError. zlib is not built for coverage, so random bytes teach the fuzzer little about a
// stream; the streams here are made from the input instead, and the input shapes them:
//   byte 0, bits 0-1: 0 the rest as it is (not gzip: handed back unchanged)
//                     1 one gzip member of the rest: inflated whole
//                     2 a stream near the 8 MiB bound: a fixed part made once, then the first
//                       bytes of the rest repeated to a length (bytes 1-2) that ends it within
//                       128 KiB of the bound: whole below the bound, refused above it
//                     3 a gzip member of the rest cut short (bit 4) or with one byte changed, at a
//                       place bytes 1-2 name: refused, or whole when the change left the content
//           bits 2-3: the compression level (stored, fastest, default, best; for the input's
//                     part near the bound only stored or fastest: the best level is slow on repeats)
#include "capture/CommentSupport.h"
#include "capture/LocalLiveWire.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace {
constexpr int levels[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
// The repeated pattern stays within deflate's window, so a stream near the bound stays small.
constexpr qsizetype patternBytes = 256;

// Where a near-bound stream's own part begins: what comes before is the same for every input.
constexpr qsizetype nearBoundStart = LocalLiveWire::maximumBytes - 128 * 1024;

// `content` repeated to `length` bytes, the last copy cut, deflated with `windowBits` and ended
// with `finalFlush`; empty when zlib refuses.
QByteArray deflated(QByteArrayView content, qsizetype length, int level, int windowBits, int finalFlush)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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
        const int flush = fed >= length || content.isEmpty() ? finalFlush : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 && result != Z_STREAM_ERROR);
    } while (fed < length && result != Z_STREAM_ERROR);
    deflateEnd(&stream);
    return result == (finalFlush == Z_FINISH ? Z_STREAM_END : Z_OK) ? out : QByteArray();
}

// A gzip member of `content` repeated to `length` bytes, the last copy cut; empty when zlib
// refuses.
QByteArray gzip(QByteArrayView content, qsizetype length, int level)
{
    return deflated(content, length, level, 15 + 16, Z_FINISH);
}

// The content every near-bound stream starts with: every byte value in turn.
QByteArray fixedPattern()
{
    QByteArray pattern(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        pattern[i] = char(i);
    return pattern;
}

// The fixed part of the near-bound streams and the content it stands for: raw deflate at the
// fastest level, ended by a full flush, so whole bytes and no reference back and any raw deflate
// stream may follow it. Compressing 8 MiB for every input kept the fuzzer to a few inputs a
// second; this is made once. (Stored, it would be 8 MiB to copy into every input's stream.)
struct NearBoundPrefix {
    QByteArray body;
    QByteArray content;
    uLong crc = 0;
};

const NearBoundPrefix &nearBoundPrefix()
{
    static const NearBoundPrefix prefix = [] {
        NearBoundPrefix made;
        made.content.reserve(nearBoundStart);
        while (made.content.size() < nearBoundStart)
            made.content.append(fixedPattern());
        made.content.truncate(nearBoundStart);
        made.body = deflated(made.content, made.content.size(), 1, -15, Z_FULL_FLUSH);
        made.crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(made.content.constData()),
                         uInt(made.content.size()));
        return made;
    }();
    return prefix;
}

void appendLittleEndian(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// One gzip member of the fixed part followed by `tail`, the tail deflated at `level`; empty when
// zlib refuses.
QByteArray nearBoundStream(const QByteArray &tail, int level)
{
    const NearBoundPrefix &prefix = nearBoundPrefix();
    const QByteArray body = deflated(tail, tail.size(), level, -15, Z_FINISH);
    if (prefix.body.isEmpty() || body.isEmpty())
        return {};
    QByteArray stream("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    stream.reserve(stream.size() + prefix.body.size() + body.size() + 8);
    stream.append(prefix.body);
    stream.append(body);
    const uLong tailCrc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(tail.constData()), uInt(tail.size()));
    appendLittleEndian(stream, quint32(crc32_combine(prefix.crc, tailCrc, z_off_t(tail.size()))));
    appendLittleEndian(stream, quint32(nearBoundStart + tail.size()));
    return stream;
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
        QByteArray tail;
        tail.reserve(length - nearBoundStart + pattern.size());
        while (tail.size() < length - nearBoundStart)
            tail.append(pattern);
        tail.truncate(length - nearBoundStart);
        const QByteArray stream = nearBoundStream(tail, levels[(shape >> 2) & 1]);
        if (stream.isEmpty())
            return 0;
        const auto out = inflated(stream);
        const bool fits = length <= LocalLiveWire::maximumBytes;
        if (fits != out.has_value() ||
            (out && (out->size() != length || QByteArrayView(*out).first(nearBoundStart) != nearBoundPrefix().content ||
                     QByteArrayView(*out).sliced(nearBoundStart) != tail)))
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
