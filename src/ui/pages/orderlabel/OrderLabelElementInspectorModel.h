#pragma once

#include "OrderLabelEditorModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The element inspector's reads and writes for one element. It holds the model's element binding
// made when the inspector opened: once the model inspects something else, reads give that
// snapshot and writes are dropped. Every write builds a changed copy and writes it once.
class OrderLabelElementInspectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OrderLabelEditorModel *model READ model WRITE setModel NOTIFY valuesChanged)
    Q_PROPERTY(QString elementId READ elementId WRITE setElementId NOTIFY valuesChanged)
    Q_PROPERTY(QVariantMap values READ values NOTIFY valuesChanged)
    Q_PROPERTY(QVariantList columns READ columns NOTIFY valuesChanged)
    Q_PROPERTY(QVariantList columnOptions READ columnOptions NOTIFY valuesChanged)
    Q_PROPERTY(QVariantList sourceOptions READ sourceOptions NOTIFY valuesChanged)
public:
    // The item table columns the merchant can show, with their Chinese titles.
    static const QList<std::pair<QString, QString>> &fieldOptions();
    static const QString bareSourceTitle;
    // "内容：" and the field title, looked up as one text.
    static const QString sourceCaptionPattern;

    explicit OrderLabelElementInspectorModel(QObject *parent = nullptr);

    OrderLabelEditorModel *model() const { return m_model; }
    void setModel(OrderLabelEditorModel *model);
    QString elementId() const { return m_id; }
    void setElementId(const QString &id);

    OrderLabelElement element() const;
    QVariantMap values() const;
    QVariantList columns() const;
    QVariantList columnOptions() const;
    // Every field, titled in the current language (the select shows labels as given).
    static QVariantList sourceOptions();

    // One property of the element by name (see `values`); unknown names and wrong kinds do nothing.
    Q_INVOKABLE void set(const QString &name, const QVariant &value);
    // A text field's edit (text, prefix, suffix): `text` as the field shows it, the caret after
    // what was typed or pasted. Past the field's limit a keystroke is refused and a paste keeps
    // only the head of it that fits; the merchant's text stays whole. Answers where the caret goes.
    Q_INVOKABLE int editText(const QString &name, const QString &text, int caret);
    Q_INVOKABLE void setColumnEnabled(const QString &field, bool enabled);
    Q_INVOKABLE void setColumnPercentage(const QString &field, double percentage);
    Q_INVOKABLE void setColumnTitle(const QString &field, const QString &title);
    Q_INVOKABLE void setColumnAlign(const QString &field, const QString &align);
    Q_INVOKABLE void remove();
    Q_INVOKABLE void close();

    struct KeptEdit {
        QString text;
        qsizetype caret = 0;
    };
    // What an edit from `before` to `after` keeps within `limit` characters as a reader counts them.
    static KeptEdit keptEdit(const QString &before, const QString &after, qsizetype caret, qsizetype limit);

Q_SIGNALS:
    void valuesChanged();

private:
    void bind();
    void write(const OrderLabelElement &element);
    // Replaces the first column of `field` when the element has a table with one.
    void changeColumn(const QString &field, const std::function<void(OrderLabelColumn &)> &change);

    QPointer<OrderLabelEditorModel> m_model;
    QMetaObject::Connection m_layoutConnection;
    QString m_id;
    std::optional<OrderLabelElementBinding> m_binding;
};
