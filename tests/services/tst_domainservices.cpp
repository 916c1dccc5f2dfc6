#include "api/APIError.h"
#include "api/APIPath.h"
#include "core/TaskWait.h"
#include "fakes/FakeBackend.h"
#include "services/DomainServices.h"

#include <QCoro/QCoroTask>
#include <QTest>

class TestDomainServices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        const QJsonValue login = waitForTask(APIClient(m_backend.baseURL()).requestJson(
            u"/app/accountLogin"_qs, u"POST"_qs, AccountLoginRequest{u"demo"_qs, u"demo1234"_qs}.toJson()));
        m_client.emplace(m_backend.baseURL(), LoginResponse::fromJson(login).token);
    }

    void roomConfigurationRoundTrip()
    {
        NativeSettingsService settings(*m_client);
        const NativeRoomSetting setting = waitForTask(settings.getRoomSetting(u"room-tt"_qs));
        QCOMPARE(setting.resolvedDanmuTemplateIds(), QStringList({u"dt-1"_qs, u"dt-2"_qs}));
        NativeTagLayout layout = NativeTagLayout::parse(setting.templateLayout);
        QVERIFY(layout.extra.contains(u"futureKey"_qs));
        layout.setOutputMode(NativePrinterOutputMode::wholePage);

        NativeRoomSettingUpdateRequest update;
        update.id = *setting.id;
        update.updatedTime = setting.updatedTime;
        update.templateId = *setting.templateId;
        update.templateLayout = layout.jsonString();
        update.danmuTemplate = setting.resolvedDanmuTemplateIds().join(u',');
        update.danmuMapping = setting.resolvedDanmuMappingIds().join(u',');
        update.firstOrderPostage = *setting.firstOrderPostage;
        waitForTask(m_client->requestVoid(u"/app/cvUserRoom/updateCvUserRoomPostage"_qs, u"POST"_qs, update.toJson()));

        // The unknown layout key and the new output mode come back from the service.
        const RoomPrintConfigResponse config = waitForTask(LiveRoomsService(*m_client).getUserRoomPostage(u"room-tt"_qs));
        const NativeTagLayout stored = NativeTagLayout::parse(config.templateLayout);
        QCOMPARE(stored.extra.value(u"futureKey"_qs), layout.extra.value(u"futureKey"_qs));
        QCOMPARE(stored.outputMode(), NativePrinterOutputMode::wholePage);
        QCOMPARE(stored.elements.size(), 2);
        QVERIFY(stored.elements[1].extra.contains(u"id"_qs));

        // A second save from the stale copy is refused as a conflict.
        bool conflict = false;
        try {
            waitForTask(m_client->requestVoid(u"/app/cvUserRoom/updateCvUserRoomPostage"_qs, u"POST"_qs, update.toJson()));
        } catch (const APIError &error) {
            conflict = NativeRoomConfigurationSavePolicy::isConflict(error);
        }
        QVERIFY(conflict);
    }

    void idsAreOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("slash") << u"a/b"_qs << QByteArray("/api/app/cvLiveTag/getUserRoomPostage/a%2Fb");
        QTest::newRow("space") << u"a b"_qs << QByteArray("/api/app/cvLiveTag/getUserRoomPostage/a%20b");
        QTest::newRow("chinese") << u"房"_qs << QByteArray("/api/app/cvLiveTag/getUserRoomPostage/%E6%88%BF");
    }
    void idsAreOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, path);
        m_backend.clearRequests();
        QVERIFY_THROWS_EXCEPTION(APIError, waitForTask(LiveRoomsService(*m_client).getUserRoomPostage(id)));
        QCOMPARE(m_backend.requests().size(), 1);
        QCOMPARE(m_backend.requests().first().path, path);
        QVERIFY(m_backend.requests().first().body.isEmpty());
    }

    void emptyIdIsRefusedBeforeSending()
    {
        m_backend.clearRequests();
        QVERIFY_THROWS_EXCEPTION(InvalidPathSegmentError, waitForTask(DashboardService(*m_client).queryRoomsByUserId({})));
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
        QCOMPARE(request.query, QByteArray("language=zh-Hans&timeZone=Etc/GMT%2B8"));
    }

    void safeFileName_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("plain") << u"a.xlsx"_qs << std::optional<QString>(u"a.xlsx"_qs);
        QTest::newRow("traversal") << u"../../etc/x.xlsx"_qs << std::optional<QString>(u"x.xlsx"_qs);
        QTest::newRow("windows") << u"C:\\tmp\\y.xlsx"_qs << std::optional<QString>(u"y.xlsx"_qs);
        QTest::newRow("dots") << u"dir/.."_qs << std::optional<QString>();
        QTest::newRow("control") << u"a\nb.xlsx"_qs << std::optional<QString>(u"ab.xlsx"_qs);
    }
    void safeFileName()
    {
        QFETCH(QString, suggested);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(PickService::safeFileName(suggested), expected);
    }

    void everyServiceCallWorksAgainstTheDouble()
    {
        NativeSettingsService settings(*m_client);
        QCOMPARE(waitForTask(settings.getRooms(u"10001"_qs)).size(), 3);
        QCOMPARE(waitForTask(settings.getTagTemplates(u"10001"_qs)).size(), 2);
        QCOMPARE(waitForTask(settings.getTagTemplate(u"tpl-2"_qs)).displayName(), u"小标签"_qs);
        QCOMPARE(waitForTask(settings.getDanmuTemplate(u"dt-1"_qs)).size(), 2);
        QCOMPARE(waitForTask(settings.getMappings(u"10001"_qs)).size(), 1);
        QCOMPARE(waitForTask(settings.getBlacklistSetting(u"10001"_qs)).blackLevel, 3);

        LiveRoomsService live(*m_client);
        const auto rooms = waitForTask(live.queryRoomsByUserId(u"10001"_qs));
        QCOMPARE(rooms[1].identitySummary(), u"Shopee UID：123456"_qs);
        QCOMPARE(rooms[2].displayName(), u"Facebook 主页"_qs);
        const auto started = waitForTask(live.startLive({u"10001"_qs, u"room-tt"_qs, rooms[0].displayName(),
                                                            LiveStartContext::make(u"inst"_qs), u"development"_qs}));
        QCOMPARE(started.resolvedLiveRecordId(), u"live-1"_qs);
        waitForTask(live.finishLive(started.resolvedLiveRecordId()));
        QCOMPARE(waitForTask(live.getLiveDanmuUserContext({u"room-tt"_qs, u"u1"_qs, u"b"_qs})).orderNumber, u"12"_qs);
        QCOMPARE(waitForTask(live.buildLegacyPrintCommands(QJsonObject(), false)).size(), 2);
        m_backend.clearRequests();
        QVERIFY_THROWS_EXCEPTION(NativeDanmakuError, waitForTask(live.buildLegacyPrintCommands(QJsonObject(), true)));
        QVERIFY(m_backend.requests().isEmpty());

        DashboardService dashboard(*m_client);
        QCOMPARE(waitForTask(dashboard.currentUserStats()).orderCount, 96);
        QCOMPARE(waitForTask(dashboard.tagTrend({u"2026-01-01"_qs, u"2026-01-07"_qs})).series->first().data,
                 QList<double>({12, 30}));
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

private:
    FakeBackend m_backend;
    std::optional<APIClient> m_client;
};

QTEST_GUILESS_MAIN(TestDomainServices)
#include "tst_domainservices.moc"
