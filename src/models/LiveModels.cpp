/*
 * Request structs become flat JSON objects through toJson(), and answers come in through
 * fromJson(), which insists on an object and then reads key by key. Strict readers let a decoding
 * error leave fromJson() with its key path, while flexible ones accept several forms of a value.
 * The one place that swallows decoding errors is templateJsonVos, so a bad format list cannot cost
 * the rest of the print configuration. The remaining functions convert statuses, tidy user names
 * and order template ids.
 */
#include "LiveModels.h"

#include "ConfigurationIDList.h"
#include "api/ClientConfiguration.h"

#include <QSysInfo>
#include <QUuid>

using namespace JsonReaders;

const QString StartLiveRequest::clientPlatform = QStringLiteral("macos");

QString StartLiveRequest::clientVersion() { return ClientRequestMetadata::version(); }

// Each call draws new session and request ids, while the instance id comes from
// ClientRequestMetadata. To send the same ids again, keep the context instead of calling this a
// second time.
LiveStartContext LiveStartContext::make()
{
    LiveStartContext context;
    context.clientInstanceId = ClientRequestMetadata::instanceID();
    context.clientSessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    context.startRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QString host = QSysInfo::machineHostName();
    // The host name can be empty, so a fixed name keeps deviceName filled.
    context.deviceName = host.isEmpty() ? QStringLiteral("Mac") : host;
    return context;
}

QJsonValue StartLiveRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("userId"), userId},
                       {QStringLiteral("userRoomId"), userRoomId},
                       {QStringLiteral("liveTitle"), liveTitle},
                       {QStringLiteral("clientInstanceId"), context.clientInstanceId},
                       {QStringLiteral("clientSessionId"), context.clientSessionId},
                       {QStringLiteral("startRequestId"), context.startRequestId},
                       {QStringLiteral("deviceName"), context.deviceName},
                       {QStringLiteral("clientPlatform"), clientPlatform},
                       {QStringLiteral("clientVersion"), clientVersion()}};
}

QString toString(PlatformBroadcastStatus status)
{
    // With no default label, compilers can warn when a new status is not handled. A value outside
    // the enum also ends up as "UNKNOWN".
    switch (status) {
    case PlatformBroadcastStatus::living: return QStringLiteral("LIVING");
    case PlatformBroadcastStatus::notLiving: return QStringLiteral("NOT_LIVING");
    case PlatformBroadcastStatus::unknown: break;
    }
    return QStringLiteral("UNKNOWN");
}

// Searches by comparing toString() results, so the spellings live in one place; a new status must
// also join this list. The match is exact: "UNKNOWN" gives unknown, but "living" gives nullopt.
std::optional<PlatformBroadcastStatus> platformBroadcastStatusFromString(const QString &raw)
{
    for (auto status : {PlatformBroadcastStatus::living, PlatformBroadcastStatus::notLiving,
                        PlatformBroadcastStatus::unknown}) {
        if (toString(status) == raw)
            return status;
    }
    return std::nullopt;
}

QJsonValue LiveCommentUserContextRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("dyRoomId"), dyRoomId},
                       {QStringLiteral("orderNameId"), orderNameId},
                       {QStringLiteral("sortBatchId"), sortBatchId}};
}

namespace {
// Strict element decoder for optionalList(): a single entry that is not a text fails the whole
// list, and with it the answer.
QString decodeText(const QJsonValue &value)
{
    if (!value.isString())
        throw JsonDecodeError::typeMismatch(QStringLiteral("String"));
    return value.toString();
}
} // namespace

LiveCommentUserContextResponse LiveCommentUserContextResponse::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    LiveCommentUserContextResponse r;
    r.orderNumber = flexibleString(o, QStringLiteral("orderNumber"));
    r.blackLevel = flexibleInt(o, QStringLiteral("blackLevel"));
    r.createdUsers = optionalList<QString>(o, QStringLiteral("createdUsers"), &decodeText);
    return r;
}

// Trims, drops blanks and merges duplicates, so " amy ", "amy" and "" give just {"amy"}. An absent
// list gives an empty set, and createdUsers itself stays as received.
QSet<QString> LiveCommentUserContextResponse::normalizedCreatedUsers() const
{
    QSet<QString> users;
    for (const QString &user : createdUsers.value_or(QStringList())) {
        const QString trimmed = trimmedUnicode(user);
        if (!trimmed.isEmpty())
            users.insert(trimmed);
    }
    return users;
}

QJsonValue UpdateRoomInfoRequest::toJson() const
{
    // Only roomUrl is trimmed on the way out; the other members are sent as they stand.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("userId"), userId},
                       {QStringLiteral("roomName"), roomName},
                       {QStringLiteral("roomUrl"), trimmedUnicode(roomUrl)}};
}

TemplateRuleItem TemplateRuleItem::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    // The values are matched to members by position, so this order must follow the declaration in
    // the struct. Swapping two of the text members would still compile and silently mix them up.
    return {optionalString(o, QStringLiteral("templateElement")), optionalString(o, QStringLiteral("elementValue")),
            flexibleInt(o, QStringLiteral("maxLength")), optionalString(o, QStringLiteral("numberType"))};
}

// The separators stay even for absent members, which keeps each part in its place: element "A"
// with maxLength 5 and nothing else gives "A||5|". An absent text and an empty one give the same
// id.
QString TemplateRuleItem::id() const
{
    return templateElement.value_or(QString()) + u'|' + elementValue.value_or(QString()) + u'|' +
           (maxLength ? QString::number(*maxLength) : QString()) + u'|' + numberType.value_or(QString());
}

namespace {
QList<TemplateRuleItem> decodeFormat(const QJsonValue &json)
{
    return decodeArray<TemplateRuleItem>(json, &TemplateRuleItem::fromJson);
}
} // namespace

RoomPrintConfigResponse RoomPrintConfigResponse::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    RoomPrintConfigResponse r;
    r.id = flexibleString(o, QStringLiteral("id"));
    r.updatedTime = flexibleString(o, QStringLiteral("updatedTime"));
    r.templateId = optionalString(o, QStringLiteral("templateId"));
    r.templateLayout = optionalString(o, QStringLiteral("templateLayout"));
    const QJsonValue formats = o.value(QStringLiteral("templateJsonVos"));
    // Any value that is not an array leaves templateJsonVos absent.
    if (formats.isArray()) {
        // A malformed value never fails the answer: nested lists first, then one flat list.
        try {
            // For a flat list such as [{...},{...}] the inner decoder meets an object where it
            // needs an array and throws, which leads to the second attempt. The assignment happens
            // only after a full decode, so a failed attempt leaves no partial list.
            r.templateJsonVos = decodeArray<QList<TemplateRuleItem>>(formats, &decodeFormat);
        } catch (const JsonDecodeError &) {
            try {
                // The flat list becomes the single format of the outer list. If this fails too,
                // the member stays absent and decoding goes on.
                r.templateJsonVos = QList<QList<TemplateRuleItem>>{decodeFormat(formats)};
            } catch (const JsonDecodeError &) {
            }
        }
    }
    r.danmuTemplate = flexibleString(o, QStringLiteral("danmuTemplate"));
    // Needs danmuTemplate to be read already, as its text is the fallback. An absent id list
    // enters as an empty one.
    r.danmuTemplateIds = ConfigurationIDList::resolveWithTextFallback(
        StringListValue::optionalIn(o, QStringLiteral("danmuTemplateIds")).value_or(QStringList()), r.danmuTemplate);
    r.danmuMapping = flexibleString(o, QStringLiteral("danmuMapping"));
    // Here absent stays distinct from empty, and no text fallback applies.
    r.danmuMappingIds = StringListValue::optionalIn(o, QStringLiteral("danmuMappingIds"));
    // Unlike templateJsonVos, a malformed mapping fails the whole answer.
    r.danmuMappingVos = optionalList<CommentMappingItem>(o, QStringLiteral("danmuMappingVos"), &CommentMappingItem::fromJson);
    return r;
}

QJsonValue UpdateRoomTagTemplateRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("templateId"), templateId},
                       {QStringLiteral("templateLayout"), templateLayout}};
}

QJsonValue UpdateRoomCommentTemplatesRequest::toJson() const
{
    // The ids "3" and "7" are sent as "3,7", under the same key the print configuration reads back
    // as text; no ids send an empty text.
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("danmuTemplate"), templateIds.join(u',')}};
}

// Selected ids that are no longer offered come first, in their current order; the offered ones
// follow in selectable order. With a, b, x selected, current order b, x, a and a, b, c selectable,
// the result is x, a, b. A selected id found in neither list is dropped.
QStringList LiveRoomCommentTemplateSelection::orderedIDsForSave(const QSet<QString> &selectedIDs,
                                                              const QStringList &currentOrder,
                                                              const QStringList &selectableOrder)
{
    const QSet<QString> offered(selectableOrder.begin(), selectableOrder.end());
    QStringList result;
    for (const QString &id : currentOrder) {
        // Offered ids are skipped here because the second loop adds them; without this test they
        // would appear twice.
        if (!offered.contains(id) && selectedIDs.contains(id))
            result.append(id);
    }
    for (const QString &id : selectableOrder) {
        if (selectedIDs.contains(id))
            result.append(id);
    }
    return result;
}
