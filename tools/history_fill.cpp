// Writes a busy merchant's print history with the application's own store, to walk the history
// window at that size: N orders a second apart ending now, 1 in 100 failed; half of those printed
// again from their row (a record of its own naming the failed one), one in five of them through a
// retry that failed first. Its lives are ended.
#include "BusyHistory.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a busy merchant's print history for an account into a print history folder (the store's own "
        "writes): N orders a second apart ending now, 1 in 100 failed, half of those printed again from their "
        "row, one in five of them through a retry that failed first. Prints the file written."));
    parser.addHelpOption();
    const QCommandLineOption directoryOption(QStringLiteral("directory"),
                                             QStringLiteral("The print history folder (…/Nimbrel/PrintHistory)."),
                                             QStringLiteral("folder"));
    const QCommandLineOption accountOption(QStringLiteral("account"), QStringLiteral("The signed-in user's id."),
                                           QStringLiteral("id"));
    const QCommandLineOption recordsOption(QStringLiteral("records"), QStringLiteral("Orders to write (100000)."),
                                           QStringLiteral("n"), QStringLiteral("100000"));
    parser.addOptions({directoryOption, accountOption, recordsOption});
    parser.process(app);
    bool valid = false;
    const int orders = parser.value(recordsOption).toInt(&valid);
    if (!parser.isSet(directoryOption) || !parser.isSet(accountOption) || !valid || orders <= 0)
        parser.showHelp(2);
    const QString account = parser.value(accountOption);
    if (!QDir().mkpath(parser.value(directoryOption))) {
        std::fprintf(stderr, "nimbrel-history-fill: cannot make %s\n", qPrintable(parser.value(directoryOption)));
        return 1;
    }

    LivePrintHistoryStore store(parser.value(directoryOption));
    BusyHistory::write(store, account, orders);
    // Every live of the history ended: its sessions are closed, as a live's end closes them.
    for (int session = 0; session <= (orders - 1) / 5000; ++session)
        store.endSession(account, QStringLiteral("session-%1").arg(session));
    store.flush();
    std::printf("%s\n", qPrintable(store.databasePath(account)));
    return 0;
}
