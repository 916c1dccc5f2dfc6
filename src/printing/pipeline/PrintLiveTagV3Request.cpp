/*
 * Turns a live print request and its parts into JSON, and reads the Facebook source back from it.
 * The request's toJson() calls those of its tags and of its source, so a key changed in one part
 * changes the whole body.
 */
#include "PrintLiveTagV3Request.h"

#include "core/JsonDecodeError.h"
#include "core/StrictJson.h"

#include <QJsonArray>

namespace {
// Required keys of their own JSON type only (the strict readers of core); a number in quotes is refused.
QString requiredText(const QJsonObject &object, const QString &key) { return StrictJson::string(object, key); }
qint64 requiredInt64(const QJsonObject &object, const QString &key) { return StrictJson::integer(object, key); }
} // namespace

// Every key is required, and the first one missing or of another type throws, so a partly filled
// source is not returned. Keys beyond these seven are ignored.
DesktopFacebookSource DesktopFacebookSource::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
    const QJsonObject object = json.toObject();
    DesktopFacebookSource source;
    source.videoId = requiredText(object, QStringLiteral("videoId"));
    source.commentId = requiredText(object, QStringLiteral("commentId"));
    source.authorId = requiredText(object, QStringLiteral("authorId"));
    source.displayName = requiredText(object, QStringLiteral("displayName"));
    source.content = requiredText(object, QStringLiteral("content"));
    source.createdAt = requiredInt64(object, QStringLiteral("createdAt"));
    source.actionId = requiredText(object, QStringLiteral("actionId"));
    return source;
}

QJsonObject DesktopFacebookSource::toJson() const
{
    // The same seven keys that fromJson() requires, so what is written here can be read back; a
    // key renamed in one must be renamed in the other.
    return {{QStringLiteral("videoId"), videoId},     {QStringLiteral("commentId"), commentId},
            {QStringLiteral("authorId"), authorId},   {QStringLiteral("displayName"), displayName},
            {QStringLiteral("content"), content},     {QStringLiteral("createdAt"), createdAt},
            {QStringLiteral("actionId"), actionId}};
}

QJsonObject PrintOrderTagV3Request::toJson() const
{
    QJsonObject object{{QStringLiteral("orderNameId"), orderNameId}, {QStringLiteral("shortId"), shortId},
                       {QStringLiteral("orderName"), orderName},     {QStringLiteral("amount"), amount},
                       {QStringLiteral("amountCount"), amountCount}};
    // An absent name leaves the key out instead of writing null, while a name that is present but
    // empty is still written as "".
    if (danmuUserName)
        object.insert(QStringLiteral("danmuUserName"), *danmuUserName);
    return object;
}

QJsonObject PrintLiveTagV3Request::toJson() const
{
    // Tags keep their list order, and an empty list still gives the key, with an empty array.
    QJsonArray tags;
    for (const PrintOrderTagV3Request &tag : orderTagList)
        tags.append(tag.toJson());
    QJsonObject object{{QStringLiteral("userId"), userId},
                       {QStringLiteral("userRoomId"), userRoomId},
                       {QStringLiteral("liveRecordId"), liveRecordId},
                       {QStringLiteral("sortBatchId"), sortBatchId},
                       {QStringLiteral("orderTagList"), tags},
                       {QStringLiteral("tagSizeWidth"), tagSizeWidth},
                       {QStringLiteral("tagSizeHeight"), tagSizeHeight},
                       {QStringLiteral("dyRoomId"), dyRoomId},
                       {QStringLiteral("printEngineVersion"), printEngineVersion}};
    // As with the tag's name, a request without a source has no such key at all.
    if (facebookSource)
        object.insert(QStringLiteral("facebookSource"), facebookSource->toJson());
    return object;
}
