#pragma once

// A shop home page's user name, and the site's own shop endpoints whose answers name the
// streamer behind a shop.

#include "ShopeeSite.h"
#include "capture/LocalLiveReceiver.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <optional>

namespace ShopeeShopIdentity {
enum class Endpoint { detail, baseV2 };
QString rawValue(Endpoint endpoint);
std::optional<Endpoint> endpointFromRawValue(const QString &text);

// The example shop shown in the user-name messages.
QString exampleShop();
// The lower-case shop user name of a shop home page; nothing for a share link; throws otherwise.
std::optional<QString> username(const QString &text);
std::optional<Endpoint> endpoint(const QUrl &url, const ShopeeSite &site);
// Whether a captured request ({"url", "method", "postData"}) asks an endpoint for `username`.
bool matches(const QJsonObject &request, const QString &username, const ShopeeSite &site);
LocalLiveRoom parse(const QJsonObject &json, const QString &username, const ShopeeSite &site, Endpoint endpoint);
// A JSON number, not a Boolean, holding a whole 64-bit value.
std::optional<qint64> integer(const QJsonValue &value);
// The avatar of an image id or address: an https address, or empty text.
QString avatar(const QString &portrait, const ShopeeSite &site);
}
