/*
 * Reads chosen values out of an already split list of protobuf fields, encodes varints and
 * length-delimited fields, and recognises gzip data. Readers match both field number and wire
 * type, so a field of the right number but another type is passed over. The functions share no
 * state.
 */
#include "CommentSupport.h"


namespace ProtoFields {

namespace {
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        // These bounds hold for the second byte only. E0 80 80 is overlong and fails the A0
        // minimum; ED A0 80 would be a surrogate and fails the 9F maximum.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Catches a sequence cut off at the end, before the bytes after the lead are read.
        if (end - p <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += extra + 1;
    }
    return true;
}
} // namespace

std::optional<QString> utf8Text(QByteArrayView bytes)
{
    // Needed first because QString::fromUtf8 replaces bad bytes instead of reporting them.
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Only the first matching field is tried: if it is not valid UTF-8, later ones are not consulted.
// A present but empty field gives an empty string.
std::optional<QString> firstString(const ProtoFieldList &fields, int number)
{
    const auto data = firstData(fields, number);
    if (!data)
        return std::nullopt;
    return utf8Text(*data);
}

std::optional<QByteArray> firstData(const ProtoFieldList &fields, int number)
{
    for (const ProtoField &field : fields) {
        if (field.number == number && field.wireType == 2)
            return field.data.value_or(QByteArray());
    }
    return std::nullopt;
}

std::optional<quint64> firstVarint(const ProtoFieldList &fields, int number)
{
    for (const ProtoField &field : fields) {
        if (field.number == number && field.wireType == 0 && field.varint)
            return field.varint;
    }
    return std::nullopt;
}

// Collects a repeated field in list order, empty entries included.
QList<QByteArray> allData(const ProtoFieldList &fields, int number)
{
    QList<QByteArray> result;
    for (const ProtoField &field : fields) {
        if (field.number == number && field.wireType == 2)
            result.append(field.data.value_or(QByteArray()));
    }
    return result;
}

} // namespace ProtoFields

namespace SimpleProtobuf {

// Writes seven bits per byte, lowest first, with the top bit meaning more follow: 300 becomes AC
// 02, and 0 still takes one byte.
void appendVarint(QByteArray &out, quint64 value)
{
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
    // The tag is the field number times 8 plus wire type 2: field 1 gives 0A, field 16 gives 82
    // 01.
    appendVarint(out, quint64(number) * 8 + 2);
    appendVarint(out, quint64(data.size()));
    out.append(data);
    return out;
}

QByteArray stringField(int number, const QString &text) { return lengthField(number, text.toUtf8()); }

} // namespace SimpleProtobuf

bool CommentHTTP::isGzipPayload(QByteArrayView data)
{
    // The size test must come first; shorter data has no second byte to read. Only the two
    // signature bytes are checked, not the rest of the stream.
    return data.size() >= 2 && quint8(data[0]) == 0x1F && quint8(data[1]) == 0x8B;
}
