#pragma once

// The live platforms a room can belong to, as the service codes them ("0" TikTok, "6" Shopee,
// "7" Facebook) and the capture names them ("tiktok", "shopee", "facebook"), with their labels
// and rules. The one place that knows the codes.

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class LiveType {
    Q_GADGET
public:
    enum Platform { tiktok, shopee, facebook };
    Q_ENUM(Platform)

    // The platforms in the order the live room page lists them.
    static const QList<Platform> &all();
    // The service's code of a platform.
    static QString code(Platform platform);
    // The platform of a code, compared exactly (an untrimmed code is no platform).
    static std::optional<Platform> fromCode(const QString &code);
    // The capture's key of a platform: "tiktok", "shopee" or "facebook".
    static QString key(Platform platform);
    // The platform of a code or of a capture key ("tk" also stands for TikTok), compared exactly.
    static std::optional<Platform> fromCodeOrKey(const QString &text);
    static QString label(Platform platform);
    // The label of a code: "-" for none, "其他" for a code of no known platform.
    static QString labelFor(const QString &code);
    // Whether the platform's comments carry fan badges (fans-only and light priority need them).
    static bool hasFanBadges(Platform platform);
    static bool hasFanBadges(const QString &code);

    static const QString noneLabel;
    static const QString otherLabel;
};
