#pragma once

#include "OrderLabelCanvasInteraction.h"
#include "OrderLabelEditorModel.h"

#include <QAbstractListModel>
#include <QImage>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The canvas's elements in layout order, one row per element id. Rows stay while the ids stay,
// so an edit through the inspector never rebuilds the boxes (nor closes the inspector with them).
class OrderLabelCanvasElementList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the editor screen")
public:
    enum Role { idRole = Qt::UserRole + 1, hasIssueRole, orderRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void update(const OrderLabelLayout &layout);
    QStringList ids() const { return m_ids; }

private:
    QStringList m_ids;
    QSet<QString> m_issues;
};

// What the order label editor screen shows, derived from the editor model, and the actions its
// controls start. The screen keeps no state of its own; QML only lays this out. UI thread only.
class OrderLabelEditorScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OrderLabelEditorModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QVariantList templateCards READ templateCards NOTIFY cardsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY cardsChanged)
    Q_PROPERTY(bool showsEmptyList READ showsEmptyList NOTIFY cardsChanged)
    Q_PROPERTY(QString toolbarName READ toolbarName NOTIFY textsChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY textsChanged)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY textsChanged)
    Q_PROPERTY(int previewDpi READ previewDpi NOTIFY outputChanged)
    Q_PROPERTY(QString outputLine READ outputLine NOTIFY outputChanged)
    Q_PROPERTY(QString sampleCaption READ sampleCaption NOTIFY textsChanged)
    Q_PROPERTY(int dpi READ dpi NOTIFY outputChanged)
    Q_PROPERTY(QString instruction READ instruction NOTIFY outputChanged)
    Q_PROPERTY(int rotation READ rotation NOTIFY outputChanged)
    Q_PROPERTY(double canvasWidth READ canvasWidth NOTIFY layoutChanged)
    Q_PROPERTY(double canvasHeight READ canvasHeight NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList verticalGridLines READ verticalGridLines NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList horizontalGridLines READ horizontalGridLines NOTIFY layoutChanged)
    Q_PROPERTY(qint64 widthUm READ widthUm NOTIFY layoutChanged)
    Q_PROPERTY(qint64 heightUm READ heightUm NOTIFY layoutChanged)
    Q_PROPERTY(OrderLabelCanvasElementList *elements READ elements CONSTANT)
    Q_PROPERTY(QImage previewImage READ previewImage NOTIFY previewChanged)
    Q_PROPERTY(QVariantList libraryFields READ libraryFields NOTIFY textsChanged)
    Q_PROPERTY(QVariantList libraryComponents READ libraryComponents NOTIFY textsChanged)
    Q_PROPERTY(QVariantList printerEntries READ printerEntries NOTIFY printersChanged)
    // Whether the picked printer is the connected one: the card never calls another "connected".
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY printersChanged)
    Q_PROPERTY(bool hasConnection READ hasConnection NOTIFY printersChanged)
    // Names the connected printer while another one is picked; empty otherwise.
    Q_PROPERTY(QString connectedNote READ connectedNote NOTIFY printersChanged)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY printersChanged)
    Q_PROPERTY(bool canTestPrint READ canTestPrint NOTIFY printersChanged)
    Q_PROPERTY(QVariantList dpiOptions READ dpiOptions CONSTANT)
    Q_PROPERTY(QVariantList instructionOptions READ instructionOptions CONSTANT)
    Q_PROPERTY(QVariantList rotationOptions READ rotationOptions CONSTANT)
public:
    // Texts of the screen that the model does not own.
    static const QString newTemplateName;
    static const QString deleteTitle;
    // The template's name goes in as written; the confirmation translates the rest.
    static const QString deleteMessagePattern;
    static const QString deleteConfirm;
    static const QString deleteIcon;
    static const QString noPrinterEntry;
    static const QString connectedNotePattern;
    static const QString connectOfferTitle;
    static const QString connectOfferPattern;
    static const QString connectOfferConfirm;
    static const QString sampleCaptionPattern;
    // The library row's help: the item's title inside, looked up as one text.
    static const QString libraryHelpPattern;
    // Canvas points per millimetre (96 per inch) and the 5 mm guide step.
    static constexpr double pointsPerMillimetre = 3.7795275590551185;
    static constexpr double gridStep = 18.897637795275593;

    explicit OrderLabelEditorScreen(QObject *parent = nullptr);

    OrderLabelEditorModel *model() const { return m_model; }
    void setModel(OrderLabelEditorModel *model);

    QVariantList templateCards() const;
    QString countText() const;
    bool showsEmptyList() const;
    QString toolbarName() const;
    QString messageText() const;
    bool messageIsError() const;
    int previewDpi() const;
    QString outputLine() const;
    QString sampleCaption() const;
    int dpi() const;
    QString instruction() const;
    int rotation() const;
    double canvasWidth() const;
    double canvasHeight() const;
    qint64 widthUm() const;
    qint64 heightUm() const;
    QVariantList verticalGridLines() const { return gridLines(canvasWidth()); }
    QVariantList horizontalGridLines() const { return gridLines(canvasHeight()); }
    OrderLabelCanvasElementList *elements() { return &m_elements; }
    QImage previewImage() const;
    QVariantList libraryFields() const;
    QVariantList libraryComponents() const;
    QVariantList printerEntries() const;
    bool isConnected() const;
    bool hasConnection() const;
    QString connectedNote() const;
    bool canConnect() const;
    bool canTestPrint() const;
    static QVariantList dpiOptions();
    static QVariantList instructionOptions();
    static QVariantList rotationOptions();

    // The canvas size of a page in micrometres: never below 1 point.
    static QSizeF canvasSize(qint64 widthUm, qint64 heightUm);
    // Guide positions along a side of `length` points: every 5 mm below it, and the edge itself
    // only when a step lands on it exactly.
    static QVariantList gridLines(double length);
    // The size line of a card: whole millimetres, truncated; empty when the layout does not decode.
    static QString sizeLine(const OrderLabelTemplate &stored);

    // Actions of the screen's controls.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void save();
    Q_INVOKABLE void openTemplate(const QString &id);
    Q_INVOKABLE void newTemplate();
    Q_INVOKABLE void copyTemplate();
    Q_INVOKABLE void askDelete(const QString &id);
    Q_INVOKABLE void addItem(const QString &itemId);
    // Strings dropped on the canvas at a point (canvas points, not turned); true when handled.
    Q_INVOKABLE bool drop(const QStringList &texts, double x, double y);
    Q_INVOKABLE void paperClicked();
    // The host's close action, after the unsaved-changes question when there is one.
    Q_INVOKABLE void requestClose(const QJSValue &close);
    Q_INVOKABLE void setName(const QString &name);
    // What a millimetre field stored (OrderLabelLengths::micrometres) for the page size.
    Q_INVOKABLE void setPageWidth(qint64 micrometres);
    Q_INVOKABLE void setPageHeight(qint64 micrometres);
    Q_INVOKABLE void chooseDpi(int dpi);
    Q_INVOKABLE void chooseInstruction(const QString &instruction);
    Q_INVOKABLE void chooseRotation(int rotation);
    Q_INVOKABLE void choosePrinter(const QString &id);
    Q_INVOKABLE void refreshPrinters();
    Q_INVOKABLE void connectPrinter();
    Q_INVOKABLE void disconnectPrinter();
    Q_INVOKABLE void testPrint();

Q_SIGNALS:
    void modelChanged();
    void cardsChanged();
    void textsChanged();
    void outputChanged();
    void layoutChanged();
    void previewChanged();
    void printersChanged();

private:
    void changeOutput(const std::function<void(OrderLabelOutputPreference &)> &change);
    void setPageSize(qint64 micrometres, bool width);
    // Starts an operation of the model and lets it run; the button never waits.
    template <typename Operation>
    void start(Operation operation);

    QPointer<OrderLabelEditorModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    OrderLabelCanvasElementList m_elements;
};

// One element box on the canvas: its committed and live geometry in canvas points and the drag
// it hands to the model on release (OrderLabelCanvasInteraction). UI thread only.
class OrderLabelCanvasElementController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OrderLabelEditorModel *model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QString elementId READ elementId WRITE setElementId NOTIFY changed)
    Q_PROPERTY(double boxX READ boxX NOTIFY changed)
    Q_PROPERTY(double boxY READ boxY NOTIFY changed)
    Q_PROPERTY(double boxWidth READ boxWidth NOTIFY changed)
    Q_PROPERTY(double boxHeight READ boxHeight NOTIFY changed)
    Q_PROPERTY(double shownX READ shownX NOTIFY changed)
    Q_PROPERTY(double shownY READ shownY NOTIFY changed)
    Q_PROPERTY(double shownWidth READ shownWidth NOTIFY changed)
    Q_PROPERTY(double shownHeight READ shownHeight NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(bool selected READ selected NOTIFY changed)
    Q_PROPERTY(bool presented READ presented NOTIFY changed)
    Q_PROPERTY(bool showsTitle READ showsTitle NOTIFY changed)
    Q_PROPERTY(bool drawsNothing READ drawsNothing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QImage snapshot READ snapshot NOTIFY changed)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY changed)
    Q_PROPERTY(double pageWidth READ pageWidth NOTIFY changed)
    Q_PROPERTY(double pageHeight READ pageHeight NOTIFY changed)
    Q_PROPERTY(double startX READ startX NOTIFY changed)
    Q_PROPERTY(double startY READ startY NOTIFY changed)
    Q_PROPERTY(double startWidth READ startWidth NOTIFY changed)
    Q_PROPERTY(double startHeight READ startHeight NOTIFY changed)
public:
    explicit OrderLabelCanvasElementController(QObject *parent = nullptr);

    OrderLabelEditorModel *model() const { return m_model; }
    void setModel(OrderLabelEditorModel *model);
    QString elementId() const { return m_id; }
    void setElementId(const QString &id);

    double boxX() const;
    double boxY() const;
    double boxWidth() const;
    double boxHeight() const;
    double shownX() const;
    double shownY() const;
    double shownWidth() const;
    double shownHeight() const;
    bool dragging() const { return m_interaction.isDragging(); }
    bool selected() const;
    // The inspector popover shows while this element is inspected and no drag runs.
    bool presented() const;
    bool showsTitle() const;
    // A fixed text whose characters draw no ink prints nothing: the canvas outlines its box so
    // that it can still be found and picked.
    bool drawsNothing() const;
    QString title() const;
    QImage snapshot() const { return m_interaction.previewSnapshot(); }
    bool hasSnapshot() const { return !m_interaction.previewSnapshot().isNull(); }
    double pageWidth() const;
    double pageHeight() const;
    double startX() const;
    double startY() const;
    double startWidth() const;
    double startHeight() const;

    // The eight handles in their order: name, fractions of the box and cursor shape.
    Q_INVOKABLE static QVariantList handles();
    // Drags measured in canvas points from the press.
    Q_INVOKABLE void moveChanged(double dx, double dy);
    Q_INVOKABLE void moveEnded(double dx, double dy);
    Q_INVOKABLE void resizeChanged(const QString &handle, double dx, double dy);
    Q_INVOKABLE void resizeEnded(const QString &handle, double dx, double dy);
    // An arrow key: `keyStepUm` per step the screen's way (a label turned 180° is turned back).
    Q_INVOKABLE void step(int columns, int rows);
    static constexpr qint64 keyStepUm = 1000;
    // The popover closed by itself: the model stops inspecting this element.
    Q_INVOKABLE void popoverClosed();
    Q_INVOKABLE void closeInspector();
    Q_INVOKABLE void remove();

Q_SIGNALS:
    void changed();

private:
    std::optional<OrderLabelElement> current() const;
    QPointer<OrderLabelEditorModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QString m_id;
    OrderLabelCanvasInteraction m_interaction;
};

// The small controls' rules for views: lengths in millimetres and the font stepper.
class OrderLabelLengths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // What a millimetre field stores for `text` in the current language's number format; an
    // unreadable or non-finite entry gives undefined (nothing stored). A page side is kept to the
    // sides the print takes (5–300 mm), any other length to 0–300 mm.
    Q_INVOKABLE static QVariant micrometres(const QString &text, bool pageSide = false);
    // What tells the merchant that a page side `text` was stored at the print's limit (5 or
    // 300 mm), empty when it was stored as read or not at all.
    Q_INVOKABLE static QString pageSideNote(const QString &text);
    static const QString pageSideNotePattern;
    Q_INVOKABLE static QString millimetreText(qint64 valueUm);
    Q_INVOKABLE static qint64 stepFont(qint64 valueUm, int direction);
};
