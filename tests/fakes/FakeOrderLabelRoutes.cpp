/*
 * Answers the list, save and delete requests for a user's label templates. Each handler first
 * resolves the session to a user, then works on a copy of that user's list and, if it changes
 * something, writes the copy back to the shared state. Updates and deletions must carry the
 * revision the client last read, and a different stored revision is refused with 409. The checks
 * come before the write, so a refused request leaves the templates as they were.
 */
#include "FakeRouteHelpers.h"

// The merchant's order label templates with revisions, kept in the double's state under
// "orderLabelTemplates" (an object: user name to the list, newest first).
using namespace FakeRoutes;

namespace {
const QString kTemplates = QStringLiteral("orderLabelTemplates");

QJsonArray userTemplates(FakeBackend &b, const QString &user)
{
    // A user without an entry gets an empty array, so no set-up is needed before the first save.
    return b.state().value(kTemplates).toObject().value(user).toArray();
}

void setUserTemplates(FakeBackend &b, const QString &user, const QJsonArray &list)
{
    // JSON objects are values, so the changed copy has to be inserted again at both levels.
    // Starting from the full object keeps the other users' lists.
    QJsonObject all = b.state().value(kTemplates).toObject();
    all.insert(user, list);
    b.state().insert(kTemplates, all);
}

// Optional members are left out by the client, never sent as null.
std::optional<QString> nullMember(const QJsonObject &body)
{
    // Looks at the top level of the body and does not descend into nested objects.
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.value().isNull())
            return it.key();
    }
    return std::nullopt;
}

HttpResponse staleRevision() { return FakeBackend::fail(409, QStringLiteral("模板已被修改，请刷新后重试")); }

HttpResponse save(FakeBackend &b, const HttpRecordedRequest &request)
{
    QString user;
    if (auto refused = b.requireSession(request, &user))
        return *refused;
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    // Runs before the contains() tests below, which would count a null member as present.
    if (auto key = nullMember(body))
        return malformed(*key);
    if (auto key = missingText(body, {"templateName", "templateLayout"}))
        return malformed(*key);
    const bool update = body.contains(QStringLiteral("id"));
    // The two members come together or not at all: both mean an update, neither a new template.
    if (update != body.contains(QStringLiteral("revision")))
        return malformed(QStringLiteral("revision"));
    // toInteger() turns a value of another type into 0, so the types are checked before revisions
    // are compared.
    if (update && (!body.value(QStringLiteral("id")).isString() || !body.value(QStringLiteral("revision")).isDouble()))
        return malformed(QStringLiteral("id"));

    QJsonArray list = userTemplates(b, user);
    QJsonObject stored;
    if (update) {
        // The search covers this user's list alone, so another user's template is reported as not
        // found.
        const qsizetype index = indexById(list, body.value(QStringLiteral("id")).toString());
        if (index < 0)
            return notFound();
        stored = list.at(index).toObject();
        // If the stored revision is 3, the first client to send 3 moves it to 4, and a second one
        // still sending 3 is refused.
        if (stored.value(QStringLiteral("revision")).toInteger() != body.value(QStringLiteral("revision")).toInteger())
            return staleRevision();
        // Taken out here and prepended below, so editing B in A, B, C gives B, A, C.
        list.removeAt(index);
        stored.insert(QStringLiteral("revision"), stored.value(QStringLiteral("revision")).toInteger() + 1);
    } else {
        // The new ID is chosen against the templates of all users, not just this user's list.
        QJsonArray everyone;
        const QJsonObject all = b.state().value(kTemplates).toObject();
        for (auto it = all.begin(); it != all.end(); ++it) {
            for (const QJsonValue &t : it.value().toArray())
                everyone.append(t);
        }
        stored.insert(QStringLiteral("id"), nextId(everyone, QStringLiteral("olt")));
        stored.insert(QStringLiteral("revision"), 1);
    }
    stored.insert(QStringLiteral("templateName"), body.value(QStringLiteral("templateName")));
    stored.insert(QStringLiteral("templateLayout"), body.value(QStringLiteral("templateLayout")));
    stored.insert(QStringLiteral("updatedTime"), now());
    list.prepend(stored);
    setUserTemplates(b, user, list);
    // Returns the stored object, which tells the client the ID and the revision to send next time.
    return FakeBackend::ok(stored);
}

HttpResponse remove(FakeBackend &b, const HttpRecordedRequest &request)
{
    QString user;
    if (auto refused = b.requireSession(request, &user))
        return *refused;
    const QJsonObject body = FakeBackend::jsonBody(request).toObject();
    if (!body.value(QStringLiteral("id")).isString())
        return malformed(QStringLiteral("id"));
    if (!body.value(QStringLiteral("revision")).isDouble())
        return malformed(QStringLiteral("revision"));
    QJsonArray list = userTemplates(b, user);
    const qsizetype index = indexById(list, body.value(QStringLiteral("id")).toString());
    if (index < 0)
        return notFound();
    // The same rule as in save(): a template changed since the client read it is not deleted.
    if (list.at(index).toObject().value(QStringLiteral("revision")).toInteger()
        != body.value(QStringLiteral("revision")).toInteger())
        return staleRevision();
    list.removeAt(index);
    setUserTemplates(b, user, list);
    return FakeBackend::ok();
}
} // namespace

void installOrderLabelRoutes(FakeBackend &b)
{
    // The handlers hold the backend by reference, so it must outlive the routes.
    b.route("/app/cvOrderPrintTemplate/list", [&b](const HttpRecordedRequest &request) {
        QString user;
        if (auto refused = b.requireSession(request, &user))
            return *refused;
        return FakeBackend::ok(QJsonObject{{QStringLiteral("list"), userTemplates(b, user)}});
    });
    b.route("/app/cvOrderPrintTemplate/save", [&b](const HttpRecordedRequest &request) { return save(b, request); });
    b.route("/app/cvOrderPrintTemplate/delete", [&b](const HttpRecordedRequest &request) { return remove(b, request); });
}
