#include "UserDefaults.h"

#include "BundleInfo.h"

#include <QMutex>
#include <QSettings>

struct UserDefaults::Private {
    mutable QMutex mutex;
    std::unique_ptr<QSettings> settings;
};

UserDefaults::UserDefaults() : d(std::make_unique<Private>())
{
    // $XDG_CONFIG_HOME/Nimbrel/<bundle id>.ini
    d->settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nimbrel"),
                                              BundleInfo::bundleIdentifier());
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&d->mutex);
    return d->settings->value(key);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid() || stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toBool() : fallback;
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&d->mutex);
    d->settings->setValue(key, value);
}

void UserDefaults::remove(const QString &key)
{
    QMutexLocker lock(&d->mutex);
    d->settings->remove(key);
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&d->mutex);
    return d->settings->contains(key);
}

QStringList UserDefaults::keys() const
{
    QMutexLocker lock(&d->mutex);
    return d->settings->allKeys();
}

void UserDefaults::sync()
{
    QMutexLocker lock(&d->mutex);
    d->settings->sync();
}

void UserDefaults::useFileForTesting(const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}
