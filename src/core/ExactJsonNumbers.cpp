#include "ExactJsonNumbers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace {
// A quiet not-a-number with a 16-bit table tag and a 32-bit index as payload. JSON text never
// gives a not-a-number, so no number of an answer can be taken for a placeholder.
constexpr quint64 placeholderBits = 0x7FF8'0000'0000'0000ULL;
constexpr quint64 placeholderMask = 0xFFFF'0000'0000'0000ULL;

std::atomic<quint16> lastTag{0};
thread_local const ExactJsonNumbers *current = nullptr;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberChar(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// A number's significant digits (no leading or trailing zeros) and the power of ten of the first.
struct Digits {
    static constexpr int capacity = 24;
    bool negative = false;
    char digits[capacity] = {};
    int count = 0;
    qint64 firstExponent = 0;

    bool operator==(const Digits &other) const
    {
        // Zero has no digits, and its sign does not matter.
        if (count == 0 || other.count == 0)
            return count == other.count;
        return negative == other.negative && count == other.count && firstExponent == other.firstExponent &&
               std::memcmp(digits, other.digits, size_t(count)) == 0;
    }
};

// Reads a number in JSON form (or the form std::to_chars writes); false beyond `capacity` digits.
bool readDigits(const char *p, const char *end, Digits &out)
{
    out = Digits();
    if (p < end && *p == '-') {
        out.negative = true;
        ++p;
    }
    qint64 index = 0;
    qint64 integerDigits = -1;
    qint64 firstIndex = 0;
    int pendingZeros = 0;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            integerDigits = index;
            continue;
        }
        if (*p == '0') {
            if (out.count > 0)
                ++pendingZeros;
        } else {
            if (out.count == 0)
                firstIndex = index;
            if (out.count + pendingZeros + 1 > Digits::capacity)
                return false;
            for (; pendingZeros > 0; --pendingZeros)
                out.digits[out.count++] = '0';
            out.digits[out.count++] = *p;
        }
        ++index;
    }
    if (integerDigits < 0)
        integerDigits = index;
    qint64 exponent = 0;
    if (p < end) {
        ++p; // e
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        for (; p < end && isDigit(*p); ++p) {
            if (exponent < 1'000'000)
                exponent = exponent * 10 + (*p - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    out.firstExponent = integerDigits - 1 - firstIndex + exponent;
    return true;
}

// Whether Qt's reader may not hold the number token exactly. Qt reads an integer token within
// 64 bits by its digits and every other token as the nearest double.
bool tokenMayLoseDigits(const char *begin, const char *end)
{
    const char *p = begin;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char *digits = p;
    while (p < end && isDigit(*p))
        ++p;
    if (p == end) {
        const qsizetype count = end - digits;
        if (count <= 18)
            return false;
        if (count > 19)
            return true;
        // -2^63 counts as well: Qt makes it of every number that rounds to it.
        const QByteArrayView value(digits, count);
        return negative ? value.compare("9223372036854775808") >= 0 : value.compare("9223372036854775807") > 0;
    }
    Digits written;
    if (!readDigits(begin, end, written))
        return true;
    if (written.count == 0)
        return false;
    // Far from the ends of the double's range, so no underflow or overflow is in the way.
    if (written.firstExponent < -290 || written.firstExponent > 290)
        return true;
    // A double keeps any 15 significant digits.
    if (written.count <= 15)
        return false;
    if (written.count > 17)
        return true;
    // 16 or 17 digits: held when they are the double's own shortest form, as other programs write
    // doubles (0.30000000000000004).
    double value = 0;
    if (std::from_chars(begin, end, value).ec != std::errc())
        return true;
    char text[32];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    Digits shortest;
    return printed.ec != std::errc() || !readDigits(text, printed.ptr, shortest) || !(shortest == written);
}
} // namespace

bool ExactJsonNumbers::mayLoseDigits(QByteArrayView json)
{
    const char *p = json.data();
    const char *const end = p + json.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            // Texts are most of an answer: jump from quote to quote.
            for (;;) {
                const auto *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
                if (!quote)
                    return false; // not JSON; Qt's reader has refused it
                const char *escapes = quote;
                while (escapes > p && escapes[-1] == '\\')
                    --escapes;
                p = quote + 1;
                if ((quote - escapes) % 2 == 0)
                    break;
            }
        } else if (c == '-' || isDigit(c)) {
            const char *begin = p - 1;
            while (p < end && isNumberChar(*p))
                ++p;
            if (tokenMayLoseDigits(begin, p))
                return true;
        }
    }
    return false;
}

std::pair<QJsonValue, std::shared_ptr<const ExactJsonNumbers>> ExactJsonNumbers::mark(const QJsonValue &plain,
                                                                                     const NativeJSONValue &exact)
{
    auto numbers = std::make_shared<ExactJsonNumbers>();
    do
        numbers->m_tag = ++lastTag;
    while (numbers->m_tag == 0);
    bool changed = false;
    QJsonValue marked = numbers->markValue(plain, exact, &changed);
    if (!changed)
        return {plain, nullptr};
    return {std::move(marked), std::move(numbers)};
}

QJsonValue ExactJsonNumbers::add(const QJsonValue &plain, const Decimal &digits)
{
    const quint64 bits = placeholderBits | (quint64(m_tag) << 32) | quint64(m_entries.size());
    m_entries.append({plain, digits});
    return QJsonValue(std::bit_cast<double>(bits));
}

QJsonValue ExactJsonNumbers::markValue(const QJsonValue &plain, const NativeJSONValue &exact, bool *changed)
{
    switch (plain.type()) {
    case QJsonValue::Double: {
        if (exact.kind() != NativeJSONValue::Kind::number || m_entries.size() >= std::numeric_limits<quint32>::max())
            return plain;
        const Decimal &digits = exact.number();
        const QVariant variant = plain.toVariant();
        if (variant.typeId() == QMetaType::LongLong) {
            // Qt makes -2^63 of every number that rounds to it, so that one stays ambiguous.
            const qint64 integer = variant.toLongLong();
            if (integer != std::numeric_limits<qint64>::min() && digits.toInteger() == integer)
                return plain;
        } else if (digits.digitCount() <= 15 || (digits.digitCount() <= 17 && Decimal::fromJsonNumber(plain) == digits)) {
            // A double keeps any 15 significant digits within the decimal type's range, and its
            // shortest text never has more than 17.
            return plain;
        }
        // The digits must round to Qt's value, or the two readings are not of the same number.
        if (digits.toDouble() != plain.toDouble())
            return plain;
        *changed = true;
        return add(plain, digits);
    }
    case QJsonValue::Object: {
        if (exact.kind() != NativeJSONValue::Kind::object)
            return plain;
        QJsonObject object = plain.toObject();
        QList<std::pair<QString, QJsonValue>> marked;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const auto found = exact.object().constFind(it.key());
            bool inner = false;
            if (found != exact.object().constEnd()) {
                QJsonValue value = markValue(it.value(), *found, &inner);
                if (inner)
                    marked.append({it.key(), std::move(value)});
            }
        }
        if (marked.isEmpty())
            return plain;
        for (const auto &[key, value] : marked)
            object.insert(key, value);
        *changed = true;
        return object;
    }
    case QJsonValue::Array: {
        if (exact.kind() != NativeJSONValue::Kind::array || exact.array().size() != plain.toArray().size())
            return plain;
        QJsonArray array = plain.toArray();
        QList<std::pair<qsizetype, QJsonValue>> marked;
        for (qsizetype i = 0; i < array.size(); ++i) {
            bool inner = false;
            QJsonValue value = markValue(array.at(i), exact.array().at(i), &inner);
            if (inner)
                marked.append({i, std::move(value)});
        }
        if (marked.isEmpty())
            return plain;
        for (const auto &[index, value] : marked)
            array.replace(index, value);
        *changed = true;
        return array;
    }
    default:
        return plain;
    }
}

ExactJsonNumbers::Scope::Scope(const ExactJsonNumbers *numbers) : m_previous(current) { current = numbers; }

ExactJsonNumbers::Scope::~Scope() { current = m_previous; }

const ExactJsonNumbers::Entry *ExactJsonNumbers::entry(const QJsonValue &json) const
{
    if (json.type() != QJsonValue::Double)
        return nullptr;
    const quint64 bits = std::bit_cast<quint64>(json.toDouble());
    if ((bits & placeholderMask) != placeholderBits || quint16(bits >> 32) != m_tag)
        return nullptr;
    const quint64 index = bits & 0xFFFF'FFFFULL;
    return index < quint64(m_entries.size()) ? &m_entries.at(qsizetype(index)) : nullptr;
}

const Decimal *ExactJsonNumbers::digits(const QJsonValue &json)
{
    if (!current)
        return nullptr;
    const Entry *found = current->entry(json);
    return found ? &found->digits : nullptr;
}

QJsonValue ExactJsonNumbers::plain(const QJsonValue &json)
{
    if (!current)
        return json;
    const Entry *found = current->entry(json);
    return found ? found->plain : json;
}
