#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The application's information property list, built from the build settings.
class BundleInfo {
public:
    // The dictionary's keys, spelled once here for every reader.
    static const QString identifierKey;
    static const QString versionKey;
    static const QString buildKey;
    static const QString environmentKey;
    static const QString apiBaseURLKey;
    static const QString websiteBaseURLKey;

    static QVariantMap infoDictionary();
    static QString bundleIdentifier();
    static bool isProduction();
    // The rule on a given dictionary: the environment entry is the text "production".
    static bool isProduction(const QVariantMap &dictionary);
    // The entry under `key` when it is a text; absent for a missing key or any other type.
    static std::optional<QString> stringValue(const QVariantMap &dictionary, const QString &key);
    // Replaces the dictionary for tests; an empty optional restores the built one.
    static void setOverrideForTesting(std::optional<QVariantMap> dictionary);
};
