#pragma once

#include "printing/transport/PrinterService.h"
#include "ui/pages/printerconnection/PrinterConnectionViewModel.h"

class LiveRoomState;

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// What the printer card needs of the printer service.
struct LivePrinterCardOperations {
    std::function<QCoro::Task<PrinterListResult>()> listPrinters;
    std::function<QCoro::Task<PrinterDevice>(QString id)> connect;
    std::function<QCoro::Task<>()> disconnect;
    std::function<QCoro::Task<std::optional<PrinterDevice>>()> connectedDevice;
    // The service that owns the connection, when the operations are its own: the card shows its
    // connected printer as it stands, also when another page connects or disconnects one.
    QPointer<PrinterService> owner;

    static LivePrinterCardOperations of(PrinterService &service);
};

// The live room's printer card: the listed printers, the chosen one and the one the page shows as
// connected (the decision engine prints automatically only while a name is known). Listing,
// connecting and disconnecting go through the printer service; failures are toasts, never the
// page's error line. UI thread only.
class LivePrinterCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList printers READ printers NOTIFY printerStateChanged)
    Q_PROPERTY(QString selectedPrinterId READ selectedPrinterId WRITE setSelectedPrinterId NOTIFY printerStateChanged)
    Q_PROPERTY(QString connectedPrinterId READ connectedPrinterId NOTIFY printerStateChanged)
    Q_PROPERTY(QString connectedPrinterName READ connectedPrinterName NOTIFY printerStateChanged)
    // Why the connected printer failed its last job (a catalog text); empty while it is ready.
    Q_PROPERTY(QString printerFault READ printerFault NOTIFY printerStateChanged)
    // The fault as the card shows it under its badge: only while the badge shows the printer
    // connected (another mode's printer, still connected to the service, is no longer shown).
    Q_PROPERTY(QString faultLine READ faultLine NOTIFY printerStateChanged)
    // Where labels go while the shown mode has no printer connected but the other mode has one:
    // the badge says "not connected" for the shown mode, and this names the printer in use.
    Q_PROPERTY(QString routeLine READ routeLine NOTIFY printerStateChanged)
    Q_PROPERTY(bool isRefreshingPrinters READ isRefreshingPrinters NOTIFY printerStateChanged)
    Q_PROPERTY(bool isConnectingPrinter READ isConnectingPrinter NOTIFY printerStateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY printerStateChanged)
    // The printer picker placed in the card, driven by this model's operations.
    Q_PROPERTY(PrinterConnectionViewModel *connection READ connection CONSTANT)
public:
    using Toast = std::function<void(const QString &text)>;

    inline static const QString choosePrinterMessage = QStringLiteral("请选择并连接打印机");
    inline static const QString connectedMessage = QStringLiteral("打印机连接成功");
    inline static const QString disconnectedMessage = QStringLiteral("打印机已断开");
    inline static const QString actionFailedMessage = QStringLiteral("打印机操作失败，请稍后重试");
    // "{0}": the printer's name.
    inline static const QString routeUsbPattern = QStringLiteral("标签正通过 USB 直连打印：{0}");
    // "{0}": the system's name, "{1}": the print queue's name.
    inline static const QString routeDriverPattern = QStringLiteral("标签正通过 {0} 驱动打印：{1}");

    // The process-wide printer service and the shared toast centre.
    explicit LivePrinterCardModel(QObject *parent = nullptr);
    LivePrinterCardModel(LivePrinterCardOperations operations, Toast toast, PrinterService *viewService,
                         QObject *parent = nullptr);

    QVariantList printers() const;
    const QList<PrinterDevice> &printerDevices() const { return m_printers; }
    QString selectedPrinterId() const { return m_selectedPrinterId; }
    void setSelectedPrinterId(const QString &id);
    QString connectedPrinterId() const;
    QString connectedPrinterName() const;
    QString printerFault() const;
    QString faultLine() const;
    QString routeLine() const;
    bool isRefreshingPrinters() const { return m_isRefreshingPrinters; }
    bool isConnectingPrinter() const { return m_isConnectingPrinter; }
    bool busy() const { return m_isRefreshingPrinters || m_isConnectingPrinter; }
    PrinterConnectionViewModel *connection() const { return m_connection; }

    // One listing at a time; a call while one runs returns at once.
    QCoro::Task<> refreshPrinters();
    QCoro::Task<> connectSelectedPrinter();
    QCoro::Task<> disconnectPrinter();
    Q_INVOKABLE void refreshPressed();
    // Writes the connection into the live room's state now and after every change, so the engine
    // and the manual print read what the card shows.
    void followInto(LiveRoomState &state);

Q_SIGNALS:
    // Any of the fields above changed (the page copies the connection into its state).
    void printerStateChanged();

private:
    void setConnected(const QString &id, const QString &name);
    void showFailure(const std::exception_ptr &error) const;
    void changed();

    LivePrinterCardOperations m_operations;
    Toast m_toast;
    PrinterConnectionViewModel *m_connection;
    QList<PrinterDevice> m_printers;
    QString m_selectedPrinterId;
    // The connection as the operations reported it; read only when there is no owning service.
    QString m_connectedPrinterId;
    QString m_connectedPrinterName;
    bool m_isRefreshingPrinters = false;
    bool m_isConnectingPrinter = false;
};
