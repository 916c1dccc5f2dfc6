#pragma once

// The printer test page: lists the machine's label printers through its own printer service,
// connects one, proposes a preset command per printer language and label size, sends a command's
// bytes as they are to the connected USB printer (holding the update business gate meanwhile)
// and keeps a log of what happened. Every outcome is a log line; nothing is shown as a toast.

#include "app/Navigation.h"
#include "core/CancellationToken.h"
#include "printing/transport/PrinterRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class PrinterService;

class PrinterTestViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
    Q_PROPERTY(QString instructionType READ instructionType WRITE setInstructionType NOTIFY stateChanged)
    Q_PROPERTY(QString width READ width WRITE setWidth NOTIFY stateChanged)
    Q_PROPERTY(QString height READ height WRITE setHeight NOTIFY stateChanged)
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY stateChanged)
    // [{id, name, portName, selected}] in the service's order.
    Q_PROPERTY(QVariantList printers READ printerRows NOTIFY stateChanged)
    Q_PROPERTY(QString selectedPrinter READ selectedPrinter NOTIFY stateChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY stateChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY stateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    // The last eight log lines, oldest first.
    Q_PROPERTY(QStringList visibleLogs READ visibleLogs NOTIFY logsChanged)
    Q_PROPERTY(QStringList instructionTypes READ instructionTypes CONSTANT)
public:
    struct Hooks {
        // The page's own printer service; default: one over the standard defaults with print
        // queues listed and the shared selection key.
        std::function<std::shared_ptr<PrinterService>()> makeService;
        // The log's clock; default: now.
        std::function<QDateTime()> now;
    };

    static const QString selectionKey; // "nimbrel.label-printer.selection"
    static const QString gateSourcePrefix; // "printer-test.raw-send."
    static constexpr quint64 firstFrameWaitNs = 120'000'000;
    static constexpr int visibleLogCount = 8;

    explicit PrinterTestViewModel(QObject *parent = nullptr);
    ~PrinterTestViewModel() override;

    // Before the page is shown; the service is made on first use.
    void setHooks(Hooks hooks);
    PageActivationState *pageActivation() const { return m_pageActivation.state(); }
    void setPageActivation(PageActivationState *activation);

    QString instructionType() const { return m_instructionType; }
    void setInstructionType(const QString &type);
    QString width() const { return m_width; }
    void setWidth(const QString &text);
    QString height() const { return m_height; }
    void setHeight(const QString &text);
    QString command() const { return m_command; }
    void setCommand(const QString &text);
    const QList<PrinterDevice> &printers() const { return m_printers; }
    QVariantList printerRows() const;
    QString selectedPrinter() const { return m_selectedPrinter; }
    bool isRefreshing() const { return m_refreshes > 0; }
    bool hasLoaded() const { return m_hasLoaded; }
    bool canSend() const { return !m_selectedPrinter.isEmpty() && !m_command.isEmpty(); }
    const QStringList &logs() const { return m_logs; }
    QStringList visibleLogs() const;
    static QStringList instructionTypes();
    PrinterService &printerService();

    // The rules on their own inputs.
    static QString preset(const QString &instructionType, const QString &width, const QString &height);
    static QString tsplPreset(const QString &width, const QString &height);
    // Every character but hexadecimal digits is dropped; an odd last digit is a byte of its own.
    static QByteArray hexBytes(const QString &text);
    // The bytes a command sends: ESC/POS text of hexadecimal digits and white space only is read
    // as hexadecimal, anything else is its UTF-8 text as it stands.
    static QByteArray commandBytes(const QString &instructionType, const QString &command);
    static QString logLine(const QDateTime &at, const QString &message);

    QCoro::Task<void> refreshPrinters();
    QCoro::Task<void> connectPrinter(QString id);
    QCoro::Task<void> sendCommand();

    // What the view calls.
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void startConnect(const QString &id);
    Q_INVOKABLE void generatePreset();
    Q_INVOKABLE void startSend();
    Q_INVOKABLE void clearLog();
    void appendLog(const QString &message);

Q_SIGNALS:
    void pageActivationChanged();
    void stateChanged();
    void logsChanged();

private:
    void activationChanged();
    QCoro::Task<void> runFirstListing(CancellationToken token);

    PageActivationFollower m_pageActivation{this, [this] { activationChanged(); }};
    Hooks m_hooks;
    std::shared_ptr<PrinterService> m_service;
    QString m_instructionType = QStringLiteral("TSPL");
    QString m_width = QStringLiteral("60");
    QString m_height = QStringLiteral("40");
    QString m_command;
    QList<PrinterDevice> m_printers;
    QString m_selectedPrinter;
    int m_refreshes = 0;
    QStringList m_logs;
    bool m_hasLoaded = false;
    CancellationToken m_activation;
};
