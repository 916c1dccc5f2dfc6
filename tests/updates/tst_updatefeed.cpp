// The updater's pure rules: feed entries and shapes, the download rule, versions and builds, the
// newest choice, and the running copy's own version and build.
#include "updates/AppUpdateError.h"
#include "updates/AppUpdateFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include "runner/TestRegistry.h"

namespace tst_updatefeed {

namespace {
// Pins down the updater's decisions with tables of input and expected outcome, without any network
// access. Entries are built from one acceptable JSON object, altered one aspect at a time, and
// read against the feed address here for the x86_64 architecture. Later tables cover whole feed
// documents, package addresses, the ordering of versions and builds, and the choice of a release
// to offer. The last ones cover what the running copy reports about itself and which feed address
// it uses. Each data function fills the rows for the test of the same name, and rows do not depend
// on one another.
const QUrl feedURL(QStringLiteral("https://updates.example.com/linux/x86_64/releases.json"));
// 64 hexadecimal digits, the length of a SHA-256 digest; the rows with 63 and 65 digits are cut
// from or added to this value.
const QString digest = QStringLiteral("ab").repeated(32);

// The starting point for the entry rows, accepted as it stands. Making it unacceptable would turn
// the refusal rows into checks that pass for the wrong reason.
QJsonObject baseEntry()
{
    return QJsonObject{{u"arch"_qs, u"x86_64"_qs},    {u"version"_qs, u"1.4.3"_qs}, {u"build"_qs, u"57"_qs},
                       {u"url"_qs, u"nimbrel.deb"_qs}, {u"sha256"_qs, digest},      {u"size"_qs, 2048}};
}

// Removals come before insertions, so a key named in both ends up with its new value. JSON keys
// are case sensitive: inserting "Version" leaves "version" in place, which the colliding-keys row
// depends on.
QJsonObject changed(const QJsonObject &changes, const QStringList &removed = {})
{
    QJsonObject entry = baseEntry();
    for (const QString &key : removed)
        entry.remove(key);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        entry.insert(it.key(), it.value());
    return entry;
}
} // namespace

class UpdateFeedTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryAcceptance_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("notes");
        // The defaults describe the unaltered entry, so a row names only what differs. For refused
        // rows they are filler, because the test returns before comparing them.
        const auto row = [](const char *name, QJsonObject entry, bool accepted, QString version = u"1.4.3"_qs,
                            QString sha = digest, qint64 size = 2048, QString notes = {}) {
            QTest::newRow(name) << entry << accepted << version << sha << size << notes;
        };
        row("plain entry without platform or type", baseEntry(), true);
        row("platform Linux", changed({{u"platform"_qs, u"Linux"_qs}}), true);
        row("platform under os", changed({{u"os"_qs, u"debian-linux"_qs}}), true);
        row("platform windows", changed({{u"platform"_qs, u"windows"_qs}}), false);
        row("platform macos", changed({{u"platform"_qs, u"macos"_qs}}), false);
        row("no architecture", changed(QJsonObject(), {u"arch"_qs}), false);
        row("architecture arm64", changed({{u"arch"_qs, u"arm64"_qs}}), false);
        // The lower-case key is removed so that only "Architecture" is left; the row shows that
        // key case and blanks around the value do not matter, and that a universal package suits
        // x86_64.
        row("architecture universal2", changed({{u"Architecture"_qs, u" universal2 "_qs}}, {u"arch"_qs}), true);
        row("architecture amd64", changed({{u"arch"_qs, u"AMD64"_qs}}), true);
        row("type Delta", changed({{u"type"_qs, u"Binary-Delta"_qs}}), false);
        row("type full", changed({{u"assetType"_qs, u"full"_qs}}), true);
        // A version that is present but unusable refuses the entry even though the tag beside it
        // would parse; only a blank one, as in the next row, lets the tag take over.
        row("version latest beside a tag", changed({{u"version"_qs, u"latest"_qs}, {u"tag"_qs, u"1.4.3"_qs}}), false);
        row("blank version falls to the tag", changed({{u"version"_qs, u"  "_qs}, {u"tag"_qs, u"v1.4.4"_qs}}), true,
            u"1.4.4"_qs);
        // Blanks and the leading V are dropped from the stored version, but the "+build.7"
        // metadata stays in the text.
        row("prefix and metadata", changed({{u"version"_qs, u" V1.4.2+build.7 "_qs}}), true, u"1.4.2+build.7"_qs);
        row("version prefix word", changed({{u"version"_qs, u"Version 1.4.2"_qs}}), true, u"1.4.2"_qs);
        // A blank may follow the word "Version" but not the single letter, so "Version 1.4.2"
        // passes and "v 1.4.2" does not.
        row("v and a blank", changed({{u"version"_qs, u"v 1.4.2"_qs}}), false);
        row("two numbers", changed({{u"version"_qs, u"1.4"_qs}}), false);
        row("four numbers", changed({{u"version"_qs, u"1.4.2.1"_qs}}), false);
        row("leading zero", changed({{u"version"_qs, u"01.4.2"_qs}}), false);
        row("numeric pre-release with a leading zero", changed({{u"version"_qs, u"1.4.2-rc.01"_qs}}), false);
        // A build must be JSON text. The number 57 alone counts as no build, while in the next row
        // the text "58" under another key is found instead.
        row("build as a number", changed({{u"build"_qs, 57}}), false);
        row("build as a number beside a text alias", changed({{u"build"_qs, 57}, {u"buildNumber"_qs, u"58"_qs}}), true);
        row("build with a leading zero", changed({{u"build"_qs, u"057"_qs}}), false);
        // Unlike the version, digest and architecture, the address is not trimmed: a leading blank
        // refuses the entry.
        row("address with blanks", changed({{u"url"_qs, u" nimbrel.deb"_qs}}), false);
        row("address in the parent folder", changed({{u"url"_qs, u"../nimbrel.deb"_qs}}), false);
        row("address of another kind", changed({{u"url"_qs, u"nimbrel.zip"_qs}}), false);
        row("size as text", changed({{u"size"_qs, u"2048"_qs}}), true);
        row("size zero", changed({{u"size"_qs, 0}}), false);
        row("size negative", changed({{u"size"_qs, -5}}), false);
        // The limit itself is still allowed: 1500000000 bytes pass and one byte more is refused.
        row("size at the limit", changed({{u"size"_qs, 1500000000}}), true, u"1.4.3"_qs, digest, 1500000000);
        row("size over the limit", changed({{u"size"_qs, 1500000001}}), false);
        // Zero is a readable size and an invalid one, so it refuses the entry and the good
        // "filesize" is not consulted. Text such as "big" in the next row is no size at all, so
        // the search moves on to "file_size" and finds 4096.
        row("size zero beside a good file size", changed({{u"size"_qs, 0}, {u"filesize"_qs, 2048}}), false);
        row("size text not a number, then a file size", changed({{u"size"_qs, u"big"_qs}, {u"file_size"_qs, 4096}}),
            true, u"1.4.3"_qs, digest, 4096);
        row("no size", changed(QJsonObject(), {u"size"_qs}), false);
        // The expected digest is the lower-case one, so this checks both the trimming and the
        // change of case in the stored value.
        row("digest upper case with blanks", changed({{u"sha256"_qs, QString(u"  "_qs + digest.toUpper() + u"\n"_qs)}}), true);
        row("digest of 63 digits", changed({{u"sha256"_qs, digest.left(63)}}), false);
        row("digest of 65 digits", changed({{u"sha256"_qs, QString(digest + u"a"_qs)}}), false);
        row("digest with a g", changed({{u"sha256"_qs, QString(digest.left(63) + u"g"_qs)}}), false);
        // Both keys hold the same 1.4.3, yet the entry is refused: the clash of names alone is
        // enough, whatever the values.
        row("keys that collide", changed({{u"Version"_qs, u"1.4.3"_qs}}), false);
        row("notes trimmed", changed({{u"Release_Notes"_qs, u"  修复问题 \n"_qs}}), true, u"1.4.3"_qs, digest, 2048,
            u"修复问题"_qs);
    }

    void entryAcceptance()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(bool, accepted);
        const auto release = AppUpdateFeedParser::release(entry, feedURL, AppUpdateArchitecture::x86_64);
        QCOMPARE(release.has_value(), accepted);
        // A refused entry has no fields to compare, and the check above has already confirmed that
        // refusal was expected.
        if (!release)
            return;
        QTEST(release->version, "version");
        QTEST(release->sha256, "sha256");
        // Reading the optional size relies on the rule that an entry without a size is refused,
        // which the "no size" row covers.
        QTEST(*release->size, "size");
        QTEST(release->releaseNotes, "notes");
        // With file names stripped, both sides must be the feed's own folder, which shows that the
        // relative package name was resolved against the feed address.
        QCOMPARE(release->downloadURL.adjusted(QUrl::RemoveFilename), feedURL.adjusted(QUrl::RemoveFilename));
    }

    void feedShapes_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("count");          // accepted entries, or -1 invalidFeed, -2 unreadable
        // A JSON document holds an array or an object at its top. Any other value would silently
        // become an empty object here, which is why the bare number further down is written as raw
        // bytes.
        const auto json = [](const QJsonValue &value) {
            return value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
        };
        const QJsonObject arm = changed({{u"arch"_qs, u"arm64"_qs}});
        const QJsonObject universal = changed({{u"arch"_qs, u"universal2"_qs}});
        // An entry for another architecture is skipped without spoiling the feed: two entries go
        // in and one comes out.
        QTest::newRow("array, one per architecture") << json(QJsonArray{baseEntry(), arm}) << 1;
        QTest::newRow("array with universal") << json(QJsonArray{baseEntry(), universal, arm}) << 2;
        QTest::newRow("list under Releases") << json(QJsonObject{{u"Releases"_qs, QJsonArray{baseEntry()}}}) << 1;
        // Identical entries are not merged, so the same entry twice counts as 2.
        QTest::newRow("list under assets") << json(QJsonObject{{u"assets"_qs, QJsonArray{baseEntry(), baseEntry()}}}) << 2;
        // An empty list still counts as the feed's list: the entry fields beside it are not used
        // as a fallback, and the feed is invalid.
        QJsonObject emptyList = baseEntry();
        emptyList.insert(u"releases"_qs, QJsonArray{});
        QTest::newRow("empty list beside entry fields") << json(emptyList) << -1;
        // Compare with the empty list above: a list holding only numbers is not taken as a list of
        // releases, so the surrounding object is read as a single entry.
        QJsonObject notObjects = baseEntry();
        notObjects.insert(u"releases"_qs, QJsonArray{1, 2});
        QTest::newRow("list of numbers: the object is the entry") << json(notObjects) << 1;
        QTest::newRow("single object") << json(baseEntry()) << 1;
        // In a top-level array one element that is not an object spoils the whole feed, even next
        // to a good entry.
        QTest::newRow("array with a number") << json(QJsonArray{baseEntry(), 3}) << -1;
        QTest::newRow("empty array") << QByteArray("[]") << -1;
        // A feed whose entries are all refused is reported as invalid, not returned as an empty
        // list, so no row expects a count of 0.
        QTest::newRow("no acceptable entry") << json(QJsonArray{arm}) << -1;
        QTest::newRow("top-level keys collide") << QByteArray(R"({"Releases": [], "releases": []})") << -1;
        QTest::newRow("not JSON") << QByteArray("<html>") << -2;
        QTest::newRow("empty body") << QByteArray() << -2;
        // 42 is a valid JSON value, but with neither an array nor an object at the top it is
        // grouped with the unreadable bodies.
        QTest::newRow("bare number") << QByteArray("42") << -2;
    }

    void feedShapes()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, count);
        // Three outcomes share one column: a returned list is compared by size, and each exception
        // type must match its own negative code. A feed that parses when it should throw fails
        // too, since a size cannot equal -1 or -2.
        try {
            const auto releases = AppUpdateFeedParser::releases(document, feedURL, AppUpdateArchitecture::x86_64);
            QCOMPARE(releases.size(), count);
        } catch (const AppUpdateError &error) {
            QCOMPARE(error.code(), AppUpdateError::Code::invalidFeed);
            QCOMPARE(error.userMessage(), u"更新清单格式无效，请稍后重试"_qs);
            QCOMPARE(count, -1);
        } catch (const AppUpdateFeedReadError &) {
            QCOMPARE(count, -2);
        }
    }

    void downloadRule_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("package"); // relative to the feed
        QTest::addColumn<bool>("allowed");
        const QString feed = u"https://h.example/linux/arm64/releases.json"_qs;
        QTest::newRow("bare name") << feed << u"nimbrel.deb"_qs << true;
        // Host and extension are compared without regard to case, while the folder in the path has
        // to be the feed's own.
        QTest::newRow("capital extension and host") << feed << u"https://H.EXAMPLE/linux/arm64/n.DEB"_qs << true;
        QTest::newRow("plain http") << feed << u"http://h.example/linux/arm64/n.deb"_qs << false;
        QTest::newRow("another port") << feed << u"https://h.example:8443/linux/arm64/n.deb"_qs << false;
        // Port 443 is what https uses anyway, but QUrl reports an explicit port as 443 and an
        // absent one as -1. The address must therefore agree with the feed in how the port is
        // given.
        QTest::newRow("explicit default port") << feed << u"https://h.example:443/linux/arm64/n.deb"_qs << false;
        QTest::newRow("parent folder") << feed << u"../n.deb"_qs << false;
        // The dots of ".." are percent-encoded here, so a check for the literal text alone would
        // miss the step out of the folder.
        QTest::newRow("encoded parent folder") << feed << u"%2e%2e/n.deb"_qs << false;
        QTest::newRow("sub folder") << feed << u"old/n.deb"_qs << false;
        QTest::newRow("query") << feed << u"n.deb?x=1"_qs << false;
        QTest::newRow("fragment") << feed << u"n.deb#x"_qs << false;
        QTest::newRow("user") << feed << u"https://u@h.example/linux/arm64/n.deb"_qs << false;
        QTest::newRow("another host") << feed << u"https://cdn.example/linux/arm64/n.deb"_qs << false;
        QTest::newRow("zip") << feed << u"n.zip"_qs << false;
        const QString loopback = u"http://127.0.0.1:8080/linux/x86_64/releases.json"_qs;
        // Reading the feed over http on loopback does not extend to the package. The next row has
        // the same host, port and folder and passes with https, so the schemes of feed and package
        // may differ.
        QTest::newRow("loopback http feed, http package") << loopback << u"n.deb"_qs << false;
        QTest::newRow("loopback http feed, https package") << loopback << u"https://127.0.0.1:8080/linux/x86_64/n.deb"_qs
                                                           << true;
    }

    void downloadRule()
    {
        QFETCH(QString, feed);
        QFETCH(QString, package);
        QFETCH(bool, allowed);
        // Package names are resolved first because the rule judges absolute addresses:
        // "nimbrel.deb" becomes a file in the feed's folder, while "../n.deb" lands in its parent.
        const QUrl feedAddress(feed);
        QCOMPARE(AppUpdateFeedParser::isAllowedDownloadURL(feedAddress.resolved(QUrl(package)), feedAddress), allowed);
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("smaller");
        QTest::addColumn<QString>("larger");
        // The parts compare as numbers: 2 is below 10, whereas text order would put "10" first.
        QTest::newRow("patch numbers") << u"1.4.2"_qs << u"1.4.10"_qs;
        QTest::newRow("pre-release before final") << u"1.4.3-beta"_qs << u"1.4.3"_qs;
        QTest::newRow("alpha before beta") << u"1.4.3-alpha"_qs << u"1.4.3-beta"_qs;
        QTest::newRow("numeric identifiers by value") << u"1.4.3-beta.2"_qs << u"1.4.3-beta.10"_qs;
        // As in Semantic Versioning, a purely numeric identifier ranks below one with letters, so
        // 1.4.3-1 comes before 1.4.3-alpha.
        QTest::newRow("numeric before text") << u"1.4.3-1"_qs << u"1.4.3-alpha"_qs;
        QTest::newRow("shorter list first") << u"1.4.3-beta"_qs << u"1.4.3-beta.1"_qs;
        // Departs from strict Semantic Versioning, which compares such identifiers as ASCII text
        // and would put rc10 before rc2. Here the digits within the text count as numbers, 2
        // before 10.
        QTest::newRow("digit runs inside text") << u"1.4.3-rc2"_qs << u"1.4.3-rc10"_qs;
        QTest::newRow("major decides") << u"1.99.99"_qs << u"2.0.0"_qs;
    }

    void versionOrder()
    {
        QFETCH(QString, smaller);
        QFETCH(QString, larger);
        const auto a = AppSemanticVersion::parse(smaller);
        const auto b = AppSemanticVersion::parse(larger);
        QVERIFY(a && b);
        // Beyond the expected order, the two checks after this one require that it never holds
        // both ways and that no version is smaller than itself, as sorting and choosing a maximum
        // need.
        QVERIFY(*a < *b);
        QVERIFY(!(*b < *a));
        QVERIFY(!(*a < *a));
    }

    void versionMetadataIsDropped()
    {
        // Parsing drops the metadata for comparison only; the release entry keeps it in its
        // version text.
        QCOMPARE(*AppSemanticVersion::parse(u"V1.4.2+build.7"_qs), *AppSemanticVersion::parse(u"1.4.2"_qs));
    }

    void builds_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order"); // -1 left smaller, 0 neither, 1 right smaller; 9 left invalid
        QTest::newRow("57 < 58") << u"57"_qs << u"58"_qs << -1;
        // Missing parts count as zero, so 57 and 57.0 rank equally although their texts differ;
        // 57.1 in the next row is then above 57.
        QTest::newRow("57 and 57.0") << u"57"_qs << u"57.0"_qs << 0;
        QTest::newRow("57.1 > 57") << u"57.1"_qs << u"57"_qs << 1;
        QTest::newRow("1.0.3 with blanks") << u" 1.0.3 "_qs << u"1.0.4"_qs << -1;
        QTest::newRow("empty") << u""_qs << u"1"_qs << 9;
        QTest::newRow("057") << u"057"_qs << u"1"_qs << 9;
        QTest::newRow("1..2") << u"1..2"_qs << u"1"_qs << 9;
        QTest::newRow("trailing stop") << u"1."_qs << u"1"_qs << 9;
        QTest::newRow("57a") << u"57a"_qs << u"1"_qs << 9;
        QTest::newRow("+5") << u"+5"_qs << u"1"_qs << 9;
    }

    void builds()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        const auto a = AppBuildNumber::parse(left);
        const auto b = AppBuildNumber::parse(right);
        QVERIFY(b);
        // The code 9 marks a left side that must not parse, so the test stops before reading the
        // empty optional.
        if (order == 9) {
            QVERIFY(!a);
            return;
        }
        QVERIFY(a);
        // Both directions are checked, so an expected 0 means that neither build is smaller than
        // the other.
        QCOMPARE(*a < *b, order == -1);
        QCOMPARE(*b < *a, order == 1);
    }

    void newestChoice_data()
    {
        QTest::addColumn<QString>("runningVersion");
        QTest::addColumn<QString>("runningBuild");
        QTest::addColumn<QStringList>("entries"); // "version/build/notes"
        QTest::addColumn<QString>("chosen");      // notes of the choice, empty for none
        // Both entries are newer than the running copy, 1.4.2/58 by build and 1.4.3/1 by version.
        // The version is compared first and the build only between equal versions, so the low
        // build number 1 does not hold "b" back.
        QTest::newRow("newer version beats newer build")
            << u"1.4.2"_qs << u"57"_qs << QStringList{u"1.4.2/58/a"_qs, u"1.4.3/1/b"_qs} << u"b"_qs;
        // Build 99 is far above 57 but belongs to the older version 1.4.1, so it is not an update;
        // an identical version and build is not one either.
        QTest::newRow("nothing newer") << u"1.4.2"_qs << u"57"_qs << QStringList{u"1.4.2/57/a"_qs, u"1.4.1/99/b"_qs}
                                       << QString();
        QTest::newRow("ties go to the first") << u"1.4.2"_qs << u"57"_qs << QStringList{u"1.4.3/5/a"_qs, u"1.4.3/5/b"_qs}
                                              << u"a"_qs;
        // The highest build stands in the middle, so neither taking the first newer entry nor the
        // last one would pass.
        QTest::newRow("same version, higher build") << u"1.4.2"_qs << u"57"_qs
                                                    << QStringList{u"1.4.2/58/a"_qs, u"1.4.2/60/b"_qs, u"1.4.2/59/c"_qs}
                                                    << u"b"_qs;
        // 1.4.2+x.1 equals the running 1.4.2 once the metadata is ignored, so build 58 against 57
        // decides.
        QTest::newRow("metadata ignored for equality") << u"1.4.2"_qs << u"57"_qs << QStringList{u"1.4.2+x.1/58/a"_qs}
                                                       << u"a"_qs;
        // A running version that does not parse cannot be compared, so nothing is offered, not
        // even 9.0.0.
        QTest::newRow("development copy") << u"开发版"_qs << u"57"_qs << QStringList{u"9.0.0/1/a"_qs} << QString();
        QTest::newRow("build 0 compares") << u"1.4.2"_qs << u"0"_qs << QStringList{u"1.4.2/1/a"_qs} << u"a"_qs;
    }

    void newestChoice()
    {
        QFETCH(QString, runningVersion);
        QFETCH(QString, runningBuild);
        QFETCH(QStringList, entries);
        QFETCH(QString, chosen);
        QList<AppUpdateRelease> releases;
        for (const QString &entry : entries) {
            // The slash separates the three fields, so no field in a row may contain one, and all
            // three must be present for the indexing below.
            const QStringList parts = entry.split(u'/');
            AppUpdateRelease release;
            release.version = parts[0];
            release.build = parts[1];
            release.releaseNotes = parts[2];
            releases.append(release);
        }
        const auto pick = AppUpdateFeedParser::newestRelease(releases, runningVersion, runningBuild);
        // The notes serve as the label of the chosen entry. An empty string means no choice, so
        // entries in the table need notes that are not empty.
        QCOMPARE(pick ? pick->releaseNotes : QString(), chosen);
    }

    void runningCopy_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("packaged"); // when started from the installed place
        QTest::newRow("release") << QVariantMap{{u"CFBundleShortVersionString"_qs, u" 2.0.0 "_qs},
                                                {u"CFBundleVersion"_qs, u"118"_qs}}
                                 << u"2.0.0"_qs << u"118"_qs << true;
        // The text "2.0" is still reported as the version, but it lacks the third number and the
        // copy does not count as packaged. The missing build becomes "0".
        QTest::newRow("two-number version") << QVariantMap{{u"CFBundleShortVersionString"_qs, u"2.0"_qs}} << u"2.0"_qs
                                            << u"0"_qs << false;
        QTest::newRow("missing version") << QVariantMap{} << u"开发版"_qs << u"0"_qs << false;
        QTest::newRow("version not text") << QVariantMap{{u"CFBundleShortVersionString"_qs, 2}} << u"开发版"_qs << u"0"_qs
                                          << false;
        // An unusable build only falls back to "0"; with a full three-number version the copy
        // still counts as packaged.
        QTest::newRow("bad build") << QVariantMap{{u"CFBundleShortVersionString"_qs, u"2.0.0"_qs},
                                                  {u"CFBundleVersion"_qs, u"57a"_qs}}
                                   << u"2.0.0"_qs << u"0"_qs << true;
    }

    void runningCopy()
    {
        QFETCH(QVariantMap, info);
        QFETCH(bool, packaged);
        QTEST(AppUpdateConfiguration::currentVersion(info), "version");
        QTEST(AppUpdateConfiguration::currentBuild(info), "build");
        // Real files are needed because the check has to follow a link on disk; the empty file
        // stands for the installed program and is removed with the folder.
        QTemporaryDir folder;
        const QString installed = folder.filePath(u"opt/nimbrel"_qs);
        QVERIFY(QDir().mkpath(QFileInfo(installed).path()));
        QFile executable(installed);
        QVERIFY(executable.open(QIODevice::WriteOnly));
        executable.close();
        QVERIFY(QFile::link(installed, folder.filePath(u"link"_qs)));
        QCOMPARE(AppUpdateConfiguration::isPackagedApplication(installed, installed, info), packaged);
        // Started through a link to the installed file it is still the installed copy.
        QCOMPARE(AppUpdateConfiguration::isPackagedApplication(folder.filePath(u"link"_qs), installed, info), packaged);
        // A copy anywhere else never is.
        QVERIFY(!AppUpdateConfiguration::isPackagedApplication(QCoreApplication::applicationFilePath(), installed, info));
    }

    void defaultFeed_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("feed");
        QTest::newRow("nothing configured") << QByteArray() << u"https://updates.nimbrel.invalid/linux/x86_64/releases.json"_qs;
        QTest::newRow("loopback double") << QByteArray("https://127.0.0.1:9/linux/x86_64/releases.json")
                                         << u"https://127.0.0.1:9/linux/x86_64/releases.json"_qs;
        // An address that is refused leads quietly back to the built-in feed and raises no error.
        QTest::newRow("plain http elsewhere is refused") << QByteArray("http://updates.example.com/r.json")
                                                         << u"https://updates.nimbrel.invalid/linux/x86_64/releases.json"_qs;
    }

    void defaultFeed()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QString, feed);
        // An empty row means the variable is absent, not set to empty. Clearing it here also keeps
        // a value from the surrounding environment from deciding the result.
        if (environment.isEmpty())
            qunsetenv("NIMBREL_UPDATE_FEED_URL");
        else
            qputenv("NIMBREL_UPDATE_FEED_URL", environment);
        QCOMPARE(AppUpdateConfiguration::defaultFeedURL(AppUpdateArchitecture::x86_64).toString(), feed);
        // The environment belongs to the whole process, so the override is taken back before other
        // code reads the feed address.
        qunsetenv("NIMBREL_UPDATE_FEED_URL");
    }
};

NIMBREL_TEST_GUILESS_MAIN(UpdateFeedTest)

} // namespace tst_updatefeed

#include "tst_updatefeed.moc"
