/*
 * Declares what the update service remembers from one check to the next, as an interface, and the
 * implementation that keeps it in the user defaults.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class UserDefaults;

// The updater's remembered facts: when a check last succeeded and which release is snoozed.
class AppUpdatePreferenceStoring {
public:
    virtual ~AppUpdatePreferenceStoring() = default;
    virtual std::optional<QDateTime> lastSuccessfulCheck() const = 0;
    // Nothing removes the stored instant.
    virtual void setLastSuccessfulCheck(std::optional<QDateTime> instant) = 0;
    // None unless the stored snooze is for `releaseKey`. The instant may already be past, so the
    // caller compares it with the present.
    virtual std::optional<QDateTime> snoozedUntil(const QString &releaseKey) const = 0;
    virtual void snooze(const QString &releaseKey, const QDateTime &until) = 0;
    // Does nothing when the stored snooze is for another release.
    virtual void clearSnooze(const QString &releaseKey) = 0;
};

class UserDefaultsMacAppUpdatePreferences : public AppUpdatePreferenceStoring {
public:
    static const QString standardPrefix;
    UserDefaultsMacAppUpdatePreferences(UserDefaults &defaults, QString prefix)
        : m_defaults(defaults), m_prefix(std::move(prefix)) {}

    std::optional<QDateTime> lastSuccessfulCheck() const override;
    void setLastSuccessfulCheck(std::optional<QDateTime> instant) override;
    std::optional<QDateTime> snoozedUntil(const QString &releaseKey) const override;
    void snooze(const QString &releaseKey, const QDateTime &until) override;
    void clearSnooze(const QString &releaseKey) override;

private:
    std::optional<QDateTime> date(const QString &suffix) const;
    // A reference, not owned: the defaults must outlive this object.
    UserDefaults &m_defaults;
    QString m_prefix;
};
