/*
 * Guards one QSettings INI file with a mutex and, on each write, advances the counters of the
 * watched keys the write touches. Once noteQuitBegan has run, written keys are also listed until a
 * sync clears them. The constructor hands syncBeforeEnd to ProcessEnd; that call flushes the file
 * and returns the keys still listed. The mutex is not recursive, so code that holds it must not
 * call another method that locks.
 */
#include "UserDefaults.h"
#include "PrivateFiles.h"

#include "BundleInfo.h"
#include "core/ProcessEnd.h"

#include <QMutex>
#include <QFileInfo>
#include <QSettings>
#include <unordered_map>
#include <utility>

struct UserDefaults::Private {
    mutable QMutex mutex;
    std::unique_ptr<QSettings> settings;
    // The keys someone watches; entries are never removed, so references stay valid.
    std::unordered_map<QString, std::unique_ptr<std::atomic<quint64>>> revisions;
    bool quitBegan = false;
    // Written after the quit began, not synced since.
    QStringList unsynced;

    // With the mutex held, after the write.
    void written(const QString &key)
    {
        // A key is listed once, however often it is written.
        if (quitBegan && !unsynced.contains(key))
            unsynced.append(key);
        // With "a/b" and "ab" watched, removing "a" advances "a/b" but not "ab", because the slash
        // is part of the prefix.
        for (auto &[watched, revision] : revisions) {
            // Removing a group (or everything, for an empty key) removes the keys below it too.
            if (key.isEmpty() || watched == key || watched.startsWith(key + u'/'))
                revision->fetch_add(1, std::memory_order_release);
        }
    }
};

UserDefaults::UserDefaults() : d(std::make_unique<Private>())
{
    // $XDG_CONFIG_HOME/Nimbrel/<bundle id>.ini
    d->settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nimbrel"),
                                              BundleInfo::bundleIdentifier());
    // The path is asked of QSettings itself, so folder and file are prepared exactly where it will
    // write.
    PrivateFiles::makeFolder(QFileInfo(d->settings->fileName()).path());
    PrivateFiles::prepareFile(d->settings->fileName()); // rewrites keep the file's mode
    // Comes last, when the settings that the hook syncs exist.
    ProcessEnd::setSync(&UserDefaults::syncBeforeEnd);
}

// The body runs before d is destroyed, so the hook is gone before the settings it would use.
UserDefaults::~UserDefaults() { ProcessEnd::setSync(nullptr); }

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

// value() takes the lock itself, so none may be held here.
std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid() || stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    QVariant stored;
    {
        QMutexLocker lock(&d->mutex);
        // An empty list reads back as an invalid variant, just like a missing key, so presence is
        // asked first, under the same lock so that no removal slips in between.
        if (!d->settings->contains(key))
            return std::nullopt;
        stored = d->settings->value(key);
    }
    switch (stored.typeId()) {
    case QMetaType::QStringList: return stored.toStringList();
    case QMetaType::QString: return QStringList{stored.toString()};
    case QMetaType::UnknownType: return QStringList();
    case QMetaType::QVariantList: {
        QStringList texts;
        for (const QVariant &item : stored.toList()) {
            // One item of another type refuses the whole list: "a" and 1 give nothing, not just
            // "a".
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            texts.append(item.toString());
        }
        return texts;
    }
    default: return std::nullopt;
    }
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant stored = value(key);
    // The fallback stands in for a missing key only. Stored text is converted by QVariant: empty,
    // "0" and "false" are false, other text is true.
    return stored.isValid() ? stored.toBool() : fallback;
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&d->mutex);
    d->settings->setValue(key, value);
    // Still under the lock, so a reader that sees the new count and then asks for the value cannot
    // get the old one.
    d->written(key);
}

void UserDefaults::remove(const QString &key)
{
    QMutexLocker lock(&d->mutex);
    d->settings->remove(key);
    d->written(key);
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
    d->unsynced.clear();
}

void UserDefaults::noteQuitBegan()
{
    QMutexLocker lock(&d->mutex);
    d->quitBegan = true;
}

std::string UserDefaults::syncBeforeEnd()
{
    UserDefaults &defaults = standard();
    QMutexLocker lock(&defaults.d->mutex);
    defaults.d->settings->sync();
    // Takes the list and leaves it empty, so a second call names only keys written since.
    const QStringList unsynced = std::exchange(defaults.d->unsynced, {});
    return unsynced.join(QStringLiteral(", ")).toStdString();
}

void UserDefaults::useFileForTesting(const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The empty key matches every watched key, as any value may differ in the new file.
    d->written(QString());
    // Comes after written(), which lists the empty key when the quit has begun.
    d->unsynced.clear();
}

const std::atomic<quint64> &UserDefaults::revision(const QString &key)
{
    QMutexLocker lock(&d->mutex);
    // The first request adds a null entry, filled below; later ones get the same counter. Load the
    // count before the value: a write in between then shows as a changed count.
    auto &revision = d->revisions[key];
    if (!revision)
        revision = std::make_unique<std::atomic<quint64>>(0);
    return *revision;
}
