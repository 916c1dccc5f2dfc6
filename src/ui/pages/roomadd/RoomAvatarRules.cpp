/*
 * Reduces a room's raw address and live-type value to an image URL, or an empty one, and a single
 * label character, keeping no state between calls.
 */
#include "RoomAvatarRules.h"

#include "models/LiveType.h"

QUrl RoomAvatarRules::pictureUrl(const QString &roomUrl)
{
    const QUrl url(roomUrl.trimmed(), QUrl::StrictMode);
    if (roomUrl.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" ? url : QUrl();
}

QString RoomAvatarRules::letter(const QVariant &liveType)
{
    const QString code = liveType.isValid() && !liveType.isNull() ? liveType.toString() : QStringLiteral("0");
    return LiveType::labelFor(code).left(1);
}
