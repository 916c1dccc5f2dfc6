#pragma once

// The Facebook world scripts/run shows, shared with the test that walks it: an account with a
// live video of its own and a managed Page with another, and the two back-end rooms bound to them,
// one by its pasted link and one chosen from the account's "我的直播".

#include <QJsonArray>
#include <QString>

class FakeFacebookGateway;
class FakeFacebookSite;

namespace FakeFacebookDemo {
inline const QString account = QStringLiteral("100001");
inline const QString accountName = QStringLiteral("Demo Seller");
inline const QString page = QStringLiteral("200001");
inline const QString pageName = QStringLiteral("Demo Shoe Shop");
inline const QString ownLive = QStringLiteral("5000000001");
inline const QString pageLive = QStringLiteral("5000000002");
inline const QString linkRoomID = QStringLiteral("room-fb-link");
inline const QString mineRoomID = QStringLiteral("room-fb-mine");

// The account (signing in after `autoSignInMs`, or waiting for the merchant when negative), its
// Page and both live videos.
void seed(FakeFacebookSite &site, int autoSignInMs = -1);
// The back-end rooms of live type "7": roomNumber is the video's link on this site, liveSession
// the room's binding text.
QJsonArray backendRooms(const FakeFacebookSite &site);
// One new comment for each live video some connection subscribed to; `number` makes it unique.
void sendComments(FakeFacebookGateway &gateway, int number, qint64 createdTime);
} // namespace FakeFacebookDemo
