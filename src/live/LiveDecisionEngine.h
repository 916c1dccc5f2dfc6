#pragma once

// Decides for every viewer comment of the live room whether, when and in which order a label is
// printed: automatic intake with the commenter's context, light priority, the final checks,
// unique, nine-grid and bid rounds, the repeat filter, the submission to the live print pipeline
// and manual prints, recording every decision in the comment's print history. Works on the page's
// LiveRoomState on the UI thread; its neighbours are injected.

#include "core/CancellationToken.h"
#include "live/LiveClock.h"
#include "live/LiveEngineServices.h"
#include "live/LiveLabelKeys.h"
#include "live/LiveRoomState.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <optional>

// What the submission does with one pipeline failure.
struct LivePrintFailureHandling {
    LivePrintHistoryState state = LivePrintHistoryState::unknown;
    QString reason;
    QString message;
    std::optional<QString> errorType;
    bool failedFlag = false;
    bool unknownFlag = true;
    QString toast;
    LivePrintSubmissionOutcome outcome = LivePrintSubmissionOutcome::unknown;
};

class LiveDecisionEngine : public QObject {
    Q_OBJECT
public:
    struct Services {
        LiveClock &clock;
        LivePrintHistoryRecording &history;
        LivePrintSubmitting &pipeline;
        LiveSessionServices &session;
        LiveEngineFeedback &feedback;
    };

    LiveDecisionEngine(LiveRoomState &state, Services services, QObject *parent = nullptr);
    ~LiveDecisionEngine() override;

    LiveRoomState &state() const { return m_state; }

    // ---- intake ----
    // Takes in a newly built comment: stamps its account and history eligibility, lists it, opens
    // its history, records a blocked keyword and, in automatic mode, queues it for printing.
    void intakeComment(LiveComment comment);
    // The eligibility test at arrival: a printable amount, or a pure-number bid in bid mode.
    bool isHistoryEligible(const LiveComment &comment) const;

    // The recording's snapshot of the live's print settings.
    LivePrintHistorySnapshot historySnapshot() const;

    // ---- automatic intake and light priority ----
    // Cancels the drain task, empties the inbox (cancelling its records) and renews the context generation.
    void resetLiveCommentContextTracking();
    // The storage half of a reconnect: both stores retried; on success intake resumes.
    bool retryAutoStorage();

    // ---- rounds and the ticker ----
    // Starts the ticker, or restarts it when its key changed; the page calls it whenever its state changes.
    void refreshAutoModeTicker();
    void stopAutoModeTicker();
    void endNineGridRound();
    void clearBidRound();
    // Each one step of what applying the settings dialog does, for the page's own switches and dialog.
    void releaseLightPriorityDelays();
    // A running round waits `seconds` from now (bids at least 5, nine-grid at least 1); false
    // when none runs.
    bool restartBidRoundIfRunning(qint64 seconds);
    bool restartNineGridRoundIfRunning(qint64 seconds);
    // The repeat filter forgets every user's recent prints.
    void clearRepeatFilter();
    void clearLastUniqueKey();
    // Manual printing: what light priority holds back (its records cancelled), the commenter
    // lookups, the queue count, the unique key, the repeat filter and both rounds go.
    void resetForManualPrinting();

    // ---- manual print ----
    // A click on a comment whose last outcome is unknown asks first and prints on confirmation.
    QCoro::Task<> handleManualPrint(LiveComment comment, bool reprintConfirmed = false);
    // The row's print action: starts the manual print of the listed comment.
    Q_INVOKABLE void requestManualPrint(const QString &commentId);

    // Texts.
    static const QString &printEngineVersion;
    static const QString printWriteBusyPrefix;
    static const QString manualHistorySuffix;

    // ---- leaving automatic printing ----
    // Quitting, ending the live or switching to manual drops the orders taken in that have not
    // reached the printer: with any waiting, asks first and says how many, the number following
    // the live while the question is open; `proceed` runs at once when none waits, or on
    // confirmation.
    enum class Leaving { toManual, quitting, endingLive };
    void confirmLeavingAutomatic(std::function<void()> proceed, Leaving leaving = Leaving::toManual);
    // Orders taken in and not yet printed or given up: queued, delayed, bidding, being decided, or
    // on their way to the printer until it has their label (held there while the history cannot
    // save). Signing out names them.
    qsizetype waitingOrderCount() const;
    // The merchant answered "don't print" to a question that counted the waiting orders: none of
    // those on their way to the printer or being decided prints any more, each is recorded
    // cancelled, and none prints automatically when its comment comes again, in this run or a
    // later one (see OrderMark). The queues go with what the answer goes on to (the mode, the
    // live's end).
    void withdrawWaitingPrints();

Q_SIGNALS:
    void waitingOrderCountChanged(qsizetype count);

public:

    // ---- labels that may exist ----
    // Per sorting batch, the comments (by id and by the platform's message id) whose label may
    // exist: printed, printing or unknown. No automatic copy of them is submitted, whatever the
    // list still shows; the history keeps them across a restart. The engine holds those of the
    // current batch only, as digests, and of those only the newest exactly; another batch's are
    // read back from the history when it is current again, and the history answers for the keys
    // let go.
    using LabelOrigin = LiveLabelKeys::Origin;
    // The keys a comment's label may exist under, noted with the print history (tokens: they name
    // nobody).
    static QStringList labelKeys(const LiveComment &comment);
    // What became of an order that no automatic copy may change, kept with its batch's label keys
    // under a key of its own (a token as well): its label failed and was never sent, or the
    // merchant chose not to print it. A comment that comes again, in this run or a later one, is
    // named so and not printed automatically; a click still prints it. `unknown`: the history
    // cannot say for now. A bid that lost its round is marked under a key of its own, so that the
    // merchant's answer or a failure of the same order keeps its own mark beside it; so is a
    // comment unique or nine-grid mode refused as a repeat.
    enum class OrderMark { failed, notToPrint, lostRound, uniqueRepeat, nineGridRepeat, unknown };
    static QString orderMarkKey(const QString &commentId);
    static QString lostRoundKey(const QString &commentId);
    static QString repeatRefusedKey(const QString &commentId);

private:
    // The steps below are the engine's own; its tests reach them through LiveDecisionEngineSteps.
    friend class LiveDecisionEngineSteps;

    // ---- history bookkeeping ----
    void beginHistory(const LiveComment &comment, bool manual, bool recordReception);
    // The recording of an automatic decision.
    void recordDecision(const LiveComment &comment, LivePrintHistoryState state, const QString &reason,
                        const QString &message, std::optional<QDateTime> deadline = std::nullopt,
                        std::optional<QString> related = std::nullopt);

    // ---- automatic intake and light priority ----
    void drainAutoCandidateInbox();
    void handleAutoPrint(LiveComment comment);
    void scheduleLightPriorityPrintsIfNeeded();
    void cancelPendingLightPriorityPrints();

    // ---- final checks and acceptance ----
    bool canDrainAutomaticPrint() const;
    QCoro::Task<> processImmediateAutoPrint(LiveComment comment);
    QCoro::Task<LivePrintSubmissionOutcome> tryAcceptAutoPrint(LiveComment comment, QString amount,
                                                               QString uniqueKey, bool notifyUnique,
                                                               std::optional<QUuid> bidRoundToken);
    // What an earlier decision of the order, in this run or an earlier one, says now: its automatic
    // label exists (`labelled`), or it is otherwise not to print by itself (`refused`: printed by
    // hand, failed, declined, lost its round or refused as a repeat). Recorded so when not `none`.
    enum class Earlier { none, labelled, refused };
    Earlier nameEarlierDecision(const LiveComment &comment, LivePrintStoredLabel label, std::optional<OrderMark> mark);
    // What a print holds in the modes: the unique key and the nine-grid position, and its record as
    // the one the next repeat relates to.
    void noteModesPrint(const LiveComment &comment, const QString &amount, const QString &uniqueKey);
    bool shouldSkipRepeatFilter(const LiveComment &comment, const QString &amount);
    void markRecentPrinted(const LiveComment &comment, const QString &amount);
    void markNineGridPrinted(const QString &key, const QString &normalizedKey);
    void expireNineGridRoundIfNeeded();
    bool filterBlockedKeyword(const LiveComment &comment);
    void removeNonFanHistory(const LiveComment &winner);
    void historyRepeated(const LiveComment &comment, const QString &amount);
    void pauseForAutoStorageFailure(const std::optional<QString> &error);

    // ---- bids and the ticker ----
    void addBidCandidate(const LiveComment &comment, double value);
    // False when the bid is to take no part in a new round: it was decided before (named so), the
    // mode or batch changed meanwhile, or the history cannot say yet (it waits for it).
    QCoro::Task<bool> isNewBid(LiveComment comment);
    QString autoModeTickerKey() const;
    QCoro::Task<> runAutoModeTicker(CancellationToken token);
    QCoro::Task<> tickAutoMode();
    QCoro::Task<> finalizeBidRound();
    // Empties the bid mode; the bids still waiting are recorded as the mode's change dropped them,
    // or, `declined`, as the merchant's "don't print" did (and marked so, see OrderMark).
    void dropBidRound(bool declined);
    // The settings dialog was applied: a running bid countdown or nine-grid round restarts from now
    // with its new length; a switched-off repeat filter forgets its prints; with light priority off
    // every delayed candidate is due now.
    void applySettingsChange();

    // ---- submission ----
    QCoro::Task<LivePrintSubmissionOutcome> submitPrint(LiveComment comment, QString amount, qint64 amountCount,
                                                        bool notify, std::function<bool()> shouldSubmit = {});
    static LivePrintFailureHandling failureHandling(const LivePrintPipelineError &error);
    // The service's request for the comment; throws when its Facebook source cannot be read.
    PrintLiveTagV3Request printRequest(const LiveComment &comment, const QString &amount, qint64 amountCount,
                                       const QString &printRoomId) const;
    // Why a click on the comment would be refused at once for its kept label (made for another
    // printer, printer settings or label size); none when it would not.
    QCoro::Task<std::optional<LivePrintPipelineError>> keptLabelRefusal(LiveComment comment);

    // The origin of the comment's label as the engine holds it.
    std::optional<LabelOrigin> labelOrigin(const LiveComment &comment) const;
    // The same, asking the history when the engine may have let the comment's keys go; `loaded`
    // false: the batch's labels of earlier runs could not be read, so only a held key answers.
    QCoro::Task<LivePrintStoredLabel> knownLabel(LiveComment comment, bool loaded);
    // The history could not say whether the comment's label exists: it waits for the history.
    void waitForHistory(const LiveComment &comment, bool inBidRound);

    // What the keys say of a label under them, held or stored (see knownLabel).
    QCoro::Task<LivePrintStoredLabel> storedUnder(QString batch, QList<LiveLabelKeys::Key> keys, QStringList texts, bool loaded);
    // The order's mark: its failure or the merchant's answer first, else a lost round.
    QCoro::Task<std::optional<OrderMark>> knownMark(LiveComment comment, bool loaded);
    QCoro::Task<std::optional<OrderMark>> knownMarkUnder(QString batch, QString text, bool loaded);
    void noteMarks(const QStringList &commentIds, const QString &batch, OrderMark mark);
    void forgetMark(const QString &commentId, const QString &batch);
    void noteLabel(const LiveComment &comment, const QString &batch, LabelOrigin origin);
    void forgetLabel(const LiveComment &comment, const QString &batch);
    // False when the batch's labels of earlier runs could not be read (tried again next time).
    QCoro::Task<bool> loadLabels(QString batch);
    bool outcomeUnknown(const LiveComment &comment) const;
    QCoro::Task<> runDrain(QUuid generation, CancellationToken token);
    QCoro::Task<> runScheduler(QUuid id, QString batch, QUuid generation, CancellationToken token);
    // Ends the scheduler once its live, its batch or automatic printing ended, rather than at its
    // next wake, so none is left waiting on the clock for a live that is gone.
    void endSchedulerOfEndedLive();
    void startFinalizeBidRound();
    void requeueNow(const LiveComment &comment, qint64 afterMs = 0);
    void withdrawAfterManualPrint(const LiveComment &comment);
    bool printedElsewhere(const LiveComment &comment) const;
    QString tokenOf(const QString &text) const;

    LiveRoomState &m_state;
    Services m_services;
    std::optional<CancellationToken> m_autoInboxTask;
    // Candidates a drain pass has taken from the inbox and not yet handed on, and their comments.
    qsizetype m_candidatesInHand = 0;
    QSet<QString> m_inHand;
    // Orders taken from the light priority queue and not yet printed, requeued or given up.
    QSet<QString> m_deciding;
    // Orders being printed whose label the printer has now: no longer waiting.
    QSet<QString> m_requestLeft;
    // The "don't print" of each order being printed, until the printer has its label, and what
    // records it as the merchant's answer (once, at the answer: see submitPrint).
    QHash<QString, PrintWithdrawalPtr> m_withdrawals;
    QHash<QString, std::function<void()>> m_declines;
    // Orders the merchant's "don't print" dropped while they were on their way or being decided:
    // none of them is submitted or queued again by the live they were dropped from.
    QSet<QString> m_withdrawn;
    void noteRequestLeft(const QString &id);
    QSet<QString> ordersTakenIn() const;
    // The last count told; the open leaving question's title follows it, and once none waits the
    // question is settled as confirmed: leaving then drops nothing, as when none waited at the ask.
    qsizetype m_toldWaitingCount = 0;
    LiveFollowedQuestion m_leavingQuestion;
    void followWaitingOrderCount();
    void settleLeavingQuestionIfNoneWaits();
    std::optional<CancellationToken> m_lightPrioritySchedulerTask;
    QUuid m_lightPrioritySchedulerID;
    QString m_lightPrioritySchedulerBatch;
    QUuid m_lightPrioritySchedulerGeneration;
    std::optional<CancellationToken> m_tickerTask;
    QString m_tickerKey;
    // A label key as the 32 bytes of its digest: a quarter of its hexadecimal text.
    using LabelKey = LiveLabelKeys::Key;
    static std::optional<LabelKey> labelKeyFromText(const QString &hex);
    // The keys of `comment`, as the engine holds them and as the history stores them.
    static QList<LabelKey> labelDigests(const LiveComment &comment, QStringList *texts = nullptr);
    // Makes `batch` the one whose labels are held, dropping another's.
    void holdLabelsOf(const QString &batch);

    QString m_labelBatch;
    LiveLabelKeys m_labels;
    // The history's keys of m_labelBatch were asked for (they may still be on their way).
    bool m_labelsLoaded = false;
    bool m_labelsLoading = false;
    // Orders waiting for the history to say whether their label exists; their row says so once.
    QSet<QString> m_awaitingHistory;
};
