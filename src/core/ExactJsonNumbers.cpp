#include "ExactJsonNumbers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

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
            while (p < end && isDigit(*p))
                ++p;
            // Most numbers are short integers: settled without a second look.
            if (p - begin <= 18 && (p == end || !isNumberChar(*p)))
                continue;
            while (p < end && isNumberChar(*p))
                ++p;
            if (tokenMayLoseDigits(begin, p))
                return true;
        }
    }
    return false;
}

// Where in a JSON text the numbers that lose digits sit: only the paths to them are kept, so the
// second reading of an answer costs memory for those numbers alone.
struct ExactJsonNumbers::LostNumbers {
    struct Member;
    struct Item;
    std::optional<Decimal> digits;
    std::vector<Member> members; // in the order of the text, each key once
    std::vector<Item> items;     // ascending indexes

    bool isEmpty() const { return !digits && members.empty() && items.empty(); }
};

struct ExactJsonNumbers::LostNumbers::Member {
    QString key;
    LostNumbers value;
};

struct ExactJsonNumbers::LostNumbers::Item {
    qsizetype index;
    LostNumbers value;
};

namespace {
// Reads UTF-8 JSON text for its numbers that lose digits. Text that Qt's reader took is JSON, so
// this reader checks no more than it needs to stay on track; false ends the reading.
class LostNumberReader {
public:
    using LostNumbers = ExactJsonNumbers::LostNumbers;

    explicit LostNumberReader(QByteArrayView json) : m_p(json.data()), m_end(json.data() + json.size()) {}

    std::optional<LostNumbers> document()
    {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        LostNumbers root;
        skipSpace();
        if (!value(root, 0))
            return std::nullopt;
        skipSpace();
        if (m_p != m_end)
            return std::nullopt;
        return root;
    }

private:
    const char *m_p;
    const char *const m_end;

    bool at(char c) const { return m_p < m_end && *m_p == c; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool value(LostNumbers &out, int depth)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"':
            return skipString();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(out);
        }
    }

    bool literal(QByteArrayView word)
    {
        if (m_end - m_p < word.size() || std::memcmp(m_p, word.data(), size_t(word.size())) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    bool object(LostNumbers &out, int depth)
    {
        if (depth > JSONValue::maxDepth)
            return false;
        ++m_p;
        skipSpace();
        if (at('}')) {
            ++m_p;
            return true;
        }
        for (;;) {
            QString key;
            if (!at('"') || !string(key))
                return false;
            skipSpace();
            if (!at(':'))
                return false;
            ++m_p;
            skipSpace();
            // A repeated key keeps its last value, as Qt's reader does.
            std::erase_if(out.members, [&](const LostNumbers::Member &member) { return member.key == key; });
            LostNumbers member;
            if (!value(member, depth))
                return false;
            if (!member.isEmpty())
                out.members.push_back({std::move(key), std::move(member)});
            skipSpace();
            if (at(',')) {
                ++m_p;
                skipSpace();
                continue;
            }
            if (!at('}'))
                return false;
            ++m_p;
            return true;
        }
    }

    bool array(LostNumbers &out, int depth)
    {
        if (depth > JSONValue::maxDepth)
            return false;
        ++m_p;
        skipSpace();
        if (at(']')) {
            ++m_p;
            return true;
        }
        for (qsizetype index = 0;; ++index) {
            LostNumbers item;
            if (!value(item, depth))
                return false;
            if (!item.isEmpty())
                out.items.push_back({index, std::move(item)});
            skipSpace();
            if (at(',')) {
                ++m_p;
                skipSpace();
                continue;
            }
            if (!at(']'))
                return false;
            ++m_p;
            return true;
        }
    }

    bool skipString()
    {
        ++m_p;
        for (;;) {
            const auto *quote = static_cast<const char *>(std::memchr(m_p, '"', size_t(m_end - m_p)));
            if (!quote)
                return false;
            const char *escapes = quote;
            while (escapes > m_p && escapes[-1] == '\\')
                --escapes;
            m_p = quote + 1;
            if ((quote - escapes) % 2 == 0)
                return true;
        }
    }

    int hexDigit()
    {
        if (m_p == m_end)
            return -1;
        const char c = *m_p++;
        if (isDigit(c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A key, decoded as Qt's reader decodes it so that it finds the same member.
    bool string(QString &text)
    {
        ++m_p;
        const char *run = m_p;
        for (;;) {
            if (m_p == m_end)
                return false;
            const char c = *m_p;
            if (c == '"') {
                text += QString::fromUtf8(run, m_p - run);
                ++m_p;
                return true;
            }
            if (c != '\\') {
                ++m_p;
                continue;
            }
            text += QString::fromUtf8(run, m_p - run);
            ++m_p;
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"': text += u'"'; break;
            case '\\': text += u'\\'; break;
            case '/': text += u'/'; break;
            case 'b': text += u'\b'; break;
            case 'f': text += u'\f'; break;
            case 'n': text += u'\n'; break;
            case 'r': text += u'\r'; break;
            case 't': text += u'\t'; break;
            case 'u': {
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexDigit();
                    if (digit < 0)
                        return false;
                    unit = unit * 16 + digit;
                }
                text += QChar(char16_t(unit));
                break;
            }
            default:
                return false;
            }
            run = m_p;
        }
    }

    bool number(LostNumbers &out)
    {
        const char *begin = m_p;
        while (m_p < m_end && isNumberChar(*m_p))
            ++m_p;
        if (m_p == begin)
            return false;
        if (tokenMayLoseDigits(begin, m_p)) {
            // A number the decimal type cannot hold keeps Qt's reading.
            out.digits = Decimal::fromText(QString::fromLatin1(begin, m_p - begin));
        }
        return true;
    }
};
} // namespace

std::pair<QJsonValue, std::shared_ptr<const ExactJsonNumbers>>
ExactJsonNumbers::mark(QByteArrayView json, const QJsonValue &plain, const QString &member)
{
    const std::optional<LostNumbers> lost = LostNumberReader(json).document();
    if (!lost)
        return {plain, nullptr};
    const LostNumbers *at = &*lost;
    if (!member.isEmpty()) {
        const auto found = std::find_if(lost->members.begin(), lost->members.end(),
                                        [&](const LostNumbers::Member &m) { return m.key == member; });
        if (found == lost->members.end())
            return {plain, nullptr};
        at = &found->value;
    }
    auto numbers = std::make_shared<ExactJsonNumbers>();
    do
        numbers->m_tag = ++lastTag;
    while (numbers->m_tag == 0);
    bool changed = false;
    QJsonValue marked = numbers->markValue(plain, *at, &changed);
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

QJsonValue ExactJsonNumbers::markValue(const QJsonValue &plain, const LostNumbers &lost, bool *changed)
{
    switch (plain.type()) {
    case QJsonValue::Double: {
        if (!lost.digits || m_entries.size() >= std::numeric_limits<quint32>::max())
            return plain;
        const Decimal &digits = *lost.digits;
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
        if (lost.members.empty())
            return plain;
        QJsonObject object = plain.toObject();
        QList<std::pair<QString, QJsonValue>> marked;
        for (const LostNumbers::Member &member : lost.members) {
            const auto found = object.constFind(member.key);
            bool inner = false;
            if (found != object.constEnd()) {
                QJsonValue value = markValue(found.value(), member.value, &inner);
                if (inner)
                    marked.append({member.key, std::move(value)});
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
        if (lost.items.empty())
            return plain;
        QJsonArray array = plain.toArray();
        QList<std::pair<qsizetype, QJsonValue>> marked;
        for (const LostNumbers::Item &item : lost.items) {
            bool inner = false;
            if (item.index < array.size()) {
                QJsonValue value = markValue(array.at(item.index), item.value, &inner);
                if (inner)
                    marked.append({item.index, std::move(value)});
            }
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
