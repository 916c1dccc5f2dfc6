/*
 * Walks protobuf buffers field by field, inflates gzip payloads and builds the push frame.
 * ProtoReader moves one position forward through the buffer: each next() reads a key, then a
 * varint or a span of bytes, and the lookups and fields() are loops over it. Nested messages are
 * not entered; their bytes come back as data for another reader. Malformed fields and failed
 * inflation end in a CommentError rather than a partial result.
 */
#include "LocalLiveWire.h"

#include <zlib.h>

namespace {
const QString tooLargeText = QStringLiteral("弹幕数据超过大小限制。");
const QString truncatedText = QStringLiteral("弹幕数据不完整。");
const QString overflowText = QStringLiteral("弹幕整数溢出。");
const QString invalidFieldText = QStringLiteral("弹幕字段无效。");
const QString unsupportedTypeText = QStringLiteral("弹幕字段类型不支持。");
const QString incompleteFieldText = QStringLiteral("弹幕字段不完整。");
const QString inflateInitText = QStringLiteral("无法初始化弹幕解压。");
const QString inflateFailedText = QStringLiteral("弹幕解压失败。");
const QString inflatedTooLargeText = QStringLiteral("解压后的弹幕过大。");
constexpr qsizetype inflateStep = 64 * 1024;
} // namespace

ProtoReader::ProtoReader(QByteArrayView buffer)
    : m_begin(reinterpret_cast<const quint8 *>(buffer.data())), m_position(m_begin), m_end(m_begin + buffer.size())
{
    if (buffer.size() > LocalLiveWire::maximumBytes)
        throw CommentError(tooLargeText);
}

// Each byte gives seven bits, lowest group first, and its high bit says that another byte follows:
// AC 02 reads as 0x2C + (2 << 7) = 300.
quint64 ProtoReader::readVarint()
{
    quint64 value = 0;
    for (int index = 0; index < 10; ++index) {
        if (m_position >= m_end)
            throw CommentError(truncatedText);
        const quint8 byte = *m_position++;
        // Nine bytes have supplied 63 bits, so the tenth may only add bit 63; a larger value or a
        // further continuation bit is an overflow.
        if (index == 9) {
            if (byte > 1)
                throw CommentError(overflowText);
            return value | (quint64(byte) << 63);
        }
        value |= quint64(byte & 0x7F) << (7 * index);
        if (!(byte & 0x80))
            return value;
    }
    return value; // not reached
}

bool ProtoReader::next(ProtoFieldView &field)
{
    if (m_position >= m_end)
        return false;
    const quint64 key = readVarint();
    // Keys 0 to 7 would mean field number 0. The 32-bit ceiling keeps the number within 2^29 - 1,
    // so the int cast loses nothing; key 0x3A is field 7, wire type 2.
    if (key < 8 || key >= (quint64(1) << 32))
        throw CommentError(invalidFieldText);
    field.number = int(key >> 3);
    field.wireType = int(key & 7);
    field.varint = 0;
    field.data = {};
    quint64 length = 0;
    switch (field.wireType) {
    case 0:
        field.varint = readVarint();
        return true;
    case 1:
        length = 8;
        break;
    case 5:
        length = 4;
        break;
    case 2:
        length = readVarint();
        break;
    default:
        throw CommentError(unsupportedTypeText);
    }
    // Compared unsigned so that an absurd length can never wrap around.
    if (length > quint64(m_end - m_position))
        throw CommentError(incompleteFieldText);
    field.data = QByteArrayView(reinterpret_cast<const char *>(m_position), qsizetype(length));
    m_position += length;
    return true;
}

std::optional<QByteArrayView> ProtoReader::firstData(QByteArrayView buffer, int number)
{
    ProtoReader reader(buffer);
    ProtoFieldView field;
    // The walk stops at the first match, so damage behind it goes unnoticed, while damage before
    // it throws. A field with the right number but another wire type is passed over.
    while (reader.next(field)) {
        if (field.number == number && field.wireType == 2)
            return field.data;
    }
    return std::nullopt;
}

std::optional<quint64> ProtoReader::firstVarint(QByteArrayView buffer, int number)
{
    ProtoReader reader(buffer);
    ProtoFieldView field;
    while (reader.next(field)) {
        if (field.number == number && field.wireType == 0)
            return field.varint;
    }
    return std::nullopt;
}

ProtoFieldList LocalLiveWire::fields(QByteArrayView data)
{
    ProtoReader reader(data);
    ProtoFieldList result;
    ProtoFieldView view;
    while (reader.next(view)) {
        ProtoField field;
        field.number = view.number;
        field.wireType = view.wireType;
        // Bytes are copied out of the view, so the list stays valid after the input buffer is
        // gone.
        if (view.wireType == 0)
            field.varint = view.varint;
        else
            field.data = view.data.toByteArray();
        result.append(std::move(field));
    }
    return result;
}

QByteArray LocalLiveWire::inflate(QByteArrayView data)
{
    if (!CommentHTTP::isGzipPayload(data))
        return data.toByteArray();
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        throw CommentError(inflateInitText);
    // Declared only after a successful init, so that zlib's state is released on return and on
    // each throw below.
    struct End {
        z_stream *stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};

    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray output;
    for (;;) {
        const qsizetype before = output.size();
        // The output is checked after every step, so a bomb costs at most one step past the limit.
        output.resize(before + inflateStep);
        // Taken anew each round, because the resize may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef *>(output.data() + before);
        stream.avail_out = uInt(inflateStep);
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        // A stream cut short also ends here: once the input is used up, zlib can make no progress
        // and returns Z_BUF_ERROR.
        if (result != Z_OK && result != Z_STREAM_END)
            throw CommentError(inflateFailedText);
        // Drops the unused tail of the step: with 60000 bytes left in avail_out, 5536 of the 65536
        // are kept.
        output.resize(before + (inflateStep - qsizetype(stream.avail_out)));
        if (output.size() > maximumBytes)
            throw CommentError(inflatedTooLargeText);
        if (result == Z_STREAM_END)
            break;
    }
    return output;
}

QByteArray LocalLiveWire::frame(const QString &payloadType, QByteArrayView payload, quint64 logID)
{
    QByteArray out;
    out.reserve(payload.size() + payloadType.size() + 24);
    // Key of field 2 as a varint: (2 << 3) | 0 = 0x10. The log ID must follow directly as its
    // value.
    out.append(char(0x10));
    SimpleProtobuf::appendVarint(out, logID);
    out.append(SimpleProtobuf::stringField(6, QStringLiteral("pb")));
    out.append(SimpleProtobuf::stringField(7, payloadType));
    out.append(SimpleProtobuf::lengthField(8, payload));
    return out;
}
