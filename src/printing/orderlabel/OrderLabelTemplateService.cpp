/*
 * Builds the JSON bodies for listing, saving and deleting order label templates and posts them
 * through an APIClient copied into each call. A save passes through saveBody first, so a bad
 * layout or name throws inside the task before a request is made, and the caller meets the
 * exception when awaiting. Answers are decoded into templates.
 */
#include "printing/orderlabel/OrderLabelTemplateService.h"

#include "models/TextRules.h"
#include "printing/PrintEngineError.h"

#include <QJsonDocument>
#include <QJsonObject>

const QString OrderLabelTemplateService::listPath = QStringLiteral("/app/cvOrderPrintTemplate/list");
const QString OrderLabelTemplateService::savePath = QStringLiteral("/app/cvOrderPrintTemplate/save");
const QString OrderLabelTemplateService::deletePath = QStringLiteral("/app/cvOrderPrintTemplate/delete");
const QString OrderLabelTemplateService::nameLengthMessage = QStringLiteral("模板名称需为 1–100 个字符");

namespace {
const QString kPost = QStringLiteral("POST");

// The list answer: "list" is required, every entry must read as a template.
struct ListResponse {
    QList<OrderLabelTemplate> list;
    static ListResponse fromJson(const QJsonValue &json)
    {
        if (!json.isObject())
            throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
        const QJsonObject object = json.toObject();
        // Tested apart from the decoding so that a missing key is reported by name; a key that is
        // present but null passes here and is left to the list decoder.
        if (!object.contains(QStringLiteral("list")))
            throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, QStringLiteral("list"));
        return {JsonCodec<QList<OrderLabelTemplate>>::decode(object.value(QStringLiteral("list")))};
    }
};
} // namespace

QCoro::Task<QList<OrderLabelTemplate>> OrderLabelTemplateService::list() const
{
    // The service may be a temporary: the call keeps its own client.
    const APIClient api = m_api;
    auto answer = api.request<ListResponse>(listPath, kPost, EmptyBody().toJson());
    ListResponse response = co_await std::move(answer);
    QList<OrderLabelTemplate> templates = std::move(response.list);
    co_return templates;
}

QJsonObject OrderLabelTemplateService::saveBody(const std::optional<QString> &id, const QString &name,
                                                const OrderLabelLayout &layout, const std::optional<qint64> &revision)
{
    // The validated copy is only a check: the caller's layout is what is stored.
    (void)layout.validated();
    // The trimmed name is both measured and sent: a name of spaces alone counts 0 and is refused,
    // while 100 characters with spaces around them pass.
    const QString trimmed = TextRules::trimmed(name);
    const qsizetype length = TextRules::graphemeCount(trimmed);
    if (length < 1 || length > maxNameLength)
        throw PrintEngineError::invalidJob(nameLengthMessage);
    // The layout travels as a string holding compact JSON, not as a nested object, matching the
    // QString that OrderLabelTemplate keeps in templateLayout.
    const QString layoutText =
        QString::fromUtf8(QJsonDocument(layout.toJson().toObject()).toJson(QJsonDocument::Compact));
    QJsonObject body{{QStringLiteral("templateName"), trimmed}, {QStringLiteral("templateLayout"), layoutText}};
    // Absent values leave their key out instead of sending null. The two are tested separately,
    // and a revision of 0 is still sent.
    if (id)
        body.insert(QStringLiteral("id"), *id);
    if (revision)
        body.insert(QStringLiteral("revision"), *revision);
    return body;
}

QJsonObject OrderLabelTemplateService::deleteBody(const QString &id, qint64 revision)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("revision"), revision}};
}

// The parameters are taken by value because the coroutine may outlive the caller's arguments while
// it is suspended. The result is the template the server answered with, not the one passed in.
QCoro::Task<OrderLabelTemplate> OrderLabelTemplateService::save(std::optional<QString> id, QString name,
                                                                OrderLabelLayout layout,
                                                                std::optional<qint64> revision) const
{
    const APIClient api = m_api;
    const QJsonObject body = saveBody(id, name, layout, revision);
    auto answer = api.request<OrderLabelTemplate>(savePath, kPost, body);
    OrderLabelTemplate stored = co_await std::move(answer);
    co_return stored;
}

QCoro::Task<void> OrderLabelTemplateService::deleteTemplate(QString id, qint64 revision) const
{
    const APIClient api = m_api;
    auto answer = api.requestVoid(deletePath, kPost, deleteBody(id, revision));
    co_await std::move(answer);
}
