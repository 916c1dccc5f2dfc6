#pragma once

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

// The user defaults: one settings file per user, safe to use from any thread.
// Keys are used exactly as given.
class UserDefaults {
public:
    static UserDefaults &standard();

    QVariant value(const QString &key) const;
    // A stored string, or an empty optional when the key is missing or holds another type.
    std::optional<QString> string(const QString &key) const;
    bool boolValue(const QString &key, bool fallback = false) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    QStringList keys() const;
    void sync();

    // Points the defaults at a file of its own (tests).
    void useFileForTesting(const QString &path);

private:
    UserDefaults();
    ~UserDefaults();
    struct Private;
    std::unique_ptr<Private> d;
};
