#pragma once

#include "core/CancellationToken.h"
#include "printing/ResolvedPrintJobV3.h"
#include "printing/transport/DriverReadScheduler.h"
#include "printing/transport/PrinterRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSizeF>
#include <QPointer>
#include <functional>
#include <memory>

class UserDefaults;

// A print queue's resolution and the settings a job is printed with. printInfoData is the JSON
// object of the queue's print options (the saved ones with the chosen resolution applied);
// capabilities is what the scheduler reports of the queue (resolutions and media).
struct DriverDetails {
    qint64 dpi = 0;
    QByteArray printInfoData;
    QJsonObject capabilities;
    bool operator==(const DriverDetails &) const = default;
};

// The five operations on print queues the printer service and the print queue use.
class CupsPrinting {
public:
    virtual ~CupsPrinting() = default;
    virtual QCoro::Task<QList<PrinterDevice>> listPrinters() = 0;
    // A caller cancelled while the read is in flight gets CancellationError once the read has
    // returned; what it read is not kept.
    virtual QCoro::Task<DriverDetails> details(QString printerID, bool fresh,
                                                     CancellationToken token = CancellationToken::none()) = 0;
    virtual QCoro::Task<int> pendingJobs(QString printerID) = 0;
    virtual QCoro::Task<> configure(QString printerID) = 0;
    // Result: the size of the PDF handed to the queue.
    virtual QCoro::Task<qint64> submit(ResolvedPrintJobV3 job, QString printerID, std::function<bool()> shouldCancel,
                                       CancellationToken token) = 0;
};

// What the page-setup dialog is asked: the queue, what it offers and what is chosen now.
struct DriverPageSetupRequest {
    QString printerID;
    QString queueName;
    QStringList media;        // PWG media names the queue offers
    QStringList resolutions;  // "203dpi", "300x600dpi"…
    QString currentMedia;
    QString currentResolution;
};
// Shows the page-setup dialog and ends when it is closed: the confirmed options ("media",
// "printer-resolution"), or nothing when the merchant cancelled.
using DriverPageSetupPresenter = std::function<QCoro::Task<std::optional<QJsonObject>>(DriverPageSetupRequest)>;

// The application's access to print queues. Lives on the thread that made it; every read of the
// print scheduler runs off that thread through the read scheduler.
class CupsPrinterService : public QObject, public CupsPrinting {
    Q_OBJECT
public:
    inline static const QString settingsKeyPrefix = QStringLiteral("nimbrel.driver-print-settings.");
    inline static const QString jobNamePrefix = QStringLiteral("Nimbrel label ");
    inline static const QString jobFolderPrefix = QStringLiteral("nimbrel-label-");
    static constexpr qint64 kCacheSeconds = 300;
    static constexpr double kPaperTolerancePoints = 0.5669291338582677;

    explicit CupsPrinterService(UserDefaults &defaults, int readTimeLimitMs = DriverReadScheduler::kDefaultTimeLimitMs,
                                     QObject *parent = nullptr);
    ~CupsPrinterService() override;

    QCoro::Task<QList<PrinterDevice>> listPrinters() override;
    QCoro::Task<DriverDetails> details(QString printerID, bool fresh,
                                             CancellationToken token = CancellationToken::none()) override;
    QCoro::Task<int> pendingJobs(QString printerID) override;
    QCoro::Task<> configure(QString printerID) override;
    QCoro::Task<qint64> submit(ResolvedPrintJobV3 job, QString printerID, std::function<bool()> shouldCancel,
                               CancellationToken token) override;

    void setPageSetupPresenter(DriverPageSetupPresenter presenter) { m_presenter = std::move(presenter); }
    // Tests move the clock of the details cache.
    void setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Tests point the job folders elsewhere (default: the system's temporary folder).
    void setTemporaryFolderForTesting(const QString &folder) { m_temporaryFolder = folder; }

    // The DPI of a queue's print options and capabilities; throws operationFailed. When the options
    // name no resolution, the chosen one is written into them.
    static qint64 resolution(QJsonObject &options, const QJsonObject &capabilities);
    // The paper size in points of a PWG media name ("iso_a4_210x297mm", "oe_w113h85_40x30mm"…).
    static std::optional<QSizeF> mediaSizePoints(const QString &pwgName);
    // The paper as the merchant reads it ("40 × 30 mm", "4 × 6 in"), or the name itself.
    static QString mediaSizeText(const QString &pwgName);
    // Why a label of this size cannot print on the queue's paper: the sizes of both and the
    // papers the queue offers.
    static QString paperMismatchText(qint64 labelWidthUm, qint64 labelHeightUm, const QString &media,
                                     const QStringList &supported);

private:
    std::optional<QByteArray> savedSettings(const QString &printerID) const;

    UserDefaults &m_defaults;
    DriverReadScheduler m_reads;
    std::shared_ptr<BlockingCall::SharedFlight<QList<PrinterDevice>>> m_listingTask;
    QHash<QString, std::shared_ptr<BlockingCall::SharedFlight<DriverDetails>>> m_detailTasks;
    QHash<QString, std::shared_ptr<BlockingCall::SharedFlight<int>>> m_jobTasks;
    QHash<QString, std::pair<QDateTime, DriverDetails>> m_cached;
    DriverPageSetupPresenter m_presenter;
    std::function<QDateTime()> m_clock;
    QString m_temporaryFolder;
};
