/*
 * Registers on a FakeBackend the handlers that read and change its settings state. A handler
 * parses the request body, refuses malformed keys, changes a copy of a state value and writes that
 * copy back, since the JSON values are copies and an edit shows only after the insert or setArray.
 * Room settings hold id texts plus lists derived from them, so a room save derives its own lists
 * and a change to a rule template or mapping derives those of all rooms. That second pass has to
 * come after the collection was stored, because it looks the ids up there.
 */
#include "FakeRouteHelpers.h"

// Rooms and their print configuration, tag templates, comment rule templates, mappings, the sort
// and blacklist settings and the element enumerations, kept in the double's state under "rooms",
// "roomSettings", "tagTemplates", "danmuTemplates", "mappings", "sortSetting", "blacklistSetting",
// "tagElements" and "danmuElements".
using namespace FakeRoutes;

namespace {
const QString kRoomSettings = QStringLiteral("roomSettings");
const QString kCommentTemplates = QStringLiteral("danmuTemplates");
const QString kMappings = QStringLiteral("mappings");

// The rule objects of a stored comment rule template: its list, else its rule text.
QJsonArray rulesOf(const QJsonObject &item)
{
    // A missing or non-array value reads as an empty array, so an item that has only its rule text
    // falls through to the parse below.
    const QJsonArray list = item.value(QStringLiteral("templateJsonVos")).toArray();
    if (!list.isEmpty())
        return list;
    // Text that holds no array gives an empty rule list, not an error; callers cannot tell it from
    // a template without rules.
    return arrayInText(item.value(QStringLiteral("danmuTemplateElement")).toString()).value_or(QJsonArray());
}

// Whether rule text holds an array of rule objects whose text keys are texts.
bool validRules(const QJsonArray &rules)
{
    // An empty array passes, so a template may be saved with no rules at all.
    return std::all_of(rules.begin(), rules.end(), [](const QJsonValue &rule) {
        if (!rule.isObject())
            return false;
        const QJsonObject object = rule.toObject();
        for (const char *key : {"templateElement", "elementValue", "numberType"}) {
            // An absent or null key is accepted and any other non-text is refused:
            // {"elementValue": "5"} passes, {"elementValue": 5} does not.
            const QJsonValue value = object.value(QLatin1String(key));
            if (!value.isUndefined() && !value.isNull() && !value.isString())
                return false;
        }
        return true;
    });
}

// Stricter than the rule check: each entry must be an object for which missingText names none of
// the three keys. An empty array passes here too.
bool validMappingEntries(const QJsonArray &entries)
{
    return std::all_of(entries.begin(), entries.end(), [](const QJsonValue &entry) {
        return entry.isObject() && !missingText(entry.toObject(), {"id", "text", "value"});
    });
}

// After a save the lists that the service derives from the stored id texts follow them, so that
// a rebind reads back instead of the old binding.
void deriveBindings(FakeBackend &b, QJsonObject &setting, const QJsonObject &body)
{
    // The body serves to tell which binding was sent. A save without this key leaves the stored
    // lists as they are, while one with an empty id list clears them.
    if (body.contains(QStringLiteral("danmuTemplate"))) {
        const QStringList ids = idList(body.value(QStringLiteral("danmuTemplate")).toString());
        const QJsonArray templates = array(b, kCommentTemplates);
        // Holds one nested array per template found, not one flat list of rules. With ids dt1 and
        // dt9 and only dt1 stored, danmuTemplateIds gets both ids but templateJsonVos gets one
        // array, so positions in the two lists need not match.
        QJsonArray formats;
        for (const QString &id : ids) {
            const QJsonObject item = findById(templates, id);
            if (!item.isEmpty())
                formats.append(rulesOf(item));
        }
        setting.insert(QStringLiteral("danmuTemplateIds"), QJsonArray::fromStringList(ids));
        setting.insert(QStringLiteral("templateJsonVos"), formats);
    }
    if (body.contains(QStringLiteral("danmuMapping"))) {
        const QStringList ids = idList(body.value(QStringLiteral("danmuMapping")).toString());
        const QJsonArray mappings = array(b, kMappings);
        // Whole mapping items are copied in, in the order of the ids. An id without a stored
        // mapping yields no row, yet stays in danmuMappingIds.
        QJsonArray rows;
        for (const QString &id : ids) {
            const QJsonObject item = findById(mappings, id);
            if (!item.isEmpty())
                rows.append(item);
        }
        setting.insert(QStringLiteral("danmuMappingIds"), QJsonArray::fromStringList(ids));
        setting.insert(QStringLiteral("danmuMappingVos"), rows);
    }
}

// A saved or deleted rule template or mapping reaches every room bound to it, as the service's
// rooms hold ids and read the rules when asked: the next live takes the edit without a room save.
void rederiveAllBindings(FakeBackend &b)
{
    // This is a copy of the state; the loop edits it in place and the insert after the loop makes
    // the edits visible.
    QJsonObject settings = b.state().value(kRoomSettings).toObject();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        QJsonObject setting = it.value().toObject();
        QJsonObject stored;
        for (const char *key : {"danmuTemplate", "danmuMapping"}) {
            const QJsonValue ids = setting.value(QLatin1String(key));
            if (ids.isString())
                stored.insert(QLatin1String(key), ids);
        }
        // Neither revision nor updatedTime changes here, so a client that read the room before a
        // template edit can still save it without a 409.
        deriveBindings(b, setting, stored);
        it.value() = setting;
    }
    b.state().insert(kRoomSettings, settings);
}

// Checks run before any change: key types, then the room, then the updatedTime comparison, so a
// refused save leaves the state as it was. The comparison is made only when the body carries
// updatedTime; a save without it goes through whatever the stored copy's age.
HttpResponse updateRoomPostage(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"id"}))
        return malformed(*key);
    // These keys may be left out, but null is refused, as it is neither undefined nor a string.
    // deriveBindings relies on this when it reads the id texts with toString().
    for (const char *key : {"danmuTemplate", "danmuMapping", "templateId", "templateLayout"}) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isString())
            return malformed(QString::fromLatin1(key));
    }
    const QString id = body.value(QStringLiteral("id")).toString();
    QJsonObject settings = b.state().value(kRoomSettings).toObject();
    // An unknown id reads as an empty object, which is how a missing room is recognised.
    QJsonObject setting = settings.value(id).toObject();
    if (setting.isEmpty())
        return FakeBackend::fail(500, QStringLiteral("直播间不存在"));
    // Optimistic concurrency: a save based on an older copy is refused.
    if (body.contains(QStringLiteral("updatedTime")) &&
        body.value(QStringLiteral("updatedTime")) != setting.value(QStringLiteral("updatedTime")))
        return FakeBackend::fail(409, QStringLiteral("配置已被修改"), {}, 409);
    // A merge, not a replacement: keys the body leaves out keep their stored values. updatedTime
    // is skipped because the body's copy is only the client's proof of what it read.
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() != u"updatedTime")
            setting.insert(it.key(), it.value());
    }
    // Has to follow the merge, so that derived lists replace any the client sent along with the id
    // texts.
    deriveBindings(b, setting, body);
    // A setting without a revision counts as 0, so its first save gives 1.
    const qint64 revision = setting.value(QStringLiteral("revision")).toInteger() + 1;
    setting.insert(QStringLiteral("revision"), revision);
    // The revision stands in the seconds place, which makes each successive revision a different
    // text: 7 gives 00:00:07 and 12 gives 00:00:12. It is compared as text only, so values past 59
    // still work.
    setting.insert(QStringLiteral("updatedTime"),
                   QStringLiteral("2026-01-01 00:00:%1").arg(QString::number(revision).rightJustified(2, u'0')));
    settings.insert(id, setting);
    b.state().insert(kRoomSettings, settings);
    return FakeBackend::ok();
}

// Adds (fresh id) or updates (by the body's id) one item of a collection from a checked body.
HttpResponse save(FakeBackend &b, const QString &key, const QString &idPrefix, bool add, QJsonObject item)
{
    QJsonArray items = array(b, key);
    if (add) {
        // Replaces the id the client sent; the callers require one in the body even for an
        // addition.
        item.insert(QStringLiteral("id"), nextId(items, idPrefix));
        item.insert(QStringLiteral("createdTime"), now());
        items.append(item);
    } else {
        // An unknown id returns before setArray, so nothing is written.
        const qsizetype index = indexById(items, item.value(QStringLiteral("id")).toString());
        if (index < 0)
            return notFound();
        // The update merges into the stored item, so keys absent from the body, such as
        // createdTime, survive.
        QJsonObject stored = items.at(index).toObject();
        for (auto it = item.begin(); it != item.end(); ++it)
            stored.insert(it.key(), it.value());
        items.replace(index, stored);
    }
    setArray(b, key, items);
    return FakeBackend::ok();
}

HttpResponse saveCommentTemplate(FakeBackend &b, const HttpRecordedRequest &request, bool add)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"id", "danmuTemplateElement"}))
        return malformed(*key);
    // The name may be absent, but a null or a number is refused.
    const QJsonValue name = body.value(QStringLiteral("danmuTemplateName"));
    if (!name.isUndefined() && !name.isString())
        return malformed(QStringLiteral("danmuTemplateName"));
    // An empty optional means the text holds no array; it must be tested first, as the second test
    // dereferences it.
    const auto rules = arrayInText(body.value(QStringLiteral("danmuTemplateElement")).toString());
    if (!rules || !validRules(*rules))
        return malformed(QStringLiteral("danmuTemplateElement"));
    // The list parsed from the text overwrites any list the client sent. rulesOf prefers the list,
    // so on an update an old list left in place would hide the new text.
    QJsonObject item = body;
    // The list form follows the stored text.
    item.insert(QStringLiteral("templateJsonVos"), *rules);
    return save(b, kCommentTemplates, QStringLiteral("dt"), add, item);
}

HttpResponse saveMapping(FakeBackend &b, const HttpRecordedRequest &request, bool add)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"id", "danmuMappingName", "danmuMappingElement"}))
        return malformed(*key);
    const auto entries = arrayInText(body.value(QStringLiteral("danmuMappingElement")).toString());
    if (!entries || !validMappingEntries(*entries))
        return malformed(QStringLiteral("danmuMappingElement"));
    // The parsed entries serve the check alone; the item keeps its entries as the text that was
    // sent.
    return save(b, kMappings, QStringLiteral("map"), add, body);
}

HttpResponse deleteItem(FakeBackend &b, const QString &key, const QString &id)
{
    QJsonArray items = array(b, key);
    const qsizetype index = indexById(items, id);
    if (index < 0)
        return notFound();
    items.removeAt(index);
    setArray(b, key, items);
    return FakeBackend::ok();
}
// The answer of a rule or mapping change, after the rooms bound to it followed.
HttpResponse reachingRooms(FakeBackend &b, HttpResponse answer)
{
    // The answer was an argument, so the save or delete has already run and the rooms see its
    // result. This also runs after a refused change.
    rederiveAllBindings(b);
    return answer;
}
} // namespace

void installSettingsRoutes(FakeBackend &backend)
{
    // The handlers outlive this call. Capturing b by reference refers to the caller's backend, not
    // to a local, so the backend must live as long as its routes.
    auto &b = backend;

    // ---- rooms and their print configuration ----
    b.routePrefix("/app/cvUserRoom/queryRoomsByUserId/",
                  guarded(b, [&b](const HttpRecordedRequest &) { return FakeBackend::ok(array(b, kRooms)); }));

    routeById(b, "/app/cvLiveTag/getUserRoomPostage/", [&b](const QString &id) {
        // An id without settings gives an undefined value, so this route answers 500 and not
        // notFound().
        const QJsonValue setting = b.state().value(kRoomSettings).toObject().value(id);
        if (!setting.isObject())
            return FakeBackend::fail(500, QStringLiteral("直播间不存在"));
        return FakeBackend::ok(setting);
    });

    b.route("/app/cvUserRoom/updateCvUserRoomPostage",
            guarded(b, [&b](const HttpRecordedRequest &request) { return updateRoomPostage(b, request); }));

    b.route("/app/cvUserRoom/updateCvUserRoomInfo", guarded(b, [&b](const HttpRecordedRequest &request) {
        const QJsonObject body = FakeBackend::jsonBody(request).toObject();
        if (auto key = missingText(body, {"id", "userId", "roomName", "roomUrl"}))
            return malformed(*key);
        QJsonArray rooms = array(b, kRooms);
        const qsizetype index = indexById(rooms, body.value(QStringLiteral("id")).toString());
        if (index < 0)
            return notFound();
        QJsonObject room = rooms.at(index).toObject();
        // Only the name and address are copied over; userId is required in the body but is not
        // stored.
        room.insert(QStringLiteral("roomName"), body.value(QStringLiteral("roomName")));
        room.insert(QStringLiteral("roomUrl"), body.value(QStringLiteral("roomUrl")));
        rooms.replace(index, room);
        setArray(b, kRooms, rooms);
        return FakeBackend::ok();
    }));

    routeById(b, "/app/cvUserRoom/deleteCvUserRoom/", [&b](const QString &id) {
        // The settings are removed whatever this answers; for an id without settings the removal
        // changes nothing.
        HttpResponse answer = deleteItem(b, kRooms, id);
        // The room's configuration goes with it.
        QJsonObject settings = b.state().value(kRoomSettings).toObject();
        settings.remove(id);
        b.state().insert(kRoomSettings, settings);
        return answer;
    });

    // ---- tag templates (the list and saves are the editor's routes) ----
    routeById(b, "/app/cvTagTemplate/getCvTagTemplate/", [&b](const QString &id) {
        const QJsonObject item = findById(array(b, kTagTemplates), id);
        return item.isEmpty() ? notFound() : FakeBackend::ok(item);
    });
    // A template rooms use is deleted too: the rooms keep its id and their own copy of its layout.
    routeById(b, "/app/cvTagTemplate/deleteCvTagTemplate/",
              [&b](const QString &id) { return deleteItem(b, kTagTemplates, id); });

    // ---- comment rule templates ----
    b.route("/app/danmuTemplate/getCvDanmuTemplate", guarded(b, [&b](const HttpRecordedRequest &) {
        return FakeBackend::ok(array(b, kCommentTemplates));
    }));
    routeById(b, "/app/danmuTemplate/getCvDanmuTemplateById/", [&b](const QString &id) {
        const QJsonObject item = findById(array(b, kCommentTemplates), id);
        // Answers the bare rule array, not the template item with its name and id.
        return item.isEmpty() ? notFound() : FakeBackend::ok(rulesOf(item));
    });
    b.route("/app/danmuTemplate/addCvDanmuTemplate", guarded(b, [&b](const HttpRecordedRequest &request) {
        return reachingRooms(b, saveCommentTemplate(b, request, true));
    }));
    b.route("/app/danmuTemplate/updateCvDanmuTemplate", guarded(b, [&b](const HttpRecordedRequest &request) {
        return reachingRooms(b, saveCommentTemplate(b, request, false));
    }));
    // After a deletion the rooms keep the template's id, while its rules drop out of their
    // templateJsonVos.
    routeById(b, "/app/danmuTemplate/deleteCvDanmuTemplate/",
              [&b](const QString &id) { return reachingRooms(b, deleteItem(b, kCommentTemplates, id)); });

    // ---- comment mappings ----
    b.route("/app/cvDanmuMapping/getCvDanmuMappingPage", guarded(b, [&b](const HttpRecordedRequest &request) {
        return FakeBackend::ok(page(array(b, kMappings), FakeBackend::jsonBody(request).toObject()));
    }));
    b.route("/app/cvDanmuMapping/addCvDanmuMapping", guarded(b, [&b](const HttpRecordedRequest &request) {
        return reachingRooms(b, saveMapping(b, request, true));
    }));
    b.route("/app/cvDanmuMapping/updateCvDanmuMapping", guarded(b, [&b](const HttpRecordedRequest &request) {
        return reachingRooms(b, saveMapping(b, request, false));
    }));
    routeById(b, "/app/cvDanmuMapping/deleteCvDanmuMapping/",
              [&b](const QString &id) { return reachingRooms(b, deleteItem(b, kMappings, id)); });

    // ---- sort and blacklist settings ----
    b.route("/app/cvSortSetting/getCvSortSetting", guarded(b, [&b](const HttpRecordedRequest &) {
        return FakeBackend::ok(b.state().value(QStringLiteral("sortSetting")));
    }));
    b.route("/app/cvSortSetting/updateCvSortSetting", guarded(b, [&b](const HttpRecordedRequest &request) {
        const QJsonObject body = FakeBackend::jsonBody(request).toObject();
        if (auto key = missingText(body, {"id", "shelfNumberRange"}))
            return malformed(*key);
        // Must be a JSON number: 1 passes, while true and "1" are refused.
        if (!body.value(QStringLiteral("isRefreshIndexNumber")).isDouble())
            return malformed(QStringLiteral("isRefreshIndexNumber"));
        const auto ranges = arrayInText(body.value(QStringLiteral("shelfNumberRange")).toString());
        if (!ranges)
            return malformed(QStringLiteral("shelfNumberRange"));
        // The body replaces the whole stored setting, unlike a room save, so a key left out of it
        // is gone afterwards.
        QJsonObject setting = body;
        // The list form follows the stored text.
        setting.insert(QStringLiteral("shelfNumberRangeVoList"), *ranges);
        b.state().insert(QStringLiteral("sortSetting"), setting);
        return FakeBackend::ok();
    }));

    // The rest of the path is not read: there is one blacklist setting, and every id gets it.
    b.routePrefix("/app/cvBlackUserSetting/getCvBlackUserSetting/", guarded(b, [&b](const HttpRecordedRequest &) {
        return FakeBackend::ok(b.state().value(QStringLiteral("blacklistSetting")));
    }));
    b.route("/app/cvBlackUserSetting/updateCvBlackUserSetting", guarded(b, [&b](const HttpRecordedRequest &request) {
        const QJsonObject body = FakeBackend::jsonBody(request).toObject();
        if (auto key = missingText(body, {"userId", "id"}))
            return malformed(*key);
        for (const char *key : {"isPrintFlag", "blackLevel"}) {
            if (!body.value(QLatin1String(key)).isDouble())
                return malformed(QString::fromLatin1(key));
        }
        // Built from three keys alone, so userId and any other key in the body are not stored.
        b.state().insert(QStringLiteral("blacklistSetting"),
                         QJsonObject{{QStringLiteral("id"), body.value(QStringLiteral("id"))},
                                     {QStringLiteral("isPrintFlag"), body.value(QStringLiteral("isPrintFlag"))},
                                     {QStringLiteral("blackLevel"), body.value(QStringLiteral("blackLevel"))}});
        return FakeBackend::ok();
    }));

    // ---- element enumerations ----
    b.route("/common/enum/tagElement", [&b](const HttpRecordedRequest &) {
        return FakeBackend::ok(array(b, QStringLiteral("tagElements")));
    });
    // The two enumeration routes are registered without guarded(), which wraps the sort and
    // blacklist routes above.
    b.route("/common/enum/danmuElement", [&b](const HttpRecordedRequest &) {
        return FakeBackend::ok(array(b, QStringLiteral("danmuElements")));
    });
}
