#pragma once

#include "printing/transport/PrinterService.h"
#include "ui/pages/printerconnection/DriverPageSetupModel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The printer picker that pages place in their printer card: the USB / print-queue switch, the
// printers of the chosen kind, refresh, connect and disconnect, and for a print queue its print
// settings and DPI. The page owns the list and the connection and may hand in its own refresh,
// connect and disconnect; without them the view model does them on the printer service itself.
class PrinterConnectionViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList printers READ printers WRITE setPrinters NOTIFY printersChanged)
    Q_PROPERTY(QString selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(QString connectedID READ connectedID WRITE setConnectedID NOTIFY connectedIDChanged)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY disabledChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString storedMode READ storedMode NOTIFY storedModeChanged)
    Q_PROPERTY(bool driverMode READ driverMode NOTIFY storedModeChanged)
    Q_PROPERTY(QVariantList visiblePrinters READ visiblePrinters NOTIFY stateChanged)
    Q_PROPERTY(int pickerIndex READ pickerIndex NOTIFY stateChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY stateChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY stateChanged)
    // Connected, and its last job did not fail for the printer: the line under the badge says
    // "connected" only while the badge does.
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY stateChanged)
    Q_PROPERTY(bool canDisconnect READ canDisconnect NOTIFY stateChanged)
    Q_PROPERTY(bool canOpenPrintSettings READ canOpenPrintSettings NOTIFY stateChanged)
    Q_PROPERTY(QString driverDpiLabel READ driverDpiLabel NOTIFY stateChanged)
    Q_PROPERTY(DriverPageSetupModel *pageSetup READ pageSetup CONSTANT)
public:
    using Operation = std::function<QCoro::Task<>()>;
    using LoadDpi = std::function<QCoro::Task<qint64>(QString printerID, bool fresh)>;

    inline static const QString noPrinters = QStringLiteral("未发现打印机");
    inline static const QString choosePrinter = QStringLiteral("请选择打印机");
    inline static const QString dpiByDriver = QStringLiteral("DPI 由驱动提供");
    inline static const QString dpiPrefix = QStringLiteral("驱动 DPI：");
    inline static const QString printerActionFailed = QStringLiteral("打印机操作失败，请稍后重试");

    explicit PrinterConnectionViewModel(QObject *parent = nullptr);
    // service: not owned; absent means the process-wide printer service.
    explicit PrinterConnectionViewModel(PrinterService *service, QObject *parent = nullptr);

    QVariantList printers() const;
    void setPrinters(const QVariantList &printers);
    void setPrinterDevices(const QList<PrinterDevice> &printers);
    QList<PrinterDevice> printerDevices() const { return m_printers; }
    QString selectedID() const { return m_selectedID; }
    void setSelectedID(const QString &id);
    QString connectedID() const { return m_connectedID; }
    void setConnectedID(const QString &id);
    bool disabled() const { return m_disabled; }
    void setDisabled(bool disabled);
    bool busy() const { return m_busy; }
    QString storedMode() const;
    bool driverMode() const;
    PrinterConnectionMode mode() const;
    QVariantList visiblePrinters() const;
    int pickerIndex() const;
    QString placeholderText() const;
    bool connected() const;
    bool ready() const;
    bool canConnect() const;
    // The tab shows the printers of one mode: Disconnect acts only on a connected printer of that
    // mode, never on one the tab does not show (labels may still be going to it).
    bool canDisconnect() const;
    bool canOpenPrintSettings() const;
    QString driverDpiLabel() const;
    std::optional<qint64> dpi() const { return m_dpi; }
    DriverPageSetupModel *pageSetup() const { return m_pageSetup; }

    // The embedding page's own operations (each reports its own failures).
    void setOperations(Operation refresh, Operation connect, Operation disconnect);
    void setLoadDpi(LoadDpi loadDpi) { m_loadDpi = std::move(loadDpi); }

    // The user's actions; each runs as the one action of the view behind the busy flag.
    Q_INVOKABLE void refreshPressed();
    Q_INVOKABLE void connectPressed();
    Q_INVOKABLE void disconnectPressed();
    Q_INVOKABLE void printSettingsPressed();
    Q_INVOKABLE void changeMode(const QString &mode);
    Q_INVOKABLE void choose(int pickerIndex);
    // The view appears and goes away.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();

    // The same, as tasks (tests).
    QCoro::Task<> perform(Operation operation);
    QCoro::Task<> refreshAction();
    QCoro::Task<> printSettingsAction();
    QCoro::Task<> changeModeAction(PrinterConnectionMode mode);
    QCoro::Task<> restoreSelection();
    QCoro::Task<> readDPI(bool fresh);

Q_SIGNALS:
    void printersChanged();
    void selectedIDChanged();
    void connectedIDChanged();
    void disabledChanged();
    void busyChanged();
    void storedModeChanged();
    void stateChanged();

private:
    PrinterService &service() const;
    void setBusy(bool busy);
    void showError(std::exception_ptr error) const;
    bool isVisible(const QString &id) const;
    void restoreInBackground();
    // The page setup of a print queue opens in this view's dialog.
    void presentPageSetupHere();
    QCoro::Task<> defaultRefresh();
    QCoro::Task<> defaultConnect();
    QCoro::Task<> defaultDisconnect();

    QPointer<PrinterService> m_service;
    QList<PrinterDevice> m_printers;
    QString m_selectedID;
    QString m_connectedID;
    bool m_disabled = false;
    bool m_busy = false;
    bool m_shown = false;
    std::optional<qint64> m_dpi;
    QUuid m_readGeneration = QUuid::createUuid();
    Operation m_refresh;
    Operation m_connect;
    Operation m_disconnect;
    LoadDpi m_loadDpi;
    DriverPageSetupModel *m_pageSetup;
};

// The status capsule of a printer card: "处理中", "已连接", "未就绪" (connected, but its last job
// failed for the printer) or "未连接".
class PrinterConnectionBadgeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList printers READ printers WRITE setPrinters NOTIFY changed)
    Q_PROPERTY(QString selectedID READ selectedID WRITE setSelectedID NOTIFY changed)
    Q_PROPERTY(QString connectedID READ connectedID WRITE setConnectedID NOTIFY changed)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
    // The printer service's fault of the connected printer; empty while it is ready.
    Q_PROPERTY(QString fault READ fault NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    explicit PrinterConnectionBadgeModel(QObject *parent = nullptr);

    QVariantList printers() const { return m_printers; }
    void setPrinters(const QVariantList &printers);
    QString selectedID() const { return m_selectedID; }
    void setSelectedID(const QString &id);
    QString connectedID() const { return m_connectedID; }
    void setConnectedID(const QString &id);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    QString fault() const;
    bool connected() const;
    bool ready() const { return connected() && fault().isEmpty(); }
    QString text() const;

    static const QString notReadyText;

Q_SIGNALS:
    void changed();

private:
    QVariantList m_printers;
    QString m_selectedID;
    QString m_connectedID;
    bool m_busy = false;
};
