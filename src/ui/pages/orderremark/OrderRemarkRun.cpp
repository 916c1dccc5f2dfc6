// The order remark page model: the remark run.
#include "OrderRemarkViewModel.h"

#include "OrderRemarkCommon.h"
#include "OrderRemarkKeptRun.h"

#include "api/AppDiagnostics.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "sellercenter/SellerCenterBridge.h"
#include "app/UnsavedWork.h"
#include "ui/shell/AppShellController.h"

#include <QTimer>
#include <limits>

using namespace OrderRemarkCommon;

// ---- run ----

std::optional<MerchantRemarkExecutionDraft> OrderRemarkViewModel::makeExecutionDraft() const
{
    // A draft needs a chosen batch with a non-blank id, a signed-in user, and neither a run nor
    // shop work in progress. Otherwise the caller gets nullopt and has nothing to start.
    if (!m_selectedBatch || !m_selectedBatch->id)
        return std::nullopt;
    const QString batchId = m_selectedBatch->id->trimmed();
    if (batchId.isEmpty() || m_currentUserId.isEmpty() || m_run.isExecuting || m_shops.isWorking())
        return std::nullopt;
    MerchantRemarkExecutionDraft draft;
    // One id follows the run throughout: startExecution hands it to the gate and performExecution
    // puts it into the executor's snapshot.
    draft.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    draft.userId = m_currentUserId;
    draft.platform = m_activePlatform;
    draft.batchId = batchId;
    draft.batchName = selectedBatchName();
    draft.fields = m_selectedFields;
    // This is only the count to show while the data is being read. The total of the final result
    // comes from the entries built from the rows.
    draft.expectedCount = m_executionExpectedBuyerCount;
    draft.updatedWithinDays = m_updatedWithinDays;
    return draft;
}

void OrderRemarkViewModel::startExecution(const MerchantRemarkExecutionDraft &draft)
{
    if (m_run.isExecuting || m_shops.isWorking())
        return;
    // The draft is made in a separate step, so the page may have moved on since. A draft whose
    // account, platform, day range or batch no longer matches the page is dropped without a
    // notice.
    if (draft.userId != m_currentUserId || draft.platform != m_activePlatform || draft.updatedWithinDays != m_updatedWithinDays ||
        !m_selectedBatch || !m_selectedBatch->id || m_selectedBatch->id->trimmed() != draft.batchId)
        return;
    refreshWorkbenchReadiness();
    if (!m_readyShopIdentity) {
        showNotice(staleShopMessage, OrderRemarkNoticeKind::error);
        return;
    }
    // The gate is asked before the session registry or the run state is touched, so a refusal here
    // leaves nothing to undo.
    const auto lease = m_executionGate.beginRemarkExecution(draft.userId, draft.requestId);
    if (!lease) {
        showNotice(gateBusyMessage, OrderRemarkNoticeKind::error);
        return;
    }
    m_run.gateLease = lease;
    // A new run takes the place of one kept from the last quit.
    if (m_run.showsKeptRun)
        OrderRemarkKeptRun::discard(draft.userId);
    // The key is stored with the run because cleanUpExecution must release this very session,
    // whatever currentActiveKey would return by then.
    const MerchantRemarkSessionKey key = currentActiveKey();
    m_run.sessionKey = key;
    m_sessionRegistry.beginExecution(key);
    // The check of showsKeptRun above has to come before this call, since begin resets that flag.
    m_run.begin(draft);
    Q_EMIT changed();
    const CancellationToken token;
    // The token is kept here as well as passed to the coroutine, so that cancelExecution can stop
    // the reading phase.
    m_run.task = token;
    detach(performExecution(draft, token));
}

// The draft is taken by value because the coroutine goes on after startExecution has returned,
// when a reference could dangle. The page may be destroyed during a wait, so self is tested after
// each co_await before a member is used.
QCoro::Task<void> OrderRemarkViewModel::performExecution(MerchantRemarkExecutionDraft draft, CancellationToken token)
{
    QPointer<OrderRemarkViewModel> self(this);
    const std::shared_ptr<bool> alive = m_alive;
    // The run holds the model until it ends; the clean-up below runs on every exit.
    if (!m_dataService) {
        failExecution(noDataServiceMessage);
        cleanUpExecution();
        co_return;
    }
    m_run.beginLoading(draft);
    Q_EMIT changed();
    // The local shared pointer keeps the data service alive across the wait, even if the page goes
    // away meanwhile.
    const std::shared_ptr<OrderRemarkDataServicing> service = m_dataService;
    std::exception_ptr failure;
    qint64 entryCount = 0;
    std::optional<MerchantRemarkExecutionResult> result;
    try {
        auto reading = service->fetchAllTags(draft.userId, draft.batchId, draft.platform, runPageSize, draft.updatedWithinDays, token);
        const QList<OrderRemarkSourceRow> rows = co_await std::move(reading);
        if (!self)
            co_return;
        token.throwIfCancelled();
        const QList<OrderRemarkEntry> entries = OrderRemarkRunState::entries(rows, draft);
        // An empty batch is thrown rather than returned, so that it takes the same failure path
        // and clean-up as a failed read.
        if (entries.isEmpty())
            throw MerchantRemarkExecutorError::executionFailed(emptyBatchMessage);
        entryCount = entries.size();
        MerchantRemarkExecutionSnapshot snapshot{draft.requestId, draft.userId, draft.platform, draft.batchId,
                                                 draft.batchName, draft.fields, entries};
        token.throwIfCancelled();
        // Both fields are set before execute is called. From then on cancelExecution addresses the
        // executor, and keptResult has the full list of buyers to account for.
        m_run.handedEntries = entries;
        m_run.hasEnteredMerchantExecution = true;
        // The handler captures the guarded pointer, so a progress report that arrives after the
        // page is gone is ignored.
        const MerchantRemarkProgressHandler onProgress = [self](const MerchantRemarkExecutionProgress &progress) {
            if (!self)
                return;
            self->m_run.progress = progress;
            Q_EMIT self->changed();
        };
        auto writing = m_executor->execute(snapshot, onProgress);
        result = co_await std::move(writing);
        if (!self)
            co_return;
        token.throwIfCancelled();
    } catch (...) {
        // The exception is only stored here and sorted into stop or failure below, once the page
        // is known to exist still.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A stop can surface in two ways: as the executor's own cancel error or as a cancellation
        // from the token. Both end as a cancelled run, not a failed one.
        if (remarkIsExecutorCancel(failure) || AppCancellation::isCancellation(failure)) {
            m_run.cancel(draft, cancelledMessage);
            Q_EMIT changed();
        } else {
            const QString message = UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
            // The run names every buyer it was given, whatever ended it.
            if (!m_run.handedEntries.isEmpty())
                m_run.result = m_run.keptResult(message, QStringLiteral("failed"));
            // This must follow keptResult. It moves the stage to failed, and keptResult needs the
            // stage executing to recognise that the next buyer's write may already be out.
            failExecution(message);
        }
    } else {
        m_run.result = result;
        handleResult(*result, entryCount);
    }
    cleanUpExecution();
}

void OrderRemarkViewModel::handleResult(const MerchantRemarkExecutionResult &result, qint64 n)
{
    const OrderRemarkRunState::Notice notice = m_run.settle(result, n);
    Q_EMIT changed();
    refreshBoundShopIdentity();
    showNotice(notice.text, notice.kind);
}

void OrderRemarkViewModel::failExecution(const QString &message)
{
    m_run.fail(message);
    Q_EMIT changed();
    showNotice(message, OrderRemarkNoticeKind::error);
}

void OrderRemarkViewModel::cleanUpExecution()
{
    // On an early failure some of these may be unset, so the session and the lease are each
    // released only if held, then cleared so that they are not released twice.
    if (m_run.sessionKey) {
        m_sessionRegistry.finishExecution(*m_run.sessionKey);
        m_run.sessionKey.reset();
    }
    m_run.hasEnteredMerchantExecution = false;
    m_run.isExecuting = false;
    m_run.task.reset();
    resumePendingAccountActivation();
    if (m_run.gateLease) {
        m_executionGate.finish(*m_run.gateLease);
        m_run.gateLease.reset();
    }
    Q_EMIT changed();
    // This is emitted last because keepRun waits for it and then calls keptResult, which uses the
    // stored result only once isExecuting is false.
    Q_EMIT executionEnded();
}

// This only requests a stop. The run counts as executing until performExecution reaches
// cleanUpExecution.
void OrderRemarkViewModel::cancelExecution()
{
    if (!m_run.isExecuting)
        return;
    // Before the hand-over, cancelling the token is enough, as no remark has been written.
    // Afterwards the executor is asked to stop, so that it can still report what it did.
    if (m_run.hasEnteredMerchantExecution) {
        m_executor->requestCancellation();
        showNotice(stoppingMessage, OrderRemarkNoticeKind::info);
    } else {
        if (m_run.task)
            m_run.task->cancel();
        showNotice(QStringLiteral("正在取消备注数据准备"), OrderRemarkNoticeKind::info);
    }
}

// With no run in progress, proceed is called at once and no question appears. Otherwise it is
// handed to the dialog, and nothing is stopped here.
void OrderRemarkViewModel::askBeforeQuitting(std::function<void()> proceed)
{
    if (!m_run.isExecuting) {
        proceed();
        return;
    }
    AppConfirmationCenter::shared().present(quitTitle, quitMessage, quitConfirm, QStringLiteral("exclamationmark"),
                                            AppConfirmationTone::destructive, std::move(proceed));
}

void OrderRemarkViewModel::askBeforeSigningOut(std::function<void()> proceed)
{
    if (!m_run.isExecuting) {
        proceed();
        return;
    }
    // The shell asks nothing of its own while a run writes: this question says all of it.
    QString message = signOutMessage + u'\n' + AppShellController::logoutMessage;
    if (const QString loss = UnsavedWork::shared().lossText(); !loss.isEmpty())
        message += u'\n' + loss;
    AppConfirmationCenter::shared().present(quitTitle, message, signOutConfirm, QStringLiteral("exclamationmark"),
                                            AppConfirmationTone::destructive,
                                            [page = QPointer<OrderRemarkViewModel>(this), proceed = std::move(proceed)] {
                                                // The lambda is not mutable, so proceed is copied
                                                // into the coroutine's own parameter, which has to
                                                // outlive the dialog.
                                                detach(keepRunThenSignOut(page, proceed));
                                            });
}

// The sign-out goes ahead once keepRun returns, also when there was no run, the page is gone or
// the record could not be saved.
QCoro::Task<void> OrderRemarkViewModel::keepRunThenSignOut(QPointer<OrderRemarkViewModel> page, std::function<void()> proceed)
{
    co_await keepRun(page, OrderRemarkRunState::keptAtSignOutMessage);
    proceed();
}

QCoro::Task<void> OrderRemarkViewModel::keepRunAndEndWatching(QPointer<OrderRemarkViewModel> page)
{
    co_await keepRun(page, OrderRemarkRunState::keptMessage);
    // The page is tested again because it may have been destroyed while keepRun waited.
    if (page)
        co_await page->m_executor->endWatching();
}

QCoro::Task<void> OrderRemarkViewModel::keepRun(QPointer<OrderRemarkViewModel> page, QString message)
{
    if (!page || !page->m_run.isExecuting)
        co_return;
    // Account, platform and batch name are copied before the wait, so the record is filed under
    // the values that held when the stop was asked for.
    const QString userId = page->m_currentUserId;
    const OrderRemarkPlatform platform = page->m_activePlatform;
    const QString batchName = page->selectedBatchName();
    // The reason must be set before the stop is requested, because settle reads it to choose the
    // headline.
    page->m_run.stoppedBy = message;
    page->cancelExecution();
    // A stopped write is no longer waited for, so the run ends within moments; should it not, what
    // is known now is kept.
    auto ending = qCoro(page.data(), &OrderRemarkViewModel::executionEnded, quitStopWait);
    co_await std::move(ending);
    // No handed entries means the stop came while data was still being read. Nothing was written,
    // so there is nothing to keep.
    if (!page || page->m_run.handedEntries.isEmpty())
        co_return;
    OrderRemarkKeptRun::Kept kept;
    kept.platform = platform;
    kept.batchName = batchName;
    kept.totalBuyers = page->m_run.handedEntries.size();
    // If the run ended in time with a result, that result is used. If it is still executing, the
    // list is rebuilt from the last progress.
    kept.result = page->m_run.keptResult(message);
    // A failed save is only recorded in the diagnostics, so it does not hold up the quit or
    // sign-out.
    if (!OrderRemarkKeptRun::save(userId, kept))
        AppDiagnostics::record(QStringLiteral("the interrupted remark run could not be kept"), QStringLiteral("orderremark"),
                               QStringLiteral("quit"), AppDiagnostics::Level::Error);
}

void OrderRemarkViewModel::showKeptRun()
{
    if (m_currentUserId.isEmpty() || m_run.isExecuting)
        return;
    const std::optional<OrderRemarkKeptRun::Kept> kept = OrderRemarkKeptRun::load(m_currentUserId);
    if (!kept)
        return;
    m_run.result = kept->result;
    // With stoppedBy empty, settle takes the reason from the kept result's message, which keepRun
    // filled with the quit or sign-out text. The headline therefore comes out the same as at the
    // stop.
    m_run.stoppedBy.clear();
    m_run.settle(kept->result, kept->totalBuyers);
    // This flag makes the next startExecution discard the stored record.
    m_run.showsKeptRun = true;
    m_run.isPresented = true;
}
