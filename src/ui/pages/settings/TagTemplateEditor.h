#pragma once

#include "TagPreviewSupport.h"
#include "models/CommentModels.h"
#include "printing/PrinterProfile.h"
#include "printing/ResolvedPrintJobV3.h"
#include "printing/pipeline/PrintQueue.h"
#include "printing/pipeline/PrintTrace.h"
#include "printing/pipeline/PrintTransport.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

class SettingsViewModel;
class PrinterConnectionViewModel;

// What a tag test print needs of the printer service and the print queue.
struct TagTestPrintOperations {
    std::function<QCoro::Task<PrinterLeasePtr>(QString printerID)> beginUsing;
    std::function<QCoro::Task<PrinterProfile>(QString printerID, QString printerName, QString language,
                                                    qint64 dpi, PrinterOutputMode mode)>
        effectiveProfile;
    std::function<QCoro::Task<PrintBatchResult>(QList<ResolvedPrintJobV3> jobs, QString printerID,
                                                      QString printerName, PrinterProfile profile,
                                                      std::optional<PrintTrace> trace)>
        submit;
    std::function<QCoro::Task<qint64>(QByteArray data, QString instructionType)> sendRaw;

    // The process-wide printer service and print queue.
    static TagTestPrintOperations application();
    // A given service and the queue over it (the queue must outlive the operations' use).
    static TagTestPrintOperations over(PrintTransportPtr service, PrintQueue *queue);
};

// The tag template tab's rules, behind SettingsViewModel's tag state: opening, starting,
// placing, moving and removing elements, saving, the test print, and the canvas, library,
// popover, specification and printer card decisions the views bind to. UI thread only.
class TagTemplateEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by SettingsViewModel")
    // Sidebar: [{id, name, sizeText, instructionText, active, canDelete, layout}]
    Q_PROPERTY(QVariantList templateRows READ templateRows NOTIFY editorChanged)
    Q_PROPERTY(int templateCount READ templateCount NOTIFY editorChanged)
    Q_PROPERTY(QString titleText READ titleText NOTIFY editorChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY editorChanged)
    // Says the typed size prints rounded to whole millimetres; empty when it prints as typed.
    Q_PROPERTY(QString sizeRoundingNote READ sizeRoundingNote NOTIFY editorChanged)
    Q_PROPERTY(QString instructionText READ instructionText NOTIFY editorChanged)
    Q_PROPERTY(QString templateName READ templateName WRITE setTemplateName NOTIFY editorChanged)
    Q_PROPERTY(double tagWidth READ tagWidth NOTIFY editorChanged)
    Q_PROPERTY(double tagHeight READ tagHeight NOTIFY editorChanged)
    Q_PROPERTY(int dpi READ dpi NOTIFY editorChanged)
    Q_PROPERTY(QString instructionType READ instructionType NOTIFY editorChanged)
    Q_PROPERTY(int rotate READ rotate NOTIFY editorChanged)
    Q_PROPERTY(QString outputMode READ outputModeName NOTIFY editorChanged)
    Q_PROPERTY(QVariant layout READ layoutValue NOTIFY editorChanged)
    // Canvas: the label at 7.5 points per millimetre of the size it prints with, drawn from
    // canvasLayout, the layout at that size (the fields keep the typed size).
    Q_PROPERTY(QVariant canvasLayout READ canvasLayout NOTIFY editorChanged)
    Q_PROPERTY(double canvasWidth READ canvasWidth NOTIFY editorChanged)
    Q_PROPERTY(double canvasHeight READ canvasHeight NOTIFY editorChanged)
    Q_PROPERTY(double gridSpacing READ gridSpacing NOTIFY editorChanged)
    Q_PROPERTY(bool rotated READ rotated NOTIFY editorChanged)
    // [{id, x, y, width, height, editing, element}] in canvas points, label orientation.
    Q_PROPERTY(QVariantList elementRows READ elementRows NOTIFY elementRowsChanged)
    Q_PROPERTY(int elementCount READ elementCount NOTIFY elementRowsChanged)
    Q_PROPERTY(qint64 previewTime READ previewTime WRITE setPreviewTime NOTIFY elementRowsChanged)
    // Library: [{name, title, icon, tooltip, payload}]
    Q_PROPERTY(QVariantList libraryRows READ libraryRows NOTIFY editorChanged)
    Q_PROPERTY(bool isDropTarget READ isDropTarget WRITE setDropTarget NOTIFY editorChanged)
    // Popover: the element being edited, {} when none: {id, bold, mirror, key, value, fontSize,
    // fontSizeText, hasNote, note}.
    Q_PROPERTY(QString editingElementId READ editingElementIdText NOTIFY editorChanged)
    Q_PROPERTY(QVariantMap editingElement READ editingElement NOTIFY editorChanged)
    Q_PROPERTY(bool nameFlash READ nameFlash NOTIFY editorChanged)
    Q_PROPERTY(bool nameFocusRequested READ nameFocusRequested NOTIFY editorChanged)
    Q_PROPERTY(bool isTestPrinting READ isTestPrinting NOTIFY editorChanged)
    Q_PROPERTY(bool isPrinterBusy READ isPrinterBusy NOTIFY editorChanged)
    // The printer card's picker over the view model's printers, made on first read.
    Q_PROPERTY(PrinterConnectionViewModel *connection READ connection CONSTANT)
    // [{label, value}] of the printer card's four choices.
    Q_PROPERTY(QVariantList dpiOptions READ dpiOptions CONSTANT)
    Q_PROPERTY(QVariantList instructionOptions READ instructionOptions CONSTANT)
    Q_PROPERTY(QVariantList rotationOptions READ rotationOptions CONSTANT)
    Q_PROPERTY(QVariantList outputModeOptions READ outputModeOptions CONSTANT)
public:
    // Texts of this tab.
    static const QString emptyNameMessage;
    static const QString sizeNotPositiveMessage;
    static const QString sizeBelowOneMessage;
    static const QString invalidSizePattern;
    static const QString roundedSizePattern;
    static const QString otherTemplateMessage;
    static const QString detailPendingMessage;
    static const QString connectPrinterMessage;
    static const QString noPrintDataMessage;
    static const QString queueSubmittedMessage;
    static const QString dropPrefix;
    static constexpr double pointsPerMillimetre = 7.5;
    static constexpr double clickThreshold = 3;
    // One arrow press moves an element a millimetre on the label.
    static constexpr double keyStep = pointsPerMillimetre;
    static constexpr double minFontSize = 14;
    static constexpr double maxFontSize = 80;

    explicit TagTemplateEditor(SettingsViewModel *model);
    ~TagTemplateEditor() override;

    void setTestPrintOperations(TagTestPrintOperations operations);
    // Seam for the drop placement and the TIME sample value.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    // ---- editing model ----
    QCoro::Task<void> editTemplate(QString id);
    void startNew();
    void addElement(const SettingEnumOption &option);
    void addElement(const SettingEnumOption &option, QPointF point, QSizeF canvasSize);
    void moveElement(const QUuid &id, QSizeF translation, QSizeF canvasSize);
    void removeElement(const QUuid &id);
    QCoro::Task<void> save();
    TagElement makeElement(const SettingEnumOption &option, double x, double y) const;
    static QString sampleValue(const QString &kind, const QDateTime &now);
    // Whether the editor's id names a template whose detail has arrived (or a new template).
    bool holdsLoadedTemplate() const;
    // Whether the name or the label differ from what was opened, started or last saved.
    bool hasUnsavedChanges() const;
    // The unsaved changes as quitting names them: the elements, and the rest of the template.
    QStringList unsavedWork() const;
    // Runs `action` at once, or after the merchant agreed to drop the template's unsaved changes.
    void askToDiscard(std::function<void()> action);
    // The name and layout back to what was last loaded or saved.
    void discardChanges();
    // Why the label's size cannot be saved or printed (save's own words), or empty when it can.
    static QString sizeRefusal(const TagLayout &layout);
    // "40 × 30 mm" as labels print it, or the size said to be invalid when save and test print
    // refuse it.
    static QString labelSizeText(const TagLayout &layout);

    // ---- test print ----
    QCoro::Task<void> testPrint(PrinterConnectionMode mode);
    static QString busySourcePrefix();

    // ---- canvas, library and element view ----
    struct Release {
        bool click = false;
        QSizeF translation;
    };
    // A pointer released after moving (tx, ty) window points on a label printed at `rotate`.
    static Release release(double tx, double ty, qint64 rotate);
    // The option a drop names: the first text, "corvane-tag-field:" and a kind of `fields`.
    static std::optional<SettingEnumOption> dropOption(const QStringList &texts,
                                                            const QList<SettingEnumOption> &fields);
    static QString tagIcon(const QString &name);
    // 7.5 points a millimetre of the size the label prints with.
    static QSizeF canvasSize(const TagLayout &layout);
    // Where an element view sits on a W × H canvas: the inked box's top-left corner and size.
    static QRectF elementRect(const TagElement &element, const TagLayout &layout, double width,
                              double height, const QDateTime &at);
    bool drop(const QStringList &texts, QPointF location);

    // ---- popover ----
    std::optional<QUuid> editingElementId() const { return m_editingElementId; }
    void setEditingElementId(std::optional<QUuid> id);
    bool presentation(const QUuid &id) const { return m_editingElementId == id; }
    void setPresentation(const QUuid &id, bool shown);
    double fontSize(const QUuid &id) const;
    void setFontSize(const QUuid &id, double value);
    void deleteElement(const QUuid &id);

    // ---- name flash and specification ----
    void flashNameField();
    quint64 nameValidationGeneration() const { return m_nameGeneration; }
    // A size typed in the given language; none when it is not a number.
    static std::optional<double> parseMillimetres(const QString &text, const QLocale &locale);
    // A size field's text in the interface language, read back by the same rule.
    Q_INVOKABLE QString fieldText(double millimetres) const;
    // The width's (or height's) field text: while the size is refused, what the merchant typed
    // (a number of more digits than the value holds reads as typed, not rounded), else the held
    // value as fieldText() writes it.
    Q_INVOKABLE QString sideText(bool width) const;
    static QString number(double value);

    // ---- QML ----
    QVariantList templateRows() const;
    int templateCount() const;
    QString titleText() const;
    QString sizeText() const;
    QString sizeRoundingNote() const;
    QString instructionText() const;
    QString templateName() const;
    void setTemplateName(const QString &name);
    double tagWidth() const;
    double tagHeight() const;
    int dpi() const;
    QString instructionType() const;
    int rotate() const;
    QString outputModeName() const;
    QVariant layoutValue() const;
    QVariant canvasLayout() const;
    double canvasWidth() const;
    double canvasHeight() const;
    double gridSpacing() const;
    bool rotated() const;
    QVariantList elementRows() const;
    int elementCount() const { return int(layout().elements.size()); }
    qint64 previewTime() const { return m_previewTime.toMSecsSinceEpoch(); }
    void setPreviewTime(qint64 msecs);
    QVariantList libraryRows() const;
    bool isDropTarget() const { return m_isDropTarget; }
    void setDropTarget(bool on);
    QString editingElementIdText() const;
    QVariantMap editingElement() const;
    bool nameFlash() const { return m_nameFlash; }
    bool nameFocusRequested() const { return m_nameFocusRequested; }
    bool isTestPrinting() const;
    bool isPrinterBusy() const;
    PrinterConnectionViewModel *connection();
    static QVariantList dpiOptions();
    static QVariantList instructionOptions();
    static QVariantList rotationOptions();
    static QVariantList outputModeOptions();

    // A row of the list: asks first when the open template holds unsaved changes.
    Q_INVOKABLE void chooseTemplate(const QString &id);
    // The New button: asks first when the template holds unsaved changes.
    Q_INVOKABLE void startNewTemplate();
    // Reads which rooms use the template, then asks, naming them; a later press replaces an
    // earlier one still reading.
    Q_INVOKABLE void confirmDelete(const QString &id);
    Q_INVOKABLE void startSave();
    Q_INVOKABLE void startTestPrint();
    Q_INVOKABLE void clickLibraryRow(const QString &name);
    Q_INVOKABLE bool dropTexts(const QStringList &texts, double x, double y);
    // The element view's release: a click opens the popover, a drag moves the element.
    Q_INVOKABLE void releaseElement(const QString &id, double tx, double ty);
    // The keyboard's ways in: Return opens the element's popover, an arrow moves it one step the
    // way the canvas shows it (columns right, rows down), as a drag of that length would.
    Q_INVOKABLE void openElement(const QString &id);
    Q_INVOKABLE void stepElement(const QString &id, int columns, int rows);
    Q_INVOKABLE void dismissPopover(const QString &id);
    Q_INVOKABLE void toggleBold(const QString &id);
    Q_INVOKABLE void toggleMirror(const QString &id);
    Q_INVOKABLE void setElementKey(const QString &id, const QString &text);
    Q_INVOKABLE void setElementValue(const QString &id, const QString &text);
    Q_INVOKABLE void setElementFontSize(const QString &id, double value);
    Q_INVOKABLE void removeElementLater(const QString &id);
    // False, and the merchant told, when the entry cannot be read.
    Q_INVOKABLE bool setTagWidthText(const QString &text);
    Q_INVOKABLE bool setTagHeightText(const QString &text);
    Q_INVOKABLE void setDpi(int dpi);
    Q_INVOKABLE void setInstructionType(const QString &type);
    Q_INVOKABLE void setRotate(int degrees);
    Q_INVOKABLE void setOutputMode(const QString &raw);
    Q_INVOKABLE void nameFocusTaken() { m_nameFocusRequested = false; }
    Q_INVOKABLE QString connectionMode() const;

Q_SIGNALS:
    void editorChanged();
    void elementRowsChanged();

private:
    TagLayout &layout();
    const TagLayout &layout() const;
    void layoutChanged();
    TagElement *element(const QUuid &id);
    const TagElement *element(const QUuid &id) const;
    QRectF boundsOf(const TagElement &element) const;
    QCoro::Task<void> performTestPrint();
    QCoro::Task<void> askToDelete(QString id);
    QCoro::Task<void> legacyTestPrint(PrinterProfile profile, TagLayout layout);
    void setElementText(const QString &id, bool key, const QString &text);
    void cleanUpEditingElement();
    // What the editor shows now is what the service holds (or a fresh start).
    void markSaved();

    SettingsViewModel *m_model;
    // The name and label last opened, started or saved; none before the first.
    QString m_savedName;
    std::optional<TagLayout> m_savedLayout;
    TagTestPrintOperations m_operations;
    // The id whose detail the editor holds; empty for a new template.
    QString m_appliedTemplateId;
    // The load of a template's detail still on its way (0: none): until it lands, what shows is the
    // previous detail even when it is the same template's.
    quint64 m_pendingDetailLoad = 0;
    std::optional<QUuid> m_editingElementId;
    bool m_isDropTarget = false;
    bool m_nameFlash = false;
    bool m_nameFocusRequested = false;
    quint64 m_nameGeneration = 0;
    quint64 m_deleteQuestion = 0;
    // The side texts last typed, with the values they gave.
    struct TypedSide {
        double value = 0;
        QString text;
    };
    std::optional<TypedSide> m_typedWidth;
    std::optional<TypedSide> m_typedHeight;
    QDateTime m_previewTime = QDateTime::currentDateTime();
    QList<QUuid> m_elementIds;
    PrinterConnectionViewModel *m_connection = nullptr;
    // The card's pick not yet written to the model.
    std::optional<QString> m_pendingPick;
    void syncConnection();
};

