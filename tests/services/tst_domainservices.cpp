/*
 * Checks the typed services (settings, live rooms, dashboard, blacklist, picking, profile) by
 * sending their calls through a real APIClient over HTTP to a FakeBackend that answers from a JSON
 * state and records what it received. One login at the start gives the shared client its token,
 * and the backend's state is put back to the fixture before each test function and data row. Tests
 * then look at both ends: the decoded answer the service returns, and the path, query and body the
 * backend recorded. The request record is separate from that reset, so tests that count requests
 * clear it first. Changes are confirmed by reading back through a second call, often through
 * another service than the one that wrote.
 */
#include "api/APIError.h"
#include "api/APIPath.h"
#include "support/TaskWait.h"
#include "fakes/FakeBackend.h"
#include "services/DomainServices.h"

#include "platform/UserDefaults.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_domainservices {

namespace {
const QString kPost = u"POST"_qs;

// The APIError that `run` ends with, if any.
template <typename F>
std::optional<APIError> apiErrorOf(F run)
{
    // Only APIError is caught here. Another exception type, such as the InvalidPathSegmentError
    // thrown for a bad id, passes through and fails the calling test instead of being mistaken for
    // a server answer. The error is returned as a copy, so it can be inspected after the handler
    // has ended.
    try {
        run();
    } catch (const APIError &error) {
        return error;
    }
    return std::nullopt;
}

// QJsonValue::toObject gives an empty object when the body is not a JSON object, so a malformed
// body shows up as a failed comparison with the expected keys and not as an exception.
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

QStringList ids(const auto &rows)
{
    QStringList list;
    // A row without an id becomes an empty string and is not skipped, so the list keeps the number
    // and order of the rows and a missing id still breaks the comparison.
    for (const auto &row : rows)
        list.append(row.id.value_or(QString()));
    return list;
}

using ClientStep = std::function<void(const APIClient &)>;
} // namespace

} // namespace tst_domainservices
// Q_DECLARE_METATYPE specialises a template of Qt and must stand at global scope, which is why the
// namespace is closed above and opened again below. It also has to come before the first addColumn
// or QFETCH with these types.
Q_DECLARE_METATYPE(tst_domainservices::ClientStep)
Q_DECLARE_METATYPE(LiveTagPageRequest)
Q_DECLARE_METATYPE(BlacklistQueryRequest)

namespace tst_domainservices {

// Qt Test runs the private slots in the order they are declared. A slot named with the suffix
// _data fills the table for the slot of the same name, and init() runs again before each of its
// rows. The type given to addColumn must be exactly the one QFETCH asks for, including the
// std::optional around a QString.
class TestDomainServices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The backend has to be listening before baseURL() is used below. A failed check in
        // initTestCase makes Qt Test skip the remaining test functions, so they can rely on
        // m_client holding a value.
        QVERIFY(m_backend.start());
        // The login goes through a temporary client that has no token yet. Its answer supplies the
        // token for the client that the tests share.
        const QJsonValue login = waitForTask(APIClient(m_backend.baseURL()).requestJson(
            u"/app/accountLogin"_qs, u"POST"_qs, AccountLoginRequest{u"demo"_qs, u"demo1234"_qs}.toJson()));
        m_client.emplace(m_backend.baseURL(), LoginResponse::fromJson(login).token);
        QVERIFY(m_defaults.isValid());
        // Stored defaults are redirected to a file in the temporary directory, so the language key
        // written by exportLanguageDefault neither reads nor changes the settings of the person
        // running the tests. The directory must exist first, hence the check above.
        UserDefaults::standard().useFileForTesting(m_defaults.filePath(u"defaults.ini"_qs));
    }

    // Every test starts from the seeded state; the session stays.
    void init() { m_backend.state() = FakeBackend::defaultFixture(); }

    // Reads a room's configuration, changes one layout value, posts the whole configuration back
    // and reads it through a different service. This shows that a save neither drops layout keys
    // the client has no field for nor loses the edit.
    void roomConfigurationRoundTrip()
    {
        SettingsService settings(*m_client);
        const RoomSetting setting = waitForTask(settings.getRoomSetting(u"room-tt"_qs));
        QCOMPARE(setting.resolvedCommentTemplateIds(), QStringList({u"dt-1"_qs, u"dt-2"_qs}));
        TagLayout layout = TagLayout::parse(setting.templateLayout);
        // Keys that TagLayout does not model are kept in extra and written out again by
        // jsonString(). Without that, saving from this client would erase data that another client
        // had put in the layout.
        QVERIFY(layout.extra.contains(u"futureKey"_qs));
        layout.setOutputMode(PrinterOutputMode::wholePage);

        RoomSettingUpdateRequest update;
        update.id = *setting.id;
        // updatedTime is the value the backend uses to recognise a stale copy. It must be sent
        // back as it was read. The first save is accepted with it, and the second save with the
        // same value is refused further down.
        update.updatedTime = setting.updatedTime;
        update.templateId = *setting.templateId;
        update.templateLayout = layout.jsonString();
        update.danmuTemplate = setting.resolvedCommentTemplateIds().join(u',');
        // The mapping ids must be sent along even though they are unchanged: a save without them
        // unbinds the room's mappings, as the end of rebindReadsBack shows. Both id lists travel
        // as one comma separated text, here "dt-1,dt-2" for the templates.
        update.danmuMapping = setting.resolvedCommentMappingIds().join(u',');
        update.firstOrderPostage = *setting.firstOrderPostage;
        waitForTask(m_client->requestVoid(u"/app/cvUserRoom/updateCvUserRoomPostage"_qs, u"POST"_qs, update.toJson()));

        // The unknown layout key and the new output mode come back from the service.
        const RoomPrintConfigResponse config = waitForTask(LiveRoomsService(*m_client).getUserRoomPostage(u"room-tt"_qs));
        const TagLayout stored = TagLayout::parse(config.templateLayout);
        QCOMPARE(stored.extra.value(u"futureKey"_qs), layout.extra.value(u"futureKey"_qs));
        QCOMPARE(stored.outputMode(), PrinterOutputMode::wholePage);
        QCOMPARE(stored.elements.size(), 2);
        // Unknown keys are preserved inside the single elements as well, not just at the top level
        // of the layout.
        QVERIFY(stored.elements[1].extra.contains(u"id"_qs));

        // A second save from the stale copy is refused as a conflict.
        bool conflict = false;
        // The error itself is needed, because the save policy has to classify it as a conflict. If
        // the second save went through, the flag would stay false and the check after the block
        // would fail.
        try {
            waitForTask(m_client->requestVoid(u"/app/cvUserRoom/updateCvUserRoomPostage"_qs, u"POST"_qs, update.toJson()));
        } catch (const APIError &error) {
            conflict = RoomConfigurationSavePolicy::isConflict(error);
        }
        QVERIFY(conflict);
    }

    void idsAreOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("slash") << u"a/b"_qs << QByteArray("/api/app/cvLiveTag/getUserRoomPostage/a%2Fb");
        QTest::newRow("space") << u"a b"_qs << QByteArray("/api/app/cvLiveTag/getUserRoomPostage/a%20b");
        // The character is encoded as its three UTF-8 bytes, E6 88 BF, and each byte becomes one
        // percent escape.
        QTest::newRow("chinese") << u"房"_qs << QByteArray("/api/app/cvLiveTag/getUserRoomPostage/%E6%88%BF");
    }
    void idsAreOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, path);
        // The record still holds the requests of earlier tests and rows, so it is emptied to make
        // the count of one below refer to this call alone.
        m_backend.clearRequests();
        // The fixture has no room with these ids, so the call ends in an APIError. The request was
        // sent all the same, and its recorded path is what this test is about.
        QVERIFY_THROWS_EXCEPTION(APIError, waitForTask(LiveRoomsService(*m_client).getUserRoomPostage(id)));
        QCOMPARE(m_backend.requests().size(), 1);
        // The recorded path carries the /api prefix and is still percent-encoded. With "a/b", an
        // unescaped slash would give two segments and reach a different route. Note that
        // requestsTo() and script() are given paths without that prefix.
        QCOMPARE(m_backend.requests().first().path, path);
        QVERIFY(m_backend.requests().first().body.isEmpty());
    }

    // An id that cannot be a path segment is rejected on the client with its own exception type,
    // and the empty record proves that nothing went out.
    void emptyIdIsRefusedBeforeSending()
    {
        m_backend.clearRequests();
        QVERIFY_THROWS_EXCEPTION(InvalidPathSegmentError, waitForTask(DashboardService(*m_client).queryRoomsByUserId({})));
        // Escaping cannot help with "..", because percent-encoding leaves dots as they are and the
        // segment would still mean one step up in the path.
        QVERIFY_THROWS_EXCEPTION(InvalidPathSegmentError, waitForTask(BlacklistService(*m_client).getBlackById(u".."_qs)));
        QVERIFY(m_backend.requests().isEmpty());
    }

    void exportSortBatch()
    {
        m_backend.clearRequests();
        const APIDownload file = waitForTask(PickService(*m_client).exportSortBatch(
            u"batch/1"_qs, u"zh_CN"_qs, QTimeZone("Etc/GMT+8")));
        QCOMPARE(file.suggestedFilename, u"batch.xlsx"_qs);
        const auto request = m_backend.requests().last();
        QCOMPARE(request.path, QByteArray("/api/app/cvLiveTag/exportCvLiveTagExcel/batch%2F1"));
        // Two conversions are visible here: zh_CN is turned into the catalog code zh-Hans, and the
        // plus sign of the zone is sent as %2B because a bare plus in a query is commonly read as
        // a space. The slash may stay in a query, whereas in the path above the one in the batch
        // id had to become %2F.
        QCOMPARE(request.query, QByteArray("language=zh-Hans&timeZone=Etc/GMT%2B8"));
    }

    // An expected value without content means that no usable name is left. Folders are cut off
    // first, for slashes as well as backslashes, and then control characters and leading dots and
    // spaces go.
    void safeFileName_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("plain") << u"a.xlsx"_qs << std::optional<QString>(u"a.xlsx"_qs);
        QTest::newRow("traversal") << u"../../etc/x.xlsx"_qs << std::optional<QString>(u"x.xlsx"_qs);
        QTest::newRow("windows") << u"C:\\tmp\\y.xlsx"_qs << std::optional<QString>(u"y.xlsx"_qs);
        // The last part after the slash is "..", and once its dots are stripped nothing remains,
        // so there is no name at all.
        QTest::newRow("dots") << u"dir/.."_qs << std::optional<QString>();
        QTest::newRow("control") << u"a\nb.xlsx"_qs << std::optional<QString>(u"ab.xlsx"_qs);
        QTest::newRow("leading dot") << u".hidden.xlsx"_qs << std::optional<QString>(u"hidden.xlsx"_qs);
        // The part after the folder is " ..xlsx". Stripping the leading space and both dots leaves
        // "xlsx", which is then a name without an extension.
        QTest::newRow("dots after folder") << u"dir/ ..xlsx"_qs << std::optional<QString>(u"xlsx"_qs);
        QTest::newRow("dots and spaces") << u" . .. "_qs << std::optional<QString>();
        // A file system takes at most 255 bytes for a name: the stem is shortened, the extension kept.
        QTest::newRow("long latin") << QString(300, u'a') + u".xlsx"_qs
                                    << std::optional<QString>(QString(250, u'a') + u".xlsx"_qs);
        // The limit counts UTF-8 bytes, not characters. This character takes 3 bytes, so 83 of
        // them make 249, and with the 5 bytes of ".xlsx" the name has 254. One more would give
        // 257.
        QTest::newRow("long chinese") << QString(100, u'表') + u".xlsx"_qs
                                      << std::optional<QString>(QString(83, u'表') + u".xlsx"_qs);
        QTest::newRow("long without extension") << QString(300, u'b') << std::optional<QString>(QString(255, u'b'));
        // An extension that is itself too long cannot be kept whole. The name is then cut at the
        // end like one without an extension: 2 bytes for "a." and 253 for the rest make 255.
        QTest::newRow("long extension") << u"a."_qs + QString(300, u'x')
                                        << std::optional<QString>(u"a."_qs + QString(253, u'x'));
        // The emoji is a thumb plus a skin tone, two code points of 4 bytes each, so one unit
        // takes 8 bytes. With 1 byte for "a", 31 units of 248 and 5 for the extension the name has
        // 254 bytes; a 32nd unit would make 262.
        QTest::newRow("emoji kept whole") << u"a"_qs + u"👍🏽"_qs.repeated(40) + u".xlsx"_qs
                                          << std::optional<QString>(u"a"_qs + u"👍🏽"_qs.repeated(31) + u".xlsx"_qs);
    }
    void safeFileName()
    {
        QFETCH(QString, suggested);
        QFETCH(std::optional<QString>, expected);
        const auto name = PickService::safeFileName(suggested);
        QCOMPARE(name, expected);
        if (name)
            QVERIFY(name->toUtf8().size() <= 255);
    }

    // A broad pass over the services, checked against values from the fixture. The steps share one
    // state, so their order matters: live-1 has to be started before it is finished, and the
    // blacklist entry is read before its event is deleted.
    void everyServiceCallWorksAgainstTheDouble()
    {
        SettingsService settings(*m_client);
        QCOMPARE(waitForTask(settings.getRooms(u"10001"_qs)).size(), 3);
        QCOMPARE(waitForTask(settings.getTagTemplates(u"10001"_qs)).size(), 2);
        QCOMPARE(waitForTask(settings.getTagTemplate(u"tpl-2"_qs)).displayName(), u"小标签"_qs);
        QCOMPARE(waitForTask(settings.getCommentTemplate(u"dt-1"_qs)).size(), 2);
        QCOMPARE(waitForTask(settings.getMappings(u"10001"_qs)).size(), 1);
        QCOMPARE(waitForTask(settings.getBlacklistSetting(u"10001"_qs)).blackLevel, 3);

        LiveRoomsService live(*m_client);
        const auto rooms = waitForTask(live.queryRoomsByUserId(u"10001"_qs));
        QCOMPARE(rooms[1].identitySummary(), u"Shopee UID：123456"_qs);
        QCOMPARE(rooms[2].displayName(), u"Facebook 主页"_qs);
        // The ids in the answer are used for the next step, so finishLive closes the very session
        // that startLive reported and the record id is not written down twice as an assumption.
        const auto started = waitForTask(
            live.startLive({u"10001"_qs, u"room-tt"_qs, rooms[0].displayName(), LiveStartContext::make()}));
        QCOMPARE(started.resolvedLiveRecordId(), u"live-1"_qs);
        QCOMPARE(started.resolvedSortBatchId(), u"batch-open-0"_qs);
        waitForTask(live.finishLive(started.resolvedLiveRecordId()));
        const auto context =
            waitForTask(live.getLiveDanmuUserContext({u"room-tt"_qs, u"tt-user-0001"_qs, u"batch-open-0"_qs}));
        QCOMPARE(context.orderNumber, u"1"_qs);
        QCOMPARE(context.blackLevel, 2);
        QCOMPARE(context.normalizedCreatedUsers(), QSet<QString>({u"10001"_qs}));
        QCOMPARE(waitForTask(live.buildLegacyPrintCommands(QJsonObject())).size(), 2);

        DashboardService dashboard(*m_client);
        // Counted by the double from its tag rows: six buyers, one point per asked day.
        QCOMPARE(waitForTask(dashboard.currentUserStats()).orderCount, 6);
        // Both end days are included, so 1 to 7 January gives seven points, with zeros for days
        // without orders. The two days with 3 each add up to the 6 orders checked in the line
        // before.
        QCOMPARE(waitForTask(dashboard.tagTrend({u"2026-01-01"_qs, u"2026-01-07"_qs})).series->first().data,
                 QList<double>({0, 3, 3, 0, 0, 0, 0}));
        const auto aggregate = waitForTask(dashboard.latestSortBatch(u"0"_qs));
        QCOMPARE(aggregate.notComplete->id, u"batch-open-0"_qs);
        QVERIFY(aggregate.historyCompletedPage->rows().first().isCompleted());
        QCOMPARE(waitForTask(dashboard.shortBlacklist({})).resolvedTotal(), 2);

        BlacklistService blacklist(*m_client);
        const BlacklistItem entry = waitForTask(blacklist.getBlackById(u"black-1"_qs));
        QCOMPARE(entry.skipBillAmount, u"12.5"_qs);
        QCOMPARE(entry.details().size(), 1);
        waitForTask(blacklist.deleteBlackDetail(u"bd-1"_qs));
        QCOMPARE(waitForTask(ProfileService(*m_client).profile()).rooms->size(), 3);
    }

    // ---- settings service ----

    void legacyPrintRefusesFacebookRequests_data()
    {
        QTest::addColumn<QJsonValue>("source");
        QTest::addColumn<bool>("refused");
        QTest::newRow("no source") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("null source") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("page source")
            << QJsonValue(QJsonObject{{u"pageId"_qs, u"1001"_qs}, {u"liveVideoId"_qs, u"v-1"_qs}}) << true;
        QTest::newRow("empty source") << QJsonValue(QJsonObject()) << true;
        QTest::newRow("text source") << QJsonValue(u"facebook"_qs) << true;
    }
    void legacyPrintRefusesFacebookRequests()
    {
        QFETCH(QJsonValue, source);
        QFETCH(bool, refused);
        QJsonObject request{{u"userId"_qs, u"10001"_qs}, {u"userRoomId"_qs, u"room-fb"_qs}, {u"tags"_qs, QJsonArray()}};
        // Undefined stands for a key that is absent, which JSON itself cannot express as a value.
        // Null, by contrast, is inserted and must reach the backend as null.
        if (!source.isUndefined())
            request.insert(u"facebookSource"_qs, source);
        LiveRoomsService live(*m_client);
        m_backend.clearRequests();
        if (refused) {
            // The call is caught by hand because the message shown to the user is compared too. If
            // nothing is thrown, QFAIL ends the test at once.
            try {
                waitForTask(live.buildLegacyPrintCommands(request));
                QFAIL("a Facebook request must not take the legacy road");
            } catch (const CommentError &error) {
                QCOMPARE(error.userMessage(), LiveRoomsService::facebookLegacyPrintMessage);
            }
            // The refusal has to happen before sending; a request that had already gone out could
            // have been turned into print commands by the backend.
            QVERIFY(m_backend.requests().isEmpty());
        } else {
            QCOMPARE(waitForTask(live.buildLegacyPrintCommands(request)).size(), 2);
            QCOMPARE(m_backend.requests().size(), 1);
            QCOMPARE(bodyOf(m_backend.requests().first()), request); // posted unchanged
        }
    }

    // Each row holds the delete call, the path it must produce and a check that reads the
    // collection again. The steps receive the client as an argument, so the table needs no access
    // to the members of the test class.
    void deletesRemoveFromTheDouble_data()
    {
        QTest::addColumn<ClientStep>("remove");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<ClientStep>("check");
        // The lambdas capture this text by value, because the rows are run after this function has
        // returned and a reference would dangle.
        const QString user = u"10001"_qs;
        QTest::newRow("room")
            << ClientStep([](const APIClient &c) { waitForTask(SettingsService(c).deleteRoom(u"room-sp"_qs)); })
            << QByteArray("/api/app/cvUserRoom/deleteCvUserRoom/room-sp") << ClientStep([user](const APIClient &c) {
                   QCOMPARE(ids(waitForTask(SettingsService(c).getRooms(user))),
                            QStringList({u"room-tt"_qs, u"room-fb"_qs}));
                   // Its configuration went with it.
                   const auto error = apiErrorOf([&] { waitForTask(SettingsService(c).getRoomSetting(u"room-sp"_qs)); });
                   QVERIFY(error && error->kind() == APIError::Kind::business);
               });
        QTest::newRow("tag template")
            << ClientStep([](const APIClient &c) { waitForTask(SettingsService(c).deleteTagTemplate(u"tpl-2"_qs)); })
            << QByteArray("/api/app/cvTagTemplate/deleteCvTagTemplate/tpl-2") << ClientStep([user](const APIClient &c) {
                   QCOMPARE(ids(waitForTask(SettingsService(c).getTagTemplates(user))), QStringList({u"tpl-1"_qs}));
               });
        QTest::newRow("comment rule template")
            << ClientStep([](const APIClient &c) { waitForTask(SettingsService(c).deleteCommentTemplate(u"dt-2"_qs)); })
            << QByteArray("/api/app/danmuTemplate/deleteCvDanmuTemplate/dt-2") << ClientStep([](const APIClient &c) {
                   const auto templates = waitForTask(
                       c.request<QList<CommentTemplateItem>>(u"/app/danmuTemplate/getCvDanmuTemplate"_qs, kPost));
                   QCOMPARE(ids(templates), QStringList({u"dt-1"_qs}));
               });
        QTest::newRow("mapping")
            << ClientStep([](const APIClient &c) { waitForTask(SettingsService(c).deleteMapping(u"map-1"_qs)); })
            << QByteArray("/api/app/cvDanmuMapping/deleteCvDanmuMapping/map-1") << ClientStep([user](const APIClient &c) {
                   QVERIFY(waitForTask(SettingsService(c).getMappings(user)).isEmpty());
               });
        QTest::newRow("blacklist event")
            << ClientStep([](const APIClient &c) { waitForTask(BlacklistService(c).deleteBlackDetail(u"bd-2"_qs)); })
            << QByteArray("/api/app/cvBlackDetail/deleteCvBlackDetail/bd-2") << ClientStep([](const APIClient &c) {
                   // The entry's only event is gone, and the entry with it.
                   const auto page = waitForTask(BlacklistService(c).blacklistPage({}));
                   QCOMPARE(ids(page.rows()), QStringList({u"black-1"_qs}));
               });
    }
    // The request checks come before check(), since that step sends requests of its own and the
    // count would no longer be one. It also stands last because a failed QCOMPARE inside the
    // lambda returns only from the lambda, not from this function.
    void deletesRemoveFromTheDouble()
    {
        QFETCH(ClientStep, remove);
        QFETCH(QByteArray, path);
        QFETCH(ClientStep, check);
        m_backend.clearRequests();
        remove(*m_client);
        QCOMPARE(m_backend.requests().size(), 1);
        QCOMPARE(m_backend.requests().first().path, path);
        QVERIFY(m_backend.requests().first().body.isEmpty());
        // A delete has no body, so it must not announce a content type either.
        QVERIFY(!m_backend.requests().first().hasHeader("Content-Type"));
        check(*m_client);
    }

    // A business refusal reaches the caller with the backend's own message, and the single
    // recorded request shows that the client does not try again.
    void refusedDeleteIsPassedOnOnce()
    {
        m_backend.clearRequests();
        const auto error =
            apiErrorOf([&] { waitForTask(SettingsService(*m_client).deleteTagTemplate(u"tpl-404"_qs)); });
        QVERIFY(error);
        QCOMPARE(error->kind(), APIError::Kind::business);
        QCOMPARE(error->message(), u"记录不存在"_qs);
        QCOMPARE(m_backend.requests().size(), 1);
    }

    void pageQueriesAskForTheFirstHundred_data()
    {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("tag templates") << u"tagTemplates"_qs << QByteArray("/app/cvTagTemplate/getCvTagTemplatePage");
        QTest::newRow("mappings") << u"mappings"_qs << QByteArray("/app/cvDanmuMapping/getCvDanmuMappingPage");
    }
    void pageQueriesAskForTheFirstHundred()
    {
        QFETCH(QString, collection);
        QFETCH(QByteArray, path);
        QJsonArray items;
        // 150 entries are more than one page holds, so a result of 100 can come only from the page
        // size and not from the size of the collection.
        for (int i = 1; i <= 150; ++i)
            items.append(QJsonObject{{u"id"_qs, QString::number(i)}});
        m_backend.state().insert(collection, items);
        m_backend.clearRequests();
        SettingsService settings(*m_client);
        const qsizetype count = collection == u"mappings" ? waitForTask(settings.getMappings(u"10001"_qs)).size()
                                                          : waitForTask(settings.getTagTemplates(u"10001"_qs)).size();
        QCOMPARE(count, 100);
        // One request means that the service does not go on to a second page, so entries after the
        // hundredth are not returned. Whoever adds paging there has to change this test as well.
        const auto sent = m_backend.requestsTo(path);
        QCOMPARE(sent.size(), 1);
        // The whole body is compared, so an additional field would fail the test too. Pages are
        // counted from 1.
        QCOMPARE(bodyOf(sent.first()),
                 QJsonObject({{u"pageIndex"_qs, 1}, {u"pageSize"_qs, 100}, {u"userId"_qs, u"10001"_qs}}));
    }

    void emptyAnswersGiveEmptyLists_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<ClientStep>("read");
        const ClientStep templates = [](const APIClient &c) {
            QVERIFY(waitForTask(SettingsService(c).getTagTemplates(u"10001"_qs)).isEmpty());
        };
        const ClientStep mappings = [](const APIClient &c) {
            QVERIFY(waitForTask(SettingsService(c).getMappings(u"10001"_qs)).isEmpty());
        };
        const ClientStep rooms = [](const APIClient &c) {
            QVERIFY(waitForTask(LiveRoomsService(c).queryRoomsByUserId(u"10001"_qs)).isEmpty());
        };
        // Three shapes of an empty answer are covered: a page object without the list key, one
        // whose list is null, and a bare empty array. They must decode to an empty list and not
        // raise a decoding error.
        QTest::newRow("page without list") << QByteArray("/app/cvTagTemplate/getCvTagTemplatePage")
                                           << QJsonValue(QJsonObject{{u"total"_qs, 0}}) << templates;
        QTest::newRow("page with null list") << QByteArray("/app/cvDanmuMapping/getCvDanmuMappingPage")
                                             << QJsonValue(QJsonObject{{u"list"_qs, QJsonValue::Null}}) << mappings;
        QTest::newRow("rooms as empty array") << QByteArray("/app/cvUserRoom/queryRoomsByUserId/10001")
                                              << QJsonValue(QJsonArray()) << rooms;
    }
    void emptyAnswersGiveEmptyLists()
    {
        QFETCH(QByteArray, path);
        QFETCH(QJsonValue, data);
        QFETCH(ClientStep, read);
        // The scripted answer takes the place of the one the backend would build from its state,
        // which has templates, mappings and rooms and could not give these shapes.
        m_backend.script(path, FakeBackend::ok(data));
        read(*m_client);
    }

    // ---- live rooms: rebinding reads back ----

    void rebindReadsBack()
    {
        // Walks one room through successive bindings, each step starting from what the previous
        // one left. Both readers are consulted, because the print configuration and the room
        // settings must agree on what is bound.
        LiveRoomsService live(*m_client);
        SettingsService settings(*m_client);
        const QString room = u"room-tt"_qs;
        QCOMPARE(waitForTask(live.getUserRoomPostage(room)).danmuTemplateIds, QStringList({u"dt-1"_qs, u"dt-2"_qs}));

        waitForTask(live.updateRoomCommentTemplates({room, {u"dt-2"_qs}}));
        RoomPrintConfigResponse config = waitForTask(live.getUserRoomPostage(room));
        QCOMPARE(config.danmuTemplateIds, QStringList({u"dt-2"_qs}));
        // The print configuration holds one rule list per bound template, so binding one template
        // instead of two leaves one list. Its content shows that the rules were replaced along
        // with the ids.
        QCOMPARE(config.templateJsonVos->size(), 1);
        QCOMPARE(config.templateJsonVos->first().first().templateElement, u"BLOCK"_qs);
        QCOMPARE(waitForTask(settings.getRoomSetting(room)).resolvedCommentTemplateIds(), QStringList({u"dt-2"_qs}));

        // An empty selection unbinds everything.
        waitForTask(live.updateRoomCommentTemplates({room, {}}));
        config = waitForTask(live.getUserRoomPostage(room));
        QVERIFY(config.danmuTemplateIds.isEmpty());
        QVERIFY(config.templateJsonVos->isEmpty());

        const TagTemplateItem small = waitForTask(settings.getTagTemplates(u"10001"_qs)).at(1);
        // The layout is sent together with the template id. The width of 30 read back below shows
        // that the room took over the new layout and did not merely change the id.
        waitForTask(live.updateRoomTagTemplate({room, *small.id, *small.templateLayout}));
        config = waitForTask(live.getUserRoomPostage(room));
        QCOMPARE(config.templateId, small.id);
        QCOMPARE(TagLayout::parse(config.templateLayout).tagWidth, 30.0);

        // The mapping binding follows a save of the whole configuration.
        RoomSetting setting = waitForTask(settings.getRoomSetting(room));
        QCOMPARE(setting.resolvedCommentMappingIds(), QStringList({u"map-1"_qs}));
        RoomSettingUpdateRequest update;
        update.id = room;
        update.updatedTime = setting.updatedTime;
        update.templateId = *setting.templateId;
        update.templateLayout = *setting.templateLayout;
        // danmuMapping is left unset on purpose of the check below: the save replaces the whole
        // configuration, so the binding to map-1 disappears, while the template list, emptied
        // earlier, becomes dt-1.
        update.danmuTemplate = u"dt-1"_qs;
        waitForTask(m_client->requestVoid(u"/app/cvUserRoom/updateCvUserRoomPostage"_qs, kPost, update.toJson()));
        setting = waitForTask(settings.getRoomSetting(room));
        QVERIFY(setting.resolvedCommentMappingIds().isEmpty());
        // The list itself must be present and empty. Asking only for the resolved ids would not
        // tell an empty list from one that is absent.
        QVERIFY(setting.danmuMappingIds->isEmpty());
        QCOMPARE(setting.resolvedCommentTemplateIds(), QStringList({u"dt-1"_qs}));
    }

    void roomInfoUpdateIsListed()
    {
        LiveRoomsService live(*m_client);
        waitForTask(live.updateRoomInfo({u"room-fb"_qs, u"10001"_qs, u"新主页"_qs, u" https://cdn.example/a.png\n"_qs}));
        // The recorded body is examined so that the trimming is proved to happen in the client.
        // The address was passed with a leading space and a trailing line break, and both are gone
        // before it is sent.
        const QJsonObject sent = bodyOf(m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomInfo").last());
        QCOMPARE(sent.value(u"roomUrl"_qs), QJsonValue(u"https://cdn.example/a.png"_qs));
        const RoomListItem room = waitForTask(live.queryRoomsByUserId(u"10001"_qs)).at(2);
        QCOMPARE(room.displayName(), u"新主页"_qs);
        QCOMPARE(room.roomUrl, u"https://cdn.example/a.png"_qs);
    }

    // ---- blacklist ----

    void blacklistPage_data()
    {
        QTest::addColumn<BlacklistQueryRequest>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<qint64>("total");
        // No user means the global list, while an empty text for name, level or platform means
        // that this filter is off.
        auto query = [](std::optional<QString> user, QString name = {}, QString level = {}, QString liveType = {}) {
            BlacklistQueryRequest q;
            q.userId = user;
            q.orderName = name;
            q.blackLevel = level;
            q.liveType = liveType;
            return q;
        };
        const QStringList both{u"black-1"_qs, u"black-2"_qs};
        QTest::newRow("global") << query(std::nullopt) << both << qint64(2);
        QTest::newRow("own") << query(u"10001"_qs) << QStringList{u"black-1"_qs} << qint64(1);
        QTest::newRow("name") << query(std::nullopt, u"乙"_qs) << QStringList{u"black-2"_qs} << qint64(1);
        QTest::newRow("level") << query(std::nullopt, {}, u"2"_qs) << QStringList{u"black-1"_qs} << qint64(1);
        QTest::newRow("platform") << query(std::nullopt, {}, {}, u"6"_qs) << QStringList{u"black-2"_qs} << qint64(1);
        // Filters are combined, not added up: user 10001 owns black-1 and platform 6 matches
        // black-2, so no row satisfies both.
        QTest::newRow("own on another platform") << query(u"10001"_qs, {}, {}, u"6"_qs) << QStringList() << qint64(0);
        // With one row per page, page 2 skips black-1 and shows black-2. The total stays 2 because
        // it counts the matches and not the rows of the page.
        BlacklistQueryRequest second = query(std::nullopt);
        second.pageIndex = 2;
        second.pageSize = 1;
        QTest::newRow("second page") << second << QStringList{u"black-2"_qs} << qint64(2);
    }
    void blacklistPage()
    {
        QFETCH(BlacklistQueryRequest, query);
        QFETCH(QStringList, rows);
        QFETCH(qint64, total);
        m_backend.clearRequests();
        const auto page = waitForTask(BlacklistService(*m_client).blacklistPage(query));
        QCOMPARE(ids(page.rows()), rows);
        QCOMPARE(page.resolvedTotal(), total);
        // The service has to post the query exactly as it serialises itself, without adding or
        // dropping a filter.
        QCOMPARE(bodyOf(m_backend.requests().last()), query.toJson().toObject());
    }

    // ---- sorting batches, tag rows, completion and blacklisting (the pages' calls) ----

    void liveTagPage_data()
    {
        QTest::addColumn<LiveTagPageRequest>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<qint64>("total");
        // An empty column key leaves the order to the backend's default, which with DESC lists the
        // newest row first. The rows below change single fields of such a query.
        auto query = [](QString batch, QString column, QString order) {
            LiveTagPageRequest q;
            q.userId = u"10001"_qs;
            q.sortBatchId = batch;
            q.orderColumnKey = column;
            q.orderType = order;
            return q;
        };
        QTest::newRow("newest first") << query(u"batch-open-0"_qs, {}, u"DESC"_qs)
                                      << QStringList{u"row-3"_qs, u"row-2"_qs, u"row-1"_qs} << qint64(3);
        LiveTagPageRequest remark = query(u"batch-open-0"_qs, u"orderNumber"_qs, u"ASC"_qs);
        remark.remarkPlatform = u"tiktok"_qs;
        // The window of 100000 days is about 273 years, so the fixture's rows stay inside it
        // whatever the date of the test run.
        remark.updatedWithinDays = 100000;
        QTest::newRow("order remark") << remark << QStringList{u"row-1"_qs, u"row-2"_qs, u"row-3"_qs} << qint64(3);
        LiveTagPageRequest search = query(u"batch-open-0"_qs, {}, u"DESC"_qs);
        search.searchKey = u"alice"_qs;
        QTest::newRow("search") << search << QStringList{u"row-2"_qs} << qint64(1);
        // In descending order the rows are row-3, row-2 and row-1. Pages of two put the first two
        // on page 1 and leave row-1 for page 2, with the total still at 3.
        LiveTagPageRequest second = query(u"batch-open-0"_qs, {}, u"DESC"_qs);
        second.pageIndex = 2;
        second.pageSize = 2;
        QTest::newRow("second page") << second << QStringList{u"row-1"_qs} << qint64(3);
        QTest::newRow("other batch") << query(u"batch-done-6"_qs, {}, u"DESC"_qs) << QStringList{u"row-6"_qs} << qint64(1);
    }
    void liveTagPage()
    {
        QFETCH(LiveTagPageRequest, query);
        QFETCH(QStringList, rows);
        QFETCH(qint64, total);
        const auto page = waitForTask(m_client->request<PageResponse<LiveTagItem>>(
            u"/app/cvLiveTag/getCvLiveTagPage"_qs, kPost, query.toJson()));
        QCOMPARE(ids(page.rows()), rows);
        QCOMPARE(page.resolvedTotal(), total);
    }

    // Follows one open batch from listing through blacklisting a buyer to completion. The steps
    // build on each other, and the batch must still be open when its rows are searched and the
    // buyer is blacklisted.
    void sortingBatchCalls()
    {
        const QString user = u"10001"_qs;
        SortBatchListRequest list{1, 10, user, u"0"_qs};
        auto aggregate = waitForTask(
            m_client->request<SortBatchAggregate>(u"/app/cvSortBatch/getAllCvSortBatchList"_qs, kPost, list.toJson()));
        QCOMPARE(aggregate.notComplete->id, u"batch-open-0"_qs);
        QCOMPARE(ids(aggregate.historyCompletedPage->rows()), QStringList({u"batch-done-0"_qs}));

        // Blacklisting the buyer of a row: the amount travels as text and the row turns blacklisted.
        const AddBlackRequest black{user, u"0"_qs, u"tag-2"_qs, u"1"_qs, u"跑单"_qs, u"12.5"_qs};
        waitForTask(m_client->requestVoid(u"/app/cvBlack/addCvBlack"_qs, kPost, black.toJson()));
        LiveTagPageRequest rowQuery;
        rowQuery.userId = user;
        rowQuery.sortBatchId = u"batch-open-0"_qs;
        rowQuery.searchKey = u"Alice"_qs;
        rowQuery.orderType = u"DESC"_qs;
        const auto rows = waitForTask(m_client->request<PageResponse<LiveTagItem>>(u"/app/cvLiveTag/getCvLiveTagPage"_qs,
                                                                                  kPost, rowQuery.toJson()));
        QCOMPARE(rows.rows().first().isBackList, true);
        // The new entry is looked up by owner and buyer name. One hit with the amount and remark
        // just sent shows that the blacklisting created a readable entry and did not just mark the
        // row.
        BlacklistQueryRequest own;
        own.userId = user;
        own.orderName = u"Alice"_qs;
        const auto entries = waitForTask(BlacklistService(*m_client).blacklistPage(own)).rows();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().skipBillAmount, u"12.5"_qs);
        QCOMPARE(entries.first().details().first().blackRemark, u"跑单"_qs);
        // The double holds the client to the wire format: a number is refused.
        QJsonObject numeric = black.toJson().toObject();
        // Only the type of the amount changes, from the text "12.5" to the number 12.5. The other
        // fields are those of the request that was accepted above.
        numeric.insert(u"skipBillAmount"_qs, 12.5);
        const auto refused =
            apiErrorOf([&] { waitForTask(m_client->requestVoid(u"/app/cvBlack/addCvBlack"_qs, kPost, numeric)); });
        QVERIFY(refused && refused->kind() == APIError::Kind::business);

        // Completing the open batch moves it into the history, newest first.
        waitForTask(m_client->requestVoid(u"/app/cvSortBatch/completeSortBatch"_qs, kPost,
                                          CompleteSortBatchRequest{u"batch-open-0"_qs, true}.toJson()));
        aggregate = waitForTask(DashboardService(*m_client).latestSortBatch(u"0"_qs));
        QVERIFY(!aggregate.notComplete);
        QCOMPARE(ids(aggregate.historyCompletedPage->rows()), QStringList({u"batch-open-0"_qs}));
        // latestSortBatch asks for a page of one, so just the newest completed batch is listed,
        // while the total counts both it and batch-done-0. The recorded body below confirms the
        // page size.
        QCOMPARE(aggregate.historyCompletedPage->resolvedTotal(), 2);
        QCOMPARE(bodyOf(m_backend.requests().last()),
                 QJsonObject({{u"pageIndex"_qs, 1}, {u"pageSize"_qs, 1}, {u"liveType"_qs, u"0"_qs}}));
    }

    // ---- settings saves (the settings workspace's and editors' calls) ----

    void settingsSaves()
    {
        // Saves go through the client directly, as the pages send them, and are read back through
        // SettingsService where it has a reader. A save request with an empty id adds an entry,
        // one with an id updates it.
        SettingsService settings(*m_client);
        const QString user = u"10001"_qs;

        // A new tag template, then an update of an existing one.
        const QString starter = TagLayout::starter().jsonString();
        waitForTask(m_client->requestVoid(u"/app/cvTagTemplate/addCvTagTemplate"_qs, kPost,
                                          TagTemplateSaveRequest{{}, u"新模板"_qs, user, starter}.toJson()));
        const auto templates = waitForTask(settings.getTagTemplates(user));
        // The fixture has two templates, so the added one makes three. It is appended at the end,
        // which is how its new id is found through last().
        QCOMPARE(templates.size(), 3);
        const TagTemplateDetail added = waitForTask(settings.getTagTemplate(*templates.last().id));
        QCOMPARE(added.displayName(), u"新模板"_qs);
        QCOMPARE(TagLayout::parse(added.templateLayout).elements.size(), 4);
        waitForTask(m_client->requestVoid(u"/app/cvTagTemplate/updateCvTagTemplate"_qs, kPost,
                                          TagTemplateSaveRequest{u"tpl-2"_qs, u"改名"_qs, user, starter}.toJson()));
        QCOMPARE(waitForTask(settings.getTagTemplate(u"tpl-2"_qs)).displayName(), u"改名"_qs);
        // Updating an id that does not exist must end in an APIError; it must not quietly create a
        // new template.
        QVERIFY(apiErrorOf([&] {
            waitForTask(m_client->requestVoid(u"/app/cvTagTemplate/updateCvTagTemplate"_qs, kPost,
                                              TagTemplateSaveRequest{u"tpl-404"_qs, {}, user, starter}.toJson()));
        }));

        // Comment rule templates: the rules read back by id after an add and an update.
        CommentRule symbol;
        symbol.templateElement = u"SYMBOL"_qs;
        symbol.elementValue = u"***"_qs;
        symbol.maxLength = 3;
        // The rules are themselves JSON text inside the JSON body. Hence listToJsonText on the way
        // out, and the check of maxLength on the way back to show that numbers survive the double
        // encoding.
        waitForTask(m_client->requestVoid(
            u"/app/danmuTemplate/addCvDanmuTemplate"_qs, kPost,
            CommentTemplateSaveRequest{{}, CommentRule::listToJsonText({symbol}), u"三个字"_qs}.toJson()));
        const auto rules = waitForTask(
            m_client->request<QList<CommentTemplateItem>>(u"/app/danmuTemplate/getCvDanmuTemplate"_qs, kPost));
        QCOMPARE(rules.size(), 3);
        QCOMPARE(rules.last().displayName(), u"三个字"_qs);
        QCOMPARE(waitForTask(settings.getCommentTemplate(*rules.last().id)).first().maxLength, 3);
        waitForTask(m_client->requestVoid(
            u"/app/danmuTemplate/updateCvDanmuTemplate"_qs, kPost,
            CommentTemplateSaveRequest{u"dt-1"_qs, CommentRule::listToJsonText({symbol}), {}}.toJson()));
        const auto updated = waitForTask(settings.getCommentTemplate(u"dt-1"_qs));
        // An update replaces the rule list and does not extend it: dt-1 had two rules in the
        // fixture and now has the single one that was sent.
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.first().templateElement, u"SYMBOL"_qs);

        // Mapping groups.
        const QString entries = MappingSaveRequest::entriesJsonText({{u"1"_qs, u"大"_qs, u"L"_qs}});
        waitForTask(m_client->requestVoid(u"/app/cvDanmuMapping/addCvDanmuMapping"_qs, kPost,
                                          MappingSaveRequest{{}, u"尺码"_qs, entries}.toJson()));
        waitForTask(m_client->requestVoid(u"/app/cvDanmuMapping/updateCvDanmuMapping"_qs, kPost,
                                          MappingSaveRequest{u"map-1"_qs, u"颜色二"_qs, entries}.toJson()));
        const auto mappings = waitForTask(settings.getMappings(user));
        // One mapping from the fixture and one added make two. The renamed map-1 keeps its place
        // at the front, so first() is the updated group and last() the new one.
        QCOMPARE(mappings.size(), 2);
        QCOMPARE(mappings.first().danmuMappingName, u"颜色二"_qs);
        QCOMPARE(MappingGroup::entriesFromJsonText(*mappings.last().danmuMappingElement).first().value, u"L"_qs);

        // The sort setting, read by both of its readers, then saved.
        const QString sortPath = u"/app/cvSortSetting/getCvSortSetting"_qs;
        // Two types decode the same answer, one for the editor's ranges and one for the refresh
        // flag, so a change in the backend's format has to suit both of them.
        SortSetting sort = waitForTask(m_client->request<SortSetting>(sortPath, kPost));
        QCOMPARE(sort.ranges().size(), 2);
        QCOMPARE(sort.ranges().at(1).start, u"51"_qs);
        QVERIFY(waitForTask(m_client->request<SortSettingResponse>(sortPath, kPost)).refreshesIndexNumber());
        ShelfRange shelf;
        shelf.code = u"C"_qs;
        shelf.start = u"1"_qs;
        shelf.end = u"9"_qs;
        // The id from the read is sent back with the save. The ranges are replaced as a whole, so
        // the two from the fixture give way to the single range C, and the flag goes from on to 0.
        waitForTask(m_client->requestVoid(u"/app/cvSortSetting/updateCvSortSetting"_qs, kPost,
                                          SortSettingSaveRequest{*sort.id, 0, {shelf}}.toJson()));
        sort = waitForTask(m_client->request<SortSetting>(sortPath, kPost));
        QCOMPARE(sort.ranges().size(), 1);
        QCOMPARE(sort.ranges().first().code, u"C"_qs);
        QCOMPARE(sort.isRefreshIndexNumber, 0);

        // The blacklist print filter.
        waitForTask(m_client->requestVoid(u"/app/cvBlackUserSetting/updateCvBlackUserSetting"_qs, kPost,
                                          BlacklistSettingSaveRequest{user, u"bs-1"_qs, 1, 5}.toJson()));
        // In the fixture the level is 3, as everyServiceCallWorksAgainstTheDouble checks, so a 5
        // here can only come from this save.
        const BlacklistSetting filter = waitForTask(settings.getBlacklistSetting(user));
        QCOMPARE(filter.isPrintFlag, 1);
        QCOMPARE(filter.blackLevel, 5);
    }

    void elementOptions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("tag") << u"/common/enum/tagElement"_qs
                             << QStringList{u"用户编号"_qs, u"弹幕昵称"_qs, u"弹幕用户名"_qs, u"扣数"_qs,
                                            u"用户流水号"_qs, u"时间"_qs, u"货架号"_qs, u"自定义文字"_qs};
        QTest::newRow("comment") << u"/common/enum/danmuElement"_qs
                                 << QStringList{u"数字"_qs, u"固定文字"_qs, u"任意文字"_qs, u"包含关键词"_qs,
                                                u"屏蔽关键词"_qs};
    }
    void elementOptions()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, labels);
        QStringList shown;
        // The labels are collected in the order received and compared as a list, so a changed
        // order fails the test just like a missing option.
        for (const auto &option : waitForTask(m_client->request<QList<SettingEnumOption>>(path, kPost)))
            shown.append(option.displayName());
        QCOMPARE(shown, labels);
    }

    // ---- export language ----

    void normalizeLanguage_data()
    {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QString>("language");
        QTest::newRow("none") << std::optional<QString>() << u"en"_qs;
        QTest::newRow("empty") << std::optional<QString>(u""_qs) << u"en"_qs;
        // The part before the first underscore or hyphen decides, and upper or lower case does not
        // matter. The catalog has a single Chinese entry, so zh-Hant-TW in the next row also
        // becomes zh-Hans.
        QTest::newRow("zh_CN") << std::optional<QString>(u"zh_CN"_qs) << u"zh-Hans"_qs;
        QTest::newRow("zh-Hant-TW") << std::optional<QString>(u"zh-Hant-TW"_qs) << u"zh-Hans"_qs;
        QTest::newRow("zh-Hans") << std::optional<QString>(u"zh-Hans"_qs) << u"zh-Hans"_qs;
        // tl is the code for Tagalog and is mapped to the catalog's fil. A language outside the
        // catalog, like pt-BR below, falls back to en, as do a missing and an empty code.
        QTest::newRow("tl_PH") << std::optional<QString>(u"tl_PH"_qs) << u"fil"_qs;
        QTest::newRow("FIL") << std::optional<QString>(u"FIL"_qs) << u"fil"_qs;
        QTest::newRow("ja-JP") << std::optional<QString>(u"ja-JP"_qs) << u"ja"_qs;
        QTest::newRow("EN-us") << std::optional<QString>(u"EN-us"_qs) << u"en"_qs;
        QTest::newRow("outside the catalog") << std::optional<QString>(u"pt-BR"_qs) << u"en"_qs;
    }
    void normalizeLanguage()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(QString, language);
        QCOMPARE(PickService::normalizeLanguage(code), language);
    }

    void exportLanguageDefault()
    {
        const QString key = u"nimbrel.app.language"_qs;
        UserDefaults::standard().setValue(key, u"km"_qs);
        QCOMPARE(PickService::defaultLanguage(), u"km"_qs);
        // A stored value is normalised as well, so a regional code left in the defaults still
        // yields a code from the catalog.
        UserDefaults::standard().setValue(key, u"zh_TW"_qs);
        QCOMPARE(PickService::defaultLanguage(), u"zh-Hans"_qs);
        // Without a stored language the system's decides, always as a catalog code.
        UserDefaults::standard().remove(key);
        const QStringList catalog{u"zh-Hans"_qs, u"en"_qs, u"ja"_qs, u"ko"_qs, u"id"_qs, u"th"_qs,
                                  u"vi"_qs,      u"ms"_qs, u"fil"_qs, u"km"_qs, u"my"_qs, u"lo"_qs};
        // The system language differs between machines, so the test can ask only for membership in
        // the catalog and not for a certain code.
        QVERIFY(catalog.contains(PickService::defaultLanguage()));
        // The export without a language carries the default.
        UserDefaults::standard().setValue(key, u"ko"_qs);
        m_backend.clearRequests();
        waitForTask(PickService(*m_client).exportSortBatch(u"batch-done-0"_qs, std::nullopt, QTimeZone("Asia/Shanghai")));
        QCOMPARE(m_backend.requests().last().query, QByteArray("language=ko&timeZone=Asia/Shanghai"));
        // The defaults belong to the whole run and are not put back by init(), so the key is
        // removed here by hand.
        UserDefaults::standard().remove(key);
    }

private:
    // Members are destroyed in reverse order, so the client goes before the backend it talks to.
    FakeBackend m_backend;
    // Optional because the address and the token are known only after the backend has started and
    // the login has been answered. The tests dereference it without a check and rely on
    // initTestCase having filled it.
    std::optional<APIClient> m_client;
    QTemporaryDir m_defaults;
};

NIMBREL_TEST_GUILESS_MAIN(TestDomainServices)

} // namespace tst_domainservices

#include "tst_domainservices.moc"
