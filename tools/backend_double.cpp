// Runs the local double of the back-end service on 127.0.0.1 for scripts/run and manual checks.
#include "FakeBackend.h"
#include "FakeRemarkRoutes.h"
#include "FakeOrderTemplateSeeding.h"
#include "FakeShopee.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {
// The rooms join the fixture's room list and the first account's profile; each starts with the
// print configuration of the fixture's first room, as the service copies a default.
void addDemoRooms(QJsonObject &fixture, const QJsonArray &rooms)
{
    // `value()` hands back copies, so the edits below reach `fixture` only through the `insert`
    // calls at the end.
    QJsonArray list = fixture.value(QStringLiteral("rooms")).toArray();
    QJsonObject settings = fixture.value(QStringLiteral("roomSettings")).toObject();
    // Read before the loop appends anything, so the model is the room that was first beforehand.
    // Without rooms, or without settings for that room, it is empty and the new rooms get no
    // settings.
    const QJsonObject model =
        list.isEmpty() ? QJsonObject()
                       : settings.value(list.first().toObject().value(QStringLiteral("id")).toString()).toObject();
    QJsonArray accounts = fixture.value(QStringLiteral("accounts")).toArray();
    QJsonObject account = accounts.isEmpty() ? QJsonObject() : accounts.first().toObject();
    QJsonObject profile = account.value(QStringLiteral("profile")).toObject();
    QJsonArray profileRooms = profile.value(QStringLiteral("rooms")).toArray();
    for (const QJsonValue &room : rooms) {
        list.append(room);
        profileRooms.append(room);
        const QString id = room.toObject().value(QStringLiteral("id")).toString();
        // Settings already stored under the room's id win over the copy.
        if (!model.isEmpty() && !settings.contains(id)) {
            QJsonObject setting = model;
            // The copy still carries the model's id; it is replaced so that the entry agrees with
            // its key. With model "a" and new room "b", `settings["b"]` is `settings["a"]` with
            // its id set to "b".
            setting.insert(QStringLiteral("id"), id);
            settings.insert(id, setting);
        }
    }
    fixture.insert(QStringLiteral("rooms"), list);
    fixture.insert(QStringLiteral("roomSettings"), settings);
    // Written back from the inside out: rooms into profile, profile into account, account into the
    // array, array into the fixture. Without an account there is no element 0 to replace, so only
    // the room list and the settings change.
    if (!accounts.isEmpty()) {
        profile.insert(QStringLiteral("rooms"), profileRooms);
        account.insert(QStringLiteral("profile"), profile);
        accounts.replace(0, account);
        fixture.insert(QStringLiteral("accounts"), accounts);
    }
}
} // namespace

// Works in a fixed order: options, then changes to the fixture, then the token file, then `start`,
// which receives the finished fixture, then additions to the started backend. A new option that
// edits `fixture` therefore belongs before `start`. Failures found on the way return 2 before the
// event loop runs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local double of the Nimbrel back-end service"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption fixtureOption(QStringLiteral("fixture"), QStringLiteral("JSON file that seeds the state."),
                                     QStringLiteral("file"));
    QCommandLineOption stateOption(QStringLiteral("state"),
                                   QStringLiteral("JSON file that keeps the issued tokens across restarts."),
                                   QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(fixtureOption);
    parser.addOption(stateOption);
    QCommandLineOption demoOption(QStringLiteral("demo-tags"),
                                  QStringLiteral("Adds that many tag rows over the last 30 days, more batches, "
                                                 "blacklist entries and room pictures."),
                                  QStringLiteral("count"));
    parser.addOption(demoOption);
    QCommandLineOption roomPicturesOption(QStringLiteral("room-pictures"),
                                          QStringLiteral("Gives the seeded rooms pictures: one shown, one missing, one "
                                                         "that never arrives."));
    parser.addOption(roomPicturesOption);
    QCommandLineOption remarkDemoOption(QStringLiteral("remark-demo"),
                                        QStringLiteral("Opens a TikTok batch of 40 buyers whose buyer ids are orders of the "
                                                       "seller-centre double (its earlier open batch is completed)."));
    parser.addOption(remarkDemoOption);
    QCommandLineOption orderTemplatesOption(QStringLiteral("order-templates"),
                                            QStringLiteral("Gives the demo account three order label templates: a usable "
                                                           "one, a damaged one, and one deleted that many seconds after "
                                                           "it was first listed."),
                                            QStringLiteral("seconds"));
    parser.addOption(orderTemplatesOption);
    QCommandLineOption addRoomsOption(QStringLiteral("add-rooms"),
                                      QStringLiteral("Adds the rooms of a JSON array file to the demo account (the "
                                                     "Facebook double writes its rooms so)."),
                                      QStringLiteral("file"));
    parser.addOption(addRoomsOption);
    QCommandLineOption contextDelayOption(
        QStringLiteral("context-delay-ms"),
        QStringLiteral("Answers every commenter-context lookup that many milliseconds late, and prints every "
                       "second \"context <received> <answered> <under way> <most under way>\" on standard error."),
        QStringLiteral("milliseconds"));
    parser.addOption(contextDelayOption);
    // Ends the process itself on `--help` or an unknown option, so options have to be added above
    // this call.
    parser.process(app);

    QJsonObject fixture = parser.isSet(fixtureOption) ? FakeBackend::loadFixture(parser.value(fixtureOption))
                                                            : FakeBackend::defaultFixture();
    // An empty object is the failure signal here, whichever of the two sources it came from.
    if (fixture.isEmpty()) {
        QTextStream(stderr) << "backend double: the fixture could not be read\n";
        return 2;
    }
    // An absent option or text that is no number converts to 0, and the demo is then skipped
    // without a message, as it is for a negative count.
    const qsizetype demoTags = parser.value(demoOption).toLongLong();
    if (demoTags > 0) {
        // Capped: a request for 250000 rows yields 100000.
        addSortingDemo(fixture, std::min<qsizetype>(demoTags, 100'000), QDateTime::currentDateTime());
        addShopeeDemoRooms(fixture);
    }
    if (parser.isSet(remarkDemoOption))
        FakeRemarkDemo::seed(fixture, QDateTime::currentDateTime());
    // The option may be repeated; the files are applied in the order given, each on top of the
    // rooms added before it.
    for (const QString &file : parser.values(addRoomsOption)) {
        QFile rooms(file);
        const QJsonDocument document =
            rooms.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(rooms.readAll()) : QJsonDocument();
        // One test covers a file that does not open, broken JSON and a top-level object, since
        // none of them gives an array. An empty array passes and adds no rooms.
        if (!document.isArray()) {
            QTextStream(stderr) << "backend double: " << file << " holds no room list\n";
            return 2;
        }
        addDemoRooms(fixture, document.array());
    }
    FakeBackend backend;
    if (parser.isSet(stateOption) && !backend.keepTokensIn(parser.value(stateOption))) {
        QTextStream(stderr) << "backend double: the state file " << parser.value(stateOption) << " could not be read\n";
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range is tested before the cast, which would otherwise turn 70000 into 4464. The `||`
    // chain also keeps `start` from running with a port that did not parse.
    if (!portOk || port > 65535 || !backend.start(fixture, quint16(port))) {
        QTextStream(stderr) << "backend double: cannot listen on 127.0.0.1:" << parser.value(portOption) << '\n';
        return 2;
    }
    if (parser.isSet(roomPicturesOption))
        seedRoomPictures(backend);
    // Declared outside the block so that it still exists while `app.exec()` runs; without the
    // option it is not started.
    QTimer contextReport;
    if (parser.isSet(contextDelayOption)) {
        // Text that is no number gives 0, -5 becomes 0 and 300000 becomes 120000. A delay of 0
        // still installs the counting route and the report.
        const int delay = std::clamp(parser.value(contextDelayOption).toInt(), 0, 120'000);
        const QByteArray path = "/app/cvLiveTag/getLiveDanmuUserContext";
        struct Counts {
            qint64 received = 0, answered = 0;
            int underWay = 0, most = 0;
        };
        // Shared by the route, the pending single shots and the report, which all outlive this
        // block. The counters are plain integers, so these callbacks must stay on one thread.
        auto counts = std::make_shared<Counts>();
        // Fetched before the wrapper is registered under the same path, because the wrapper calls
        // it to build the real answer.
        const FakeBackend::Route route = backend.routeFor(path);
        backend.route(path, [route, delay, counts](const HttpRecordedRequest &request) {
            // The answer is computed on arrival and only its sending is put off, so it reflects
            // the state at the time of the request. Any delay the wrapped route had set is
            // overwritten.
            HttpResponse response = route(request);
            response.delayMs = delay;
            ++counts->received;
            // `underWay` is raised first, so the peak includes this request: with 2 under way and
            // a peak of 2, both become 3.
            counts->most = std::max(counts->most, ++counts->underWay);
            // The answer leaves about `delay` later; counted then as answered.
            QTimer::singleShot(delay, [counts] {
                // Moves one request from under way to answered, so received stays the sum of the
                // two.
                --counts->underWay;
                ++counts->answered;
            });
            return response;
        });
        QObject::connect(&contextReport, &QTimer::timeout, [counts] {
            // After 5 requests, 3 of them answered and at most 4 open at once, the line reads
            // "context 5 3 2 4".
            QTextStream(stderr) << "context " << counts->received << ' ' << counts->answered << ' ' << counts->underWay
                                << ' ' << counts->most << Qt::endl;
        });
        contextReport.start(1000);
    }
    if (parser.isSet(orderTemplatesOption))
        seedOrderTemplates(backend, QStringLiteral("demo"), parser.value(orderTemplatesOption).toInt());
    // Printed once `start` has succeeded, so with port 0 a caller can learn the address from here.
    // `Qt::endl` flushes, which lets a script reading through a pipe see it at once; the context
    // report goes to standard error and stays out of this output.
    QTextStream(stdout) << backend.baseURL().toString() << Qt::endl;
    return app.exec();
}
