/*
 * Checks the tolerant JSON value types: what each accepts from numbers, texts and other kinds, and
 * what it yields when a value does not fit. Most rows hold JSON source text, which goes through
 * Qt's parser in the json helper and then into the type's fromJson; the JSONValue::parse tests
 * skip Qt's parser so that long numbers keep their digits. Depending on the type, unusable input
 * gives an empty optional, 0.0, an empty list or a JsonDecodeError, and the tables fix which.
 */
#include "core/FlexibleValues.h"
#include "core/JsonDecodeError.h"
#include "models/ConfigurationIDList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include "runner/TestRegistry.h"

#include <cmath>
#include <limits>

namespace tst_lenientjson {

namespace {
// One JSON value from its text; wrapped in an array so scalars parse too.
QJsonValue json(const QByteArray &text)
{
    // A malformed row aborts the run. Without this check it would read as an undefined value and
    // could pass wherever an empty result is expected.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text.constData());
    return document.array().at(0);
}

// The value is wrapped in an array so that a scalar can be written too, which is why expected
// texts carry brackets, such as [12.5].
QByteArray compact(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

// Comparing text also pins the written form, which Decimal equality would hide because 1.50 equals
// 1.5.
std::optional<QString> decimalText(const std::optional<Decimal> &value)
{
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

// Typed empties are needed because a streamed value must have exactly the type of its column; a
// bare std::nullopt would not.
const std::optional<qint64> noInt;
const std::optional<QString> noText;
} // namespace

// Qt Test runs each private slot as a test, calling the one with the _data suffix first to build
// the rows. QFETCH finds a column by name and type, so both slots must agree on these.
class TestLenientJson : public QObject {
    Q_OBJECT
private slots:
    void flexibleInt_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<qint64>>("expected");
        // Wrapping gives the exact column type; a plain 42 would be streamed as an int.
        auto some = [](qint64 v) { return std::optional<qint64>(v); };
        QTest::newRow("text spaces") << QByteArray(R"(" 42 ")") << some(42);
        // The raw literal hands the escapes to the JSON parser, so the type sees a real
        // ideographic space, a no-break space and a line feed around the 5.
        QTest::newRow("unicode spaces") << QByteArray(R"("\u3000\u00a05\n")") << some(5);
        QTest::newRow("plus") << QByteArray(R"("+7")") << some(7);
        QTest::newRow("minus zero") << QByteArray(R"("-0")") << some(0);
        QTest::newRow("empty") << QByteArray(R"("")") << noInt;
        QTest::newRow("blank") << QByteArray(R"("   ")") << noInt;
        QTest::newRow("sign alone") << QByteArray(R"("-")") << noInt;
        // Text must be a plain integer, so "12.0" is refused although the number 12.0 below is
        // accepted.
        QTest::newRow("text fraction") << QByteArray(R"("12.0")") << noInt;
        QTest::newRow("text exponent") << QByteArray(R"("1e3")") << noInt;
        QTest::newRow("text grouping") << QByteArray(R"("1,000")") << noInt;
        QTest::newRow("text hex") << QByteArray(R"("0x10")") << noInt;
        QTest::newRow("text inner space") << QByteArray(R"("12 34")") << noInt;
        QTest::newRow("full-width digits") << QByteArray(R"("１２")") << noInt;
        QTest::newRow("text max") << QByteArray(R"("9223372036854775807")") << some(std::numeric_limits<qint64>::max());
        QTest::newRow("text min") << QByteArray(R"("-9223372036854775808")") << some(std::numeric_limits<qint64>::min());
        // One past either limit is refused, neither clamped nor wrapped.
        QTest::newRow("text above max") << QByteArray(R"("9223372036854775808")") << noInt;
        QTest::newRow("text below min") << QByteArray(R"("-9223372036854775809")") << noInt;
        QTest::newRow("number 12.0") << QByteArray("12.0") << some(12);
        QTest::newRow("number 1.2e1") << QByteArray("1.2e1") << some(12);
        // A JSON number loses its fraction toward zero: 12.9 gives 12 and -12.9 gives -12, where
        // rounding down would give -13.
        QTest::newRow("cut toward zero") << QByteArray("12.9") << some(12);
        QTest::newRow("negative cut") << QByteArray("-12.9") << some(-12);
        // This is 2^53 + 1, which a double cannot hold; a detour through double would give
        // 9007199254740992.
        QTest::newRow("exact beyond 2^53") << QByteArray("9007199254740993") << some(9007199254740993LL);
        QTest::newRow("number max") << QByteArray("9223372036854775807") << some(std::numeric_limits<qint64>::max());
        // Qt's reader gives the same integer for both, so the limit itself counts as out of range.
        QTest::newRow("number min") << QByteArray("-9223372036854775808") << noInt;
        QTest::newRow("number above min") << QByteArray("-9223372036854775807") << some(-9223372036854775807LL);
        QTest::newRow("number below min") << QByteArray("-9223372036854775809") << noInt;
        QTest::newRow("number far below min") << QByteArray("-9223372036854775809000") << noInt;
        QTest::newRow("number above max") << QByteArray("9223372036854775808") << noInt;
        QTest::newRow("number 1e19") << QByteArray("1e19") << noInt;
        QTest::newRow("number -1e19") << QByteArray("-1e19") << noInt;
        QTest::newRow("number 1e300") << QByteArray("1e300") << noInt;
        // A bool is not read as 1 or 0.
        QTest::newRow("true") << QByteArray("true") << noInt;
        QTest::newRow("object") << QByteArray(R"({"a":1})") << noInt;
        QTest::newRow("array") << QByteArray("[1]") << noInt;
        QTest::newRow("null") << QByteArray("null") << noInt;
    }
    void flexibleInt()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(FlexibleInt::fromJson(json(value)).value, expected);
    }

    void flexibleString_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<QString>>("expected");
        auto some = [](const QString &v) { return std::optional<QString>(v); };
        // A whole number drops its fraction part, so 3.0 and 3 give the same text.
        QTest::newRow("3.0") << QByteArray("3.0") << some(u"3"_qs);
        QTest::newRow("3.5") << QByteArray("3.5") << some(u"3.5"_qs);
        QTest::newRow("0.1") << QByteArray("0.1") << some(u"0.1"_qs);
        QTest::newRow("-12") << QByteArray("-12") << some(u"-12"_qs);
        QTest::newRow("minus zero") << QByteArray("-0.0") << some(u"0"_qs);
        QTest::newRow("exact 64-bit") << QByteArray("9223372036854775807") << some(u"9223372036854775807"_qs);
        // Spaces survive here, unlike in FlexibleInt, which trims them.
        QTest::newRow("spaces kept") << QByteArray(R"(" a ")") << some(u" a "_qs);
        // An empty text is a present value and must stay distinct from the empty optional of the
        // rows below.
        QTest::newRow("empty stays") << QByteArray(R"("")") << some(QString(u""_qs));
        QTest::newRow("false") << QByteArray("false") << noText;
        QTest::newRow("array") << QByteArray(R"(["a"])") << noText;
        QTest::newRow("object") << QByteArray("{}") << noText;
        QTest::newRow("null") << QByteArray("null") << noText;
    }
    void flexibleString()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(FlexibleString::fromJson(json(value)).value, expected);
    }

    // The exact spelling of such numbers is left open; what counts is that the text reads back as
    // the same number.
    void flexibleStringOfHugeNumbersReadsBack_data()
    {
        QTest::addColumn<double>("number");
        QTest::newRow("1e19") << 1e19;
        QTest::newRow("-1.5e300") << -1.5e300;
        QTest::newRow("tiny") << 1.25e-300;
    }
    void flexibleStringOfHugeNumbersReadsBack()
    {
        QFETCH(double, number);
        const auto text = FlexibleString::fromJson(QJsonValue(number)).value;
        // Must come before the dereference below, since an empty optional has no text to read.
        QVERIFY(text);
        QCOMPARE(FlexibleDouble::parseDouble(*text), number);
    }

    // This type has no empty state: what it cannot read becomes 0.0, just like a null.
    void flexibleDouble_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("null") << QByteArray("null") << 0.0;
        QTest::newRow("number") << QByteArray("7.25") << 7.25;
        QTest::newRow("text exponent") << QByteArray(R"("1e3")") << 1000.0;
        QTest::newRow("text spaces") << QByteArray(R"(" 2.5 ")") << 2.5;
        QTest::newRow("line breaks") << QByteArray(R"("\n-4\t")") << -4.0;
        // Hexadecimal text is read here, while FlexibleInt refuses the same "0x10".
        QTest::newRow("hex") << QByteArray(R"("0x10")") << 16.0;
        // The whole text must be a number, so a unit gives 0.0 and not 2.5; FlexibleDecimal would
        // keep the leading number.
        QTest::newRow("unit") << QByteArray(R"("2.5kg")") << 0.0;
        QTest::newRow("comma") << QByteArray(R"("2,5")") << 0.0;
        QTest::newRow("empty") << QByteArray(R"("")") << 0.0;
        QTest::newRow("true") << QByteArray("true") << 0.0;
        QTest::newRow("array") << QByteArray("[1]") << 0.0;
        QTest::newRow("infinity text") << QByteArray(R"("-inf")") << -std::numeric_limits<double>::infinity();
        // Text too large for a double becomes infinity and does not fall back to 0.0.
        QTest::newRow("overflowing text") << QByteArray(R"("1e400")") << std::numeric_limits<double>::infinity();
    }
    void flexibleDouble()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, expected);
        QCOMPARE(FlexibleDouble::fromJson(json(value)).value, expected);
    }

    void flexibleDoubleNotANumber()
    {
        QVERIFY(std::isnan(FlexibleDouble::fromJson(json(R"("nan")")).value));
        // IEEE equality: not-a-number never equals itself.
        QVERIFY(!(FlexibleDouble::fromJson(json(R"("nan")")) == FlexibleDouble::fromJson(json(R"("nan")"))));
        // Both fall back to 0.0, so they compare equal although the JSON kinds differ.
        QVERIFY(FlexibleDouble::fromJson(json("null")) == FlexibleDouble::fromJson(json("false")));
    }

    // Text is read as far as it forms a number and the rest is ignored, so "12.5kg" gives 12.5 and
    // "1,5" gives 1. With no number at the start the result is empty.
    void flexibleDecimal_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<QString>>("expected");
        auto some = [](const QString &v) { return std::optional<QString>(v); };
        QTest::newRow("trailing zero") << QByteArray(R"("12.50")") << some(u"12.5"_qs);
        QTest::newRow("unit ignored") << QByteArray(R"("12.5kg")") << some(u"12.5"_qs);
        QTest::newRow("spaces") << QByteArray(R"("  -3 ")") << some(u"-3"_qs);
        QTest::newRow("exponent") << QByteArray(R"("1e3")") << some(u"1000"_qs);
        // An exponent mark without digits is dropped together with what follows, which leaves 7.
        QTest::newRow("dangling exponent") << QByteArray(R"("7e")") << some(u"7"_qs);
        QTest::newRow("leading point") << QByteArray(R"(".5")") << some(u"0.5"_qs);
        QTest::newRow("trailing point") << QByteArray(R"("5.")") << some(u"5"_qs);
        QTest::newRow("comma stops") << QByteArray(R"("1,5")") << some(u"1"_qs);
        // Leading zeros must not use up the 38 digits a decimal can hold, or the 42 at the end
        // would be lost.
        QTest::newRow("many leading zeros")
            << QByteArray(R"("00000000000000000000000000000000000000000000000042")") << some(u"42"_qs);
        QTest::newRow("many fraction zeros")
            << QByteArray(R"("0.0000000000000000000000000000000000000000000125")")
            << some(u"0.0000000000000000000000000000000000000000000125"_qs);
        QTest::newRow("38 digits exact") << QByteArray(R"("12345678901234567890123456789012345678")")
                                         << some(u"12345678901234567890123456789012345678"_qs);
        QTest::newRow("minus zero") << QByteArray(R"("-0.00")") << some(u"0"_qs);
        QTest::newRow("unit first") << QByteArray(R"("kg12")") << noText;
        QTest::newRow("sign alone") << QByteArray(R"("-")") << noText;
        QTest::newRow("empty") << QByteArray(R"("")") << noText;
        QTest::newRow("exponent too large") << QByteArray(R"("1e200")") << noText;
        // The shortest decimal form is expected, not the long binary expansion of the double
        // nearest to 0.1.
        QTest::newRow("number 0.1") << QByteArray("0.1") << some(u"0.1"_qs);
        QTest::newRow("number 0.10") << QByteArray("0.10") << some(u"0.1"_qs);
        QTest::newRow("15 digits") << QByteArray("123456789012.345") << some(u"123456789012.345"_qs);
        // Zeros after the point are not significant, so all 15 digits from 1 to the last 5
        // survive.
        QTest::newRow("15 digits small") << QByteArray("0.000123456789012345") << some(u"0.000123456789012345"_qs);
        QTest::newRow("exact 64-bit") << QByteArray("9223372036854775807") << some(u"9223372036854775807"_qs);
        // A valid double, but below the smallest exponent of the decimal; the result is empty, not
        // 0.
        QTest::newRow("number too small") << QByteArray("1e-200") << noText;
        QTest::newRow("true") << QByteArray("true") << noText;
        QTest::newRow("object") << QByteArray("{}") << noText;
        QTest::newRow("null") << QByteArray("null") << noText;
    }
    void flexibleDecimal()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(decimalText(FlexibleDecimal::fromJson(json(value)).value), expected);
    }

    void decimalEquality_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("trailing zeros") << u"1.50"_qs << u"1.5"_qs << true;
        QTest::newRow("exponent form") << u"1e2"_qs << u"100"_qs << true;
        QTest::newRow("signed zeros") << u"-0"_qs << u"0.000"_qs << true;
        QTest::newRow("sign") << u"-1"_qs << u"1"_qs << false;
        // The second text is close to what the double 0.1 really holds. A comparison made in
        // binary would call the two equal.
        QTest::newRow("no binary rounding") << u"0.1"_qs << u"0.1000000000000000055511151231257827"_qs << false;
        // Both hold the digits 12 and differ only in scale, so the exponent must take part in the
        // comparison.
        QTest::newRow("scale") << u"12"_qs << u"1.2"_qs << false;
    }
    void decimalEquality()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        // The dereference relies on every row holding texts that Decimal can read.
        QCOMPARE(*Decimal::fromText(a) == *Decimal::fromText(b), equal);
        // The wrapper has to give the same answer as the decimals it holds.
        QCOMPARE(FlexibleDecimal{Decimal::fromText(a)} == FlexibleDecimal{Decimal::fromText(b)}, equal);
    }

    void decimalLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("held");
        // Together with the next rows this marks the exponent range: 127 and -128 are held, 128
        // and -129 are not.
        QTest::newRow("largest exponent") << u"9e127"_qs << true;
        QTest::newRow("exponent 128") << u"1e128"_qs << false;
        QTest::newRow("smallest exponent") << u"1e-128"_qs << true;
        QTest::newRow("exponent -129") << u"1e-129"_qs << false;
        // With 38 digits, 37 of them after the point, the number equals a whole coefficient times
        // 10^63, well inside the range.
        QTest::newRow("38 digits scaled") << u"1.2345678901234567890123456789012345678e100"_qs << true;
        // The exponent itself is too large for 64 bits and must be refused, not wrapped to a small
        // one.
        QTest::newRow("huge exponent text") << u"1e99999999999999999999"_qs << false;
        // Decimal::fromText wants the whole text to be a number, while FlexibleDecimal reading
        // "12.5kg" does not.
        QTest::newRow("trailing text") << u"12x"_qs << false;
    }
    void decimalLimits()
    {
        QFETCH(QString, text);
        QFETCH(bool, held);
        QCOMPARE(Decimal::fromText(text).has_value(), held);
    }

    void decimalWritesJsonNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("integer") << u"12.000"_qs << QByteArray("[12]");
        QTest::newRow("fraction") << u"12.50"_qs << QByteArray("[12.5]");
        // Whole values must reach JSON as integers; written through a double this one would end in
        // 992.
        QTest::newRow("beyond 2^53") << u"9007199254740993"_qs << QByteArray("[9007199254740993]");
        QTest::newRow("negative") << u"-0.25"_qs << QByteArray("[-0.25]");
    }
    void decimalWritesJsonNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        QCOMPARE(compact(Decimal::fromText(text)->toJson()), written);
    }

    void nonFiniteNumbers_data()
    {
        QTest::addColumn<double>("number");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    }
    void nonFiniteNumbers()
    {
        // Never produced by the JSON parser, but a value built in code must not reach undefined casts.
        QFETCH(double, number);
        const QJsonValue value(number);
        QCOMPARE(FlexibleInt::fromJson(value).value, noInt);
        QCOMPARE(FlexibleDecimal::fromJson(value).value.has_value(), false);
        // These types have no empty result for a bad number, so they throw where the two above
        // return nothing.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, JSONValue::fromJson(value));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, StringListValue::fromJson(value));
    }

    // Qt's parser rejects a number beyond the double range, whereas the quoted "1e400" in
    // flexibleDouble does reach the type and gives infinity.
    void parserRefusesOverflowingNumbers()
    {
        QJsonParseError error;
        QJsonDocument::fromJson("[1e400]", &error);
        QCOMPARE(error.error != QJsonParseError::NoError, true);
    }

    void jsonRoundTrip()
    {
        // Covers each JSON kind, nesting, an integer above 2^53 and a number with an exponent.
        // Both sides go through the same compact writer, so only a changed value can make them
        // differ.
        const QJsonValue original = json(
            R"({"a":[1,{"b":1.5,"c":null}],"big":9007199254740993,"e":1e-5,"neg":-0.25,"s":"x","t":true,"z":{}})");
        const JSONValue value = JSONValue::fromJson(original);
        QCOMPARE(value.kind(), JSONValue::Kind::object);
        QCOMPARE(compact(value.toJson()), compact(original));
        QCOMPARE(JSONValue::fromJson(value.toJson()), value);
    }

    void jsonEquality_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        // Numbers compare by value, not by spelling.
        QTest::newRow("1.50 is 1.5") << QByteArray(R"({"x":1.50})") << QByteArray(R"({"x":1.5})") << true;
        QTest::newRow("key order") << QByteArray(R"({"a":1,"b":2})") << QByteArray(R"({"b":2,"a":1})") << true;
        QTest::newRow("array order") << QByteArray("[1,2]") << QByteArray("[2,1]") << false;
        QTest::newRow("text vs number") << QByteArray(R"("1")") << QByteArray("1") << false;
        QTest::newRow("bool vs number") << QByteArray("true") << QByteArray("1") << false;
        QTest::newRow("text vs bool") << QByteArray(R"("true")") << QByteArray("true") << false;
        QTest::newRow("null vs null") << QByteArray("null") << QByteArray("null") << true;
        // A member that is null is not the same as a missing one.
        QTest::newRow("null member vs none") << QByteArray(R"({"a":null})") << QByteArray("{}") << false;
        QTest::newRow("object vs array") << QByteArray("{}") << QByteArray("[]") << false;
        // Texts compare by canonical equivalence, so a precomposed é equals e plus a combining
        // accent.
        QTest::newRow("canonical text") << QByteArray(R"("caf\u00e9")") << QByteArray(R"("cafe\u0301")") << true;
        QTest::newRow("angstrom sign") << QByteArray(R"("\u212b")") << QByteArray(R"("\u00c5")") << true;
        // The full-width A is only a compatibility variant, so it stays different.
        QTest::newRow("width differs") << QByteArray(R"("A")") << QByteArray(R"("\uff21")") << false;
    }
    void jsonEquality()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(JSONValue::fromJson(json(a)) == JSONValue::fromJson(json(b)), equal);
    }

    void jsonErrorCarriesPathNotValue()
    {
        try {
            // 1e-200 is valid JSON and a valid double, so the failure arises only when it is
            // turned into a decimal.
            JSONValue::fromJson(json(R"({"outer":[1,{"inner":1e-200}]})"));
            // Without this line the test would pass when nothing is thrown.
            QFAIL("a number the decimal cannot hold must fail");
        } catch (const JsonDecodeError &error) {
            QCOMPARE(error.kind(), JsonDecodeError::Kind::dataCorrupted);
            // The path joins keys with dots and puts array positions, counted from 0, in brackets.
            QCOMPARE(error.pathText(), u"outer[1].inner"_qs);
            // The message must not repeat the offending value, which may come from user data.
            QVERIFY(!QString::fromUtf8(error.what()).contains(u"e-200"_qs));
        }
    }

    // ---- JSON text read and written with the digits as written ----

    void jsonTextKeepsDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("16 digits") << u"1234567890123456"_qs << u"1234567890123456"_qs;
        QTest::newRow("17 digits") << u"12345678901234567"_qs << u"12345678901234567"_qs;
        QTest::newRow("20 digits") << u"12345678901234567890"_qs << u"12345678901234567890"_qs;
        QTest::newRow("above 64 bits negative") << u"-9223372036854775809"_qs << u"-9223372036854775809"_qs;
        QTest::newRow("38 digits") << u"12345678901234567890123456789012345678"_qs
                                   << u"12345678901234567890123456789012345678"_qs;
        // The 39th digit is replaced by 0, not rounded: a final 89 becomes 80, where rounding
        // would give 90.
        QTest::newRow("39 digits keep 38") << u"123456789012345678901234567890123456789"_qs
                                           << u"123456789012345678901234567890123456780"_qs;
        QTest::newRow("negative fraction 25 digits") << u"-1234567890123.456789012345"_qs
                                                     << u"-1234567890123.456789012345"_qs;
        // 22 digits follow the point and the exponent is 25, so three zeros are appended.
        QTest::newRow("exponent") << u"1.2345678901234567890123E25"_qs << u"12345678901234567890123000"_qs;
        QTest::newRow("negative exponent") << u"-1.5e-3"_qs << u"-0.0015"_qs;
        QTest::newRow("small 20 digits") << u"0.00000000012345678901234567890"_qs
                                         << u"0.0000000001234567890123456789"_qs;
        QTest::newRow("trailing zeros") << u"0.10"_qs << u"0.1"_qs;
        QTest::newRow("minus zero") << u"-0.0"_qs << u"0"_qs;
        // Output has no spaces, sorted keys and no exponents; -1e-20 is written out in full.
        QTest::newRow("nested") << uR"( {"b" : [ 12345678901234567890 , {"a":-1e-20}], "a":true, "n":null} )"_qs
                                << uR"({"a":true,"b":[12345678901234567890,{"a":-0.00000000000000000001}],"n":null})"_qs;
        // The escaped slash comes back plain, and the two surrogate escapes join into one emoji.
        QTest::newRow("texts and escapes") << u"[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\",\"\\u00e9\\ud83d\\udc4d\",\"红\"]"_qs
                                           << u"[\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\",\"é👍\",\"红\"]"_qs;
        QTest::newRow("byte order mark") << u"\uFEFF[1]"_qs << u"[1]"_qs;
        // Later members overwrite earlier ones with the same key.
        QTest::newRow("repeated key keeps the last") << uR"({"a":1,"a":2})"_qs << uR"({"a":2})"_qs;
    }
    void jsonTextKeepsDigits()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const JSONValue value = JSONValue::parse(text);
        QCOMPARE(value.toJsonText(), written);
        // The written text must parse back to an equal value, even where digits were cut on the
        // first read.
        QCOMPARE(JSONValue::parse(written), value);
    }

    void jsonTextRefuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << u" "_qs;
        QTest::newRow("trailing comma") << u"[1,]"_qs;
        QTest::newRow("trailing member comma") << uR"({"a":1,})"_qs;
        // From here on the strict JSON number grammar applies: "01", ".5" and "+1" are refused,
        // although the Flexible types read some such forms from quoted text.
        QTest::newRow("leading zero") << u"01"_qs;
        QTest::newRow("bare point") << u"1."_qs;
        QTest::newRow("leading point") << u".5"_qs;
        QTest::newRow("plus sign") << u"+1"_qs;
        QTest::newRow("minus alone") << u"-"_qs;
        QTest::newRow("dangling exponent") << u"1e"_qs;
        QTest::newRow("not a number") << u"NaN"_qs;
        QTest::newRow("infinity") << u"-Infinity"_qs;
        QTest::newRow("missing comma") << u"[1 2]"_qs;
        QTest::newRow("bad escape") << uR"("\x")"_qs;
        QTest::newRow("short unicode escape") << uR"("\u12")"_qs;
        // An ordinary literal is used here so that the string holds a real line feed, which JSON
        // allows only as an escape.
        QTest::newRow("raw line feed") << u"\"a\nb\""_qs;
        QTest::newRow("unterminated") << u"\"abc"_qs;
        QTest::newRow("bad literal") << u"tru"_qs;
        QTest::newRow("unclosed") << uR"([{"a":1})"_qs;
        QTest::newRow("key without value") << uR"({"a"})"_qs;
        QTest::newRow("number key") << u"{1:2}"_qs;
        QTest::newRow("garbage after") << u"{} x"_qs;
        QTest::newRow("too large for the decimal") << u"[1e200]"_qs;
        QTest::newRow("too small for the decimal") << u"[1e-200]"_qs;
        // The brackets are balanced, so the depth alone can cause the refusal.
        QTest::newRow("nested too deep") << QString(JSONValue::maxDepth + 1, u'[') +
                                                QString(JSONValue::maxDepth + 1, u']');
    }
    void jsonTextRefuses()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, JSONValue::parse(text));
    }

    void jsonTextBounds()
    {
        // Exactly maxDepth levels must still parse; one more is refused in the table above.
        const QString deepest = QString(JSONValue::maxDepth, u'[') + QString(JSONValue::maxDepth, u']');
        QCOMPARE(JSONValue::parse(deepest).toJsonText(), deepest);
        // A token of 100,000 digits keeps only what the decimal holds; its scale still counts.
        const QString longToken = u"1"_qs + QString(100000, u'0') + u"e-99990"_qs;
        QCOMPARE(JSONValue::parse(longToken).toJsonText(), u"10000000000"_qs);
        // The same digits without the exponent stand for 10^100000, far above what the decimal
        // holds.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, JSONValue::parse(QString(u"1"_qs + QString(100000, u'0'))));
        try {
            // The text parser must report the same kind and path as fromJson did for this input.
            JSONValue::parse(uR"({"outer":[1,{"inner":1e-200}]})"_qs);
            QFAIL("a number the decimal cannot hold must fail");
        } catch (const JsonDecodeError &error) {
            QCOMPARE(error.kind(), JsonDecodeError::Kind::dataCorrupted);
            QCOMPARE(error.pathText(), u"outer[1].inner"_qs);
            QVERIFY(!QString::fromUtf8(error.what()).contains(u"e-200"_qs));
        }
    }

    // Numbers aside, the text is what Qt's own writer gives, so stored texts keep their form.
    void jsonTextWritesLikeQt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("control characters") << uR"({"s":"\u0000\u0001\u001f\u007f\b\f\n\r\t"})"_qs;
        QTest::newRow("quotes and slashes") << u"{\"s\":\"\\\"\\\\\\/<\\/script>\"}"_qs;
        QTest::newRow("non-ASCII") << uR"({"s":"红色 é 👍🏽 \u2028\u2029 \ufeff"})"_qs;
        // The keys are given unsorted and partly non-ASCII, so the writer must follow Qt's key
        // order to match.
        QTest::newRow("key order") << uR"({"b":1,"a":{"z":[],"y":{}},"Z":null,"红":true,"é":false,"":"x"})"_qs;
        // Only numbers that both writers spell alike belong in this row.
        QTest::newRow("plain numbers") << uR"([0,-3,12.5,0.1,9007199254740993,-9223372036854775808])"_qs;
    }
    void jsonTextWritesLikeQt()
    {
        QFETCH(QString, text);
        const QJsonDocument qt = QJsonDocument::fromJson(text.toUtf8());
        // Guards the comparison below: a row that Qt cannot parse has no reference text.
        QVERIFY(!qt.isNull());
        QCOMPARE(JSONValue::parse(text).toJsonText(), QString::fromUtf8(qt.toJson(QJsonDocument::Compact)));
    }

    void dynamicCodingKey()
    {
        // The qint64 cast selects the integer constructor. It keeps the number only as text and
        // leaves intValue empty.
        const DynamicCodingKey fromInt(qint64(3));
        QCOMPARE(fromInt.stringValue, u"3"_qs);
        QCOMPARE(fromInt.intValue, std::nullopt);
        QCOMPARE(DynamicCodingKey(qint64(-12)).stringValue, u"-12"_qs);
        QCOMPARE(DynamicCodingKey(u"desktopOutputMode"_qs).stringValue, u"desktopOutputMode"_qs);
    }

    void flexibleStringArray_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<std::optional<QStringList>>("expected");
        auto some = [](const QStringList &v) { return std::optional<QStringList>(v); };
        // Texts and numbers are kept in order; null, the bool and the nested array and object are
        // skipped without failing the list.
        QTest::newRow("mixed") << QByteArray(R"({"k":["a",1,null,true,2.5,[3],{"x":1}]})")
                               << some({u"a"_qs, u"1"_qs, u"2.5"_qs});
        // An empty array gives a present, empty list, while a missing key or a value of another
        // kind gives no list.
        QTest::newRow("empty") << QByteArray(R"({"k":[]})") << some({});
        QTest::newRow("text") << QByteArray(R"({"k":"a,b"})") << std::optional<QStringList>();
        QTest::newRow("object") << QByteArray(R"({"k":{}})") << std::optional<QStringList>();
        QTest::newRow("null") << QByteArray(R"({"k":null})") << std::optional<QStringList>();
        QTest::newRow("missing") << QByteArray(R"({"other":[1]})") << std::optional<QStringList>();
    }
    void flexibleStringArray()
    {
        QFETCH(QByteArray, object);
        QFETCH(std::optional<QStringList>, expected);
        QCOMPARE(decodeFlexibleStringArrayIfPresent(json(object).toObject(), u"k"_qs), expected);
    }

    void stringListValue_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("null") << QByteArray("null") << QStringList();
        // Text is split at commas, and each part is trimmed and kept once, so the second 1
        // disappears.
        QTest::newRow("comma text") << QByteArray(R"(" 1, 2 ,1")") << QStringList{u"1"_qs, u"2"_qs};
        QTest::newRow("number") << QByteArray("5") << QStringList{u"5"_qs};
        QTest::newRow("decimal digits") << QByteArray("12.50") << QStringList{u"12.5"_qs};
        // The object contributes its id, 9, and " 3 " is trimmed. The word none and the bool are
        // dropped, and the number 3 repeats a text already listed.
        QTest::newRow("mixed array") << QByteArray(R"([{"id":9}," 3 ","none",3,false])") << QStringList{u"9"_qs, u"3"_qs};
        QTest::newRow("bool") << QByteArray("true") << QStringList();
    }
    void stringListValue()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, expected);
        QCOMPARE(StringListValue::fromJson(json(value)).value, expected);
    }

    void stringListValueFailsOnlyForUnholdableNumbers()
    {
        // One number outside the decimal range fails the whole list, even though the 1 before it
        // is fine.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, StringListValue::fromJson(json("[1, 1e-200]")));
        // Quoted, the same digits are plain text and never become a decimal.
        QCOMPARE(StringListValue::fromJson(json(R"(["1e-200"])")).value, QStringList{u"1e-200"_qs});
    }
};

// Placed inside the namespace so that the class name needs no qualifier.
NIMBREL_TEST_GUILESS_MAIN(TestLenientJson)

} // namespace tst_lenientjson

#include "tst_lenientjson.moc"
