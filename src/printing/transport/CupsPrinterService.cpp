/*
 * Prints labels through the system's print queues and reads what those queues offer. The bridge
 * calls block, so they run on workers: reads go through m_reads, and a submission goes to the
 * hangable pool. Callers asking for the same read while it is under way join one flight, and the
 * coroutine that started it clears the entry and then finishes the flight for them. A submission
 * first reads the queue's details afresh and checks that the printer is available, then a worker
 * renders a PDF into a private folder and hands it to the scheduler. The service may be destroyed
 * during a wait, so its members are used afterwards only once the QPointer has been checked.
 */
#include "printing/transport/CupsPrinterService.h"

#include "api/AppDiagnostics.h"
#include "core/AppText.h"
#include "platform/PrinterBridge.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"
#include "printing/transport/DriverPageRenderer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <sys/stat.h>

namespace {

// The size of the buffers the bridge writes its failure texts into; the same number is passed
// along with each buffer.
constexpr int32_t kMessageSize = 512;
const QString kDiagnosticsSource = QStringLiteral("MacDriverPrinterService");
const QString kResolutionOption = QStringLiteral("printer-resolution");
const QString kMediaOption = QStringLiteral("media");

// Cuts the buffer at its first NUL. The buffers start zero-filled, so one the bridge left
// untouched gives an empty text, which callers replace with a general message.
QString messageText(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf('\0');
    return QString::fromUtf8(end < 0 ? buffer : buffer.left(end));
}

// What one queue read yields. `options` is not final: resolution() may still add a resolution to
// it.
struct DriverPrintInfo {
    QString queueName;
    QJsonObject options;
    QJsonObject capabilities;
};

// What the scheduler reports of a queue; throws when the queue is unknown or unreachable.
QJsonObject readCapabilities(const QString &queueName)
{
    QByteArray message(kMessageSize, '\0');
    int32_t failure = 0;
    char *text = qv_driver_printer_copy_details_json(queueName.toUtf8().constData(), &failure, message.data(),
                                                     kMessageSize);
    if (!text) {
        const QString reason = messageText(message);
        if (failure == QV_DRIVER_NO_ANSWER)
            throw PrinterError::operationFailed(PrinterTexts::readTimedOut);
        // An exception type of its own, so that an unreachable scheduler can be told from a queue
        // that refused or is missing.
        if (failure == QV_DRIVER_UNREACHABLE)
            throw DriverSchedulerUnreachableError(reason);
        throw PrinterError::operationFailed(reason.isEmpty() ? PrinterTexts::driverPrinterMissing : reason);
    }
    // Parsed from a copy, so the bridge's text can be freed right after. Text that is not a JSON
    // object gives empty capabilities here, and the lack shows later, when a resolution or paper
    // is looked up.
    const QJsonObject capabilities = QJsonDocument::fromJson(QByteArray(text)).object();
    qv_usb_printer_free(text);
    return capabilities;
}

// The queue's print information: its options (from the given settings, else the queue's own
// defaults) and what the queue offers. Blocking.
DriverPrintInfo printInfo(const QString &printerID, const std::optional<QByteArray> &data)
{
    if (!PrinterIds::isUsableDriverId(printerID))
        throw PrinterError::invalidData(PrinterTexts::chooseDriverPrinter);
    DriverPrintInfo info;
    info.queueName = PrinterIds::queueName(printerID);
    info.capabilities = readCapabilities(info.queueName);
    // Without settings the options stay empty at this point. resolution() fills in the default
    // resolution, and submitBlocking() falls back to the default paper.
    if (data && !data->isEmpty())
        info.options = QJsonDocument::fromJson(*data).object();
    return info;
}

// Reads "203dpi", "300x600dpi" or "80dpcm" into dots per inch across and down. A single number
// counts for both axes, so "80dpcm" gives 80 × 2.54 = 203.2 twice. The range is not checked here;
// resolution() does that.
std::optional<std::pair<double, double>> parseResolution(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+(?:\\.\\d+)?)(?:x(\\d+(?:\\.\\d+)?))?(dpi|dpcm)$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const double factor = match.captured(3) == u"dpcm" ? 2.54 : 1.0;
    const double x = match.captured(1).toDouble() * factor;
    const double y = (match.captured(2).isEmpty() ? match.captured(1) : match.captured(2)).toDouble() * factor;
    return std::pair{x, y};
}

// Writes a form that parseResolution() reads back, in whole dots per inch: 300 and 600 give
// "300x600dpi".
QString resolutionText(double x, double y)
{
    const qint64 rx = qint64(std::round(x));
    const qint64 ry = qint64(std::round(y));
    // Compared after rounding, so 203.2 and 202.9 both become 203 and are written once, as
    // "203dpi".
    if (rx == ry)
        return QString::number(rx) + QStringLiteral("dpi");
    return QString::number(rx) + u'x' + QString::number(ry) + QStringLiteral("dpi");
}

// Takes an array of exactly two numbers. A missing value turns into an empty array and so gives
// nullopt as well.
std::optional<std::pair<double, double>> pairOf(const QJsonValue &value)
{
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
        return std::nullopt;
    return std::pair{pair.at(0).toDouble(), pair.at(1).toDouble()};
}

// Malformed entries are skipped rather than failing the list; the order of the rest is kept.
QStringList supportedResolutions(const QJsonObject &capabilities)
{
    QStringList list;
    for (const QJsonValue &value : capabilities.value(QStringLiteral("resolutionSupported")).toArray()) {
        if (const auto pair = pairOf(value))
            list.append(resolutionText(pair->first, pair->second));
    }
    return list;
}

// The job's options that carry the queue's settings; job name, copies and range come on top.
QJsonObject jobOptions(const QJsonObject &options, const QString &media, int copies)
{
    QJsonObject job;
    // Only these two settings travel from the saved options into the job, and only when they are
    // strings; other keys are left out.
    for (const QString &key : {kMediaOption, kResolutionOption}) {
        if (options.value(key).isString())
            job.insert(key, options.value(key));
    }
    // Replaces the media copied above, so the job names the paper that the label was checked
    // against, even when the options held none.
    job.insert(kMediaOption, media);
    job.insert(QStringLiteral("copies"), QString::number(copies));
    job.insert(QStringLiteral("page-ranges"), QStringLiteral("1-1"));
    // The page must come out at its own size; fitting it to the paper would change the label's
    // dimensions.
    job.insert(QStringLiteral("print-scaling"), QStringLiteral("none"));
    job.insert(QStringLiteral("print-color-mode"), QStringLiteral("monochrome"));
    return job;
}

// Removes the job folder on every way out.
struct JobFolder {
    // Stays empty until the folder has really been made, so a failed creation removes nothing.
    QString path;
    ~JobFolder()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

// Runs wholly on a worker and returns the size of the PDF in bytes. Everything that can be refused
// beforehand (job, paper, resolution, files) is settled before the bridge is asked to submit, so
// those failures mean that nothing was printed.
qint64 submitBlocking(const ResolvedPrintJobV3 &given, const QString &printerID, const QByteArray &printInfoData,
                      const std::shared_ptr<std::atomic_bool> &flag, const std::function<bool()> &shouldCancel,
                      const QString &temporaryFolder)
{
    // `shouldCancel` is called on the worker's thread, so it must be fit for that. It is asked
    // twice, at the start and right before the hand-over.
    auto checkpoint = [&] {
        if (flag->load() || (shouldCancel && shouldCancel()))
            throw CancellationError();
    };
    checkpoint();
    const ResolvedPrintJobV3 job = given.validated();
    // The queue is read again here, directly and without the time limit of m_reads, so the paper
    // and resolution are checked against its present state.
    DriverPrintInfo info = printInfo(printerID, printInfoData);

    // The paper the queue settles on: the one chosen in its print settings, else its default.
    QString media = info.options.value(kMediaOption).toString();
    if (media.isEmpty())
        media = info.capabilities.value(QStringLiteral("mediaDefault")).toString();
    // A media name that does not end in a size cannot be compared with the label, so it is refused
    // rather than printed on unknown paper.
    const std::optional<QSizeF> paper = CupsPrinterService::mediaSizePoints(media);
    if (!paper)
        throw PrinterError::operationFailed(PrinterTexts::paperSettingsInvalid);
    const QSizeF label = DriverPageRenderer::pagePoints(job.label);
    // Width is held against width and height against height, each within the tolerance; a turned
    // label is not tried the other way round.
    if (std::abs(label.width() - paper->width()) > CupsPrinterService::kPaperTolerancePoints
        || std::abs(label.height() - paper->height()) > CupsPrinterService::kPaperTolerancePoints)
    {
        QStringList supported;
        for (const QJsonValue &name : info.capabilities.value(QStringLiteral("mediaSupported")).toArray())
            supported.append(name.toString());
        throw PrinterError::operationFailed(
            CupsPrinterService::paperMismatchText(job.label.widthUm, job.label.heightUm, media, supported));
    }

    // Must come before jobOptions() below: it may add the default resolution to info.options, and
    // the job has to carry the resolution the PDF is rendered for.
    const qint64 dpi = CupsPrinterService::resolution(info.options, info.capabilities);
    const QByteArray document = DriverPageRenderer::pdf(job, dpi);

    // Declared before the file, so the file is closed first when both go. The folder is removed
    // after a successful submission too, so nothing may rely on the PDF's path once this function
    // has returned.
    JobFolder folder;
    const QString folderPath = QDir(temporaryFolder).filePath(CupsPrinterService::jobFolderPrefix
                                                              + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // mkdir fails when the path exists already, so success means a new folder, open to its owner
    // alone.
    if (::mkdir(QFile::encodeName(folderPath).constData(), 0700) != 0)
        throw PrinterError::operationFailed(PrinterTexts::jobFolderFailed + QStringLiteral("：")
                                                  + QString::fromLocal8Bit(std::strerror(errno)));
    folder.path = folderPath;
    const QString filePath = QDir(folderPath).filePath(QStringLiteral("label.pdf"));
    // Made 0600 whatever the umask: a label holds buyers' names. The folder is
    // new, so the file is too.
    QFile file(filePath);
    // The flush matters because the bridge opens the file by its path: bytes still in Qt's buffer
    // would be missing there. A short write counts as failure, so a truncated PDF is not
    // submitted.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::fileMode) ||
        file.write(document) != document.size() || !file.flush())
        throw PrinterError::operationFailed(PrinterTexts::jobFolderFailed + QStringLiteral("：") + file.errorString());
    file.close();

    // An absent count, 0 or 1 prints one copy; 3 prints three.
    const int copies = job.label.copies && *job.label.copies >= 2 ? int(*job.label.copies) : 1;
    const QString title = CupsPrinterService::jobNamePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray options = QJsonDocument(jobOptions(info.options, media, copies)).toJson(QJsonDocument::Compact);
    // The last chance to cancel. From here on the job goes to the scheduler whatever the flag
    // says.
    checkpoint();

    QByteArray message(kMessageSize, '\0');
    int32_t status = 0;
    // The result has three meanings: above zero is a job number, below zero means nothing was
    // handed over, and zero leaves it open whether the job arrived.
    const int32_t jobId = qv_driver_printer_submit_pdf(info.queueName.toUtf8().constData(),
                                                       QFile::encodeName(filePath).constData(), title.toUtf8().constData(),
                                                       options.constData(), &status, message.data(), kMessageSize);
    if (jobId < 0) {
        // Nothing reached the scheduler.
        const QString reason = messageText(message);
        throw PrinterError::operationFailed(reason.isEmpty() ? PrinterTexts::driverPrinterGone : reason);
    }
    // Kept apart from the plain failure above because the label may still print; sending it again
    // could produce a second one.
    if (jobId == 0)
        throw PrinterError::driverSubmissionUncertain(PrinterTexts::submissionUncertainPrefix + QString::number(status)
                                                            + QStringLiteral("）"));
    return document.size();
}

} // namespace

CupsPrinterService::CupsPrinterService(UserDefaults &defaults, int readTimeLimitMs, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_reads(readTimeLimitMs), m_clock([] { return QDateTime::currentDateTimeUtc(); }),
      m_temporaryFolder(QDir::tempPath())
{
}

CupsPrinterService::~CupsPrinterService() = default;

// Picks the resolution in the order saved option, queue default, first supported entry. `options`
// is changed when the saved one is missing or unreadable: with a default of [300, 600] it gains
// "300x600dpi" and the result is 300.
qint64 CupsPrinterService::resolution(QJsonObject &options, const QJsonObject &capabilities)
{
    std::optional<std::pair<double, double>> chosen = parseResolution(options.value(kResolutionOption).toString());
    if (!chosen) {
        chosen = pairOf(capabilities.value(QStringLiteral("resolutionDefault")));
        if (!chosen) {
            const QJsonArray supported = capabilities.value(QStringLiteral("resolutionSupported")).toArray();
            if (!supported.isEmpty())
                chosen = pairOf(supported.first());
        }
        if (!chosen)
            throw PrinterError::operationFailed(PrinterTexts::noDriverDpi);
        options.insert(kResolutionOption, resolutionText(chosen->first, chosen->second));
    }
    const auto [x, y] = *chosen;
    // Both axes must lie within 72 to 1200 inclusive, although only the horizontal one is
    // returned.
    const auto inRange = [](double v) { return std::isfinite(v) && v >= 72.0 && v <= 1200.0; };
    if (!inRange(x) || !inRange(y))
        throw PrinterError::operationFailed(PrinterTexts::driverDpiOutOfRange);
    return qint64(std::round(x));
}

// Takes the size from the end of the media name, in points of 1/72 inch: a name ending in "_4x6in"
// gives 288 × 432, one ending in "_100x150mm" about 283.5 × 425.2. Names without such an ending
// give nullopt.
std::optional<QSizeF> CupsPrinterService::mediaSizePoints(const QString &pwgName)
{
    static const QRegularExpression pattern(QStringLiteral("_(\\d+(?:\\.\\d+)?)x(\\d+(?:\\.\\d+)?)(mm|in)$"));
    const auto match = pattern.match(pwgName);
    if (!match.hasMatch())
        return std::nullopt;
    const double factor = match.captured(3) == u"in" ? 72.0 : 72.0 / 25.4;
    return QSizeF(match.captured(1).toDouble() * factor, match.captured(2).toDouble() * factor);
}

QString CupsPrinterService::mediaSizeText(const QString &pwgName)
{
    // The same pattern as in mediaSizePoints(); the two must accept the same names, or a paper
    // could be measured but not shown as a size.
    static const QRegularExpression pattern(QStringLiteral("_(\\d+(?:\\.\\d+)?)x(\\d+(?:\\.\\d+)?)(mm|in)$"));
    const auto match = pattern.match(pwgName);
    // A name without a size is shown as it stands, so the message still says which paper is meant.
    if (!match.hasMatch())
        return pwgName;
    return match.captured(1) + QStringLiteral(" × ") + match.captured(2) + u' ' + match.captured(3);
}

QString CupsPrinterService::paperMismatchText(qint64 labelWidthUm, qint64 labelHeightUm, const QString &media,
                                                   const QStringList &supported)
{
    // Micrometres to millimetres without trailing zeros: 100000 gives "100" and 101600 gives
    // "101.6".
    const auto millimetres = [](qint64 um) { return QString::number(double(um) / 1000.0, 'g', 6); };
    QStringList offered;
    for (const QString &name : supported) {
        const QString text = mediaSizeText(name);
        // Compared by the shown text, so two media names of equal size appear once. Units are not
        // converted, so the same size in inches and in millimetres would appear twice.
        if (!offered.contains(text))
            offered.append(text);
    }
    // A queue that lists no papers still gets a filled-in message, with the chosen paper as the
    // only one on offer.
    if (offered.isEmpty())
        offered.append(mediaSizeText(media));
    return AppText::fill(PrinterTexts::paperMismatch,
                         {millimetres(labelWidthUm) + QStringLiteral(" × ") + millimetres(labelHeightUm) + QStringLiteral(" mm"),
                          mediaSizeText(media), offered.join(QStringLiteral(" / "))});
}

QCoro::Task<QList<PrinterDevice>> CupsPrinterService::listPrinters()
{
    // The local copy keeps the flight alive while this caller waits, since the starter drops
    // m_listingTask before finishing it.
    if (auto flight = m_listingTask) {
        auto joined = flight->join();
        co_return co_await std::move(joined);
    }
    auto flight = std::make_shared<BlockingCall::SharedFlight<QList<PrinterDevice>>>();
    m_listingTask = flight;
    QPointer<CupsPrinterService> self(this);
    std::optional<QList<PrinterDevice>> value;
    std::exception_ptr error;
    // The exception is held rather than let out, because the flight must be finished on failure
    // too; otherwise callers that joined would wait for ever.
    try {
        // The work captures nothing of the service, so it can run on after the service is gone.
        auto read = m_reads.read<QList<PrinterDevice>>(DriverReadScheduler::directoryKey, [] {
            QByteArray message(kMessageSize, '\0');
            char *text = qv_driver_printer_copy_json(message.data(), kMessageSize);
            if (!text) {
                const QString reason = messageText(message);
                throw PrinterError::operationFailed(reason.isEmpty() ? PrinterTexts::driverListFailed : reason);
            }
            const QByteArray json(text);
            qv_usb_printer_free(text);
            return decodePrinterDeviceList(json);
        });
        value = co_await std::move(read);
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared before the flight is finished, so that a later caller starts a new read instead of
    // joining a finished one. The comparison leaves a newer flight in place.
    if (self && self->m_listingTask == flight)
        self->m_listingTask.reset();
    // Passes copies, so this caller can still move its own value out below.
    flight->finish(value, error);
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*value);
}

// Returns the stored JSON bytes as they are; nullopt means that the queue's defaults apply.
std::optional<QByteArray> CupsPrinterService::savedSettings(const QString &printerID) const
{
    const QString key = settingsKeyPrefix + printerID;
    const QVariant stored = m_defaults.value(key);
    if (!stored.isValid())
        return std::nullopt;
    // configure() stores text, but an entry stored as bytes is read as well.
    const QByteArray data = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toUtf8();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // An entry that cannot be read must not shut the queue out for good: print with the
        // queue's defaults until the merchant saves settings again.
        AppDiagnostics::record(QStringLiteral("saved print settings of %1 are unreadable and ignored").arg(printerID),
                               kDiagnosticsSource, QStringLiteral("details"), AppDiagnostics::Level::Error);
        return std::nullopt;
    }
    return data;
}

// Answers from the cache unless `fresh` is set, then joins a read of the same printer under way,
// and only then starts its own. A fresh request may therefore share a read that began shortly
// before it.
QCoro::Task<DriverDetails> CupsPrinterService::details(QString printerID, bool fresh, CancellationToken token)
{
    if (!fresh) {
        const auto cached = m_cached.constFind(printerID);
        if (cached != m_cached.cend() && cached->first.secsTo(m_clock()) < kCacheSeconds)
            co_return DriverDetails(cached->second);
    }
    if (auto flight = m_detailTasks.value(printerID)) {
        auto joined = flight->join();
        co_return co_await std::move(joined);
    }
    // Read here, before the work goes to a worker, so the worker gets a copy and does not touch
    // m_defaults.
    const std::optional<QByteArray> saved = savedSettings(printerID);
    auto flight = std::make_shared<BlockingCall::SharedFlight<DriverDetails>>();
    m_detailTasks.insert(printerID, flight);
    QPointer<CupsPrinterService> self(this);
    std::optional<DriverDetails> value;
    std::exception_ptr error;
    try {
        auto read = m_reads.read<DriverDetails>(printerID, [printerID, saved] {
            DriverPrintInfo info = printInfo(printerID, saved);
            DriverDetails details;
            // Has to precede the serialising of the options, since it may add the default
            // resolution that printInfoData should carry.
            details.dpi = resolution(info.options, info.capabilities);
            details.printInfoData = QJsonDocument(info.options).toJson(QJsonDocument::Compact);
            details.capabilities = info.capabilities;
            return details;
        });
        value = co_await std::move(read);
    } catch (...) {
        error = std::current_exception();
    }
    // Callers that joined this read still get its outcome; only the cancelled caller drops it,
    // and details read for a caller that went away are not trusted for later reads.
    const bool cancelled = token.isCancelled();
    if (self) {
        if (self->m_detailTasks.value(printerID) == flight)
            self->m_detailTasks.remove(printerID);
        if (value && !cancelled)
            self->m_cached.insert(printerID, {self->m_clock(), *value});
    }
    // Finished before the cancellation is thrown, so one caller's cancelling does not fail those
    // who joined.
    flight->finish(value, error);
    if (cancelled)
        throw CancellationError();
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*value);
}

// Counts the jobs waiting in the queue; zero is a valid answer, not a failure. Nothing is cached,
// so calls share a result only while a read is running.
QCoro::Task<int> CupsPrinterService::pendingJobs(QString printerID)
{
    if (auto flight = m_jobTasks.value(printerID)) {
        auto joined = flight->join();
        co_return co_await std::move(joined);
    }
    if (!PrinterIds::isUsableDriverId(printerID))
        throw PrinterError::invalidData(PrinterTexts::chooseDriverPrinter);
    auto flight = std::make_shared<BlockingCall::SharedFlight<int>>();
    m_jobTasks.insert(printerID, flight);
    QPointer<CupsPrinterService> self(this);
    std::optional<int> value;
    std::exception_ptr error;
    try {
        const QByteArray queue = PrinterIds::queueName(printerID).toUtf8();
        auto read = m_reads.read<int>(DriverReadScheduler::jobsKeyPrefix + printerID, [queue] {
            QByteArray message(kMessageSize, '\0');
            const int32_t count = qv_driver_printer_pending_jobs(queue.constData(), message.data(), kMessageSize);
            const QString reason = messageText(message).isEmpty() ? PrinterTexts::driverJobsUnknown : messageText(message);
            // Checked ahead of the general failure so that an unreachable scheduler keeps its own
            // exception type.
            if (count == QV_DRIVER_UNREACHABLE)
                throw DriverSchedulerUnreachableError(reason);
            if (count < 0)
                throw PrinterError::operationFailed(reason);
            return int(count);
        });
        value = co_await std::move(read);
    } catch (...) {
        error = std::current_exception();
    }
    if (self && self->m_jobTasks.value(printerID) == flight)
        self->m_jobTasks.remove(printerID);
    flight->finish(value, error);
    if (error)
        std::rethrow_exception(error);
    co_return *value;
}

// Shows the page setup for one queue and saves what was confirmed. It starts with a fresh read, so
// the choices match what the queue offers now.
QCoro::Task<> CupsPrinterService::configure(QString printerID)
{
    QPointer<CupsPrinterService> self(this);
    auto read = details(printerID, true);
    const DriverDetails current = co_await std::move(read);
    if (!self)
        throw CancellationError();
    if (!m_presenter)
        throw PrinterError::operationFailed(PrinterTexts::pageSetupUnavailable);
    const QJsonObject options = QJsonDocument::fromJson(current.printInfoData).object();
    DriverPageSetupRequest request;
    request.printerID = printerID;
    request.queueName = PrinterIds::queueName(printerID);
    for (const QJsonValue &media : current.capabilities.value(QStringLiteral("mediaSupported")).toArray()) {
        // Papers without a readable size are left out, as submitBlocking() would refuse them
        // anyway.
        if (mediaSizePoints(media.toString()))
            request.media.append(media.toString());
    }
    request.resolutions = supportedResolutions(current.capabilities);
    request.currentMedia = options.value(kMediaOption).toString();
    // The same fallback as in submitBlocking(), so the paper shown as current is the one a print
    // would use.
    if (request.currentMedia.isEmpty())
        request.currentMedia = current.capabilities.value(QStringLiteral("mediaDefault")).toString();
    request.currentResolution = options.value(kResolutionOption).toString();
    auto shown = m_presenter(request);
    const std::optional<QJsonObject> confirmed = co_await std::move(shown);
    // The presenter may take as long as the user does, so the service is checked again before its
    // members are used.
    if (!self)
        throw CancellationError();
    // The read above has cached the settings from before the dialog; left there, details() could
    // keep handing them out until they expire. They are dropped even when nothing was confirmed.
    m_cached.remove(printerID);
    if (!confirmed)
        co_return;
    // Starts from the saved object, so its other keys survive. An unreadable entry counts as
    // absent and is replaced by a new object.
    QJsonObject saved = savedSettings(printerID) ? QJsonDocument::fromJson(*savedSettings(printerID)).object() : QJsonObject();
    for (const QString &key : {kMediaOption, kResolutionOption}) {
        const QString value = confirmed->value(key).toString();
        // An empty choice leaves the earlier saved value alone.
        if (!value.isEmpty())
            saved.insert(key, value);
    }
    m_defaults.setValue(settingsKeyPrefix + printerID,
                        QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact)));
}

// Fails early, before anything is rendered, when the queue cannot be read or its printer is not
// available. The returned number is the PDF's size from submitBlocking().
QCoro::Task<qint64> CupsPrinterService::submit(ResolvedPrintJobV3 job, QString printerID,
                                                    std::function<bool()> shouldCancel, CancellationToken token)
{
    QPointer<CupsPrinterService> self(this);
    auto read = details(printerID, true, token);
    const DriverDetails current = co_await std::move(read);
    if (!self)
        throw CancellationError();
    auto listing = listPrinters();
    const QList<PrinterDevice> printers = co_await std::move(listing);
    if (!self)
        throw CancellationError();
    const auto it = std::find_if(printers.begin(), printers.end(),
                                 [&](const PrinterDevice &device) { return device.id == printerID; });
    if (it == printers.end() || !it->isAvailable())
        throw PrinterError::operationFailed(PrinterTexts::driverOffline);
    // listPrinters() takes no token, and details() does not look at it when it joins another read,
    // so a cancellation during those waits is caught here.
    token.throwIfCancelled();

    // Cancelling the caller only raises the flag; the worker decides at its checkpoints, so a
    // hand-over that has begun is never abandoned half-way.
    auto flag = std::make_shared<std::atomic_bool>(false);
    // Held in a local so that it lasts through the wait below. The callback owns a share of the
    // flag, so it does not depend on this coroutine's frame.
    const CancellationToken::Registration registration = token.onCancel([flag] { flag->store(true); });
    const QByteArray printInfoData = current.printInfoData;
    const QString folder = m_temporaryFolder;
    // The work holds its own copies and no pointer to the service, so it can finish after the
    // service is gone. No time limit is given: a caller that gave up could not tell whether the
    // label had been queued.
    auto worker = BlockingCall::run<qint64>(BlockingCall::hangablePool(), [job = std::move(job), printerID, printInfoData,
                                                                          flag, shouldCancel, folder] {
        return submitBlocking(job, printerID, printInfoData, flag, shouldCancel, folder);
    });
    co_return co_await std::move(worker);
}
