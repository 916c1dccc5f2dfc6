#include "FakeBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

// Rooms, room configuration, templates, mappings, blacklist, sorting batches, statistics and the
// live calls, kept in the double's state under "rooms", "roomSettings", "tagTemplates",
// "danmuTemplates", "mappings", "blacklist", "blacklistSetting" and "sortBatches".
namespace {
QString idAfter(const HttpRecordedRequest &request, const QByteArray &prefix)
{
    return QUrl::fromPercentEncoding(FakeBackend::servicePath(request).mid(prefix.size()));
}

QJsonArray array(FakeBackend &backend, const char *key) { return backend.state().value(QLatin1String(key)).toArray(); }

QJsonObject findById(const QJsonArray &items, const QString &id)
{
    for (const QJsonValue &item : items) {
        if (item.toObject().value(QStringLiteral("id")).toString() == id)
            return item.toObject();
    }
    return {};
}

QJsonObject page(const QJsonArray &items, qint64 pageIndex, qint64 pageSize)
{
    QJsonArray list;
    const qint64 start = std::max<qint64>(0, (pageIndex - 1) * std::max<qint64>(1, pageSize));
    for (qint64 i = start; i < items.size() && i < start + pageSize; ++i)
        list.append(items.at(i));
    return {{QStringLiteral("list"), list}, {QStringLiteral("total"), items.size()}};
}

// Session check shared by every route of this module.
template <typename F>
FakeBackend::Route guarded(FakeBackend &backend, F handler)
{
    return [&backend, handler](const HttpRecordedRequest &request) {
        if (auto refused = backend.requireSession(request))
            return *refused;
        return handler(request);
    };
}

void removeById(FakeBackend &backend, const char *key, const QString &id)
{
    QJsonArray items = array(backend, key);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).toObject().value(QStringLiteral("id")).toString() == id) {
            items.removeAt(i);
            break;
        }
    }
    backend.state().insert(QLatin1String(key), items);
}
} // namespace

void installSettingsRoutes(FakeBackend &backend)
{
    auto &b = backend;
    auto rooms = [&b](const HttpRecordedRequest &) { return FakeBackend::ok(array(b, "rooms")); };
    b.routePrefix("/app/cvUserRoom/queryRoomsByUserId/", guarded(b, rooms));

    b.routePrefix("/app/cvLiveTag/getUserRoomPostage/", guarded(b, [&b](const HttpRecordedRequest &request) {
        const QString id = idAfter(request, "/app/cvLiveTag/getUserRoomPostage/");
        const QJsonValue setting = b.state().value(QStringLiteral("roomSettings")).toObject().value(id);
        if (!setting.isObject())
            return FakeBackend::fail(500, QStringLiteral("直播间不存在"));
        return FakeBackend::ok(setting);
    }));

    b.route("/app/cvUserRoom/updateCvUserRoomPostage", guarded(b, [&b](const HttpRecordedRequest &request) {
        const QJsonObject body = FakeBackend::jsonBody(request).toObject();
        const QString id = body.value(QStringLiteral("id")).toString();
        QJsonObject settings = b.state().value(QStringLiteral("roomSettings")).toObject();
        QJsonObject setting = settings.value(id).toObject();
        if (setting.isEmpty())
            return FakeBackend::fail(500, QStringLiteral("直播间不存在"));
        // Optimistic concurrency: a save based on an older copy is refused.
        if (body.contains(QStringLiteral("updatedTime")) &&
            body.value(QStringLiteral("updatedTime")) != setting.value(QStringLiteral("updatedTime")))
            return FakeBackend::fail(409, QStringLiteral("配置已被修改"), {}, 409);
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.key() != u"updatedTime")
                setting.insert(it.key(), it.value());
        }
        const qint64 revision = setting.value(QStringLiteral("revision")).toInteger() + 1;
        setting.insert(QStringLiteral("revision"), revision);
        setting.insert(QStringLiteral("updatedTime"), QStringLiteral("2026-01-01 00:00:%1").arg(QString::number(revision).rightJustified(2, u'0')));
        settings.insert(id, setting);
        b.state().insert(QStringLiteral("roomSettings"), settings);
        return FakeBackend::ok();
    }));

    auto pageRoute = [&b](const char *key) {
        return guarded(b, [&b, key](const HttpRecordedRequest &request) {
            const QJsonObject body = FakeBackend::jsonBody(request).toObject();
            return FakeBackend::ok(page(array(b, key), body.value(QStringLiteral("pageIndex")).toInteger(1),
                                        body.value(QStringLiteral("pageSize")).toInteger(20)));
        });
    };
    b.route("/app/cvTagTemplate/getCvTagTemplatePage", pageRoute("tagTemplates"));
    b.route("/app/cvDanmuMapping/getCvDanmuMappingPage", pageRoute("mappings"));
    b.route("/app/danmuTemplate/getCvDanmuTemplate", guarded(b, [&b](const HttpRecordedRequest &) {
        return FakeBackend::ok(array(b, "danmuTemplates"));
    }));

    auto detailRoute = [&b](const char *key, QByteArray prefix, bool rulesOnly) {
        return guarded(b, [&b, key, prefix, rulesOnly](const HttpRecordedRequest &request) {
            const QJsonObject item = findById(array(b, key), idAfter(request, prefix));
            if (item.isEmpty())
                return FakeBackend::fail(500, QStringLiteral("记录不存在"));
            return FakeBackend::ok(rulesOnly ? item.value(QStringLiteral("templateJsonVos")) : QJsonValue(item));
        });
    };
    b.routePrefix("/app/cvTagTemplate/getCvTagTemplate/",
                  detailRoute("tagTemplates", "/app/cvTagTemplate/getCvTagTemplate/", false));
    b.routePrefix("/app/danmuTemplate/getCvDanmuTemplateById/",
                  detailRoute("danmuTemplates", "/app/danmuTemplate/getCvDanmuTemplateById/", true));
    b.routePrefix("/app/cvBlack/getCvBlack/", detailRoute("blacklist", "/app/cvBlack/getCvBlack/", false));

    auto deleteRoute = [&b](const char *key, QByteArray prefix) {
        return guarded(b, [&b, key, prefix](const HttpRecordedRequest &request) {
            removeById(b, key, idAfter(request, prefix));
            return FakeBackend::ok();
        });
    };
    b.routePrefix("/app/cvUserRoom/deleteCvUserRoom/", deleteRoute("rooms", "/app/cvUserRoom/deleteCvUserRoom/"));
    b.routePrefix("/app/cvTagTemplate/deleteCvTagTemplate/",
                  deleteRoute("tagTemplates", "/app/cvTagTemplate/deleteCvTagTemplate/"));
    b.routePrefix("/app/danmuTemplate/deleteCvDanmuTemplate/",
                  deleteRoute("danmuTemplates", "/app/danmuTemplate/deleteCvDanmuTemplate/"));
    b.routePrefix("/app/cvDanmuMapping/deleteCvDanmuMapping/",
                  deleteRoute("mappings", "/app/cvDanmuMapping/deleteCvDanmuMapping/"));
    b.routePrefix("/app/cvBlackDetail/deleteCvBlackDetail/", guarded(b, [](const HttpRecordedRequest &) {
        return FakeBackend::ok();
    }));

    b.routePrefix("/app/cvBlackUserSetting/getCvBlackUserSetting/", guarded(b, [&b](const HttpRecordedRequest &) {
        return FakeBackend::ok(b.state().value(QStringLiteral("blacklistSetting")));
    }));

    b.route("/app/cvBlack/getCvBlackPage", pageRoute("blacklist"));

    b.route("/app/cvUserStats/getCurrentUserStats", guarded(b, [&b](const HttpRecordedRequest &) {
        return FakeBackend::ok(QJsonObject{{QStringLiteral("printedTagCount"), 128},
                                           {QStringLiteral("orderCount"), QStringLiteral("96")},
                                           {QStringLiteral("userRoomCount"), array(b, "rooms").size()},
                                           {QStringLiteral("tagTemplateCount"), array(b, "tagTemplates").size()},
                                           {QStringLiteral("blackListCount"), array(b, "blacklist").size()}});
    }));
    b.route("/app/cvUserStats/getUserTagTrend", guarded(b, [](const HttpRecordedRequest &request) {
        const QJsonObject body = FakeBackend::jsonBody(request).toObject();
        return FakeBackend::ok(QJsonObject{
            {QStringLiteral("legend"), QJsonArray{QStringLiteral("打印标签")}},
            {QStringLiteral("xAxis"), QJsonArray{body.value(QStringLiteral("startTime")),
                                                 body.value(QStringLiteral("endTime"))}},
            {QStringLiteral("series"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("打印标签")},
                                    {QStringLiteral("data"), QJsonArray{12, QStringLiteral("30")}}}}}});
    }));

    b.route("/app/cvSortBatch/getAllCvSortBatchList", guarded(b, [&b](const HttpRecordedRequest &request) {
        const QString liveType = FakeBackend::jsonBody(request).toObject().value(QStringLiteral("liveType")).toString();
        QJsonValue open = QJsonValue::Null;
        QJsonArray completed;
        for (const QJsonValue &batch : array(b, "sortBatches")) {
            const QJsonObject object = batch.toObject();
            if (object.value(QStringLiteral("liveType")).toString() != liveType)
                continue;
            if (object.value(QStringLiteral("sortStatus")).toVariant().toString() == u"1")
                completed.append(object);
            else if (open.isNull())
                open = object;
        }
        return FakeBackend::ok(QJsonObject{{QStringLiteral("NOT_COMPLETE"), open},
                                           {QStringLiteral("HISTORY_COMPLETED_PAGE"), page(completed, 1, 10)}});
    }));

    b.routePrefix("/app/cvLiveTag/exportCvLiveTagExcel/", guarded(b, [](const HttpRecordedRequest &request) {
        HttpResponse response;
        response.headers = {{"Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                            {"Content-Disposition", "attachment; filename=\"../../batch.xlsx\""}};
        response.body = "PK\x03\x04 batch " + request.target;
        return response;
    }));

    b.route("/app/cvLiveRecord/startLive", guarded(b, [](const HttpRecordedRequest &) {
        return FakeBackend::ok(QJsonObject{{QStringLiteral("liveRecordId"), QStringLiteral("live-1")},
                                           {QStringLiteral("sortBatchId"), QStringLiteral("batch-open-0")}});
    }));
    b.routePrefix("/app/cvLiveRecord/finishLive/", guarded(b, [](const HttpRecordedRequest &) {
        return FakeBackend::ok();
    }));
    b.route("/app/cvUserRoom/updateCvUserRoomInfo", guarded(b, [](const HttpRecordedRequest &) {
        return FakeBackend::ok();
    }));
    b.route("/app/cvLiveTag/getLiveDanmuUserContext", guarded(b, [](const HttpRecordedRequest &) {
        return FakeBackend::ok(QJsonObject{{QStringLiteral("orderNumber"), 12},
                                           {QStringLiteral("blackLevel"), QStringLiteral("0")},
                                           {QStringLiteral("createdUsers"), QJsonArray()}});
    }));
    b.route("/app/cvLiveTag/printLiveTagV2", guarded(b, [](const HttpRecordedRequest &) {
        return FakeBackend::ok(QJsonArray{QStringLiteral("CLS"), QStringLiteral("PRINT 1,1")});
    }));
}
