#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <memory>
#include <string>

class QSettings;

// The user defaults: one settings file per user, safe to use from any thread.
// Keys are used exactly as given.
class UserDefaults {
public:
    static UserDefaults &standard();

    QVariant value(const QString &key) const;
    // A stored string, or an empty optional when the key is missing or holds another type.
    std::optional<QString> string(const QString &key) const;
    // A stored list of texts, or an empty optional when the key is missing or holds anything else.
    // The file keeps a list of one text as that text alone and an empty list as no value: both
    // read back as the list that was written.
    std::optional<QStringList> stringList(const QString &key) const;
    bool boolValue(const QString &key, bool fallback = false) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    QStringList keys() const;
    void sync();
    // The quit has begun: a write from now on is lost unless synced (the process may end without
    // its destructors). The bounded end syncs what is left; a debug build then fails loudly, naming
    // each key written after this and not synced since.
    void noteQuitBegan();
    // Moves on whenever `key` is written or removed, or the defaults move to another file: a
    // reader can keep what it derived from the key until then without asking the file again. The
    // counter lives as long as the defaults, and reading it takes no lock.
    const std::atomic<quint64> &revision(const QString &key);

    // Points the defaults at a file of its own (tests).
    void useFileForTesting(const QString &path);

private:
    UserDefaults();
    ~UserDefaults();
    // The bounded end's sync (ProcessEnd::now): what was written after the quit began and not synced.
    static std::string syncBeforeEnd();
    struct Private;
    std::unique_ptr<Private> d;
};
