// Prints the records of a print history file, one JSON object a line, as the application's store
// reads them: the measuring scripts read a running application's file through it, so they follow
// the stored form whatever it becomes. Each line is the record's redacted export form, its events
// without their settings; --names keeps the viewer's name, which the measuring script pairs with
// the comment double's numbered names.
#include "printing/history/LivePrintHistoryStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the records of a Nimbrel print history file, one JSON object a line"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The print history database (.sqlite)."));
    const QCommandLineOption namesOption(QStringLiteral("names"), QStringLiteral("Keep each record's viewer name."));
    parser.addOption(namesOption);
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString file = parser.positionalArguments().first();
    const bool names = parser.isSet(namesOption);
    if (!QFile::exists(file)) {
        std::fprintf(stderr, "nimbrel-history-records: no file %s\n", qPrintable(file));
        return 1;
    }

    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    bool written = true;
    try {
        const int undecodable = LivePrintHistoryStore::readRecords(file, [&](const LivePrintHistoryRecord &record) {
            const LivePrintHistoryRecord redacted = record.redacted();
            QJsonObject o = redacted.toJson();
            if (names)
                o.insert(QStringLiteral("user"), record.user);
            QJsonArray events;
            for (const LivePrintHistoryEvent &event : redacted.events)
                events.append(event.toJson(false));
            o.insert(QStringLiteral("events"), events);
            const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
            written = written && out.write(line) == line.size();
        });
        if (undecodable > 0)
            std::fprintf(stderr, "nimbrel-history-records: %d records could not be read\n", undecodable);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "nimbrel-history-records: %s\n", error.what());
        return 1;
    }
    written = written && out.flush();
    return written ? 0 : 1;
}
