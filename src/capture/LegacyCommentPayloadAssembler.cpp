/*
 * Flattens a comment event into a map, starting from the raw payload and overwriting the settled
 * keys. User, content and room values prefer the event's own field and fall back to the payload;
 * message ids look in the payload first. Payload lookups share one helper that skips null and
 * blank values and returns trimmed text.
 */
#include "LegacyCommentPayloadAssembler.h"

#include "core/FlexibleValues.h"

#include <QJsonValue>

namespace {
// JSON values are unwrapped and rendered again by their inner type, so a JSON 5 becomes "5". A
// type without a text conversion comes out as its type name.
QString render(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QJsonValue)
        return render(value.toJsonValue().toVariant());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.canConvert<QString>())
        return value.toString();
    return QString::fromUtf8(value.typeName() ? value.typeName() : "");
}

bool isNull(const QVariant &value)
{
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr)
        return true;
    // A JSON null wrapped in a variant needs its own test, as the variant itself holds a value.
    return value.typeId() == QMetaType::QJsonValue && value.toJsonValue().isNull();
}

// Keys are tried in order of preference: with a blank "msgId" and "messageId" set to "42", the
// result is "42".
std::optional<QString> firstText(const QVariantMap &dictionary, const QStringList &keys)
{
    for (const QString &key : keys) {
        const auto it = dictionary.constFind(key);
        if (it == dictionary.constEnd() || isNull(*it))
            continue;
        const QString text = trimmedUnicode(render(*it));
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}
} // namespace

QVariantMap LegacyCommentPayloadAssembler::payload(const CommentEvent &event)
{
    const QVariantMap &raw = event.rawPayload;
    const QString platformMsgId =
        firstText(raw, {QStringLiteral("platformMsgId"), QStringLiteral("msgId"), QStringLiteral("messageId")})
            .value_or(event.messageId.value_or(event.eventId));
    // value_or tests presence alone, so an event field that is present but empty still wins over
    // the payload. The same holds for the user and content fields below.
    const QString roomId =
        event.platformRoomId.value_or(event.roomId.value_or(firstText(raw, {QStringLiteral("roomId")}).value_or(QString())));
    // Falls back to the event id without trying messageId. With no ids in the payload, message id
    // "m1" and event id "e1" give platformMsgId "m1" and msgId "e1".
    const QString msgId = firstText(raw, {QStringLiteral("msgId")}).value_or(event.eventId);

    // Copying the payload first carries over keys not handled here; the inserts below then replace
    // same-named entries.
    QVariantMap result = raw;
    result.insert(QStringLiteral("msgId"), msgId);
    result.insert(QStringLiteral("platformMsgId"), platformMsgId);
    result.insert(QStringLiteral("danmuUserId"),
                  event.userId.value_or(firstText(raw, {QStringLiteral("danmuUserId"), QStringLiteral("userId")}).value_or(QString())));
    result.insert(QStringLiteral("danmuUserName"),
                  event.userName.value_or(firstText(raw, {QStringLiteral("danmuUserName"), QStringLiteral("userName"),
                                                          QStringLiteral("nickname")})
                                              .value_or(QString())));
    result.insert(QStringLiteral("danmuContent"),
                  event.content.value_or(firstText(raw, {QStringLiteral("danmuContent"), QStringLiteral("content"),
                                                         QStringLiteral("text")})
                                             .value_or(QString())));
    result.insert(QStringLiteral("roomId"), roomId);
    result.insert(QStringLiteral("fansStatus"), firstText(raw, {QStringLiteral("fansStatus")}).value_or(QStringLiteral("0")));
    result.insert(QStringLiteral("orderNumber"),
                  firstText(raw, {QStringLiteral("orderNumber"), QStringLiteral("orderNo")}).value_or(QString()));
    result.insert(QStringLiteral("blackLevel"), firstText(raw, {QStringLiteral("blackLevel")}).value_or(QStringLiteral("0")));
    // An existing entry keeps its value and type, even if it is null; otherwise the text of an
    // empty JSON array is stored.
    if (!result.contains(QStringLiteral("createdUsers")))
        result.insert(QStringLiteral("createdUsers"), QStringLiteral("[]"));
    return result;
}
