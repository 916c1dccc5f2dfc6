#include "LiveDecisionEngine.h"

#include "models/TextRules.h"
#include "platform/Sha256.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

const QString &LiveDecisionEngine::printEngineVersion = kNativePrintEngineVersion;
const QString LiveDecisionEngine::printWriteBusyPrefix = QStringLiteral("live-room.print-write.");
const QString LiveDecisionEngine::manualHistorySuffix = QStringLiteral(":manual");

namespace {
using State = LivePrintHistoryState;
using Outcome = LivePrintSubmissionOutcome;

// Reason codes.
const QString rReceived = QStringLiteral("received");
const QString rManualClicked = QStringLiteral("manual_clicked");
const QString rSent = QStringLiteral("sent");
const QString rContextUnavailable = QStringLiteral("context_unavailable");
const QString rContextMissingIds = QStringLiteral("context_missing_ids");
const QString rCancelled = QStringLiteral("cancelled");
const QString rBlockedKeyword = QStringLiteral("blocked_keyword");
const QString rFormatChanged = QStringLiteral("format_changed");
const QString rBlacklist = QStringLiteral("blacklist");
const QString rOnlyFans = QStringLiteral("only_fans");
const QString rLightDelay = QStringLiteral("light_delay");
const QString rQueued = QStringLiteral("queued");
const QString rDequeued = QStringLiteral("dequeued");
const QString rAutomaticNotReady = QStringLiteral("automatic_not_ready");
const QString rNineGridRepeat = QStringLiteral("nine_grid_repeat");
const QString rUniqueRepeat = QStringLiteral("unique_repeat");
const QString rFanCompetitionRemoved = QStringLiteral("fan_competition_removed");
const QString rSameUserRepeat = QStringLiteral("same_user_repeat");
const QString rStorageFailed = QStringLiteral("storage_failed");
const QString rStoragePaused = QStringLiteral("storage_paused");
const QString rBidWaiting = QStringLiteral("bid_waiting");
const QString rBidRoundDecided = QStringLiteral("bid_round_decided");
const QString rBatchIncomplete = QStringLiteral("batch_incomplete");
const QString rPrinterUnavailable = QStringLiteral("printer_unavailable");
const QString rSubmissionStarted = QStringLiteral("submission_started");
const QString rUnknown = QStringLiteral("unknown");
const QString rFailed = QStringLiteral("failed");
const QString rSubmissionCancelled = QStringLiteral("submission_cancelled");
const QString rDriverUnknown = QStringLiteral("driver_unknown");
const QString rTransportUnknown = QStringLiteral("transport_unknown");
const QString rTransportNotSent = QStringLiteral("transport_not_sent");
const QString rUnclassifiedError = QStringLiteral("unclassified_error");
const QString rSessionInactive = QStringLiteral("session_inactive");
const QString rSessionChanged = QStringLiteral("session_changed");
const QString rManualContentMode = QStringLiteral("manual_content_mode");
const QString rManualPrinted = QStringLiteral("manual_printed");
const QString rLabelExists = QStringLiteral("label_exists");
const QString rUnknownConfirmed = QStringLiteral("unknown_reprint_confirmed");

// History messages.
const QString mReceived = QStringLiteral("已符合打印格式，正在检查打印条件。");
const QString mManualClicked = QStringLiteral("已手动选择，正在检查打印条件。");
const QString mSentBefore = QStringLiteral("此条弹幕此前已发送。");
const QString mContextUnavailable = QStringLiteral("正在等待用户信息恢复，任务已保留。");
const QString mContextMissingIds = QStringLiteral("弹幕缺少用户或直播间标识，无法查询用户信息，已按无用户信息继续处理。");
const QString mIntakeCancelled = QStringLiteral("打印模式或批次已变化，任务已取消。");
const QString mDrainCancelled = QStringLiteral("场次、模式或批次已变化，待处理任务已取消。");
const QString mQueueCancelled = QStringLiteral("打印模式、场次或批次已变化，待打印任务已取消。");
const QString mTrackingReset = QStringLiteral("场次、模式或批次已变化，尚未处理的任务已取消。");
const QString mFormatChanged = QStringLiteral("等待期间规则已修改，本条不再符合当前打印格式。");
const QString mBidFormatChanged = QStringLiteral("当前竞拍模式要求纯数字出价，本条不再符合规则。");
const QString mBlacklist = QStringLiteral("该用户在你的黑名单中，本条未打印。");
const QString mOnlyFans = QStringLiteral("仅灯牌打印：未识别到该用户的灯牌，本条未打印。");
const QString mQueued = QStringLiteral("正在排队等待打印。");
const QString mBatchEnded = QStringLiteral("原批次已结束，待打印任务已取消。");
const QString mDequeued = QStringLiteral("延迟或排队已结束，正在检查最终打印条件。");
const QString mAutomaticNotReady = QStringLiteral("打印条件暂未就绪，任务已保留等待恢复。");
const QString mNineGridRepeat = QStringLiteral("九宫格模式：本轮已有相同组合的打印任务，本条已跳过。");
const QString mUniqueRepeat = QStringLiteral("孤品模式：与上一笔打印任务内容相同，本条已跳过。");
const QString mFanCompetitionRemoved = QStringLiteral("灯牌优先：等待期间出现符合条件的灯牌任务，本条非灯牌任务已取消。");
const QString mStorageFailedPause = QStringLiteral("待打印存储异常，已暂停处理并保留任务，请检查磁盘。");
const QString mStorageFailedIntake = QStringLiteral("待打印任务保存失败，已保留任务并暂停接收。");
const QString mStoragePaused = QStringLiteral("待打印存储异常，未确认此条入队，请核对。");
const QString mBidWaiting = QStringLiteral("等待本轮竞拍结束；出现新最高价会重新倒计时，以当前竞拍倒计时为准。");
const QString mBidRoundDecided = QStringLiteral("竞拍已结束，本条未中选。请查看本轮中选任务及其打印结果。");
const QString mBidCancelled = QStringLiteral("竞拍模式或批次已变化，本轮待打印出价已取消。");
const QString mBatchIncomplete = QStringLiteral("直播批次已结束或信息不完整，本次打印未提交。");
const QString mPrinterUnavailableManual = QStringLiteral("打印机未连接，本次手动打印未提交。");
const QString mPrinterUnavailableAuto = QStringLiteral("等待打印机连接，任务已保留。");
const QString mSubmitCancelled = QStringLiteral("打印模式或批次已变化，本次任务未提交。");
const QString mSubmissionStarted = QStringLiteral("正在准备标签并提交打印。");
const QString mSentDriver = QStringLiteral("标签已提交到 macOS 打印队列。");
const QString mSentPrinter = QStringLiteral("标签已发送到打印机。");
const QString mUnknown = QStringLiteral("打印结果未知，请先核对出纸；不会自动重打。");
const QString mResolvedNotSent = QStringLiteral("标签已生成但未发送；原任务已保留，请恢复原设置后重试。");
const QString mFailedBeforeSending = QStringLiteral("本次打印在发送前失败，未提交到打印机。");
const QString mSubmissionCancelled = QStringLiteral("打印发送被中断，结果未知；不会自动重打。");
const QString mDriverUnknown = QStringLiteral("系统打印队列提交结果未知，请核对队列和出纸；不会自动重打。");
const QString mTransportUnknown = QStringLiteral("打印发送中断，已发送部分数据，结果未知；不会自动重打。");
const QString mTransportNotSent = QStringLiteral("打印数据未发送，请检查打印机连接。");
const QString mUnclassified = QStringLiteral("打印流程发生未分类异常，未取得完整结果；请核对出纸并导出诊断记录。");
const QString mSessionInactive = QStringLiteral("当前场次未开始或已结束，本次手动打印未提交。");
const QString mSessionChanged = QStringLiteral("该弹幕所属批次已结束，无法在当前批次打印。");
const QString mNoFormula = QStringLiteral("当前为公式模式，未找到可打印的公式。");
const QString mNoNumber = QStringLiteral("当前为单数模式，未找到可打印的数字。");
const QString mManualPrinted = QStringLiteral("此条弹幕已手动打印，自动任务已取消。");
const QString mLabelExists = QStringLiteral("此条弹幕的标签已打印或结果未知，不再自动打印。");
const QString mUnknownConfirmed = QStringLiteral("已确认仍要打印上次结果未知的标签。");
const QString mBlockedKeyword = QStringLiteral("命中屏蔽关键词「%1」，本条未打印。");
const QString mLightDelay = QStringLiteral("灯牌优先：非灯牌任务延迟 %1 秒。");
const QString mSameUserSameAmount = QStringLiteral("同用户重复过滤：该用户在 %1 秒内已有相同内容的打印任务。");
const QString mSameUserAnyAmount = QStringLiteral("同用户重复过滤：该用户在 %1 秒内已有打印任务，不同内容也过滤。");

// Toasts and page texts.
const QString tUniqueRepeat = QStringLiteral("孤品模式：已有相同内容的打印任务");
const QString tStorageDefault = QStringLiteral("待打印任务保存失败，已暂停接收");
const QString tStorageStillFailing = QStringLiteral("待打印任务仍无法保存，请先检查磁盘空间");
const QString tBatchIncomplete = QStringLiteral("直播批次信息不完整，请重新开始直播");
const QString tConnectPrinter = QStringLiteral("请先连接打印机");
const QString tAlreadyPrinting = QStringLiteral("该弹幕正在打印队列中");
const QString tPreparing = QStringLiteral("正在准备打印…");
const QString tSentDriver = QStringLiteral("已提交打印队列");
const QString tSentPrinter = QStringLiteral("打印已发送");
const QString tUnknown = QStringLiteral("打印结果未知，请先核对，未自动重打");
const QString tResolvedNotSent = QStringLiteral("%1；原标签已保留，可在恢复原设置后点击原弹幕重试");
const QString tNotSubmitted = QStringLiteral("打印未提交：%1");
const QString tInterrupted = QStringLiteral("打印发送被中断，结果未知且不会自动重打");
const QString tTransportInterrupted = QStringLiteral("打印发送中断（%1/%2 字节），结果未知且不会自动重打");
const QString tNotSent = QStringLiteral("打印未发送：%1");
const QString tFailed = QStringLiteral("打印失败：%1");
const QString tStartLive = QStringLiteral("请先开始直播");
const QString dCannotPrintTitle = QStringLiteral("无法打印");
const QString dCannotPrintMessage = QStringLiteral("当前弹幕不符合手动打印选择的模式，请在手动模式下切换后再点击打印。");
const QString dCannotPrintConfirm = QStringLiteral("知道了");
const QString dCannotPrintIcon = QStringLiteral("printer.fill");
const QString dMayHavePrintedTitle = QStringLiteral("标签可能已打印");
const QString dMayHavePrintedMessage = QStringLiteral("这条弹幕上次的打印结果未知，标签可能已经打印。请先核对出纸，确认仍要再打印一张吗？");
const QString dMayHavePrintedConfirm = QStringLiteral("仍要打印");
const QString dBacklogTitle = QStringLiteral("还有 %1 单等待打印");
const QString dBacklogMessage = QStringLiteral("离开自动打印后，这些订单不会再打印，并记为未打印。确定离开吗？");
const QString dBacklogConfirm = QStringLiteral("不打印，继续");

const QString kDriverPrefix = QStringLiteral("driver:");
const QString kDefaultOrderName = QStringLiteral("用户");
const QString kDiagnosticsQueued = QStringLiteral("queued");
const QString kDiagnosticsFilteredRepeat = QStringLiteral("filtered-repeat");
const QString kDiagnosticsOutcomePrefix = QStringLiteral("outcome-");
const QString kWithDetail = QStringLiteral("%1 原因：%2");
constexpr int kDetailLimit = 240;
constexpr int kDrainPassSize = 6;
constexpr qint64 kContextRetryMs = 2000;
constexpr qint64 kSchedulerPollMs = 100;
constexpr qint64 kTickMs = 1000;

bool labelMayExist(Outcome outcome)
{
    return outcome == Outcome::sent || outcome == Outcome::resolvedNotSent || outcome == Outcome::unknown;
}

// The message followed by the first characters of the error's user text, when it has one.
QString withDetail(const QString &message, const QString &userMessage)
{
    if (userMessage.isEmpty())
        return message;
    return kWithDetail.arg(message, userMessage.left(TextRules::graphemePrefixLength(userMessage, kDetailLimit)));
}

// Whole seconds from now to `end`, rounded up.
qint64 secondsUntil(const QDateTime &now, const QDateTime &end)
{
    return qint64(std::ceil(double(now.msecsTo(end)) / 1000.0));
}
} // namespace

LiveDecisionEngine::LiveDecisionEngine(LiveRoomState &state, Services services, QObject *parent)
    : QObject(parent), m_state(state), m_services(services)
{
    // Spill folders of earlier runs hold buyer names and comments and are never read again.
    // The page creates its engine once, at start-up; only its own two stores' folders are kept.
    LiveAutoPrintCandidateStore::removeStaleSpillFolders(
        state.printStorageRoot(), {state.autoCandidateInbox().directory(), state.lightPriorityQueue().directory()});
}

LiveDecisionEngine::~LiveDecisionEngine()
{
    for (auto *task : {&m_autoInboxTask, &m_lightPrioritySchedulerTask, &m_tickerTask}) {
        if (*task)
            (*task)->cancel();
    }
}

QString LiveDecisionEngine::tokenOf(const QString &text) const { return Sha256::hex(text.toUtf8()); }

// ---------------------------------------------------------------- intake

bool LiveDecisionEngine::isHistoryEligible(const LiveDanmuComment &comment) const
{
    if (m_state.settings.bidModeEnabled)
        return LiveCommentRules::bidValue(comment.content).has_value();
    return m_state.rules().printableAmount(comment.content).has_value();
}

void LiveDecisionEngine::intakeComment(LiveDanmuComment comment)
{
    comment.printHistoryAccount = m_state.currentUserId;
    if (isHistoryEligible(comment))
        comment.printHistoryEligible = true;
    const auto blocked = m_state.rules().blockedKeyword(comment.content);
    if (blocked)
        comment.blockedKeyword = *blocked;
    m_state.appendCommentForCurrentVisibility(comment);
    beginHistory(comment, false, true);
    if (blocked)
        recordDecision(comment, State::skipped, rBlockedKeyword, mBlockedKeyword.arg(*blocked));
    if (!m_state.isAutomatic() || m_state.liveRecordId.isEmpty())
        return;
    if (!m_state.rules().isPrintableAutoCandidate(comment, m_state.settings.bidModeEnabled))
        return;
    if (m_state.autoStoragePaused) {
        recordDecision(comment, State::unknown, rStoragePaused, mStoragePaused);
        return;
    }
    LiveAutoPrintCandidateStore &inbox = m_state.autoCandidateInbox();
    // Due now on the engine's own clock: the arrival stamp is calendar time, which may step.
    if (!inbox.enqueue(comment, m_services.clock.now())) {
        recordDecision(comment, State::waiting, rStorageFailed, mStorageFailedIntake);
        pauseForAutoStorageFailure(inbox.storageError());
    }
    m_state.computeAutoQueueCount();
    drainAutoCandidateInbox();
}

// ---------------------------------------------------------------- history bookkeeping

LivePrintHistorySnapshot LiveDecisionEngine::historySnapshot() const
{
    const LivePrintSettings &s = m_state.settings;
    const bool fanBadges = m_state.lightPrioritySupported();
    LivePrintHistorySnapshot snapshot;
    snapshot.mode = m_state.printMode;
    snapshot.manualMode = LiveManualPrintContentModes::toString(s.manualPrintContentMode);
    snapshot.onlyFans = fanBadges && s.onlyPrintFans;
    snapshot.lightPriority = fanBadges && s.lightPriorityModeEnabled;
    snapshot.delaySeconds = s.lightPriorityDelaySeconds;
    snapshot.unique = s.uniqueMode;
    snapshot.bid = s.bidModeEnabled;
    snapshot.bidSeconds = s.bidWaitSeconds;
    snapshot.nineGrid = s.nineGridModeEnabled;
    snapshot.nineGridSeconds = s.nineGridWindowSeconds;
    snapshot.repeatFilter = s.repeatFilterEnabled;
    snapshot.sameNumberOnly = s.repeatFilterSameNumberOnly;
    snapshot.repeatSeconds = s.repeatFilterSeconds;
    snapshot.rules = m_state.printConfig().historyRuleDescriptions;
    snapshot.mappings = m_state.printConfig().historyMappingDescriptions;
    return snapshot;
}

void LiveDecisionEngine::beginHistory(const LiveDanmuComment &comment, bool manual, bool recordReception)
{
    LivePrintHistoryRecording &history = m_services.history;
    if (comment.printHistoryAccount && *comment.printHistoryAccount != m_state.currentUserId)
        return;
    history.configure(m_state.currentUserId);
    QString mode = LiveRoomState::manualMode;
    if (!manual) {
        if (!comment.printHistoryEligible.value_or(false) && !isHistoryEligible(comment))
            return;
        if (history.contains(comment.id))
            return;
        mode = LiveRoomState::automaticMode;
    }
    LivePrintHistorySnapshot snapshot = historySnapshot();
    snapshot.mode = mode;
    if (history.account().isEmpty())
        return;
    const QString key = manual ? comment.id + manualHistorySuffix : comment.id;
    const std::optional<QString> visible = history.visibleRecordID(comment.id);
    if (!history.contains(key) || manual) {
        const QString runID = history.runID();
        LiveHistorySeed seed;
        seed.id = manual ? newLiveUuid() : tokenOf(runID + u':' + comment.id);
        seed.sessionID = tokenOf(runID + u':' + comment.printBatchId);
        seed.received = manual ? m_services.clock.wallNow() : comment.guardCountedAt;
        seed.user = comment.displayUserName();
        seed.content = comment.content;
        seed.fan = comment.isFan();
        const std::optional<RoomListItem> &room = m_state.currentRoom();
        seed.roomID = tokenOf(room ? room->id.value_or(QString()) : QString());
        seed.roomName = room ? room->displayName() : QString();
        seed.hasSent = manual ? false : comment.printed;
        if (manual)
            seed.relatedRecordID = visible;
        history.openRecord(key, comment.id, seed, std::nullopt, manual);
    }
    if (comment.printed && !history.rowState(comment.id))
        history.markRowSentBefore(comment.id, mSentBefore, snapshot);
    if (recordReception) {
        history.setAttemptID(key, manual ? newLiveUuid() : comment.printAttemptID);
        history.transition(key, State::waiting, manual ? rManualClicked : rReceived, manual ? mManualClicked : mReceived,
                           snapshot, std::nullopt, manual ? visible : std::nullopt, std::nullopt, false);
    } else {
        history.setAttemptID(key, comment.printAttemptID);
    }
}

void LiveDecisionEngine::recordDecision(const LiveDanmuComment &comment, LivePrintHistoryState state,
                                        const QString &reason, const QString &message,
                                        std::optional<QDateTime> deadline, std::optional<QString> related)
{
    LivePrintHistoryRecording &history = m_services.history;
    if (comment.printHistoryAccount && *comment.printHistoryAccount != history.account())
        return;
    if (!history.contains(comment.id) && comment.printHistoryEligible.value_or(false))
        beginHistory(comment, false, false);
    LivePrintHistorySnapshot snapshot = historySnapshot();
    snapshot.mode = LiveRoomState::automaticMode;
    history.transition(comment.id, state, reason, message, snapshot, deadline, related, std::nullopt, false);
}

// ---------------------------------------------------------------- automatic intake

void LiveDecisionEngine::drainAutoCandidateInbox()
{
    if (m_autoInboxTask || m_state.autoStoragePaused)
        return;
    const QUuid generation = m_state.liveDanmuContextGeneration;
    CancellationToken token;
    m_autoInboxTask = token;
    auto task = runDrain(generation, token);
}

QCoro::Task<> LiveDecisionEngine::runDrain(QUuid generation, CancellationToken token)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    LiveAutoPrintCandidateStore &inbox = state.autoCandidateInbox();
    const auto generationChanged = [&] { return state.liveDanmuContextGeneration != generation; };
    while (true) {
        if (token.isCancelled() || state.autoStoragePaused || generationChanged() || inbox.count() == 0)
            break;
        struct Taken {
            LiveDanmuComment comment;
            bool missingIds = false;
            std::optional<QCoro::Task<std::optional<LiveDanmuUserContextResponse>>> lookup;
        };
        std::vector<Taken> taken;
        while (int(taken.size()) < kDrainPassSize) {
            auto next = inbox.dequeueNextDue(m_services.clock.now());
            if (!next)
                break;
            Taken item{*next, false, std::nullopt};
            // Without both ids the lookup can never succeed; go on without the context.
            item.missingIds = TextRules::trimmed(next->danmuUserId).isEmpty() || TextRules::trimmed(next->roomId).isEmpty();
            if (!item.missingIds)
                item.lookup = m_services.session.refreshLiveDanmuUserContext(next->id, next->roomId, next->danmuUserId,
                                                                             next->printBatchId);
            taken.push_back(std::move(item));
        }
        if (taken.empty())
            break;
        const auto cancelPass = [&] {
            QStringList ids;
            for (const Taken &item : taken)
                ids.append(item.comment.id);
            m_services.history.cancelRecordIDs(ids, mDrainCancelled, historySnapshot());
            if (!generationChanged())
                m_autoInboxTask.reset();
        };
        for (Taken &item : taken) {
            std::optional<LiveDanmuUserContextResponse> context;
            if (item.missingIds) {
                recordDecision(item.comment, State::waiting, rContextMissingIds, mContextMissingIds);
            } else {
                auto lookup = std::move(*item.lookup);
                context = co_await std::move(lookup);
                if (!guard)
                    co_return;
                while (!context) {
                    const auto listed = state.currentComment(item.comment.id);
                    if (listed && listed->hasLiveDanmuContext)
                        break;
                    if (token.isCancelled() || generationChanged()) {
                        cancelPass();
                        co_return;
                    }
                    recordDecision(item.comment, State::waiting, rContextUnavailable, mContextUnavailable);
                    auto wait = m_services.clock.sleep(kContextRetryMs, token);
                    const bool slept = co_await std::move(wait);
                    if (!guard)
                        co_return;
                    if (!slept || generationChanged())
                        break;
                    auto again = m_services.session.refreshLiveDanmuUserContext(
                        item.comment.id, item.comment.roomId, item.comment.danmuUserId, item.comment.printBatchId);
                    context = co_await std::move(again);
                    if (!guard)
                        co_return;
                }
            }
            if (token.isCancelled() || generationChanged()) {
                cancelPass();
                co_return;
            }
            LiveDanmuComment copy = state.currentComment(item.comment.id).value_or(item.comment);
            if (context)
                copy.applyContext(*context, state.currentUserId);
            handleAutoPrint(copy);
        }
    }
    if (const auto error = inbox.storageError())
        pauseForAutoStorageFailure(error);
    if (!generationChanged())
        m_autoInboxTask.reset();
}

void LiveDecisionEngine::handleAutoPrint(LiveDanmuComment comment)
{
    LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    if (!state.batchMatches(comment) || !state.isAutomatic()) {
        recordDecision(comment, State::skipped, rCancelled, mIntakeCancelled);
        return;
    }
    if (!state.rules().isPrintableAutoCandidate(comment, s.bidModeEnabled)) {
        if (const auto keyword = state.rules().blockedKeyword(comment.content))
            recordDecision(comment, State::skipped, rBlockedKeyword, mBlockedKeyword.arg(*keyword));
        else
            recordDecision(comment, State::skipped, rFormatChanged, mFormatChanged);
        return;
    }
    if (comment.blackLevel > 0 && comment.isMyBlack) {
        state.updateComment(comment.id, std::nullopt,
                            [](LiveDanmuComment &row) { LiveCommentRowUpdates::blacklistBackground(row, true); });
        recordDecision(comment, State::skipped, rBlacklist, mBlacklist);
        return;
    }
    const bool fanRules = state.lightPrioritySupported();
    if (fanRules && s.onlyPrintFans && !comment.isFan()) {
        recordDecision(comment, State::skipped, rOnlyFans, mOnlyFans);
        return;
    }
    const int delay = fanRules && s.lightPriorityModeEnabled && !comment.isFan()
        ? std::clamp(s.lightPriorityDelaySeconds, 1, 60)
        : 0;
    const QDateTime deadline = m_services.clock.now().addSecs(delay);
    if (delay > 0)
        recordDecision(comment, State::waiting, rLightDelay,
                       mLightDelay.arg(s.lightPriorityDelaySeconds), deadline);
    else
        recordDecision(comment, State::waiting, rQueued, mQueued, deadline);
    LiveAutoPrintCandidateStore &queue = state.lightPriorityQueue();
    if (queue.enqueue(comment, deadline)) {
        state.computeAutoQueueCount();
        m_services.feedback.recordPrintDiagnostics(comment.printAttemptID, kDiagnosticsQueued);
        scheduleLightPriorityPrintsIfNeeded();
    } else {
        pauseForAutoStorageFailure(queue.storageError());
    }
}

void LiveDecisionEngine::scheduleLightPriorityPrintsIfNeeded()
{
    LiveRoomState &state = m_state;
    if (m_lightPrioritySchedulerTask || !state.isAutomatic() || state.liveRecordId.isEmpty()
        || state.lightPriorityQueue().count() == 0)
        return;
    const QUuid id = QUuid::createUuid();
    m_lightPrioritySchedulerID = id;
    CancellationToken token;
    m_lightPrioritySchedulerTask = token;
    auto task = runScheduler(id, state.sortBatchId, state.liveDanmuContextGeneration, token);
}

QCoro::Task<> LiveDecisionEngine::runScheduler(QUuid id, QString batch, QUuid generation, CancellationToken token)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    LiveAutoPrintCandidateStore &queue = state.lightPriorityQueue();
    bool cancelled = false;
    while (true) {
        if (state.liveDanmuContextGeneration != generation || state.sortBatchId != batch || !state.isAutomatic()
            || state.liveRecordId.isEmpty())
            break;
        const auto next = queue.nextDeadline();
        if (!next)
            break;
        if (token.isCancelled()) {
            cancelled = true;
            break;
        }
        qint64 waitMs = 0;
        const QDateTime now = m_services.clock.now();
        if (!canDrainAutomaticPrint())
            waitMs = kSchedulerPollMs;
        else if (*next > now)
            waitMs = std::clamp<qint64>(now.msecsTo(*next), 1, kSchedulerPollMs);
        if (waitMs > 0) {
            auto wait = m_services.clock.sleep(waitMs, token);
            const bool slept = co_await std::move(wait);
            if (!guard)
                co_return;
            if (!slept) {
                cancelled = true;
                break;
            }
            continue;
        }
        const auto candidate = queue.dequeueNextDue(now);
        if (!candidate)
            continue;
        auto processing = processImmediateAutoPrint(*candidate);
        co_await std::move(processing);
        if (!guard)
            co_return;
        auto yielding = m_services.clock.yield();
        co_await std::move(yielding);
        if (!guard)
            co_return;
    }
    if (!cancelled && queue.storageError())
        pauseForAutoStorageFailure(queue.storageError());
    if (m_lightPrioritySchedulerID == id) {
        m_lightPrioritySchedulerTask.reset();
        if (!queue.storageError())
            scheduleLightPriorityPrintsIfNeeded();
    }
}

void LiveDecisionEngine::cancelPendingLightPriorityPrints()
{
    m_state.lightPriorityQueue().removeAll([this](const QStringList &ids) {
        m_services.history.cancelRecordIDs(ids, mQueueCancelled, historySnapshot());
    });
    m_state.computeAutoQueueCount();
}

void LiveDecisionEngine::resetLiveDanmuContextTracking()
{
    if (m_autoInboxTask) {
        m_autoInboxTask->cancel();
        m_autoInboxTask.reset();
    }
    m_state.autoCandidateInbox().removeAll([this](const QStringList &ids) {
        m_services.history.cancelRecordIDs(ids, mTrackingReset, historySnapshot());
    });
    m_state.liveDanmuContextGeneration = QUuid::createUuid();
    m_state.computeAutoQueueCount();
}

bool LiveDecisionEngine::retryAutoStorage()
{
    LiveRoomState &state = m_state;
    if (!state.autoStoragePaused)
        return true;
    if (!state.autoCandidateInbox().retryStorage() || !state.lightPriorityQueue().retryStorage()) {
        state.setErrorText(tStorageStillFailing);
        return false;
    }
    state.autoStoragePaused = false;
    Q_EMIT state.engineChanged();
    drainAutoCandidateInbox();
    scheduleLightPriorityPrintsIfNeeded();
    return true;
}

// ---------------------------------------------------------------- final checks and acceptance

bool LiveDecisionEngine::canDrainAutomaticPrint() const
{
    const LiveRoomState &state = m_state;
    return !state.autoStoragePaused && state.socketStatus == LiveRoomState::openSocketStatus
        && !state.isRefreshingSocket && !state.liveRecordId.isEmpty() && state.printerConnected();
}

bool LiveDecisionEngine::filterBlockedKeyword(const LiveDanmuComment &comment)
{
    const auto word = m_state.rules().blockedKeyword(comment.content);
    if (!word)
        return false;
    m_state.updateComment(comment.id, std::nullopt,
                          [&](LiveDanmuComment &row) { LiveCommentRowUpdates::blocked(row, *word); });
    recordDecision(comment, State::skipped, rBlockedKeyword, mBlockedKeyword.arg(*word));
    return true;
}

void LiveDecisionEngine::requeueNow(const LiveDanmuComment &comment)
{
    LiveAutoPrintCandidateStore &queue = m_state.lightPriorityQueue();
    if (!queue.enqueue(comment, m_services.clock.now()))
        pauseForAutoStorageFailure(queue.storageError());
}

QCoro::Task<> LiveDecisionEngine::processImmediateAutoPrint(LiveDanmuComment comment)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    const auto finish = qScopeGuard([guard, &state] {
        if (guard)
            state.computeAutoQueueCount();
    });
    if (!state.batchMatches(comment)) {
        recordDecision(comment, State::skipped, rCancelled, mBatchEnded);
        co_return;
    }
    if (filterBlockedKeyword(comment))
        co_return;
    recordDecision(comment, State::waiting, rDequeued, mDequeued);
    if (!canDrainAutomaticPrint()) {
        recordDecision(comment, State::waiting, rAutomaticNotReady, mAutomaticNotReady);
        requeueNow(comment);
        co_return;
    }
    const bool fanRules = state.lightPrioritySupported();
    if (fanRules && s.onlyPrintFans && !comment.isFan()) {
        recordDecision(comment, State::skipped, rOnlyFans, mOnlyFans);
        co_return;
    }
    if (s.bidModeEnabled) {
        const QString trimmed = TextRules::trimmed(comment.content);
        const auto bid = LiveCommentRules::bidValue(trimmed);
        if (!bid) {
            recordDecision(comment, State::skipped, rFormatChanged, mBidFormatChanged);
            co_return;
        }
        if (shouldSkipRepeatFilter(comment, trimmed)) {
            historyRepeated(comment, trimmed);
            co_return;
        }
        if (fanRules && s.lightPriorityModeEnabled && comment.isFan())
            removeNonFanHistory(comment);
        addBidCandidate(comment, *bid);
        co_return;
    }
    const auto amount = state.rules().printableAmount(comment.content);
    if (!amount) {
        recordDecision(comment, State::skipped, rFormatChanged, mFormatChanged);
        co_return;
    }
    auto accepting = tryAcceptAutoPrint(comment, *amount, *amount, true, std::nullopt);
    co_await std::move(accepting);
}

bool LiveDecisionEngine::printedElsewhere(const LiveDanmuComment &comment) const
{
    const auto listed = m_state.currentComment(comment.id);
    return listed && (listed->printed || listed->printUnknown);
}

QCoro::Task<LivePrintSubmissionOutcome> LiveDecisionEngine::tryAcceptAutoPrint(LiveDanmuComment comment, QString amount,
                                                                               QString uniqueKey, bool notifyUnique,
                                                                               std::optional<QUuid> bidRoundToken)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    const QUuid generation = state.liveDanmuContextGeneration;
    const auto stillCurrent = [&state, generation, bidRoundToken] {
        return state.liveDanmuContextGeneration == generation && state.isAutomatic()
            && (!bidRoundToken
                || (state.settings.bidModeEnabled && state.bidPrintRound.generation == *bidRoundToken));
    };
    auto turn = state.autoSubmissionGate.acquire();
    co_await turn;
    if (!guard)
        co_return Outcome::rejectedBeforeBusiness;
    const auto release = qScopeGuard([&state] { state.autoSubmissionGate.release(); });
    // Labels of this batch printed by an earlier run of the application count as well.
    auto loading = loadLabels(comment.printBatchId);
    co_await std::move(loading);
    if (!guard)
        co_return Outcome::rejectedBeforeBusiness;
    const LivePrintSettings &s = state.settings;
    if (!stillCurrent() || !state.batchMatches(comment)) {
        recordDecision(comment, State::skipped, rCancelled, mIntakeCancelled);
        co_return Outcome::rejectedBeforeBusiness;
    }
    // A comment printed by hand meanwhile must not print a second time from its automatic copy,
    // whether or not its row is still listed; nor a comment whose message the platform sent again.
    if (const auto origin = labelOrigin(comment)) {
        if (*origin == LabelOrigin::manual)
            recordDecision(comment, State::skipped, rManualPrinted, mManualPrinted);
        else
            recordDecision(comment, State::skipped, rLabelExists, mLabelExists);
        co_return Outcome::rejectedBeforeBusiness;
    }
    if (printedElsewhere(comment)) {
        recordDecision(comment, State::skipped, rManualPrinted, mManualPrinted);
        co_return Outcome::rejectedBeforeBusiness;
    }
    if (filterBlockedKeyword(comment))
        co_return Outcome::rejectedBeforeBusiness;
    if (!canDrainAutomaticPrint()) {
        recordDecision(comment, State::waiting, rAutomaticNotReady, mAutomaticNotReady);
        if (!bidRoundToken && state.batchMatches(comment))
            requeueNow(comment);
        co_return Outcome::deferred;
    }
    if (shouldSkipRepeatFilter(comment, amount)) {
        historyRepeated(comment, amount);
        m_services.feedback.recordPrintDiagnostics(comment.printAttemptID, kDiagnosticsFilteredRepeat);
        co_return Outcome::rejectedBeforeBusiness;
    }
    expireNineGridRoundIfNeeded();
    const QString normalized = LivePrintModeLogic::normalizeNineGridKey(uniqueKey);
    if (s.nineGridModeEnabled && state.nineGridRoundEndsAt
        && std::any_of(state.nineGridPrintedEntries.begin(), state.nineGridPrintedEntries.end(),
                       [&](const LiveNineGridEntry &entry) { return entry.normalizedKey == normalized; })) {
        recordDecision(comment, State::skipped, rNineGridRepeat, mNineGridRepeat, std::nullopt,
                       m_services.history.related(u"grid:"_qs + normalized, s.nineGridWindowSeconds));
        co_return Outcome::rejectedBeforeBusiness;
    }
    if (s.uniqueMode && !uniqueKey.isEmpty() && uniqueKey == state.lastUniqueKey) {
        recordDecision(comment, State::skipped, rUniqueRepeat, mUniqueRepeat, std::nullopt,
                       m_services.history.related(u"unique"_qs, std::nullopt));
        if (notifyUnique)
            m_services.feedback.showToast(tUniqueRepeat);
        co_return Outcome::rejectedBeforeBusiness;
    }
    auto submitting = submitPrint(comment, amount, 1, false, stillCurrent);
    const Outcome outcome = co_await std::move(submitting);
    if (!guard)
        co_return outcome;
    if (outcome == Outcome::rejectedBeforeBusiness && stillCurrent() && state.batchMatches(comment)
        && !canDrainAutomaticPrint()) {
        recordDecision(comment, State::waiting, rAutomaticNotReady, mAutomaticNotReady);
        if (!bidRoundToken)
            requeueNow(comment);
        co_return Outcome::deferred;
    }
    m_services.feedback.recordPrintDiagnostics(comment.printAttemptID, kDiagnosticsOutcomePrefix + toString(outcome));
    if (stillCurrent() && state.batchMatches(comment) && labelMayExist(outcome)) {
        m_services.history.noteAccepted(comment.id, comment.danmuUserId, amount, normalized);
        if (s.uniqueMode && !uniqueKey.isEmpty())
            state.lastUniqueKey = uniqueKey;
        markRecentPrinted(comment, amount);
        markNineGridPrinted(uniqueKey, normalized);
        if (state.lightPrioritySupported() && s.lightPriorityModeEnabled && comment.isFan()
            && (s.uniqueMode || s.nineGridModeEnabled))
            removeNonFanHistory(comment);
    }
    co_return outcome;
}

bool LiveDecisionEngine::shouldSkipRepeatFilter(const LiveDanmuComment &comment, const QString &amount)
{
    const LivePrintSettings &s = m_state.settings;
    if (!s.repeatFilterEnabled)
        return false;
    return m_state.repeatPrintFilter.shouldFilter(comment.danmuUserId, amount, s.repeatFilterSameNumberOnly,
                                                  double(s.repeatFilterSeconds), m_services.clock.now());
}

void LiveDecisionEngine::markRecentPrinted(const LiveDanmuComment &comment, const QString &amount)
{
    if (m_state.settings.repeatFilterEnabled)
        m_state.repeatPrintFilter.record(comment.danmuUserId, amount, m_services.clock.now());
}

void LiveDecisionEngine::markNineGridPrinted(const QString &key, const QString &normalizedKey)
{
    LiveRoomState &state = m_state;
    if (!state.settings.nineGridModeEnabled || key.isEmpty() || normalizedKey.isEmpty())
        return;
    expireNineGridRoundIfNeeded();
    const QDateTime now = m_services.clock.now();
    if (!state.nineGridRoundEndsAt) {
        const int window = std::max(1, state.settings.nineGridWindowSeconds);
        state.nineGridPrintedEntries.clear();
        state.nineGridRoundEndsAt = now.addSecs(window);
        state.nineGridCountdownValue = window;
    }
    const bool known = std::any_of(state.nineGridPrintedEntries.begin(), state.nineGridPrintedEntries.end(),
                                   [&](const LiveNineGridEntry &entry) { return entry.normalizedKey == normalizedKey; });
    if (!known)
        state.nineGridPrintedEntries.append({QUuid::createUuid(), key, normalizedKey, now});
    Q_EMIT state.engineChanged();
}

void LiveDecisionEngine::endNineGridRound()
{
    m_state.nineGridRoundEndsAt.reset();
    m_state.nineGridCountdownValue = 0;
    m_state.nineGridPrintedEntries.clear();
    Q_EMIT m_state.engineChanged();
}

void LiveDecisionEngine::expireNineGridRoundIfNeeded()
{
    if (m_state.nineGridRoundEndsAt && *m_state.nineGridRoundEndsAt <= m_services.clock.now())
        endNineGridRound();
}

void LiveDecisionEngine::removeNonFanHistory(const LiveDanmuComment &winner)
{
    const QString related = m_services.history.recordID(winner.id);
    QList<LiveDanmuComment> removed;
    m_state.lightPriorityQueue().removeNonFans([&](const LiveDanmuComment &c) { removed.append(c); });
    for (const LiveDanmuComment &c : std::as_const(removed))
        recordDecision(c, State::skipped, rFanCompetitionRemoved, mFanCompetitionRemoved, std::nullopt, related);
    m_state.computeAutoQueueCount();
}

void LiveDecisionEngine::historyRepeated(const LiveDanmuComment &comment, const QString &amount)
{
    const LivePrintSettings &s = m_state.settings;
    QString key = u"user:"_qs + comment.danmuUserId;
    if (s.repeatFilterSameNumberOnly)
        key += u':' + amount;
    const auto related = m_services.history.related(key, s.repeatFilterSeconds);
    const QString seconds = QString::number(s.repeatFilterSeconds);
    const QString message = s.repeatFilterSameNumberOnly
        ? mSameUserSameAmount.arg(seconds)
        : mSameUserAnyAmount.arg(seconds);
    recordDecision(comment, State::skipped, rSameUserRepeat, message, std::nullopt, related);
}

void LiveDecisionEngine::pauseForAutoStorageFailure(const std::optional<QString> &error)
{
    LiveRoomState &state = m_state;
    state.autoStoragePaused = true;
    Q_EMIT state.engineChanged();
    m_services.history.markWaiting(rStorageFailed, mStorageFailedPause, historySnapshot(), state.printingCommentIds);
    m_services.session.closeSocket(false, true);
    m_services.session.cancelReconnectTask();
    state.setErrorText(error.value_or(tStorageDefault));
    m_services.feedback.showToast(state.errorText());
}

// ---------------------------------------------------------------- bids and the ticker

void LiveDecisionEngine::addBidCandidate(const LiveDanmuComment &comment, double value)
{
    LiveRoomState &state = m_state;
    const auto previous = state.bidTopCandidate();
    state.bidCandidates.append({QUuid::createUuid(), comment, value, TextRules::trimmed(comment.content)});
    state.bidRoundFinished = false;
    if (!state.bidRoundEndsAt || !previous || value > previous->value) {
        const int w = state.bidRoundLength();
        state.bidRoundEndsAt = m_services.clock.now().addSecs(w);
        state.bidCountdownView = w;
    }
    Q_EMIT state.engineChanged();
    recordDecision(comment, State::waiting, rBidWaiting, mBidWaiting);
}

QString LiveDecisionEngine::autoModeTickerKey() const
{
    const LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    return QStringList{state.printMode,
                       state.socketStatus,
                       s.uniqueMode ? u"unique"_qs : u"normal"_qs,
                       s.bidModeEnabled ? u"bid"_qs : u"no-bid"_qs,
                       s.nineGridModeEnabled ? u"nine"_qs : u"no-nine"_qs,
                       s.lightPriorityModeEnabled ? u"light-priority"_qs : u"no-light-priority"_qs,
                       QString::number(s.lightPriorityDelaySeconds),
                       QString::number(s.bidWaitSeconds),
                       QString::number(s.nineGridWindowSeconds)}
        .join(u'|');
}

void LiveDecisionEngine::refreshAutoModeTicker()
{
    const QString key = autoModeTickerKey();
    if (m_tickerTask && key == m_tickerKey)
        return;
    stopAutoModeTicker();
    m_tickerKey = key;
    CancellationToken token;
    m_tickerTask = token;
    auto task = runAutoModeTicker(token);
}

void LiveDecisionEngine::stopAutoModeTicker()
{
    if (m_tickerTask) {
        m_tickerTask->cancel();
        m_tickerTask.reset();
    }
}

QCoro::Task<> LiveDecisionEngine::runAutoModeTicker(CancellationToken token)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    const auto running = [&] {
        return state.isAutomatic() && state.socketStatus == LiveRoomState::openSocketStatus
            && (state.settings.bidModeEnabled || state.settings.nineGridModeEnabled);
    };
    if (!running())
        co_return;
    if (state.settings.bidModeEnabled && !state.bidRoundEndsAt)
        state.bidCountdownView = state.bidRoundLength();
    if (state.settings.nineGridModeEnabled && !state.nineGridRoundEndsAt)
        state.nineGridCountdownValue = 0;
    Q_EMIT state.engineChanged();
    while (!token.isCancelled() && running()) {
        auto wait = m_services.clock.sleep(kTickMs, token);
        const bool slept = co_await std::move(wait);
        if (!guard || !slept || token.isCancelled())
            co_return;
        auto tick = tickAutoMode();
        co_await std::move(tick);
        if (!guard)
            co_return;
    }
}

void LiveDecisionEngine::startFinalizeBidRound()
{
    auto task = finalizeBidRound();
}

QCoro::Task<> LiveDecisionEngine::tickAutoMode()
{
    LiveRoomState &state = m_state;
    const LivePrintSettings &s = state.settings;
    const QDateTime now = m_services.clock.now();
    if (s.bidModeEnabled && !state.bidPrintRound.isExhausted()) {
        if (canDrainAutomaticPrint() && !state.bidPrintRound.isProcessing)
            startFinalizeBidRound();
        co_return;
    }
    if (s.bidModeEnabled && state.bidRoundEndsAt) {
        const qint64 r = secondsUntil(now, *state.bidRoundEndsAt);
        if (r >= 1) {
            state.bidCountdownView = int(r);
        } else if (canDrainAutomaticPrint()) {
            state.bidRoundEndsAt.reset();
            state.bidCountdownView = state.bidRoundLength();
            startFinalizeBidRound();
        } else {
            state.bidCountdownView = 0;
        }
        Q_EMIT state.engineChanged();
        co_return;
    }
    if (s.nineGridModeEnabled && state.nineGridRoundEndsAt) {
        const qint64 r = secondsUntil(now, *state.nineGridRoundEndsAt);
        if (r < 1) {
            endNineGridRound();
        } else {
            state.nineGridCountdownValue = int(r);
            Q_EMIT state.engineChanged();
        }
    }
}

QCoro::Task<> LiveDecisionEngine::finalizeBidRound()
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    if (!state.settings.bidModeEnabled || !state.isAutomatic() || state.bidPrintRound.isProcessing)
        co_return;
    const bool wasExhausted = state.bidPrintRound.isExhausted();
    if (wasExhausted) {
        QList<LiveBidCandidate> ranked = state.bidCandidates;
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const LiveBidCandidate &a, const LiveBidCandidate &b) { return a.value > b.value; });
        state.bidPrintRound = LiveBidPrintRound{ranked, 0, QUuid::createUuid(), false};
    }
    if (state.bidPrintRound.isExhausted())
        co_return;
    state.bidPrintRound.isProcessing = true;
    const QUuid token = state.bidPrintRound.generation;
    if (wasExhausted)
        state.bidCandidates.clear();
    Q_EMIT state.engineChanged();
    while (true) {
        LiveBidPrintRound &round = state.bidPrintRound;
        if (round.isExhausted() || round.generation != token) {
            state.bidRoundFinished = true;
            if (round.generation == token)
                round.isProcessing = false;
            Q_EMIT state.engineChanged();
            co_return;
        }
        const LiveBidCandidate candidate = round.candidates[round.index];
        if (!state.batchMatches(candidate.comment) || !state.settings.bidModeEnabled || !state.isAutomatic()) {
            if (round.generation == token)
                round.isProcessing = false;
            co_return;
        }
        auto accepting = tryAcceptAutoPrint(candidate.comment, candidate.rawAmount, candidate.rawAmount, false, token);
        const Outcome outcome = co_await std::move(accepting);
        if (!guard)
            co_return;
        LiveBidPrintRound &after = state.bidPrintRound;
        if (after.generation != token)
            co_return;
        if (labelMayExist(outcome)) {
            const QString related = m_services.history.recordID(candidate.comment.id);
            for (qsizetype i = after.index + 1; i < after.candidates.size(); ++i)
                recordDecision(after.candidates[i].comment, State::skipped, rBidRoundDecided, mBidRoundDecided,
                               std::nullopt, related);
            after.candidates.clear();
            after.index = 0;
            state.bidRoundFinished = true;
            after.isProcessing = false;
            Q_EMIT state.engineChanged();
            co_return;
        }
        if (outcome == Outcome::deferred) {
            state.bidRoundFinished = false;
            after.isProcessing = false;
            Q_EMIT state.engineChanged();
            co_return;
        }
        ++after.index;
    }
}

void LiveDecisionEngine::clearBidRound()
{
    LiveRoomState &state = m_state;
    QList<LiveBidCandidate> pending = state.bidCandidates;
    for (qsizetype i = state.bidPrintRound.index; i < state.bidPrintRound.candidates.size(); ++i)
        pending.append(state.bidPrintRound.candidates[i]);
    for (const LiveBidCandidate &bid : std::as_const(pending)) {
        if (state.printingCommentIds.contains(bid.comment.id))
            continue;
        if (m_services.history.rowState(bid.comment.id) == State::waiting)
            recordDecision(bid.comment, State::skipped, rCancelled, mBidCancelled);
    }
    state.bidCandidates.clear();
    state.bidPrintRound = LiveBidPrintRound{};
    state.bidRoundEndsAt.reset();
    state.bidCountdownView = state.bidRoundLength();
    state.bidRoundFinished = false;
    Q_EMIT state.engineChanged();
}

void LiveDecisionEngine::applySettingsChange()
{
    LiveRoomState &state = m_state;
    restartBidRoundIfRunning(state.bidRoundLength());
    restartNineGridRoundIfRunning(state.settings.nineGridWindowSeconds);
    if (!state.settings.repeatFilterEnabled)
        state.repeatPrintFilter = {};
    if (!state.settings.lightPriorityModeEnabled)
        state.lightPriorityQueue().releaseDelays(m_services.clock.now());
    Q_EMIT state.engineChanged();
    refreshAutoModeTicker();
}

void LiveDecisionEngine::releaseLightPriorityDelays()
{
    m_state.lightPriorityQueue().releaseDelays(m_services.clock.now());
    Q_EMIT m_state.engineChanged();
    scheduleLightPriorityPrintsIfNeeded();
}

bool LiveDecisionEngine::restartBidRoundIfRunning(qint64 seconds)
{
    LiveRoomState &state = m_state;
    if (!state.bidRoundEndsAt)
        return false;
    const int length = int(std::clamp<qint64>(seconds, 5, std::numeric_limits<int>::max()));
    state.bidRoundEndsAt = m_services.clock.now().addSecs(length);
    state.bidCountdownView = length;
    Q_EMIT state.engineChanged();
    refreshAutoModeTicker();
    return true;
}

bool LiveDecisionEngine::restartNineGridRoundIfRunning(qint64 seconds)
{
    LiveRoomState &state = m_state;
    if (!state.nineGridRoundEndsAt)
        return false;
    const int window = int(std::clamp<qint64>(seconds, 1, std::numeric_limits<int>::max()));
    state.nineGridRoundEndsAt = m_services.clock.now().addSecs(window);
    state.nineGridCountdownValue = window;
    Q_EMIT state.engineChanged();
    refreshAutoModeTicker();
    return true;
}

// ---------------------------------------------------------------- submission

LivePrintFailureHandling LiveDecisionEngine::failureHandling(const LivePrintPipelineError &error)
{
    using Kind = LivePrintPipelineError::Kind;
    LivePrintFailureHandling h;
    switch (error.kind) {
    case Kind::printFailure:
        h.errorType = error.typeName;
        if (error.outcome == Outcome::unknown) {
            h = {State::unknown, rUnknown, withDetail(mUnknown, error.userMessage), error.typeName, false, true, tUnknown,
                 Outcome::unknown};
        } else if (error.outcome == Outcome::resolvedNotSent) {
            h = {State::failed, rFailed, withDetail(mResolvedNotSent, error.userMessage), error.typeName, true, false,
                 tResolvedNotSent.arg(error.text), Outcome::resolvedNotSent};
        } else {
            h = {State::failed, rFailed, withDetail(mFailedBeforeSending, error.userMessage), error.typeName, true, false,
                 tNotSubmitted.arg(error.text), error.outcome};
        }
        break;
    case Kind::cancellation:
        h = {State::unknown, rSubmissionCancelled, mSubmissionCancelled, std::nullopt, false, true, tInterrupted,
             Outcome::unknown};
        break;
    case Kind::driverSubmissionUncertain:
        h = {State::unknown, rDriverUnknown, mDriverUnknown, std::nullopt, false, true, error.message, Outcome::unknown};
        break;
    case Kind::transportFailed:
        if (error.written > 0) {
            h = {State::unknown, rTransportUnknown, mTransportUnknown, std::nullopt, false, true,
                 tTransportInterrupted.arg(error.written).arg(error.total),
                 Outcome::unknown};
        } else {
            h = {State::failed, rTransportNotSent, mTransportNotSent, std::nullopt, true, false,
                 tNotSent.arg(error.message), Outcome::unknown};
        }
        break;
    case Kind::other:
        h = {State::unknown, rUnclassifiedError, withDetail(mUnclassified, error.userMessage), error.typeName, false, true,
             tFailed.arg(error.text), Outcome::unknown};
        break;
    }
    return h;
}

QCoro::Task<LivePrintSubmissionOutcome> LiveDecisionEngine::submitPrint(LiveDanmuComment comment, QString amount,
                                                                       qint64 amountCount, bool notify,
                                                                       std::function<bool()> shouldSubmit)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    LiveEngineFeedback &feedback = m_services.feedback;
    LivePrintHistorySnapshot snapshot = historySnapshot();
    snapshot.mode = notify ? LiveRoomState::manualMode : LiveRoomState::automaticMode;
    const auto record = m_services.history.recorder(comment.id, snapshot);
    const auto observer = m_services.history.transportObserver(comment.id, snapshot);
    const auto write = [&record](State s, const QString &reason, const QString &message,
                                 const std::optional<QString> &errorType = std::nullopt) {
        if (record)
            record(s, reason, message, errorType);
    };
    // The live's own room: taken once, before anything is awaited.
    const QString printRoomId = state.currentRoom() ? state.currentRoom()->id.value_or(QString()) : QString();
    const bool roomKnown = !printRoomId.isEmpty();
    if (state.sortBatchId.isEmpty() || comment.printBatchId != state.sortBatchId || !roomKnown
        || state.liveRecordId.isEmpty()) {
        write(State::failed, rBatchIncomplete, mBatchIncomplete);
        feedback.showToast(tBatchIncomplete);
        co_return Outcome::rejectedBeforeBusiness;
    }
    if (!state.printerConnected()) {
        if (notify)
            write(State::failed, rPrinterUnavailable, mPrinterUnavailableManual);
        else
            write(State::waiting, rPrinterUnavailable, mPrinterUnavailableAuto);
        feedback.showToast(tConnectPrinter);
        co_return Outcome::rejectedBeforeBusiness;
    }
    const QString liveRecordId = state.liveRecordId;
    const QString sortBatchId = state.sortBatchId;
    if (shouldSubmit && !shouldSubmit()) {
        write(State::skipped, rCancelled, mSubmitCancelled);
        co_return Outcome::rejectedBeforeBusiness;
    }
    if (state.printingCommentIds.contains(comment.id)) {
        if (notify)
            feedback.showToast(tAlreadyPrinting);
        co_return Outcome::rejectedBeforeBusiness;
    }
    state.printingCommentIds.insert(comment.id);
    QString busySource;
    const auto finish = qScopeGuard([&] {
        // The engine's neighbours live as long as the engine; a print that outlives it touches nothing.
        if (!guard)
            return;
        if (!busySource.isEmpty())
            feedback.setUpdateBusy(false, busySource);
        state.printingCommentIds.remove(comment.id);
        state.computeAutoQueueCount();
    });
    write(State::waiting, rSubmissionStarted, mSubmissionStarted);
    state.computeAutoQueueCount();
    state.updateComment(comment.id, comment, LiveCommentRowUpdates::waiting);
    busySource = printWriteBusyPrefix + newLiveUuid();
    feedback.setUpdateBusy(true, busySource);

    LiveTagPrintOrder order;
    order.orderNameId = comment.id;
    for (const QString *candidate : {&comment.danmuUserId, &comment.messageId, &comment.id}) {
        if (!TextRules::trimmed(*candidate).isEmpty()) {
            order.orderNameId = *candidate;
            break;
        }
    }
    order.shortId = comment.shortId;
    order.orderName = comment.user.isEmpty() ? kDefaultOrderName : comment.user;
    order.amount = amount;
    order.amountCount = amountCount;
    order.danmuUserName = comment.danmuUserName;
    LiveTagPrintRequest request;
    request.userId = state.currentUserId;
    request.userRoomId = printRoomId;
    request.liveRecordId = liveRecordId;
    request.sortBatchId = sortBatchId;
    request.orderTagList = {order};
    const LiveRoomPrintConfigState &config = state.printConfig();
    request.tagSizeWidth = config.printTagWidth;
    request.tagSizeHeight = config.printTagHeight;
    request.dyRoomId = comment.roomId;
    request.printEngineVersion = printEngineVersion;
    if (comment.facebookSource) {
        QJsonObject source = *comment.facebookSource;
        source.insert(u"actionId", comment.printAttemptID);
        request.facebookSource = source;
    }
    const bool driverPrinter = state.connectedPrinterId.startsWith(kDriverPrefix);
    if (notify)
        feedback.showToast(tPreparing);
    const NativeTagLayout layout = config.currentTagLayout;
    const bool labelKnown = labelOrigin(comment).has_value();
    noteLabel(comment, sortBatchId, notify ? LabelOrigin::manual : LabelOrigin::automatic);
    auto submitting = m_services.pipeline.submit(request, state.connectedPrinterId, state.connectedPrinterName,
                                                 layout.instructionType, layout.dpi, layout.outputMode(),
                                                 comment.printAttemptID, observer);
    const std::optional<LivePrintPipelineError> error = co_await std::move(submitting);
    if (!guard)
        co_return error ? failureHandling(*error).outcome : Outcome::sent;
    if (error && !labelKnown && !labelMayExist(failureHandling(*error).outcome))
        forgetLabel(comment, sortBatchId);
    if (!error) {
        if (notify)
            feedback.showToast(driverPrinter ? tSentDriver : tSentPrinter);
        write(State::sent, rSent, driverPrinter ? mSentDriver : mSentPrinter);
        state.updateComment(comment.id, comment, LiveCommentRowUpdates::sent);
        co_return Outcome::sent;
    }
    const LivePrintFailureHandling handling = failureHandling(*error);
    write(handling.state, handling.reason, handling.message, handling.errorType);
    state.updateComment(comment.id, comment, [&handling](LiveDanmuComment &row) {
        row.checked = false;
        row.isWaiting = false;
        row.printFailed = handling.failedFlag;
        row.printUnknown = handling.unknownFlag;
    });
    feedback.showToast(handling.toast);
    co_return handling.outcome;
}

// ---------------------------------------------------------------- manual print

void LiveDecisionEngine::withdrawAfterManualPrint(const LiveDanmuComment &comment)
{
    LiveRoomState &state = m_state;
    QList<LiveDanmuComment> removed;
    const auto collect = [&removed](const LiveDanmuComment &c) { removed.append(c); };
    state.autoCandidateInbox().removeComment(comment.id, collect);
    state.lightPriorityQueue().removeComment(comment.id, collect);
    for (qsizetype i = state.bidCandidates.size() - 1; i >= 0; --i) {
        if (state.bidCandidates[i].comment.id == comment.id)
            removed.append(state.bidCandidates.takeAt(i).comment);
    }
    // The round being decided keeps its positions; a later bid of this comment is skipped there.
    for (const LiveDanmuComment &c : std::as_const(removed))
        recordDecision(c, State::skipped, rManualPrinted, mManualPrinted);
    if (const auto error = state.autoCandidateInbox().storageError() ? state.autoCandidateInbox().storageError()
                                                                     : state.lightPriorityQueue().storageError())
        pauseForAutoStorageFailure(error);
    state.computeAutoQueueCount();
}

void LiveDecisionEngine::requestManualPrint(const QString &commentId)
{
    if (const auto comment = m_state.currentComment(commentId))
        auto task = handleManualPrint(*comment);
}

// ---------------------------------------------------------------- leaving automatic printing

qsizetype LiveDecisionEngine::waitingOrderCount() const
{
    LiveRoomState &state = m_state;
    qsizetype count = state.autoCandidateInbox().count() + state.lightPriorityQueue().count()
        + state.bidCandidates.size();
    const LiveBidPrintRound &round = state.bidPrintRound;
    if (round.index < round.candidates.size())
        count += round.candidates.size() - round.index;
    return count;
}

void LiveDecisionEngine::confirmLeavingAutomatic(std::function<void()> proceed)
{
    const qsizetype count = waitingOrderCount();
    if (count == 0) {
        proceed();
        return;
    }
    m_services.feedback.askToConfirm(dBacklogTitle.arg(count), dBacklogMessage, dBacklogConfirm, dCannotPrintIcon,
                                     std::move(proceed));
}

// ---------------------------------------------------------------- labels that may exist

QStringList LiveDecisionEngine::labelKeys(const LiveDanmuComment &comment)
{
    // Tokens: the keys are stored with the history and name nobody.
    QStringList keys{Sha256::hex((u"c:"_qs + comment.id).toUtf8())};
    if (!TextRules::trimmed(comment.messageId).isEmpty())
        keys.append(Sha256::hex((u"m:"_qs + comment.platform + u':' + comment.messageId).toUtf8()));
    return keys;
}

std::optional<LiveDecisionEngine::LabelOrigin> LiveDecisionEngine::labelOrigin(const LiveDanmuComment &comment) const
{
    const auto batch = m_labels.constFind(comment.printBatchId);
    if (batch == m_labels.constEnd())
        return std::nullopt;
    for (const QString &key : labelKeys(comment)) {
        const auto found = batch->constFind(key);
        if (found != batch->constEnd())
            return *found;
    }
    return std::nullopt;
}

void LiveDecisionEngine::noteLabel(const LiveDanmuComment &comment, const QString &batch, LabelOrigin origin)
{
    const QStringList keys = labelKeys(comment);
    QHash<QString, LabelOrigin> &labels = m_labels[batch];
    for (const QString &key : keys)
        labels.insert(key, origin);
    m_services.history.rememberLabels(batch, keys, origin == LabelOrigin::manual);
}

void LiveDecisionEngine::forgetLabel(const LiveDanmuComment &comment, const QString &batch)
{
    const QStringList keys = labelKeys(comment);
    auto labels = m_labels.find(batch);
    if (labels != m_labels.end()) {
        for (const QString &key : keys)
            labels->remove(key);
    }
    m_services.history.forgetLabels(batch, keys);
}

QCoro::Task<> LiveDecisionEngine::loadLabels(QString batch)
{
    if (batch.isEmpty() || m_loadedLabelBatches.contains(batch))
        co_return;
    m_loadedLabelBatches.insert(batch);
    QPointer<LiveDecisionEngine> guard(this);
    auto loading = m_services.history.storedLabels(batch);
    const QHash<QString, bool> stored = co_await std::move(loading);
    if (!guard)
        co_return;
    QHash<QString, LabelOrigin> &labels = m_labels[batch];
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!labels.contains(it.key()))
            labels.insert(it.key(), it.value() ? LabelOrigin::manual : LabelOrigin::automatic);
    }
}

bool LiveDecisionEngine::outcomeUnknown(const LiveDanmuComment &comment) const
{
    const auto listed = m_state.currentComment(comment.id);
    if ((listed && listed->printUnknown) || comment.printUnknown)
        return true;
    return m_services.history.rowState(comment.id) == State::unknown;
}

QCoro::Task<> LiveDecisionEngine::handleManualPrint(LiveDanmuComment comment, bool reprintConfirmed)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    LiveEngineFeedback &feedback = m_services.feedback;
    if (state.printingCommentIds.contains(comment.id))
        co_return;
    if (state.pendingManualHistoryIDs.contains(comment.id))
        co_return;
    // The rule holds an unknown outcome for the merchant's decision; the click is that decision
    // once the merchant confirms, and the confirmed print is a new attempt with a label of its own.
    if (!reprintConfirmed && outcomeUnknown(comment)) {
        feedback.askToConfirm(dMayHavePrintedTitle, dMayHavePrintedMessage, dMayHavePrintedConfirm, dCannotPrintIcon,
                              [guard, comment] {
                                  if (guard)
                                      auto task = guard->handleManualPrint(comment, true);
                              });
        co_return;
    }
    if (reprintConfirmed)
        comment.printAttemptID = newLiveUuid();
    state.pendingManualHistoryIDs.insert(comment.id);
    const QString id = comment.id;
    const auto leave = qScopeGuard([guard, &state, id] {
        if (guard)
            state.pendingManualHistoryIDs.remove(id);
    });
    beginHistory(comment, true, true);
    if (reprintConfirmed) {
        LivePrintHistorySnapshot snapshot = historySnapshot();
        snapshot.mode = LiveRoomState::manualMode;
        m_services.history.transition(comment.id, State::waiting, rUnknownConfirmed, mUnknownConfirmed, snapshot,
                                      std::nullopt, std::nullopt, std::nullopt, true);
    }
    const auto refuse = [&](State s, const QString &reason, const QString &message) {
        const auto account = comment.printHistoryAccount;
        if (account && *account != m_services.history.account())
            return;
        LivePrintHistorySnapshot snapshot = historySnapshot();
        snapshot.mode = LiveRoomState::manualMode;
        m_services.history.transition(comment.id, s, reason, message, snapshot, std::nullopt, std::nullopt,
                                      std::nullopt, true);
    };
    if (state.liveRecordId.isEmpty()) {
        refuse(State::failed, rSessionInactive, mSessionInactive);
        feedback.showToast(tStartLive);
        co_return;
    }
    auto lookup = m_services.session.refreshLiveDanmuUserContext(comment.id, comment.roomId, comment.danmuUserId,
                                                                 std::nullopt);
    co_await std::move(lookup);
    if (!guard)
        co_return;
    if (state.sortBatchId.isEmpty() || state.sortBatchId != comment.printBatchId) {
        refuse(State::failed, rSessionChanged, mSessionChanged);
        co_return;
    }
    LiveDanmuComment copy = state.currentComment(comment.id).value_or(comment);
    copy.printAttemptID = comment.printAttemptID;
    if (state.settings.uniqueMode)
        state.lastUniqueKey.clear();
    const LiveManualPrintContentMode mode = state.settings.manualPrintContentMode;
    const auto content =
        LivePrintModeLogic::resolveManualContent(copy.content, mode, state.settings.manualFormulaResultEnabled);
    if (!content) {
        refuse(State::skipped, rManualContentMode, mode == LiveManualPrintContentMode::formula ? mNoFormula : mNoNumber);
        feedback.presentConfirmation(dCannotPrintTitle, dCannotPrintMessage, dCannotPrintConfirm, dCannotPrintIcon);
        co_return;
    }
    if (!state.printerConnected()) {
        refuse(State::failed, rPrinterUnavailable, mPrinterUnavailableManual);
        state.updateComment(copy.id, std::nullopt, LiveCommentRowUpdates::manualFailure);
        feedback.showToast(tConnectPrinter);
        co_return;
    }
    state.updateComment(copy.id, std::nullopt,
                        [](LiveDanmuComment &row) { LiveCommentRowUpdates::blacklistBackground(row, false); });
    auto submitting = submitPrint(copy, *content, 1, true);
    const Outcome outcome = co_await std::move(submitting);
    if (!guard)
        co_return;
    if (labelMayExist(outcome))
        withdrawAfterManualPrint(copy);
}
