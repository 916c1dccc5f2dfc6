#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>

// Where the back-end service and the website are reached, and what kind of build this is.
// Everything is read afresh from the environment, the bundle information and the command line.
class ClientConfiguration {
public:
    static QUrl apiBaseURL();
    static QUrl websiteBaseURL();
    // The production data folder; absent in other builds.
    static std::optional<QString> environmentDataDirectory();
    // The data root every store builds on: the production folder, else "NimbrelClientMac" in
    // the application support folder; absent when neither exists.
    static std::optional<QString> dataRootDirectory();

    static std::optional<QUrl> resolve(const QString &key, const QString &fallback = {});
    static QString configuredValue(const QString &key, const QString &fallback, const QHash<QString, QString> &environment,
                                   const QVariantMap &bundleConfiguration);
    static bool isConfigured(const QUrl &url);
    static bool allowsLocalLiveTest(const QVariantMap &bundleConfiguration);
    static bool shouldOpenLocalLiveTest(const QStringList &arguments, const QVariantMap &bundleConfiguration);

    // The process environment as configuredValue reads it, holding just `key` when it is set.
    static QHash<QString, QString> processEnvironment(const QString &key);
};

// Identifies the client to the back-end service.
class ClientRequestMetadata {
public:
    static QString instanceID();
    static QString version();
    static QString build();
    static QHash<QString, QString> headers();

    // For tests: the rules of version and build on a given bundle dictionary.
    static QString version(const QVariantMap &bundleConfiguration);
    static QString build(const QVariantMap &bundleConfiguration);
    static QString instanceIDKey();
    // Forgets the identifier read in this process, so the next read goes to the user defaults again.
    static void resetInstanceIDForTesting();
};
