/*
 * Switches turn a platform into its code, key or label, and the reverse lookups walk all() and
 * compare against those same switches. A new platform therefore needs a case in each switch and an
 * entry in all(), without which no lookup would find it.
 */
#include "LiveType.h"

const QString LiveType::noneLabel = QStringLiteral("-");
const QString LiveType::otherLabel = QStringLiteral("其他");

const QList<LiveType::Platform> &LiveType::all()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<Platform> platforms{tiktok, shopee, facebook};
    return platforms;
}

QString LiveType::code(Platform platform)
{
    switch (platform) {
    case tiktok:
        return QStringLiteral("0");
    case shopee:
        return QStringLiteral("6");
    case facebook:
        return QStringLiteral("7");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<LiveType::Platform> LiveType::fromCode(const QString &code)
{
    for (const Platform platform : all()) {
        // The qualified name is needed because the parameter `code` hides the method.
        if (LiveType::code(platform) == code)
            return platform;
    }
    return std::nullopt;
}

QString LiveType::key(Platform platform)
{
    switch (platform) {
    case tiktok:
        return QStringLiteral("tiktok");
    case shopee:
        return QStringLiteral("shopee");
    case facebook:
        return QStringLiteral("facebook");
    }
    return {};
}

std::optional<LiveType::Platform> LiveType::fromCodeOrKey(const QString &text)
{
    // No key() returns "tk", so the loop below would miss it. labelFor() does not know this alias,
    // as it goes through fromCode().
    if (text == u"tk")
        return tiktok;
    for (const Platform platform : all()) {
        if (code(platform) == text || key(platform) == text)
            return platform;
    }
    return std::nullopt;
}

QString LiveType::label(Platform platform)
{
    switch (platform) {
    case tiktok:
        return QStringLiteral("TikTok");
    case shopee:
        return QStringLiteral("Shopee");
    case facebook:
        return QStringLiteral("Facebook");
    }
    return {};
}

QString LiveType::labelFor(const QString &code)
{
    // Tested first because fromCode() finds nothing for an empty code either, which would give
    // otherLabel. So "6" gives "Shopee", "9" gives "其他" and an empty code gives "-".
    if (code.isEmpty())
        return noneLabel;
    const std::optional<Platform> platform = fromCode(code);
    return platform ? label(*platform) : otherLabel;
}

bool LiveType::hasFanBadges(Platform platform)
{
    switch (platform) {
    case tiktok:
    case shopee:
    case facebook:
        return true;
    }
    return false;
}

bool LiveType::hasFanBadges(const QString &code)
{
    const std::optional<Platform> platform = fromCode(code);
    // An empty or unknown code has no badges; the first operand also guards the dereference.
    return platform && hasFanBadges(*platform);
}
