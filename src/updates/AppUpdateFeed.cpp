/*
 * Reads the update feed, drops the entries this copy can't use and picks the newest of the rest.
 * releases() parses the JSON, collects candidate objects and passes each to release(), which
 * checks one entry field by field and fills an AppUpdateRelease. newestRelease() then ranks those
 * against the running version and build, using the orders defined by AppSemanticVersion and
 * AppBuildNumber. AppUpdateConfiguration supplies the feed address and the running copy's
 * identity. Nothing is kept between calls apart from constants and compiled patterns.
 */
#include "AppUpdateFeed.h"

#include "AppUpdateBuildSettings.h"
#include "AppUpdateError.h"
#include "api/ClientConfiguration.h"
#include "core/FlexibleValues.h"
#include "platform/BundleInfo.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {
// This text does not parse as a version, so a copy that reports it is not a packaged application
// and newestRelease() offers it nothing.
const QString developmentVersion = QStringLiteral("开发版");
// Parses as a build number and ranks below all the others, so a copy without a usable build can
// still be compared.
const QString fallbackBuild = QStringLiteral("0");
// Never resolves (RFC 6761), so a copy without a configured feed knows it has none.
const QString placeholderFeedHost = QStringLiteral("updates.nimbrel.invalid");
const QString packageExtension = QStringLiteral("deb");
const QString platformWanted = QStringLiteral("linux");
const QString deltaKind = QStringLiteral("delta");
constexpr qint64 maximumPackageSize = 1'500'000'000;

// In each of these lists the order is the order of preference. The entries must be lower case,
// because they are looked up in objects whose keys normalizedKeys() has lowered.
const QStringList listKeys{u"releases"_qs, u"updates"_qs, u"items"_qs, u"assets"_qs};
const QStringList platformKeys{u"platform"_qs, u"os"_qs};
const QStringList architectureKeys{u"architecture"_qs, u"arch"_qs};
const QStringList kindKeys{u"type"_qs, u"assettype"_qs};
const QStringList versionKeys{u"version"_qs, u"tag"_qs, u"name"_qs};
const QStringList buildKeys{u"build"_qs, u"buildnumber"_qs, u"build_number"_qs};
const QStringList downloadKeys{u"downloadurl"_qs, u"download_url"_qs, u"url"_qs, u"fileurl"_qs, u"file_url"_qs,
                               u"filename"_qs, u"file_name"_qs, u"relativefilename"_qs, u"relative_file_name"_qs};
const QStringList digestKeys{u"sha256"_qs, u"checksum"_qs};
const QStringList sizeKeys{u"size"_qs, u"filesize"_qs, u"file_size"_qs};
const QStringList notesKeys{u"releasenotes"_qs, u"release_notes"_qs, u"notes"_qs, u"changelog"_qs};

// Compares against '0' to '9' instead of using QChar::isDigit(), which also accepts the digits of
// other scripts. Empty text is not a number.
bool isAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Digits only, no leading zero unless exactly "0", within a signed 64-bit integer.
std::optional<qint64> strictNumber(QStringView text)
{
    // "0" and "42" pass, "007" does not. A run of digits too long for 64 bits gets past this test
    // and is refused by toLongLong() below.
    if (!isAsciiDigits(text) || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Optional sign, then ASCII digits; nothing else.
std::optional<qint64> decimalInteger(QStringView text)
{
    // The sign is set aside just for the digit check; the conversion below reads the whole text,
    // so "-5" gives -5. A lone sign leaves no digits and is refused.
    QStringView digits = text;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.mid(1);
    if (!isAsciiDigits(digits))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The order file names sort in: digit runs by value, letters without case, case as the last resort.
int naturalCompare(const QString &left, const QString &right)
{
    // Walks both texts side by side, taking a whole digit run at once where both have one. "beta2"
    // sorts before "beta10": the letters match, then the run "2" is shorter than "10".
    qsizetype i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        const bool leftDigit = left[i].isDigit() && left[i].unicode() < 128;
        const bool rightDigit = right[j].isDigit() && right[j].unicode() < 128;
        if (leftDigit && rightDigit) {
            qsizetype ie = i, je = j;
            while (ie < left.size() && left[ie] >= u'0' && left[ie] <= u'9')
                ++ie;
            while (je < right.size() && right[je] >= u'0' && right[je] <= u'9')
                ++je;
            QStringView a = QStringView(left).mid(i, ie - i), b = QStringView(right).mid(j, je - j);
            // Without leading zeros, the longer run is the larger number and runs of equal length
            // compare as text. Nothing is converted, so a run of any length cannot overflow.
            while (a.size() > 1 && a.front() == u'0')
                a = a.mid(1);
            while (b.size() > 1 && b.front() == u'0')
                b = b.mid(1);
            if (a.size() != b.size())
                return a.size() < b.size() ? -1 : 1;
            if (const int c = a.compare(b); c != 0)
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        const int c = QStringView(left).mid(i, 1).compare(QStringView(right).mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up and so far they are equal, so the one with characters left sorts later:
    // "rc" before "rc1".
    if (i < left.size() || j < right.size())
        return i < left.size() ? 1 : -1;
    // Texts such as "RC1" and "rc1", or "a01" and "a1", arrive here as equals. The exact
    // comparison settles them, so 0 is returned for identical texts alone.
    const int c = left.compare(right, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Keeps the closing slash: "/linux/x86_64/releases.json" gives "/linux/x86_64/". A path without a
// slash gives an empty text, since lastIndexOf() returns -1.
QString folderOf(const QString &path) { return path.left(path.lastIndexOf(u'/') + 1); }
} // namespace

// Architecture

QString AppUpdateArchitectures::rawValue(AppUpdateArchitecture architecture)
{
    return architecture == AppUpdateArchitecture::arm64 ? QStringLiteral("arm64") : QStringLiteral("x86_64");
}

// The whole value must match one of the names, after trimming and lowering. The universal names
// stand in both lists, so such an entry fits either architecture.
bool AppUpdateArchitectures::accepts(AppUpdateArchitecture architecture, const QString &feedValue)
{
    static const QStringList arm{u"arm64"_qs, u"aarch64"_qs, u"universal"_qs, u"universal2"_qs};
    static const QStringList intel{u"x86_64"_qs, u"amd64"_qs, u"x64"_qs, u"universal"_qs, u"universal2"_qs};
    const QString value = trimmedUnicode(feedValue).toLower();
    return (architecture == AppUpdateArchitecture::arm64 ? arm : intel).contains(value);
}

// Decided when the program is compiled. Every target that is not 64-bit ARM counts as x86_64.
AppUpdateArchitecture AppUpdateArchitectures::running()
{
#if defined(__aarch64__) || defined(_M_ARM64)
    return AppUpdateArchitecture::arm64;
#else
    return AppUpdateArchitecture::x86_64;
#endif
}

// Versions

std::optional<QString> AppSemanticVersion::normalized(const QString &text)
{
    // The word "version" must be tried before the single "v", or "version 1.4.2" would become
    // "ersion 1.4.2". Both can go in turn: "Version v1.4.2" gives "1.4.2". Blanks after the "v"
    // are kept, which release() relies on to refuse such text.
    QString value = trimmedUnicode(text);
    if (value.toLower().startsWith(u"version"))
        value = trimmedUnicode(value.mid(7));
    if (value.toLower().startsWith(u'v'))
        value = value.mid(1);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

std::optional<AppSemanticVersion> AppSemanticVersion::parse(const QString &text)
{
    // The pattern lets one to four core numbers through; the count of pieces below narrows that to
    // exactly three.
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9]+(?:\\.[0-9]+){0,3}(?:-[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*)?(?:\\+[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*)?$"));
    const auto value = normalized(text);
    if (!value || !pattern.match(*value).hasMatch())
        return std::nullopt;
    // Metadata has to go first because it may hold a hyphen: "1.4.2+a-b" would otherwise appear to
    // have a pre-release part. "1.4.2-rc.1+77" leaves the core "1.4.2" and the pre-release "rc.1".
    const QString withoutMetadata = value->section(u'+', 0, 0);
    const qsizetype hyphen = withoutMetadata.indexOf(u'-');
    const QString coreText = hyphen < 0 ? withoutMetadata : withoutMetadata.left(hyphen);
    const QString prereleaseText = hyphen < 0 ? QString() : withoutMetadata.mid(hyphen + 1);
    const QStringList pieces = coreText.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    AppSemanticVersion version;
    for (const QString &piece : pieces) {
        // Refuses leading zeros and numbers beyond 64 bits, neither of which the pattern checks:
        // "1.04.2" fails here.
        const auto number = strictNumber(piece);
        if (!number)
            return std::nullopt;
        version.core.push_back(*number);
    }
    // Skipping empty parts makes a version without a pre-release yield no identifiers at all. An
    // all-digit identifier must be a strict number, so "rc.01" is refused while "rc01" counts as
    // text.
    for (const QString &identifier : prereleaseText.split(u'.', Qt::SkipEmptyParts)) {
        if (isAsciiDigits(identifier) && !strictNumber(identifier))
            return std::nullopt;
        version.prerelease.append(identifier);
    }
    return version;
}

// Compares the core numbers first and looks at pre-release identifiers only when those are equal.
// The order runs 1.4.2-rc.1, 1.4.2-rc.2, 1.4.2, 1.4.3-rc.1.
bool AppSemanticVersion::operator<(const AppSemanticVersion &other) const
{
    const size_t positions = std::max(core.size(), other.core.size());
    for (size_t i = 0; i < positions; ++i) {
        const qint64 a = i < core.size() ? core[i] : 0;
        const qint64 b = i < other.core.size() ? other.core[i] : 0;
        if (a != b)
            return a < b;
    }
    // A version without a pre-release is the finished one and ranks above its pre-releases, so it
    // is not less than anything with the same core.
    if (prerelease.isEmpty())
        return false;
    if (other.prerelease.isEmpty())
        return true;
    const qsizetype shared = std::min(prerelease.size(), other.prerelease.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const QString &a = prerelease[i];
        const QString &b = other.prerelease[i];
        if (a == b)
            continue;
        bool aNumeric = false, bNumeric = false;
        const qint64 aValue = a.toLongLong(&aNumeric);
        const qint64 bValue = b.toLongLong(&bNumeric);
        // toLongLong() also accepts a sign, and an identifier may begin with a hyphen. The digit
        // check makes "-1" compare as text, not as a negative number.
        aNumeric = aNumeric && isAsciiDigits(a);
        bNumeric = bNumeric && isAsciiDigits(b);
        if (aNumeric && bNumeric)
            return aValue < bValue;
        // A numeric identifier ranks below a textual one: 1.4.2-1 comes before 1.4.2-rc.
        if (aNumeric)
            return true;
        if (bNumeric)
            return false;
        // Text goes by the natural order, so "rc2" ranks before "rc10", which a plain character
        // comparison would turn round.
        return naturalCompare(a, b) < 0;
    }
    // All shared identifiers are equal, so the shorter list comes first: "rc" before "rc.1".
    return prerelease.size() < other.prerelease.size();
}

// Empty parts are kept so that they fail strictNumber(): "", "1..2" and "1." are all refused. A
// parsed build therefore has at least one component.
std::optional<AppBuildNumber> AppBuildNumber::parse(const QString &text)
{
    const QString value = trimmedUnicode(text);
    AppBuildNumber build;
    for (const QString &piece : value.split(u'.', Qt::KeepEmptyParts)) {
        const auto number = strictNumber(piece);
        if (!number)
            return std::nullopt;
        build.components.push_back(*number);
    }
    return build;
}

// Missing components count as zero, so "1.2" and "1.2.0" rank the same and neither is less. "1.2"
// is less than "1.2.1", and "1.9" less than "1.10" because the parts are numbers.
bool AppBuildNumber::operator<(const AppBuildNumber &other) const
{
    const size_t positions = std::max(components.size(), other.components.size());
    for (size_t i = 0; i < positions; ++i) {
        const qint64 a = i < components.size() ? components[i] : 0;
        const qint64 b = i < other.components.size() ? other.components[i] : 0;
        if (a != b)
            return a < b;
    }
    return false;
}

// Configuration

const QString AppUpdateConfiguration::feedURLKey = QStringLiteral("NIMBREL_UPDATE_FEED_URL");

QUrl AppUpdateConfiguration::defaultFeedURL(AppUpdateArchitecture architecture)
{
    // The build's own feed stands where a bundle would carry it: production builds read nothing else.
    if (auto configured = ClientConfiguration::resolve(feedURLKey, QString::fromUtf8(nimbrel::updates::feedURL)))
        return *configured;
    // No configured address, so one is put together on the placeholder host. For x86_64 its path
    // is "/linux/x86_64/releases.json".
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(placeholderFeedHost);
    url.setPath(u"/linux/"_qs + AppUpdateArchitectures::rawValue(architecture) + u"/releases.json"_qs);
    return url;
}

// A missing or blank entry gives the development name. The text is not checked as a version here;
// isPackagedApplication() and newestRelease() each parse it themselves.
QString AppUpdateConfiguration::currentVersion(const QVariantMap &bundleInfo)
{
    if (const auto text = BundleInfo::stringValue(bundleInfo, BundleInfo::versionKey)) {
        const QString trimmed = trimmedUnicode(*text);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return developmentVersion;
}

// Unlike the version, the build must parse before it is returned. The result can therefore be
// passed to AppBuildNumber::parse() without failing.
QString AppUpdateConfiguration::currentBuild(const QVariantMap &bundleInfo)
{
    if (const auto text = BundleInfo::stringValue(bundleInfo, BundleInfo::buildKey)) {
        const QString trimmed = trimmedUnicode(*text);
        if (AppBuildNumber::parse(trimmed))
            return trimmed;
    }
    return fallbackBuild;
}

bool AppUpdateConfiguration::isPackagedApplication(const QString &executablePath, const QString &installedExecutable,
                                                      const QVariantMap &bundleInfo)
{
    // canonicalFilePath() resolves symbolic links, so starting the program through a link still
    // matches. It returns an empty text for a file that does not exist, and the check below keeps
    // two missing files from counting as the same one.
    const QString running = QFileInfo(executablePath).canonicalFilePath();
    const QString installed = QFileInfo(installedExecutable).canonicalFilePath();
    if (running.isEmpty() || installed.isEmpty() || running != installed)
        return false;
    return AppSemanticVersion::parse(currentVersion(bundleInfo)).has_value();
}

// Feed

std::optional<QJsonObject> AppUpdateFeedParser::normalizedKeys(const QJsonObject &object)
{
    QJsonObject result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key().toLower();
        // Two keys that differ only in case, such as "Size" and "size", make the object ambiguous.
        // It is refused as a whole, so that neither value silently wins. Nested objects keep their
        // keys as they are.
        if (result.contains(key))
            return std::nullopt;
        result.insert(key, it.value());
    }
    return result;
}

std::optional<QString> AppUpdateFeedParser::string(const QJsonObject &object, const QStringList &keys)
{
    // The first key holding a string that is not blank wins; missing keys, other types and blank
    // strings pass on to the next. The value comes back untrimmed, so callers trim it where blanks
    // are allowed.
    for (const QString &key : keys) {
        const QJsonValue value = object.value(key);
        if (value.isString() && !trimmedUnicode(value.toString()).isEmpty())
            return value.toString();
    }
    return std::nullopt;
}

std::optional<qint64> AppUpdateFeedParser::integer(const QJsonObject &object, const QStringList &keys)
{
    // Tries the keys in order and accepts several JSON forms: true gives 1, 12.9 is cut to 12, and
    // "12" is read as decimal. Null, an array, an object or an unreadable string moves on to the
    // next key.
    for (const QString &key : keys) {
        if (!object.contains(key))
            continue;
        const QJsonValue value = object.value(key);
        if (value.isBool())
            return value.toBool() ? 1 : 0;
        if (value.isDouble()) {
            const double number = std::trunc(value.toDouble());
            // Outside the 64-bit range the value is clamped; it fails the size rule either way.
            if (number >= 9.2e18)
                return std::numeric_limits<qint64>::max();
            if (number <= -9.2e18)
                return std::numeric_limits<qint64>::min();
            return static_cast<qint64>(number);
        }
        if (value.isString() && !value.toString().isEmpty()) {
            if (const auto parsed = decimalInteger(value.toString()))
                return parsed;
        }
    }
    return std::nullopt;
}

// A package must lie beside the feed: same host, same port, same folder, reached over https. Call
// this with the resolved address, since a relative one has no host and is refused.
bool AppUpdateFeedParser::isAllowedDownloadURL(const QUrl &packageURL, const QUrl &feedURL)
{
    const QString packageHost = packageURL.host().toLower();
    if (packageHost.isEmpty() || feedURL.host().isEmpty() || packageHost != feedURL.host().toLower())
        return false;
    if (packageURL.scheme().toLower() != u"https")
        return false;
    // port() is -1 when the address names none, so an explicit ":443" on one side does not match
    // an address without a port on the other.
    if (packageURL.port() != feedURL.port())
        return false;
    if (!packageURL.userName().isEmpty() || !packageURL.password().isEmpty() || packageURL.hasQuery() ||
        packageURL.hasFragment())
        return false;
    // Decoding first means an escaped slash counts as a real one when the folder is taken:
    // "sub%2Fapp.deb" lies in another folder than "app.deb".
    const QString packagePath = packageURL.path(QUrl::FullyDecoded);
    const QString fileName = packagePath.section(u'/', -1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || fileName.mid(dot + 1).toLower() != packageExtension)
        return false;
    // The folders must be identical, case included. With the feed at
    // "/linux/x86_64/releases.json", "/linux/x86_64/app.deb" passes and
    // "/linux/x86_64/old/app.deb" does not.
    return folderOf(packagePath) == folderOf(feedURL.path(QUrl::FullyDecoded));
}

std::optional<AppUpdateRelease> AppUpdateFeedParser::release(const QJsonObject &raw, const QUrl &feedURL,
                                                                   AppUpdateArchitecture architecture)
{
    // Any check that fails gives nullopt, and releases() then leaves this entry out without
    // failing the feed.
    const auto object = normalizedKeys(raw);
    if (!object)
        return std::nullopt;
    // Platform and kind are optional: an entry that names neither is accepted, and one that does
    // must pass. The architecture is required.
    if (const auto platform = string(*object, platformKeys); platform && !platform->toLower().contains(platformWanted))
        return std::nullopt;
    const auto arch = string(*object, architectureKeys);
    if (!arch || !AppUpdateArchitectures::accepts(architecture, *arch))
        return std::nullopt;
    if (const auto kind = string(*object, kindKeys); kind && kind->toLower().contains(deltaKind))
        return std::nullopt;

    AppUpdateRelease release;
    // string() settles on the first key with text, not the first with a valid version. An unusable
    // "version" is not rescued by a good "tag".
    const auto versionText = string(*object, versionKeys);
    const auto version = versionText ? AppSemanticVersion::normalized(*versionText) : std::nullopt;
    // The stored text must be a version as it stands: "v 1.4.2" leaves " 1.4.2", which is none.
    if (!version || AppSemanticVersion::normalized(*version) != version || !AppSemanticVersion::parse(*version))
        return std::nullopt;
    release.version = *version;

    // The build must be a JSON string; string() passes over a bare number such as 77, which leaves
    // the entry without a build.
    const auto buildText = string(*object, buildKeys);
    if (!buildText || !AppBuildNumber::parse(trimmedUnicode(*buildText)))
        return std::nullopt;
    release.build = trimmedUnicode(*buildText);

    const auto address = string(*object, downloadKeys);
    if (!address)
        return std::nullopt;
    // Strict mode refuses a malformed address instead of repairing it, and surrounding blanks are
    // refused rather than cut off.
    const QUrl relative(*address, QUrl::StrictMode);
    if (!relative.isValid() || *address != address->trimmed())
        return std::nullopt;
    // A bare file name takes the feed's host and folder, while a complete address stays as it is.
    // The check must therefore follow the resolving.
    release.downloadURL = feedURL.resolved(relative);
    if (!isAllowedDownloadURL(release.downloadURL, feedURL))
        return std::nullopt;

    static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-f]{64}$"));
    const auto digest = string(*object, digestKeys);
    // SHA-256 is 32 bytes, hence 64 hex digits. Lowering the text first accepts upper-case digests
    // and stores one form. A missing digest becomes empty text and fails the pattern.
    const QString digestText = digest ? trimmedUnicode(*digest).toLower() : QString();
    if (!digestPattern.match(digestText).hasMatch())
        return std::nullopt;
    release.sha256 = digestText;

    const auto size = integer(*object, sizeKeys);
    // The size is optional in the struct but required here, so each release returned by this
    // function has one, from 1 up to and including the maximum.
    if (!size || *size <= 0 || *size > maximumPackageSize)
        return std::nullopt;
    release.size = size;

    if (const auto notes = string(*object, notesKeys))
        release.releaseNotes = trimmedUnicode(*notes);
    return release;
}

QList<AppUpdateRelease> AppUpdateFeedParser::releases(const QByteArray &data, const QUrl &feedURL,
                                                            AppUpdateArchitecture architecture)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppUpdateFeedReadError(error.errorString());
    QList<QJsonObject> candidates;
    if (document.isArray()) {
        for (const QJsonValue &value : document.array()) {
            // In a top-level array a single entry that is not an object refuses the whole
            // document, whereas an entry with bad fields is merely dropped later.
            if (!value.isObject())
                throw AppUpdateError(AppUpdateError::Code::invalidFeed);
            candidates.append(value.toObject());
        }
    } else {
        const auto top = normalizedKeys(document.object());
        if (!top)
            throw AppUpdateError(AppUpdateError::Code::invalidFeed);
        bool listed = false;
        for (const QString &key : listKeys) {
            const QJsonValue value = top->value(key);
            if (!value.isArray())
                continue;
            const QJsonArray array = value.toArray();
            // A list with anything but objects is passed over and the next key is tried. An empty
            // array does pass, which ends the search with no candidates and leads to invalidFeed
            // below.
            if (!std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); }))
                continue;
            for (const QJsonValue &entry : array)
                candidates.append(entry.toObject());
            listed = true;
            break;
        }
        // Without a usable list the document itself is taken as a single release. The raw object
        // is handed on because release() lowers the keys itself.
        if (!listed)
            candidates.append(document.object());
    }
    QList<AppUpdateRelease> accepted;
    for (const QJsonObject &candidate : candidates) {
        if (auto entry = release(candidate, feedURL, architecture))
            accepted.append(*entry);
    }
    // Also reached when the entries are well formed but all for another platform or architecture.
    if (accepted.isEmpty())
        throw AppUpdateError(AppUpdateError::Code::invalidFeed);
    return accepted;
}

std::optional<AppUpdateRelease> AppUpdateFeedParser::newestRelease(const QList<AppUpdateRelease> &releases,
                                                                         const QString &currentVersion,
                                                                         const QString &currentBuild)
{
    const auto runningVersion = AppSemanticVersion::parse(currentVersion);
    const auto runningBuild = AppBuildNumber::parse(currentBuild);
    // A running copy whose version or build cannot be parsed has nothing to be compared with, so
    // it is offered nothing.
    if (!runningVersion || !runningBuild)
        return std::nullopt;
    std::optional<AppUpdateRelease> pick;
    std::optional<AppSemanticVersion> pickVersion;
    std::optional<AppBuildNumber> pickBuild;
    for (const AppUpdateRelease &entry : releases) {
        const auto version = AppSemanticVersion::parse(entry.version);
        const auto build = AppBuildNumber::parse(entry.build);
        if (!version || !build)
            continue;
        // The build decides only between equal versions. Running 1.4.2 build 10, a feed entry
        // 1.4.2 build 11 is newer, while 1.4.1 build 99 is not.
        const bool newer = *runningVersion < *version || (*version == *runningVersion && *runningBuild < *build);
        if (!newer)
            continue;
        // The three pick variables are set together, so testing pick first makes it valid to read
        // the other two. The comparison is strict, so of two entries that rank the same the
        // earlier one stays.
        const bool better = !pick || (*version == *pickVersion ? *pickBuild < *build : *pickVersion < *version);
        if (better) {
            pick = entry;
            pickVersion = version;
            pickBuild = build;
        }
    }
    return pick;
}
