/*
 * Keeps the time of the last good check and the snooze in the user defaults, under three keys that
 * share one prefix. The snooze is a pair, a release key and its end, so a new snooze replaces the
 * previous one whichever release that was for.
 */
#include "AppUpdatePreferences.h"

#include "platform/UserDefaults.h"

namespace {
const QString lastCheckSuffix = QStringLiteral(".last-check");
const QString snoozeVersionSuffix = QStringLiteral(".snooze-version");
const QString snoozeUntilSuffix = QStringLiteral(".snooze-until");
} // namespace

const QString UserDefaultsMacAppUpdatePreferences::standardPrefix = QStringLiteral("nimbrel.macos.update");

std::optional<QDateTime> UserDefaultsMacAppUpdatePreferences::date(const QString &suffix) const
{
    const QVariant value = m_defaults.value(m_prefix + suffix);
    // A missing value, one of another type and an invalid date all count as none.
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

std::optional<QDateTime> UserDefaultsMacAppUpdatePreferences::lastSuccessfulCheck() const { return date(lastCheckSuffix); }

void UserDefaultsMacAppUpdatePreferences::setLastSuccessfulCheck(std::optional<QDateTime> instant)
{
    if (instant)
        m_defaults.setValue(m_prefix + lastCheckSuffix, *instant);
    else
        m_defaults.remove(m_prefix + lastCheckSuffix);
}

std::optional<QDateTime> UserDefaultsMacAppUpdatePreferences::snoozedUntil(const QString &releaseKey) const
{
    // A snooze stored for another release does not hold back this one.
    const auto stored = m_defaults.string(m_prefix + snoozeVersionSuffix);
    if (!stored || *stored != releaseKey)
        return std::nullopt;
    return date(snoozeUntilSuffix);
}

void UserDefaultsMacAppUpdatePreferences::snooze(const QString &releaseKey, const QDateTime &until)
{
    // snoozedUntil needs both keys, so they are written together.
    m_defaults.setValue(m_prefix + snoozeVersionSuffix, releaseKey);
    m_defaults.setValue(m_prefix + snoozeUntilSuffix, until);
}

void UserDefaultsMacAppUpdatePreferences::clearSnooze(const QString &releaseKey)
{
    const auto stored = m_defaults.string(m_prefix + snoozeVersionSuffix);
    // Clearing for one release leaves the snooze of another in place.
    if (!stored || *stored != releaseKey)
        return;
    m_defaults.remove(m_prefix + snoozeVersionSuffix);
    m_defaults.remove(m_prefix + snoozeUntilSuffix);
}
