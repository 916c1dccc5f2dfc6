// The room adding call of the back-end double and the room pictures it serves: one wider than
// high (shown cropped), one missing (404) and one that never arrives.

#include "FakeRouteHelpers.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonDocument>

using namespace FakeRoutes;

namespace {
const QByteArray kLocalRoomSavePath = "/app/cvUserRoom/desktop/saveLocalRoom";
const QByteArray kRoomPicturePrefix = "/room-pictures/";
const QString kSavedRoomSettings = QStringLiteral("roomSettings");
const QString kSavedRoomCount = QStringLiteral("savedLocalRooms");

QString savedRoomLiveType(const QString &platform)
{
    if (platform == QStringLiteral("shopee"))
        return QStringLiteral("6");
    if (platform == QStringLiteral("facebook"))
        return QStringLiteral("7");
    return QStringLiteral("0");
}

QByteArray wideRoomPicture(const QString &name)
{
    QImage image(160, 96, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(int(qHash(name) % 360), 170, 230));
    // A dark band in the middle: a cropped fill keeps it, a squeezed one would thin it.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 64; x < 96; ++x)
            image.setPixel(x, y, qRgb(30, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

HttpResponse saveLocalRoomAnswer(FakeBackend &b, const HttpRecordedRequest &request)
{
    QString username;
    if (auto refused = b.requireSession(request, &username))
        return *refused;
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    for (const char *key : {"platformKey", "ownerId", "sourceUrl", "roomName"}) {
        if (!body.value(QLatin1String(key)).isString() || body.value(QLatin1String(key)).toString().isEmpty())
            return FakeBackend::fail(500, QStringLiteral("参数错误：") + QLatin1String(key));
    }
    const QString platform = body.value(QStringLiteral("platformKey")).toString();
    // A TikTok room is numbered by its streamer. A Shopee room keeps what the merchant typed (a
    // share link, a shop page or a "uid:" identity) as its number and the streamer's user id as
    // its "eid", as the service's records do. A Facebook room keeps its live video's link as its
    // number and how it was added as its binding, which the capture reads back.
    QString roomNumber = body.value(QStringLiteral("ownerId")).toString();
    QJsonValue liveSession;
    QJsonValue eid;
    if (platform == QStringLiteral("shopee")) {
        roomNumber = body.value(QStringLiteral("sourceUrl")).toString();
        eid = body.value(QStringLiteral("ownerId"));
    }
    if (platform == QStringLiteral("facebook")) {
        const QJsonValue owned = body.value(QStringLiteral("facebookOwnedRoom"));
        const QString selection = body.value(QStringLiteral("facebookSelection"))
                                      .toString(owned.isObject() ? QStringLiteral("mine") : QStringLiteral("link"));
        QJsonObject binding{{QStringLiteral("collectionMode"), QStringLiteral("desktop-local")},
                            {QStringLiteral("selection"), selection}};
        if (owned.isObject())
            binding.insert(QStringLiteral("ownedRoom"), owned);
        roomNumber = body.value(QStringLiteral("sourceUrl")).toString();
        liveSession = QString::fromUtf8(QJsonDocument(binding).toJson(QJsonDocument::Compact));
    }
    const int count = b.state().value(kSavedRoomCount).toInt() + 1;
    b.state().insert(kSavedRoomCount, count);
    const QString id = QStringLiteral("room-local-") + QString::number(count);
    QJsonArray rooms = array(b, kRooms);
    QJsonObject room{{QStringLiteral("id"), id},
                     {QStringLiteral("roomName"), body.value(QStringLiteral("roomName"))},
                     {QStringLiteral("roomNumber"), roomNumber},
                     {QStringLiteral("roomUrl"), body.value(QStringLiteral("avatarUrl")).toString()},
                     {QStringLiteral("liveType"), savedRoomLiveType(platform)},
                     {QStringLiteral("sourceUrl"), body.value(QStringLiteral("sourceUrl"))}};
    if (liveSession.isString())
        room.insert(QStringLiteral("liveSession"), liveSession);
    if (eid.isString())
        room.insert(QStringLiteral("eid"), eid);
    rooms.append(room);
    setArray(b, kRooms, rooms);
    // A new room starts with the first room's print configuration, as the service copies a default.
    QJsonObject settings = b.state().value(kSavedRoomSettings).toObject();
    if (!settings.isEmpty()) {
        QJsonObject setting = settings.begin().value().toObject();
        setting.insert(QStringLiteral("id"), id);
        settings.insert(id, setting);
        b.state().insert(kSavedRoomSettings, settings);
    }
    return FakeBackend::ok(id);
}
} // namespace

void installRoomRoutes(FakeBackend &backend)
{
    auto &b = backend;
    b.route(kLocalRoomSavePath, [&b](const HttpRecordedRequest &request) { return saveLocalRoomAnswer(b, request); });
    // Pictures are public, as a content server's are.
    b.routePrefix(kRoomPicturePrefix, [](const HttpRecordedRequest &request) {
        const QString name = idAfter(request, kRoomPicturePrefix);
        HttpResponse response;
        if (name == QStringLiteral("missing.png")) {
            response.status = 404;
            return response;
        }
        if (name == QStringLiteral("stall.png"))
            response.delayMs = 15 * 60 * 1000;
        response.headers = {{"Content-Type", "image/png"}};
        response.body = wideRoomPicture(name);
        return response;
    });
}

QString roomPictureAddress(const FakeBackend &backend, const QString &name)
{
    return QString::fromLatin1(backend.baseAddress()) + QStringLiteral("/api") + QString::fromLatin1(kRoomPicturePrefix) + name;
}

void seedRoomPictures(FakeBackend &backend)
{
    // The TikTok room has a picture, the Shopee room's is missing, the Facebook room's stalls.
    const QHash<QString, QString> pictures{{QStringLiteral("room-tt"), QStringLiteral("room-tt.png")},
                                           {QStringLiteral("room-sp"), QStringLiteral("missing.png")},
                                           {QStringLiteral("room-fb"), QStringLiteral("stall.png")}};
    QJsonArray rooms = array(backend, kRooms);
    for (qsizetype i = 0; i < rooms.size(); ++i) {
        QJsonObject room = rooms.at(i).toObject();
        const QString name = pictures.value(room.value(QStringLiteral("id")).toString());
        if (!name.isEmpty())
            room.insert(QStringLiteral("roomUrl"), roomPictureAddress(backend, name));
        rooms[i] = room;
    }
    setArray(backend, kRooms, rooms);
}
