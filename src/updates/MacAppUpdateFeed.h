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
enum class MacAppUpdateArchitecture { arm64, x86_64 };

namespace MacAppUpdateArchitectures {
QString rawValue(MacAppUpdateArchitecture architecture);
// Whether an entry whose architecture field reads `feedValue` installs on `architecture`.
bool accepts(MacAppUpdateArchitecture architecture, const QString &feedValue);
// The architecture this executable was compiled for.
MacAppUpdateArchitecture running();
}

// One acceptable feed entry.
struct MacAppUpdateRelease {
    QString version;
    QString build;
    QUrl downloadURL;
    QString sha256;
    std::optional<qint64> size;
    QString releaseNotes;

    bool operator==(const MacAppUpdateRelease &) const = default;
    // "<version>-<build>": tells releases apart between checks; also the snooze key.
    QString key() const { return version + u'-' + build; }
};

// A parsed version: three numbers and the pre-release identifiers; build metadata is dropped.
struct MacAppSemanticVersion {
    std::vector<qint64> core;
    QStringList prerelease;

    static std::optional<QString> normalized(const QString &text);
    static std::optional<MacAppSemanticVersion> parse(const QString &text);
    bool operator==(const MacAppSemanticVersion &) const = default;
    bool operator<(const MacAppSemanticVersion &other) const;
};

// A parsed build number: dot-separated non-negative numbers; the order pads with zeros.
struct MacAppBuildNumber {
    std::vector<qint64> components;

    static std::optional<MacAppBuildNumber> parse(const QString &text);
    bool operator==(const MacAppBuildNumber &) const = default;
    bool operator<(const MacAppBuildNumber &other) const;
};

// Where the feed lives and what the running copy is.
namespace MacAppUpdateConfiguration {
extern const QString feedURLKey;
QUrl defaultFeedURL(MacAppUpdateArchitecture architecture);
QString currentVersion(const QVariantMap &bundleInfo);
QString currentBuild(const QVariantMap &bundleInfo);
// True when the running executable is the one the package installed (its canonical path is
// `installedExecutable`) and the version is major.minor.patch.
bool isPackagedApplication(const QString &executablePath, const QString &installedExecutable,
                           const QVariantMap &bundleInfo);
}

// Turns the feed document into releases and picks the one to offer. Pure, stateless.
namespace MacAppUpdateFeedParser {
// Throws MacAppUpdateError(invalidFeed) or MacAppUpdateFeedReadError; never returns an empty list.
QList<MacAppUpdateRelease> releases(const QByteArray &data, const QUrl &feedURL, MacAppUpdateArchitecture architecture);
std::optional<MacAppUpdateRelease> newestRelease(const QList<MacAppUpdateRelease> &releases, const QString &currentVersion,
                                                 const QString &currentBuild);

std::optional<MacAppUpdateRelease> release(const QJsonObject &object, const QUrl &feedURL,
                                           MacAppUpdateArchitecture architecture);
std::optional<QJsonObject> normalizedKeys(const QJsonObject &object);
std::optional<QString> string(const QJsonObject &object, const QStringList &keys);
std::optional<qint64> integer(const QJsonObject &object, const QStringList &keys);
bool isAllowedDownloadURL(const QUrl &packageURL, const QUrl &feedURL);
}
