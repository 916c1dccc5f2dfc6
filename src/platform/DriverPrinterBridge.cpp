// The print-queue half of the native printer bridge, over the CUPS client library.

#include "platform/PrinterBridge.h"
#include "core/PlatformName.h"
#include "platform/PrinterBridgeMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cups/cups.h>

#include <cstdlib>
#include <memory>

namespace {

// Limits the connecting alone; each exchange after that has its own limit, set in
// local_connection().
constexpr int kConnectTimeoutMs = 2000;
constexpr double kIoTimeoutSeconds = 4.0;
// Submissions carry a whole page image; the scheduler gets longer to take it.
constexpr double kSubmitTimeoutSeconds = 30.0;
// Marks a job as ours when pending jobs are counted. Submitting passes the caller's title on
// unchanged, so a title without this prefix is not counted later.
constexpr const char *kJobNamePrefix = "Nimbrel label ";
// The texts name the system this runs on; the catalogs translate them by their "{0}" templates.
const QByteArray kUnreadableQueues = AppText::onPlatform(QStringLiteral("无法读取 {0} 打印队列")).toUtf8();
const QByteArray kListFailed = AppText::onPlatform(QStringLiteral("读取 {0} 打印队列失败")).toUtf8();
const QByteArray kListNotEncoded = AppText::onPlatform(QStringLiteral("生成 {0} 打印队列列表失败")).toUtf8();
const QByteArray kJobsUnknown = QByteArrayLiteral("无法确认系统打印队列状态，请稍后重试");
const QByteArray kQueueMissing = QByteArrayLiteral("系统打印机不存在，请刷新列表");
const QByteArray kSubmitFailed = QByteArrayLiteral("驱动提交失败");
const QString kQueuePortName = AppText::onPlatform(QStringLiteral("{0} 系统打印队列"));
// Searched for as substrings of lower-cased text, so an entry with a capital letter would never
// match.
const char *const kVirtualQueueWords[] = {"pdf", "onenote", "fax", "file:", "xps"};

struct HttpCloser {
    void operator()(http_t *http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};

// One invalid sequence empties the whole text, so no replacement characters reach the JSON. Null
// gives an empty text too.
QString utf8OrEmpty(const char *text)
{
    if (!text)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(QByteArrayView(text));
    return decoder.hasError() ? QString() : decoded;
}

// The local scheduler: its socket when libcups names one (CUPS_SERVER, client.conf or the
// system's default socket), else the server it names.
Connection local_connection(char *message, int32_t size, double ioTimeout = kIoTimeoutSeconds)
{
    const char *server = cupsServer();
    http_t *http = nullptr;
    if (server && server[0] == '/')
        http = httpConnect2(server, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, kConnectTimeoutMs, nullptr);
    else if (server && server[0])
        http = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
    // Also reached when libcups names no server at all. The message is written here, so callers
    // just return their own failure value.
    if (!http) {
        qvWriteMessage(message, size, kUnreadableQueues);
        return {};
    }
    // With no callback to ask for more time, an exchange that exceeds the limit fails.
    httpSetTimeout(http, ioTimeout, nullptr, nullptr);
    return Connection(http);
}

// An option the queue does not have reads as an empty text, the same as one that is set but empty.
QString option(const cups_dest_t &dest, const char *name)
{
    return utf8OrEmpty(cupsGetOption(name, dest.num_options, dest.options));
}

QByteArray printerUri(const char *queueName)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", queueName);
    return QByteArray(uri);
}

// Gives horizontal then vertical resolution in dots per inch. Values per centimetre are multiplied
// by 2.54 and not rounded, so 118 per centimetre becomes 299.72.
QJsonArray resolutionPair(ipp_attribute_t *attribute, int index)
{
    ipp_res_t units = IPP_RES_PER_INCH;
    int y = 0;
    const int x = ippGetResolution(attribute, index, &y, &units);
    const double factor = units == IPP_RES_PER_CM ? 2.54 : 1.0;
    return QJsonArray{x * factor, y * factor};
}

} // namespace

// The copy comes from malloc and belongs to the caller, who must release it with the matching
// free. An empty input gives an empty string; null means that memory ran out.
char *qvCopyText(const QByteArray &utf8)
{
    auto *copy = static_cast<char *>(std::malloc(size_t(utf8.size()) + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, utf8.constData(), size_t(utf8.size()));
    copy[utf8.size()] = '\0';
    return copy;
}

// Returns a JSON array of the real print queues as text the caller owns, or null with a message.
// Having no queues is a valid answer, "[]", and not a failure.
extern "C" char *qv_driver_printer_copy_json(char *message, int32_t messageSize)
{
    Connection http = local_connection(message, messageSize);
    if (!http)
        return nullptr;
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(http.get(), &dests);
    // The destinations are already in local memory, so the connection can close before they are
    // read.
    http.reset();
    // A count of zero is ambiguous: the last status separates a machine without queues from a list
    // that could not be read.
    if (count == 0 && cupsLastError() >= 0x0008) {
        qvWriteMessage(message, messageSize, kListFailed);
        return nullptr;
    }
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t &dest = dests[i];
        if (dest.instance)
            continue; // only the primary instance of a queue
        const QString name = utf8OrEmpty(dest.name);
        const QString makeAndModel = option(dest, "printer-make-and-model");
        const QString deviceUri = option(dest, "device-uri");
        // Name, model and device address are searched together, so a queue with a harmless name is
        // still recognised by its address, such as one beginning "cups-pdf:".
        const QString joined = (name + u' ' + makeAndModel + u' ' + deviceUri).toLower();
        bool isVirtual = false;
        for (const char *word : kVirtualQueueWords)
            isVirtual = isVirtual || joined.contains(QLatin1StringView(word));
        if (isVirtual)
            continue;
        const QString info = option(dest, "printer-info");
        // Only an explicit "false" or a state of "5" makes a queue unavailable; missing options
        // leave it available. An unavailable queue stays in the list with its flag off, unlike a
        // virtual one, which is dropped.
        bool available = option(dest, "printer-is-accepting-jobs") != u"false";
        if (available)
            available = option(dest, "printer-state") != u"5";
        list.append(QJsonObject{
            {QStringLiteral("id"), QString(QStringLiteral("driver:") + name)},
            {QStringLiteral("name"), info.isEmpty() ? name : info},
            {QStringLiteral("portName"), kQueuePortName},
            {QStringLiteral("model"), makeAndModel},
            {QStringLiteral("driverAvailable"), available},
        });
    }
    // The list holds its own copies of the texts, so the destinations can be freed before it is
    // written out.
    cupsFreeDests(count, dests);
    char *text = qvCopyText(QJsonDocument(list).toJson(QJsonDocument::Compact));
    if (!text)
        qvWriteMessage(message, messageSize, kListNotEncoded);
    return text;
}

// Counts the queue's active jobs whose title starts with our prefix: "Nimbrel label 7" and
// "Report" together give 1. A result of -1 means the state is unknown, and an unreachable
// scheduler has its own code, so a caller must not take a failure for an empty queue.
extern "C" int32_t qv_driver_printer_pending_jobs(const char *queueName, char *message, int32_t messageSize)
{
    if (!queueName || !*queueName) {
        qvWriteMessage(message, messageSize, kJobsUnknown);
        return -1;
    }
    Connection http = local_connection(message, messageSize);
    if (!http)
        return QV_DRIVER_UNREACHABLE;
    cups_job_t *jobs = nullptr;
    // The argument 1 asks for the current user's jobs only, so another user's labels are not
    // counted.
    const int count = cupsGetJobs2(http.get(), &jobs, queueName, 1, CUPS_WHICHJOBS_ACTIVE);
    // Read before the connection closes, since later CUPS calls may replace the last status.
    const ipp_status_t status = cupsLastError();
    http.reset();
    if (count < 0) {
        // A queue that no longer exists holds no jobs of ours; anything else is unknown.
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            return 0;
        qvWriteMessage(message, messageSize, kJobsUnknown);
        return -1;
    }
    const size_t prefixLength = std::strlen(kJobNamePrefix);
    int32_t own = 0;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].title && std::strncmp(jobs[i].title, kJobNamePrefix, prefixLength) == 0)
            ++own;
    }
    cupsFreeJobs(count, jobs);
    return own;
}

// Asks the scheduler for one queue's resolutions, media and colour support and returns them as
// JSON text the caller owns. On null, the failure code tells an unreachable scheduler, one that
// gave no answer, and everything else (-1) apart. The code means something only when the result is
// null, as it starts at -1 and success does not reset it.
extern "C" char *qv_driver_printer_copy_details_json(const char *queueName, int32_t *failure, char *message,
                                                     int32_t messageSize)
{
    int32_t ignored = 0;
    // Bound to a local when the caller passes no pointer, so the later assignments need no null
    // checks.
    int32_t &why = failure ? *failure : ignored;
    why = -1;
    if (!queueName || !*queueName) {
        qvWriteMessage(message, messageSize, kQueueMissing);
        return nullptr;
    }
    Connection http = local_connection(message, messageSize);
    if (!http) {
        why = QV_DRIVER_UNREACHABLE;
        return nullptr;
    }
    static const char *const requested[] = {"printer-name", "printer-resolution-default", "printer-resolution-supported",
                                            "media-default", "media-supported", "color-supported"};
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const QByteArray uri = printerUri(queueName);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(sizeof requested / sizeof *requested), nullptr, requested);
    // cupsDoRequest() frees the request whether or not it succeeds, so only the response has an
    // owner here.
    std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(http.get(), request, "/"));
    http.reset();
    if (!response) {
        // A stalled scheduler is not a missing queue: the caller says it timed out.
        why = QV_DRIVER_NO_ANSWER;
        // No message is written on this path; the failure code alone carries the reason.
        return nullptr;
    }
    // Success codes, including those for ignored or substituted attributes, lie below this value.
    // Everything from here up, redirections as well as errors, is reported as a missing queue.
    if (ippGetStatusCode(response.get()) >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
        qvWriteMessage(message, messageSize, kQueueMissing);
        return nullptr;
    }
    // An attribute the queue does not report leaves its key out, so a reader can tell "not
    // reported" from an empty or false value.
    QJsonObject details{{QStringLiteral("name"), utf8OrEmpty(queueName)}};
    ipp_t *attrs = response.get();
    if (ipp_attribute_t *a = ippFindAttribute(attrs, "printer-resolution-default", IPP_TAG_RESOLUTION))
        details.insert(QStringLiteral("resolutionDefault"), resolutionPair(a, 0));
    if (ipp_attribute_t *a = ippFindAttribute(attrs, "printer-resolution-supported", IPP_TAG_RESOLUTION)) {
        QJsonArray all;
        for (int i = 0; i < ippGetCount(a); ++i)
            all.append(resolutionPair(a, i));
        details.insert(QStringLiteral("resolutionSupported"), all);
    }
    // Matches any value type, because media names may arrive as keywords or as plain names.
    if (ipp_attribute_t *a = ippFindAttribute(attrs, "media-default", IPP_TAG_ZERO))
        details.insert(QStringLiteral("mediaDefault"), utf8OrEmpty(ippGetString(a, 0, nullptr)));
    if (ipp_attribute_t *a = ippFindAttribute(attrs, "media-supported", IPP_TAG_ZERO)) {
        QJsonArray all;
        for (int i = 0; i < ippGetCount(a); ++i)
            all.append(utf8OrEmpty(ippGetString(a, i, nullptr)));
        details.insert(QStringLiteral("mediaSupported"), all);
    }
    if (ipp_attribute_t *a = ippFindAttribute(attrs, "color-supported", IPP_TAG_BOOLEAN))
        details.insert(QStringLiteral("colorSupported"), bool(ippGetBoolean(a, 0)));
    char *text = qvCopyText(QJsonDocument(details).toJson(QJsonDocument::Compact));
    if (!text)
        qvWriteMessage(message, messageSize, kQueueMissing);
    return text;
}

// Returns the job number, or 0 on failure. The status is then -1 when nothing was submitted (bad
// arguments or no connection), otherwise what CUPS reported; it is 0 when the job was accepted.
extern "C" int32_t qv_driver_printer_submit_pdf(const char *queueName, const char *path, const char *title,
                                                const char *optionsJson, int32_t *ippStatus, char *message,
                                                int32_t messageSize)
{
    if (ippStatus)
        *ippStatus = 0;
    if (!queueName || !*queueName || !path || !title) {
        qvWriteMessage(message, messageSize, kQueueMissing);
        if (ippStatus)
            *ippStatus = -1;
        return 0;
    }
    cups_option_t *options = nullptr;
    int optionCount = 0;
    if (optionsJson) {
        // Text that is not a JSON object yields an empty one, and the job goes out without
        // options. Only string values are passed on: {"media":"A6","copies":2} sets the media and
        // skips the copies.
        const QJsonObject object = QJsonDocument::fromJson(QByteArray(optionsJson)).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString())
                optionCount = cupsAddOption(it.key().toUtf8().constData(), it.value().toString().toUtf8().constData(),
                                            optionCount, &options);
        }
    }
    Connection http = local_connection(message, messageSize, kSubmitTimeoutSeconds);
    if (!http) {
        // The options are a C array owned by this function, so each way out from here on has to
        // free them.
        cupsFreeOptions(optionCount, options);
        if (ippStatus)
            *ippStatus = -1;
        return 0;
    }
    const int job = cupsPrintFile2(http.get(), queueName, path, title, optionCount, options);
    // Taken at once, before closing the connection and freeing the options can disturb it.
    const ipp_status_t status = cupsLastError();
    http.reset();
    cupsFreeOptions(optionCount, options);
    if (job <= 0) {
        if (ippStatus)
            *ippStatus = int32_t(status);
        qvWriteMessage(message, messageSize, kSubmitFailed + ": " + QByteArray(cupsLastErrorString()));
        return 0;
    }
    return job;
}
