/*
 * Holds the fixed strings of live printing: reason codes in plain ASCII, the Chinese sentences for
 * the history, the shorter toasts and dialog texts, and a few prefixes and templates. Nothing is
 * decided here; the strings are set up once, during static initialisation, one of them through
 * AppText::onPlatform. C++ does not fix that order between source files, so another file's global
 * initialiser cannot rely on them. Some texts are templates with %1 and %2 in the style of
 * QString::arg, others carry {0}, and a filler must match the style.
 */
#include "LiveEngineInternal.h"

#include "core/PlatformName.h"

namespace LiveEngineTexts {

// Reason codes.
const QString rReceived = QStringLiteral("received");
const QString rManualClicked = QStringLiteral("manual_clicked");
const QString rSent = QStringLiteral("sent");
const QString rContextUnavailable = QStringLiteral("context_unavailable");
const QString rContextMissingIds = QStringLiteral("context_missing_ids");
// One code for cancellation in general; the cancellation messages further down tell apart the
// stage, such as intake, queue, bidding or submission.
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
// The three codes ending in "unknown" cover results where paper may have come out, whereas
// transport_not_sent means that no data went out. Merging them would lose the difference between a
// label to check for and one that was not sent.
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
// The stored text is longer than the constant's name suggests, so a search for "unknown_confirmed"
// does not find it.
const QString rUnknownConfirmed = QStringLiteral("unknown_reprint_confirmed");
const QString rHistoryUnreadable = QStringLiteral("history_unreadable");

// History messages.
const QString mReceived = QStringLiteral("已符合打印格式，正在检查打印条件。");
// A room without a comment format prints plain numbers: no format was matched.
const QString mReceivedPlainAmount = QStringLiteral("未选择弹幕格式，已按纯数字匹配，正在检查打印条件。");
const QString mManualClicked = QStringLiteral("已手动选择，正在检查打印条件。");
const QString mSentBefore = QStringLiteral("此条弹幕此前已发送。");
const QString mContextUnavailable = QStringLiteral("正在等待用户信息恢复，任务已保留。");
// Unlike the message before it, this one announces no waiting: without the ids a lookup cannot be
// made, so the text says that processing goes on as if there were no user information.
const QString mContextMissingIds = QStringLiteral("弹幕缺少用户或直播间标识，无法查询用户信息，已按无用户信息继续处理。");
const QString mIntakeCancelled = QStringLiteral("打印模式或批次已变化，任务已取消。");
const QString mDrainCancelled = QStringLiteral("场次、模式或批次已变化，待处理任务已取消。");
const QString mQueueCancelled = QStringLiteral("打印模式、场次或批次已变化，待打印任务已取消。");
const QString mTrackingReset = QStringLiteral("场次、模式或批次已变化，尚未处理的任务已取消。");
const QString mFormatChanged = QStringLiteral("等待期间规则已修改，本条不再符合当前打印格式。");
const QString mBidFormatChanged = QStringLiteral("当前竞拍模式要求纯数字出价，本条不再符合规则。");
const QString mBlacklist = QStringLiteral("该用户在你的黑名单中，本条未打印。");
// Says that no badge was recognised, which is weaker than saying that the user has none.
const QString mOnlyFans = QStringLiteral("仅灯牌打印：未识别到该用户的灯牌，本条未打印。");
const QString mQueued = QStringLiteral("正在排队等待打印。");
const QString mBatchEnded = QStringLiteral("原批次已结束，待打印任务已取消。");
// Leaving the delay or the queue is not yet printing: the text announces a last check of the
// conditions, which may still stop the task.
const QString mDequeued = QStringLiteral("延迟或排队已结束，正在检查最终打印条件。");
const QString mAutomaticNotReady = QStringLiteral("打印条件暂未就绪，任务已保留等待恢复。");
const QString mNineGridRepeat = QStringLiteral("九宫格模式：本轮已有相同组合的打印任务，本条已跳过。");
const QString mUniqueRepeat = QStringLiteral("孤品模式：与上一笔打印任务内容相同，本条已跳过。");
const QString mFanCompetitionRemoved = QStringLiteral("灯牌优先：等待期间出现符合条件的灯牌任务，本条非灯牌任务已取消。");
const QString mStorageFailedPause = QStringLiteral("待打印存储异常，已暂停处理并保留任务，请检查磁盘。");
const QString mStorageFailedIntake = QStringLiteral("待打印任务保存失败，已保留任务并暂停接收。");
// Weaker than the two messages before it: they say that the task was kept, this one only that its
// place in the queue is unconfirmed and needs checking.
const QString mStoragePaused = QStringLiteral("待打印存储异常，未确认此条入队，请核对。");
// Names no fixed number of seconds, because a new highest bid starts the countdown again and a
// stored figure would become wrong.
const QString mBidWaiting = QStringLiteral("等待本轮竞拍结束；出现新最高价会重新倒计时，以当前竞拍倒计时为准。");
const QString mBidRoundDecided = QStringLiteral("竞拍已结束，本条未中选。请查看本轮中选任务及其打印结果。");
const QString mBidCancelled = QStringLiteral("竞拍模式或批次已变化，本轮待打印出价已取消。");
const QString mBatchIncomplete = QStringLiteral("直播批次已结束或信息不完整，本次打印未提交。");
// With no printer, a manual print is reported as not submitted, while the automatic text after it
// says that the task is kept until a printer connects.
const QString mPrinterUnavailableManual = QStringLiteral("打印机未连接，本次手动打印未提交。");
const QString mPrinterUnavailableAuto = QStringLiteral("等待打印机连接，任务已保留。");
const QString mSubmitCancelled = QStringLiteral("打印模式或批次已变化，本次任务未提交。");
const QString mNotPrintedAsAnswered = QStringLiteral("已按你的选择不打印，此单已取消。");
const QString mChosenNotToPrint = QStringLiteral("你此前已选择不打印此单，此条弹幕再次出现也不会自动打印；可点击此条打印。");
const QString mSubmissionStarted = QStringLiteral("正在准备标签并提交打印。");
// Names the system whose print queue took the label.
const QString mSentDriver = AppText::onPlatform(QStringLiteral("标签已提交到 {0} 打印队列。"));
const QString mSentPrinter = QStringLiteral("标签已发送到打印机。");
// The promise of no automatic reprint comes back in the interrupted, queue and transport messages
// below. It must stay true of the behaviour, since the user is told to check the paper before
// doing anything.
const QString mUnknown = QStringLiteral("打印结果未知，请先核对出纸；不会自动重打。");
// A kept label's record names the one action that helps; where what it was made for changed, the
// reason after it names what to restore.
const QString mKeptStartQueue = QStringLiteral("标签已生成但未发送；原标签已保留，请启动打印队列后点击原弹幕重试。");
const QString mKeptReconnect = QStringLiteral("标签已生成但未发送；原标签已保留，请重新连接打印机后点击原弹幕重试。");
const QString mKeptClickAgain = QStringLiteral("标签已生成但未发送；原标签已保留，可点击原弹幕重试。");
const QString mKeptChanged = QStringLiteral("标签已生成但未发送；原标签已保留。");
const QString mFailedBeforeSending = QStringLiteral("本次打印在发送前失败，未提交到打印机。");
const QString mSubmissionCancelled = QStringLiteral("打印发送被中断，结果未知；不会自动重打。");
const QString mDriverUnknown = QStringLiteral("系统打印队列提交结果未知，请核对队列和出纸；不会自动重打。");
const QString mTransportUnknown = QStringLiteral("打印发送中断，已发送部分数据，结果未知；不会自动重打。");
// No data left the program, so this text speaks neither of an unknown result nor of checking the
// paper, only of the printer's connection.
const QString mTransportNotSent = QStringLiteral("打印数据未发送，请检查打印机连接。");
const QString mUnclassified = QStringLiteral("打印流程发生未分类异常，未取得完整结果；请核对出纸并导出诊断记录。");
const QString mSessionInactive = QStringLiteral("当前场次未开始或已结束，本次手动打印未提交。");
const QString mSessionChanged = QStringLiteral("该弹幕所属批次已结束，无法在当前批次打印。");
const QString mNoFormula = QStringLiteral("当前为公式模式，未找到可打印的公式。");
const QString mNoNumber = QStringLiteral("当前为单数模式，未找到可打印的数字。");
const QString mManualPrinted = QStringLiteral("此条弹幕已手动打印，自动任务已取消。");
// Covers both a printed label and one with an unknown result, since either way an automatic print
// could produce a second copy.
const QString mLabelExists = QStringLiteral("此条弹幕的标签已打印或结果未知，不再自动打印。");
// This text and the three after it explain why a comment that turns up again is not printed
// automatically, and each also says that a click still prints it.
const QString mFailedBefore = QStringLiteral("此单此前打印失败，标签未打印，不再自动打印；可点击此条打印。");
const QString mLostRoundBefore = QStringLiteral("此条出价此前在竞拍中未中选，此条弹幕再次出现也不会自动打印；可点击此条打印。");
const QString mUniqueRepeatBefore = QStringLiteral("孤品模式：此条此前因与上一笔打印任务内容相同已跳过，此条弹幕再次出现也不会自动打印；可点击此条打印。");
const QString mNineGridRepeatBefore = QStringLiteral("九宫格模式：此条此前因本轮已有相同组合已跳过，此条弹幕再次出现也不会自动打印；可点击此条打印。");
const QString mUnknownConfirmed = QStringLiteral("已确认仍要打印上次结果未知的标签。");
const QString mHistoryUnreadable = QStringLiteral("打印记录暂时无法读取，无法确认此条是否已打印；任务已保留，记录可读后继续。");
// %1 is the keyword that matched; the corner brackets around it are part of the template, so the
// keyword goes in bare.
const QString mBlockedKeyword = QStringLiteral("命中屏蔽关键词「%1」，本条未打印。");
// %1 is a bare number, as the unit is already in the text: 5 gives "延迟 5 秒".
const QString mLightDelay = QStringLiteral("灯牌优先：非灯牌任务延迟 %1 秒。");
// For the filter that compares content: only the same content from the user within %1 seconds
// counts as a repeat. The next text is for the stricter filter, where different content is caught
// too.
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
// In this and the next two templates %1 opens the sentence and a semicolon follows it, so the
// inserted text should carry no full stop of its own.
const QString tKeptStartQueue = QStringLiteral("%1；原标签已保留，请启动打印队列后点击原弹幕重试");
const QString tKeptReconnect = QStringLiteral("%1；原标签已保留，请重新连接打印机后点击原弹幕重试");
const QString tKeptClickAgain = QStringLiteral("%1；原标签已保留，可点击原弹幕重试");
// "Not submitted", "not sent" and "failed" are separate toasts, each ending in its cause as %1;
// the wording tells the user how far the print got.
const QString tNotSubmitted = QStringLiteral("打印未提交：%1");
const QString tInterrupted = QStringLiteral("打印发送被中断，结果未知且不会自动重打");
// %1 and %2 form a fraction in bytes: 512 and 2048 read as "512/2048 字节". The order of the
// arguments therefore matters.
const QString tTransportInterrupted = QStringLiteral("打印发送中断（%1/%2 字节），结果未知且不会自动重打");
const QString tNotSent = QStringLiteral("打印未发送：%1");
const QString tFailed = QStringLiteral("打印失败：%1");
const QString tStartLive = QStringLiteral("请先开始直播");
const QString dCannotPrintTitle = QStringLiteral("无法打印");
const QString dCannotPrintMessage = QStringLiteral("当前弹幕不符合手动打印选择的模式，请在手动模式下切换后再点击打印。");
const QString dCannotPrintConfirm = QStringLiteral("知道了");
// An icon's name, not wording: it must not be translated.
const QString dCannotPrintIcon = QStringLiteral("printer.fill");
const QString dMayHavePrintedTitle = QStringLiteral("标签可能已打印");
// Put as a question because going on may produce a second copy of a label that already came out.
const QString dMayHavePrintedMessage = QStringLiteral("这条弹幕上次的打印结果未知，标签可能已经打印。请先核对出纸，确认仍要再打印一张吗？");
const QString dMayHavePrintedConfirm = QStringLiteral("仍要打印");
// {0} takes the number of waiting orders, so 3 gives "还有 3 单等待打印". QString::arg looks for %
// markers and would leave {0} standing.
const QString dBacklogTitle = QStringLiteral("还有 {0} 单等待打印");
const QString dBacklogMessage = QStringLiteral("离开自动打印后，这些订单不会再打印，并记为未打印。确定离开吗？");
// This button and the other two backlog buttons put the consequence, not printing, before the
// action, so that it is read before the click.
const QString dBacklogConfirm = QStringLiteral("不打印，继续");
const QString dQuitBacklogMessage = QStringLiteral("退出后，这些订单不会再打印，并记为未打印。确定退出吗？");
// While records cannot be written, quitting may end before that note is: nothing is promised.
const QString dQuitBacklogUnsavedMessage = QStringLiteral(
    "打印记录现在无法保存。退出后这些订单不会再打印；退出时会再尝试保存，仍无法保存的订单可能不会记为未打印，请先记下这些订单。确定退出吗？");
const QString dQuitBacklogConfirm = QStringLiteral("不打印，退出");
const QString dEndBacklogMessage = QStringLiteral("结束直播后，这些订单不会再打印，并记为未打印。确定结束直播吗？");
const QString dEndBacklogConfirm = QStringLiteral("不打印，结束直播");

// The colon belongs to the prefix; code that adds, tests or strips it should use this constant so
// that both sides agree.
const QString kDriverPrefix = QStringLiteral("driver:");
// Has the same text as rQueued but is a separate constant, so changing one leaves the other as it
// was. The diagnostics words below use hyphens where the reason codes use underscores.
const QString kDiagnosticsQueued = QStringLiteral("queued");
const QString kDiagnosticsFilteredRepeat = QStringLiteral("filtered-repeat");
const QString kDiagnosticsOutcomePrefix = QStringLiteral("outcome-");
// %1 is a whole sentence with its own full stop and %2 a detail without one, as the template ends
// with a stop. With chained arg() calls, a marker such as %1 inside the first inserted text would
// be filled by the second call.
const QString kWithDetail = QStringLiteral("%1 原因：%2");
} // namespace LiveEngineTexts
