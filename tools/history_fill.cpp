// Writes a busy merchant's print history with the application's own store, to walk the history
// window at that size: N orders a second apart ending now, 1 in 100 failed; half of those printed
// again from their row (a record of its own naming the failed one), one in five of them through a
// retry that failed first. Its lives are ended.
#include "printing/history/LivePrintHistoryStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {
LivePrintHistorySnapshot snapshot()
{
    LivePrintHistorySnapshot s = LivePrintHistorySnapshot::empty();
    s.mode = QStringLiteral("auto");
    s.lightPriority = true;
    s.delaySeconds = 5;
    s.rules = {QStringLiteral("1号 两件"), QStringLiteral("2号 三件")};
    return s;
}

LivePrintHistoryEvent outcome(LivePrintHistoryState state, const QString &reason, HistoryTime time)
{
    return LivePrintHistoryEvent::make(state, reason, QStringLiteral("已处理。"), snapshot(), std::nullopt, std::nullopt,
                                       QStringLiteral("ATTEMPT-1"), std::nullopt, time);
}
} // namespace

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
    const HistoryTime end = HistoryTime::now();
    const auto record = [&](const QString &id, int index) {
        LivePrintHistoryRecord r;
        r.id = id;
        r.sessionID = QStringLiteral("session-%1").arg(index / 5000);
        r.received = end.addSeconds(-double(orders - index));
        r.user = QStringLiteral("观众%1").arg(index);
        r.content = QStringLiteral("%1号 两件").arg(index % 97);
        r.fan = index % 3 == 0;
        r.roomID = QStringLiteral("room-1");
        r.roomName = QStringLiteral("一号直播间");
        return r;
    };
    const auto write = [&](const LivePrintHistoryRecord &r, LivePrintHistoryState state, const QString &reason) {
        store.append(account, r, outcome(LivePrintHistoryState::waiting, QStringLiteral("received"), r.received));
        store.append(account, r, outcome(state, reason, r.received.addSeconds(0.5)));
    };
    int failed = 0;
    for (int i = 0; i < orders; ++i) {
        // The store's buffer is bounded: let the writer catch up now and then.
        if (i % 2000 == 1999)
            store.flush();
        const LivePrintHistoryRecord r = record(QStringLiteral("o%1").arg(i), i);
        if (i % 100 != 37) {
            write(r, LivePrintHistoryState::sent, QStringLiteral("sent"));
            continue;
        }
        write(r, LivePrintHistoryState::failed, QStringLiteral("print_failed"));
        if (failed++ % 2 != 0)
            continue;
        QString related = r.id;
        if (failed % 5 == 1) {
            LivePrintHistoryRecord first = record(QStringLiteral("retry-a-%1").arg(i), i);
            first.received = r.received.addSeconds(0.7);
            first.relatedRecordID = related;
            write(first, LivePrintHistoryState::failed, QStringLiteral("print_failed"));
            related = first.id;
        }
        LivePrintHistoryRecord retry = record(QStringLiteral("retry-%1").arg(i), i);
        retry.received = r.received.addSeconds(0.9);
        retry.relatedRecordID = related;
        write(retry, LivePrintHistoryState::sent, QStringLiteral("sent"));
    }
    // Every live of the history ended: its sessions are closed, as a live's end closes them.
    for (int session = 0; session <= (orders - 1) / 5000; ++session)
        store.endSession(account, QStringLiteral("session-%1").arg(session));
    store.flush();
    std::printf("%s\n", qPrintable(store.databasePath(account)));
    return 0;
}
