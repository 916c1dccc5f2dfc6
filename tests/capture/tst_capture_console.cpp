// The local capture test console: its model against the TikTok double, and the application
// started with the console's command-line switches, reading its diagnostic lines.
#include "capture/LocalLiveTestModel.h"
#include "fakes/FakeTikTok.h"
#include "platform/UserDefaults.h"
#include "support/ClientLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QCoro/QCoroTimer>

namespace tst_capture_console {

namespace {
// The QTRY checks return as soon as their condition holds, so this long limit costs time only when
// a test fails.
constexpr int waitMs = 30'000;

// Everything in the comment is derived from the message id: chat(3) is user 503, "Viewer 3", with
// the text "comment 3". Different ids therefore also mean different viewers. Passing history as
// true marks a comment that the tests expect under initial() rather than among the subsequent
// ones.
FakeTikTokChat chat(quint64 id, bool history = false)
{
    FakeTikTokChat c;
    c.messageId = id;
    c.userId = 500 + id;
    c.nickname = u"Viewer "_qs + QString::number(id);
    c.text = u"comment "_qs + QString::number(id);
    c.history = history;
    return c;
}

// Answers queries with the next room of a list; a run emits its updates a little later.
class ListReceiver : public LocalLiveReceiver {
public:
    // The room list is shared through a pointer because the model gets its receivers from a
    // factory. Whichever receiver answers a query takes its room from the same list, so the second
    // query sees the second room. The script is copied, so every receiver plays it from the start.
    explicit ListReceiver(std::shared_ptr<QList<LocalLiveRoom>> rooms, QList<LocalLiveUpdate> script = {})
        : m_rooms(std::move(rooms)), m_script(std::move(script)) {}
    QCoro::Task<LocalLiveRoom> inspect(QString) override
    {
        // The list must not be empty here. Tests that query append one room per query; tests that
        // only connect leave the list empty.
        co_return m_rooms->takeFirst();
    }
    QCoro::Task<void> run(QString, LocalLiveEmit emitUpdate) override
    {
        // A QCoro task starts running as soon as it is called, so this suspension is what lets
        // perform(true) return before the first update is emitted. It gives a test time to call
        // stop() in between.
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(30));
        co_await std::move(pause);
        // There is no suspension between updates, so the whole script is delivered in one turn of
        // the event loop.
        for (const auto &update : m_script)
            emitUpdate(update);
    }
    // Cancelling does nothing on purpose as far as the script goes: a paused run can still emit
    // after stop(), which leaves it to the model to ignore late updates.
    void cancel() override {}

private:
    std::shared_ptr<QList<LocalLiveRoom>> m_rooms;
    QList<LocalLiveUpdate> m_script;
};

LocalLiveRoom makeRoom(QString id, QString input, QString name, QString title, std::optional<QString> avatar,
                       LocalLiveRoom::LiveState state)
{
    LocalLiveRoom room;
    room.id = std::move(id);
    room.input = std::move(input);
    room.name = std::move(name);
    room.title = std::move(title);
    room.avatar = std::move(avatar);
    room.state = state;
    return room;
}

// Anything that is not a JSON object is skipped, including the empty piece split() leaves after
// the final newline and other text a process may print. A count of the result is thus a count of
// diagnostic lines only.
QList<QJsonObject> parseLines(const QByteArray &output)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : output.split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            lines.append(document.object());
    }
    return lines;
}
} // namespace

// Each test gets a new double, an empty diagnostics buffer and empty defaults from init(). The
// settings folder lives as long as the test object, so the defaults file stays in place between
// tests.
class ConsoleTest : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTikTok> fake;
    // Filled by the sink installed in init(), so it holds only lines from models in this process.
    // The started application is read through its standard output instead.
    QByteArray diagnostics;
    // Under the test's own home, which the test runner places in the build folder.
    QTemporaryDir settings{QDir::homePath() + u"/console-XXXXXX"_qs};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(settings.isValid());
        // This has to happen before the first init(), which removes every key it finds in the
        // standard defaults.
        UserDefaults::standard().useFileForTesting(settings.filePath(u"defaults.ini"_qs));
    }

    void init()
    {
        // The double must be running before its host names are read, and the variables must be set
        // before a test creates a model or starts the application, which inherits them.
        fake = std::make_unique<FakeTikTok>();
        QVERIFY(fake->start());
        qputenv("NIMBREL_TIKTOK_WEB_HOST", fake->webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", fake->pushHost().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", FakeTikTok::authorityFile().toUtf8());
        // The only room the double is given. The connection to "nobody" in
        // failuresAndLateUpdates() fails against this same setup.
        fake->setRoom({u"nimbrel.demo"_qs, 2, u"7"_qs, u"Demo"_qs, QString(), QString()});
        // A saved input takes precedence over the one passed to a model's constructor, so keys
        // left by an earlier test would change which room the next one asks for.
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
        diagnostics.clear();
        // The sink is reached by reference and outlives a single model, so one assignment covers
        // all models a test creates.
        LocalLiveTestModel::diagnosticSink() = [this](const QByteArray &line) { diagnostics += line; };
    }
    void cleanup() { fake.reset(); }

    void queryThenConnectCountsComments()
    {
        // The first frame carries the two history comments, which become initial(); the frames
        // added below carry only new ones.
        QList<QByteArray> frames = {FakeTikTok::chatFrame({chat(1, true), chat(2, true)})};
        QList<FakeTikTokChat> many;
        // Ids 3 to 502 are 500 comments, which with the two history comments makes the total of
        // 502 checked below.
        for (quint64 id = 3; id <= 502; ++id)
            many.append(chat(id));
        // Fifty comments per frame gives ten frames, eleven with the history frame.
        for (qsizetype i = 0; i < many.size(); i += 50)
            frames.append(FakeTikTok::chatFrame(many.mid(i, 50)));
        fake->setFramesOnEnter(frames);

        // The spaces, the @ and the capitals are there to be normalised: after the query the input
        // reads "nimbrel.demo".
        LocalLiveTestModel model(u"TikTok"_qs, u" @Nimbrel.Demo "_qs);
        QVERIFY(model.canConnect());
        model.perform(false);
        QVERIFY(model.checking());
        QTRY_VERIFY_WITH_TIMEOUT(!model.checking(), waitMs);
        QCOMPARE(model.status(), u"房间已保存 · 直播中"_qs);
        QCOMPARE(model.input(), u"nimbrel.demo"_qs);
        QCOMPARE(model.savedRooms().size(), 1);
        // A successful query alone writes no diagnostic line; lines come with the connection that
        // follows.
        QVERIFY(diagnostics.isEmpty());

        model.perform(true);
        QTRY_COMPARE_WITH_TIMEOUT(model.total(), 502, waitMs);
        QCOMPARE(model.initial(), 2);
        QVERIFY(model.connected());
        // The total keeps counting past what the list holds. With the oldest comment first, ids 1
        // and 2 have been dropped and 3 to 502 remain.
        QCOMPARE(model.comments().comments().size(), size_t(LocalLiveTestModel::commentLimit));
        QCOMPARE(model.comments().comments().front().id, u"3"_qs);
        model.stop();
        QVERIFY(!model.running());
        QCOMPARE(model.status(), u"未连接"_qs);

        const QList<QJsonObject> lines = parseLines(diagnostics);
        QCOMPARE(lines.first().value(u"kind"_qs).toString(), u"status"_qs);
        QCOMPARE(lines.first().value(u"message"_qs).toString(), u"正在查询 TikTok 主播资料和开播状态"_qs);
        // The whole object is compared, so an extra or missing key fails too. Subsequent is the
        // total less the initial comments: 502 - 2 = 500.
        QCOMPARE(lines.last(), (QJsonObject{{u"kind"_qs, u"stopped"_qs}, {u"platform"_qs, u"TikTok"_qs},
                                            {u"total"_qs, 502}, {u"initial"_qs, 2}, {u"subsequent"_qs, 500}}));
        // The seventh comment's line, keys in sorted order.
        QVERIFY(diagnostics.contains(
            R"({"initial":2,"kind":"comment_count","platform":"TikTok","subsequent":5,"total":7})" "\n"));

        // A new model restores the input and the saved room, with its state unknown.
        LocalLiveTestModel again(u"TikTok"_qs, u"other"_qs);
        // The stored input wins over the "other" passed to the constructor.
        QCOMPARE(again.input(), u"nimbrel.demo"_qs);
        QVERIFY(again.room());
        QCOMPARE(again.room()->state, LocalLiveRoom::LiveState::unknown);
        again.forget();
        QVERIFY(again.savedRooms().isEmpty());
        QCOMPARE(again.input(), QString());
        // Forgetting removes the key itself instead of storing an empty string under it.
        QVERIFY(!UserDefaults::standard().contains(u"local-live-input-TikTok"_qs));
    }

    void failuresAndLateUpdates()
    {
        LocalLiveTestModel model(u"TikTok"_qs, u"nobody"_qs);
        model.perform(true);
        QTRY_VERIFY_WITH_TIMEOUT(!model.running(), waitMs);
        QCOMPARE(model.status(), u"连接未完成或已断开"_qs);
        QCOMPARE(model.errorText(), u"无法查询该 TikTok 主播，请检查 ID 或稍后重试。"_qs);
        QVERIFY(diagnostics.contains(R"("kind":"error")"));

        // Stopping a query leaves no error and no line; blank input does nothing.
        diagnostics.clear();
        model.setInput(u"nimbrel.demo"_qs);
        model.perform(false);
        // Called before the event loop runs again, so the query is still open. The wait that
        // follows leaves time for a late answer to show up as a line.
        model.stop();
        QTest::qWait(200);
        QVERIFY(diagnostics.isEmpty());
        model.setInput(u"  \n"_qs);
        QVERIFY(!model.canConnect());
        // Blank input is refused inside perform() as well, not only through canConnect().
        model.perform(true);
        QVERIFY(!model.running());

        LocalLiveTestModel shopee(u"Shopee"_qs, u"https://s.shopee.sg/x"_qs);
        QVERIFY(shopee.available());
    }

    // A development build without the Shopee double says so and starts no receiver, for a query
    // and a connection alike; with the double named, the same tab connects through it.
    void shopeeWithoutItsDoubleSaysSo()
    {
        const QByteArray standIn = qgetenv("NIMBREL_SHOPEE_HOSTS");
        qunsetenv("NIMBREL_SHOPEE_HOSTS");
        const auto restore = qScopeGuard([&] {
            if (!standIn.isNull())
                qputenv("NIMBREL_SHOPEE_HOSTS", standIn);
        });
        LocalLiveTestModel shopee(u"Shopee"_qs, u"https://sg.shp.ee/demo"_qs);
        QVERIFY(shopee.available() && shopee.canConnect());
        const QJsonObject line{{u"kind"_qs, u"error"_qs},
                               {u"message"_qs, LocalLiveTestModel::missingShopeeDoubleText()},
                               {u"platform"_qs, u"Shopee"_qs}};
        // Clearing the buffer each time means both a query and a connection must write exactly one
        // line, so the second refusal is reported just like the first.
        for (const bool connect : {false, true}) {
            diagnostics.clear();
            shopee.perform(connect);
            // Nothing waits between perform() and these checks: the refusal is complete when the
            // call returns.
            QVERIFY(!shopee.running());
            QVERIFY(!shopee.checking());
            QCOMPARE(shopee.status(), u"未连接"_qs);
            QCOMPARE(shopee.errorText(), LocalLiveTestModel::missingShopeeDoubleText());
            QCOMPARE(parseLines(diagnostics), QList<QJsonObject>{line});
        }

        // A line's message is written in the interface language the application gives.
        LocalLiveTestModel::messageTranslator() = [](const QString &text) -> QString { return u"[th] "_qs + text; };
        // The translator is shared by all models in the process, so it is set back to returning
        // its input even if a check below leaves the function early.
        const auto untranslated = qScopeGuard([] { LocalLiveTestModel::messageTranslator() = [](const QString &t) { return t; }; });
        diagnostics.clear();
        shopee.perform(true);
        QCOMPARE(parseLines(diagnostics).value(0).value(u"message"_qs).toString(),
                 u"[th] "_qs + LocalLiveTestModel::missingShopeeDoubleText());
        // The status the view shows stays the catalog key it translates.
        QCOMPARE(shopee.errorText(), LocalLiveTestModel::missingShopeeDoubleText());

        // Named, the double is what the tab reaches: the connection starts.
        qputenv("NIMBREL_SHOPEE_HOSTS", "127.0.0.1:9");
        // The checks follow without waiting, so this tests that the connection starts and clears
        // the earlier error, not what comes of it.
        shopee.perform(true);
        QVERIFY(shopee.running());
        QVERIFY(!shopee.hasError());
        shopee.stop();
    }

    // Each row gives the second query's answer and the fields expected after it is merged into the
    // first. Except for Shopee, the first room is named "Name", titled "Title", has the avatar
    // "av" and is live.
    void savingMergesWithTheSavedRoom_data()
    {
        using S = LocalLiveRoom::LiveState;
        QTest::addColumn<LocalLiveRoom>("second");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("empty name kept") << makeRoom(u"a"_qs, u"a"_qs, QString(), u"T2"_qs, u"av2"_qs, S::live) << u"Name"_qs
                                         << u"T2"_qs << u"av2"_qs;
        // An offline answer with an empty title keeps "Title", and an unset avatar keeps "av",
        // while the new name "N2" replaces the old one.
        QTest::newRow("title inherited when not live") << makeRoom(u"a"_qs, u"a"_qs, u"N2"_qs, QString(), {}, S::offline)
                                                       << u"N2"_qs << u"Title"_qs << u"av"_qs;
        // For a live room the empty title is taken as current and replaces "Title"; the unset
        // avatar still keeps "av".
        QTest::newRow("no title inherited when live") << makeRoom(u"a"_qs, u"a"_qs, u"N2"_qs, QString(), {}, S::live)
                                                      << u"N2"_qs << QString() << u"av"_qs;
        // The inputs "uid:123" and "uid:tw:123" differ but both rooms have the id 123, so they
        // must merge into one entry, which takes the newer input.
        QTest::newRow("Shopee uid with and without site")
            << makeRoom(u"123"_qs, u"uid:tw:123"_qs, u"Shop"_qs, QString(), {}, S::offline) << u"Shop"_qs << QString() << u"av"_qs;
    }
    void savingMergesWithTheSavedRoom()
    {
        QFETCH(LocalLiveRoom, second);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, avatar);
        // The form of the input selects the platform and the matching first room, so a new Shopee
        // row needs an input that starts with "uid:".
        const bool shopee = second.input.startsWith(u"uid:");
        auto rooms = std::make_shared<QList<LocalLiveRoom>>();
        rooms->append(makeRoom(shopee ? u"123"_qs : u"a"_qs, shopee ? u"uid:123"_qs : u"a"_qs, u"Name"_qs,
                               shopee ? QString() : u"Title"_qs, u"av"_qs, LocalLiveRoom::LiveState::live));
        rooms->append(second);
        const QString platform = shopee ? u"Shopee"_qs : u"TikTok"_qs;
        LocalLiveTestModel model(platform, u"a"_qs, [rooms] { return std::make_shared<ListReceiver>(rooms); });
        // The first query saves the starting room and the second merges into it. Waiting in
        // between keeps the order in which the rooms are taken from the list.
        model.perform(false);
        QTRY_VERIFY(!model.checking());
        model.perform(false);
        QTRY_VERIFY(!model.checking());
        QCOMPARE(model.savedRooms().size(), 1);
        const LocalLiveRoom saved = model.savedRooms().first();
        QCOMPARE(saved.name, name);
        QCOMPARE(saved.title, title);
        QCOMPARE(saved.avatar.value_or(QString()), avatar);
        // The input field follows the latest answer, so the Shopee row ends with "uid:tw:123".
        QCOMPARE(model.input(), second.input);
    }

    // Rooms 0 to 50 are 51 answers for 50 places. The newest goes first, so the list runs from
    // "50" down to "1" and room "0" drops out.
    void savedRoomsKeepTheNewestFifty()
    {
        auto rooms = std::make_shared<QList<LocalLiveRoom>>();
        for (int i = 0; i < 51; ++i)
            rooms->append(makeRoom(QString::number(i), QString::number(i), u"N"_qs, QString(), {}, LocalLiveRoom::LiveState::offline));
        LocalLiveTestModel model(u"TikTok"_qs, u"x"_qs, [rooms] { return std::make_shared<ListReceiver>(rooms); });
        for (int i = 0; i < 51; ++i) {
            model.perform(false);
            QTRY_VERIFY(!model.checking());
        }
        QCOMPARE(model.savedRooms().size(), 50);
        QCOMPARE(model.savedRooms().first().id, u"50"_qs);
        QCOMPARE(model.savedRooms().last().id, u"1"_qs);
        QCOMPARE(model.status(), u"房间已保存 · 未开播"_qs);

        // Index 3 of 50, 49, 48, 47 is room "47". Selecting it stores the input at once but does
        // not move the room to the front, and its saved offline state is not trusted as current.
        model.select(3);
        QCOMPARE(model.input(), u"47"_qs);
        QCOMPARE(model.room()->state, LocalLiveRoom::LiveState::unknown);
        QCOMPARE(model.savedRooms().first().id, u"50"_qs);
        QCOMPARE(UserDefaults::standard().string(u"local-live-input-TikTok"_qs), std::optional(u"47"_qs));
        model.setInput(u"other"_qs);
        // The text no longer matches the selected room, so the room is dropped.
        model.inputChanged();
        QVERIFY(!model.room());
    }

    void updatesAfterStopChangeNothing()
    {
        LocalLiveComment comment;
        comment.id = u"1"_qs;
        comment.text = u"late"_qs;
        auto rooms = std::make_shared<QList<LocalLiveRoom>>();
        LocalLiveTestModel model(u"TikTok"_qs, u"x"_qs, [rooms, comment] {
            return std::make_shared<ListReceiver>(rooms, QList{LocalLiveUpdate::makeConnected(u"c"_qs),
                                                               LocalLiveUpdate::makeComment(comment)});
        });
        model.stop(); // idle: no line
        model.perform(true);
        QVERIFY(model.running());
        model.stop(); // running: one line
        // Well past the receiver's 30 ms pause, so the script would have been emitted by now.
        QTest::qWait(150);
        QCOMPARE(model.total(), 0);
        QVERIFY(!model.connected());
        const QList<QJsonObject> lines = parseLines(diagnostics);
        // One line for two stop() calls shows that the idle one wrote nothing, and that the late
        // connection and comment wrote nothing either.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().value(u"kind"_qs).toString(), u"stopped"_qs);

        // A run that ends by itself leaves its last status on screen.
        model.perform(true);
        // The same script now counts, since nothing stops the run. The status "c" comes from the
        // connected update and is not replaced by the text stop() sets.
        QTRY_COMPARE(model.total(), 1);
        QTRY_VERIFY(!model.running());
        QCOMPARE(model.status(), u"c"_qs);
    }

    // A viewer who keeps sending an endless name and comment is logged once per field, as in a
    // live, even with two tabs taking in the same viewers side by side.
    void cutsAreLoggedOncePerViewer()
    {
        // The counts below cover the whole log, so entries from earlier tests must go first.
        ClientLog::clear();
        QList<LocalLiveUpdate> script{LocalLiveUpdate::makeConnected(u"c"_qs)};
        for (int i = 0; i < 40; ++i) {
            LocalLiveComment comment;
            comment.id = QString::number(i);
            // Two viewers alternate, each sending 20 of the 40 comments in each tab.
            comment.userID = u"capped viewer "_qs + QString::number(i % 2);
            comment.userName = QString(100'000, u'n');
            comment.text = QString(100'000, u't');
            script.append(LocalLiveUpdate::makeComment(comment));
        }
        auto rooms = std::make_shared<QList<LocalLiveRoom>>();
        const auto receiver = [rooms, script] { return std::make_shared<ListReceiver>(rooms, script); };
        LocalLiveTestModel tiktok(u"TikTok"_qs, u"x"_qs, receiver);
        LocalLiveTestModel shopee(u"Shopee"_qs, u"y"_qs, receiver);
        tiktok.perform(true);
        shopee.perform(true);
        QTRY_COMPARE(tiktok.total(), 40);
        QTRY_COMPARE(shopee.total(), 40);
        const QString log = ClientLog::read();
        // Two matches, one per viewer, out of 80 oversized names across both tabs. A separate
        // record for each tab would give four.
        QCOMPARE(log.count(u"Viewer name cut from 100000"_qs), 2);
        QCOMPARE(log.count(u"Comment text cut from 100000"_qs), 2);
    }

    // The application itself, started as the console with autostart and diagnostics.
    void applicationPrintsItsDiagnostics()
    {
        // Comment 3 is in both frames but counts once, so the total is 5 and not 6: two initial
        // and three subsequent.
        fake->setFramesOnEnter({FakeTikTok::chatFrame({chat(1, true), chat(2, true), chat(3)}, true, 3),
                                FakeTikTok::chatFrame({chat(3), chat(4), chat(5)})});
        QProcess app;
        // This copy includes the host and certificate variables set in init(), which is how the
        // application finds the double.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A home of its own keeps the application's files away from the defaults used by the
        // models in this process. It is removed when the test returns.
        QTemporaryDir home(settings.filePath(u"home-XXXXXX"_qs));
        QVERIFY(home.isValid());
        environment.insert(u"HOME"_qs, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_qs, home.path() + u"/config"_qs);
        environment.insert(u"XDG_DATA_HOME"_qs, home.path() + u"/data"_qs);
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        // A Thai system, and no Shopee double.
        for (const QString &name : {u"LC_ALL"_qs, u"LC_MESSAGES"_qs, u"NIMBREL_SHOPEE_HOSTS"_qs})
            environment.remove(name);
        // LC_ALL and LC_MESSAGES override LANG, which is why they are removed above before it is
        // set.
        environment.insert(u"LANG"_qs, u"th_TH.UTF-8"_qs);
        environment.insert(u"LANGUAGE"_qs, u"th"_qs);
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(NIMBREL_APP_PATH),
                  {u"--local-live-test"_qs, u"--local-live-autostart"_qs, u"--local-live-diagnostics"_qs});
        QVERIFY(app.waitForStarted());
        QByteArray output;
        // Each poll appends what has arrived and then searches everything so far, because a single
        // read may end in the middle of a line.
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAllStandardOutput(),
                                  output.contains(R"("kind":"comment_count","platform":"TikTok","subsequent":3,"total":5})")),
                                 waitMs);
        // The ack travels on its own; the double reads it only while this loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(fake->receivedOfType(u"ack"_qs).size(), 1, waitMs);
        app.terminate();
        QVERIFY(app.waitForFinished(scaledWaitMs(waitMs)));
        // Picks up what the application wrote between the last poll and its exit; the checks below
        // need the complete output.
        output += app.readAllStandardOutput();
        // The console view loads and binds without a QML warning.
        const QByteArray errors = app.readAllStandardError();
        QVERIFY2(!errors.contains("LocalLiveTestView.qml"), errors.constData());
        // The Shopee tab starts too and says, in the interface's language, that its double is missing.
        QFile catalogFile(qEnvironmentVariable("NIMBREL_SOURCE_DIR") + u"/resources/localization/th.json"_qs);
        QVERIFY(catalogFile.open(QIODevice::ReadOnly));
        const QJsonObject thai = QJsonDocument::fromJson(catalogFile.readAll()).object();
        const auto inThai = [&thai](const QString &key) { return thai.value(key).toString(); };
        // A key missing from the catalog would come back as an empty string, so the translation is
        // checked to exist before lines are compared with it.
        QVERIFY(!inThai(LocalLiveTestModel::missingShopeeDoubleText()).isEmpty());
        QList<QJsonObject> lines;
        QList<QJsonObject> shopeeLines;
        // The two tabs write independently, so their lines may interleave in any order. Splitting
        // them by platform makes the order within each one testable.
        for (const QJsonObject &line : parseLines(output))
            (line.value(u"platform"_qs).toString() == u"Shopee" ? shopeeLines : lines).append(line);
        QCOMPARE(shopeeLines, (QList<QJsonObject>{{{u"kind"_qs, u"error"_qs},
                                                   {u"message"_qs, inThai(LocalLiveTestModel::missingShopeeDoubleText())},
                                                   {u"platform"_qs, u"Shopee"_qs}}}));
        // No Chinese is left in any line the console writes on a Thai system.
        static const QRegularExpression han(u"\\p{Han}"_qs);
        for (const QJsonObject &line : parseLines(output)) {
            // Compact JSON keeps non-ASCII characters as UTF-8 instead of escaping them, so the
            // pattern sees the actual text.
            const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
            QVERIFY2(!han.match(QString::fromUtf8(text)).hasMatch(), text.constData());
        }
        QStringList kinds;
        for (const QJsonObject &line : lines)
            kinds.append(line.value(u"kind"_qs).toString() + u'/' + line.value(u"platform"_qs).toString());
        // Two status lines, the connection, then one count for each of the five distinct comments;
        // the repeated comment 3 adds no line. Lines after these eight are not compared.
        QCOMPARE(kinds.mid(0, 8), (QStringList{u"status/TikTok"_qs, u"status/TikTok"_qs, u"connected/TikTok"_qs,
                                              u"comment_count/TikTok"_qs, u"comment_count/TikTok"_qs, u"comment_count/TikTok"_qs,
                                              u"comment_count/TikTok"_qs, u"comment_count/TikTok"_qs}));
        QCOMPARE(lines[0].value(u"message"_qs).toString(), inThai(u"正在查询 TikTok 主播资料和开播状态"_qs));
        QCOMPARE(lines[1].value(u"message"_qs).toString(), inThai(u"正在无签名连接 TikTok 弹幕"_qs));
        QVERIFY(!lines[1].value(u"message"_qs).toString().isEmpty());
        QVERIFY2(fake->protocolErrors().isEmpty(), qPrintable(fake->protocolErrors().join(u", ")));
        // Checked again after the application has exited, so a second ack read in the meantime
        // would fail here.
        QCOMPARE(fake->receivedOfType(u"ack"_qs).size(), 1);
    }
};

static int runConsoleTest(int argc, char **argv)
{
    // The console writes its lines only when the process was started with this switch.
    QList<char *> arguments(argv, argv + argc);
    // The application object takes char pointers to writable memory, so the switch is an array and
    // not a string literal.
    char diagnosticsSwitch[] = "--local-live-diagnostics";
    arguments.append(diagnosticsSwitch);
    // QCoreApplication keeps a reference to the count and uses the argument array for its whole
    // life, so both are locals declared before it.
    int count = int(arguments.size());
    QCoreApplication application(count, arguments.data());
    ConsoleTest test;
    // The test runner gets the original arguments, since Qt Test would reject the added switch as
    // an unknown option.
    return NimbrelTest::exec(&test, argc, argv);
}
NIMBREL_TEST_OWN_MAIN(runConsoleTest)

} // namespace tst_capture_console

#include "tst_capture_console.moc"
