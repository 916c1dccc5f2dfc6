#pragma once

#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/NativePrinterCapabilities.h"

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
class NativePrinterService : public QObject,
                             public NativePrinterTransport,
                             public NativePrinterDeviceInfoProvider,
                             public NativePrinterUsageProvider,
                             public NativeDriverPrinterTransport {
    Q_OBJECT
public:
    inline static const QString selectionKeyDefault = QStringLiteral("nimbrel.label-printer.selection");
    inline static const QString connectionModeKey = QStringLiteral("nimbrel.label-printer.connection-mode");
    inline static const QString legacySelectionKey = QStringLiteral("nimbrel.native-settings.selected-printer");
    // Largest raw payload taken from outside (test page commands, hex from the service).
    static constexpr qint64 kMaxRawBytes = 16 * 1024 * 1024;

    using UsbList = std::function<QList<NativePrinterDevice>()>;
    using UsbProbe = std::function<void(const QString &printerID)>;
    // qv_usb_printer_write's contract.
    using UsbWrite = std::function<int32_t(const QByteArray &printerID, const QByteArray &data, uint32_t *written,
                                           char *message, int32_t messageSize)>;

    // driverService: not owned; absent makes a CupsPrinterService over the same defaults.
    NativePrinterService(UserDefaults &defaults, bool includesDrivers, QString selectionKey,
                         CupsPrinting *driverService = nullptr, UsbList usbList = {}, UsbProbe usbProbe = {},
                         UsbWrite usbWrite = {}, QObject *parent = nullptr);
    ~NativePrinterService() override;

    // The process-wide instance (standard defaults, print queues included); made on first use,
    // on the UI thread.
    static NativePrinterService &shared();

    QCoro::Task<NativePrinterListResult> listPrinters();
    QCoro::Task<NativePrinterDevice> connect(QString id, CancellationToken token = CancellationToken::none());
    QCoro::Task<> disconnect();
    QCoro::Task<> setConnectionMode(NativePrinterConnectionMode mode);
    std::optional<QString> rememberedPrinterID(NativePrinterConnectionMode mode) const;
    QCoro::Task<> configureDriver(QString printerID);
    QCoro::Task<NativeDriverDetails> driverDetails(QString printerID, bool fresh);
    QCoro::Task<qint64> sendHex(QString hex, std::optional<QString> instructionType);

    QCoro::Task<qint64> sendRaw(QByteArray data, std::optional<QString> instructionType) override;
    QCoro::Task<std::optional<NativePrinterDevice>> connectedPrinterDevice() override;
    QCoro::Task<std::shared_ptr<NativePrinterLease>> beginUsing(QString printerID) override;
    QCoro::Task<NativePrinterProfile> driverProfile(QString printerID) override;
    QCoro::Task<qint64> sendDriverJob(ResolvedPrintJobV3 job, QString printerID, std::function<bool()> shouldCancel,
                                      CancellationToken token = CancellationToken::none()) override;

    // Synchronous reads for views on the service's thread.
    NativePrinterSelection selection() const { return m_selection; }
    std::optional<NativePrinterDevice> currentConnectedDevice() const { return m_connectedDevice; }
    // The stored mode; missing or unknown counts as USB.
    NativePrinterConnectionMode connectionMode() const;
    CupsPrinting *driverService() const { return m_driverService; }
    const std::shared_ptr<NativePrinterActivity> &activity() const { return m_activity; }

    // Throws invalidData "Hex 数据格式无效", or the size error above 16 MiB.
    static QByteArray decodeHex(const QString &text);
    // Throws operationFailed.
    static QList<NativePrinterDevice> decodePrinterList(const QString &json);

Q_SIGNALS:
    // The stored mode changed (views follow the mode key).
    void connectionModeChanged();
    // The selection or the connected printer changed.
    void connectionChanged();

private:
    std::shared_ptr<NativePrinterLease> leaseFor(const QString &printerID);
    QCoro::Task<> ensureNoOwnJobs(bool movingAway);
    void saveSelection();

    UserDefaults &m_defaults;
    QString m_selectionKey;
    bool m_includesDrivers;
    std::unique_ptr<CupsPrinterService> m_ownDriverService;
    CupsPrinting *m_driverService;
    std::shared_ptr<NativePrinterActivity> m_activity;
    UsbList m_usbList;
    UsbProbe m_usbProbe;
    UsbWrite m_usbWrite;
    QHash<QString, qint64> m_knownDriverDpi;
    NativePrinterSelection m_selection;
    std::optional<NativePrinterDevice> m_connectedDevice;
    // USB writes go out one after another, as they did when they ran on the service itself.
};
