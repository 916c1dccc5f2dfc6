// Runs the local double of TikTok on 127.0.0.1 for scripts/run and manual checks: the seeded
// TikTok rooms of the back-end fixture are live, and each sends a steady stream of chat comments
// from a crowd of viewers, some of them orders written by the room's own comment rules.
//
// Standard output starts with one "key value" line each:
//   web-host 127.0.0.1:<port>    (NIMBREL_TIKTOK_WEB_HOST)
//   push-host 127.0.0.1:<port>   (NIMBREL_TIKTOK_PUSH_HOST)
//   ca-file <path>               (NIMBREL_TEST_CA_FILE)
//   room <handle> <room id>      (one per live room)
//   ready
// and later "done <handle> <count>" when a room reached --limit; with --print-comments also
// "comment <handle> <user id> <text>" for every comment sent, and "again <handle> <user id> <text>"
// for every comment that --replay-every sent a second time; each "comment" line follows a line
// "sent <message id> <milliseconds since 1970> <nickname>" saying when its frame left. With
// --number-names every comment's nickname ends in " #" and a number of its own, which the
// print history keeps: a label is told from the comment it came from, and so from its send.
// With --save-run <file> every comment sent is also written to the file, one JSON object a line;
// with --replay-run <file> a later start sends the file's comments of each room again first, with
// their message ids, users and texts, as the platform does when a live is joined again: the
// application's print history then knows them as labels printed before. The start says
// "replay <handle> <count>" for each room before "ready".
#include "FakeBackend.h"
#include "FakeTikTok.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {
// A rule element of a comment rule template, as the back-end stores it.
struct RuleElement {
    QString kind;
    QString value;
    QString numberType;
};
using RuleGroup = QList<RuleElement>;

struct Viewer {
    quint64 userId = 0;
    QString nickname;
    QString handle;
    int weight = 1; // regulars comment more often than passers-by
};

struct LiveRoom {
    QString handle;
    QString nickname;
    quint64 roomId = 0;
    QList<RuleGroup> orderRules;
    QStringList blockedWords;
    qint64 sent = 0;
    bool done = false;
    // A comment to send again, with its message id, at the head of the next frame.
    std::optional<FakeTikTokChat> replay;
    qint64 sinceReplay = 0;
    // Comments of a saved run, sent before any new one.
    QList<FakeTikTokChat> saved;
};

// The saved form of a comment: one compact JSON object a line; ids as text, which JSON numbers
// cannot hold exactly.
QByteArray savedLine(const QString &handle, const FakeTikTokChat &chat)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("room"), handle},
                                     {QStringLiteral("id"), QString::number(chat.messageId)},
                                     {QStringLiteral("user"), QString::number(chat.userId)},
                                     {QStringLiteral("nickname"), chat.nickname},
                                     {QStringLiteral("handle"), chat.handle},
                                     {QStringLiteral("text"), chat.text}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

// The saved comments by room handle; false when the file cannot be read or a line is not one.
bool readSavedRun(const QString &path, QHash<QString, QList<FakeTikTokChat>> &byRoom)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        bool idOk = false, userOk = false;
        FakeTikTokChat chat;
        chat.messageId = object.value(QStringLiteral("id")).toString().toULongLong(&idOk);
        chat.userId = object.value(QStringLiteral("user")).toString().toULongLong(&userOk);
        chat.nickname = object.value(QStringLiteral("nickname")).toString();
        chat.handle = object.value(QStringLiteral("handle")).toString();
        chat.text = object.value(QStringLiteral("text")).toString();
        const QString room = object.value(QStringLiteral("room")).toString();
        if (!idOk || !userOk || room.isEmpty())
            return false;
        byRoom[room].append(chat);
    }
    return true;
}

QString text(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

QList<RuleGroup> readGroups(const QJsonArray &groups)
{
    QList<RuleGroup> out;
    for (const QJsonValue &group : groups) {
        RuleGroup elements;
        for (const QJsonValue &item : group.toArray()) {
            const QJsonObject object = item.toObject();
            elements.append({text(object.value(QStringLiteral("templateElement"))).toUpper(),
                             text(object.value(QStringLiteral("elementValue"))),
                             text(object.value(QStringLiteral("numberType")))});
        }
        if (!elements.isEmpty())
            out.append(elements);
    }
    return out;
}

// The comment rule groups bound to a room: the setting's own copy, else its template ids.
QList<RuleGroup> roomRules(const QJsonObject &fixture, const QString &roomId)
{
    const QJsonObject setting = fixture.value(QStringLiteral("roomSettings")).toObject().value(roomId).toObject();
    if (const QJsonArray copy = setting.value(QStringLiteral("templateJsonVos")).toArray(); !copy.isEmpty())
        return readGroups(copy);
    QStringList ids;
    for (const QJsonValue &id : setting.value(QStringLiteral("danmuTemplateIds")).toArray())
        ids.append(text(id));
    if (ids.isEmpty())
        ids = setting.value(QStringLiteral("danmuTemplate")).toString().split(u',', Qt::SkipEmptyParts);
    QJsonArray groups;
    for (const QJsonValue &entry : fixture.value(QStringLiteral("danmuTemplates")).toArray()) {
        const QJsonObject object = entry.toObject();
        if (ids.contains(text(object.value(QStringLiteral("id")))))
            groups.append(object.value(QStringLiteral("templateJsonVos")));
    }
    return readGroups(groups);
}

QList<Viewer> crowd()
{
    const QStringList names = {u"小雨"_qs,        u"Alice"_qs,      u"阿杰"_qs,   u"Mei Ling"_qs, u"Budi"_qs,
                               u"糖糖🍬"_qs,      u"Kevin Tan"_qs,  u"橙子"_qs,   u"Siti"_qs,     u"老王"_qs,
                               u"Nguyễn An"_qs,   u"🌸Lily🌸"_qs,   u"Ahmad"_qs,  u"小胖"_qs,     u"Grace"_qs,
                               u"Putri"_qs,       u"阿明"_qs,       u"Jason"_qs,  u"🐱猫猫"_qs,   u"Rina"_qs};
    QList<Viewer> viewers;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // 64-bit ids, as the platform hands out; the first few are the room's regulars.
        viewers.append({6'912'345'678'901'000'000ULL + quint64(i) * 7919, names[i],
                        u"viewer_"_qs + QString::number(1000 + i), i < 5 ? 6 : 1});
    }
    return viewers;
}

class TikTokDouble : public QObject {
public:
    TikTokDouble(QList<LiveRoom> rooms, double rate, int orderPercent, qint64 limit, quint32 seed, bool printComments,
                 qint64 replayEvery, bool numberNames, QFile *saveRun)
        : m_rooms(std::move(rooms)), m_orderPercent(orderPercent), m_limit(limit), m_printComments(printComments),
          m_replayEvery(replayEvery), m_numberNames(numberNames), m_saveRun(saveRun), m_random(seed), m_viewers(crowd())
    {
        for (const Viewer &viewer : std::as_const(m_viewers))
            m_totalWeight += viewer.weight;
        // Slow streams send one comment a tick; fast ones send a few per frame every 20 ms.
        const double interval = rate > 0 ? std::max(20.0, 1000.0 / rate) : 0;
        m_perTick = rate > 0 ? std::max(1, int(rate * interval / 1000.0 + 0.5)) : 0;
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        if (rate > 0)
            m_timer.start(int(interval));
    }

    bool start()
    {
        if (!m_tiktok.start())
            return false;
        for (const LiveRoom &room : std::as_const(m_rooms)) {
            FakeTikTokRoom seeded;
            seeded.uniqueId = room.handle;
            seeded.roomId = QString::number(room.roomId);
            seeded.nickname = room.nickname;
            seeded.title = room.nickname + u" 的直播间"_qs;
            m_tiktok.setRoom(seeded);
        }
        return true;
    }

    const FakeTikTok &tiktok() const { return m_tiktok; }
    FakeTikTok &tiktok() { return m_tiktok; }

private:
    const Viewer &pickViewer()
    {
        int pick = int(m_random.bounded(quint32(m_totalWeight)));
        for (const Viewer &viewer : std::as_const(m_viewers)) {
            if (pick < viewer.weight)
                return viewer;
            pick -= viewer.weight;
        }
        return m_viewers.constLast();
    }

    QString orderText(const RuleGroup &group)
    {
        QString out;
        for (const RuleElement &element : group) {
            if (element.kind == u"NUMBER") {
                // A fixed number is written as it stands; "random" takes any item number.
                bool fixed = false;
                element.value.toInt(&fixed);
                out += fixed && element.numberType != u"random" ? element.value
                                                                : QString::number(1 + m_random.bounded(30));
            } else if (element.kind == u"TEXT" || element.kind == u"CONTAINS") {
                out += element.value;
            } else if (element.kind == u"SYMBOL") {
                out += u"红"_qs;
            }
        }
        return out;
    }

    QString commentFor(const LiveRoom &room)
    {
        static const QStringList chatter = {u"主播好！"_qs, u"这个多少钱？"_qs, u"有没有大码"_qs, u"好看😍"_qs,
                                            u"hello from KL 👋"_qs, u"发货快吗"_qs, u"第一次来"_qs,
                                            u"颜色好正"_qs, u"can ship to Penang?"_qs, u"666"_qs};
        QList<RuleGroup> orders;
        for (const RuleGroup &group : room.orderRules)
            if (std::none_of(group.begin(), group.end(), [](const RuleElement &e) { return e.kind == u"BLOCK"; }))
                orders.append(group);
        const int roll = int(m_random.bounded(100));
        if (!orders.isEmpty() && roll < m_orderPercent) {
            const QString order = orderText(orders[qsizetype(m_random.bounded(quint32(orders.size())))]);
            if (!order.isEmpty())
                return order;
        }
        // A few comments carry a blocked word, which the rules must keep from printing.
        if (!room.blockedWords.isEmpty() && roll >= 95)
            return u"我要"_qs + room.blockedWords.join(QString());
        return chatter[qsizetype(m_random.bounded(quint32(chatter.size())))];
    }

    void tick()
    {
        for (LiveRoom &room : m_rooms) {
            if (room.done)
                continue;
            int count = m_perTick;
            if (m_limit > 0)
                count = int(std::min<qint64>(count, m_limit - room.sent));
            QList<FakeTikTokChat> chats;
            const std::optional<FakeTikTokChat> again = std::exchange(room.replay, std::nullopt);
            if (again)
                chats.append(*again);
            // A saved run's comments go first, as they were.
            qsizetype fromSaved = 0;
            for (; count > 0 && !room.saved.isEmpty(); --count, ++fromSaved) {
                FakeTikTokChat chat = room.saved.takeFirst();
                chat.roomId = room.roomId;
                chats.append(chat);
            }
            for (int i = 0; i < count; ++i) {
                const Viewer &viewer = pickViewer();
                FakeTikTokChat chat;
                chat.messageId = ++m_messageId;
                chat.userId = viewer.userId;
                chat.nickname = viewer.nickname;
                if (m_numberNames)
                    chat.nickname += u" #"_qs + QString::number(++m_numbered);
                chat.handle = viewer.handle;
                chat.text = commentFor(room);
                chat.roomId = room.roomId;
                chats.append(chat);
                if (m_replayEvery > 0 && ++room.sinceReplay >= m_replayEvery) {
                    room.sinceReplay = 0;
                    room.replay = chat;
                }
            }
            if (chats.isEmpty())
                continue;
            const qsizetype fresh = chats.size() - (again ? 1 : 0);
            // Every fifth frame asks for an acknowledgement, as the platform does now and then.
            ++m_frames;
            const bool ack = m_frames % 5 == 0;
            const QByteArray frame = FakeTikTok::chatFrame(chats, ack, ack ? m_frames : 0,
                                                           ack ? std::optional(QByteArray("ack-") + QByteArray::number(m_frames))
                                                               : std::nullopt);
            // Nobody watching: the comments are not sent, and not counted.
            const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
            if (m_tiktok.sendBinaryToRoom(room.roomId, frame) == 0) {
                // The saved ones wait for someone watching, in their order.
                room.saved = chats.mid(again ? 1 : 0, fromSaved) + room.saved;
                m_messageId -= quint64(fresh - fromSaved);
                m_numbered -= m_numberNames ? quint64(fresh - fromSaved) : 0;
                room.replay.reset();
                continue;
            }
            room.sent += fresh;
            if (m_saveRun) {
                for (qsizetype i = again ? 1 : 0; i < chats.size(); ++i)
                    m_saveRun->write(savedLine(room.handle, chats[i]));
                m_saveRun->flush();
            }
            if (m_printComments) {
                QTextStream out(stdout);
                // One line each: a line break in a comment would split it.
                for (qsizetype i = 0; i < chats.size(); ++i) {
                    const bool replayed = again && i == 0;
                    if (!replayed)
                        out << "sent " << chats[i].messageId << ' ' << sentAt << ' '
                            << QString(chats[i].nickname).replace(u'\n', u' ') << '\n';
                    out << (replayed ? "again " : "comment ") << room.handle << ' ' << chats[i].userId << ' '
                        << QString(chats[i].text).replace(u'\n', u' ') << '\n';
                }
                out.flush();
            }
            if (m_limit > 0 && room.sent >= m_limit) {
                room.done = true;
                QTextStream(stdout) << "done " << room.handle << ' ' << room.sent << Qt::endl;
            }
        }
        const QStringList &errors = m_tiktok.protocolErrors();
        for (; m_reportedErrors < errors.size(); ++m_reportedErrors)
            QTextStream(stderr) << "tiktok double: " << errors[m_reportedErrors] << Qt::endl;
    }

    FakeTikTok m_tiktok;
    QList<LiveRoom> m_rooms;
    int m_orderPercent = 0;
    qint64 m_limit = 0;
    bool m_printComments = false;
    qint64 m_replayEvery = 0;
    bool m_numberNames = false;
    QFile *m_saveRun = nullptr;
    quint64 m_numbered = 0;
    QRandomGenerator m_random;
    QList<Viewer> m_viewers;
    int m_totalWeight = 0;
    int m_perTick = 0;
    QTimer m_timer;
    // Ids as the platform makes them, from the start's time in the high bits: each start's messages
    // have ids of their own, so a history kept over several runs never takes a fresh order for one
    // an earlier run printed.
    quint64 m_messageId = quint64(QDateTime::currentMSecsSinceEpoch()) << 22;
    quint64 m_frames = 0;
    qsizetype m_reportedErrors = 0;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local double of TikTok's room query and push service"));
    parser.addHelpOption();
    QCommandLineOption fixtureOption(QStringLiteral("fixture"),
                                     QStringLiteral("Back-end fixture whose TikTok rooms (live type 0) go live."),
                                     QStringLiteral("file"));
    QCommandLineOption roomOption(QStringLiteral("room"), QStringLiteral("A further live room handle (repeatable)."),
                                  QStringLiteral("handle"));
    QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Comments per second in each room."),
                                  QStringLiteral("number"), QStringLiteral("2"));
    QCommandLineOption ordersOption(QStringLiteral("orders"), QStringLiteral("Percent of comments that are orders."),
                                    QStringLiteral("percent"), QStringLiteral("40"));
    QCommandLineOption limitOption(QStringLiteral("limit"),
                                   QStringLiteral("Comments each room sends before it falls quiet (0: no end)."),
                                   QStringLiteral("count"), QStringLiteral("0"));
    QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the comment stream."),
                                  QStringLiteral("number"), QStringLiteral("1"));
    QCommandLineOption printOption(QStringLiteral("print-comments"),
                                   QStringLiteral("Print every comment sent on standard output."));
    QCommandLineOption replayOption(QStringLiteral("replay-every"),
                                    QStringLiteral("Every <count>th comment of a room is sent again, with the same "
                                                   "message id, at the head of the room's next frame, as the platform "
                                                   "now and then sends a message twice (0: never)."),
                                    QStringLiteral("count"), QStringLiteral("0"));
    QCommandLineOption delaysOption(QStringLiteral("report-delays"),
                                    QStringLiteral("Every second, print \"delays <frames> <median ms> <longest ms> <oldest "
                                                   "waiting ms>\": how long the frames acknowledged in that second "
                                                   "waited for the application to take their comments in, and how "
                                                   "long the oldest frame not yet acknowledged has waited."));
    QCommandLineOption numberNamesOption(QStringLiteral("number-names"),
                                         QStringLiteral("End every comment's nickname in \" #\" and a number of its "
                                                        "own, so that a printed label names the comment it came from."));
    QCommandLineOption saveRunOption(QStringLiteral("save-run"),
                                     QStringLiteral("Write every comment sent (room, message id, user, nickname, handle, "
                                                    "text) to <file>, one JSON object a line, for --replay-run."),
                                     QStringLiteral("file"));
    QCommandLineOption replayRunOption(QStringLiteral("replay-run"),
                                       QStringLiteral("Send the comments a start saved with --save-run again, with their "
                                                      "message ids, before any new comment of their room: a restart "
                                                      "that sees an earlier run's comments again. They count towards "
                                                      "--limit."),
                                       QStringLiteral("file"));
    parser.addOptions({fixtureOption, roomOption, rateOption, ordersOption, limitOption, seedOption, printOption,
                       replayOption, delaysOption, numberNamesOption, saveRunOption, replayRunOption});
    parser.process(app);

    const QJsonObject fixture = parser.isSet(fixtureOption) ? FakeBackend::loadFixture(parser.value(fixtureOption))
                                                            : FakeBackend::defaultFixture();
    if (fixture.isEmpty()) {
        QTextStream(stderr) << "tiktok double: the fixture could not be read\n";
        return 2;
    }
    bool rateOk = false, ordersOk = false, limitOk = false, seedOk = false, replayOk = false;
    const double rate = parser.value(rateOption).toDouble(&rateOk);
    const int orders = parser.value(ordersOption).toInt(&ordersOk);
    const qint64 limit = parser.value(limitOption).toLongLong(&limitOk);
    const quint32 seed = parser.value(seedOption).toUInt(&seedOk);
    const qint64 replayEvery = parser.value(replayOption).toLongLong(&replayOk);
    if (!rateOk || rate < 0 || rate > 5000 || !ordersOk || orders < 0 || orders > 100 || !limitOk || limit < 0 || !seedOk
        || !replayOk || replayEvery < 0) {
        QTextStream(stderr)
            << "tiktok double: --rate takes 0 to 5000, --orders 0 to 100, --limit and --replay-every 0 or more\n";
        return 2;
    }

    QList<LiveRoom> rooms;
    QStringList handles;
    quint64 nextRoomId = 7'300'000'000'000'000'001ULL;
    const auto addRoom = [&](const QString &handle, const QString &nickname, QList<RuleGroup> rules) {
        // The platform answers room queries by the lower-case handle.
        const QString key = handle.trimmed().toLower();
        if (key.isEmpty() || handles.contains(key))
            return;
        handles.append(key);
        LiveRoom room;
        room.handle = key;
        room.nickname = nickname.isEmpty() ? key : nickname;
        room.roomId = nextRoomId++;
        for (const RuleGroup &group : rules)
            for (const RuleElement &element : group)
                if (element.kind == u"BLOCK")
                    room.blockedWords.append(element.value);
        room.orderRules = std::move(rules);
        rooms.append(room);
    };
    QList<RuleGroup> firstRules;
    for (const QJsonValue &entry : fixture.value(QStringLiteral("rooms")).toArray()) {
        const QJsonObject room = entry.toObject();
        if (text(room.value(QStringLiteral("liveType"))) != u"0")
            continue;
        const QList<RuleGroup> rules = roomRules(fixture, text(room.value(QStringLiteral("id"))));
        if (firstRules.isEmpty())
            firstRules = rules;
        addRoom(text(room.value(QStringLiteral("roomNumber"))), text(room.value(QStringLiteral("roomName"))), rules);
    }
    // Further rooms (the capture console's example among them) follow the first room's rules.
    for (const QString &handle : parser.values(roomOption))
        addRoom(handle, QString(), firstRules);
    if (rooms.isEmpty()) {
        QTextStream(stderr) << "tiktok double: no TikTok room to serve\n";
        return 2;
    }

    if (parser.isSet(replayRunOption)) {
        QHash<QString, QList<FakeTikTokChat>> saved;
        if (!readSavedRun(parser.value(replayRunOption), saved)) {
            QTextStream(stderr) << "tiktok double: --replay-run: the file cannot be read as a saved run\n";
            return 2;
        }
        for (LiveRoom &room : rooms)
            room.saved = saved.value(room.handle);
    }
    // Read before it is written: one file may be replayed and saved again.
    std::unique_ptr<QFile> saveRun;
    if (parser.isSet(saveRunOption)) {
        saveRun = std::make_unique<QFile>(parser.value(saveRunOption));
        // Viewers' names and comments: for this user only.
        if (!saveRun->open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !saveRun->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            QTextStream(stderr) << "tiktok double: --save-run: the file cannot be written\n";
            return 2;
        }
    }
    TikTokDouble server(rooms, rate, orders, limit, seed, parser.isSet(printOption), replayEvery,
                        parser.isSet(numberNamesOption), saveRun.get());
    if (!server.start()) {
        QTextStream(stderr) << "tiktok double: cannot listen on 127.0.0.1\n";
        return 2;
    }
    QTimer delays;
    if (parser.isSet(delaysOption)) {
        QObject::connect(&delays, &QTimer::timeout, &server, [&server] {
            QList<qint64> waits = server.tiktok().takeAcknowledgementDelaysMs();
            std::sort(waits.begin(), waits.end());
            QTextStream(stdout) << "delays " << waits.size() << ' ' << (waits.isEmpty() ? 0 : waits.at(waits.size() / 2))
                                << ' ' << (waits.isEmpty() ? 0 : waits.last()) << ' '
                                << server.tiktok().oldestUnacknowledgedMs() << Qt::endl;
        });
        delays.start(1000);
    }
    QTextStream out(stdout);
    out << "web-host " << server.tiktok().webHost() << '\n'
        << "push-host " << server.tiktok().pushHost() << '\n'
        << "ca-file " << FakeTikTok::authorityFile() << '\n';
    for (const LiveRoom &room : std::as_const(rooms))
        out << "room " << room.handle << ' ' << room.roomId << '\n';
    if (parser.isSet(replayRunOption)) {
        for (const LiveRoom &room : std::as_const(rooms))
            out << "replay " << room.handle << ' ' << room.saved.size() << '\n';
    }
    out << "ready" << Qt::endl;
    return app.exec();
}
