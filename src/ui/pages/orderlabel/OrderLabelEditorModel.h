#pragma once

#include "app/AppToastCenter.h"
#include "app/Localization.h"

#include "OrderLabelShopSessions.h"
#include "api/APIClient.h"
#include "printing/orderlabel/OrderLabelElementLibrary.h"
#include "printing/orderlabel/OrderLabelLocalStore.h"
#include "printing/orderlabel/OrderLabelTemplate.h"
#include "printing/pipeline/PrintQueue.h"
#include "printing/transport/PrinterRecords.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class PrinterService;
class OrderLabelEditorModel;

// What the editor asks of the printer service and the print queue; tests put doubles here.
struct OrderLabelEditorOperations {
    std::function<QCoro::Task<PrinterListResult>()> listPrinters;
    std::function<QCoro::Task<PrinterDevice>(QString id)> connect;
    std::function<QCoro::Task<>()> disconnect;
    std::function<QCoro::Task<PrintBatchResult>(QList<ResolvedPrintJobV3> jobs, QString printerId,
                                                      QString printerName, PrintCancellationPtr cancellation)>
        submit;

    // The process-wide printer service and print queue.
    static OrderLabelEditorOperations application();
};

// A two-way handle on one element for the inspector. Reads and writes reach the model only while
// the inspection it was made for is still open; otherwise reads give the snapshot and writes drop.
class OrderLabelElementBinding {
public:
    OrderLabelElement get() const;
    void set(const OrderLabelElement &element) const;

private:
    friend class OrderLabelEditorModel;
    bool isValid() const;
    QPointer<OrderLabelEditorModel> m_model;
    QUuid m_generation;
    QUuid m_inspection;
    QString m_id;
    OrderLabelElement m_snapshot;
};

// The order label template editor's one model: the template list, the draft, the output
// preference, the printers and the preview. Management mode edits the merchant's templates;
// shop-bound mode also chooses the template a seller-centre shop prints with. UI thread only;
// late results are recognised by `generation` and dropped.
class OrderLabelEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY draftChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY draftChanged)
    Q_PROPERTY(QString editingID READ editingIDText NOTIFY draftChanged)
    Q_PROPERTY(QString selectedElementID READ selectedElementIDText NOTIFY selectionChanged)
    Q_PROPERTY(QString inspectingElementID READ inspectingElementIDText NOTIFY selectionChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY activityChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY activityChanged)
    Q_PROPERTY(QString syncError READ syncErrorText NOTIFY activityChanged)
    Q_PROPERTY(bool isManagement READ isManagement NOTIFY activityChanged)
    Q_PROPERTY(QString previewError READ previewErrorText NOTIFY previewChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY previewChanged)
    Q_PROPERTY(QString selectedPrinterID READ selectedPrinterID WRITE setSelectedPrinterID NOTIFY printersChanged)
    Q_PROPERTY(QString connectedPrinterID READ connectedPrinterID NOTIFY printersChanged)
    // The editor's notices, shown by the window that holds the editor and by no other.
    Q_PROPERTY(AppToastCenter *notices READ notices CONSTANT)
public:
    static const QString draftName;
    static const QString copySuffix;
    static constexpr qsizetype copyNameLength = 90;
    static constexpr qsizetype maxElements = 64;
    static constexpr int previewDelayMs = 100;
    // Canvas points per micrometre (96 per inch).
    static constexpr double pointsPerMicrometre = 0.0037795275590551186;
    static constexpr qint64 gridUm = 100;
    // Test print job constants.
    static const QString draftTemplateID;
    static const QString fontAssetVersion;
    static const QString mediaType;
    static constexpr qint64 gapUm = 2000;
    static constexpr qint64 density = 12;
    // Texts.
    static const QString unreadableTemplateText;
    static const QString elementLimitText;
    static const QString waitText;
    static const QString discardTitle;
    static const QString discardMessage;
    static const QString discardConfirm;
    static const QString warningIcon;
    static const QString savedText;
    static const QString goneTitle;
    static const QString goneMessage;
    static const QString goneConfirm;
    static const QString changedTitle;
    static const QString changedMessage;
    static const QString changedConfirm;
    // Labels the service's own words inside a question: "{0}" is what the service answered.
    static const QString serviceSaidPattern;
    static const QString deletedText;
    static const QString invalidTemplateText;
    static const QString appliedText;
    static const QString connectedText;
    static const QString disconnectedText;
    static const QString noPrinterText;
    static const QString pickedNotConnectedText;
    static const QString testPrintSentText;

    OrderLabelEditorModel(OrderLabelLocalStore local, OrderLabelEditorOperations operations,
                          OrderLabelShopSessions &sessions, QObject *parent = nullptr);
    ~OrderLabelEditorModel() override;

    AppToastCenter *notices() const { return m_notices; }
    // A host that shows the editor inside its own page gives the page's notices, before any view
    // reads them.
    void useNotices(AppToastCenter &center) { m_notices = &center; }

    // Activation and loading.
    QCoro::Task<void> activateManagement(QString userID, std::optional<APIClient> api);
    QCoro::Task<void> activate(QString userID, QString platform, QString shopID, std::optional<APIClient> api,
                               std::optional<PrinterDevice> printer);
    Q_INVOKABLE void invalidate();
    QCoro::Task<void> reload();
    QCoro::Task<void> refreshPrinters();
    void requestLeave(std::function<void()> action);

    // Element editing.
    bool isDirty() const;
    void edit(const OrderLabelTemplate &stored);
    void newDraft(bool copy, bool userInitiated);
    void add(const OrderLabelLibraryItem &item, std::optional<QPointF> point = std::nullopt);
    std::optional<OrderLabelElement> element(const QString &id) const;
    OrderLabelElementBinding elementBinding(const QString &id, const OrderLabelElement &snapshot) const;
    void updateElement(const QString &id, const OrderLabelElement &element);
    Q_INVOKABLE void selectElement(const QString &id);
    Q_INVOKABLE void inspectElement(const QString &id);
    Q_INVOKABLE void removeElement(const QString &id);
    // The inspector closed (by itself or when a drag began).
    Q_INVOKABLE void closeInspector();
    // A click on the bare paper: nothing selected, nothing inspected.
    Q_INVOKABLE void clearSelection();
    void move(const QString &id, QPointF start, QSizeF translation);
    void resize(const QString &id, const OrderLabelElement &start, QSizeF translation, OrderLabelResizeHandle handle);

    // Save, delete, use and printers.
    // A save refused because the template changed or went away on the service reads the list
    // again and asks: a deleted template's draft is saved as a new one, a changed one's draft is
    // replaced by the service's version (the draft would otherwise never save).
    QCoro::Task<void> save();
    QCoro::Task<void> deleteTemplate(OrderLabelTemplate stored);
    void useTemplate(const OrderLabelTemplate &stored);
    Q_INVOKABLE void useBuiltin();
    void saveOutput();
    QCoro::Task<void> connectPrinter();
    QCoro::Task<void> disconnectPrinter();

    // Preview and test print.
    Q_INVOKABLE void refreshPreview();
    QCoro::Task<void> testPrint();

    // The placement rules of the canvas, shared with its live drag feedback.
    static qint64 snap(double um);
    // Snapped, then kept inside [0, room]; (0, 0) for a non-finite position.
    static std::pair<qint64, qint64> placed(double xUm, double yUm, qint64 roomX, qint64 roomY);
    double scaleFactor() const;

    // State.
    const QList<OrderLabelTemplate> &templates() const { return m_templates; }
    // The new draft's own name is shown, copied and saved in the interface language.
    QString name() const { return m_name == draftName ? L10n::tr(draftName) : m_name; }
    void setName(const QString &name);
    const OrderLabelLayout &layout() const { return m_layout; }
    void setLayout(const OrderLabelLayout &layout);
    std::optional<QString> selectedElementID() const { return m_selectedElementID; }
    std::optional<QString> inspectingElementID() const { return m_inspectingElementID; }
    std::optional<QString> editingID() const { return m_editingID; }
    std::optional<qint64> revision() const { return m_revision; }
    bool isBusy() const { return m_isBusy; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> syncError() const { return m_syncError; }
    const QImage &previewImage() const { return m_previewImage; }
    QStringList warnings() const { return m_warnings; }
    std::optional<QString> previewError() const { return m_previewError; }
    const OrderLabelOutputPreference &output() const { return m_output; }
    // The screen's reaction to a changed output: stored at once and previewed again.
    void setOutput(const OrderLabelOutputPreference &output);
    std::optional<QString> currentTemplateID() const { return m_currentTemplateID; }
    bool isManagement() const { return m_isManagement; }
    const QList<PrinterDevice> &printers() const { return m_printers; }
    QString selectedPrinterID() const { return m_selectedPrinterID; }
    void setSelectedPrinterID(const QString &id);
    QString connectedPrinterID() const { return m_connectedPrinterID; }
    const std::optional<PrinterDevice> &printer() const { return m_printer; }
    QString userID() const { return m_userID; }
    // How many preview renders have started (tests count them).
    int previewRenderCount() const { return m_renderCount; }

    QString editingIDText() const { return m_editingID.value_or(QString()); }
    QString selectedElementIDText() const { return m_selectedElementID.value_or(QString()); }
    QString inspectingElementIDText() const { return m_inspectingElementID.value_or(QString()); }
    QString syncErrorText() const { return m_syncError.value_or(QString()); }
    QString previewErrorText() const { return m_previewError.value_or(QString()); }

Q_SIGNALS:
    void templatesChanged();
    void draftChanged();
    void layoutChanged();
    void selectionChanged();
    void activityChanged();
    void previewChanged();
    void outputChanged();
    void printersChanged();
    // A preview render left the UI thread / its result was published.
    void previewRenderStarted();
    void previewPublished();

private:
    friend class OrderLabelElementBinding;
    struct PreviewSnapshot {
        QImage image;
        QStringList warnings;
        std::optional<QString> error;
    };

    void setBusy(bool busy);
    void setLoading(bool loading);
    void setTemplates(QList<OrderLabelTemplate> templates);
    void setSelection(std::optional<QString> selected, std::optional<QString> inspecting);
    void storeLayout(OrderLabelLayout layout);
    void resetOriginal(bool unsaved);
    bool hasElement(const QString &id) const;
    bool shopBound() const;
    void startPreviewRender(QUuid token);
    void finishPreviewRender(QUuid token, PreviewSnapshot snapshot);
    void toast(const QString &text, const QString &kind);
    void toastFailure(const std::exception_ptr &failure);
    // A question's message in the interface language followed by what went wrong.
    static QString withFailure(const QString &message, const std::exception_ptr &failure);

    AppToastCenter m_ownNotices;
    AppToastCenter *m_notices = &m_ownNotices;
    OrderLabelLocalStore m_local;
    OrderLabelEditorOperations m_operations;
    OrderLabelShopSessions *m_sessions;

    QList<OrderLabelTemplate> m_templates;
    QString m_name;
    OrderLabelLayout m_layout;
    std::optional<QString> m_selectedElementID;
    std::optional<QString> m_inspectingElementID;
    std::optional<QString> m_editingID;
    std::optional<qint64> m_revision;
    bool m_isBusy = false;
    bool m_isLoading = false;
    std::optional<QString> m_syncError;
    QImage m_previewImage;
    QStringList m_warnings;
    std::optional<QString> m_previewError;
    OrderLabelOutputPreference m_output;
    std::optional<QString> m_currentTemplateID;
    bool m_isManagement = false;
    QList<PrinterDevice> m_printers;
    QString m_selectedPrinterID;
    QString m_connectedPrinterID;

    std::optional<APIClient> m_api;
    QString m_userID;
    QString m_platform;
    QString m_shopID;
    QUuid m_generation;
    // Quitting asks first while the draft has unsaved changes.
    QUuid m_quitQuestion = QUuid::createUuid();
    QUuid m_inspectionGeneration;
    QUuid m_renderGeneration;
    // The pending preview request: its delay and the token it runs with.
    QTimer m_previewDelay;
    QUuid m_previewToken;
    // A render is under way off the UI thread; a newer request waits for it.
    bool m_renderRunning = false;
    std::optional<QUuid> m_startAfterRender;
    int m_renderCount = 0;
    PrintCancellationPtr m_printCancellation;
    std::optional<PrinterDevice> m_printer;
    OrderLabelLayout m_originalLayout;
    QString m_originalName;
    bool m_unsavedDraft = false;
};
