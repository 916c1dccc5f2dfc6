// The Debian package as the build makes it, read back with dpkg-deb: its control data, and the
// executable where the updater looks for an installed copy.
#include "BuildInfo.h"
#include "AppUpdateBuildSettings.h"
#include "updates/AppUpdatePackage.h"

#include <QDir>
#include <QDirIterator>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include "runner/TestRegistry.h"

namespace tst_updatepackage {

namespace {
// Standard output of a program that succeeded; a warning and nothing when it failed.
std::optional<QByteArray> runChecked(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    // Each call starts a process of its own and blocks until it ends, so the calls here run
    // strictly one after another.
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // A wait of -1 has no time limit; it returns false when the program could not be started. The
    // exit status is looked at before the exit code because the code means nothing after a crash.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Both streams go into the warning, since a tool may print its complaint on either one.
        qWarning().noquote() << program << arguments.join(u' ') << process.readAllStandardError()
                             << process.readAllStandardOutput();
        return std::nullopt;
    }
    // Standard error is left out on success, so a tool's remarks never mix with the value a caller
    // parses.
    return process.readAllStandardOutput();
}

// Turns a failure into empty output, so the caller can't tell a failed program from a silent one.
// Where that difference counts, as with cpack or unpacking, the tests call runChecked instead.
QByteArray run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    return runChecked(program, arguments, folder).value_or(QByteArray());
}
} // namespace

// Qt Test runs initTestCase first and skips the other slots if it fails, so each of them can rely
// on m_package naming a freshly built file. None of them changes that file, which leaves them
// independent of each other's order.
class UpdatePackageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // -B sends the package into the temporary folder, so files of an earlier build can't be
        // picked up by the search below.
        QVERIFY(runChecked(u"cpack"_qs, {u"--config"_qs, QStringLiteral(NIMBREL_CPACK_CONFIG), u"-B"_qs, m_folder.path()}));
        const QStringList packages = QDir(m_folder.path()).entryList({u"*.deb"_qs}, QDir::Files);
        // Exactly one package may come out: with two, the tests would read whichever sorts first.
        // A failed QCOMPARE returns from the slot, so first() is not reached on an empty list.
        QCOMPARE(packages.size(), 1);
        m_package = QDir(m_folder.path()).filePath(packages.first());
    }

    void fileName()
    {
        // Version 1.0.0 and build 2 on an amd64 machine give nimbrel_1.0.0-2_amd64.deb. The
        // architecture is asked of dpkg, so the test isn't tied to one kind of machine.
        QCOMPARE(QFileInfo(m_package).fileName(), QStringLiteral("nimbrel_%1-%2_%3.deb")
                                                      .arg(QString::fromUtf8(nimbrel::build::version),
                                                           QString::fromUtf8(nimbrel::build::buildNumber),
                                                           QString::fromUtf8(run(u"dpkg"_qs, {u"--print-architecture"_qs}).trimmed())));
    }

    void control_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected"); // the whole value, or "~x" for a value containing x
        QTest::newRow("Package") << u"Package"_qs << u"nimbrel"_qs;
        QTest::newRow("Version") << u"Version"_qs
                                 << QString::fromUtf8(nimbrel::build::version) + u'-' +
                                        QString::fromUtf8(nimbrel::build::buildNumber);
        QTest::newRow("Architecture") << u"Architecture"_qs
                                      << QString::fromUtf8(run(u"dpkg"_qs, {u"--print-architecture"_qs}).trimmed());
        // A "~" row leaves room for version bounds, neighbouring entries and longer package names:
        // "~libqt6core6" also accepts libqt6core6t64.
        QTest::newRow("Qt from the shared libraries") << u"Depends"_qs << u"~libqt6core6"_qs;
        QTest::newRow("QML controls") << u"Depends"_qs << u"~qml6-module-qtquick-controls"_qs;
        QTest::newRow("fonts") << u"Depends"_qs << u"~fonts-noto-cjk"_qs;
        QTest::newRow("fonts of Thai, Khmer, Lao and Myanmar") << u"Depends"_qs << u"~fonts-noto-ui-core"_qs;
        // Further lines of a control field begin with a space, so the newline and space in this
        // value prove that the text stands below the summary line.
        QTest::newRow("a description beyond its summary") << u"Description"_qs << u"~\n Nimbrel is a desktop application"_qs;
        QTest::newRow("the desktop's opener") << u"Depends"_qs << u"~xdg-utils"_qs;
        QTest::newRow("OpenSSL") << u"Depends"_qs << u"~libssl3"_qs;
        // Opened at run time for Thai line breaks, so no linked library names it.
        QTest::newRow("Thai line breaking") << u"Depends"_qs << u"~libthai0"_qs;
        // Shopee and Facebook capture drive a Chromium-family browser.
        QTest::newRow("a browser for Shopee and Facebook") << u"Recommends"_qs << u"chromium | google-chrome-stable"_qs;
        QTest::newRow("Maintainer") << u"Maintainer"_qs << u"~Nimbrel"_qs;
    }

    void control()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // Asked for a single field, dpkg-deb prints its value without the name; trimming takes off
        // the final newline. An absent field gives an empty value, which no "~" row accepts.
        const QString value = QString::fromUtf8(run(u"dpkg-deb"_qs, {u"-f"_qs, m_package, field})).trimmed();
        // mid(1) drops the marker: "~libssl3" searches for "libssl3". Without the marker the whole
        // value has to be equal.
        if (expected.startsWith(u'~'))
            QVERIFY2(value.contains(expected.mid(1)), qPrintable(value));
        else
            QCOMPARE(value, expected);
    }

    void contents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mode");
        // The archive lists its paths from "./", so a dot in front turns the absolute installed
        // path into the listed form.
        const QString installed = QStringLiteral(".") + QString::fromUtf8(nimbrel::updates::installedExecutable);
        // Cuts at the last slash, so "./a/b/app" gives "./a/b"; the bundle row below follows the
        // executable if its folder changes.
        const QString folder = installed.left(installed.lastIndexOf(u'/'));
        QTest::newRow("the executable, where the updater looks") << installed << u"-rwxr-xr-x"_qs;
        QTest::newRow("the desktop entry") << u"./usr/share/applications/nimbrel.desktop"_qs << u"-rw-r--r--"_qs;
        QTest::newRow("the icon, in the folder of its size") << u"./usr/share/icons/hicolor/512x512/apps/nimbrel.png"_qs
                                                             << u"-rw-r--r--"_qs;
        QTest::newRow("the copyright file") << u"./usr/share/doc/nimbrel/copyright"_qs << u"-rw-r--r--"_qs;
        QTest::newRow("the changelog") << u"./usr/share/doc/nimbrel/changelog.Debian.gz"_qs << u"-rw-r--r--"_qs;
        QTest::newRow("the resource bundle beside it")
            << folder + u"/NimbrelClientMac_NimbrelClientMac.bundle/PlatformLogos/platform-tiktok.png"_qs << u"-rw-r--r--"_qs;
    }

    void contents()
    {
        QFETCH(QString, path);
        QFETCH(QString, mode);
        // Each line of the listing holds mode, owner, size, date and path, in that order, which is
        // why the path is sought at the end and the mode at the start.
        const QStringList lines = QString::fromUtf8(run(u"dpkg-deb"_qs, {u"-c"_qs, m_package})).split(u'\n');
        // The space before the path makes it match from its first character, not as the tail of a
        // longer one. A symbolic link at that path would not match either, as its line goes on
        // with the link's target.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.endsWith(u' ' + path); });
        QVERIFY2(line != lines.end(), qPrintable(path));
        QVERIFY2(line->startsWith(mode), qPrintable(*line));
    }

    // The updater reads the version the package declares from its first bytes.
    void declaredVersionAsTheUpdaterReadsIt()
    {
        QFile file(m_package);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only headBytes bytes are handed over, so this also fails if the package's control data
        // no longer fits in that opening part.
        const auto declared = AppUpdatePackage::declaredVersion(file.read(AppUpdatePackage::headBytes));
        QVERIFY(declared);
        QCOMPARE(declared->version, QString::fromUtf8(nimbrel::build::version));
        QCOMPARE(declared->build, QString::fromUtf8(nimbrel::build::buildNumber));
    }

    // Every QML module the application imports, and the dialog's own folder list, comes with the
    // package's Depends (the shared libraries come from dpkg-shlibdeps).
    void dependsCoversEveryQmlImport()
    {
        QSet<QString> imported{u"Qt.labs.folderlistmodel"_qs}; // loaded by the file dialog itself
        QDirIterator files(QStringLiteral(NIMBREL_SOURCE_DIR "/src"), {u"*.qml"_qs}, QDir::Files, QDirIterator::Subdirectories);
        // "import QtQuick.Controls 2.15" yields "QtQuick.Controls", while an import of a quoted
        // folder doesn't match. The multiline option lets ^ match at the start of every line;
        // without it only a file's first line would count.
        static const QRegularExpression importLine(u"^\\s*import\\s+([A-Za-z][A-Za-z0-9_.]*)"_qs,
                                                   QRegularExpression::MultilineOption);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            auto matches = importLine.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext())
                imported.insert(matches.next().captured(1));
        }
        // Guards against a scan that found nothing: with a wrong source folder only the name
        // inserted by hand would be checked.
        QVERIFY(imported.contains(u"QtQuick.Dialogs"_qs));
        const QString qmlRoot = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
        const QStringList depends = QString::fromUtf8(run(u"dpkg-deb"_qs, {u"-f"_qs, m_package, u"Depends"_qs}))
                                        .split(u',', Qt::SkipEmptyParts);
        // Names only, without version bounds: "libqt6core6 (>= 6.4)" becomes "libqt6core6". Of
        // alternatives joined by "|", the first is kept.
        QSet<QString> packages;
        for (const QString &entry : depends)
            packages.insert(entry.trimmed().section(u' ', 0, 0));
        for (const QString &module : imported) {
            // "QtQuick.Controls" becomes QtQuick/Controls/qmldir under the import root. The
            // replacement works on a copy because replace() changes the string it is called on.
            const QString qmldir = qmlRoot + u'/' + QString(module).replace(u'.', u'/') + u"/qmldir"_qs;
            if (!QFileInfo::exists(qmldir))
                continue; // the application's own module
            // dpkg-query answers "package: path" or "package:amd64: path"; the part before the
            // first colon is the name in both forms.
            const QString owner = QString::fromUtf8(run(u"dpkg-query"_qs, {u"-S"_qs, qmldir})).section(u':', 0, 0).trimmed();
            // A file that no package owns makes dpkg-query fail and leaves the name empty. That
            // means Qt was not installed from Debian packages, which is a different problem from a
            // missing dependency.
            QVERIFY2(!owner.isEmpty(), qPrintable(qmldir));
            QVERIFY2(packages.contains(owner), qPrintable(module + u" needs "_qs + owner));
        }
    }

    void lintianReportsNoErrors()
    {
        QProcess lintian;
        // Merged, so the failure message shows everything lintian printed in one text.
        lintian.setProcessChannelMode(QProcess::MergedChannels);
        lintian.start(u"lintian"_qs, {u"--fail-on"_qs, u"error"_qs, m_package});
        // Ten minutes before scaling. The wait also fails at once where lintian can't be started.
        QVERIFY(lintian.waitForFinished(scaledWaitMs(600'000)));
        const QByteArray report = lintian.readAll();
        QVERIFY2(lintian.exitStatus() == QProcess::NormalExit && lintian.exitCode() == 0, report.constData());
        // Looks for error lines in the text as well as at the exit code. The first line has no
        // newline before it, hence the separate startsWith.
        QVERIFY2(!report.contains("\nE: ") && !report.startsWith("E: "), report.constData());
    }

    void desktopEntryStartsTheInstalledCopy()
    {
        QTemporaryDir unpacked;
        // Unpacking prints nothing when it succeeds, so run() could not show a failure here. -x
        // only extracts the files and needs no installation.
        QVERIFY(runChecked(u"dpkg-deb"_qs, {u"-x"_qs, m_package, unpacked.path()}));
        QFile entry(unpacked.filePath(u"usr/share/applications/nimbrel.desktop"_qs));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The newlines on both sides demand the whole line: a TryExec entry does not count, and
        // neither does an Exec with arguments after the path.
        QVERIFY(text.contains(u"\nExec="_qs + QString::fromUtf8(nimbrel::updates::installedExecutable) + u'\n'));
        QVERIFY(QFileInfo(unpacked.path() + QString::fromUtf8(nimbrel::updates::installedExecutable)).isExecutable());
    }

private:
    // Deleted with the test object, and the built package with it.
    QTemporaryDir m_folder;
    // Full path inside m_folder; empty until initTestCase has found the package.
    QString m_package;
};

NIMBREL_TEST_GUILESS_MAIN(UpdatePackageTest)

} // namespace tst_updatepackage

#include "tst_updatepackage.moc"
