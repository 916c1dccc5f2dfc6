/*
 * Turns a live tag row into the remark text for a buyer's orders, together with a preview row for
 * display. Rows come in through fromLiveTagItem, which trims each value and makes absent ones
 * empty, so the later steps need just an isEmpty test. sanitizeSelection turns stored names into a
 * field list, compose joins the chosen fields into one remark, and preview adds the buyer id and a
 * row id to it. The functions keep no state between calls, and empty fields drop out of the remark
 * instead of leaving gaps.
 */
#include "sellercenter/RemarkComposer.h"

#include "models/JsonReaders.h"
#include "models/DashboardModels.h"

#include <QRegularExpression>

namespace {
// Indexed by the numeric value of RemarkField, so the order here must match the enum: orderCount
// has value 3 and reads entry 3. A new enumerator without an entry here would read past the end.
const char *const kFieldNames[] = {"orderName", "orderNumber", "orderIndex", "orderCount", "orderAmounts", "orderAmountDetails"};
const QString kFullWidthComma = QStringLiteral("，");

QString trimmedValue(const std::optional<QString> &value) { return value.value_or(QString()).trimmed(); }

// Gives the text of one field as it stands in the remark, or nullopt when there is nothing to
// show. The prefix is added just to non-empty values: "12" becomes "#12", "@12" or "x12", while an
// empty value stays empty, so no lone "#" reaches the remark.
std::optional<QString> fieldValue(const OrderRemarkSourceRow &row, RemarkField field)
{
    QString value;
    switch (field) {
    case RemarkField::orderName: value = row.orderName; break;
    case RemarkField::orderNumber: value = row.orderNumber.isEmpty() ? QString() : QStringLiteral("#") + row.orderNumber; break;
    case RemarkField::orderIndex: value = row.orderIndex.isEmpty() ? QString() : QStringLiteral("@") + row.orderIndex; break;
    case RemarkField::orderCount: value = row.orderCount.isEmpty() ? QString() : QStringLiteral("x") + row.orderCount; break;
    case RemarkField::orderAmounts: value = row.orderAmounts; break;
    case RemarkField::orderAmountDetails: value = RemarkComposer::formatOrderAmountDetails(row.orderAmountDetails); break;
    }
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString requiredText(const QJsonObject &object, const char *key)
{
    return JsonReaders::requiredString(object, QString::fromLatin1(key));
}
} // namespace

namespace RemarkFields {
QString toString(RemarkField field) { return QString::fromLatin1(kFieldNames[static_cast<int>(field)]); }

std::optional<RemarkField> fromString(const QString &rawValue)
{
    for (const RemarkField field : all) {
        if (toString(field) == rawValue)
            return field;
    }
    return std::nullopt;
}
} // namespace RemarkFields

OrderRemarkSourceRow OrderRemarkSourceRow::fromLiveTagItem(const LiveTagItem &item)
{
    OrderRemarkSourceRow row;
    row.id = trimmedValue(item.id);
    row.orderName = trimmedValue(item.orderName);
    row.orderNameId = trimmedValue(item.orderNameId);
    row.shortId = trimmedValue(item.shortId);
    row.danmuUserId = trimmedValue(item.danmuUserId);
    row.remarkBuyerId = trimmedValue(item.remarkBuyerId);
    row.orderNumber = trimmedValue(item.orderNumber);
    row.orderIndex = trimmedValue(item.orderIndex);
    row.orderAmounts = trimmedValue(item.orderAmounts);
    row.orderCount = trimmedValue(item.orderCount);
    row.orderAmountDetails = trimmedValue(item.orderAmountDetails);
    return row;
}

QJsonObject OrderRemarkEntry::toJson() const
{
    return {{QStringLiteral("buyer"), buyer}, {QStringLiteral("buyerName"), buyerName}, {QStringLiteral("remark"), remark},
            {QStringLiteral("platform"), platform}, {QStringLiteral("remarkBuyerId"), remarkBuyerId},
            {QStringLiteral("shortId"), shortId}, {QStringLiteral("orderNameId"), orderNameId}};
}

// Aggregate initialization fills the members by position, so the keys must be read in the order in
// which the struct declares them.
OrderRemarkEntry OrderRemarkEntry::fromJson(const QJsonValue &json)
{
    const QJsonObject object = JsonReaders::requireObject(json);
    return {requiredText(object, "buyer"), requiredText(object, "buyerName"), requiredText(object, "remark"),
            requiredText(object, "platform"), requiredText(object, "remarkBuyerId"), requiredText(object, "shortId"),
            requiredText(object, "orderNameId")};
}

namespace RemarkComposer {
// Keeps the caller's order, which becomes the order of the remark, and drops unknown names and
// repeats: {" orderCount ", "foo", "orderCount"} gives just orderCount. When nothing is left the
// default selection takes over, so the result is not an empty list.
QList<RemarkField> sanitizeSelection(const QStringList &names)
{
    QList<RemarkField> fields;
    for (const QString &name : names) {
        const std::optional<RemarkField> field = RemarkFields::fromString(name.trimmed());
        if (field && !fields.contains(*field))
            fields << *field;
    }
    return fields.isEmpty() ? RemarkFields::defaultSelection : fields;
}

// Splits at ASCII and full-width commas alike and drops blank pieces: "10, 20,,30" becomes
// "10，20，30". Formatting the result again changes nothing.
QString formatOrderAmountDetails(const QString &text)
{
    static const QRegularExpression commas(QStringLiteral("[,，]"));
    QStringList pieces;
    for (const QString &piece : text.split(commas)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces << trimmed;
    }
    return pieces.join(kFullWidthComma);
}

// Joins the values in the order of the fields, skipping those without one. With orderName "Ann",
// orderNumber "12" and an empty orderCount, all three selected, the result is "Ann #12"; if no
// field has a value it is empty.
QString compose(const OrderRemarkSourceRow &row, const QList<RemarkField> &fields)
{
    QStringList values;
    for (const RemarkField field : fields) {
        if (const std::optional<QString> value = fieldValue(row, field))
            values << *value;
    }
    return values.join(QLatin1Char(' ')).trimmed();
}

// The first non-empty candidate wins, so the order of this list is the precedence. The platform
// does not affect the choice, and the result is empty when the row has none of the four ids.
QString buyerId(const OrderRemarkSourceRow &row, OrderRemarkPlatform)
{
    for (const QString *candidate : {&row.remarkBuyerId, &row.danmuUserId, &row.shortId, &row.orderNameId}) {
        if (!candidate->isEmpty())
            return *candidate;
    }
    return {};
}

OrderRemarkPreviewRow preview(const OrderRemarkSourceRow &row, OrderRemarkPlatform platform, const QList<RemarkField> &fields,
                              int fallbackIndex)
{
    OrderRemarkPreviewRow preview;
    preview.buyerId = buyerId(row, platform);
    QStringList parts;
    for (const QString &part : {row.id, preview.buyerId, row.orderNumber, row.orderIndex}) {
        if (!part.isEmpty())
            parts << part;
    }
    const QString index = QString::number(fallbackIndex);
    // The index always ends the id, so two rows with equal parts still differ as long as the
    // caller passes different indexes. Parts "7" and "b1" with index 0 give "7|b1|0"; a row
    // without parts at index 2 gives "remark-row-2|2".
    preview.id = (parts.isEmpty() ? QStringLiteral("remark-row-") + index : parts.join(QLatin1Char('|'))) + QLatin1Char('|') + index;
    preview.orderName = row.orderName;
    preview.orderNumber = row.orderNumber;
    preview.orderIndex = row.orderIndex;
    preview.orderCount = row.orderCount;
    preview.orderAmounts = row.orderAmounts;
    preview.orderAmountDetails = formatOrderAmountDetails(row.orderAmountDetails);
    preview.remark = compose(row, fields);
    return preview;
}
} // namespace RemarkComposer
