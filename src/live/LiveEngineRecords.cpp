// The engine's history bookkeeping: the settings snapshot, opening records and decisions.

#include "LiveDecisionEngine.h"
#include "LiveEngineInternal.h"

#include "platform/Sha256.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"

#include <QScopeGuard>
#include <algorithm>
#include <limits>

using namespace LiveEngineTexts;
using namespace LiveEngineRules;

namespace {
// The reception names the rule that took the comment when it was not a format.
const QString &receivedMessage(const LiveRoomState &state, const LiveComment &comment)
{
    // In bid mode the formats are not consulted at all, so a bid gets the general message even
    // when its text would also match the plain amount rule.
    if (state.settings.bidModeEnabled)
        return mReceived;
    const auto amount = state.rules().matchedAmount(comment.content);
    return amount && amount->rule == LiveCommentRules::AmountRule::plainAmount ? mReceivedPlainAmount : mReceived;
}
} // namespace

// ---------------------------------------------------------------- history bookkeeping

LivePrintHistorySnapshot LiveDecisionEngine::historySnapshot() const
{
    const LivePrintSettings &s = m_state.settings;
    // The two fan settings are recorded as they take effect, not as they are stored: where light
    // priority is not supported, both are written as off even if the merchant left them on.
    const bool fanBadges = m_state.lightPrioritySupported();
    LivePrintHistorySnapshot snapshot;
    // The mode of the moment is a starting value. beginHistory and recordDecision replace it with
    // the mode of the record they write.
    snapshot.mode = LivePrintModes::toString(m_state.printMode());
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

// Opens the record of a comment and, when asked, writes its reception. An automatic order is kept
// under the comment's id and a manual click under that id with a suffix, so the two do not
// overwrite each other. recordDecision calls this without a reception, to open a missing record
// just before writing a decision into it.
void LiveDecisionEngine::beginHistory(const LiveComment &comment, bool manual, bool recordReception)
{
    LivePrintHistoryRecording &history = m_services.history;
    // A comment tied to another account is left out, so that after a change of account its late
    // events do not enter the new account's history. A comment without an account passes.
    if (comment.printHistoryAccount && *comment.printHistoryAccount != m_state.currentUserId)
        return;
    history.configure(m_state.currentUserId);
    LivePrintMode mode = LivePrintMode::Manual;
    if (!manual) {
        // The mark already on the comment is enough; isHistoryEligible is asked when that mark is
        // unset or false. Manual clicks skip this test.
        if (!comment.printHistoryEligible.value_or(false) && !isHistoryEligible(comment))
            return;
        // An automatic record is opened once. The same comment arriving again leaves the first
        // record and its reception as they were.
        if (history.contains(comment.id))
            return;
        mode = LivePrintMode::Automatic;
    }
    LivePrintHistorySnapshot snapshot = historySnapshot();
    snapshot.mode = LivePrintModes::toString(mode);
    if (history.account().isEmpty())
        return;
    const QString key = manual ? comment.id + manualHistorySuffix : comment.id;
    // Read before the manual record is opened, so that the link points to the record the row
    // showed at the click and not to the new one.
    const std::optional<QString> visible = history.visibleRecordID(comment.id);
    if (!history.contains(key) || manual) {
        const QString runID = history.runID();
        LivePrintHistoryRecord seed;
        // A manual click draws a new id, so clicking the same row twice gives two records. An
        // automatic id is built from the run and the comment, for example from "r1:42" for comment
        // 42 in run r1.
        seed.id = manual ? newLiveUuid() : tokenOf(runID + u':' + comment.id);
        seed.sessionID = history.sessionID(comment.printBatchId);
        // A click is dated by the wall clock at that moment, an automatic order by the time
        // already stored on the comment.
        seed.received = HistoryTime::fromDateTime(manual ? m_services.clock.wallNow() : comment.guardCountedAt);
        seed.user = comment.displayUserName();
        seed.content = comment.content;
        seed.fan = comment.isFan();
        const std::optional<RoomListItem> &room = m_state.currentRoom();
        seed.roomID = tokenOf(room ? room->id.value_or(QString()) : QString());
        seed.roomName = room ? room->displayName() : QString();
        // A manual record starts as not sent even when the row was printed before: it tells of
        // this click, and the earlier print is reached through the related record.
        seed.hasSent = manual ? false : comment.printed;
        if (manual)
            seed.relatedRecordID = visible;
        history.openRecord(key, comment.id, seed, std::nullopt, manual);
    }
    // A row already printed but without a state in the history is marked as sent before, so that
    // it does not look undecided.
    if (comment.printed && !history.visibleState(comment.id))
        history.markRowSentBefore(comment.id, mSentBefore, snapshot);
    if (recordReception) {
        // Each manual click is an attempt of its own, while an automatic order keeps the attempt
        // id its comment carries.
        history.setAttemptID(key, manual ? newLiveUuid() : comment.printAttemptID);
        history.transition(key, State::waiting, manual ? rManualClicked : rReceived, manual ? mManualClicked : receivedMessage(m_state, comment),
                           snapshot, std::nullopt, manual ? visible : std::nullopt, std::nullopt, false);
    } else {
        history.setAttemptID(key, comment.printAttemptID);
    }
}

void LiveDecisionEngine::recordDecision(const LiveComment &comment, LivePrintHistoryState state,
                                        const QString &reason, const QString &message,
                                        std::optional<QDateTime> deadline, std::optional<QString> related)
{
    LivePrintHistoryRecording &history = m_services.history;
    // Compared with the account the history is open for, which beginHistory sets, and not with the
    // signed-in user directly.
    if (comment.printHistoryAccount && *comment.printHistoryAccount != history.account())
        return;
    // Opened without a reception, so the decision below is the first thing written into it.
    if (!history.contains(comment.id) && comment.printHistoryEligible.value_or(false))
        beginHistory(comment, false, false);
    LivePrintHistorySnapshot snapshot = historySnapshot();
    // Decisions are written under the comment's own key, which belongs to the automatic order, so
    // they are labelled automatic even if the merchant has switched to manual meanwhile.
    snapshot.mode = LivePrintModes::toString(LivePrintMode::Automatic);
    std::optional<HistoryTime> at;
    // An invalid time is treated as no deadline.
    if (deadline && deadline->isValid())
        at = HistoryTime::fromDateTime(*deadline);
    history.transition(comment.id, state, reason, message, snapshot, at, related, std::nullopt, false);
}
