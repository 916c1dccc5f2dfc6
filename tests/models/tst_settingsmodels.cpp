/*
 * Checks how the settings models read stored JSON, fall back when it is odd, and write it back,
 * and how id lists are parsed, merged and ordered for saving. Many tests come as a pair of slots:
 * the one ending in _data fills a table, and its partner runs once per row and reads the columns
 * through QFETCH. Fixture text goes through object() or straight into a parser, and decoding
 * errors come back as key paths through failurePath(). The tests share just the small helpers and
 * the constant noText; each builds its own models, so none depends on another having run.
 */
#include "api/APIError.h"
#include "core/ExactJsonBody.h"
#include "models/JsonReaders.h"
#include "models/LiveModels.h"
#include "models/ConfigurationIDList.h"
#include "models/SettingsModels.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>
#include "runner/TestRegistry.h"

#include <limits>

namespace tst_settingsmodels {

namespace {
// Turns fixture text into an object. It also reads back text the models wrote, so output that is
// not a JSON object ends the run as well. Numbers pass through QJsonDocument here, which does not
// keep digits beyond its number types; tests about exact digits compare text instead.
QJsonObject object(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // qFatal ends the whole run, since an unreadable fixture would make the results of the test
    // meaningless.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad test JSON: %s", text.constData());
    return document.object();
}

// The key path of the decoding error `decode` throws, or "ok".
template <typename F>
QString failurePath(F &&decode)
{
    // Just JsonDecodeError is turned into a path. Another exception type leaves the helper and
    // fails the test instead of looking like a decoding result.
    try {
        decode();
    } catch (const JsonDecodeError &error) {
        // The path names the offending key and, inside a list, the zero-based index, as in
        // danmuMappingIds[1].
        return error.pathText();
    }
    return u"ok"_qs;
}

QStringList elementTypes(const TagLayout &layout)
{
    QStringList types;
    for (const auto &element : layout.elements)
        types.append(element.tagElementType);
    return types;
}

// A typed empty optional for the data tables. A bare std::nullopt has a type of its own and would
// not match a column declared as std::optional<QString>.
const std::optional<QString> noText;
} // namespace

} // namespace tst_settingsmodels
// The macro specialises a Qt template at global scope, so the namespace is closed before it and
// opened again after it. It lets the edit functions of unreadableLayoutEdits_data travel as a
// table column.
Q_DECLARE_METATYPE(std::function<void(TagLayout &)>)

namespace tst_settingsmodels {

// Qt Test finds the private slots through the meta-object and pairs each test with the slot of the
// same name plus _data. Renaming one of a pair without the other cuts the test off from its table.
// Q_OBJECT in a .cpp file also needs the generated .moc included after the class, which the last
// line does.
class TestSettingsModels : public QObject {
    Q_OBJECT
private slots:
    // ---- tag layout ----

    void layoutParse_data()
    {
        // Column names and types must match the QFETCH lines of layoutParse. The two flags are
        // separate because a missing layout and an unreadable one both equal the empty label, and
        // just the second is marked unreadable.
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("isEmpty");
        QTest::addColumn<bool>("unreadable");
        auto text = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
        QTest::newRow("no text") << noText << true << false;
        // Text that is present but empty is a different input from no text at all, yet it must
        // give the same result: an empty label that is not marked unreadable.
        QTest::newRow("empty text") << text("") << true << false;
        QTest::newRow("blank text") << text(" \n ") << true << false;
        QTest::newRow("empty object") << text("{}") << true << false;
        // A null for a known key counts as the key being absent, so the defaults apply and the
        // layout stays readable.
        QTest::newRow("null keys") << text(R"({"tagWidth":null,"dpi":null,"elements":null})") << true << false;
        QTest::newRow("array") << text("[]") << true << true;
        QTest::newRow("not json") << text("tagWidth=50") << true << true;
        QTest::newRow("trailing garbage") << text("{} x") << true << true;
        QTest::newRow("width as text") << text(R"({"tagWidth":"50"})") << true << true;
        QTest::newRow("fractional dpi") << text(R"({"tagWidth":50,"dpi":203.5})") << true << true;
        QTest::newRow("elements not list") << text(R"({"tagWidth":50,"elements":{}})") << true << true;
        // One bad field inside one element makes the whole layout unreadable. The element is not
        // dropped on its own, because saving the rest would lose it from the stored design.
        QTest::newRow("element x as text") << text(R"({"tagWidth":50,"elements":[{"x":"0.5"}]})") << true << true;
        // Unknown keys are kept as exact decimals, and 1e-200 is too small for that type. The
        // layout is refused as a whole instead of writing a changed number back. The same number
        // under a known key is accepted, see layoutKeepsDigitsOfUnknownKeys.
        QTest::newRow("unholdable extra") << text(R"({"tagWidth":50,"future":1e-200})") << true << true;
        // A width of 50 differs from the default 40, which is enough to make the layout unequal to
        // the empty one.
        QTest::newRow("readable") << text(R"({"tagWidth":50})") << false << false;
    }
    void layoutParse()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(bool, isEmpty);
        QFETCH(bool, unreadable);
        const TagLayout layout = TagLayout::parse(text);
        // Rows such as "array" expect equality with empty() and isUnreadable() together, so the
        // comparison must leave the unreadable mark out.
        QCOMPARE(layout == TagLayout::empty(), isEmpty);
        QCOMPARE(layout.isUnreadable(), unreadable);
        if (isEmpty) {
            QCOMPARE(layout.tagWidth, 40.0);
            QCOMPARE(layout.tagHeight, 20.0);
        }
    }

    void unreadableLayoutIsNotSavedUnchanged()
    {
        // The width is text where a number is needed, which is the "width as text" row of
        // layoutParse_data.
        const TagLayout broken = TagLayout::parse(u"{\"tagWidth\":\"50\"}"_qs);
        // A plain try block is used because the message is checked too, not just the exception
        // type.
        try {
            broken.jsonString();
            QFAIL("an unreadable layout must not overwrite the stored one");
        } catch (const SettingsValidationError &error) {
            QCOMPARE(error.message(), unreadableLayoutMessage);
            QCOMPARE(error.userMessage(), unreadableLayoutMessage);
        }
        // The Facebook variant of it is the same empty label.
        QVERIFY_THROWS_EXCEPTION(SettingsValidationError, broken.forLiveType(u"7"_qs).jsonString());
        // Once the merchant designs something, it saves.
        TagLayout edited = broken;
        // A default element is enough. The refusal depends on there being a design again, not on
        // what the element contains.
        edited.elements.append(TagElement());
        QVERIFY(!edited.jsonString().isEmpty());
        // A layout that was simply missing saves as the empty label.
        QCOMPARE(TagLayout::parse(std::nullopt).jsonString(), TagLayout::empty().jsonString());
        QVERIFY(!TagLayout::parse(u""_qs).jsonString().isEmpty());
    }

    // Only a real design lifts the refusal; touching the output mode or the printer settings of
    // the empty label would still save an empty label over the stored one.
    void unreadableLayoutEdits_data()
    {
        // Each row carries its change as a function, so the same change can be applied to an
        // unreadable and to a readable layout.
        QTest::addColumn<std::function<void(TagLayout &)>>("edit");
        QTest::addColumn<bool>("saves");
        using Edit = std::function<void(TagLayout &)>;
        QTest::newRow("unchanged") << Edit([](TagLayout &) {}) << false;
        QTest::newRow("output mode set")
            << Edit([](TagLayout &l) { l.setOutputMode(PrinterOutputMode::wholePage); }) << false;
        // Standard is what a layout without a stored mode reports, so this edit changes nothing
        // visible. Choosing it explicitly must not count as a design either.
        QTest::newRow("standard output mode set")
            << Edit([](TagLayout &l) { l.setOutputMode(PrinterOutputMode::standard); }) << false;
        // The default resolution is 203, so this layout really differs from the empty label and is
        // still refused. A plain comparison with empty() would therefore not be enough to decide
        // whether saving is allowed.
        QTest::newRow("resolution changed") << Edit([](TagLayout &l) { l.dpi = 300; }) << false;
        QTest::newRow("element added") << Edit([](TagLayout &l) { l.elements.append(TagElement()); }) << true;
        QTest::newRow("width changed") << Edit([](TagLayout &l) { l.tagWidth = 50; }) << true;
        // Setting the mode alone keeps the refusal, as the rows above show. Here the height goes
        // from 20 to 30 as well, and that size change is what lets the layout save.
        QTest::newRow("height changed, mode set") << Edit([](TagLayout &l) {
            l.setOutputMode(PrinterOutputMode::bandedPage);
            l.tagHeight = 30;
        }) << true;
    }
    void unreadableLayoutEdits()
    {
        QFETCH(std::function<void(TagLayout &)>, edit);
        QFETCH(bool, saves);
        // Parsed afresh for each row, so no edit can carry over into the next one.
        TagLayout layout = TagLayout::parse(u"{\"tagWidth\":\"50\"}"_qs);
        QVERIFY(layout.isUnreadable());
        edit(layout);
        bool saved = true;
        try {
            QVERIFY(!layout.jsonString().isEmpty());
        } catch (const SettingsValidationError &error) {
            // The message is compared so that a different validation error cannot pass for the
            // expected refusal.
            QCOMPARE(error.message(), unreadableLayoutMessage);
            saved = false;
        }
        QCOMPARE(saved, saves);
        // A readable empty layout always saves, mode or not.
        TagLayout readable = TagLayout::parse(u"{}"_qs);
        // The same edit on a layout read from {} shows that the refusal comes from the unreadable
        // input and not from the edit.
        edit(readable);
        QVERIFY(!readable.jsonString().isEmpty());
    }

    void layoutJsonTextHasSortedKeys()
    {
        // The input is deliberately out of order and incomplete: zeta comes before alpha, bond is
        // a number, and most known keys are missing from both the layout and its element.
        TagLayout layout = TagLayout::parse(
            uR"({"zeta":[1,{"k":"v","n":2.50}],"elements":[{"id":"e-7","tagElementType":"TIME","bond":1,"b":{"deep":[null,true]}}],"alpha":"a"})"_qs);
        layout.setOutputMode(PrinterOutputMode::wholePage);
        // Compared as text, because comparing objects would hide the key order. Apart from sorted
        // keys at each level, the expected text shows bond 1 written as true, 2.50 as 2.5, and
        // missing fields filled with defaults such as dpi 203 and fontSize 12. The absent align is
        // not added.
        QCOMPARE(layout.jsonString(),
                 uR"({"alpha":"a","desktopOutputMode":"WHOLE_PAGE","dpi":203,"elements":[{"b":{"deep":[null,true]},"bond":true,)"
                 uR"("elementKey":"","elementValue":"","fontSize":12,"id":"e-7","mirrorImage":false,"tagElementType":"TIME",)"
                 uR"("x":0,"y":0}],"instructionType":"TSPL","rotate":0,"tagHeight":20,"tagWidth":40,"zeta":[1,{"k":"v","n":2.5}]})"_qs);
        // The stored id "e-7" is written back as it was, while the element's own id is created
        // when parsing. The two are separate values.
        QVERIFY(!layout.elements.first().id.isNull());
    }

    void layoutRoundTripKeepsUnknownKeys()
    {
        // The known fields hold values other than the defaults, so a field that was dropped and
        // refilled would show up. The keys future, color and the stored element id must survive as
        // well.
        const QString stored =
            uR"({"tagWidth":60.5,"tagHeight":30,"dpi":300,"instructionType":"ZPL","rotate":180,"future":{"list":[1,"x",false]},)"
            uR"("elements":[{"id":"e-1","tagElementType":"DANMU_CONTENT","elementKey":"价格","elementValue":"9.9","x":0.14,)"
            uR"("y":0.845,"fontSize":24,"bond":false,"mirrorImage":true,"align":"left","color":"#000"}]})"_qs;
        const TagLayout layout = TagLayout::parse(stored);
        // Both sides are compared as objects, so neither key order nor the spelling of a number
        // matters here.
        const QJsonObject written = object(layout.jsonString().toUtf8());
        QCOMPARE(written, object(stored.toUtf8()));
        const TagLayout again = TagLayout::parse(layout.jsonString());
        // Equality includes the generated element ids, so two parses of the same text are never
        // equal. To check that nothing was lost, compare the written JSON, as above.
        QVERIFY(again != layout); // new element ids
        // Copying keeps the ids, so a copy is equal until it is changed. The next edit touches an
        // unknown key alone, which proves that these keys take part in equality too.
        TagLayout copy = layout;
        QVERIFY(copy == layout);
        copy.elements[0].extra.insert(u"color"_qs, JSONValue::fromString(u"#fff"_qs));
        QVERIFY(copy != layout);
    }

    void layoutKeepsDigitsOfUnknownKeys()
    {
        // These numbers have more digits than a double can hold, and they sit at three depths:
        // directly in the layout, in a list and inside an element.
        const QString stored =
            uR"({"tagWidth":50,"future":12345678901234567890,"ids":[12345678901234567890123456789012345678,-1.5e-20],)"
            uR"("elements":[{"tagElementType":"TIME","x":0.25,"z":-99999999999999999999.5}]})"_qs;
        const TagLayout layout = TagLayout::parse(stored);
        QVERIFY(!layout.isUnreadable());
        // The known fields are ordinary doubles. The exact decimal storage applies to the unknown
        // keys beside them.
        QCOMPARE(layout.tagWidth, 50.0);
        QCOMPARE(layout.elements.first().x, 0.25);
        QCOMPARE(layout.extra.value(u"future"_qs).number().toString(), u"12345678901234567890"_qs);
        const QString written = layout.jsonString();
        // The raw text is searched because reading it back through QJsonDocument could round the
        // very digits under test.
        QVERIFY2(written.contains(u"\"future\":12345678901234567890,"_qs), qPrintable(written));
        // Exponents are written out in full, so -1.5e-20 becomes a long plain fraction. The value
        // is the same, although the spelling differs from the stored one.
        QVERIFY2(written.contains(uR"("ids":[12345678901234567890123456789012345678,-0.000000000000000000015])"_qs),
                 qPrintable(written));
        QVERIFY2(written.contains(uR"("z":-99999999999999999999.5)"_qs), qPrintable(written));
        // Parsing and writing a second time must give the same values. JSON values are compared
        // instead of layouts, because the new element ids would make the layouts differ.
        QCOMPARE(JSONValue::parse(written), JSONValue::parse(TagLayout::parse(written).jsonString()));
        // A known size beyond the decimal type still reads and writes, as a double.
        const TagLayout tiny = TagLayout::parse(uR"({"tagWidth":1e-200,"future":1})"_qs);
        // As tagWidth the number is read as a double, so 1e-200 is fine here, although the same
        // number under an unknown key makes a layout unreadable.
        QVERIFY(!tiny.isUnreadable());
        QCOMPARE(tiny.tagWidth, 1e-200);
        TagLayout huge;
        huge.tagWidth = 1e300;
        QCOMPARE(TagLayout::parse(huge.jsonString()).tagWidth, 1e300);
    }

    void elementFlags_data()
    {
        // The flag is kept as raw JSON text, so that one column can hold booleans, numbers,
        // strings, null and objects.
        QTest::addColumn<QByteArray>("bond");
        QTest::addColumn<bool>("bold");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("number 1") << QByteArray("1") << true;
        QTest::newRow("text 1") << QByteArray(R"(" 1 ")") << true;
        // A number is cut to a whole number before it is compared with 1, so 1.9 sets the flag and
        // 2 does not.
        QTest::newRow("1.9 cut to 1") << QByteArray("1.9") << true;
        QTest::newRow("number 2") << QByteArray("2") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        // Text is read as a number, not as a word: " 1 " sets the flag after trimming, but "true"
        // leaves it off.
        QTest::newRow("text true") << QByteArray(R"("true")") << false;
        QTest::newRow("object") << QByteArray("{}") << false;
        // A number too large for an integer must read as false. It must neither fail the decode
        // nor overflow into some other value.
        QTest::newRow("huge") << QByteArray("1e300") << false;
    }
    void elementFlags()
    {
        QFETCH(QByteArray, bond);
        QFETCH(bool, bold);
        // The same raw text is placed under both keys, since bond and mirrorImage follow one rule.
        const TagElement element =
            TagElement::fromJson(object(R"({"bond":)" + bond + R"(,"mirrorImage":)" + bond + "}"));
        QCOMPARE(element.bond, bold);
        QCOMPARE(element.mirrorImage, bold);
        const QJsonObject written = element.toJson().toObject();
        // Whatever form was read, a real boolean is written, so saving an element turns 1 or " 1 "
        // into true.
        QCOMPARE(written.value(u"bond"_qs), QJsonValue(bold));
        QCOMPARE(written.value(u"mirrorImage"_qs), QJsonValue(bold));
        QVERIFY(!written.contains(u"align"_qs));
        // Known keys must not also land among the unknown ones, or they would be held twice, and
        // the stale stored form could compete with the current value when writing.
        QVERIFY(element.extra.isEmpty());
    }

    void legacyCaptions_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("expected");
        // The caption is trimmed before it is compared with the old wording, so surrounding blanks
        // and a line break do not stop the replacement.
        QTest::newRow("nickname") << u"DANMU_NICKNAME"_qs << u"  弹幕昵称\n"_qs << u"昵称"_qs;
        QTest::newRow("content") << u"DANMU_CONTENT"_qs << u"弹幕内容"_qs << u"扣数"_qs;
        // The element kind is matched by exact case. A lower-case kind keeps the old caption.
        QTest::newRow("kind case") << u"danmu_nickname"_qs << u"弹幕昵称"_qs << u"弹幕昵称"_qs;
        // Trimming serves the comparison alone. A caption that is not an old one keeps its blanks.
        QTest::newRow("other caption untrimmed") << u"DANMU_NICKNAME"_qs << u" 昵称 "_qs << u" 昵称 "_qs;
        // Each old caption belongs to one kind. The nickname wording on a content element stays as
        // it is.
        QTest::newRow("crossed") << u"DANMU_CONTENT"_qs << u"弹幕昵称"_qs << u"弹幕昵称"_qs;
    }
    void legacyCaptions()
    {
        QFETCH(QString, type);
        QFETCH(QString, caption);
        QFETCH(QString, expected);
        // The JSON is built from Qt objects instead of joined text, so that the line break in the
        // first row's caption is escaped properly.
        QJsonObject element{{u"tagElementType"_qs, type}, {u"elementKey"_qs, caption}};
        QJsonObject layout{{u"elements"_qs, QJsonArray{element}}};
        const auto parsed = TagLayout::parse(QString::fromUtf8(QJsonDocument(layout).toJson()));
        QCOMPARE(parsed.elements.first().elementKey, expected);
    }

    void forLiveType_data()
    {
        QTest::addColumn<std::optional<QString>>("liveType");
        QTest::addColumn<QStringList>("kept");
        // This list must name the same types in the same order as the loop in forLiveType. The two
        // entries of withoutNames are what remains once both spellings of the user name type and
        // "10" are removed.
        const QStringList all{u"UNIQUE_NUMBER"_qs, u"danmu_username"_qs, u"10"_qs, u"DANMU_USERNAME"_qs, u"TIME"_qs};
        const QStringList withoutNames{u"UNIQUE_NUMBER"_qs, u"TIME"_qs};
        QTest::newRow("facebook") << std::optional<QString>(u"facebook"_qs) << withoutNames;
        QTest::newRow("7") << std::optional<QString>(u"7"_qs) << withoutNames;
        // The live type is matched exactly: upper case or a leading space means no match, and the
        // user name elements stay.
        QTest::newRow("FACEBOOK") << std::optional<QString>(u"FACEBOOK"_qs) << all;
        QTest::newRow("space 7") << std::optional<QString>(u" 7"_qs) << all;
        QTest::newRow("tiktok") << std::optional<QString>(u"0"_qs) << all;
        QTest::newRow("none") << noText << all;
    }
    void forLiveType()
    {
        QFETCH(std::optional<QString>, liveType);
        QFETCH(QStringList, kept);
        TagLayout layout;
        // A value other than the default shows that the variant keeps the layout's other settings
        // and filters just the elements.
        layout.rotate = 180;
        for (const char *type : {"UNIQUE_NUMBER", "danmu_username", "10", "DANMU_USERNAME", "TIME"}) {
            TagElement element;
            element.tagElementType = QString::fromLatin1(type);
            layout.elements.append(element);
        }
        QVERIFY(layout.containsCommentUsername());
        const TagLayout variant = layout.forLiveType(liveType);
        QCOMPARE(elementTypes(variant), kept);
        QCOMPARE(variant.rotate, 180);
        // The filtered list has 2 entries and the full one 5, so a size other than 2 means the
        // user names were kept. Changing the lists in the data slot can break this shortcut.
        QCOMPARE(variant.containsCommentUsername(), kept.size() != 2);
    }

    void outputMode_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<PrinterOutputMode>("mode");
        QTest::newRow("whole") << QByteArray(R"("WHOLE_PAGE")") << PrinterOutputMode::wholePage;
        QTest::newRow("banded") << QByteArray(R"("BANDED_PAGE")") << PrinterOutputMode::bandedPage;
        // Stored modes are matched by exact case. An unknown spelling or a wrong type gives the
        // standard mode.
        QTest::newRow("lower case") << QByteArray(R"("whole_page")") << PrinterOutputMode::standard;
        QTest::newRow("standard") << QByteArray(R"("STANDARD")") << PrinterOutputMode::standard;
        QTest::newRow("number") << QByteArray("1") << PrinterOutputMode::standard;
        // An empty byte array tells outputMode to leave the key out altogether, since empty text
        // would not be valid JSON as a value.
        QTest::newRow("missing") << QByteArray() << PrinterOutputMode::standard;
    }
    void outputMode()
    {
        QFETCH(QByteArray, stored);
        QFETCH(PrinterOutputMode, mode);
        const QByteArray text = stored.isEmpty() ? QByteArray("{}") : QByteArray(R"({"desktopOutputMode":)") + stored + '}';
        QCOMPARE(TagLayout::parse(QString::fromUtf8(text)).outputMode(), mode);
    }

    void outputModeIsWrittenForEveryMode()
    {
        // One layout is reused on purpose, so each call has to replace the mode set before it.
        TagLayout layout;
        for (auto mode : {PrinterOutputMode::standard, PrinterOutputMode::wholePage,
                          PrinterOutputMode::bandedPage}) {
            layout.setOutputMode(mode);
            QCOMPARE(TagLayout::parse(layout.jsonString()).outputMode(), mode);
        }
        QCOMPARE(object(layout.jsonString().toUtf8()).value(u"desktopOutputMode"_qs), QJsonValue(u"BANDED_PAGE"_qs));
        // Going back to standard must write "STANDARD" and not just remove the key, even though a
        // missing key would be read the same way.
        layout.setOutputMode(PrinterOutputMode::standard);
        QCOMPARE(object(layout.jsonString().toUtf8()).value(u"desktopOutputMode"_qs), QJsonValue(u"STANDARD"_qs));
    }

    void starterLayout()
    {
        const TagLayout starter = TagLayout::starter();
        QCOMPARE(starter.tagHeight, 30.0);
        QCOMPARE(elementTypes(starter),
                 QStringList({u"UNIQUE_NUMBER"_qs, u"DANMU_NICKNAME"_qs, u"DANMU_CONTENT"_qs, u"TIME"_qs}));
        QCOMPARE(starter.elements[2].y, 0.595);
        // The time element carries no caption, unlike a field that would need a label in front of
        // its value.
        QCOMPARE(starter.elements[3].elementKey, QString());
        QCOMPARE(starter.elements[3].align, u"left"_qs);
        QVERIFY(TagLayout::starter() != starter); // new ids on every access
    }

    // ---- tag templates ----

    void tagTemplateDetail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The name comes from the first key that is not null. A null templateName moves on to
        // tagTemplateName, but an empty one in the next row counts as given and wins.
        QTest::newRow("second key") << QByteArray(R"({"templateName":null,"tagTemplateName":"小标签"})") << u"ok"_qs
                                    << u"小标签"_qs;
        QTest::newRow("empty first key") << QByteArray(R"({"templateName":"","tagTemplateName":"小标签"})") << u"ok"_qs
                                         << QString();
        QTest::newRow("neither") << QByteArray("{}") << u"ok"_qs << QString();
        // Ids and layouts are strict: a number or a boolean where text belongs fails the decode
        // and names the key, instead of being converted.
        QTest::newRow("numeric id") << QByteArray(R"({"id":5})") << u"id"_qs << QString();
        QTest::newRow("bool layout") << QByteArray(R"({"templateLayout":true})") << u"templateLayout"_qs << QString();
    }
    void tagTemplateDetail()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QFETCH(QString, name);
        // The first decode finds the failure path alone. The name is read from a second decode,
        // which runs just for the "ok" rows, because a failed decode leaves no model to ask.
        QCOMPARE(failurePath([&] { TagTemplateDetail::fromJson(object(json)); }), path);
        if (path == u"ok")
            QCOMPARE(TagTemplateDetail::fromJson(object(json)).displayName(), name);
    }

    void tagTemplateSaveRequestAlwaysWritesId()
    {
        // The first member is left empty, and the body must still contain id, as empty text. A
        // missing key would make the comparison below fail.
        const QJsonObject body = TagTemplateSaveRequest{{}, u"新模板"_qs, u"10001"_qs, u"{}"_qs}.toJson().toObject();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever order
        // they were inserted in.
        QCOMPARE(body.keys(), QStringList({u"id"_qs, u"templateLayout"_qs, u"templateName"_qs, u"userId"_qs}));
        QCOMPARE(body.value(u"id"_qs), QJsonValue(u""_qs));
    }

    // ---- room settings ----

    void roomSetting_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("templateIds");
        QTest::addColumn<RoomPrintSpeedMode>("mode");
        const QStringList none;
        // Stable is what resolvedSpeedMode gives when the stored mode is missing or unknown. In
        // the rows that fail to decode it is a mere filler, since roomSetting returns before
        // comparing it.
        const auto stable = RoomPrintSpeedMode::stable;
        QTest::newRow("numeric id") << QByteArray(R"({"id":1})") << u"id"_qs << none << stable;
        QTest::newRow("numeric layout") << QByteArray(R"({"templateLayout":1})") << u"templateLayout"_qs << none
                                        << stable;
        QTest::newRow("mode as text") << QByteArray(R"({"printMode":"2"})") << u"ok"_qs << none
                                      << RoomPrintSpeedMode::common;
        // Zero is a real mode and must not be taken for a missing value, which would give stable.
        QTest::newRow("mode 0") << QByteArray(R"({"printMode":0})") << u"ok"_qs << none << RoomPrintSpeedMode::fast;
        // Values outside the known range, 3 here and -1 below, do not fail the decode. They
        // resolve to stable.
        QTest::newRow("mode 3") << QByteArray(R"({"printMode":3})") << u"ok"_qs << none << stable;
        QTest::newRow("mode -1") << QByteArray(R"({"printMode":-1})") << u"ok"_qs << none << stable;
        QTest::newRow("ids as text") << QByteArray(R"({"danmuTemplateIds":"1,2"})") << u"ok"_qs
                                     << QStringList{u"1"_qs, u"2"_qs} << stable;
        // The list holds nothing but "none", which leaves no ids, so the text field beside it is
        // used. In the next row the list has a real id and the text is ignored.
        QTest::newRow("ids fall back to text") << QByteArray(R"({"danmuTemplateIds":["none"],"danmuTemplate":"[3,4]"})")
                                               << u"ok"_qs << QStringList{u"3"_qs, u"4"_qs} << stable;
        QTest::newRow("list wins") << QByteArray(R"({"danmuTemplateIds":[5],"danmuTemplate":"3,4"})") << u"ok"_qs
                                   << QStringList{u"5"_qs} << stable;
        // One entry that cannot be held fails the whole decode, with its index in the path.
        // Skipping it would silently shorten the selection.
        QTest::newRow("unholdable id") << QByteArray(R"({"danmuMappingIds":[1,1e-200]})") << u"danmuMappingIds[1]"_qs
                                       << none << stable;
    }
    void roomSetting()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QFETCH(QStringList, templateIds);
        QFETCH(RoomPrintSpeedMode, mode);
        QCOMPARE(failurePath([&] { RoomSetting::fromJson(object(json)); }), path);
        if (path != u"ok")
            return;
        const RoomSetting setting = RoomSetting::fromJson(object(json));
        QCOMPARE(setting.resolvedCommentTemplateIds(), templateIds);
        QCOMPARE(setting.resolvedSpeedMode(), mode);
    }

    void roomSettingLenientFields()
    {
        // Numbers may arrive as text or as numbers, and both must be read. The fields that hold
        // ids are given in both their text and list forms.
        const RoomSetting setting = RoomSetting::fromJson(
            object(R"({"firstOrderPostage":"12.50","freePostage":0.1,"freePostageCount":"3","danmuTemplateIds":null,)"
                   R"("danmuMapping":"m1","danmuMappingIds":["m2","m3"]})"));
        // Decimals compare by value, so 12.50 equals 12.5.
        QCOMPARE(setting.firstOrderPostage, Decimal::fromText(u"12.5"_qs));
        // Read from a JSON number, 0.1 must print as 0.1 and not as the long expansion of the
        // nearest double.
        QCOMPARE(setting.freePostage->toString(), u"0.1"_qs);
        QCOMPARE(setting.freePostageCount, 3);
        // A null list stays "not given" and does not become an empty list, so the two cases remain
        // distinguishable after decoding.
        QCOMPARE(setting.danmuTemplateIds, std::nullopt);
        QCOMPARE(setting.resolvedCommentMappingIds(), QStringList({u"m2"_qs, u"m3"_qs}));
        QCOMPARE(setting.printMode, std::nullopt);
        QCOMPARE(printSpeedModeFromRaw(std::nullopt), std::nullopt);
        // Converting a raw value reports an unknown mode as no mode. The fallback to stable
        // belongs to resolvedSpeedMode, so callers of this function have to handle the empty case
        // themselves.
        QCOMPARE(printSpeedModeFromRaw(3), std::nullopt);
        QCOMPARE(allPrintSpeedModes(), QList<RoomPrintSpeedMode>({RoomPrintSpeedMode::fast,
                                                                         RoomPrintSpeedMode::stable,
                                                                         RoomPrintSpeedMode::common}));
    }

    void roomSettingUpdateRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("updatedTime");
        QTest::addColumn<QString>("postage");
        QTest::addColumn<QByteArray>("writtenPostage");
        // A negative postage is raised to 0 when the request is written, so -5 never reaches the
        // body.
        QTest::newRow("negative sent as 0") << noText << u"-5"_qs << QByteArray("0");
        QTest::newRow("fraction") << std::optional<QString>(u"2026-01-01 10:00:00"_qs) << u"12.50"_qs << QByteArray("12.5");
        QTest::newRow("zero") << noText << u"0"_qs << QByteArray("0");
        // There are 20 digits before the point and 18 after it, 38 in all, far more than a double
        // can carry.
        QTest::newRow("38 digits kept") << noText << u"12345678901234567890.123456789012345678"_qs
                                        << QByteArray("12345678901234567890.123456789012345678");
    }
    void roomSettingUpdateRequest()
    {
        QFETCH(std::optional<QString>, updatedTime);
        QFETCH(QString, postage);
        QFETCH(QByteArray, writtenPostage);
        RoomSettingUpdateRequest request;
        request.id = u"room-1"_qs;
        request.updatedTime = updatedTime;
        // The optional is dereferenced unchecked, so each postage in the table must be valid
        // decimal text.
        request.firstOrderPostage = *Decimal::fromText(postage);
        request.printMode = 2;
        const QJsonObject body = request.toJson().toObject();
        QCOMPARE(body.contains(u"updatedTime"_qs), updatedTime.has_value());
        // The time is the one key that comes and goes: 7 keys without it, 8 with it. Unset text
        // fields are written as empty text instead, so they do not change the count.
        QCOMPARE(body.size(), updatedTime ? 8 : 7);
        // A key that was missing would read as undefined, which differs from empty text, so this
        // checks presence as well as value.
        for (const char *key : {"danmuMapping", "danmuTemplate", "templateLayout", "templateId"})
            QCOMPARE(body.value(QString::fromLatin1(key)), QJsonValue(u""_qs));
        QCOMPARE(body.value(u"printMode"_qs), QJsonValue(2));
        // The postage is compared as bytes, through the writer that keeps exact digits. It is
        // wrapped in an array to form a complete document, hence the brackets around the expected
        // text.
        QCOMPARE(ExactJsonBody::write(QJsonArray{body.value(u"firstOrderPostage"_qs)}), '[' + writtenPostage + ']');
    }

    void isConflict_data()
    {
        // The number is a position in the list built by isConflict, so rows and list entries must
        // be added or moved together.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("status 409") << 0 << true;
        QTest::newRow("status 500") << 1 << false;
        QTest::newRow("business 409") << 2 << true;
        QTest::newRow("business without code") << 3 << false;
        // The code 409 alone does not decide. A structured business error with the same number is
        // not a conflict, while a plain business error is.
        QTest::newRow("structured 409") << 4 << false;
        QTest::newRow("network") << 5 << false;
        QTest::newRow("other error") << 6 << false;
    }
    void isConflict()
    {
        QFETCH(int, which);
        QFETCH(bool, conflict);
        // Each entry is a function, so the error is created with its own type and just the one for
        // the current row is evaluated.
        const std::vector<std::function<bool()>> errors{
            [] { return RoomConfigurationSavePolicy::isConflict(APIError::httpStatus(409)); },
            [] { return RoomConfigurationSavePolicy::isConflict(APIError::httpStatus(500)); },
            [] { return RoomConfigurationSavePolicy::isConflict(APIError::business(409, u"冲突"_qs)); },
            [] { return RoomConfigurationSavePolicy::isConflict(APIError::business(std::nullopt, u"x"_qs)); },
            [] {
                return RoomConfigurationSavePolicy::isConflict(
                    APIError::structuredBusiness(409, u"x"_qs, u"k"_qs));
            },
            [] { return RoomConfigurationSavePolicy::isConflict(APIError::network(u"offline"_qs)); },
            [] { return RoomConfigurationSavePolicy::isConflict(std::runtime_error("409")); },
        };
        // at() checks the bounds, so a row pointing past the list throws instead of reading stray
        // memory.
        QCOMPARE(errors.at(size_t(which))(), conflict);
    }

    void invalidation()
    {
        using I = RoomConfigurationInvalidation;
        QVERIFY(I::room(u"a"_qs) == I::room(u"a"_qs));
        QVERIFY(I::room(u"a"_qs) != I::room(u"b"_qs));
        // A room with an empty id is still a room. It must not be confused with the change that
        // concerns shared resources.
        QVERIFY(I::room(QString()) != I::sharedResources());
        QVERIFY(I::sharedResources() == I::sharedResources());
    }

    // ---- sort, shelf and blacklist settings ----

    void shelfRanges_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("rangeText"); // stored as a JSON string when not empty
        QTest::addColumn<QStringList>("codes");
        // An empty list counts as not given, and the ranges come from the JSON held in the text
        // field. Once the list has an entry, as in the next row, the text is ignored.
        QTest::newRow("empty list uses text") << QByteArray(R"({"shelfNumberRangeVoList":[]})")
                                              << QByteArray(R"([{"code":"A","start":1,"end":"9"}])") << QStringList{u"A"_qs};
        QTest::newRow("list wins") << QByteArray(R"({"shelfNumberRangeVoList":[{"code":"L"}]})")
                                   << QByteArray(R"([{"code":"T"}])") << QStringList{u"L"_qs};
        // Text that is valid JSON but not an array, or not JSON at all, gives no ranges and no
        // error.
        QTest::newRow("text not array") << QByteArray("{}") << QByteArray(R"({"code":"T"})") << QStringList();
        QTest::newRow("text not json") << QByteArray("{}") << QByteArray("A:1-9") << QStringList();
        QTest::newRow("neither") << QByteArray("{}") << QByteArray() << QStringList();
    }
    void shelfRanges()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, rangeText);
        QFETCH(QStringList, codes);
        QJsonObject stored = object(json);
        // The text is inserted as a JSON string, so its quotes are escaped. When it is empty the
        // key is left out, so that the "neither" row really tests a missing key.
        if (!rangeText.isEmpty())
            stored.insert(u"shelfNumberRange"_qs, QString::fromUtf8(rangeText));
        QStringList got;
        for (const auto &range : SortSetting::fromJson(stored).ranges())
            got.append(range.code);
        QCOMPARE(got, codes);
    }

    void shelfRangeFields()
    {
        // The start is a number and the end is null. Both are text in the model, so they become
        // "1" and an empty string.
        const SortSetting setting = SortSetting::fromJson(
            QJsonObject{{u"shelfNumberRange"_qs, QStringLiteral(R"([{"code":"A","start":1,"end":null}])")}});
        const auto first = setting.ranges();
        QCOMPARE(first.first().start, u"1"_qs);
        QCOMPARE(first.first().end, QString());
        // The ranges are rebuilt with new ids on each call, so keep one result and work on that
        // instead of calling again to find the same range.
        QVERIFY(first != setting.ranges()); // new ids on every read
        const QJsonObject written = first.first().toJson().toObject();
        // The generated id is not written. Just the code and the two bounds go out.
        QCOMPARE(written, object(R"({"code":"A","start":"1","end":""})"));

        const QJsonObject save = SortSettingSaveRequest{u"s1"_qs, 1, first}.toJson().toObject();
        QCOMPARE(save.value(u"isRefreshIndexNumber"_qs), QJsonValue(1));
        // The ranges are sent as JSON text inside a JSON string, so that text has to be parsed
        // once more before it can be compared.
        QCOMPARE(QJsonDocument::fromJson(save.value(u"shelfNumberRange"_qs).toString().toUtf8()).array(),
                 QJsonArray{written});
        const SortSettingSaveRequest none{u"s1"_qs, 0, {}};
        // With no ranges the text is "[]", a valid empty array, and not an empty string.
        QCOMPARE(none.toJson()[u"shelfNumberRange"_qs], QJsonValue(u"[]"_qs));
        // The text field itself is strict. A real array there fails the decode, whereas unreadable
        // content inside a string merely gives no ranges.
        QCOMPARE(failurePath([] { SortSetting::fromJson(object(R"({"shelfNumberRange":[]})")); }),
                 u"shelfNumberRange"_qs);
    }

    void blacklistSetting()
    {
        // The two numbers are read leniently, "1" as 1 and 3.0 as 3, while the id has to be text,
        // as the numeric id below shows.
        const auto setting = BlacklistSetting::fromJson(object(R"({"id":"b","isPrintFlag":"1","blackLevel":3.0})"));
        QCOMPARE(setting.isPrintFlag, 1);
        QCOMPARE(setting.blackLevel, 3);
        QCOMPARE(failurePath([] { BlacklistSetting::fromJson(object(R"({"id":7})")); }), u"id"_qs);
        const QJsonObject body = BlacklistSettingSaveRequest{u"u"_qs, u"b"_qs, 0, 5}.toJson().toObject();
        QCOMPARE(body, object(R"({"userId":"u","id":"b","isPrintFlag":0,"blackLevel":5})"));
    }

    // ---- guards and validation errors ----

    void requestGuard()
    {
        SettingsRequestGuard guard;
        const auto first = guard.begin(u"room-1"_qs, u"A"_qs);
        // The key and account are the same as in the first request, so the later start alone is
        // what makes the first one outdated.
        const auto second = guard.begin(u"room-1"_qs, u"A"_qs);
        QVERIFY(!guard.isCurrent(first, u"room-1"_qs, u"A"_qs));
        QVERIFY(guard.isCurrent(second, u"room-1"_qs, u"A"_qs));
        QVERIFY(!guard.isCurrent(second, u"room-1"_qs, u"B"_qs)); // account changed
        QVERIFY(!guard.isCurrent(second, u"room-2"_qs, u"A"_qs)); // selection changed
        // Invalidating outdates the running request without starting a new one, even when key and
        // account still match.
        guard.invalidate();
        QVERIFY(!guard.isCurrent(second, u"room-1"_qs, u"A"_qs));

        // From the largest value the unsigned counter wraps to 0. The request must still be
        // current then, so 0 cannot be used to mean "no request".
        guard.generation = std::numeric_limits<quint64>::max();
        const auto wrapped = guard.begin(u"k"_qs, u"A"_qs);
        QCOMPARE(wrapped.generation, quint64(0));
        QVERIFY(guard.isCurrent(wrapped, u"k"_qs, u"A"_qs));
    }

    void authoritativeState()
    {
        SettingsAuthoritativeResourceState state;
        state.roomsLoaded = state.tagTemplatesLoaded = state.commentTemplatesLoaded = true;
        // Three of the four resources are loaded here, and the state is complete just when the
        // mappings are there too.
        QVERIFY(!state.isComplete());
        SettingsAuthoritativeResourceState other = state;
        QVERIFY(other == state);
        other.mappingsLoaded = true;
        QVERIFY(other != state);
        QVERIFY(other.isComplete());
    }

    void validationErrorDescription()
    {
        const SettingsValidationError error(u"货架编号不能为空"_qs);
        QCOMPARE(error.userMessage(), u"货架编号不能为空"_qs);
        // what() must hold the same message as UTF-8, so that code which handles plain
        // std::exception can show the text undamaged.
        QCOMPARE(QString::fromUtf8(error.what()), u"货架编号不能为空"_qs);
    }

    // ---- id lists ----

    void parseText_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QStringList>("ids");
        auto text = [](const QString &t) { return std::optional<QString>(t); };
        QTest::newRow("no text") << noText << QStringList();
        QTest::newRow("blank") << text(u" \n"_qs) << QStringList();
        // The word "none" stands for no ids. It is matched without regard to case or surrounding
        // blanks, as the next row shows.
        QTest::newRow("none") << text(u"none"_qs) << QStringList();
        QTest::newRow("NONE spaced") << text(u"  NONE "_qs) << QStringList();
        // Parts are trimmed, blanks and "none" are dropped, and a repeated id keeps its first
        // place. "3, 5 ,3,,none, 7" therefore gives 3, 5, 7.
        QTest::newRow("comma text") << text(u"3, 5 ,3,,none, 7"_qs) << QStringList{u"3"_qs, u"5"_qs, u"7"_qs};
        // Inside a JSON array a string is one id, so "a,b" is not split. An object counts through
        // its id, and entries without a usable id are skipped.
        QTest::newRow("json array") << text(uR"([12,"a,b",{"id":"9"},{"name":"x"},true,null])"_qs)
                                    << QStringList{u"12"_qs, u"a,b"_qs, u"9"_qs};
        // Text that does not parse as JSON is split at commas as it stands, so the bracket stays
        // part of the first id.
        QTest::newRow("broken json") << text(u"[1,2"_qs) << QStringList{u"[1"_qs, u"2"_qs};
        QTest::newRow("nested id") << text(uR"({"id":{"id":4}})"_qs) << QStringList{u"4"_qs};
        // A quoted string on its own is not unwrapped but split as plain text, quotes included.
        // The overload that takes a JSON value behaves differently, see "string splits" in
        // parseValue_data.
        QTest::newRow("quoted string") << text(uR"("a,b")"_qs) << QStringList{u"\"a"_qs, u"b\""_qs};
        // A lone number keeps its spelling, 12.50, because it is taken as text. In an array, 1.50
        // becomes 1.5.
        QTest::newRow("json number") << text(u"12.50"_qs) << QStringList{u"12.50"_qs};
        // One number that cannot be held sends the whole text to the comma split, brackets and
        // all.
        QTest::newRow("unholdable number") << text(u"[1e-200, 2]"_qs) << QStringList{u"[1e-200"_qs, u"2]"_qs};
        QTest::newRow("fraction in array") << text(u"[1.50]"_qs) << QStringList{u"1.5"_qs};
        // Ids stay exact and are written without an exponent. 9007199254740993 is 2^53 + 1, which
        // a double would turn into 9007199254740992, the id of something else.
        QTest::newRow("long ids keep their digits")
            << text(uR"([12345678901234567890123,{"id":98765432109876543210},-1.5e30,9007199254740993])"_qs)
            << QStringList{u"12345678901234567890123"_qs, u"98765432109876543210"_qs,
                           u"-1500000000000000000000000000000"_qs, u"9007199254740993"_qs};
        QTest::newRow("38-digit id") << text(u"[12345678901234567890123456789012345678]"_qs)
                                     << QStringList{u"12345678901234567890123456789012345678"_qs};
    }
    void parseText()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QStringList, ids);
        QCOMPARE(ConfigurationIDList::parse(text), ids);
    }

    void parseValue_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("string splits") << QByteArray(R"("a, b")") << QStringList{u"a"_qs, u"b"_qs};
        QTest::newRow("number") << QByteArray("12") << QStringList{u"12"_qs};
        // Nested arrays are flattened in order, and a string inside an array is trimmed but not
        // split at its comma.
        QTest::newRow("array keeps commas") << QByteArray(R"([" a,b ", 3, [4, {"id": 5}]])")
                                            << QStringList{u"a,b"_qs, u"3"_qs, u"4"_qs, u"5"_qs};
        QTest::newRow("object without id") << QByteArray(R"({"ids":[1]})") << QStringList();
        QTest::newRow("bool") << QByteArray("false") << QStringList();
        QTest::newRow("null") << QByteArray("null") << QStringList();
    }
    void parseValue()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, ids);
        // QJsonDocument needs an array or object at the top level, so the value is wrapped in an
        // array and taken out again.
        const QJsonValue value = QJsonDocument::fromJson('[' + json + ']').array().at(0);
        QCOMPARE(ConfigurationIDList::parse(JSONValue::fromJson(value)), ids);
    }

    void normalize()
    {
        const QStringList ids{u"a"_qs, u"A"_qs, u" a "_qs, u"None"_qs, u"\u3000"_qs, u"b"_qs};
        QCOMPARE(ConfigurationIDList::normalize(ids), QStringList({u"a"_qs, u"A"_qs, u"b"_qs}));
    }

    void setting_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("expected");
        // The id is trimmed before it is looked up, and an id already in the list keeps its place.
        QTest::newRow("already there") << u" 5 "_qs << true << QStringList{u"3"_qs, u"5"_qs}
                                       << QStringList{u"3"_qs, u"5"_qs};
        // The list is cleaned up as part of the change: 3, 3 becomes 3, and the new id goes to the
        // end.
        QTest::newRow("appended") << u"9"_qs << true << QStringList{u"3"_qs, u"3"_qs} << QStringList{u"3"_qs, u"9"_qs};
        // Removal compares trimmed ids, so "5" and " 5" both disappear.
        QTest::newRow("removed everywhere") << u"5"_qs << false << QStringList{u"5"_qs, u" 5"_qs, u"6"_qs}
                                            << QStringList{u"6"_qs};
        // A blank id adds nothing, but the returned list is still cleaned up.
        QTest::newRow("blank id") << u"  "_qs << true << QStringList{u" 1"_qs, u"none"_qs} << QStringList{u"1"_qs};
    }
    void setting()
    {
        QFETCH(QString, id);
        QFETCH(bool, selected);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, expected);
        QCOMPARE(ConfigurationIDList::setting(id, selected, ids), expected);
    }

    void resolveCanonical_data()
    {
        QTest::addColumn<std::optional<QString>>("canonical");
        QTest::addColumn<QStringList>("derived");
        QTest::addColumn<QStringList>("expected");
        auto text = [](const QString &t) { return std::optional<QString>(t); };
        // A canonical value with a single id gives way to the derived list when that has entries.
        // With two or more ids, as in the next row, the canonical value wins.
        QTest::newRow("one id, derived wins") << text(u"7"_qs) << QStringList{u"7"_qs, u"8"_qs}
                                              << QStringList{u"7"_qs, u"8"_qs};
        QTest::newRow("two ids win") << text(u"7,9"_qs) << QStringList{u"1"_qs} << QStringList{u"7"_qs, u"9"_qs};
        QTest::newRow("empty derived") << text(u"7"_qs) << QStringList() << QStringList{u"7"_qs};
        // Text that is present but blank, or "none", is a choice of no ids, and the derived list
        // must not bring any back. Missing text, two rows below, is no choice, so the derived list
        // is used.
        QTest::newRow("blank is explicit") << text(u" "_qs) << QStringList{u"1"_qs} << QStringList();
        QTest::newRow("none is explicit") << text(u"None"_qs) << QStringList{u"1"_qs} << QStringList();
        QTest::newRow("no canonical") << noText << QStringList{u" 2"_qs, u"2"_qs} << QStringList{u"2"_qs};
        // An empty JSON array also yields no ids but does not count as an explicit choice, so the
        // derived list applies.
        QTest::newRow("canonical of no id") << text(u"[]"_qs) << QStringList{u"3"_qs} << QStringList{u"3"_qs};
    }
    void resolveCanonical()
    {
        QFETCH(std::optional<QString>, canonical);
        QFETCH(QStringList, derived);
        QFETCH(QStringList, expected);
        QCOMPARE(ConfigurationIDList::resolveCanonicalWithDerivedFallback(canonical, derived), expected);
    }

    void orderedIDsForSave_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("expected");
        const QStringList abc{u"a"_qs, u"b"_qs, u"c"_qs};
        // Selected ids that the picker does not offer come first, taken from the current list, and
        // the offered ones follow. Here x is not offered, so the result is x, b.
        QTest::newRow("unoffered first") << QStringList{u"b"_qs, u"x"_qs} << QStringList{u"x"_qs, u"a"_qs, u"b"_qs} << abc
                                         << QStringList{u"x"_qs, u"b"_qs};
        // Offered ids follow the order of the offered list, not the current one: c, a is saved as
        // a, c.
        QTest::newRow("picker order") << QStringList{u"a"_qs, u"c"_qs} << QStringList{u"c"_qs, u"a"_qs} << abc
                                      << QStringList{u"a"_qs, u"c"_qs};
        QTest::newRow("empty selection") << QStringList() << QStringList{u"a"_qs} << abc << QStringList();
        // Ids that are not offered are copied from the current list one by one, so a repeated one
        // stays repeated.
        QTest::newRow("duplicates kept") << QStringList{u"x"_qs} << QStringList{u"x"_qs, u"x"_qs} << QStringList()
                                         << QStringList{u"x"_qs, u"x"_qs};
        // An id found in neither the current nor the offered list has no place in the order and is
        // left out.
        QTest::newRow("selected nowhere") << QStringList{u"z"_qs} << QStringList{u"a"_qs} << abc << QStringList();
        // Ids are compared exactly as given. " a" is not the offered "a", so it is kept as one
        // that is not offered.
        QTest::newRow("no trimming") << QStringList{u" a"_qs} << QStringList{u" a"_qs} << abc << QStringList{u" a"_qs};
    }
    void orderedIDsForSave()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, current);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, expected);
        // A set has no order, so the order of the result has to come from the current and offered
        // lists.
        const QSet<QString> selection(selected.begin(), selected.end());
        QCOMPARE(LiveRoomCommentTemplateSelection::orderedIDsForSave(selection, current, offered), expected);
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestSettingsModels)

} // namespace tst_settingsmodels

#include "tst_settingsmodels.moc"
