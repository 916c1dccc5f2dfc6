/*
 * Converts room records to and from the JSON in which they are saved, and builds the updates a
 * receiver emits. toJson() and fromJson() must stay in step on key names, state words and the date
 * offset, or rooms saved earlier stop loading. Reading is strict: one wrong value rejects the
 * whole room. Each update carries its kind and fills the one payload that belongs to it, so a
 * consumer has to look at the kind before reading a field.
 */
#include "LocalLiveReceiver.h"

#include "shopee/ShopeeSite.h"

#include <QJsonValue>
#include <QTimeZone>
#include <cmath>

// These words are part of the saved format and have to match the ones liveStateFromString()
// accepts.
QString LocalLiveRoom::toString(LiveState state)
{
    switch (state) {
    case LiveState::live:
        return QStringLiteral("live");
    case LiveState::offline:
        return QStringLiteral("offline");
    case LiveState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The match is exact and case-sensitive. Any other word gives nothing, which makes fromJson()
// refuse the room instead of treating it as unknown.
std::optional<LocalLiveRoom::LiveState> LocalLiveRoom::liveStateFromString(const QString &text)
{
    if (text == u"live")
        return LiveState::live;
    if (text == u"offline")
        return LiveState::offline;
    if (text == u"unknown")
        return LiveState::unknown;
    return std::nullopt;
}

QJsonObject LocalLiveRoom::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("input"), input);
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("title"), title);
    if (avatar)
        object.insert(QStringLiteral("avatar"), *avatar);
    object.insert(QStringLiteral("state"), toString(state));
    if (sessionID)
        object.insert(QStringLiteral("sessionID"), *sessionID);
    // Milliseconds become fractional seconds: 978307201500 ms is 978307201.5 s, stored as 1.5.
    object.insert(QStringLiteral("checkedAt"), double(checkedAt.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffsetSeconds);
    return object;
}

std::optional<LocalLiveRoom> LocalLiveRoom::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    // Only the type is checked, so an empty string passes; a missing key yields an undefined value
    // and fails.
    for (const char *key : {"id", "input", "name", "title", "state"}) {
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    const QJsonValue checked = object.value(QStringLiteral("checkedAt"));
    if (!checked.isDouble() || !std::isfinite(checked.toDouble()))
        return std::nullopt;
    const auto state = liveStateFromString(object.value(QStringLiteral("state")).toString());
    if (!state)
        return std::nullopt;
    LocalLiveRoom room;
    room.id = object.value(QStringLiteral("id")).toString();
    room.input = object.value(QStringLiteral("input")).toString();
    room.name = object.value(QStringLiteral("name")).toString();
    room.title = object.value(QStringLiteral("title")).toString();
    room.state = *state;
    // Absent and null both leave the optional unset, while another type, such as a number, rejects
    // the room.
    for (auto [key, field] : {std::pair{"avatar", &room.avatar}, std::pair{"sessionID", &room.sessionID}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            *field = value.toString();
        else if (!value.isUndefined() && !value.isNull())
            return std::nullopt;
    }
    const double seconds = checked.toDouble() + referenceDateOffsetSeconds;
    // Rounded rather than truncated, since a binary fraction can land just below the whole
    // millisecond and would lose it. A stored 1.5 comes back as 978307201500 ms.
    room.checkedAt = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    return room;
}

// An input holding a Shopee identity is keyed by site code and number, so different inputs for the
// same shop share one entry; code "sg" with 42 would give "uid:sg:42". Without an identity, or
// when the lookup throws, the room's id serves as the key.
QString LocalLiveRoom::bookmarkKey() const
{
    try {
        if (const auto identity = ShopeeSite::savedIdentity(input))
            return QStringLiteral("uid:") + identity->first.code + u':' + QString::number(identity->second);
    } catch (...) {
    }
    return id;
}

LocalLiveUpdate LocalLiveUpdate::makeRoom(LocalLiveRoom room)
{
    LocalLiveUpdate update;
    update.kind = Kind::room;
    update.room = std::move(room);
    return update;
}

namespace {
// Shared by the three kinds whose whole payload is a text.
LocalLiveUpdate textUpdate(LocalLiveUpdate::Kind kind, QString text)
{
    LocalLiveUpdate update;
    update.kind = kind;
    update.text = std::move(text);
    return update;
}
} // namespace

LocalLiveUpdate LocalLiveUpdate::makeStatus(QString text) { return textUpdate(Kind::status, std::move(text)); }

LocalLiveUpdate LocalLiveUpdate::makeConnected(QString text) { return textUpdate(Kind::connected, std::move(text)); }

LocalLiveUpdate LocalLiveUpdate::makeActivity(QString text) { return textUpdate(Kind::activity, std::move(text)); }

LocalLiveUpdate LocalLiveUpdate::makeComment(LocalLiveComment comment)
{
    LocalLiveUpdate update;
    update.kind = Kind::comment;
    update.comment = std::move(comment);
    return update;
}
