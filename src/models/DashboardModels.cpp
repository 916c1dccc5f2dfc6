/*
 * Turns the service's JSON for rooms, paged lists, tags, blacklists, sorting batches and
 * statistics into plain structs, and builds the request bodies sent to it. Decoding mostly keeps
 * what arrived: absent values stay empty optionals, and alternative counters or lists are stored
 * side by side. The accessors choose among them later, mostly by which one is present and not by
 * which one is filled. Room decoding is the exception, as it settles alternative key names and the
 * session's form at once. The structs hold no shared state, so their methods can be called in any
 * order.
 */
#include "DashboardModels.h"

#include "LiveType.h"
#include "core/FlexibleValues.h"

#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

using namespace JsonReaders;

namespace {
// Platform codes in text form, because RoomListItem keeps liveType as optional text. An absent
// liveType equals none of them.
const QString kTikTok = LiveType::code(LiveType::tiktok);
const QString kShopee = LiveType::code(LiveType::shopee);
const QString kFacebook = LiveType::code(LiveType::facebook);
const QString kFullWidthColon = QStringLiteral("：");

// The first key that is neither missing nor null settles the result, and later keys are not tried
// after it. An empty roomName therefore hides a filled name or title.
std::optional<QString> firstPlainText(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString name = QString::fromLatin1(key);
        const QJsonValue value = object.value(name);
        if (!value.isUndefined() && !value.isNull())
            return optionalString(object, name);
    }
    return std::nullopt;
}
} // namespace

// Several members may arrive under different keys. The keys are tried in the order written, so
// changing that order changes which value wins when a reply holds more than one.
RoomListItem RoomListItem::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    RoomListItem room;
    room.id = flexibleString(object, QStringLiteral("id"));
    room.roomName = firstPlainText(object, {"roomName", "name", "title"});
    // Unlike firstPlainText, this goes on until a key yields a value, so a null roomNumber still
    // lets roomNo or roomId supply it. If none does, roomNumber stays empty.
    for (const char *key : {"roomNumber", "roomNo", "roomId"}) {
        if ((room.roomNumber = flexibleString(object, QString::fromLatin1(key))))
            break;
    }
    room.roomUrl = firstPlainText(object, {"roomUrl", "avatar", "cover"});
    // No key present gives an undefined value, which reads as absent.
    const QJsonValue liveType = firstPresent(object, {u"liveType", u"platformType", u"platform", u"source"});
    room.liveType = FlexibleString::fromJson(liveType).value;
    room.liveSession = decodeLiveSession(object);
    room.eid = flexibleString(object, QStringLiteral("eid"));
    room.platformKey = optionalString(object, QStringLiteral("platformKey"));
    room.authVerifiedTime = optionalString(object, QStringLiteral("authVerifiedTime"));
    room.ksWsPath = optionalString(object, QStringLiteral("ksWsPath"));
    room.wsPath = optionalString(object, QStringLiteral("wsPath"));
    return room;
}

// Finds the first key with a usable session and returns it as one text: a string as it was sent,
// other JSON values serialized. Unusable values are skipped without an error, and the result is
// empty if no key qualifies.
std::optional<QString> RoomListItem::decodeLiveSession(const QJsonObject &object)
{
    for (const char *keyName : {"liveSession", "cookies", "cookie", "session"}) {
        const QString key = QString::fromLatin1(keyName);
        const QJsonValue value = object.value(key);
        // Trimming serves only the test for blankness; the text is returned with its outer spaces.
        // A string that gets past this line is therefore blank, which is why the next check can
        // skip all strings.
        if (value.isString() && !trimmedUnicode(value.toString()).isEmpty())
            return value.toString();
        if (value.isUndefined() || value.isNull() || value.isString())
            continue; // absent or blank
        // Read as a lenient JSON value: a number the decimal type cannot hold (1e200, also deep
        // inside a cookie list) fails that reading, and the rule moves on to the next key.
        JSONValue lenient;
        try {
            lenient = JSONValue::fromJson(value);
        } catch (const JsonDecodeError &) {
            continue;
        }
        // An empty object or list carries no session, so the next key is tried. Numbers and
        // booleans are not filtered here and go on as JSON text.
        if ((lenient.kind() == JSONValue::Kind::object && lenient.object().isEmpty()) ||
            (lenient.kind() == JSONValue::Kind::array && lenient.array().isEmpty()))
            continue;
        // Structured cookies keep their key: a list under "cookies" is returned as an object with
        // that list under "cookies", whereas an object under "liveSession" or "session" is
        // returned bare. Cookies sent as a string have already been returned above, without this
        // wrapper.
        if (key == u"cookies" || key == u"cookie")
            lenient = JSONValue::fromObject({{key, lenient}});
        // Read back as UTF-8 text, as the capture core sends it on (a lone surrogate becomes U+FFFD).
        return QString::fromUtf8(lenient.toJsonText().toUtf8());
    }
    return std::nullopt;
}

// The tests here and in isNameless must stay opposites, or a view would treat a real name as the
// placeholder. They test for empty and do not trim, so a name made of spaces counts as a name.
QString RoomListItem::displayName() const
{
    if (roomName && !roomName->isEmpty())
        return *roomName;
    if (roomNumber && !roomNumber->isEmpty())
        return *roomNumber;
    return namelessDisplayName;
}

// Checks the fields and not the displayed text, because a merchant may really have named a room
// "直播间".
bool RoomListItem::isNameless() const
{
    return (!roomName || roomName->isEmpty()) && (!roomNumber || roomNumber->isEmpty());
}

// Only TikTok rooms with a number have a handle, such as "TikTok：abc" for the number abc. Others
// get an empty string.
QString RoomListItem::handle() const
{
    if (liveType == kTikTok && roomNumber && !roomNumber->isEmpty())
        return QStringLiteral("TikTok") + kFullWidthColon + *roomNumber;
    return {};
}

// An unknown or absent platform falls through to the general label.
QString RoomListItem::identityFieldName() const
{
    if (liveType == kFacebook)
        return QStringLiteral("Facebook 直播");
    if (liveType == kTikTok)
        return QStringLiteral("TikTok");
    if (liveType == kShopee)
        return QStringLiteral("Shopee UID");
    return QStringLiteral("平台账号ID");
}

// Puts the platform's label before the account value, or returns an empty text so that no label
// stands alone. For Shopee a present eid replaces the room number, even if that eid is empty;
// without one the room number is used.
QString RoomListItem::identitySummary() const
{
    const std::optional<QString> value = (liveType == kShopee && eid) ? eid : roomNumber;
    if (!value || value->isEmpty())
        return {};
    return identityFieldName() + kFullWidthColon + *value;
}

// Leaves this room untouched and returns a changed copy. Passing no value clears the address.
RoomListItem RoomListItem::replacingRoomURL(const std::optional<QString> &url) const
{
    RoomListItem copy = *this;
    copy.roomUrl = url;
    return copy;
}

// Takes the object itself because the counters lie beside the list in the same envelope, as
// PageResponse::fromJson reads it. All spellings are stored, and the resolved methods choose
// between them.
PageCounters PageCounters::fromObject(const QJsonObject &object)
{
    PageCounters c;
    c.total = flexibleInt(object, QStringLiteral("total"));
    c.totalCount = flexibleInt(object, QStringLiteral("totalCount"));
    c.count = flexibleInt(object, QStringLiteral("count"));
    c.pages = flexibleInt(object, QStringLiteral("pages"));
    c.totalPages = flexibleInt(object, QStringLiteral("totalPages"));
    c.pageTotal = flexibleInt(object, QStringLiteral("pageTotal"));
    c.pageCount = flexibleInt(object, QStringLiteral("pageCount"));
    return c;
}

// Takes the first counter that is present, not the first above zero: a total of 0 beside a count
// of 5 gives 0.
qint64 PageCounters::resolvedTotal() const
{
    return total ? *total : totalCount ? *totalCount : count.value_or(0);
}

// Takes the larger of the computed and the stated page count, and at least 1. With a total of 45
// and 20 rows a page, 45 / 20 is 2 with 5 left over, so 3 pages result even if the reply states 2.
qint64 PageCounters::resolvedPageCount(qint64 pageSize) const
{
    // A page size below 1 counts as 1, which keeps the division and the remainder below from
    // dividing by zero.
    const qint64 n = pageSize > 0 ? pageSize : 1;
    const qint64 totalValue = resolvedTotal();
    // Ceiling division that cannot overflow; a negative total counts as no rows.
    const qint64 byTotal = totalValue > 0 ? totalValue / n + (totalValue % n != 0 ? 1 : 0) : 0;
    // Chooses by presence, as resolvedTotal does: a stated pages of 0 hides a filled totalPages.
    const qint64 stated = pages ? *pages : totalPages ? *totalPages : pageTotal ? *pageTotal : pageCount.value_or(0);
    // The stated count matters when the total is missing: no total and 4 stated pages give 4. The
    // 1 gives an empty list one page.
    return std::max<qint64>({byTotal, stated, 1});
}

// Order numbers, amounts and counts go through the flexible reader and are kept as text, while
// ids, names and times use the plain string reader. Code that calculates with the amounts has to
// convert them itself.
LiveTagItem LiveTagItem::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    LiveTagItem t;
    t.id = optionalString(o, QStringLiteral("id"));
    t.tagId = optionalString(o, QStringLiteral("tagId"));
    t.orderName = optionalString(o, QStringLiteral("orderName"));
    t.orderNameId = optionalString(o, QStringLiteral("orderNameId"));
    t.shortId = optionalString(o, QStringLiteral("shortId"));
    t.danmuUserId = optionalString(o, QStringLiteral("danmuUserId"));
    t.remarkBuyerId = optionalString(o, QStringLiteral("remarkBuyerId"));
    t.orderNumber = flexibleString(o, QStringLiteral("orderNumber"));
    t.orderIndex = flexibleString(o, QStringLiteral("orderIndex"));
    t.orderAmounts = flexibleString(o, QStringLiteral("orderAmounts"));
    t.orderCount = flexibleString(o, QStringLiteral("orderCount"));
    t.orderAmountDetails = flexibleString(o, QStringLiteral("orderAmountDetails"));
    t.createdTime = optionalString(o, QStringLiteral("createdTime"));
    t.updatedTime = optionalString(o, QStringLiteral("updatedTime"));
    t.isBackList = optionalBool(o, QStringLiteral("isBackList"));
    return t;
}

// The values are matched to the members by position. All four have the same type, so reordering
// the declaration without this list would swap them with no compile error.
TagTemplateItem TagTemplateItem::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), optionalString(o, QStringLiteral("templateName")),
            optionalString(o, QStringLiteral("tagTemplateName")), optionalString(o, QStringLiteral("templateLayout"))};
}

// Filled by position as well, in the order id, name, element.
CommentMappingItem CommentMappingItem::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), optionalString(o, QStringLiteral("danmuMappingName")),
            optionalString(o, QStringLiteral("danmuMappingElement"))};
}

// blackType is kept as text, the form in which the BlackType constants are written.
BlacklistDetailItem BlacklistDetailItem::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    BlacklistDetailItem d;
    d.id = optionalString(o, QStringLiteral("id"));
    d.orderName = optionalString(o, QStringLiteral("orderName"));
    d.blackType = flexibleString(o, QStringLiteral("blackType"));
    d.skipBillAmount = flexibleString(o, QStringLiteral("skipBillAmount"));
    d.blackRemark = optionalString(o, QStringLiteral("blackRemark"));
    d.createdUser = optionalString(o, QStringLiteral("createdUser"));
    d.updatedTime = optionalString(o, QStringLiteral("updatedTime"));
    return d;
}

// The event list may come under either of two keys. Both are stored here, and details() picks one,
// so readers should go through it.
BlacklistItem BlacklistItem::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    BlacklistItem b;
    b.id = optionalString(o, QStringLiteral("id"));
    b.orderName = optionalString(o, QStringLiteral("orderName"));
    b.liveType = flexibleString(o, QStringLiteral("liveType"));
    b.blackType = flexibleString(o, QStringLiteral("blackType"));
    b.blackLevel = flexibleInt(o, QStringLiteral("blackLevel"));
    b.skipBillCount = flexibleInt(o, QStringLiteral("skipBillCount"));
    b.skipBillAmount = flexibleString(o, QStringLiteral("skipBillAmount"));
    b.createdTime = optionalString(o, QStringLiteral("createdTime"));
    b.updatedTime = optionalString(o, QStringLiteral("updatedTime"));
    b.blackDetailVoListde =
        optionalList<BlacklistDetailItem>(o, QStringLiteral("blackDetailVoListde"), &BlacklistDetailItem::fromJson);
    b.blackDetailVoList =
        optionalList<BlacklistDetailItem>(o, QStringLiteral("blackDetailVoList"), &BlacklistDetailItem::fromJson);
    return b;
}

// Presence decides: an empty blackDetailVoListde still wins over a filled blackDetailVoList. With
// neither key the result is an empty list, so callers need no check for absence.
QList<BlacklistDetailItem> BlacklistItem::details() const
{
    if (blackDetailVoListde)
        return *blackDetailVoListde;
    return blackDetailVoList.value_or(QList<BlacklistDetailItem>());
}

// sortStatus has to remain text, because isCompleted compares it with "1". The values follow the
// declaration order of the members.
SortBatchItem SortBatchItem::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), optionalString(o, QStringLiteral("batchName")),
            flexibleString(o, QStringLiteral("sortStatus")), flexibleString(o, QStringLiteral("liveType")),
            optionalString(o, QStringLiteral("createdTime"))};
}

// Holds one unfinished batch and one page of finished ones. Either may be absent, and the page
// carries its own counters through PageResponse.
SortBatchAggregate SortBatchAggregate::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    SortBatchAggregate a;
    a.notComplete = optionalRecord<SortBatchItem>(o, QStringLiteral("NOT_COMPLETE"), &SortBatchItem::fromJson);
    a.historyCompletedPage = optionalRecord<PageResponse<SortBatchItem>>(o, QStringLiteral("HISTORY_COMPLETED_PAGE"),
                                                                        &PageResponse<SortBatchItem>::fromJson);
    return a;
}

// The refresh flag is kept as an optional number, and refreshesIndexNumber is true for exactly 1;
// an absent flag reads as false.
SortSettingResponse SortSettingResponse::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), optionalString(o, QStringLiteral("shelfNumberRange")),
            flexibleInt(o, QStringLiteral("isRefreshIndexNumber"))};
}

LiveRecordResponse LiveRecordResponse::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), optionalString(o, QStringLiteral("liveRecordId")),
            optionalString(o, QStringLiteral("sortBatchId"))};
}

// Falls back to id only if liveRecordId is absent, not if it is empty. The result is trimmed, and
// an empty text means there is no record id.
QString LiveRecordResponse::resolvedLiveRecordId() const
{
    return trimmedUnicode(liveRecordId ? *liveRecordId : id.value_or(QString()));
}

// Has no fallback to id, which could belong to the record and not to the batch.
QString LiveRecordResponse::resolvedSortBatchId() const { return trimmedUnicode(sortBatchId.value_or(QString())); }

// Five counts of the same type, matched by position; their order here must stay that of the
// declaration, or the figures would change places unnoticed.
UserStatsResponse UserStatsResponse::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {flexibleInt(o, QStringLiteral("printedTagCount")), flexibleInt(o, QStringLiteral("orderCount")),
            flexibleInt(o, QStringLiteral("userRoomCount")), flexibleInt(o, QStringLiteral("tagTemplateCount")),
            flexibleInt(o, QStringLiteral("blackListCount"))};
}

QJsonValue TrendRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("startTime"), startTime}, {QStringLiteral("endTime"), endTime}};
}

// Missing data, or data that is not an array, leaves the list empty. Otherwise one number is
// appended for each element, so positions in the list match those in the array.
TrendSeries TrendSeries::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    TrendSeries s;
    s.name = optionalString(o, QStringLiteral("name"));
    const QJsonValue data = o.value(QStringLiteral("data"));
    if (data.isArray()) {
        const QJsonArray array = data.toArray();
        s.data.reserve(array.size());
        for (const QJsonValue &item : array)
            s.data.append(FlexibleDouble::fromJson(item).value);
    }
    return s;
}

// An unnamed series gets a different text on each call, so a caller that needs a stable key must
// read it once and keep it. Series that share a name, even an empty one, share their identity.
QString TrendSeries::identity() const
{
    return name ? *name : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// JSON keys are case-sensitive, so the axis is looked up under both spellings. "xaxis" is read
// only when "xAxis" gave nothing.
TrendResponse TrendResponse::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    TrendResponse t;
    t.legend = decodeFlexibleStringArrayIfPresent(o, QStringLiteral("legend"));
    t.xAxis = decodeFlexibleStringArrayIfPresent(o, QStringLiteral("xAxis"));
    if (!t.xAxis)
        t.xAxis = decodeFlexibleStringArrayIfPresent(o, QStringLiteral("xaxis"));
    t.series = optionalList<TrendSeries>(o, QStringLiteral("series"), &TrendSeries::fromJson);
    return t;
}

// The paging numbers are written in every case; liveType is the only optional filter.
QJsonValue PageRequest::toJson() const
{
    QJsonObject o{{QStringLiteral("pageIndex"), pageIndex}, {QStringLiteral("pageSize"), pageSize}};
    putOptional(o, QStringLiteral("liveType"), liveType);
    return o;
}

QJsonValue BlacklistPageRequest::toJson() const
{
    QJsonObject o{{QStringLiteral("pageIndex"), pageIndex}, {QStringLiteral("pageSize"), pageSize}};
    putOptional(o, QStringLiteral("userId"), userId);
    return o;
}

// Here userId is a plain text and is written even when empty, unlike the optional one in
// BlacklistPageRequest.
QJsonValue TemplatePageRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("pageIndex"), pageIndex},
                       {QStringLiteral("pageSize"), pageSize},
                       {QStringLiteral("userId"), userId}};
}

// orderName, blackLevel and liveType are written even when empty, so an unset filter reaches the
// service as an empty text and not as a missing key.
QJsonValue BlacklistQueryRequest::toJson() const
{
    QJsonObject o{{QStringLiteral("pageIndex"), pageIndex}, {QStringLiteral("pageSize"), pageSize}};
    putOptional(o, QStringLiteral("userId"), userId);
    o.insert(QStringLiteral("orderName"), orderName);
    o.insert(QStringLiteral("blackLevel"), blackLevel);
    o.insert(QStringLiteral("liveType"), liveType);
    return o;
}

QJsonValue SortBatchListRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("pageIndex"), pageIndex},
                       {QStringLiteral("pageSize"), pageSize},
                       {QStringLiteral("userId"), userId},
                       {QStringLiteral("liveType"), liveType}};
}

// The first seven members are written in every case, empty texts included. The platform remark and
// the day limit are optional and added afterwards.
QJsonValue LiveTagPageRequest::toJson() const
{
    QJsonObject o{{QStringLiteral("pageIndex"), pageIndex},         {QStringLiteral("pageSize"), pageSize},
                  {QStringLiteral("userId"), userId},               {QStringLiteral("sortBatchId"), sortBatchId},
                  {QStringLiteral("searchKey"), searchKey},         {QStringLiteral("orderColumnKey"), orderColumnKey},
                  {QStringLiteral("orderType"), orderType}};
    putOptional(o, QStringLiteral("remarkPlatform"), remarkPlatform);
    putOptional(o, QStringLiteral("updatedWithinDays"), updatedWithinDays);
    return o;
}

// All six members are texts and all are written, so an entry without an amount still carries the
// skipBillAmount key.
QJsonValue AddBlackRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("userId"), userId},         {QStringLiteral("liveType"), liveType},
                       {QStringLiteral("tagId"), tagId},           {QStringLiteral("blackType"), blackType},
                       {QStringLiteral("blackRemark"), blackRemark}, {QStringLiteral("skipBillAmount"), skipBillAmount}};
}
