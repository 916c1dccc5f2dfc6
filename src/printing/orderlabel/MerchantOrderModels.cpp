/*
 * Converts seller-centre order readings between JSON and nested structs, compares them and
 * searches them. JSON text is parsed into an object, from which the snapshot decodes its orders
 * and each order decodes its items; writing walks the same tree the other way. Comparison follows
 * that tree too, through the same() overloads, so composed and decomposed spellings are equal at
 * each depth. The list functions at the end work on the decoded records: they lower the search
 * text once, test it against selected fields and put new orders ahead of old ones.
 */
#include "MerchantOrderModels.h"

#include "core/FlexibleValues.h"
#include "printing/PrintingJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

using namespace PrintingJson;

namespace {
// Folds a missing text into an empty one. After decoding the two cannot be told apart, and
// toJson() writes such a key back with an empty text.
QString stringOrEmpty(const QJsonObject &o, const QString &key)
{
    return optString(o, key).value_or(QString());
}

// Texts from the page script may arrive composed or decomposed; both spell the same order.
bool same(const QString &a, const QString &b)
{
    // The plain comparison comes first, so the normalized copies are built only when the raw texts
    // differ. An "é" stored as U+00E9 equals one stored as "e" followed by U+0301.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// No value equals only no value, so a missing message differs from an empty one. Once both sides
// are known to agree on having a value, testing `a` alone is enough to make both dereferences
// valid.
bool same(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// These two forward to the member operators so that the list template can call same() for its
// elements. They have to stay declared above the template, because its ordinary name lookup sees
// only what precedes it.
bool same(const MerchantOrderItem &a, const MerchantOrderItem &b) { return a == b; }
bool same(const MerchantOrderRecord &a, const MerchantOrderRecord &b) { return a == b; }

template <typename T>
bool same(const QList<T> &a, const QList<T> &b)
{
    // Equal sizes keep b[i] in range below. Position counts: the same elements in another sequence
    // make unequal lists.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}
} // namespace

// Quantity and unit price are texts here, so "1" and "1.0" are different values.
bool MerchantOrderItem::operator==(const MerchantOrderItem &o) const
{
    return same(id, o.id) && same(name, o.name) && same(spec, o.spec) && same(quantity, o.quantity)
        && same(unitPrice, o.unitPrice) && same(imageUrl, o.imageUrl) && same(afterSaleStatus, o.afterSaleStatus)
        && same(packageId, o.packageId) && same(trackingNumber, o.trackingNumber);
}

// A member added to the struct must be added to this chain as well; otherwise two records that
// differ only in it count as equal. The same holds for the item and snapshot operators.
bool MerchantOrderRecord::operator==(const MerchantOrderRecord &o) const
{
    return same(id, o.id) && same(orderId, o.orderId) && same(platform, o.platform) && same(createdAt, o.createdAt)
        && same(paidAt, o.paidAt) && same(buyerName, o.buyerName) && same(receiverName, o.receiverName)
        && same(receiverAddress, o.receiverAddress) && same(status, o.status) && same(amount, o.amount)
        && same(amountSource, o.amountSource) && totalQuantity == o.totalQuantity && same(items, o.items)
        && same(sourceFields, o.sourceFields) && same(buyerMessage, o.buyerMessage) && same(sellerRemark, o.sellerRemark)
        && same(receiverPhone, o.receiverPhone) && same(shipBy, o.shipBy) && same(incomeAmount, o.incomeAmount)
        && same(region, o.region) && same(shopId, o.shopId) && same(buyerId, o.buyerId) && same(packageId, o.packageId)
        && same(currency, o.currency) && same(trackingNumber, o.trackingNumber);
}

// The fetch time takes part, so two readings with identical orders taken at different times are
// unequal. To find out whether the orders changed, compare the `orders` lists instead.
bool MerchantOrderSnapshot::operator==(const MerchantOrderSnapshot &o) const
{
    return protocolVersion == o.protocolVersion && same(platform, o.platform) && authenticated == o.authenticated
        && same(shopName, o.shopName) && same(shopKey, o.shopKey) && same(fetchedAt, o.fetchedAt) && total == o.total
        && same(listPath, o.listPath) && same(orders, o.orders) && same(region, o.region) && ready == o.ready
        && same(errorMessage, o.errorMessage);
}

std::optional<QUrl> MerchantOrderItem::imageURL() const
{
    if (imageUrl.isEmpty())
        return std::nullopt;
    // Strict mode rejects a malformed address, where the default tolerant mode would try to repair
    // it.
    const QUrl url(imageUrl, QUrl::StrictMode);
    // Validity alone is not enough: a relative address such as "img/a.png" is a valid QUrl without
    // scheme or host. An http address is turned down as well.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

MerchantOrderItem MerchantOrderItem::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    MerchantOrderItem item;
    // The first four texts are read without a fallback; the five after them become empty when they
    // have no value.
    item.id = string(o, QStringLiteral("id"));
    item.name = string(o, QStringLiteral("name"));
    item.spec = string(o, QStringLiteral("spec"));
    item.quantity = string(o, QStringLiteral("quantity"));
    item.unitPrice = stringOrEmpty(o, QStringLiteral("unitPrice"));
    item.imageUrl = stringOrEmpty(o, QStringLiteral("imageUrl"));
    item.afterSaleStatus = stringOrEmpty(o, QStringLiteral("afterSaleStatus"));
    item.packageId = stringOrEmpty(o, QStringLiteral("packageId"));
    item.trackingNumber = stringOrEmpty(o, QStringLiteral("trackingNumber"));
    return item;
}

// Writes all nine keys, empty texts included, so a reader finds the same set of keys for each
// item.
QJsonValue MerchantOrderItem::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("spec"), spec},
                       {QStringLiteral("quantity"), quantity},
                       {QStringLiteral("unitPrice"), unitPrice},
                       {QStringLiteral("imageUrl"), imageUrl},
                       {QStringLiteral("afterSaleStatus"), afterSaleStatus},
                       {QStringLiteral("packageId"), packageId},
                       {QStringLiteral("trackingNumber"), trackingNumber}};
}

MerchantOrderRecord MerchantOrderRecord::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    MerchantOrderRecord r;
    r.id = string(o, QStringLiteral("id"));
    r.orderId = string(o, QStringLiteral("orderId"));
    r.platform = string(o, QStringLiteral("platform"));
    r.createdAt = string(o, QStringLiteral("createdAt"));
    r.paidAt = string(o, QStringLiteral("paidAt"));
    r.buyerName = string(o, QStringLiteral("buyerName"));
    r.receiverName = string(o, QStringLiteral("receiverName"));
    r.receiverAddress = string(o, QStringLiteral("receiverAddress"));
    r.status = string(o, QStringLiteral("status"));
    r.amount = string(o, QStringLiteral("amount"));
    r.amountSource = string(o, QStringLiteral("amountSource"));
    r.totalQuantity = integer(o, QStringLiteral("totalQuantity"));
    r.items = list<MerchantOrderItem>(o, QStringLiteral("items"), &MerchantOrderItem::fromJson);
    r.sourceFields = stringList(o, QStringLiteral("sourceFields"));
    // These two stay optional instead of going through stringOrEmpty(), because operator== and
    // toJson() both tell a missing message from an empty one.
    r.buyerMessage = optString(o, QStringLiteral("buyerMessage"));
    r.sellerRemark = optString(o, QStringLiteral("sellerRemark"));
    r.receiverPhone = stringOrEmpty(o, QStringLiteral("receiverPhone"));
    r.shipBy = stringOrEmpty(o, QStringLiteral("shipBy"));
    r.incomeAmount = stringOrEmpty(o, QStringLiteral("incomeAmount"));
    r.region = stringOrEmpty(o, QStringLiteral("region"));
    r.shopId = stringOrEmpty(o, QStringLiteral("shopId"));
    r.buyerId = stringOrEmpty(o, QStringLiteral("buyerId"));
    r.packageId = stringOrEmpty(o, QStringLiteral("packageId"));
    r.currency = stringOrEmpty(o, QStringLiteral("currency"));
    r.trackingNumber = stringOrEmpty(o, QStringLiteral("trackingNumber"));
    return r;
}

QJsonValue MerchantOrderRecord::toJson() const
{
    // Items are appended in list order, which matters because the comparison of records goes by
    // position.
    QJsonArray itemArray;
    for (const auto &item : items)
        itemArray.append(item.toJson());
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("orderId"), orderId},
                  {QStringLiteral("platform"), platform},
                  {QStringLiteral("createdAt"), createdAt},
                  {QStringLiteral("paidAt"), paidAt},
                  {QStringLiteral("buyerName"), buyerName},
                  {QStringLiteral("receiverName"), receiverName},
                  {QStringLiteral("receiverAddress"), receiverAddress},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("amount"), amount},
                  {QStringLiteral("amountSource"), amountSource},
                  {QStringLiteral("totalQuantity"), totalQuantity},
                  {QStringLiteral("items"), itemArray},
                  {QStringLiteral("sourceFields"), QJsonArray::fromStringList(sourceFields)},
                  {QStringLiteral("receiverPhone"), receiverPhone},
                  {QStringLiteral("shipBy"), shipBy},
                  {QStringLiteral("incomeAmount"), incomeAmount},
                  {QStringLiteral("region"), region},
                  {QStringLiteral("shopId"), shopId},
                  {QStringLiteral("buyerId"), buyerId},
                  {QStringLiteral("packageId"), packageId},
                  {QStringLiteral("currency"), currency},
                  {QStringLiteral("trackingNumber"), trackingNumber}};
    // The key is written only when a value is held, even an empty one. Writing an empty text for a
    // missing message would make the record read back unequal to this one.
    if (buyerMessage)
        o.insert(QStringLiteral("buyerMessage"), *buyerMessage);
    if (sellerRemark)
        o.insert(QStringLiteral("sellerRemark"), *sellerRemark);
    return o;
}

MerchantOrderSnapshot MerchantOrderSnapshot::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    MerchantOrderSnapshot s;
    s.protocolVersion = integer(o, QStringLiteral("protocolVersion"));
    s.platform = string(o, QStringLiteral("platform"));
    // An answer that leaves out this flag counts as signed in, and one that leaves out `ready`
    // below counts as ready. Both fallbacks agree with the member initialisers in the struct.
    s.authenticated = optBool(o, QStringLiteral("authenticated")).value_or(true);
    s.shopName = string(o, QStringLiteral("shopName"));
    s.shopKey = string(o, QStringLiteral("shopKey"));
    s.fetchedAt = string(o, QStringLiteral("fetchedAt"));
    s.total = integer(o, QStringLiteral("total"));
    s.listPath = string(o, QStringLiteral("listPath"));
    s.orders = list<MerchantOrderRecord>(o, QStringLiteral("orders"), &MerchantOrderRecord::fromJson);
    s.region = stringOrEmpty(o, QStringLiteral("region"));
    s.ready = optBool(o, QStringLiteral("ready")).value_or(true);
    s.errorMessage = stringOrEmpty(o, QStringLiteral("errorMessage"));
    return s;
}

MerchantOrderSnapshot MerchantOrderSnapshot::fromJsonText(const QByteArray &utf8)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    // The parse error has to be looked at first: after a failed parse the document is null, and
    // the object check below would describe broken text as a wrong type.
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QString(),
                              QStringLiteral("The given data was not valid JSON."));
    // An array such as [] is valid JSON and passes the parse check, so the top level is tested on
    // its own.
    if (!document.isObject())
        typeMismatch({}, QStringLiteral("Dictionary"));
    return fromJson(document.object());
}

QJsonValue MerchantOrderSnapshot::toJson() const
{
    // Keeps the sequence of the orders, on which the snapshot comparison depends.
    QJsonArray orderArray;
    for (const auto &order : orders)
        orderArray.append(order.toJson());
    return QJsonObject{{QStringLiteral("protocolVersion"), protocolVersion},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("authenticated"), authenticated},
                       {QStringLiteral("shopName"), shopName},
                       {QStringLiteral("shopKey"), shopKey},
                       {QStringLiteral("fetchedAt"), fetchedAt},
                       {QStringLiteral("total"), total},
                       {QStringLiteral("listPath"), listPath},
                       {QStringLiteral("orders"), orderArray},
                       {QStringLiteral("region"), region},
                       {QStringLiteral("ready"), ready},
                       {QStringLiteral("errorMessage"), errorMessage}};
}

namespace {
// `needle` is already lowered with `locale`, once per search rather than once per order.
bool matchesLowered(const MerchantOrderRecord &order, const QString &needle, const QLocale &locale)
{
    // Text and needle must be lowered by the same locale, since casing rules differ: a Turkish
    // locale lowers "I" to a dotless "ı", which would miss a needle lowered under English rules.
    // An empty needle is contained in any text, so it matches at the first field.
    auto contains = [&](const QString &text) { return locale.toLower(text).contains(needle); };
    // The list holds pointers so that no strings are copied per order. Fields left out of it, such
    // as the platform, the buyer message and the seller remark, cannot be found by searching.
    for (const QString *text : {&order.id, &order.orderId, &order.createdAt, &order.paidAt, &order.buyerName,
                                &order.receiverName, &order.receiverPhone, &order.receiverAddress, &order.buyerId,
                                &order.packageId, &order.shopId, &order.trackingNumber, &order.currency,
                                &order.status, &order.amount})
        if (contains(*text))
            return true;
    // Reached only when no order field matched; a single matching item is enough to keep the whole
    // order.
    for (const auto &item : order.items)
        for (const QString *text : {&item.id, &item.name, &item.spec, &item.quantity})
            if (contains(*text))
                return true;
    return false;
}
} // namespace

// With orderId "A1" and id "P2" the key is "A1", U+001F, "P2". An empty id still gives a key, one
// that ends in the separator.
QString MerchantOrderRecord::packageKey() const
{
    // The unit separator appears in neither part.
    return orderId.isEmpty() ? QString() : orderId + QChar(0x1f) + id;
}

// The keyword is used untrimmed, unlike in filterAndGroup(), so a leading space has to occur in
// the field too. An empty keyword matches.
bool MerchantOrderListLogic::matches(const MerchantOrderRecord &order, const QString &keyword)
{
    const QLocale locale;
    return matchesLowered(order, locale.toLower(keyword), locale);
}

QList<MerchantOrderPresentation> MerchantOrderListLogic::filterAndGroup(const QList<MerchantOrderPresentation> &presentations,
                                                                        const QString &keyword)
{
    // Trimming comes before lowering, so a search text of blanks alone counts as no search and
    // keeps the whole list.
    const QString trimmed = trimmedUnicode(keyword);
    const QLocale locale;
    const QString needle = locale.toLower(trimmed);
    QList<MerchantOrderPresentation> fresh;
    QList<MerchantOrderPresentation> old;
    // One pass fills both groups, so each keeps the sequence of the input.
    for (const auto &p : presentations) {
        if (!trimmed.isEmpty() && !matchesLowered(p.order, needle, locale))
            continue;
        (p.isNew ? fresh : old).append(p);
    }
    // For the input old A, new B, old C, new D the result is B, D, A, C.
    fresh.append(old);
    return fresh;
}
