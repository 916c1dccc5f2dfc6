/*
 * Reads and writes pieces of the protobuf wire format by hand and recognises gzip data by its
 * first two bytes. The read side searches an already parsed list of fields by number and wire
 * type, so a field with the right number but another type counts as absent. The write side builds
 * a length-delimited field from a varint key, a varint length and the bytes.
 */
#include "NativeDanmakuSupport.h"

#include <QStringDecoder>

namespace NativeProtoFields {

std::optional<QString> utf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding is lazy: the conversion to QString does the work, so hasError() must be asked after
    // this line. Stateless makes a sequence cut off at the end an error too.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> firstString(const NativeProtoFieldList &fields, int number)
{
    const auto data = firstData(fields, number);
    if (!data)
        return std::nullopt;
    // Only the first match is tried: if it is not valid UTF-8, a later field of the same number is
    // not used instead.
    return utf8Text(*data);
}

std::optional<QByteArray> firstData(const NativeProtoFieldList &fields, int number)
{
    for (const NativeProtoField &field : fields) {
        if (field.number == number && field.wireType == 2)
            return field.data.value_or(QByteArray());
    }
    return std::nullopt;
}

std::optional<quint64> firstVarint(const NativeProtoFieldList &fields, int number)
{
    for (const NativeProtoField &field : fields) {
        if (field.number == number && field.wireType == 0 && field.varint)
            return field.varint;
    }
    return std::nullopt;
}

QList<QByteArray> allData(const NativeProtoFieldList &fields, int number)
{
    QList<QByteArray> result;
    for (const NativeProtoField &field : fields) {
        if (field.number == number && field.wireType == 2)
            result.append(field.data.value_or(QByteArray()));
    }
    return result;
}

} // namespace NativeProtoFields

namespace SimpleProtobuf {

void appendVarint(QByteArray &out, quint64 value)
{
    // The low seven bits go first, with the high bit set while more follow: 300 gives 0xAC, then
    // 0x02.
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

QByteArray encodeVarint(quint64 value)
{
    QByteArray out;
    appendVarint(out, value);
    return out;
}

QByteArray lengthField(int number, QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size() + 12);
    // Wire type 2 sits in the low three bits, so field 3 gets the key 26.
    appendVarint(out, quint64(number) * 8 + 2);
    appendVarint(out, quint64(data.size()));
    out.append(data);
    return out;
}

QByteArray stringField(int number, const QString &text) { return lengthField(number, text.toUtf8()); }

} // namespace SimpleProtobuf

bool NativeDanmakuHTTP::isGzipPayload(QByteArrayView data)
{
    return data.size() >= 2 && quint8(data[0]) == 0x1F && quint8(data[1]) == 0x8B;
}
