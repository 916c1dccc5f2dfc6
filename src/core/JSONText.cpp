// JSON text to JSONValue and back, numbers as decimal digits. Qt's reader turns every number
// beyond 64-bit integers into a double, which loses digits that stored layouts and id lists keep.

#include "FlexibleValues.h"
#include "JsonDecodeError.h"

namespace {

// A recursive-descent parser over text it doesn't own, so the text must outlive it. The methods
// share one cursor, m_pos: each reader is entered with the cursor on the first character of its
// construct and leaves it just past the last. A Reader serves one document() call, as nothing
// resets the cursor.
class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    JSONValue document()
    {
        // A leading byte order mark is stepped over here because skipSpace() doesn't count it as
        // space; left in place, it would reach number() and fail as an illegal value.
        if (!m_text.isEmpty() && m_text.front() == u'\uFEFF')
            ++m_pos;
        skipSpace();
        JSONValue result = value(0);
        skipSpace();
        // Only space may follow the root value: "1 2" stops with the cursor at 2, short of the
        // size 3, and fails.
        if (m_pos != m_text.size())
            fail("Garbage at the end of the document");
        return result;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;

    // Reports the cursor as it stands, in UTF-16 units, so where a caller leaves m_pos decides the
    // offset shown. The path starts empty; object() and array() fill it while the error passes
    // through them.
    [[noreturn]] void fail(const char *reason) const
    {
        // The offset locates the fault; the text itself is never quoted.
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, {},
                              QStringLiteral("The given data was not valid JSON. %1 at offset %2.")
                                  .arg(QLatin1String(reason))
                                  .arg(m_pos));
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // The end of the text reads as U+0000, which the text itself may also hold, so callers that
    // must tell the two apart also ask atEnd().
    char16_t peek() const { return atEnd() ? u'\0' : m_text[m_pos].unicode(); }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++m_pos;
        }
    }

    void expect(char16_t c, const char *reason)
    {
        if (peek() != c || atEnd())
            fail(reason);
        ++m_pos;
    }

    void literal(QStringView word)
    {
        // mid() stops at the end of the text, so a cut-off "tru" simply compares unequal. What
        // follows the word is left to the caller: "truex" passes here and fails on the x.
        if (m_text.mid(m_pos, word.size()) != word)
            fail("Illegal value");
        m_pos += word.size();
    }

    // `depth` is the number of containers around this value: 0 for the root, 1 inside an outermost
    // array. Siblings get the same depth, so only nesting counts against the limit.
    JSONValue value(int depth)
    {
        if (atEnd())
            fail("Unexpected end of the document");
        switch (peek()) {
        case u'{':
            return object(depth + 1);
        case u'[':
            return array(depth + 1);
        case u'"':
            return JSONValue::fromString(string());
        case u't':
            literal(u"true");
            return JSONValue::fromBool(true);
        case u'f':
            literal(u"false");
            return JSONValue::fromBool(false);
        case u'n':
            literal(u"null");
            return {};
        default:
            // Takes every other character, stray letters and brackets included; number() refuses
            // whatever doesn't begin with a minus or a digit.
            return number();
        }
    }

    JSONValue object(int depth)
    {
        // Bounds the recursion, and so the call stack, before anything inside is read: 1024 nested
        // containers pass and the 1025th fails with the cursor still on its bracket.
        if (depth > JSONValue::maxDepth)
            fail("Too deeply nested");
        ++m_pos; // {
        QMap<QString, JSONValue> members;
        skipSpace();
        if (peek() == u'}' && !atEnd()) {
            ++m_pos;
            return JSONValue::fromObject(std::move(members));
        }
        // Each round starts where a key must stand. After a comma the loop comes back here, so
        // {"a":1,} meets the closing brace and fails as a missing key.
        for (;;) {
            if (peek() != u'"' || atEnd())
                fail("Missing key");
            const QString key = string();
            skipSpace();
            expect(u':', "Missing name separator");
            skipSpace();
            try {
                // A repeated key keeps its last value, as Qt's reader does.
                members.insert(key, value(depth));
            } catch (JsonDecodeError &error) {
                // Each level puts its own key in front while the error unwinds, so the path ends
                // up reading from the root down: a bad first item under "a" gets index 0, then
                // "a", giving a[0].
                error.prependKey(key);
                throw;
            }
            skipSpace();
            if (peek() == u',' && !atEnd()) {
                ++m_pos;
                skipSpace();
                continue;
            }
            expect(u'}', "Missing value separator");
            return JSONValue::fromObject(std::move(members));
        }
    }

    JSONValue array(int depth)
    {
        if (depth > JSONValue::maxDepth)
            fail("Too deeply nested");
        ++m_pos; // [
        QList<JSONValue> items;
        skipSpace();
        if (peek() == u']' && !atEnd()) {
            ++m_pos;
            return JSONValue::fromArray(std::move(items));
        }
        for (;;) {
            try {
                // A trailing comma is refused through this call: in [1,] the closing bracket is
                // read as a value and ends in number() as illegal.
                items.append(value(depth));
            } catch (JsonDecodeError &error) {
                // The failed item was never appended, so the current size is its index.
                error.prependIndex(int(items.size()));
                throw;
            }
            skipSpace();
            if (peek() == u',' && !atEnd()) {
                ++m_pos;
                skipSpace();
                continue;
            }
            expect(u']', "Missing value separator");
            return JSONValue::fromArray(std::move(items));
        }
    }

    int hexDigit()
    {
        const char16_t c = peek();
        if (atEnd())
            fail("Illegal escape sequence");
        // The cursor moves before the digit is checked, so the offset for a bad digit is the one
        // just after it.
        ++m_pos;
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        fail("Illegal escape sequence");
    }

    QString string()
    {
        ++m_pos; // opening quote
        QString result;
        // Unescaped characters are copied in runs, not one by one. runStart marks the first
        // character not copied yet: for ab\ncd the result takes "ab", then the line feed, then
        // "cd".
        qsizetype runStart = m_pos;
        for (;;) {
            if (atEnd())
                fail("Unterminated string");
            const char16_t c = peek();
            if (c == u'"') {
                result += m_text.mid(runStart, m_pos - runStart);
                ++m_pos;
                return result;
            }
            // Control characters below U+0020 must be escaped in JSON; U+007F and above pass as
            // they are.
            if (c < 0x20)
                fail("Illegal control character in a string");
            if (c != u'\\') {
                ++m_pos;
                continue;
            }
            // The run before the backslash has to be added first, or the escaped character would
            // land ahead of it.
            result += m_text.mid(runStart, m_pos - runStart);
            ++m_pos; // backslash
            const char16_t escape = peek();
            if (atEnd())
                fail("Illegal escape sequence");
            ++m_pos;
            switch (escape) {
            case u'"': result += u'"'; break;
            case u'\\': result += u'\\'; break;
            case u'/': result += u'/'; break;
            case u'b': result += u'\b'; break;
            case u'f': result += u'\f'; break;
            case u'n': result += u'\n'; break;
            case u'r': result += u'\r'; break;
            case u't': result += u'\t'; break;
            case u'u': {
                int unit = 0;
                for (int i = 0; i < 4; ++i)
                    unit = unit * 16 + hexDigit();
                // Surrogates are kept unit by unit; a pair escaped as two \u sequences joins up.
                result += QChar(char16_t(unit));
                break;
            }
            default:
                // Steps back so that the offset names the unknown escape letter.
                --m_pos;
                fail("Illegal escape sequence");
            }
            // The next run starts after the escape; otherwise the escape's own source text would
            // be copied as well.
            runStart = m_pos;
        }
    }

    bool digitAt(qsizetype at) const
    {
        return at < m_text.size() && m_text[at] >= u'0' && m_text[at] <= u'9';
    }

    // Checks the JSON number grammar with a separate index and moves m_pos only once the whole
    // token has matched, so grammar errors report the token's start. The token then goes to
    // Decimal as text, which is what keeps its digits.
    JSONValue number()
    {
        const qsizetype start = m_pos;
        qsizetype i = m_pos;
        if (i < m_text.size() && m_text[i] == u'-')
            ++i;
        if (!digitAt(i))
            fail("Illegal value");
        // A leading zero ends the integer part: "012" yields 0 and leaves the cursor on the 1,
        // where the caller fails.
        if (m_text[i] == u'0')
            ++i;
        else
            while (digitAt(i))
                ++i;
        if (i < m_text.size() && m_text[i] == u'.') {
            ++i;
            // A point needs digits on both sides, so "1." fails here and ".5" already at the first
            // digit check.
            if (!digitAt(i))
                fail("Illegal number");
            while (digitAt(i))
                ++i;
        }
        if (i < m_text.size() && (m_text[i] == u'e' || m_text[i] == u'E')) {
            ++i;
            if (i < m_text.size() && (m_text[i] == u'+' || m_text[i] == u'-'))
                ++i;
            if (!digitAt(i))
                fail("Illegal number");
            while (digitAt(i))
                ++i;
        }
        m_pos = i;
        // Decimal's scan keeps a bounded number of digits and caps the exponent, so a long token
        // costs its length and nothing more.
        auto decimal = Decimal::fromText(m_text.mid(start, i - start));
        // Valid JSON can still be out of the decimal's range, as 1e999 is. This error names the
        // type instead of an offset and gets its path like the others.
        if (!decimal)
            throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("Decimal"),
                                  QStringLiteral("Parsed JSON number does not fit in Decimal."));
        return JSONValue::fromNumber(std::move(*decimal));
    }
};

// The counterpart of string(): it escapes the quote, the backslash and control characters below
// U+0020. Everything else, the slash and non-ASCII text included, is written unchanged.
void writeString(QString &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(hex[u >> 4]);
                out += QLatin1Char(hex[u & 0xF]);
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

// Appends to the one output string through the whole recursion, so nested values need no temporary
// texts.
void write(QString &out, const JSONValue &value)
{
    switch (value.kind()) {
    case JSONValue::Kind::string:
        writeString(out, value.string());
        return;
    case JSONValue::Kind::number:
        // toString() gives positional text, so a number read as 1e3 is written as 1000.
        out += value.number().toString();
        return;
    case JSONValue::Kind::boolean:
        out += value.boolean() ? QLatin1String("true") : QLatin1String("false");
        return;
    case JSONValue::Kind::object: {
        out += u'{';
        bool first = true;
        // QMap iterates in ascending key order, so the output doesn't depend on the order in which
        // the members were read.
        for (auto it = value.object().begin(); it != value.object().end(); ++it) {
            if (!first)
                out += u',';
            first = false;
            writeString(out, it.key());
            out += u':';
            write(out, it.value());
        }
        out += u'}';
        return;
    }
    case JSONValue::Kind::array: {
        out += u'[';
        bool first = true;
        for (const JSONValue &item : value.array()) {
            if (!first)
                out += u',';
            first = false;
            write(out, item);
        }
        out += u']';
        return;
    }
    case JSONValue::Kind::null:
        out += QLatin1String("null");
        return;
    }
}

} // namespace

JSONValue JSONValue::parse(QStringView text) { return Reader(text).document(); }

QString JSONValue::toJsonText() const
{
    QString out;
    write(out, *this);
    return out;
}
