#pragma once

#include "printing/orderlabel/OrderLabelTemplate.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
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
    Q_PROPERTY(QString hoveredTemplateID READ hoveredText NOTIFY hoverChanged)
    Q_PROPERTY(bool canApply READ canApply NOTIFY stagingChanged)
    Q_PROPERTY(bool showsStaleWarning READ showsStaleWarning NOTIFY stagingChanged)
    Q_PROPERTY(bool showsGrid READ showsGrid NOTIFY stagingChanged)
    Q_PROPERTY(bool showsEmptyMessage READ showsEmptyMessage NOTIFY stagingChanged)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY stagingChanged)
    Q_PROPERTY(bool builtinStaged READ builtinStaged NOTIFY stagingChanged)
    Q_PROPERTY(double builtinWidthMM MEMBER m_builtinWidthMM NOTIFY stagingChanged)
    Q_PROPERTY(double builtinHeightMM MEMBER m_builtinHeightMM NOTIFY stagingChanged)
    Q_PROPERTY(QString builtinSubtitleText READ builtinSubtitleText NOTIFY stagingChanged)
    Q_PROPERTY(QString syncError READ syncErrorText NOTIFY stagingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stagingChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY stagingChanged)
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

    // One entry per template, in the model's order, with what its card shows.
    QVariantList cards() const;
    bool builtinStaged() const { return !m_pending.has_value(); }
    QString builtinSubtitleText() const { return builtinSubtitle(m_builtinWidthMM, m_builtinHeightMM); }
    QString syncErrorText() const;
    bool isLoading() const;
    bool isBusy() const;
    // Refresh and "重试": one reload of the model, neither kept nor cancelled.
    Q_INVOKABLE void refresh();

    QString pendingText() const { return m_pending.value_or(QString()); }
    QString hoveredText() const { return m_hovered.value_or(QString()); }

Q_SIGNALS:
    void stagingChanged();
    // The pointer moved onto or off a card; the cards themselves are not drawn anew.
    void hoverChanged();
    void closeRequested();

private:
    const OrderLabelTemplate *find(const QString &id) const;
    QPointer<OrderLabelEditorModel> m_model;
    std::optional<QString> m_pending;
    std::optional<QString> m_hovered;
    std::optional<QString> m_lastBinding;
    double m_builtinWidthMM = 76;
    double m_builtinHeightMM = 130;
};
