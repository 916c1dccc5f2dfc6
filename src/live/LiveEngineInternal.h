/*
 * Gives the engine's parts one stock of texts and a few small rules, so that a decision is worded
 * and judged the same way wherever it is taken. A decision reaches the history as a reason code
 * together with a message from the same namespace. The rules decide which print outcomes count as
 * a possible label, how error text is appended, and how the time left is turned into whole seconds
 * for the countdowns. Nothing here holds mutable state, so the helpers can be called in whatever
 * order suits.
 */
#pragma once

// What the decision engine writes and shows: reason codes, history messages, toasts and dialog
// texts, and the small rules its parts share. Private to the engine's own files.

#include "live/LiveDecisionEngine.h"
#include "models/TextRules.h"

#include <QString>
#include <cmath>

namespace LiveEngineTexts {
// The texts are declared here and defined elsewhere, so another static object must not read them
// in its own initializer: the order of construction across source files is not fixed. One code can
// go with several messages: rCancelled is recorded with mIntakeCancelled, mBidCancelled or
// mNotPrintedAsAnswered, depending on what ended the order.
extern const QString rReceived;
extern const QString rManualClicked;
extern const QString rSent;
extern const QString rContextUnavailable;
extern const QString rContextMissingIds;
extern const QString rCancelled;
extern const QString rBlockedKeyword;
extern const QString rFormatChanged;
extern const QString rBlacklist;
extern const QString rOnlyFans;
extern const QString rLightDelay;
extern const QString rQueued;
extern const QString rDequeued;
extern const QString rAutomaticNotReady;
extern const QString rNineGridRepeat;
extern const QString rUniqueRepeat;
extern const QString rFanCompetitionRemoved;
extern const QString rSameUserRepeat;
extern const QString rStorageFailed;
extern const QString rStoragePaused;
extern const QString rBidWaiting;
extern const QString rBidRoundDecided;
extern const QString rBatchIncomplete;
extern const QString rPrinterUnavailable;
extern const QString rSubmissionStarted;
extern const QString rUnknown;
extern const QString rFailed;
extern const QString rSubmissionCancelled;
extern const QString rDriverUnknown;
extern const QString rTransportUnknown;
extern const QString rTransportNotSent;
extern const QString rUnclassifiedError;
extern const QString rSessionInactive;
extern const QString rSessionChanged;
extern const QString rManualContentMode;
extern const QString rManualPrinted;
extern const QString rLabelExists;
extern const QString rUnknownConfirmed;
extern const QString rHistoryUnreadable;
extern const QString mReceived;
extern const QString mReceivedPlainAmount;
extern const QString mManualClicked;
extern const QString mSentBefore;
extern const QString mContextUnavailable;
extern const QString mContextMissingIds;
extern const QString mIntakeCancelled;
extern const QString mDrainCancelled;
extern const QString mQueueCancelled;
extern const QString mTrackingReset;
extern const QString mFormatChanged;
extern const QString mBidFormatChanged;
extern const QString mBlacklist;
extern const QString mOnlyFans;
extern const QString mQueued;
extern const QString mBatchEnded;
extern const QString mDequeued;
extern const QString mAutomaticNotReady;
extern const QString mNineGridRepeat;
extern const QString mUniqueRepeat;
extern const QString mFanCompetitionRemoved;
extern const QString mStorageFailedPause;
extern const QString mStorageFailedIntake;
extern const QString mStoragePaused;
extern const QString mBidWaiting;
extern const QString mBidRoundDecided;
extern const QString mBidCancelled;
extern const QString mBatchIncomplete;
extern const QString mPrinterUnavailableManual;
extern const QString mPrinterUnavailableAuto;
extern const QString mSubmitCancelled;
extern const QString mNotPrintedAsAnswered;
extern const QString mChosenNotToPrint;
extern const QString mSubmissionStarted;
extern const QString mSentDriver;
extern const QString mSentPrinter;
extern const QString mUnknown;
extern const QString mKeptStartQueue;
extern const QString mKeptReconnect;
extern const QString mKeptClickAgain;
extern const QString mKeptChanged;
extern const QString mFailedBeforeSending;
extern const QString mSubmissionCancelled;
extern const QString mDriverUnknown;
extern const QString mTransportUnknown;
extern const QString mTransportNotSent;
extern const QString mUnclassified;
extern const QString mSessionInactive;
extern const QString mSessionChanged;
extern const QString mNoFormula;
extern const QString mNoNumber;
extern const QString mManualPrinted;
extern const QString mLabelExists;
extern const QString mFailedBefore;
extern const QString mLostRoundBefore;
extern const QString mUniqueRepeatBefore;
extern const QString mNineGridRepeatBefore;
extern const QString mUnknownConfirmed;
extern const QString mHistoryUnreadable;
extern const QString mBlockedKeyword;
extern const QString mLightDelay;
extern const QString mSameUserSameAmount;
extern const QString mSameUserAnyAmount;
extern const QString tUniqueRepeat;
extern const QString tStorageDefault;
extern const QString tStorageStillFailing;
extern const QString tBatchIncomplete;
extern const QString tConnectPrinter;
extern const QString tAlreadyPrinting;
extern const QString tPreparing;
extern const QString tSentDriver;
extern const QString tSentPrinter;
extern const QString tUnknown;
extern const QString tKeptStartQueue;
extern const QString tKeptReconnect;
extern const QString tKeptClickAgain;
extern const QString tNotSubmitted;
extern const QString tInterrupted;
extern const QString tTransportInterrupted;
extern const QString tNotSent;
extern const QString tFailed;
extern const QString tStartLive;
extern const QString dCannotPrintTitle;
extern const QString dCannotPrintMessage;
extern const QString dCannotPrintConfirm;
extern const QString dCannotPrintIcon;
extern const QString dMayHavePrintedTitle;
extern const QString dMayHavePrintedMessage;
extern const QString dMayHavePrintedConfirm;
extern const QString dBacklogTitle;
extern const QString dBacklogMessage;
extern const QString dBacklogConfirm;
extern const QString dQuitBacklogMessage;
extern const QString dQuitBacklogUnsavedMessage;
extern const QString dQuitBacklogConfirm;
extern const QString dEndBacklogMessage;
extern const QString dEndBacklogConfirm;
extern const QString kDriverPrefix;
extern const QString kDiagnosticsQueued;
extern const QString kDiagnosticsFilteredRepeat;
extern const QString kDiagnosticsOutcomePrefix;
// Must hold two place markers, the first for the message and the second for the shortened error
// text, because withDetail fills both in one call.
extern const QString kWithDetail;
} // namespace LiveEngineTexts

namespace LiveEngineRules {
using State = LivePrintHistoryState;
using Outcome = LivePrintSubmissionOutcome;

// Passed to graphemePrefixLength, whose result is the length that left() cuts to. Giving this
// number to left() directly could split a character made of several code units.
constexpr int kDetailLimit = 240;
constexpr int kDrainPassSize = 6;
constexpr qint64 kContextRetryMs = 2000;
constexpr qint64 kSchedulerPollMs = 100;
// An order whose label the history could not say is asked about again after this pause.
constexpr qint64 kHistoryRetryMs = 1000;
// The pause between two ticks of runAutoModeTicker. A round's end is noticed on a tick, so it can
// be acted on up to about a second after the exact moment.
constexpr qint64 kTickMs = 1000;

// True also for a label that was made and kept but not sent, and for an outcome nobody can tell.
// finalizeBidRound ends the round on such an answer, because going on to the next bid could give
// one round two labels. A deferred or refused print answers false.
inline bool labelMayExist(Outcome outcome)
{
    return outcome == Outcome::sent || outcome == Outcome::resolvedNotSent || outcome == Outcome::unknown;
}

// The message followed by the first characters of the error's user text, when it has one.
inline QString withDetail(const QString &message, const QString &userMessage)
{
    // Without user text the message is returned as it stands, so no empty detail is appended.
    if (userMessage.isEmpty())
        return message;
    // Both values go into one arg() call: a percent sign and digit inside the message or the error
    // text is then not taken for a place marker, as it could be with two chained calls.
    return LiveEngineTexts::kWithDetail.arg(message, userMessage.left(TextRules::graphemePrefixLength(userMessage, kDetailLimit)));
}

// Whole seconds from now to `end`, rounded up.
inline qint64 secondsUntil(const QDateTime &now, const QDateTime &end)
{
    // Rounding up keeps a countdown at 1 until the end is really reached: 2300 ms left gives 3, 1
    // ms gives 1, and 0 ms gives 0. A time already past gives 0 or less, so callers test for less
    // than 1 rather than for equality with 0.
    return qint64(std::ceil(double(now.msecsTo(end)) / 1000.0));
}
} // namespace LiveEngineRules
