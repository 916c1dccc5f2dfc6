#pragma once

#include <QString>
#include <QVariantMap>

// The application's information property list, built from the build settings.
class BundleInfo {
public:
    static QVariantMap infoDictionary();
    static QString bundleIdentifier();
    static bool isProduction();
    // Replaces the dictionary for tests; an empty optional restores the built one.
    static void setOverrideForTesting(std::optional<QVariantMap> dictionary);
};
