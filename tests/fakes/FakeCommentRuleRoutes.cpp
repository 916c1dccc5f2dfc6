#include "FakeRouteHelpers.h"

// The comment rule editor's add as the service answers it: no id comes back, the stored entry gets
// one of its own. Settings under "danmuRuleScript" in the double's state shape the next answers:
//   "twinName": the next add also lists another new entry of that name (as a second merchant
//               window would), so the saved template cannot be told apart by name;
//   "asText":   the list serves every stored template's rules as element text only.
using namespace FakeRoutes;

namespace {
const QString kCommentRuleTemplates = QStringLiteral("danmuTemplates");
const QString kCommentRuleScript = QStringLiteral("danmuRuleScript");

QJsonObject danmuRuleScript(FakeBackend &b) { return b.state().value(kCommentRuleScript).toObject(); }

HttpResponse addCommentRule(FakeBackend &b, const HttpRecordedRequest &request)
{
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (auto key = missingText(body, {"id", "danmuTemplateElement"}))
        return malformed(*key);
    const auto rules = arrayInText(body.value(QStringLiteral("danmuTemplateElement")).toString());
    if (!rules)
        return malformed(QStringLiteral("danmuTemplateElement"));
    QJsonArray items = array(b, kCommentRuleTemplates);
    QJsonObject twin;
    QJsonObject settings = danmuRuleScript(b);
    if (const QString name = settings.take(QStringLiteral("twinName")).toString(); !name.isEmpty()) {
        twin = {{QStringLiteral("danmuTemplateName"), name},
                {QStringLiteral("danmuTemplateElement"), body.value(QStringLiteral("danmuTemplateElement"))}};
        twin.insert(QStringLiteral("id"), nextId(items, QStringLiteral("dt")));
        items.append(twin);
        b.state().insert(kCommentRuleScript, settings);
    }
    QJsonObject item = body;
    item.insert(QStringLiteral("id"), nextId(items, QStringLiteral("dt")));
    item.insert(QStringLiteral("templateJsonVos"), *rules);
    items.append(item);
    setArray(b, kCommentRuleTemplates, items);
    return FakeBackend::ok();
}

QJsonArray listedCommentRules(FakeBackend &b)
{
    QJsonArray items = array(b, kCommentRuleTemplates);
    if (!danmuRuleScript(b).value(QStringLiteral("asText")).toBool())
        return items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        const QJsonArray rules = item.take(QStringLiteral("templateJsonVos")).toArray();
        if (!item.contains(QStringLiteral("danmuTemplateElement")))
            item.insert(QStringLiteral("danmuTemplateElement"),
                        QString::fromUtf8(QJsonDocument(rules).toJson(QJsonDocument::Compact)));
        items.replace(i, item);
    }
    return items;
}
} // namespace

void installCommentRuleRoutes(FakeBackend &backend)
{
    auto &b = backend;
    b.route("/app/danmuTemplate/addCvDanmuTemplate",
            guarded(b, [&b](const HttpRecordedRequest &request) { return addCommentRule(b, request); }));
    b.route("/app/danmuTemplate/getCvDanmuTemplate",
            guarded(b, [&b](const HttpRecordedRequest &) { return FakeBackend::ok(listedCommentRules(b)); }));
}
