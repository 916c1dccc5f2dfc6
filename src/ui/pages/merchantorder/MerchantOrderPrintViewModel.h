#pragma once

#include "MerchantShopPickerModel.h"
#include "MerchantOrderPrintRunState.h"
#include "MerchantShopManager.h"

#include "api/APIClient.h"
#include "printing/orderlabel/MerchantOrderModels.h"
#include "printing/orderlabel/OrderLabelLocalStore.h"
#include "printing/orderlabel/OrderLabelTemplate.h"
#include "printing/pipeline/PrintQueue.h"
#include "printing/transport/PrinterService.h"
#include "sellercenter/MerchantOrderPrinting.h"
#include "sellercenter/MerchantOrderSeenStore.h"
#include "sellercenter/MerchantOrderUnavailableMonitor.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// What the page needs of the order monitor; the application's is the seller-centre monitor, tests
// put a scripted one here (the seller centre itself needs the web engine).
class MerchantOrderMonitoring {
public:
    using EventHandler = MerchantOrderUnavailableMonitor::EventHandler;
    virtual ~MerchantOrderMonitoring() = default;
    virtual void start(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent) = 0;
    virtual void stopPolling() = 0;
    virtual void pollNow() = 0;
    virtual void showWorkbench(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent) = 0;
    virtual void shutdown() = 0;
};

// The seller-centre monitor over the application's web sessions.
class MerchantSellerCenterMonitoring : public MerchantOrderMonitoring {
public:
    explicit MerchantSellerCenterMonitoring(MerchantRemarkSessionRegistry &registry);
    void start(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent) override;
    void stopPolling() override;
    void pollNow() override;
    void showWorkbench(const QString &userId, OrderRemarkPlatform platform, EventHandler onEvent) override;
    void shutdown() override;
    bool isRequestInFlight() const { return m_monitor.isRequestInFlight(); }

private:
    MerchantOrderUnavailableMonitor m_monitor;
};

// The printer service, the print queue and the seller-centre session store, as the page uses them.
struct MerchantOrderPrintOperations {
    std::function<QCoro::Task<PrinterListResult>()> listPrinters;
    std::function<QCoro::Task<PrinterDevice>(QString id)> connect;
    std::function<QCoro::Task<>()> disconnect;
    std::function<QCoro::Task<PrinterProfile>(QString printerId, QString printerName, QString language, qint64 dpi)>
        effectiveProfile;
    std::function<QCoro::Task<PrintBatchResult>(QList<ResolvedPrintJobV3> jobs, QString printerId, QString printerName,
                                                      PrinterProfile profile, PrintCancellationPtr cancellation,
                                                      PrintSentCallback onSent)>
        submit;
    std::function<QCoro::Task<>(QString userId, OrderRemarkPlatform platform, QString sessionID)> clearSession;
    // The printer service that owns the connected printer's readiness; none: always ready.
    QPointer<PrinterService> printerService;

    // The process-wide printer service, print queue and seller-centre sessions.
    static MerchantOrderPrintOperations application();
};

// The model of the merchant order page: the shop being worked, monitoring of its orders awaiting
// shipment with new and earlier orders told apart, search and paging, output settings, printing
// by hand and automatically, and the page's notices. UI thread only.
class MerchantOrderPrintViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(QString platform READ platformCode NOTIFY changed)
    Q_PROPERTY(int monitorState READ monitorStateValue NOTIFY changed)
    Q_PROPERTY(QString stateTitle READ stateTitle NOTIFY changed)
    Q_PROPERTY(QString stateDetail READ stateDetail NOTIFY changed)
    Q_PROPERTY(QString shopLine READ shopLine NOTIFY changed)
    Q_PROPERTY(bool shopLineIsRecord READ shopLineIsRecord NOTIFY changed)
    Q_PROPERTY(bool hasShopIdentity READ hasShopIdentity NOTIFY changed)
    Q_PROPERTY(QString shopName READ shopNameText NOTIFY changed)
    Q_PROPERTY(QString shopKey READ shopKeyText NOTIFY changed)
    Q_PROPERTY(MerchantShopManager *shops READ shops CONSTANT)
    Q_PROPERTY(MerchantOrderPrintRunState *run READ run CONSTANT)
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY changed)
    Q_PROPERTY(int newOrderCount READ newOrderCount NOTIFY changed)
    Q_PROPERTY(int orderCount READ orderCount NOTIFY changed)
    Q_PROPERTY(QString lastSyncedText READ lastSyncedText NOTIFY changed)
    Q_PROPERTY(double paperWidthMM READ paperWidthMM NOTIFY changed)
    Q_PROPERTY(QString paperNote READ paperNote NOTIFY changed)
    Q_PROPERTY(double paperHeightMM READ paperHeightMM NOTIFY changed)
    Q_PROPERTY(QVariantList printers READ printerRows NOTIFY changed)
    Q_PROPERTY(QString selectedPrinterID READ selectedPrinterID NOTIFY changed)
    Q_PROPERTY(QString connectedPrinterID READ connectedPrinterID NOTIFY changed)
    Q_PROPERTY(QString printerStatus READ printerStatus NOTIFY changed)
    // Why the connected printer failed its last job (a catalog text); empty while it is ready.
    Q_PROPERTY(QString printerFault READ printerFault NOTIFY changed)
    Q_PROPERTY(bool automaticPrintingEnabled READ automaticPrintingEnabled NOTIFY changed)
    Q_PROPERTY(bool isLoadingOutputSettings READ isLoadingOutputSettings NOTIFY changed)
    Q_PROPERTY(QString orderSearchText READ orderSearchText WRITE setOrderSearchText NOTIFY changed)
    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY changed)
    Q_PROPERTY(int totalPages READ totalPages NOTIFY changed)
    Q_PROPERTY(QString pageSummary READ pageSummary NOTIFY changed)
    Q_PROPERTY(QVariantList pagedNewOrders READ pagedNewOrderRows NOTIFY changed)
    Q_PROPERTY(QVariantList pagedHistoricalOrders READ pagedHistoricalOrderRows NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY changed)
    Q_PROPERTY(bool hasRunNewOrders READ hasRunNewOrders NOTIFY changed)
    Q_PROPERTY(bool hasTemplate READ hasTemplate NOTIFY changed)
    Q_PROPERTY(QString templateName READ templateName NOTIFY changed)
    Q_PROPERTY(QString templateId READ templateId NOTIFY changed)
    Q_PROPERTY(qint64 templateRevision READ templateRevision NOTIFY changed)
    Q_PROPERTY(QString templateLayout READ templateLayout NOTIFY changed)
    Q_PROPERTY(int orderPreviewDPI READ orderPreviewDPI NOTIFY changed)
    Q_PROPERTY(int templateRotation READ templateRotation NOTIFY changed)
    Q_PROPERTY(bool orderTemplateUnavailable READ orderTemplateUnavailable NOTIFY changed)
    Q_PROPERTY(QString sizeSummary READ sizeSummary NOTIFY changed)
    Q_PROPERTY(bool canPrint READ canPrint NOTIFY changed)
    Q_PROPERTY(bool canChoosePrinter READ canChoosePrinter NOTIFY changed)
    Q_PROPERTY(bool canRefreshPrinters READ canRefreshPrinters NOTIFY changed)
    Q_PROPERTY(bool canConnectPrinter READ canConnectPrinter NOTIFY changed)
    Q_PROPERTY(bool selectedPrinterIsConnected READ selectedPrinterIsConnected NOTIFY changed)
    Q_PROPERTY(bool canDisconnectPrinter READ canDisconnectPrinter NOTIFY changed)
    Q_PROPERTY(bool canEditPaper READ canEditPaper NOTIFY changed)
    Q_PROPERTY(bool canChooseTemplate READ canChooseTemplate NOTIFY changed)
    Q_PROPERTY(bool canManageTemplates READ canManageTemplates NOTIFY changed)
    Q_PROPERTY(bool canManageShops READ canManageShops NOTIFY changed)
    Q_PROPERTY(bool canSwitchAutomaticPrinting READ canSwitchAutomaticPrinting NOTIFY changed)
    Q_PROPERTY(bool canPrintRow READ canPrintRow NOTIFY changed)
    Q_PROPERTY(QString selectedPrinterDetail READ selectedPrinterDetail NOTIFY changed)
    Q_PROPERTY(bool selectedPrinterDetailIsRecord READ selectedPrinterDetailIsRecord NOTIFY changed)
    Q_PROPERTY(QString noticeId READ noticeId NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeKind READ noticeKind NOTIFY noticeChanged)
public:
    enum class NoticeKind { success, error, info };
    struct Notice {
        QUuid id;
        QString text;
        NoticeKind kind = NoticeKind::info;
    };

    static constexpr int pageSize = 10;
    static const QString unavailableTemplateText;
    static const QString needPrinterText;

    MerchantOrderPrintViewModel(MerchantOrderMonitoring &monitor, MerchantOrderSeenStore &seenStore,
                                MerchantOrderPrintPreferenceStore &preferenceStore, MerchantOrderPrintOperations operations,
                                MerchantRemarkSessionRegistry &sessionRegistry, OrderLabelLocalStore orderLabelStore,
                                QObject *parent = nullptr);
    ~MerchantOrderPrintViewModel() override;

    // Lifecycle and monitoring.
    QCoro::Task<void> activate(QString userId, std::optional<APIClient> api = std::nullopt);
    Q_INVOKABLE void shutdown();
    Q_INVOKABLE void startMonitoring();
    Q_INVOKABLE void stopMonitoring();
    Q_INVOKABLE void refreshNow();
    void setOrderSearchText(const QString &text);
    void setCurrentPage(int page);
    void handle(const MerchantOrderMonitorEvent &event);

    QList<MerchantOrderPresentation> filteredOrders() const;
    QList<MerchantOrderPresentation> pagedOrders() const;
    QList<MerchantOrderPresentation> pagedNewOrders() const;
    QList<MerchantOrderPresentation> pagedHistoricalOrders() const;
    int totalPages() const;
    QString pageSummary() const;
    int filteredCount() const { return int(filteredOrders().size()); }
    bool hasRunNewOrders() const { return !m_currentRunNewOrderIDs.isEmpty(); }
    // What the list says when nothing is to be shown.
    QString emptyText() const;
    // The list's width rule: wide (table-like) from a content width of 806, which is the card's
    // width less the rows' 24 of insets; the product column takes what the fixed columns leave.
    Q_INVOKABLE static bool isWideList(double cardWidth);
    Q_INVOKABLE static double productColumnWidth(double cardWidth);

    // Output settings and printing.
    QCoro::Task<void> loadOutputSettings(bool force);
    Q_INVOKABLE void reloadOutputSettings();
    void saveOutputPreferences();
    Q_INVOKABLE void setAutomaticPrinting(bool on);
    // Prints the row whose package key (MerchantOrderRecord::packageKey) is given.
    Q_INVOKABLE void printOrder(const QString &packageKey);
    QCoro::Task<void> printOrders(QList<MerchantOrderRecord> orders, bool automatic, MerchantRemarkSessionKey session);
    // The paper size editor: a text in the interface language's decimal form, up to two decimals,
    // clamped to 5–300 mm (with a notice saying so); an entry that does not read is not taken, and
    // the merchant is told. True when taken.
    Q_INVOKABLE bool commitPaperWidth(const QString &text);
    Q_INVOKABLE bool commitPaperHeight(const QString &text);
    static std::optional<double> parsePaperEntry(const QString &text, const QLocale &locale);
    bool commitPaper(double &target, const QString &text);
    static QString formatPaperValue(double value, const QLocale &locale);
    Q_INVOKABLE QString paperText(double value) const;

    // Shops.
    Q_INVOKABLE void refreshShops();
    Q_INVOKABLE void setPlatformCode(const QString &code);
    void setPlatform(OrderRemarkPlatform platform);
    Q_INVOKABLE void selectShop(const QString &id);
    Q_INVOKABLE void addShop();
    QCoro::Task<void> reauthorizeShop(QString id);
    QCoro::Task<void> removeShop(QString id);
    Q_INVOKABLE void setShopRegion(const QString &id, const QString &region);
    Q_INVOKABLE void showWorkbench();

    // Template choice and printer connection.
    QCoro::Task<void> refreshOrderTemplates(APIClient api);
    Q_INVOKABLE void refreshOrderTemplateSelection();
    int orderPreviewDPI() const;
    Q_INVOKABLE void selectPrinter(const QString &id);
    QCoro::Task<void> connectPrinter();
    QCoro::Task<void> disconnectPrinter();
    Q_INVOKABLE void requestConnectPrinter();
    Q_INVOKABLE void requestDisconnectPrinter();
    bool canPrint() const;
    static bool isValidDimension(double mm);
    // Re-reads the shop's template choice (the template picker closed) and redraws.
    void rereadTemplateChoice();

    // Which controls of the cards take clicks now. The platform choice always does.
    bool canChoosePrinter() const { return !m_printers.isEmpty() && !m_isLoadingOutputSettings; }
    bool canRefreshPrinters() const { return !m_isLoadingOutputSettings; }
    bool canConnectPrinter() const { return !m_selectedPrinterID.isEmpty() && !m_isLoadingOutputSettings; }
    // The printer chosen in the picker is the one connected: nothing is left to connect.
    bool selectedPrinterIsConnected() const { return !m_selectedPrinterID.isEmpty() && m_selectedPrinterID == m_connectedPrinterID; }
    bool canDisconnectPrinter() const { return !m_connectedPrinterID.isEmpty() && !m_prints.isPrinting; }
    bool canEditPaper() const { return !m_isLoadingOutputSettings; }
    bool canChooseTemplate() const { return !isShopBusy() && !m_isLoadingOutputSettings; }
    bool canManageTemplates() const { return !isShopBusy(); }
    // The shop card's buttons and the monitoring card's.
    bool canManageShops() const { return !isShopBusy(); }
    bool canSwitchAutomaticPrinting() const { return !m_isLoadingOutputSettings; }
    // An order row's print button.
    bool canPrintRow() const { return canPrint() && !m_prints.isPrinting; }
    // The line under the printer picker: the chosen printer's port (the bridge's own words, a
    // catalog key) or its name (drawn as received), else a fixed text or the status (catalog keys).
    QString selectedPrinterDetail() const;
    // True when the line is the printer's name, which is never translated.
    bool selectedPrinterDetailIsRecord() const;

    // Reads.
    OrderRemarkPlatform activePlatform() const { return m_activePlatform; }
    QString platformCode() const;
    MerchantOrderMonitorState state() const { return m_state; }
    int monitorStateValue() const { return int(m_state.state); }
    QString stateTitle() const;
    QString stateDetail() const;
    // The shop's name when known (drawn as received), else what the monitoring state says.
    QString shopLine() const;
    bool shopLineIsRecord() const { return m_shopIdentity && !m_shopIdentity->displayText().isEmpty(); }
    const std::optional<MerchantRemarkShopIdentity> &shopIdentity() const { return m_shopIdentity; }
    bool hasShopIdentity() const { return m_shopIdentity.has_value(); }
    QString shopNameText() const;
    QString shopKeyText() const { return m_shopIdentity ? m_shopIdentity->shopKey : QString(); }
    // The shops of the account and platform, their picker and the shop work.
    MerchantShopManager *shops() { return &m_shops; }
    // The print runs: what is printing, what was printed per shop session.
    MerchantOrderPrintRunState *run() { return &m_prints; }
    const QList<MerchantOrderPresentation> &orders() const { return m_orders; }
    std::optional<QDateTime> lastSyncedAt() const { return m_lastSyncedAt; }
    QString lastSyncedText() const;
    int newOrderCount() const { return m_newOrderCount; }
    int orderCount() const { return int(m_orders.size()); }
    bool isMonitoring() const { return m_isMonitoring; }
    double paperWidthMM() const { return m_paperWidthMM; }
    // Beside the size fields, untranslated: that the size typed was held to the paper's range, for
    // as long as the size is the one held (a notice alone is replaced by the print's own at once).
    QString paperNote() const;
    double paperHeightMM() const { return m_paperHeightMM; }
    const QList<PrinterDevice> &printers() const { return m_printers; }
    QVariantList printerRows() const;
    QString selectedPrinterID() const { return m_selectedPrinterID; }
    QString connectedPrinterID() const { return m_connectedPrinterID; }
    QString printerStatus() const { return m_printerStatus; }
    QString printerFault() const;
    bool automaticPrintingEnabled() const { return m_automaticPrintingEnabled; }
    bool isLoadingOutputSettings() const { return m_isLoadingOutputSettings; }
    QString orderSearchText() const { return m_orderSearchText; }
    int currentPage() const { return m_currentPage; }
    QVariantList pagedNewOrderRows() const;
    QVariantList pagedHistoricalOrderRows() const;
    static QVariantMap orderRow(const MerchantOrderPresentation &presentation);
    // The catalog key of an order's status: a seller centre's code is named ("AWAITING_SHIPMENT"
    // is "待发货"), an empty status reads "待发货", any other text is kept as written.
    static QString statusText(const QString &status);
    const std::optional<OrderLabelTemplate> &orderLabelTemplate() const { return m_orderLabelTemplate; }
    const OrderLabelOutputPreference &orderLabelOutput() const { return m_orderLabelOutput; }
    bool hasTemplate() const { return m_orderLabelTemplate.has_value(); }
    QString templateName() const { return m_orderLabelTemplate ? m_orderLabelTemplate->templateName : QString(); }
    QString templateId() const { return m_orderLabelTemplate ? m_orderLabelTemplate->id : QString(); }
    qint64 templateRevision() const { return m_orderLabelTemplate ? m_orderLabelTemplate->revision : 0; }
    QString templateLayout() const { return m_orderLabelTemplate ? m_orderLabelTemplate->templateLayout : QString(); }
    int templateRotation() const { return int(m_orderLabelOutput.rotation); }
    bool orderTemplateUnavailable() const { return m_orderTemplateUnavailable; }
    QString sizeSummary() const;
    const std::optional<Notice> &notice() const { return m_notice; }
    QString noticeId() const { return m_notice ? m_notice->id.toString(QUuid::WithoutBraces) : QString(); }
    QString noticeText() const { return m_notice ? m_notice->text : QString(); }
    QString noticeKind() const;
    QString currentUserId() const { return m_currentUserId; }

Q_SIGNALS:
    void changed();
    void noticeChanged();
    // A print run ended, however it ended.
    void printRunEnded();
    void outputSettingsLoaded();

private:
    MerchantRemarkSessionKey selectedKey() const;
    // What the shop manager counts as busy.
    bool isShopBusy() const;
    bool isSelected(const MerchantRemarkSessionKey &key) const;
    void publish(const QString &text, NoticeKind kind);
    void publishError(const std::exception_ptr &error, const QString &prefix = {});
    void resetOutputSettings();
    void resetForShopChange();
    void beginMonitoringRun();
    void clampCurrentPage(bool resetToFirst);
    void rebuildOrders(bool keepNew);
    void markOrdersPrinted(const QStringList &ids, const MerchantRemarkSessionKey &session);
    void authorizeCurrentShop();
    void loadOutputSettingsLater();
    MerchantOrderMonitoring::EventHandler eventHandler(bool onlyWhileMonitoring = false);
    void observeNotifications();

    MerchantOrderMonitoring &m_monitor;
    MerchantOrderSeenStore &m_seenStore;
    MerchantOrderPrintPreferenceStore &m_preferenceStore;
    MerchantOrderPrintOperations m_operations;
    MerchantRemarkSessionRegistry &m_registry;
    // The shops of the account and platform, their picker and the shop work.
    MerchantShopManager m_shops;
    // The print runs: what is printing, what was printed per shop session, and their cancellation.
    MerchantOrderPrintRunState m_prints;
    OrderLabelLocalStore m_orderLabelStore;

    OrderRemarkPlatform m_activePlatform = OrderRemarkPlatform::tiktok;
    MerchantOrderMonitorState m_state;
    std::optional<MerchantRemarkShopIdentity> m_shopIdentity;
    QList<MerchantOrderPresentation> m_orders;
    std::optional<QDateTime> m_lastSyncedAt;
    int m_newOrderCount = 0;
    bool m_isMonitoring = false;
    double m_paperWidthMM = 60;
    struct PaperNote {
        QString text;
        double widthMM = 0;
        double heightMM = 0;
    };
    PaperNote m_paperNote;
    double m_paperHeightMM = 40;
    QList<PrinterDevice> m_printers;
    QString m_selectedPrinterID;
    QString m_connectedPrinterID;
    QString m_printerStatus;
    bool m_automaticPrintingEnabled = false;
    bool m_isLoadingOutputSettings = false;
    QString m_orderSearchText;
    int m_currentPage = 1;
    std::optional<Notice> m_notice;
    std::optional<OrderLabelTemplate> m_orderLabelTemplate;
    OrderLabelOutputPreference m_orderLabelOutput;
    bool m_orderTemplateUnavailable = false;

    QString m_currentUserId;
    bool m_hasMonitoringBaseline = false;
    QString m_monitoringShopKey;
    QSet<QString> m_currentRunObservedOrderIDs;
    QSet<QString> m_currentRunNewOrderIDs;
    QUuid m_outputSettingsLoadID = QUuid::createUuid();
    bool m_hasLoadedOutputSettings = false;
    QUuid m_logoutRegistrationID = QUuid::createUuid();
    // The filtered list, kept while the orders and the search are the same: the cached copy shares
    // the orders' storage, so any change to them (copy on write) shows as other data.
    mutable QList<MerchantOrderPresentation> m_filterSource;
    mutable QString m_filterText;
    mutable QList<MerchantOrderPresentation> m_filtered;
};
