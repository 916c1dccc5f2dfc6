#pragma once

#include "api/APIClient.h"
#include "printing/orderlabel/OrderLabelTemplate.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// The client side of the back-end's order label templates: list, save and delete, each one
// request. Made at the call site from the current client; it keeps nothing between calls.
class OrderLabelTemplateService {
public:
    static const QString listPath;
    static const QString savePath;
    static const QString deletePath;
    // Shown when a template name is empty or too long after trimming.
    static const QString nameLengthMessage;
    static constexpr qsizetype maxNameLength = 100;

    explicit OrderLabelTemplateService(APIClient api) : m_api(std::move(api)) {}

    // The templates in the server's order; an answer without "list" fails as unreadable data.
    QCoro::Task<QList<OrderLabelTemplate>> list() const;
    // `id` and `revision` are absent for a template the server has never stored. The layout and the
    // name are checked before anything is sent; the layout goes out as the caller gave it.
    QCoro::Task<OrderLabelTemplate> save(std::optional<QString> id, QString name, OrderLabelLayout layout,
                                         std::optional<qint64> revision) const;
    QCoro::Task<void> deleteTemplate(QString id, qint64 revision) const;

    // The body `save` sends, after the checks (throws what `save` throws before sending).
    static QJsonObject saveBody(const std::optional<QString> &id, const QString &name, const OrderLabelLayout &layout,
                                const std::optional<qint64> &revision);
    static QJsonObject deleteBody(const QString &id, qint64 revision);

private:
    APIClient m_api;
};
