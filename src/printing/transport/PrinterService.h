#pragma once

#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterCapabilities.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>

class UserDefaults;

// The one owner of the merchant's printer connection: lists USB printers and print queues,
// connects and disconnects one, remembers the choice, switches the connection mode, opens a
// queue's print settings, hands out leases and moves data to the connected printer.
//
// Lives on the thread that made it (the UI thread for the shared instance); every blocking call
// (USB listing, probe and write, print-queue reads and submissions) runs off that thread, so
// other calls go on while one waits. Leases keep printing and configuration apart.
class PrinterService : public QObject,
                             public PrinterTransport,
                             public PrinterDeviceInfoProvider,
                             public PrinterUsageProvider,
                             public DriverPrinterTransport {
    Q_OBJECT
public:
    inline static const QString selectionKeyDefault = QStringLiteral("nimbrel.label-printer.selection");
    inline static const QString connectionModeKey = QStringLiteral("nimbrel.label-printer.connection-mode");
    inline static const QString legacySelectionKey = QStringLiteral("nimbrel.native-settings.selected-printer");
    // Largest raw payload taken from outside (test page commands, hex from the service).
    static constexpr qint64 kMaxRawBytes = 16 * 1024 * 1024;

    using UsbList = std::function<QList<PrinterDevice>()>;
    using UsbProbe = std::function<void(const QString &printerID)>;
    // qv_usb_printer_write's contract.
    using UsbWrite = std::function<int32_t(const QByteArray &printerID, const QByteArray &data, uint32_t *written,
                                           char *message, int32_t messageSize)>;

    // driverService: not owned; absent makes a CupsPrinterService over the same defaults.
    PrinterService(UserDefaults &defaults, bool includesDrivers, QString selectionKey,
                         CupsPrinting *driverService = nullptr, UsbList usbList = {}, UsbProbe usbProbe = {},
                         UsbWrite usbWrite = {}, QObject *parent = nullptr);
    ~PrinterService() override;

    // The process-wide instance (standard defaults, print queues included); made on first use,
    // on the UI thread.
    static PrinterService &shared();

    QCoro::Task<PrinterListResult> listPrinters();
    QCoro::Task<PrinterDevice> connect(QString id, CancellationToken token = CancellationToken::none());
    QCoro::Task<> disconnect();
    QCoro::Task<> setConnectionMode(PrinterConnectionMode mode);
    std::optional<QString> rememberedPrinterID(PrinterConnectionMode mode) const;
    QCoro::Task<> configureDriver(QString printerID);
    QCoro::Task<DriverDetails> driverDetails(QString printerID, bool fresh);
    QCoro::Task<qint64> sendHex(QString hex, std::optional<QString> instructionType);

    QCoro::Task<qint64> sendRaw(QByteArray data, std::optional<QString> instructionType) override;
    QCoro::Task<std::optional<PrinterDevice>> connectedPrinterDevice() override;
    QCoro::Task<std::shared_ptr<PrinterServiceLease>> beginUsing(QString printerID) override;
    QCoro::Task<PrinterProfile> driverProfile(QString printerID) override;
    QCoro::Task<qint64> sendDriverJob(ResolvedPrintJobV3 job, QString printerID, std::function<bool()> shouldCancel,
                                      CancellationToken token = CancellationToken::none()) override;

    // Synchronous reads for views on the service's thread.
    PrinterSelection selection() const { return m_selection; }
    std::optional<PrinterDevice> currentConnectedDevice() const { return m_connectedDevice; }
    // The stored mode; missing or unknown counts as USB.
    PrinterConnectionMode connectionMode() const;
    CupsPrinting *driverService() const { return m_driverService; }
    // Why the connected printer failed its last job (the printer's own failure: a stopped or
    // deleted queue, a USB printer that took nothing), as a catalog text; empty while it is ready.
    // Set by the failed job, cleared by a job that succeeds and by connecting or disconnecting.
    QString printerFault() const;
    const std::shared_ptr<PrinterActivity> &activity() const { return m_activity; }

    // Throws invalidData "Hex 数据格式无效", or the size error above 16 MiB.
    static QByteArray decodeHex(const QString &text);
    // Throws operationFailed.
    static QList<PrinterDevice> decodePrinterList(const QString &json);

Q_SIGNALS:
    // The stored mode changed (views follow the mode key).
    void connectionModeChanged();
    // The selection or the connected printer changed.
    void connectionChanged();
    // printerFault() changed.
    void printerFaultChanged();

private:
    std::shared_ptr<PrinterServiceLease> leaseFor(const QString &printerID);
    QCoro::Task<> ensureNoOwnJobs(bool movingAway);
    void saveSelection();
    // A job for `printerID` ended: `error` none when it printed.
    void noteJobEnded(const QString &printerID, const std::exception_ptr &error);
    void setFault(const QString &printerID, const QString &reason);

    UserDefaults &m_defaults;
    QString m_selectionKey;
    bool m_includesDrivers;
    std::unique_ptr<CupsPrinterService> m_ownDriverService;
    CupsPrinting *m_driverService;
    std::shared_ptr<PrinterActivity> m_activity;
    UsbList m_usbList;
    UsbProbe m_usbProbe;
    UsbWrite m_usbWrite;
    QHash<QString, qint64> m_knownDriverDpi;
    PrinterSelection m_selection;
    std::optional<PrinterDevice> m_connectedDevice;
    // The printer whose last job failed for it, and why.
    QString m_faultPrinterID;
    QString m_faultReason;
    // USB writes go out one after another, as they did when they ran on the service itself.
};
