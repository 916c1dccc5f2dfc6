/*
 * Converts the sign-in, profile and sorting batch records to and from JSON. Each reader first
 * requires an object, then takes its fields by name through JsonReaders, which applies the strict
 * rules for types. ProfileResponse builds on the readers of RoomSummary and UserProfile, so a bad
 * field in one nested record fails the whole profile.
 */
#include "AccountModels.h"

#include "JsonReaders.h"

#include <QJsonObject>

using namespace JsonReaders;

// Constructed during static initialisation, so a static object in another source file must not
// read it while it is being initialised itself.
const QString UserProfile::placeholderName = QStringLiteral("nimbrel用户");

QJsonValue AccountLoginRequest::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("username"), username);
    object.insert(QStringLiteral("password"), password);
    return object;
}

LoginResponse LoginResponse::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    return {optionalString(object, QStringLiteral("token"))};
}

QString UserProfile::displayName() const
{
    // The list holds pointers to avoid copying the optionals: *name is the optional and **name its
    // text. With no nickname, an empty username and phone "123", the result is "123".
    for (const auto *name : {&nickname, &username, &phone}) {
        if (*name && !(*name)->isEmpty())
            return **name;
    }
    return placeholderName;
}

UserProfile UserProfile::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    UserProfile profile;
    profile.id = optionalString(object, QStringLiteral("id"));
    profile.username = optionalString(object, QStringLiteral("username"));
    profile.nickname = optionalString(object, QStringLiteral("nickname"));
    profile.phone = optionalString(object, QStringLiteral("phone"));
    profile.head = optionalString(object, QStringLiteral("head"));
    return profile;
}

RoomSummary RoomSummary::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    RoomSummary room;
    room.id = optionalString(object, QStringLiteral("id"));
    room.roomNumber = optionalString(object, QStringLiteral("roomNumber"));
    room.roomName = optionalString(object, QStringLiteral("roomName"));
    room.liveType = optionalString(object, QStringLiteral("liveType"));
    room.authVerifiedTime = optionalString(object, QStringLiteral("authVerifiedTime"));
    return room;
}

ProfileResponse ProfileResponse::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    ProfileResponse response;
    response.rooms = optionalList<RoomSummary>(object, QStringLiteral("rooms"), &RoomSummary::fromJson);
    response.user = optionalRecord<UserProfile>(object, QStringLiteral("user"), &UserProfile::fromJson);
    return response;
}

QJsonValue CompleteSortBatchRequest::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    // Sent as a JSON number, not as true or false.
    object.insert(QStringLiteral("isRefreshIndexNumber"), isRefreshIndexNumber ? 1 : 0);
    return object;
}
