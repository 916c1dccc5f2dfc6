#pragma once

// What a room's picture tile shows: the picture's address when the server gave a usable web
// address (http or https with a host; anything else never reaches the image loader), and the
// letter of the room's platform for the tile shown while the picture loads or when it fails.

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class RoomAvatarRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QUrl pictureUrl(const QString &roomUrl);
    // The first character of the platform label of a live-type code; an absent code counts as TikTok.
    Q_INVOKABLE static QString letter(const QVariant &liveType);
};
