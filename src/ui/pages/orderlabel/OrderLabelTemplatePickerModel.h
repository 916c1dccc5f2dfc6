#pragma once

#include "printing/orderlabel/OrderLabelTemplate.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>

class OrderLabelEditorModel;

// The template picker of one seller-centre shop: it stages a choice (a template id, or none for
// the built-in layout) and binds it on the shop-bound editor model only when applied. UI thread only.
class OrderLabelTemplatePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QString pendingTemplateID READ pendingText NOTIFY stagingChanged)
    Q_PROPERTY(QString hoveredTemplateID READ hoveredText NOTIFY stagingChanged)
    Q_PROPERTY(bool canApply READ canApply NOTIFY stagingChanged)
    Q_PROPERTY(bool showsStaleWarning READ showsStaleWarning NOTIFY stagingChanged)
    Q_PROPERTY(bool showsGrid READ showsGrid NOTIFY stagingChanged)
    Q_PROPERTY(bool showsEmptyMessage READ showsEmptyMessage NOTIFY stagingChanged)
public:
    static const QString builtinHoverID;
    static const QString invalidTemplateText;
    static const QString inUseText;

    explicit OrderLabelTemplatePickerModel(OrderLabelEditorModel &model, QObject *parent = nullptr);

    // The panel came on screen: the shop's present binding is staged.
    void shown();
    Q_INVOKABLE void stageBuiltin();
    Q_INVOKABLE void stage(const QString &templateID);
    Q_INVOKABLE void setHover(bool inside, const QString &id);
    // Binds the staged choice; true when the binding now equals it (the panel then closes).
    Q_INVOKABLE bool apply();

    std::optional<QString> pendingTemplateID() const { return m_pending; }
    bool isStaged(const std::optional<QString> &id) const { return m_pending == id; }
    bool canApply() const;
    bool showsStaleWarning() const;
    bool showsGrid() const;
    bool showsEmptyMessage() const { return !showsGrid(); }

    // Texts and flags of the cards.
    static bool isUsable(const OrderLabelTemplate &stored);
    bool isInUse(const OrderLabelTemplate &stored) const;
    QString builtinSubtitle(double widthMM, double heightMM) const;
    static QString sizeLine(const OrderLabelTemplate &stored);
    QString resolutionLine() const;
    qint64 previewDpi() const;

    QString pendingText() const { return m_pending.value_or(QString()); }
    QString hoveredText() const { return m_hovered.value_or(QString()); }

Q_SIGNALS:
    void stagingChanged();
    void closeRequested();

private:
    const OrderLabelTemplate *find(const QString &id) const;
    QPointer<OrderLabelEditorModel> m_model;
    std::optional<QString> m_pending;
    std::optional<QString> m_hovered;
    std::optional<QString> m_lastBinding;
};
