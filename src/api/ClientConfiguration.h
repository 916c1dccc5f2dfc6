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
    // A stored value sent in a header (the instance id, the session token) is only used when it
    // holds no control character (a line break would add a header of its own) and is at most
    // 8 KiB in UTF-8; the caller deletes any other.
    static constexpr qsizetype maxStoredValueBytes = 8 * 1024;
    static bool isUsableStoredValue(const QString &value);
    // Forgets the identifier read in this process, so the next read goes to the user defaults again.
    static void resetInstanceIDForTesting();
};
