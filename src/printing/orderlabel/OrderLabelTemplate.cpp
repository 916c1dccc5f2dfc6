/*
 * Turns stored order label templates into checked layouts, builds new elements and a standard
 * layout, and supplies the order texts that fill them. A stored template goes through
 * OrderLabelTemplate::layout(), which parses the layout text, decodes it with the nested fromJson
 * functions, validates it, and then turns QR codes into barcodes and unifies two column titles.
 * Decoding looks at the shape of the data and the enum names; ranges and geometry are left to
 * validated(), so a layout assembled in code is unchecked until that runs. Lengths ending in Um
 * are micrometres, so 1000 is 1 mm. The first broken rule ends validation with an exception, while
 * editorIssueElementIDs() gathers the ids of the elements in trouble instead.
 */
#include "OrderLabelTemplate.h"

#include "core/AppText.h"

#include "OrderLabelMath.h"

#include "core/FlexibleValues.h"
#include "printing/PrintEngineError.h"
#include "printing/PrintingJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUuid>

using namespace PrintingJson;
using namespace OrderLabelMath;

namespace {
const QString kLeft = QStringLiteral("left");
const QString kCenter = QStringLiteral("center");
const QString kRight = QStringLiteral("right");

// Alignments are stored as plain strings, and the comparison is exact, so "Left" or an empty
// string is refused.
bool isAlign(const QString &a) { return a == kLeft || a == kCenter || a == kRight; }

// Counts graphemes rather than UTF-16 units, so an emoji built from several code points uses up
// one character of a length limit. The finder starts at 0 and returns -1 past the end, so "ab"
// stops at 1 and 2 and gives 2.
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Where the character after the first `count` characters starts; the text's length when shorter.
qsizetype characterPrefixLength(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        // Remembers the last boundary reached, so a text with fewer than count characters yields
        // its full length instead of -1.
        at = next;
    }
    return at;
}

// Both ends belong to the range: with limits 0 and 10000, both 0 and 10000 pass.
bool inRange(qint64 v, qint64 lo, qint64 hi) { return v >= lo && v <= hi; }

// Being noreturn, it lets the checks below dereference an optional right after the test that calls
// it.
[[noreturn]] void fail(const QString &message) { throw PrintEngineError::invalidJob(message); }

// Reads a string and maps it through the given parser. An unknown name is a decoding error, not a
// default, and the dereference at the end relies on dataCorrupted not returning.
template <typename E>
E enumValue(const QJsonObject &o, const QString &key, std::optional<E> (*parse)(const QString &))
{
    const auto v = parse(string(o, key));
    if (!v)
        dataCorrupted(key, QStringLiteral("Cannot initialize %1 from invalid String value").arg(key));
    return *v;
}
} // namespace

// These names are what toJson writes and what orderLabelElementKindFromString compares against, so
// changing one makes layouts saved with the former name undecodable.
QString toString(OrderLabelElementKind kind)
{
    switch (kind) {
    case OrderLabelElementKind::TEXT: return QStringLiteral("TEXT");
    case OrderLabelElementKind::BARCODE: return QStringLiteral("BARCODE");
    case OrderLabelElementKind::QR_CODE: return QStringLiteral("QR_CODE");
    case OrderLabelElementKind::ITEM_TABLE: return QStringLiteral("ITEM_TABLE");
    case OrderLabelElementKind::LINE: return QStringLiteral("LINE");
    case OrderLabelElementKind::RECT: return QStringLiteral("RECT");
    }
    return {};
}

// Parsing searches this list, so a kind missing here could be written to JSON but not read back.
QList<OrderLabelElementKind> allOrderLabelElementKinds()
{
    return {OrderLabelElementKind::TEXT, OrderLabelElementKind::BARCODE, OrderLabelElementKind::QR_CODE,
            OrderLabelElementKind::ITEM_TABLE, OrderLabelElementKind::LINE, OrderLabelElementKind::RECT};
}

// Compares against toString() of the listed kinds, which keeps reading and writing in step without
// a second table. The match is case-sensitive.
std::optional<OrderLabelElementKind> orderLabelElementKindFromString(const QString &raw)
{
    for (auto k : allOrderLabelElementKinds())
        if (toString(k) == raw)
            return k;
    return std::nullopt;
}

QList<OrderLabelField> allOrderLabelFields()
{
    QList<OrderLabelField> all;
    // Walks the numeric enum values, so the enum has to stay contiguous from 0 with SELLER_REMARK
    // as its last entry; a field placed after it would not be listed or parsed.
    for (int i = 0; i <= int(OrderLabelField::SELLER_REMARK); ++i)
        all.append(OrderLabelField(i));
    return all;
}

QString toString(OrderLabelField field)
{
    // Indexed by the numeric value of the field, so the names must keep the order of the enum
    // declaration, and a new field needs its name at the same position.
    static const char *const names[] = {"STATIC", "SHOP_NAME", "ORDER_ID", "NICKNAME", "RECEIVER_NAME", "ADDRESS",
                                        "CREATED_TIME", "TOTAL_QUANTITY", "TOTAL_AMOUNT", "BUYER_MESSAGE", "SELLER_REMARK"};
    return QString::fromLatin1(names[int(field)]);
}

std::optional<OrderLabelField> orderLabelFieldFromString(const QString &raw)
{
    for (auto f : allOrderLabelFields())
        if (toString(f) == raw)
            return f;
    return std::nullopt;
}

QString orderLabelFieldTitle(OrderLabelField field)
{
    switch (field) {
    case OrderLabelField::STATIC: return QStringLiteral("自定义文字");
    case OrderLabelField::SHOP_NAME: return QStringLiteral("当前店铺名称");
    case OrderLabelField::ORDER_ID: return QStringLiteral("订单号");
    case OrderLabelField::NICKNAME: return QStringLiteral("买家昵称");
    case OrderLabelField::RECEIVER_NAME: return QStringLiteral("收件人");
    case OrderLabelField::ADDRESS: return QStringLiteral("收件地址");
    case OrderLabelField::CREATED_TIME: return QStringLiteral("下单时间");
    case OrderLabelField::TOTAL_QUANTITY: return QStringLiteral("商品总数量");
    case OrderLabelField::TOTAL_AMOUNT: return QStringLiteral("订单金额");
    case OrderLabelField::BUYER_MESSAGE: return QStringLiteral("买家留言");
    case OrderLabelField::SELLER_REMARK: return QStringLiteral("商家备注");
    }
    return {};
}

// MARK: JSON

OrderLabelColumn OrderLabelColumn::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    // Filled by position: field, title, width, alignment. Reordering the struct's members could
    // swap the texts without a compile error, since three of the four are strings.
    return {string(o, QStringLiteral("field")), string(o, QStringLiteral("title")), integer(o, QStringLiteral("widthUm")),
            string(o, QStringLiteral("align"))};
}

QJsonValue OrderLabelColumn::toJson() const
{
    return QJsonObject{{QStringLiteral("field"), field}, {QStringLiteral("title"), title},
                       {QStringLiteral("widthUm"), widthUm}, {QStringLiteral("align"), align}};
}

OrderLabelTable OrderLabelTable::fromJson(const QJsonValue &json)
{
    // Values are taken as they come; column sums, font ranges and the overflow mode are checked
    // later by validateKind(), which also knows the size of the surrounding element.
    const QJsonObject o = object(json);
    OrderLabelTable t;
    t.showHeader = boolean(o, QStringLiteral("showHeader"));
    t.fontSizeUm = integer(o, QStringLiteral("fontSizeUm"));
    t.headerFontSizeUm = integer(o, QStringLiteral("headerFontSizeUm"));
    t.lineSpacingUm = integer(o, QStringLiteral("lineSpacingUm"));
    t.paddingUm = integer(o, QStringLiteral("paddingUm"));
    t.borderWidthUm = integer(o, QStringLiteral("borderWidthUm"));
    t.overflow = string(o, QStringLiteral("overflow"));
    t.columns = list<OrderLabelColumn>(o, QStringLiteral("columns"), &OrderLabelColumn::fromJson);
    return t;
}

QJsonValue OrderLabelTable::toJson() const
{
    QJsonArray cols;
    for (const auto &c : columns)
        cols.append(c.toJson());
    return QJsonObject{{QStringLiteral("showHeader"), showHeader},
                       {QStringLiteral("fontSizeUm"), fontSizeUm},
                       {QStringLiteral("headerFontSizeUm"), headerFontSizeUm},
                       {QStringLiteral("lineSpacingUm"), lineSpacingUm},
                       {QStringLiteral("paddingUm"), paddingUm},
                       {QStringLiteral("borderWidthUm"), borderWidthUm},
                       {QStringLiteral("overflow"), overflow},
                       {QStringLiteral("columns"), cols}};
}

// Gives a new element its own id, because validated() refuses duplicates. A UUID without braces
// has 36 characters, well inside the 64 allowed, and fromJson replaces it with the stored id.
OrderLabelElement::OrderLabelElement()
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

OrderLabelElement OrderLabelElement::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    OrderLabelElement e;
    e.id = string(o, QStringLiteral("id"));
    e.type = enumValue<OrderLabelElementKind>(o, QStringLiteral("type"), &orderLabelElementKindFromString);
    e.xUm = integer(o, QStringLiteral("xUm"));
    e.yUm = integer(o, QStringLiteral("yUm"));
    e.widthUm = integer(o, QStringLiteral("widthUm"));
    e.heightUm = integer(o, QStringLiteral("heightUm"));
    e.fontSizeUm = integer(o, QStringLiteral("fontSizeUm"));
    e.bold = boolean(o, QStringLiteral("bold"));
    e.align = string(o, QStringLiteral("align"));
    e.rotation = integer(o, QStringLiteral("rotation"));
    e.mirror = boolean(o, QStringLiteral("mirror"));
    // The source may be absent, as for lines and frames, but if it is present its name has to be a
    // known one; an unknown name fails the decoding rather than being dropped.
    if (has(o, QStringLiteral("source")))
        e.source = enumValue<OrderLabelField>(o, QStringLiteral("source"), &orderLabelFieldFromString);
    // From here on an absent key leaves the optional unset, which is different from zero or empty
    // text: validateKind() refuses a barcode without a quiet zone but accepts a text without
    // padding.
    e.text = optString(o, QStringLiteral("text"));
    e.prefix = optString(o, QStringLiteral("prefix"));
    e.suffix = optString(o, QStringLiteral("suffix"));
    e.lineSpacingUm = optInteger(o, QStringLiteral("lineSpacingUm"));
    e.paddingUm = optInteger(o, QStringLiteral("paddingUm"));
    e.borderWidthUm = optInteger(o, QStringLiteral("borderWidthUm"));
    e.errorCorrection = optString(o, QStringLiteral("errorCorrection"));
    e.symbology = optString(o, QStringLiteral("symbology"));
    e.quietZoneModules = optInteger(o, QStringLiteral("quietZoneModules"));
    if (has(o, QStringLiteral("table")))
        e.table = nested(QStringLiteral("table"), [&] { return OrderLabelTable::fromJson(o.value(QStringLiteral("table"))); });
    return e;
}

QJsonValue OrderLabelElement::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("type"), toString(type)},
                  {QStringLiteral("xUm"), xUm},
                  {QStringLiteral("yUm"), yUm},
                  {QStringLiteral("widthUm"), widthUm},
                  {QStringLiteral("heightUm"), heightUm},
                  {QStringLiteral("fontSizeUm"), fontSizeUm},
                  {QStringLiteral("bold"), bold},
                  {QStringLiteral("align"), align},
                  {QStringLiteral("rotation"), rotation},
                  {QStringLiteral("mirror"), mirror}};
    // Unset optionals are left out of the object, so they come back unset. A set but empty text is
    // still written as "", because the test asks whether a value exists, not whether it has
    // content.
    if (source)
        o.insert(QStringLiteral("source"), toString(*source));
    if (text)
        o.insert(QStringLiteral("text"), *text);
    if (prefix)
        o.insert(QStringLiteral("prefix"), *prefix);
    if (suffix)
        o.insert(QStringLiteral("suffix"), *suffix);
    if (lineSpacingUm)
        o.insert(QStringLiteral("lineSpacingUm"), *lineSpacingUm);
    if (paddingUm)
        o.insert(QStringLiteral("paddingUm"), *paddingUm);
    if (borderWidthUm)
        o.insert(QStringLiteral("borderWidthUm"), *borderWidthUm);
    if (errorCorrection)
        o.insert(QStringLiteral("errorCorrection"), *errorCorrection);
    if (symbology)
        o.insert(QStringLiteral("symbology"), *symbology);
    if (quietZoneModules)
        o.insert(QStringLiteral("quietZoneModules"), *quietZoneModules);
    if (table)
        o.insert(QStringLiteral("table"), table->toJson());
    return o;
}

OrderLabelLayout OrderLabelLayout::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    OrderLabelLayout l;
    // The version is merely read here; validated() decides whether it is supported.
    l.schemaVersion = integer(o, QStringLiteral("schemaVersion"));
    l.widthUm = integer(o, QStringLiteral("widthUm"));
    l.heightUm = integer(o, QStringLiteral("heightUm"));
    l.elements = list<OrderLabelElement>(o, QStringLiteral("elements"), &OrderLabelElement::fromJson);
    return l;
}

QJsonValue OrderLabelLayout::toJson() const
{
    QJsonArray list;
    for (const auto &e : elements)
        list.append(e.toJson());
    return QJsonObject{{QStringLiteral("schemaVersion"), schemaVersion},
                       {QStringLiteral("widthUm"), widthUm},
                       {QStringLiteral("heightUm"), heightUm},
                       {QStringLiteral("elements"), list}};
}

OrderLabelTemplate OrderLabelTemplate::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    OrderLabelTemplate t;
    t.id = string(o, QStringLiteral("id"));
    t.templateName = string(o, QStringLiteral("templateName"));
    t.templateLayout = string(o, QStringLiteral("templateLayout"));
    // The revision may arrive as a JSON number or as decimal text, so 12 and "12" give the same
    // integer. Text that does not parse is corrupt data, and another JSON type is a type mismatch.
    // toJson writes the number form.
    const QJsonValue revision = required(o, QStringLiteral("revision"));
    if (const auto number = exactInteger(revision)) {
        t.revision = *number;
    } else if (revision.isString()) {
        const auto parsed = parseSignedDecimal(revision.toString());
        if (!parsed)
            dataCorrupted(QStringLiteral("revision"), QStringLiteral("Invalid template revision"));
        t.revision = *parsed;
    } else {
        typeMismatch(QStringLiteral("revision"), QStringLiteral("String"));
    }
    t.updatedTime = optString(o, QStringLiteral("updatedTime"));
    return t;
}

QJsonValue OrderLabelTemplate::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("templateName"), templateName},
                  {QStringLiteral("templateLayout"), templateLayout},
                  {QStringLiteral("revision"), revision}};
    if (updatedTime)
        o.insert(QStringLiteral("updatedTime"), *updatedTime);
    return o;
}

// Gives the layout ready for use, or nothing when the text is not a JSON object, a value cannot be
// decoded or a rule is broken. The caller cannot tell these cases apart. The stored string itself
// is left as it is, so the conversions are repeated on each call.
std::optional<OrderLabelLayout> OrderLabelTemplate::layout() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(templateLayout.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        // The order matters: validation sees the layout as stored, so a QR code is measured
        // against the QR rules before it becomes a barcode with different ones.
        return OrderLabelLayout::fromJson(document.object())
            .validated()
            .migratingLegacyOrderCodes()
            .normalizingLegacySpecTitles();
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    } catch (const PrintEngineError &) {
        return std::nullopt;
    }
}

// MARK: Element operations

OrderLabelElement OrderLabelElement::make(OrderLabelElementKind kind, qint64 pw, qint64 ph,
                                          const OrderLabelTranslate &translate)
{
    OrderLabelElement e;
    e.type = kind;
    // The margin is a tenth of the page side, at most 5 mm. A page 76000 wide would give 7600, so
    // 5000 is used and 66000 remains for the element; a page 30000 wide gets 3000 and keeps 24000.
    const qint64 mx = std::min<qint64>(pw / 10, 5000);
    const qint64 my = std::min<qint64>(ph / 10, 5000);
    const qint64 aw = satSub(pw, 2 * mx);
    const qint64 ah = satSub(ph, 2 * my);
    e.xUm = mx;
    e.yUm = my;
    switch (kind) {
    case OrderLabelElementKind::TEXT:
        e.widthUm = std::min<qint64>(aw, 60000);
        e.heightUm = std::min<qint64>(ah, 10000);
        e.source = OrderLabelField::STATIC;
        e.text = translate(QStringLiteral("自定义文字"));
        // Set to empty rather than left unset, so both affixes appear in the saved JSON.
        e.prefix = QString();
        e.suffix = QString();
        e.lineSpacingUm = 500;
        e.paddingUm = 500;
        break;
    case OrderLabelElementKind::BARCODE:
        e.widthUm = std::min<qint64>(aw, 80000);
        e.heightUm = std::min<qint64>(ah, 18000);
        e.source = OrderLabelField::ORDER_ID;
        e.symbology = QStringLiteral("CODE128");
        e.quietZoneModules = 10;
        break;
    case OrderLabelElementKind::QR_CODE: {
        // One side serves for width and height because validation demands an exact square; the
        // smaller free side limits it, so the code stays on the page.
        const qint64 s = std::min({aw, ah, qint64(25000)});
        e.widthUm = s;
        e.heightUm = s;
        e.source = OrderLabelField::ORDER_ID;
        e.errorCorrection = QStringLiteral("M");
        e.quietZoneModules = 4;
        break;
    }
    case OrderLabelElementKind::ITEM_TABLE: {
        e.widthUm = aw;
        e.heightUm = std::min<qint64>(ah, 60000);
        OrderLabelTable t;
        // The first column gets three fifths, computed in 128 bits so that the multiplication
        // cannot overflow. The second gets the remainder instead of its own two fifths, so
        // rounding leaves no gap: a width of 66001 splits into 39600 and 26401, which validation
        // needs to add up exactly.
        const qint64 first = qint64((__int128(aw) * 3) / 5);
        t.columns = {{QStringLiteral("PRODUCT_NAME"), translate(QStringLiteral("商品名称")), first, kLeft},
                     {QStringLiteral("SPEC"), translate(QStringLiteral("规格")), satSub(aw, first), kLeft}};
        e.table = t;
        break;
    }
    case OrderLabelElementKind::LINE:
        e.widthUm = std::min<qint64>(aw, 60000);
        // The box is taller than the 200 stroke, as validation refuses a stroke thicker than the
        // smaller side. The rest of the height stays free of ink as far as codesConflict() is
        // concerned.
        e.heightUm = 500;
        e.borderWidthUm = 200;
        break;
    case OrderLabelElementKind::RECT:
        e.widthUm = std::min<qint64>(aw, 60000);
        e.heightUm = std::min<qint64>(ah, 30000);
        e.borderWidthUm = 200;
        break;
    }
    return e;
}

// Changes the width together with what depends on it: a QR code stays square and table columns
// keep their proportions. Setting widthUm directly on a table would break the rule that its
// columns add up to its width.
void OrderLabelElement::resizeWidth(qint64 w)
{
    // The former width is needed as the divisor below, so it has to be saved before it is
    // overwritten.
    const qint64 w0 = widthUm;
    widthUm = w;
    if (type == OrderLabelElementKind::QR_CODE)
        heightUm = w;
    if (table && !table->columns.isEmpty()) {
        // The columns before the last are scaled and the last takes what is left, which absorbs
        // the rounding. Going from 66000 to 70000, columns of 39600 and 26400 become 39600 × 70000
        // / 66000 = 42000 and 70000 - 42000 = 28000.
        qint64 remainder = w;
        const qsizetype n = table->columns.size();
        for (qsizetype i = 0; i + 1 < n; ++i) {
            // The product is formed in 128 bits, and a former width of 0 or less counts as 1 to
            // avoid dividing by zero. The result is clamped before narrowing and then raised to at
            // least 1, so a scaled column does not vanish.
            const __int128 scaled = (__int128(w) * table->columns[i].widthUm) / std::max<qint64>(w0, 1);
            const qint64 width = std::max<qint64>(1, qint64(std::clamp<__int128>(scaled, std::numeric_limits<qint64>::min(),
                                                                                  std::numeric_limits<qint64>::max())));
            table->columns[i].widthUm = width;
            remainder = satSub(remainder, width);
        }
        table->columns[n - 1].widthUm = remainder;
    }
}

QString orderLabelKindTitle(OrderLabelElementKind kind)
{
    switch (kind) {
    case OrderLabelElementKind::TEXT: return QStringLiteral("文字");
    case OrderLabelElementKind::BARCODE: return QStringLiteral("订单号条形码");
    case OrderLabelElementKind::QR_CODE: return QStringLiteral("订单号二维码");
    case OrderLabelElementKind::ITEM_TABLE: return QStringLiteral("商品明细表");
    case OrderLabelElementKind::LINE: return QStringLiteral("分隔线");
    case OrderLabelElementKind::RECT: return QStringLiteral("矩形框");
    }
    return {};
}

// A text is named after its content or its field, other kinds after the kind itself, so a barcode
// shows the barcode title although it also has a source. A static text that is unset or empty
// falls back to the generic name.
QString OrderLabelElement::title() const
{
    if (type == OrderLabelElementKind::TEXT && source) {
        if (*source == OrderLabelField::STATIC)
            return text && !text->isEmpty() ? *text : QStringLiteral("自定义文字");
        return orderLabelFieldTitle(*source);
    }
    return orderLabelKindTitle(type);
}

// Cuts between graphemes, so a surrogate pair or a combined emoji is kept whole or dropped whole.
// A limit beyond the end returns the full text.
QString orderLabelTextCut(const QString &text, qsizetype limit)
{
    return text.left(characterPrefixLength(text, limit));
}

QString OrderLabelElement::shownTitle() const
{
    // The merchant's own text is shown as written; a field's name is translated with the message.
    if (type == OrderLabelElementKind::TEXT && source && *source == OrderLabelField::STATIC && text && !text->isEmpty()) {
        // Works on a copy in which line breaks become spaces, so that a multi-line text fits into
        // a one-line message.
        QString line = *text;
        for (QChar &c : line) {
            if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        }
        const QString cut = orderLabelTextCut(line, orderLabelQuotedTitleLength);
        // The ellipsis is added just when something was cut, and it comes on top of the limit, so
        // a shortened title is one character longer than orderLabelQuotedTitleLength.
        if (cut.size() < line.size())
            line = cut + QStringLiteral("…");
        return AppText::verbatim(line);
    }
    return title();
}

// MARK: Validation

namespace {
// Checks the rules that depend on the kind. In validated() it runs after position, size, font,
// alignment and rotation have passed, so sizes here are at least 1 and no larger than the page. It
// throws at the first broken rule.
void validateKind(const OrderLabelElement &e)
{
    switch (e.type) {
    case OrderLabelElementKind::TEXT: {
        if (!e.source)
            fail(QStringLiteral("文字需要选择数据字段"));
        if ((e.text && characterCount(*e.text) > orderLabelTextLimit) || (e.prefix && characterCount(*e.prefix) > orderLabelAffixLimit)
            || (e.suffix && characterCount(*e.suffix) > orderLabelAffixLimit))
            fail(QStringLiteral("文字内容过长"));
        // Unset values pass. This bound comes before the doubling below, which therefore cannot
        // overflow.
        if ((e.paddingUm && !inRange(*e.paddingUm, 0, 10000)) || (e.lineSpacingUm && !inRange(*e.lineSpacingUm, 0, 10000)))
            fail(QStringLiteral("文字内边距或行距无效"));
        // Padding is taken from both sides and must leave something over: with 500 of padding, a
        // side of 1000 is refused and 1001 accepted.
        if (!(2 * e.paddingUm.value_or(0) < std::min(e.widthUm, e.heightUm)))
            fail(QStringLiteral("文字区域不足以容纳内边距"));
        // For an order field the content comes from the order at render time, so the template may
        // hold no text of its own. An empty string is accepted, which is what standard() sets.
        if (*e.source != OrderLabelField::STATIC && e.text && !e.text->isEmpty())
            fail(QStringLiteral("订单字段不能保存实际订单内容"));
        return;
    }
    case OrderLabelElementKind::BARCODE:
        // Comparing an optional with a value makes an unset one unequal, so a missing source or
        // symbology is refused as well. The same holds for the quiet zone below.
        if (e.source != OrderLabelField::ORDER_ID || e.symbology != QStringLiteral("CODE128"))
            fail(QStringLiteral("订单条形码必须使用订单号和 Code 128"));
        if (e.widthUm < 50000 || e.heightUm < 10000)
            fail(QStringLiteral("订单条形码至少需要 50 × 10 mm，长订单号需增加宽度"));
        if (e.quietZoneModules != 10)
            fail(QStringLiteral("条形码两侧需要保留 10 个模块的空白静区"));
        if (e.mirror)
            fail(QStringLiteral("条形码不能镜像，以免影响识别"));
        return;
    case OrderLabelElementKind::QR_CODE:
        // Width and height must be equal to the micrometre, hence the shared side in make() and
        // resizeWidth().
        if (e.source != OrderLabelField::ORDER_ID || e.widthUm < 15000 || e.widthUm != e.heightUm)
            fail(QStringLiteral("订单二维码必须为至少 15 mm 的正方形"));
        if (e.quietZoneModules != 4 || e.errorCorrection != QStringLiteral("M"))
            fail(QStringLiteral("二维码静区或纠错设置无效"));
        if (e.mirror)
            fail(QStringLiteral("二维码不能镜像，以免影响识别"));
        return;
    case OrderLabelElementKind::ITEM_TABLE: {
        if (!e.table)
            fail(QStringLiteral("缺少商品表格配置"));
        const OrderLabelTable &t = *e.table;
        if (t.columns.isEmpty() || t.columns.size() > 3)
            fail(QStringLiteral("表格列宽无效"));
        for (const auto &c : t.columns)
            if (c.widthUm <= 0 || c.widthUm > e.widthUm)
                fail(QStringLiteral("表格列宽无效"));
        qint64 sum = 0;
        for (const auto &c : t.columns)
            sum = satAdd(sum, c.widthUm);
        // The sum must match exactly, without tolerance, so code that changes a column or the
        // table width has to move the difference into another column.
        if (sum != e.widthUm)
            fail(QStringLiteral("表格列宽之和必须等于表格宽度"));
        static const QStringList fields{QStringLiteral("PRODUCT_NAME"), QStringLiteral("SPEC"), QStringLiteral("QUANTITY")};
        // Compares each pair once, since a field may appear in one column at most. With three
        // known fields this fits the limit of three columns.
        for (qsizetype i = 0; i < t.columns.size(); ++i)
            for (qsizetype j = i + 1; j < t.columns.size(); ++j)
                if (t.columns[i].field == t.columns[j].field)
                    fail(QStringLiteral("表格字段、列宽或标题无效"));
        for (const auto &c : t.columns)
            if (!fields.contains(c.field) || c.widthUm <= 0 || trimmedUnicode(c.title).isEmpty()
                || characterCount(c.title) > 100 || !isAlign(c.align))
                fail(QStringLiteral("表格字段、列宽或标题无效"));
        if (!inRange(t.fontSizeUm, 1000, 30000) || !inRange(t.headerFontSizeUm, 1000, 30000) || !inRange(t.paddingUm, 0, 10000)
            || !inRange(t.lineSpacingUm, 0, 10000) || !inRange(t.borderWidthUm, 100, 2000))
            fail(QStringLiteral("表格字体、间距或边框无效"));
        if (t.overflow != QStringLiteral("SUMMARY") && t.overflow != QStringLiteral("BLOCK_PRINT"))
            fail(QStringLiteral("表格超出范围处理无效"));
        // Border and padding lie on both sides of a cell and must leave room for text: with a
        // border of 200 and padding of 500, a column has to be wider than 2 × 700 = 1400.
        for (const auto &c : t.columns)
            if (!(c.widthUm > 2 * (t.borderWidthUm + t.paddingUm)))
                fail(QStringLiteral("表格列宽不足以容纳内边距和边框"));
        // One item row needs its font size, padding above and below, and a border at both ends. A
        // header adds one border, because the line between header and row is shared. With fonts of
        // 3000, padding 500 and border 200 that is 4400 for the row plus 4200 for the header, 8600
        // in total.
        const qint64 needed = (t.fontSizeUm + 2 * t.paddingUm + 2 * t.borderWidthUm)
            + (t.showHeader ? t.headerFontSizeUm + 2 * t.paddingUm + t.borderWidthUm : 0);
        if (e.heightUm < needed)
            fail(QStringLiteral("表格高度不足以容纳表头和一行商品"));
        return;
    }
    case OrderLabelElementKind::LINE:
    case OrderLabelElementKind::RECT:
        if (e.borderWidthUm && !inRange(*e.borderWidthUm, 100, 2000))
            fail(QStringLiteral("边框粗细需在 0.1–2 mm 内"));
        // An unset border counts as 200, the same fallback codesConflict() uses, so a shape with a
        // side of 150 needs an explicit thinner border.
        if (e.borderWidthUm.value_or(200) > std::min(e.widthUm, e.heightUm))
            fail(QStringLiteral("边框粗细不能超过元素宽高"));
        return;
    }
}

bool isCode(const OrderLabelElement &e)
{
    return e.type == OrderLabelElementKind::BARCODE || e.type == OrderLabelElementKind::QR_CODE;
}

// Tells whether element e reaches into the area of code c. The sums are made in double because
// editorIssueElementIDs() also passes elements that broke the rules, whose coordinates could
// overflow an integer addition.
bool codesConflict(const OrderLabelElement &c, const OrderLabelElement &e)
{
    const double cx = double(c.xUm), cy = double(c.yUm), cw = double(c.widthUm), ch = double(c.heightUm);
    const double ex = double(e.xUm), ey = double(e.yUm), ew = double(e.widthUm), eh = double(e.heightUm);
    const double b = double(e.borderWidthUm.value_or(200));
    // A frame may surround a code as long as the code stays inside the border: with a border of
    // 200 and the frame at 0, a code starting at 200 is fine and one at 199 is not. Failing this,
    // the frame is treated as a filled box by the test below.
    if (e.type == OrderLabelElementKind::RECT && cx >= ex + b && cy >= ey + b && cx + cw <= ex + ew - b
        && cy + ch <= ey + eh - b)
        return false;
    double top = ey, bottom = ey + eh;
    // A line occupies just its stroke, not its whole box. With y 10000, height 500 and border 200
    // the strip is 10000 to 10200; rotated by 180 degrees it lies at the other end, 10300 to
    // 10500.
    if (e.type == OrderLabelElementKind::LINE) {
        const double h = std::min(b, eh);
        top = e.rotation == 180 ? ey + eh - h : ey;
        bottom = top + h;
    }
    // The comparisons are strict, so shapes that merely share an edge do not conflict: a text may
    // start at 118000 where a barcode ends at 118000.
    return cx < ex + ew && ex < cx + cw && cy < bottom && top < cy + ch;
}
} // namespace

// Returns a copy of the layout so that further steps can be chained to it, or throws at the first
// broken rule. Page rules come first, because the position checks below rely on a page size within
// bounds.
OrderLabelLayout OrderLabelLayout::validated() const
{
    if (schemaVersion != 1)
        fail(QStringLiteral("不支持的订单模板版本"));
    if (!inRange(widthUm, minSideUm, maxSideUm) || !inRange(heightUm, minSideUm, maxSideUm))
        fail(QStringLiteral("纸张宽高需在 5–300 mm 内"));
    if (elements.isEmpty() || elements.size() > 64)
        fail(QStringLiteral("模板需要 1–64 个元素"));
    // Unique ids are settled first because the overlap loop below uses the id to skip the code
    // itself; two elements sharing one would not be compared.
    QSet<QString> ids;
    for (const auto &e : elements) {
        if (ids.contains(e.id))
            fail(QStringLiteral("元素编号重复"));
        ids.insert(e.id);
    }
    for (const auto &e : elements) {
        if (e.id.isEmpty() || characterCount(e.id) > 64 || trimmedUnicode(e.id) != e.id)
            fail(QStringLiteral("元素编号无效"));
        // The right edge is tested by subtracting from the page width rather than adding x and
        // width, which could overflow for a huge x. On a page 76000 wide, an element 70000 wide
        // may start at 6000 at most.
        if (e.xUm < 0 || e.yUm < 0 || e.widthUm < 1 || e.heightUm < 1 || e.xUm > widthUm - e.widthUm
            || e.yUm > heightUm - e.heightUm)
            fail(AppText::fill(QStringLiteral("“{0}”超出纸张范围"), {e.shownTitle()}));
        if (!inRange(e.fontSizeUm, 1000, 30000))
            fail(QStringLiteral("字号需在 1–30 mm 内"));
        if (!isAlign(e.align) || (e.rotation != 0 && e.rotation != 180))
            fail(QStringLiteral("元素对齐或旋转无效"));
        validateKind(e);
    }
    // Overlaps matter just where a code is involved; other elements may cover each other. This
    // runs after the single checks, so the sizes compared here are known to be valid.
    for (const auto &c : elements) {
        if (!isCode(c))
            continue;
        for (const auto &e : elements)
            if (e.id != c.id && codesConflict(c, e))
                fail(AppText::fill(QStringLiteral("{0}区域与其他元素重叠，请保留空白区域"),
                                   {c.type == OrderLabelElementKind::BARCODE ? QStringLiteral("订单号条形码")
                                                                             : QStringLiteral("订单号二维码")}));
    }
    return *this;
}

QSet<QString> OrderLabelLayout::editorIssueElementIDs() const
{
    QSet<QString> result;
    for (const auto &e : elements) {
        // Validating an element in a layout of its own keeps one faulty element from hiding the
        // next. Page size and version are carried along, so a problem there marks all elements,
        // while duplicate ids and an excessive element count do not show up this way.
        OrderLabelLayout single{schemaVersion, widthUm, heightUm, {e}};
        try {
            single.validated();
        } catch (const PrintEngineError &) {
            result.insert(e.id);
        }
    }
    // A layout with one element has no neighbours, so overlaps need this separate pass. Both
    // partners are reported, as moving either one can solve the conflict.
    for (const auto &c : elements) {
        if (!isCode(c))
            continue;
        for (const auto &e : elements)
            if (e.id != c.id && codesConflict(c, e)) {
                result.insert(c.id);
                result.insert(e.id);
            }
    }
    return result;
}

// Turns QR codes into Code 128 barcodes in a copy and leaves other elements alone. As layout()
// runs this on what it loads, the layouts it returns contain no QR_CODE element.
OrderLabelLayout OrderLabelLayout::migratingLegacyOrderCodes() const
{
    OrderLabelLayout out = *this;
    const qint64 pw = widthUm, ph = heightUm;
    for (auto &e : out.elements) {
        if (e.type != OrderLabelElementKind::QR_CODE)
            continue;
        // The barcode is widened to at least 80 mm and made at least 10 mm high, as far as the
        // page allows, since a linear code needs more width than a square one.
        const qint64 w = std::min(std::max<qint64>(e.widthUm, 80000), pw);
        const qint64 h = std::min(std::max<qint64>(e.heightUm, 10000), ph);
        // Keeps the middle of the code in place, then shifts it back onto the page if needed. A
        // code 25000 wide at x 40000 becomes 80000 wide: on a page 100000 wide x is 40000 + 12500
        // - 40000 = 12500, on a page 76000 wide the width is cut to 76000 and x becomes 0.
        const qint64 centre = satSub(satAdd(e.xUm, e.widthUm / 2), w / 2);
        e.xUm = std::max<qint64>(0, std::min(centre, satSub(pw, w)));
        e.yUm = std::max<qint64>(0, std::min(e.yUm, satSub(ph, h)));
        e.widthUm = w;
        e.heightUm = h;
        e.type = OrderLabelElementKind::BARCODE;
        e.source = OrderLabelField::ORDER_ID;
        e.symbology = QStringLiteral("CODE128");
        // The barcode rules ask for 10 modules instead of the 4 of a QR code, and the error
        // correction level has no meaning here, so it is removed and no longer saved.
        e.quietZoneModules = 10;
        e.errorCorrection.reset();
    }
    return out;
}

OrderLabelLayout OrderLabelLayout::normalizingLegacySpecTitles() const
{
    OrderLabelLayout out = *this;
    for (auto &e : out.elements) {
        if (!e.table)
            continue;
        // Replaces two exact titles, and just in the SPEC column, so a title the merchant worded
        // differently stays.
        for (auto &c : e.table->columns)
            if (c.field == QStringLiteral("SPEC") && (c.title == QStringLiteral("选项") || c.title == QStringLiteral("规格选项")))
                c.title = QStringLiteral("规格");
    }
    return out;
}

// MARK: Standard layout and render context

OrderLabelLayout OrderLabelLayout::standard(const OrderLabelTranslate &translate)
{
    // Builds a text bound to an order field: the text stays empty because the content comes from
    // the order, and the translated prefix goes in front of it.
    auto text = [&](OrderLabelField field, qint64 x, qint64 y, qint64 w, qint64 h, qint64 font, bool bold,
                    const QString &align, const QString &prefix) {
        OrderLabelElement e;
        e.type = OrderLabelElementKind::TEXT;
        e.source = field;
        e.xUm = x;
        e.yUm = y;
        e.widthUm = w;
        e.heightUm = h;
        e.fontSizeUm = font;
        e.bold = bold;
        e.align = align;
        e.prefix = translate(prefix);
        e.text = QString();
        e.suffix = QString();
        e.lineSpacingUm = 500;
        e.paddingUm = 500;
        return e;
    };
    OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 76000, 130000, translate);
    table.xUm = 3000;
    table.yUm = 50000;
    table.heightUm = 41000;
    // Uses resizeWidth so that the two columns follow from 66000 to 70000. The barcode below has
    // no columns and can have its width set directly.
    table.resizeWidth(70000);
    OrderLabelElement barcode = OrderLabelElement::make(OrderLabelElementKind::BARCODE, 76000, 130000, translate);
    barcode.xUm = 3000;
    barcode.yUm = 102000;
    barcode.widthUm = 70000;
    barcode.heightUm = 16000;

    OrderLabelLayout layout;
    layout.schemaVersion = 1;
    layout.widthUm = 76000;
    layout.heightUm = 130000;
    // Boxes run from x 3000 to 73000 on the 76000 page. From the table down they must stay clear
    // of the barcode: table 50000 to 91000, totals 93000 to 100000, barcode 102000 to 118000,
    // order number from 121000. Moving one into the barcode's area makes validated() fail.
    layout.elements = {
        text(OrderLabelField::SHOP_NAME, 3000, 3000, 70000, 8000, 4000, true, kLeft, QString()),
        text(OrderLabelField::NICKNAME, 3000, 13000, 70000, 9000, 4500, true, kLeft, QStringLiteral("昵称：")),
        text(OrderLabelField::RECEIVER_NAME, 3000, 23000, 70000, 7000, 3000, false, kLeft, QStringLiteral("收件人：")),
        text(OrderLabelField::ADDRESS, 3000, 30000, 70000, 11000, 3000, false, kLeft, QStringLiteral("地址：")),
        text(OrderLabelField::CREATED_TIME, 3000, 42000, 70000, 6000, 2800, false, kLeft, QStringLiteral("下单时间：")),
        table,
        text(OrderLabelField::TOTAL_QUANTITY, 3000, 93000, 30000, 7000, 3000, false, kLeft, QStringLiteral("数量：")),
        text(OrderLabelField::TOTAL_AMOUNT, 40000, 93000, 33000, 7000, 3000, false, kLeft, QStringLiteral("金额：")),
        barcode,
        text(OrderLabelField::ORDER_ID, 3000, 121000, 70000, 6000, 2500, false, kCenter, QStringLiteral("订单号：")),
    };
    return layout;
}

// Returns the bare content of a field, without prefix or suffix. Static text belongs to the
// element and not to the order, so it yields an empty string here.
QString OrderLabelRenderContext::value(OrderLabelField field) const
{
    switch (field) {
    case OrderLabelField::STATIC: return QString();
    case OrderLabelField::SHOP_NAME: return shopName;
    // Falls back to the record's own id when the order number is empty; the creation time below
    // falls back to the payment time in the same way.
    case OrderLabelField::ORDER_ID: return order.orderId.isEmpty() ? order.id : order.orderId;
    case OrderLabelField::NICKNAME: return order.buyerName;
    case OrderLabelField::RECEIVER_NAME: return order.receiverName;
    case OrderLabelField::ADDRESS: return order.receiverAddress;
    case OrderLabelField::CREATED_TIME: return order.createdAt.isEmpty() ? order.paidAt : order.createdAt;
    case OrderLabelField::TOTAL_QUANTITY: return QString::number(order.totalQuantity);
    case OrderLabelField::TOTAL_AMOUNT: return order.amount;
    // A missing note and one made of whitespace both end up as empty text, and line breaks inside
    // a note are kept.
    case OrderLabelField::BUYER_MESSAGE: return order.buyerMessage ? trimmedUnicode(*order.buyerMessage) : QString();
    case OrderLabelField::SELLER_REMARK: return order.sellerRemark ? trimmedUnicode(*order.sellerRemark) : QString();
    }
    return QString();
}

OrderLabelRenderContext OrderLabelRenderContext::sample(const OrderLabelLayout &layout, bool multiple,
                                                        const OrderLabelTranslate &translate)
{
    MerchantOrderRecord order;
    order.id = QStringLiteral("6917664065710141345");
    order.orderId = QStringLiteral("6917664065710141345");
    order.platform = QStringLiteral("tiktok");
    order.createdAt = QStringLiteral("2026-09-05 10:30:00");
    order.buyerName = translate(QStringLiteral("小鹿"));
    order.receiverName = translate(QStringLiteral("路*"));
    order.receiverAddress = translate(QStringLiteral("上海市 上海市 松江区"));
    order.status = translate(QStringLiteral("待发货"));
    order.amount = QStringLiteral("28.00");
    order.amountSource = QStringLiteral("sample");
    // Written by hand, not summed from the items: one piece of the first item plus five further
    // items of two pieces makes 11. Changing the items below means changing this number too.
    order.totalQuantity = multiple ? 11 : 1;
    MerchantOrderItem first;
    first.id = QStringLiteral("sample-1");
    first.name = translate(QStringLiteral("纯手工穿戴甲 美甲夏季款 含工具包与胶水 猫眼显白"));
    first.spec = translate(QStringLiteral("S（中码） / 长款（2.0–4.1 cm）"));
    first.quantity = QStringLiteral("1");
    order.items.append(first);
    if (multiple) {
        for (int n = 2; n <= 6; ++n) {
            MerchantOrderItem item;
            item.id = QStringLiteral("sample-") + QString::number(n);
            // The pattern is translated before the number is filled in, so one translation with
            // its {0} placeholder serves the five items.
            item.name = AppText::fill(translate(QStringLiteral("夏季穿戴甲 商品{0} 长商品名称自动换行展示")), {QString::number(n)});
            item.spec = translate(QStringLiteral("M / 短款"));
            item.quantity = QStringLiteral("2");
            order.items.append(item);
        }
        order.buyerMessage = translate(QStringLiteral("请发短款，颜色按订单规格。\n包装请仔细检查，发货前请联系我确认时间，谢谢。"));
        order.sellerRemark = translate(QStringLiteral("已确认规格\n发货前再次核对。"));
    } else {
        order.buyerMessage = translate(QStringLiteral("请发短款，包装请仔细检查。"));
        order.sellerRemark = translate(QStringLiteral("已确认，按约定时间发货。"));
    }
    return {layout, order, translate(QStringLiteral("示例店铺 · TikTok Shop 示例店铺"))};
}
