/*
 * Builds one small Facebook world from the header's constants, so the site, the back-end rooms and
 * the gateway agree on ids. seed fills the site, backendRooms describes two rooms that link to the
 * same two videos, and sendComments writes to the videos the gateway has open subscriptions for,
 * which is nothing while there are none.
 */
#include "FakeFacebookDemo.h"

#include "FacebookCompactWriter.h"
#include "FakeFacebookGateway.h"
#include "FakeFacebookSite.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace FakeFacebookDemo {
namespace {
const QString ownTitle = QStringLiteral("Evening sale");
const QString pageTitle = QStringLiteral("New shoes");

QString bindingText(const QString &selection, const QJsonObject &ownedRoom = {})
{
    QJsonObject binding{{QStringLiteral("collectionMode"), QStringLiteral("desktop-local")},
                        {QStringLiteral("selection"), selection}};
    // The key is left out rather than written as an empty object, so a room bound by link carries
    // no owner details.
    if (!ownedRoom.isEmpty())
        binding.insert(QStringLiteral("ownedRoom"), ownedRoom);
    return QString::fromUtf8(QJsonDocument(binding).toJson(QJsonDocument::Compact));
}

// The binding is stored as JSON text inside the room, not as a nested object.
QJsonObject room(const QString &id, const QString &name, const QString &link, const QString &binding)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("roomName"), name},
            {QStringLiteral("roomNumber"), link},
            {QStringLiteral("roomUrl"), QString()},
            {QStringLiteral("liveType"), QStringLiteral("7")},
            {QStringLiteral("liveSession"), binding}};
}
} // namespace

void seed(FakeFacebookSite &site, int autoSignInMs)
{
    site.setAccount(account, accountName, autoSignInMs);
    site.addIdentity({page, pageName, {}});
    site.setManagedPages({page});
    site.addVideo({ownLive, account, ownTitle, FakeFacebookVideo::State::live, true});
    site.addVideo({pageLive, page, pageTitle, FakeFacebookVideo::State::live, true});
}

QJsonArray backendRooms(const FakeFacebookSite &site)
{
    // The Page's live as the room adding sheet keeps a live chosen from "我的直播".
    const QJsonObject owned{{QStringLiteral("id"), pageLive},          {QStringLiteral("ownerID"), page},
                            {QStringLiteral("ownerName"), pageName},   {QStringLiteral("kind"), QStringLiteral("page")},
                            {QStringLiteral("title"), pageTitle},      {QStringLiteral("accountID"), account}};
    return {room(linkRoomID, QStringLiteral("Facebook 直播链接"), site.watchURL(ownLive), bindingText(QStringLiteral("link"))),
            room(mineRoomID, QStringLiteral("Facebook 我的直播"), site.watchURL(pageLive),
                 bindingText(QStringLiteral("mine"), owned))};
}

void sendComments(FakeFacebookGateway &gateway, int number, qint64 createdTime)
{
    // Each video gets its own packet, because the comment names the video it belongs to.
    for (const QString &video : gateway.subscribedVideos()) {
        FacebookCompactWriter::Comment comment;
        comment.video = video;
        comment.number = QString::number(number);
        // Author id and name use the same remainder, so the seven viewers stay consistent. Number
        // 8 is author 901, "Viewer 1", writing "4号"; number 9 is author 902 writing "Looks great".
        comment.authorID = QString::number(900 + number % 7);
        comment.name = QStringLiteral("Viewer ") + QString::number(number % 7);
        // Two of three are orders by the seeded rooms' rule (a number and "号").
        comment.text = number % 3 == 0 ? QStringLiteral("Looks great") : QStringLiteral("%1号").arg(number % 5 + 1);
        comment.createdTime = createdTime;
        gateway.sendToVideo(video, FacebookCompactWriter::commentPacket({comment}));
    }
}
} // namespace FakeFacebookDemo
