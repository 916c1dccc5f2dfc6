// Runs the local double of the update feed on 127.0.0.1 for scripts/run and manual checks: an
// HTTPS server (test authority) with a releases document, an older and a newer release, each
// package signed with this build's own publisher key.
//
// Standard output starts with one "key value" line each:
//   feed-url https://127.0.0.1:<port>/linux/<arch>/releases.json   (NIMBREL_UPDATE_FEED_URL)
//   ca-file <path>                                                 (NIMBREL_TEST_CA_FILE)
//   newer <version> <build> <package size>
//   ready
#include "FakeUpdateFeed.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <map>

// Bad arguments or an unreadable package file end the run with 2, a failed listen with 1;
// otherwise the exit code is that of the event loop. The feed is fully configured before it
// listens, and standard output stays empty until listening has succeeded, so a script that reads
// "ready" can rely on the lines before it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Keys are the spellings accepted by --case. The help text of caseOption repeats them by hand,
    // so a new case has to be added in both places.
    const std::map<QString, FakeUpdateFeed::Case> cases{
        {u"newer"_qs, FakeUpdateFeed::Case::newer},
        {u"older"_qs, FakeUpdateFeed::Case::older},
        {u"tampered"_qs, FakeUpdateFeed::Case::tampered},
        {u"wrong-size"_qs, FakeUpdateFeed::Case::wrongSize},
        {u"wrong-digest"_qs, FakeUpdateFeed::Case::wrongDigest},
        {u"foreign-signature"_qs, FakeUpdateFeed::Case::foreignSignature},
        {u"missing-signature"_qs, FakeUpdateFeed::Case::missingSignature},
        {u"not-modified"_qs, FakeUpdateFeed::Case::notModified},
        {u"server-error"_qs, FakeUpdateFeed::Case::serverError},
        {u"redirect"_qs, FakeUpdateFeed::Case::redirect},
        {u"slow-download"_qs, FakeUpdateFeed::Case::slowDownload},
        {u"oversized"_qs, FakeUpdateFeed::Case::oversized},
        {u"mislabelled"_qs, FakeUpdateFeed::Case::mislabelled},
        {u"oversized-feed"_qs, FakeUpdateFeed::Case::oversizedFeed},
    };
    // The keys "releases" and "single" are shorter than their enumerators. "releases" is also the
    // default of --shape, so renaming that key alone would make a run without options exit with 2.
    const std::map<QString, FakeUpdateFeed::Shape> shapes{
        {u"array"_qs, FakeUpdateFeed::Shape::array},
        {u"releases"_qs, FakeUpdateFeed::Shape::releasesObject},
        {u"single"_qs, FakeUpdateFeed::Shape::singleObject},
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local double of the update feed"));
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_qs, u"port to listen on (0: any free one)"_qs, u"port"_qs, u"0"_qs);
    const QCommandLineOption caseOption(u"case"_qs,
                                        u"newer, older, tampered, wrong-size, wrong-digest, foreign-signature, "
                                        "missing-signature, not-modified, server-error, redirect, slow-download, oversized, mislabelled, "
                                        "oversized-feed"_qs,
                                        u"case"_qs, u"newer"_qs);
    const QCommandLineOption shapeOption(u"shape"_qs, u"array, releases or single"_qs, u"shape"_qs, u"releases"_qs);
    const QCommandLineOption versionOption(u"version"_qs, u"the newer release's version"_qs, u"version"_qs, u"2.4.0"_qs);
    const QCommandLineOption buildOption(u"build"_qs, u"the newer release's build"_qs, u"build"_qs, u"118"_qs);
    const QCommandLineOption notesOption(u"notes"_qs, u"the newer release's notes"_qs, u"text"_qs,
                                         u"修复了打印队列在断线后不再继续的问题"_qs);
    // Has no default value, unlike the options above; isSet() below decides whether a file
    // replaces the generated package.
    const QCommandLineOption packageOption(u"package"_qs, u"serve this file as the newer release's package"_qs,
                                           u"file"_qs);
    parser.addOptions({portOption, caseOption, shapeOption, versionOption, buildOption, notesOption, packageOption});
    // process() ends the program itself on --help or an unknown option, so the code below sees
    // only a command line that parsed.
    parser.process(app);

    QTextStream err(stderr);
    // The lookup is exact and case-sensitive: "wrong-size" is found, "Wrong-Size" gives end() and
    // exit code 2.
    const auto chosenCase = cases.find(parser.value(caseOption));
    const auto chosenShape = shapes.find(parser.value(shapeOption));
    if (chosenCase == cases.end() || chosenShape == shapes.end()) {
        err << "unknown --case or --shape\n";
        return 2;
    }
    FakeUpdateFeed feed;
    feed.setCase(chosenCase->second);
    feed.setShape(chosenShape->second);
    // The third argument comes to 1572864 + 7 = 1572871, which is not a multiple of 1024. Version
    // and build are the same option values that setNewerRelease() gets below, so package and
    // release are described alike.
    QByteArray package = FakeUpdateFeed::debianPackage(parser.value(versionOption), parser.value(buildOption),
                                                       1536 * 1024 + 7, 7);
    // Only the bytes are replaced. Version and build still come from their options, so pass
    // --version and --build along with a file that differs from the defaults.
    if (parser.isSet(packageOption)) {
        QFile file(parser.value(packageOption));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << file.fileName() << "\n";
            return 2;
        }
        package = file.readAll();
    }
    feed.setNewerRelease(parser.value(versionOption), parser.value(buildOption), parser.value(notesOption), package);
    if (!feed.listen(static_cast<quint16>(parser.value(portOption).toUInt()))) {
        err << "cannot listen\n";
        return 1;
    }
    QTextStream out(stdout);
    // Printed only after listen(), because with --port 0 the port is not known until the socket is
    // bound.
    out << "feed-url " << feed.feedURL().toString() << "\n";
    out << "ca-file " << FakeUpdateFeed::authorityFile() << "\n";
    // The size is that of the bytes given to setNewerRelease(), so with --package it is the file's
    // size.
    out << "newer " << feed.newerVersion() << ' ' << feed.newerBuild() << ' ' << package.size() << "\n";
    out << "ready\n";
    // exec() blocks and the stream is buffered, so without this flush a script waiting on a pipe
    // for "ready" could wait forever.
    out.flush();
    return app.exec();
}
