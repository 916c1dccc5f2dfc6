// The merchant order page model: output settings, print runs and printed marks.
#include "MerchantOrderPrintViewModel.h"

#include "MerchantOrderPrintCommon.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "core/AppError.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/NotificationCenter.h"
#include "platform/TypedNumber.h"
#include "printing/orderlabel/OrderLabelRenderer.h"
#include "printing/orderlabel/OrderLabelTemplateService.h"
#include "printing/pipeline/PrintRuntime.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QtConcurrent>
#include <cmath>

using namespace MerchantOrderPrintCommon;

// ---- Output settings and printing -----------------------------------------------------------

void MerchantOrderPrintViewModel::resetOutputSettings()
{
    // Cancelling also swaps in a fresh token: runs already started hold the old one and find it
    // cancelled, while a print begun after the reset is not affected.
    m_prints.cancelAll();
    // A load still waiting for its printer list compares its own id with this one, so the new id
    // makes it drop its result instead of filling in settings read for the earlier shop.
    m_outputSettingsLoadID = QUuid::createUuid();
    m_hasMonitoringBaseline = false;
    m_monitoringShopKey.clear();
    m_hasLoadedOutputSettings = false;
    m_paperWidthMM = 60;
    m_paperHeightMM = 40;
    m_printers.clear();
    m_selectedPrinterID.clear();
    m_connectedPrinterID.clear();
    m_printerStatus = kStatusNone;
    m_automaticPrintingEnabled = false;
    m_isLoadingOutputSettings = false;
    // This empties what is shown but leaves printedBySession and running alone, so kept marks can
    // be restored and runs still unwinding can count themselves down.
    m_prints.clear();
    m_orderLabelTemplate.reset();
    m_orderLabelOutput = OrderLabelOutputPreference{};
    m_orderTemplateUnavailable = false;
}

// Both ends are allowed: 5 and 300 pass, 4.9 and 300.1 do not, and neither does NaN or infinity.
bool MerchantOrderPrintViewModel::isValidDimension(double mm)
{
    return std::isfinite(mm) && mm >= 5 && mm <= 300;
}

// Reads the stored preferences, waits for the printer list, and only then writes the members,
// provided the selection is still the one it started with. Forcing skips the already-loaded check
// but not the check for a load in progress, so two loads do not overlap unless a reset lowered the
// flag in between.
QCoro::Task<void> MerchantOrderPrintViewModel::loadOutputSettings(bool force)
{
    if (m_currentUserId.isEmpty() || m_isLoadingOutputSettings || (!force && m_hasLoadedOutputSettings))
        co_return;
    const QUuid id = QUuid::createUuid();
    m_outputSettingsLoadID = id;
    const QString user = m_currentUserId;
    const OrderRemarkPlatform platform = m_activePlatform;
    const QString shop = m_shops.activeShopID();
    m_isLoadingOutputSettings = true;
    Q_EMIT changed();
    const MerchantOrderPrintPreferences prefs = m_preferenceStore.load(user, platform, shop);

    // The model can be destroyed while the coroutine is suspended, so this pointer is tested
    // before any member is used after the wait.
    QPointer<MerchantOrderPrintViewModel> self(this);
    std::optional<PrinterListResult> listing;
    std::exception_ptr failure;
    try {
        auto listingTask = m_operations.listPrinters();
        listing = co_await std::move(listingTask);
    } catch (...) {
        // The exception is carried out of the handler so that the check for a destroyed model
        // comes before publishError.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!listing) {
        publishError(failure);
        // Only the load that still owns the id may lower the flag; after a reset it may belong to
        // a newer load.
        if (m_outputSettingsLoadID == id)
            m_isLoadingOutputSettings = false;
        Q_EMIT changed();
        co_return;
    }
    // The preferences were read for the copied user, platform and shop, so they are dropped if any
    // of these moved during the wait.
    if (m_outputSettingsLoadID != id || m_currentUserId != user || m_activePlatform != platform || m_shops.activeShopID() != shop) {
        if (m_outputSettingsLoadID == id)
            m_isLoadingOutputSettings = false;
        Q_EMIT changed();
        co_return;
    }
    // Each side falls back on its own: a stored 0 by 50 becomes 60 by 50.
    m_paperWidthMM = isValidDimension(prefs.paperWidthMM) ? prefs.paperWidthMM : 60;
    m_paperHeightMM = isValidDimension(prefs.paperHeightMM) ? prefs.paperHeightMM : 40;
    m_printers = listing->devices;
    m_connectedPrinterID = listing->selectedId.value_or(QString());
    // Without a selected printer in the listing the first one is preselected here, but the
    // connected id stays empty, and printOrders accepts the connected printer alone.
    m_selectedPrinterID = listing->selectedId ? *listing->selectedId : (m_printers.isEmpty() ? QString() : m_printers.first().id);
    m_printerStatus = kStatusNone;
    if (m_printers.isEmpty())
        m_printerStatus = kStatusNoPrinters;
    else
        for (const PrinterDevice &device : std::as_const(m_printers))
            if (device.id == m_connectedPrinterID) {
                m_printerStatus = kStatusConnectedPrefix + device.name;
                break;
            }
    m_automaticPrintingEnabled = prefs.automaticPrintingEnabled && canPrint();
    refreshOrderTemplateSelection();
    m_hasLoadedOutputSettings = true;
    // Writes back what was just settled, so a replaced paper size (when no template is chosen) or
    // automatic printing switched off by canPrint() is stored too.
    saveOutputPreferences();
    if (m_outputSettingsLoadID == id)
        m_isLoadingOutputSettings = false;
    Q_EMIT changed();
    Q_EMIT outputSettingsLoaded();
}

void MerchantOrderPrintViewModel::reloadOutputSettings()
{
    detach(loadOutputSettings(true));
}

// Queues the load on the event loop so that the caller finishes switching shops first. The loaded
// flag is tested when the call runs, not when it is queued, so a load completed in between is not
// repeated.
void MerchantOrderPrintViewModel::loadOutputSettingsLater()
{
    QPointer<MerchantOrderPrintViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && !self->m_hasLoadedOutputSettings)
                detach(self->loadOutputSettings(false));
        },
        Qt::QueuedConnection);
}

void MerchantOrderPrintViewModel::saveOutputPreferences()
{
    if (m_currentUserId.isEmpty())
        return;
    const MerchantOrderPrintPreferences stored = m_preferenceStore.load(m_currentUserId, m_activePlatform, m_shops.activeShopID());
    MerchantOrderPrintPreferences next;
    // While a template is chosen the built-in paper the merchant typed is kept as it was.
    next.paperWidthMM = m_orderLabelOutput.templateID ? stored.paperWidthMM : m_paperWidthMM;
    next.paperHeightMM = m_orderLabelOutput.templateID ? stored.paperHeightMM : m_paperHeightMM;
    next.automaticPrintingEnabled = m_automaticPrintingEnabled;
    m_preferenceStore.save(next, m_currentUserId, m_activePlatform, m_shops.activeShopID());
}

// Switching on needs canPrint(). A refused request turns the flag off in memory but saves nothing,
// so the stored choice stays as it was; the two accepted cases save before they publish.
void MerchantOrderPrintViewModel::setAutomaticPrinting(bool on)
{
    if (on && canPrint()) {
        m_automaticPrintingEnabled = true;
        saveOutputPreferences();
        publish(kAutoOn, NoticeKind::info);
    } else if (on) {
        m_automaticPrintingEnabled = false;
        publish(needPrinterText, NoticeKind::error);
    } else {
        m_automaticPrintingEnabled = false;
        saveOutputPreferences();
        publish(kAutoOff, NoticeKind::info);
    }
    Q_EMIT changed();
}

// Text that cannot be read gives no value, while a readable size out of range is pulled to the
// nearest limit: 3 becomes 5 and 450 becomes 300.
std::optional<double> MerchantOrderPrintViewModel::parsePaperEntry(const QString &text, const QLocale &locale)
{
    const std::optional<double> value = TypedNumber::read(text, locale, kPaperDecimals);
    if (!value)
        return std::nullopt;
    return std::clamp(*value, 5.0, 300.0);
}

QString MerchantOrderPrintViewModel::formatPaperValue(double value, const QLocale &locale)
{
    return TypedNumber::text(value, kPaperDecimals, locale);
}

QString MerchantOrderPrintViewModel::paperText(double value) const
{
    return formatPaperValue(value, InterfaceLanguage::locale());
}

bool MerchantOrderPrintViewModel::commitPaperWidth(const QString &text)
{
    return commitPaper(m_paperWidthMM, text);
}

bool MerchantOrderPrintViewModel::commitPaperHeight(const QString &text)
{
    return commitPaper(m_paperHeightMM, text);
}

// The target is the width or height member itself, so it must be assigned before
// saveOutputPreferences, which reads the members. Entries are refused during a load because the
// load would overwrite them.
bool MerchantOrderPrintViewModel::commitPaper(double &target, const QString &text)
{
    if (m_isLoadingOutputSettings)
        return false;
    const std::optional<double> typed = TypedNumber::read(text, InterfaceLanguage::locale(), kPaperDecimals);
    if (!typed) {
        publish(TypedNumber::unreadableMessage, NoticeKind::error);
        return false;
    }
    target = std::clamp(*typed, 5.0, 300.0);
    saveOutputPreferences();
    // Typing 320 leaves 300 in the target, which differs from the typed value and produces a note;
    // typing 80 is kept and leaves the note empty.
    const bool clamped = target != *typed;
    m_paperNote = {clamped ? AppText::fill(kPaperClamped, {paperText(target)}) : QString(), m_paperWidthMM, m_paperHeightMM};
    Q_EMIT changed();
    if (clamped)
        publish(m_paperNote.text, NoticeKind::info);
    return true;
}

// The note is stored with the two sizes it was written for, so it disappears by itself once either
// size changes. Exact comparison works because the values are copied, not recalculated.
QString MerchantOrderPrintViewModel::paperNote() const
{
    return m_paperNote.widthMM == m_paperWidthMM && m_paperNote.heightMM == m_paperHeightMM ? m_paperNote.text : QString();
}

// Looks the key up among the orders on the page; an empty or unknown key prints nothing.
void MerchantOrderPrintViewModel::printOrder(const QString &packageKey)
{
    for (const MerchantOrderPresentation &row : std::as_const(m_orders))
        if (!packageKey.isEmpty() && row.order.packageKey() == packageKey) {
            detach(printOrders({row.order}, false, selectedKey()));
            return;
        }
}

namespace {
// Shared by the queue's callback and the coroutine that started the run; the lock lets them use
// the set from different threads.
struct PrintRunSentLog {
    QMutex lock;
    QSet<QString> jobIds;
};
} // namespace

// Takes one batch from request to printed marks: filter the orders, check template and printer,
// build all jobs, draw them once as a trial, submit them, then record what was sent. After each
// wait it checks that the run still belongs to the selected session. Past begin(), failures are
// collected rather than returned, so every path reaches the common ending.
QCoro::Task<void> MerchantOrderPrintViewModel::printOrders(QList<MerchantOrderRecord> orders, bool automatic,
                                                          MerchantRemarkSessionKey session)
{
    // The session was fixed when the request was made; if another shop has been selected since,
    // nothing is printed.
    if (m_currentUserId.isEmpty() || selectedKey() != session)
        co_return;
    // The run keeps its own reference because cancelAll() replaces the member; reading the member
    // later would give a token that was not cancelled.
    const PrintCancellationPtr token = m_prints.cancellation;
    QSet<QString> batchIDs;
    // Drops orders without a key, repeated ones and those in flight. Orders already printed are
    // not dropped, so they can be printed again.
    const QList<MerchantOrderRecord> batch = m_prints.unsent(orders, batchIDs);
    if (batch.isEmpty())
        co_return;
    refreshOrderTemplateSelection();
    if (m_orderTemplateUnavailable) {
        publish(unavailableTemplateText, NoticeKind::error);
        Q_EMIT changed();
        co_return;
    }
    // The device is copied because m_printers may be replaced during the waits below.
    std::optional<PrinterDevice> device;
    for (const PrinterDevice &candidate : std::as_const(m_printers))
        if (!m_connectedPrinterID.isEmpty() && candidate.id == m_connectedPrinterID) {
            device = candidate;
            break;
        }
    // These checks come before begin(), so returning here leaves no order marked as in flight.
    if (!isValidDimension(m_paperWidthMM) || !isValidDimension(m_paperHeightMM) || !device) {
        publish(needPrinterText, NoticeKind::error);
        co_return;
    }

    // The run is counted from here; the end below runs however it ends.
    m_prints.begin(batchIDs);
    m_registry.beginExecution(session);
    Q_EMIT changed();

    QPointer<MerchantOrderPrintViewModel> self(this);
    // Reached through its own pointer so that finishExecution can be called even when the model is
    // gone; the registry must outlive the run.
    MerchantRemarkSessionRegistry *registry = &m_registry;
    // The model pointer is tested first because the other conditions read through it. The printer
    // is compared only while changing it could still matter.
    const auto stillCurrent = [&](bool checkPrinter) {
        return self && !token->isCancelled() && self->isSelected(session)
               && (!checkPrinter || self->m_connectedPrinterID == device->id);
    };
    auto sentLog = std::make_shared<PrintRunSentLog>();
    QHash<QString, QString> orderOfJob;
    std::exception_ptr failure;
    std::optional<PrintBatchResult> result;
    // Set when the run was overtaken during a wait: it then ends with neither a success notice nor
    // an error.
    bool silent = false;

    try {
        // All jobs are built before the next wait, so a batch cannot mix two templates, output
        // settings or paper sizes.
        const std::optional<OrderLabelTemplate> chosen = m_orderLabelTemplate;
        const OrderLabelOutputPreference output = m_orderLabelOutput;
        const QString shopName = m_shopIdentity ? m_shopIdentity->shopName : QString();
        QList<ResolvedPrintJobV3> jobs;
        for (const MerchantOrderRecord &order : std::as_const(batch)) {
            ResolvedPrintJobV3 job;
            if (chosen) {
                // A layout that does not read is refused, never swapped for one the merchant did not choose.
                const std::optional<OrderLabelLayout> decoded = chosen->layout();
                if (!decoded)
                    throw MerchantOrderPrintError(unavailableTemplateText);
                // Validation comes last so that it judges the layout after both conversions, which
                // is the one that gets printed.
                const OrderLabelLayout layout = decoded->migratingLegacyOrderCodes().normalizingLegacySpecTitles().validated();
                job.schemaVersion = 1;
                job.jobId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                job.templateId = chosen->id;
                job.templateVersion = chosen->revision;
                job.fontAssetVersion = kFontAssetVersion;
                job.preferredInstructionType = output.instruction;
                job.preferredDpi = output.dpi;
                job.label.widthUm = layout.widthUm;
                job.label.heightUm = layout.heightUm;
                job.label.rotation = output.rotation;
                job.label.mediaType = QStringLiteral("GAP");
                job.label.gapUm = 2000;
                job.label.gapOffsetUm = 0;
                job.label.density = 12;
                job.label.copies = 1;
                job.localOrderContext = OrderLabelRenderContext{layout, order, shopName};
            } else {
                job = MerchantOrderPrintJobFactory::makeJob(order, m_paperWidthMM, m_paperHeightMM, output,
                                                            [](const QString &text) { return L10n::tr(text); });
            }
            // The queue reports job ids, while marks are kept by package key; this map leads back
            // from one to the other.
            orderOfJob.insert(job.jobId, order.packageKey());
            jobs.append(job);
        }

        // The batch is not empty, so a first job exists, and its preferences choose the profile
        // for all of them.
        auto resolving = m_operations.effectiveProfile(device->id, device->name, jobs.first().preferredInstructionType.value_or(QString()),
                                                       jobs.first().preferredDpi.value_or(203));
        const PrinterProfile profile = co_await std::move(resolving);
        if (!stillCurrent(true)) {
            silent = true;
        } else {
            // A label that cannot be drawn fails the run before anything reaches the printer.
            QList<OrderLabelRenderContext> contexts;
            for (const ResolvedPrintJobV3 &job : std::as_const(jobs))
                if (job.localOrderContext)
                    contexts.append(*job.localOrderContext);
            const qint64 dpi = profile.dpi;
            // Drawing runs on a pool thread with copies of the contexts, so it does not touch the
            // model. An empty result means success, which is why an error without a message is
            // returned as a dash.
            auto trial = QtConcurrent::run([contexts, dpi]() -> QString {
                OrderLabelRenderer renderer;
                try {
                    for (const OrderLabelRenderContext &context : contexts)
                        (void)renderer.render(context, dpi, false);
                } catch (const AppError &error) {
                    return error.userMessage().isEmpty() ? QStringLiteral("-") : error.userMessage();
                }
                return {};
            });
            const QString trialError = co_await std::move(trial);
            if (!trialError.isEmpty())
                throw MerchantOrderPrintError(trialError);
            // Drawing was another wait, so the session and printer are checked once more before
            // labels are submitted.
            if (!stillCurrent(true)) {
                silent = true;
            } else {
                // The callback holds the log and not the model, so it stays valid if the page
                // closes while jobs are being sent.
                PrintSentCallback onSent = [sentLog](const ResolvedPrintJobV3 &job, qint64, const QDateTime &) {
                    QMutexLocker locker(&sentLog->lock);
                    sentLog->jobIds.insert(job.jobId);
                };
                auto submitting = m_operations.submit(jobs, device->id, device->name, profile, token, onSent);
                result = co_await std::move(submitting);
                // The jobs have been submitted by now, so a different connected printer no longer
                // matters, only the session and the cancellation.
                if (!stillCurrent(false))
                    silent = true;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Labels the printer took are marked in the run's session, however the run ended after them:
    // a later job's failure or a cancellation must not make them print again.
    QSet<QString> sentJobs;
    {
        QMutexLocker locker(&sentLog->lock);
        sentJobs = sentLog->jobIds;
    }
    QStringList sentIDs;
    // Only an undisturbed run trusts the job count. With three orders and a failure after the
    // first label, this is 0 and the log alone marks the first order; with a clean result of 3,
    // all three are marked.
    qint64 reported = (result && !failure && !silent) ? result->jobCount : 0;
    qint64 index = 0;
    // Keep the batch's order: the first `reported` orders, and any whose job the queue reported sent.
    {
        QHash<QString, QString> jobOfOrder;
        for (auto it = orderOfJob.cbegin(); it != orderOfJob.cend(); ++it)
            jobOfOrder.insert(it.value(), it.key());
        for (const MerchantOrderRecord &order : std::as_const(batch)) {
            if (index < reported || sentJobs.contains(jobOfOrder.value(order.packageKey())))
                sentIDs.append(order.packageKey());
            ++index;
        }
    }

    // Comes before the check for a destroyed model, so the registry does not keep the session busy
    // after the page is gone.
    registry->finishExecution(session);
    if (!self)
        co_return;
    --m_prints.running;
    // Marks go to the run's own session, so they are recorded even when another shop is now
    // selected.
    if (!sentIDs.isEmpty())
        markOrdersPrinted(sentIDs, session);
    // Not the opposite of silent: a run stopped only by a change of printer is silent yet current,
    // so it shows no notice but still releases its orders below.
    const bool current = !token->isCancelled() && isSelected(session);
    if (failure && current && !isCancellation(failure)) {
        publishError(failure, automatic ? kAutoFailedPrefix : QString());
    } else if (!failure && !silent && current) {
        const qint64 n = result ? result->jobCount : 0;
        m_prints.printedOrderCount += int(n);
        publish(automatic ? AppText::fill(kAutoDone, {QString::number(n)}) : kManualDone, NoticeKind::success);
    }
    // After a shop change the in-flight set was cleared and may hold the same keys for a newer
    // run, so an outdated run must not remove them.
    if (current)
        m_prints.settle(batchIDs);
    Q_EMIT changed();
    Q_EMIT printRunEnded();
}

// Rows are rebuilt only when the marks belong to the selected session; otherwise they wait in
// printedBySession until restore() brings them back.
void MerchantOrderPrintViewModel::markOrdersPrinted(const QStringList &ids, const MerchantRemarkSessionKey &session)
{
    QSet<QString> marks;
    for (const QString &id : ids)
        if (!id.isEmpty())
            marks.insert(id);
    if (marks.isEmpty())
        return;
    if (m_prints.markPrinted(marks, session, isSelected(session)))
        rebuildOrders(true);
}
