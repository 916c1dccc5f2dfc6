// The engine's submission: the pipeline request and its failures, manual prints, the labels that
// may exist and leaving automatic printing.

#include "LiveDecisionEngine.h"
#include "LiveEngineInternal.h"

#include "core/AppText.h"
#include "platform/Sha256.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"

#include <QCoreApplication>
#include <QMutex>
#include <QScopeGuard>
#include <algorithm>
#include <limits>
#include <utility>

using namespace LiveEngineTexts;
using namespace LiveEngineRules;

// ---------------------------------------------------------------- submission

namespace {
using KeptAction = LivePrintPipelineError::KeptAction;

// The one action that helps a kept label, said once.
const QString &keptMessage(KeptAction action)
{
    switch (action) {
    case KeptAction::startQueue: return mKeptStartQueue;
    case KeptAction::reconnectPrinter: return mKeptReconnect;
    case KeptAction::restoreSettings: return mKeptChanged;
    case KeptAction::clickAgain: break;
    }
    return mKeptClickAgain;
}

QString keptToast(const LivePrintPipelineError &error)
{
    switch (error.keptAction) {
    case KeptAction::startQueue: return tKeptStartQueue.arg(error.text);
    case KeptAction::reconnectPrinter: return tKeptReconnect.arg(error.text);
    // The reason says what the label was made for and what to restore.
    case KeptAction::restoreSettings: return error.text;
    case KeptAction::clickAgain: break;
    }
    return tKeptClickAgain.arg(error.text);
}
} // namespace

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
            h = {State::failed, rFailed, withDetail(keptMessage(error.keptAction), error.userMessage), error.typeName,
                 true, false, keptToast(error), Outcome::resolvedNotSent};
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

// The service's request, built from the comment and the live's own room.
PrintLiveTagV3Request LiveDecisionEngine::printRequest(const LiveComment &comment, const QString &amount,
                                                       qint64 amountCount, const QString &printRoomId) const
{
    const LiveRoomState &state = m_state;
    LiveEngineFeedback &feedback = m_services.feedback;
    PrintOrderTagV3Request order;
    order.orderNameId = comment.id;
    for (const QString *candidate : {&comment.danmuUserId, &comment.messageId, &comment.id}) {
        if (!TextRules::trimmed(*candidate).isEmpty()) {
            order.orderNameId = *candidate;
            break;
        }
    }
    order.shortId = comment.shortId;
    order.orderName = LiveComment::shownUserName(
        comment.user, [&feedback](const QString &text) { return feedback.interfaceText(text); });
    order.amount = amount;
    order.amountCount = amountCount;
    order.danmuUserName = comment.danmuUserName;
    PrintLiveTagV3Request request;
    request.userId = state.currentUserId;
    request.userRoomId = printRoomId;
    request.liveRecordId = state.liveRecordId;
    request.sortBatchId = state.sortBatchId;
    request.orderTagList = {order};
    const LiveRoomPrintConfigState &config = state.printConfig();
    request.tagSizeWidth = config.printTagWidth;
    request.tagSizeHeight = config.printTagHeight;
    request.dyRoomId = comment.roomId;
    request.printEngineVersion = printEngineVersion;
    if (comment.facebookSource) {
        QJsonObject source = *comment.facebookSource;
        source.insert(u"actionId", comment.printAttemptID);
        request.facebookSource = DesktopFacebookSource::fromJson(source);
    }
    return request;
}

QCoro::Task<LivePrintSubmissionOutcome> LiveDecisionEngine::submitPrint(LiveComment comment, QString amount,
                                                                       qint64 amountCount, bool notify,
                                                                       std::function<bool()> shouldSubmit)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    // Whether a label of the comment may exist already decides below whether a failed attempt may
    // let go of its keys: the batch's labels of earlier runs count too (at once when held already).
    auto loading = loadLabels(state.sortBatchId);
    const bool loaded = co_await std::move(loading);
    if (!guard)
        co_return Outcome::rejectedBeforeBusiness;
    // Asked here, before the checks below, so that nothing is awaited between them and the print.
    // A history that cannot say keeps the keys as well.
    auto knowing = knownLabel(comment, loaded);
    const bool labelKnown = co_await std::move(knowing) != LivePrintStoredLabel::none;
    if (!guard)
        co_return Outcome::rejectedBeforeBusiness;
    LiveEngineFeedback &feedback = m_services.feedback;
    LivePrintHistorySnapshot snapshot = historySnapshot();
    snapshot.mode = LivePrintModes::toString(notify ? LivePrintMode::Manual : LivePrintMode::Automatic);
    const auto record = m_services.history.recorder(comment.id, snapshot);
    // A "don't print" that withdraws the order is recorded as it is answered: the label can no
    // longer reach the printer, while the pipeline may come back only after the run has ended (a
    // sign-out as the service prepared the label data left the record at that stage, for the next
    // start to call unknown). The stages the pipeline still passes are not recorded after it.
    struct Declining {
        QMutex lock;
        bool declined = false;
    };
    const auto declining = std::make_shared<Declining>();
    LivePrintHistoryRecording::StageObserver observer;
    if (auto stages = m_services.history.transportObserver(comment.id, snapshot)) {
        observer = [declining, stages = std::move(stages)](const QString &stage) {
            const QMutexLocker locker(&declining->lock);
            if (!declining->declined)
                stages(stage);
        };
    }
    const auto decline = [declining, record] {
        {
            // A stage written meanwhile is written before the answer; none after it.
            const QMutexLocker locker(&declining->lock);
            if (std::exchange(declining->declined, true))
                return;
        }
        if (record)
            record(State::skipped, rCancelled, mNotPrintedAsAnswered, std::nullopt);
    };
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
    // The merchant's "don't print" came while this automatic order was being decided.
    if (!notify && m_withdrawn.contains(comment.id)) {
        write(State::skipped, rCancelled, mNotPrintedAsAnswered);
        co_return Outcome::rejectedBeforeBusiness;
    }
    // Once the printer has the label, the order is the printer's: no longer waiting. Told on this
    // thread as it happens, so that a "don't print" never counts an order it can no longer stop.
    const auto withdrawal = std::make_shared<PrintWithdrawal>([guard, id = comment.id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, id] {
                if (guard)
                    guard->noteRequestLeft(id);
            },
            Qt::AutoConnection);
    });
    m_withdrawals.insert(comment.id, withdrawal);
    m_declines.insert(comment.id, decline);
    state.printingCommentIds.insert(comment.id);
    state.printingArrivals.insert(comment.id, comment.guardCountedAt);
    QString busySource;
    const auto finish = qScopeGuard([&] {
        // The engine's neighbours live as long as the engine; a print that outlives it touches nothing.
        if (!guard)
            return;
        if (!busySource.isEmpty())
            feedback.setUpdateBusy(false, busySource);
        state.printingCommentIds.remove(comment.id);
        state.printingArrivals.remove(comment.id);
        m_requestLeft.remove(comment.id);
        m_withdrawals.remove(comment.id);
        m_declines.remove(comment.id);
        state.computeAutoQueueCount();
    });
    write(State::waiting, rSubmissionStarted, mSubmissionStarted);
    state.computeAutoQueueCount();
    state.updateComment(comment.id, comment, LiveCommentRowUpdates::waiting);
    busySource = printWriteBusyPrefix + newLiveUuid();
    feedback.setUpdateBusy(true, busySource);

    std::optional<LivePrintPipelineError> malformed;
    PrintLiveTagV3Request request;
    try {
        request = printRequest(comment, amount, amountCount, printRoomId);
    } catch (const std::exception &error) {
        // Nothing left for the service; reported like any other unexpected pipeline failure.
        malformed = LivePrintPipelineError{LivePrintPipelineError::Kind::other, Outcome::unknown,
                                           QString::fromUtf8(error.what()), {}, u"JsonDecodeError"_qs, {}, 0, 0};
    }
    const bool driverPrinter = state.connectedPrinterId().startsWith(kDriverPrefix);
    if (notify)
        feedback.showToast(tPreparing);
    const TagLayout layout = state.printConfig().currentTagLayout;
    noteLabel(comment, sortBatchId, notify ? LabelOrigin::manual : LabelOrigin::automatic);
    // A click is the merchant's new decision: an earlier failure or "don't print" no longer speaks
    // for the order (this attempt's own failure marks it again).
    if (notify)
        forgetMark(comment.id, sortBatchId);
    std::optional<LivePrintPipelineError> error = malformed;
    if (!malformed) {
        auto submitting = m_services.pipeline.submit(request, state.connectedPrinterId(), state.connectedPrinterName(),
                                                     layout.instructionType, layout.dpi, layout.outputMode(),
                                                     comment.printAttemptID, observer, withdrawal);
        error = co_await std::move(submitting);
    }
    if (!guard)
        co_return error ? failureHandling(*error).outcome : Outcome::sent;
    const bool labelKept = labelKnown || !error || labelMayExist(failureHandling(*error).outcome);
    if (!labelKept)
        forgetLabel(comment, sortBatchId);
    if (!error) {
        if (notify)
            feedback.showToast(driverPrinter ? tSentDriver : tSentPrinter);
        write(State::sent, rSent, driverPrinter ? mSentDriver : mSentPrinter);
        state.updateComment(comment.id, comment, LiveCommentRowUpdates::sent);
        co_return Outcome::sent;
    }
    if (withdrawal->withdrawn()) {
        // The printer never had the label: not printed, as the merchant answered (recorded then).
        decline();
        state.updateComment(comment.id, comment, [](LiveComment &row) {
            row.checked = false;
            row.isWaiting = false;
            row.printFailed = false;
            row.printUnknown = false;
        });
        co_return failureHandling(*error).outcome;
    }
    const LivePrintFailureHandling handling = failureHandling(*error);
    // Its keys stay, yet nothing was printed: the comment coming again is named failed.
    if (handling.state == State::failed && labelKept)
        noteMarks({comment.id}, sortBatchId, OrderMark::failed);
    write(handling.state, handling.reason, handling.message, handling.errorType);
    state.updateComment(comment.id, comment, [&handling](LiveComment &row) {
        row.checked = false;
        row.isWaiting = false;
        row.printFailed = handling.failedFlag;
        row.printUnknown = handling.unknownFlag;
    });
    feedback.showToast(handling.toast);
    co_return handling.outcome;
}

// ---------------------------------------------------------------- manual print

void LiveDecisionEngine::withdrawAfterManualPrint(const LiveComment &comment)
{
    LiveRoomState &state = m_state;
    QList<LiveComment> removed;
    const auto collect = [&removed](const LiveComment &c) { removed.append(c); };
    state.autoCandidateInbox().removeComment(comment.id, collect);
    state.lightPriorityQueue().removeComment(comment.id, collect);
    removed.append(state.bidRound.withdraw(comment.id));
    // The round being decided keeps its positions; a later bid of this comment is skipped there.
    for (const LiveComment &c : std::as_const(removed))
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
    const QSet<QString> taken = ordersTakenIn();
    qsizetype count = taken.size();
    // The bid being tried is still its round's own.
    const LiveBidPrintRound &round = state.bidRound.printRound();
    if (round.index >= 0 && round.index < round.candidates.size() && taken.contains(round.candidates[round.index].comment.id))
        --count;
    return state.autoCandidateInbox().count() + state.lightPriorityQueue().count() + state.bidRound.waitingCount()
        + m_candidatesInHand + count;
}

QSet<QString> LiveDecisionEngine::ordersTakenIn() const
{
    // Being decided or on their way to the printer, but neither the printer's yet nor dropped.
    QSet<QString> taken = m_deciding;
    taken.unite(m_state.printingCommentIds);
    for (const QSet<QString> *gone : {&m_requestLeft, &m_withdrawn})
        taken.subtract(*gone);
    // The printer has it already, though the note of it has not come yet: not to be stopped.
    for (auto it = m_withdrawals.cbegin(); it != m_withdrawals.cend(); ++it) {
        if (it.value()->withdrawn() || it.value()->handedOver())
            taken.remove(it.key());
    }
    return taken;
}

void LiveDecisionEngine::withdrawWaitingPrints()
{
    // The answer outlives the run: each dropped order is marked with its batch's label keys, so
    // that its comment sent again (as a joined live sends its last messages) does not print.
    const QString batch = m_state.sortBatchId;
    QStringList dropped;
    QStringList deciding;
    for (const QString &id : ordersTakenIn()) {
        const PrintWithdrawalPtr withdrawal = m_withdrawals.value(id);
        // Handed to the printer meanwhile (told as it happened, so not counted either).
        if (withdrawal && !withdrawal->withdraw())
            continue;
        m_withdrawn.insert(id);
        dropped.append(id);
        if (const std::function<void()> decline = m_declines.value(id))
            decline();
        else
            deciding.append(id);
    }
    noteMarks(dropped, batch, OrderMark::notToPrint);
    // Those still being decided are recorded as answered now: the live's end (or the quit) that
    // the answer goes on to may come before their decision resumes.
    if (!deciding.isEmpty())
        m_services.history.cancelRecordIDs(deciding, mNotPrintedAsAnswered, historySnapshot());
    // Those a drain pass holds while their commenters are looked up are recorded here, before the
    // pass ends for the reset below (which would name a changed live instead of the answer).
    const QStringList inHand(m_inHand.cbegin(), m_inHand.cend());
    for (const QString &id : inHand)
        m_withdrawn.insert(id);
    noteMarks(inHand, batch, OrderMark::notToPrint);
    if (!inHand.isEmpty())
        m_services.history.cancelRecordIDs(inHand, mNotPrintedAsAnswered, historySnapshot());
    // The queued ones go now, whatever the answer goes on to and however long that takes.
    const auto cancel = [this, batch](const QStringList &ids) {
        noteMarks(ids, batch, OrderMark::notToPrint);
        m_services.history.cancelRecordIDs(ids, mNotPrintedAsAnswered, historySnapshot());
    };
    LiveRoomState &state = m_state;
    state.autoCandidateInbox().removeAll(cancel);
    state.lightPriorityQueue().removeAll(cancel);
    m_awaitingHistory.clear();
    // The commenter lookups in hand end with their records cancelled; the bids as the answer drops them.
    resetLiveCommentContextTracking();
    dropBidRound(true);
    state.computeAutoQueueCount();
    Q_EMIT state.engineChanged();
    followWaitingOrderCount();
}

void LiveDecisionEngine::noteRequestLeft(const QString &id)
{
    if (!m_state.printingCommentIds.contains(id) || m_requestLeft.contains(id))
        return;
    m_requestLeft.insert(id);
    followWaitingOrderCount();
}

void LiveDecisionEngine::followWaitingOrderCount()
{
    const qsizetype count = waitingOrderCount();
    if (count == m_toldWaitingCount)
        return;
    m_toldWaitingCount = count;
    if (count == 0 && m_leavingQuestion.settle) {
        // Settled after the change that emptied the count has run its course: what the question
        // goes on to (the mode, the live's end, the quit) never runs inside the engine's own step.
        QMetaObject::invokeMethod(this, &LiveDecisionEngine::settleLeavingQuestionIfNoneWaits, Qt::QueuedConnection);
    } else if (m_leavingQuestion.retitle) {
        m_leavingQuestion.retitle(AppText::fill(dBacklogTitle, {QString::number(count)}));
    }
    Q_EMIT waitingOrderCountChanged(count);
}

void LiveDecisionEngine::settleLeavingQuestionIfNoneWaits()
{
    if (!m_leavingQuestion.settle || waitingOrderCount() != 0)
        return;
    const std::function<void()> settle = std::exchange(m_leavingQuestion, {}).settle;
    settle();
}

void LiveDecisionEngine::confirmLeavingAutomatic(std::function<void()> proceed, Leaving leaving)
{
    const qsizetype count = waitingOrderCount();
    m_toldWaitingCount = count;
    if (count == 0) {
        proceed();
        return;
    }
    QString message = dBacklogMessage;
    QString confirm = dBacklogConfirm;
    if (leaving == Leaving::quitting) {
        message = m_services.history.writesStalled() ? dQuitBacklogUnsavedMessage : dQuitBacklogMessage;
        confirm = dQuitBacklogConfirm;
    } else if (leaving == Leaving::endingLive) {
        message = dEndBacklogMessage;
        confirm = dEndBacklogConfirm;
    }
    QPointer<LiveDecisionEngine> guard(this);
    m_leavingQuestion = m_services.feedback.askToConfirmFollowing(
        AppText::fill(dBacklogTitle, {QString::number(count)}), message, confirm, dCannotPrintIcon,
        [guard, proceed = std::move(proceed)] {
            if (guard) {
                guard->m_leavingQuestion = {};
                guard->withdrawWaitingPrints();
            }
            proceed();
        });
}

// ---------------------------------------------------------------- labels that may exist

QStringList LiveDecisionEngine::labelKeys(const LiveComment &comment)
{
    QStringList texts;
    labelDigests(comment, &texts);
    return texts;
}

QList<LiveDecisionEngine::LabelKey> LiveDecisionEngine::labelDigests(const LiveComment &comment, QStringList *texts)
{
    // Tokens: the keys are stored with the history and name nobody.
    QList<QByteArray> digests{Sha256::digest((u"c:"_qs + comment.id).toUtf8())};
    if (!TextRules::trimmed(comment.messageId).isEmpty())
        digests.append(Sha256::digest((u"m:"_qs + comment.platform + u':' + comment.messageId).toUtf8()));
    QList<LabelKey> keys;
    for (const QByteArray &digest : std::as_const(digests)) {
        LabelKey key;
        std::copy_n(reinterpret_cast<const quint8 *>(digest.constData()), key.bytes.size(), key.bytes.begin());
        keys.append(key);
        if (texts)
            texts->append(QString::fromLatin1(digest.toHex()));
    }
    return keys;
}

std::optional<LiveDecisionEngine::LabelKey> LiveDecisionEngine::labelKeyFromText(const QString &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    LabelKey key;
    if (hex.size() != 2 * qsizetype(key.bytes.size()) || bytes.size() != qsizetype(key.bytes.size()))
        return std::nullopt;
    std::copy_n(reinterpret_cast<const quint8 *>(bytes.constData()), key.bytes.size(), key.bytes.begin());
    return key;
}

void LiveDecisionEngine::holdLabelsOf(const QString &batch)
{
    if (batch == m_labelBatch)
        return;
    m_labelBatch = batch;
    m_labels.clear();
    m_labelsLoaded = false;
    m_labelsLoading = false;
}

std::optional<LiveDecisionEngine::LabelOrigin> LiveDecisionEngine::labelOrigin(const LiveComment &comment) const
{
    if (comment.printBatchId.isEmpty() || comment.printBatchId != m_labelBatch)
        return std::nullopt;
    for (const LabelKey &key : labelDigests(comment)) {
        if (const auto origin = m_labels.held(key))
            return origin;
    }
    return std::nullopt;
}

QCoro::Task<LivePrintStoredLabel> LiveDecisionEngine::knownLabel(LiveComment comment, bool loaded)
{
    QStringList texts;
    QList<LabelKey> keys = labelDigests(comment, &texts);
    return storedUnder(comment.printBatchId, std::move(keys), std::move(texts), loaded);
}

QCoro::Task<LivePrintStoredLabel> LiveDecisionEngine::storedUnder(QString batch, QList<LabelKey> keys,
                                                                  QStringList texts, bool loaded)
{
    if (batch.isEmpty() || batch != m_labelBatch)
        co_return LivePrintStoredLabel::none;
    for (const LabelKey &key : std::as_const(keys)) {
        if (const auto origin = m_labels.held(key))
            co_return *origin == LabelOrigin::manual ? LivePrintStoredLabel::manual : LivePrintStoredLabel::automatic;
    }
    // An earlier run's labels of the batch are unknown: any key may be one of them.
    if (!loaded)
        co_return LivePrintStoredLabel::unreadable;
    if (std::none_of(keys.cbegin(), keys.cend(), [this](const LabelKey &key) { return m_labels.mayHaveLetGo(key); }))
        co_return LivePrintStoredLabel::none;
    auto asking = m_services.history.storedLabel(batch, texts);
    co_return co_await std::move(asking);
}

QString LiveDecisionEngine::orderMarkKey(const QString &commentId)
{
    // Apart from the label keys ("c:", "m:"), so that a mark is never taken for a label.
    return Sha256::hex((u"mark:c:"_qs + commentId).toUtf8());
}

QString LiveDecisionEngine::lostRoundKey(const QString &commentId)
{
    return Sha256::hex((u"mark:lost:c:"_qs + commentId).toUtf8());
}

QCoro::Task<std::optional<LiveDecisionEngine::OrderMark>> LiveDecisionEngine::knownMark(LiveComment comment, bool loaded)
{
    QPointer<LiveDecisionEngine> guard(this);
    auto asking = knownMarkUnder(comment.printBatchId, orderMarkKey(comment.id), loaded);
    const std::optional<OrderMark> mark = co_await std::move(asking);
    if (mark || !guard)
        co_return mark;
    auto losing = knownMarkUnder(comment.printBatchId, lostRoundKey(comment.id), loaded);
    const std::optional<OrderMark> lost = co_await std::move(losing);
    if (lost && *lost != OrderMark::unknown)
        co_return OrderMark::lostRound;
    if (lost || !guard)
        co_return lost;
    // The flag tells unique mode's refusal from nine-grid's.
    auto refusing = knownMarkUnder(comment.printBatchId, repeatRefusedKey(comment.id), loaded);
    const std::optional<OrderMark> refused = co_await std::move(refusing);
    if (refused == OrderMark::notToPrint)
        co_return OrderMark::uniqueRepeat;
    if (refused == OrderMark::failed)
        co_return OrderMark::nineGridRepeat;
    co_return refused;
}

QCoro::Task<std::optional<LiveDecisionEngine::OrderMark>>
LiveDecisionEngine::knownMarkUnder(QString batch, QString text, bool loaded)
{
    const auto key = labelKeyFromText(text);
    if (!key)
        co_return std::nullopt;
    auto asking = storedUnder(batch, {*key}, {text}, loaded);
    switch (co_await std::move(asking)) {
    case LivePrintStoredLabel::none: co_return std::nullopt;
    case LivePrintStoredLabel::automatic: co_return OrderMark::notToPrint;
    case LivePrintStoredLabel::manual: co_return OrderMark::failed;
    case LivePrintStoredLabel::unreadable: break;
    }
    co_return OrderMark::unknown;
}

void LiveDecisionEngine::noteMarks(const QStringList &commentIds, const QString &batch, OrderMark mark)
{
    if (batch.isEmpty() || commentIds.isEmpty())
        return;
    if (batch == m_state.sortBatchId)
        holdLabelsOf(batch);
    // One key an order, the latest mark standing: its flag (the label keys' "manual") says which.
    // A lost round and a refused repeat have keys of their own.
    const bool failed = mark == OrderMark::failed || mark == OrderMark::nineGridRepeat;
    const bool lost = mark == OrderMark::lostRound;
    const bool repeat = mark == OrderMark::uniqueRepeat || mark == OrderMark::nineGridRepeat;
    QStringList texts;
    texts.reserve(commentIds.size());
    for (const QString &id : commentIds) {
        texts.append(lost ? lostRoundKey(id) : repeat ? repeatRefusedKey(id) : orderMarkKey(id));
        if (const auto key = labelKeyFromText(texts.last()); key && batch == m_labelBatch)
            m_labels.insert(*key, failed ? LabelOrigin::manual : LabelOrigin::automatic);
    }
    // One write for the lot: a "don't print" may drop thousands of queued orders at once.
    m_services.history.rememberLabels(batch, texts, failed);
}

void LiveDecisionEngine::forgetMark(const QString &commentId, const QString &batch)
{
    const QStringList texts{orderMarkKey(commentId), lostRoundKey(commentId), repeatRefusedKey(commentId)};
    for (const QString &text : texts) {
        if (const auto key = labelKeyFromText(text); key && batch == m_labelBatch)
            m_labels.remove(*key);
    }
    m_services.history.forgetLabels(batch, texts);
}

void LiveDecisionEngine::noteLabel(const LiveComment &comment, const QString &batch, LabelOrigin origin)
{
    QStringList texts;
    const QList<LabelKey> keys = labelDigests(comment, &texts);
    if (batch == m_state.sortBatchId)
        holdLabelsOf(batch);
    if (batch == m_labelBatch) {
        for (const LabelKey &key : keys)
            m_labels.insert(key, origin);
    }
    m_services.history.rememberLabels(batch, texts, origin == LabelOrigin::manual);
}

void LiveDecisionEngine::forgetLabel(const LiveComment &comment, const QString &batch)
{
    QStringList texts;
    const QList<LabelKey> keys = labelDigests(comment, &texts);
    if (batch == m_labelBatch) {
        for (const LabelKey &key : keys)
            m_labels.remove(key);
    }
    m_services.history.forgetLabels(batch, texts);
}

QCoro::Task<bool> LiveDecisionEngine::loadLabels(QString batch)
{
    if (batch.isEmpty() || batch != m_state.sortBatchId)
        co_return true;
    holdLabelsOf(batch);
    if (m_labelsLoaded)
        co_return true;
    // Another load is under way: until its last page is in, any key may still be stored.
    if (m_labelsLoading)
        co_return false;
    m_labelsLoading = true;
    QPointer<LiveDecisionEngine> guard(this);
    // Page by page, newest first, each page dropped once poured in: a day-long batch holds
    // millions of keys, and the newest of them are the ones held exactly.
    std::optional<qint64> after;
    do {
        auto loading = m_services.history.storedLabels(batch, after);
        const std::optional<LivePrintStoredLabelPage> page = co_await std::move(loading);
        // Another batch became current meanwhile: these keys are no longer held.
        if (!guard || m_labelBatch != batch)
            co_return true;
        if (!page) {
            m_labelsLoading = false;
            co_return false;
        }
        for (const auto &[text, manual] : page->keys) {
            if (const auto key = labelKeyFromText(text))
                m_labels.insertOlder(*key, manual ? LabelOrigin::manual : LabelOrigin::automatic);
        }
        after = page->next;
    } while (after);
    m_labelsLoading = false;
    m_labelsLoaded = true;
    co_return true;
}

bool LiveDecisionEngine::outcomeUnknown(const LiveComment &comment) const
{
    const auto listed = m_state.currentComment(comment.id);
    if ((listed && listed->printUnknown) || comment.printUnknown)
        return true;
    return m_services.history.visibleState(comment.id) == State::unknown;
}

QCoro::Task<std::optional<LivePrintPipelineError>> LiveDecisionEngine::keptLabelRefusal(LiveComment comment)
{
    const LiveRoomState &state = m_state;
    const QString printRoomId = state.currentRoom() ? state.currentRoom()->id.value_or(QString()) : QString();
    // Only a click that goes on to the pipeline meets the kept label; the others are refused as before.
    if (state.sortBatchId.isEmpty() || comment.printBatchId != state.sortBatchId || printRoomId.isEmpty()
        || !state.printerConnected() || comment.printAttemptID.isEmpty())
        co_return std::nullopt;
    LiveComment listed = state.currentComment(comment.id).value_or(comment);
    listed.printAttemptID = comment.printAttemptID;
    PrintLiveTagV3Request request;
    try {
        // The order a click prints is left out of the comparison, so its amount is not needed.
        request = printRequest(listed, QString(), 1, printRoomId);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    const TagLayout layout = state.printConfig().currentTagLayout;
    auto asking = m_services.pipeline.keptLabelRefusal(std::move(request), state.connectedPrinterId(),
                                                       state.connectedPrinterName(), layout.instructionType,
                                                       layout.dpi, layout.outputMode(), listed.printAttemptID);
    co_return co_await std::move(asking);
}

QCoro::Task<> LiveDecisionEngine::handleManualPrint(LiveComment comment, bool reprintConfirmed)
{
    QPointer<LiveDecisionEngine> guard(this);
    LiveRoomState &state = m_state;
    LiveEngineFeedback &feedback = m_services.feedback;
    if (state.printingCommentIds.contains(comment.id))
        co_return;
    if (state.pendingManualHistoryIDs.contains(comment.id))
        co_return;
    // A click is the merchant's own new decision about an order a "don't print" dropped.
    m_withdrawn.remove(comment.id);
    // Refused before anything is recorded: a click after the live ended leaves the row's record
    // (cancelled, printed, failed) as the live left it.
    if (state.liveRecordId.isEmpty()) {
        feedback.showToast(tStartLive);
        co_return;
    }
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
    // A kept label made for another printer or label size is refused before anything is recorded,
    // as a click without a live is: the row's record stays as its failure left it, and the toast
    // says what to restore. (A confirmed reprint is a new attempt: nothing is kept for it.)
    if (!reprintConfirmed) {
        auto asking = keptLabelRefusal(comment);
        const std::optional<LivePrintPipelineError> refusal = co_await std::move(asking);
        if (!guard)
            co_return;
        if (refusal) {
            feedback.showToast(failureHandling(*refusal).toast);
            co_return;
        }
    }
    beginHistory(comment, true, true);
    if (reprintConfirmed) {
        LivePrintHistorySnapshot snapshot = historySnapshot();
        snapshot.mode = LivePrintModes::toString(LivePrintMode::Manual);
        m_services.history.transition(comment.id, State::waiting, rUnknownConfirmed, mUnknownConfirmed, snapshot,
                                      std::nullopt, std::nullopt, std::nullopt, true);
    }
    const auto refuse = [&](State s, const QString &reason, const QString &message) {
        const auto account = comment.printHistoryAccount;
        if (account && *account != m_services.history.account())
            return;
        LivePrintHistorySnapshot snapshot = historySnapshot();
        snapshot.mode = LivePrintModes::toString(LivePrintMode::Manual);
        m_services.history.transition(comment.id, s, reason, message, snapshot, std::nullopt, std::nullopt,
                                      std::nullopt, true);
    };
    auto lookup = m_services.session.refreshLiveCommentUserContext(comment.id, comment.roomId, comment.danmuUserId,
                                                                 std::nullopt);
    co_await std::move(lookup);
    if (!guard)
        co_return;
    if (state.sortBatchId.isEmpty() || state.sortBatchId != comment.printBatchId) {
        refuse(State::failed, rSessionChanged, mSessionChanged);
        co_return;
    }
    LiveComment copy = state.currentComment(comment.id).value_or(comment);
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
                        [](LiveComment &row) { LiveCommentRowUpdates::blacklistBackground(row, false); });
    auto submitting = submitPrint(copy, *content, 1, true);
    const Outcome outcome = co_await std::move(submitting);
    if (!guard)
        co_return;
    if (labelMayExist(outcome))
        withdrawAfterManualPrint(copy);
}
