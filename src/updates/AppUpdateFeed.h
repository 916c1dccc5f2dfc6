#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <vector>

// The processor architecture a package is built for.
enum class AppUpdateArchitecture { arm64, x86_64 };

namespace AppUpdateArchitectures {
QString rawValue(AppUpdateArchitecture architecture);
// Whether an entry whose architecture field reads `feedValue` installs on `architecture`.
bool accepts(AppUpdateArchitecture architecture, const QString &feedValue);
// The architecture this executable was compiled for.
AppUpdateArchitecture running();
}

// One acceptable feed entry.
struct AppUpdateRelease {
    QString version;
    QString build;
    QUrl downloadURL;
    QString sha256;
    std::optional<qint64> size;
    QString releaseNotes;

    bool operator==(const AppUpdateRelease &) const = default;
    // "<version>-<build>": tells releases apart between checks; also the snooze key.
    QString key() const { return version + u'-' + build; }
};

// A parsed version: three numbers and the pre-release identifiers; build metadata is dropped.
struct AppSemanticVersion {
    std::vector<qint64> core;
    QStringList prerelease;

    static std::optional<QString> normalized(const QString &text);
    static std::optional<AppSemanticVersion> parse(const QString &text);
    bool operator==(const AppSemanticVersion &) const = default;
    bool operator<(const AppSemanticVersion &other) const;
};

// A parsed build number: dot-separated non-negative numbers; the order pads with zeros.
struct AppBuildNumber {
    std::vector<qint64> components;

    static std::optional<AppBuildNumber> parse(const QString &text);
    bool operator==(const AppBuildNumber &) const = default;
    bool operator<(const AppBuildNumber &other) const;
};

// Where the feed lives and what the running copy is.
namespace AppUpdateConfiguration {
extern const QString feedURLKey;
QUrl defaultFeedURL(AppUpdateArchitecture architecture);
QString currentVersion(const QVariantMap &bundleInfo);
QString currentBuild(const QVariantMap &bundleInfo);
// True when the running executable is the one the package installed (its canonical path is
// `installedExecutable`) and the version is major.minor.patch.
bool isPackagedApplication(const QString &executablePath, const QString &installedExecutable,
                           const QVariantMap &bundleInfo);
}

// Turns the feed document into releases and picks the one to offer. Pure, stateless.
namespace AppUpdateFeedParser {
// Throws AppUpdateError(invalidFeed) or AppUpdateFeedReadError; never returns an empty list.
QList<AppUpdateRelease> releases(const QByteArray &data, const QUrl &feedURL, AppUpdateArchitecture architecture);
std::optional<AppUpdateRelease> newestRelease(const QList<AppUpdateRelease> &releases, const QString &currentVersion,
                                                 const QString &currentBuild);

std::optional<AppUpdateRelease> release(const QJsonObject &object, const QUrl &feedURL,
                                           AppUpdateArchitecture architecture);
std::optional<QJsonObject> normalizedKeys(const QJsonObject &object);
std::optional<QString> string(const QJsonObject &object, const QStringList &keys);
std::optional<qint64> integer(const QJsonObject &object, const QStringList &keys);
bool isAllowedDownloadURL(const QUrl &packageURL, const QUrl &feedURL);
}
