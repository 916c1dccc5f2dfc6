#include "LivePageControls.h"

#include "app/BrandAssets.h"
#include "core/AppText.h"
#include "platform/MotionPreference.h"

#include <QDir>
#include <cmath>
#include <numbers>

const QString LivePageControls::liveTemplate = QStringLiteral("{0}，正在直播");
const QString LivePageControls::fansLogoName = QStringLiteral("fans-logo");
const QString LivePageControls::fansLogoExtension = QStringLiteral("png");
const QString LivePageControls::platformLogoFolder = QStringLiteral("PlatformLogos");

namespace {
// The bars' clock counts from 1 January 2001 (UTC), like the timelines the badge was drawn for.
constexpr double referenceDateUnixSeconds = 978307200;
constexpr double barCycleSeconds = 0.9;
constexpr double headerGap = 12;
} // namespace

bool LivePageControls::reduceMotion()
{
    static const bool reduced = MotionPreference::reduceMotion();
    return reduced;
}

QUrl LivePageControls::fansBadgeSource()
{
    static const QUrl source = fansBadgeSource(CorvaneBrandAssets::resourceBundlePath());
    return source;
}

QUrl LivePageControls::fansBadgeSource(const std::optional<QString> &bundlePath)
{
    if (!bundlePath)
        return {};
    const QDir bundle(*bundlePath);
    const QStringList folders{bundle.filePath(platformLogoFolder), bundle.path()};
    if (const auto path = CorvaneBrandAssets::imagePath(folders, fansLogoName, {fansLogoExtension}))
        return QUrl::fromLocalFile(*path);
    return {};
}

QString LivePageControls::stepperValueText(qint64 value, const QString &suffix)
{
    return QString::number(value) + u' ' + suffix;
}

double LivePageControls::equalizerBarScale(int index, double unixMilliseconds, bool reduceMotion)
{
    double phase = 0;
    if (!reduceMotion) {
        // Reduced to one cycle first: the seconds since 2001 are too large for sin to stay exact.
        const double seconds = unixMilliseconds / 1000 - referenceDateUnixSeconds;
        const double cycle = std::fmod(seconds, barCycleSeconds) / barCycleSeconds;
        phase = 2 * std::numbers::pi * cycle;
    }
    return 0.65 + 0.35 * std::sin(index * std::numbers::pi / 2 + phase);
}

QString LivePageControls::avatarAccessibleName(const QString &displayName, bool isLive)
{
    // Joined before the look-up, so the catalog's template carries the whole label.
    return isLive ? AppText::fill(liveTemplate, {displayName}) : displayName;
}

bool LivePageControls::commentsHeaderFitsOneRow(double innerWidth, double historyButtonWidth, double switchesWidth)
{
    // The button, a flexible space and the switches: two gaps between the three parts.
    return historyButtonWidth + 2 * headerGap + switchesWidth <= innerWidth;
}
