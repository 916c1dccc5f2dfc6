#pragma once

// The decision engine's inner steps, for its tests and benchmarks only: the product drives the
// engine through its public operations. Nothing under src/ includes this header.

#include "live/LiveDecisionEngine.h"

class LiveDecisionEngineSteps {
public:
    explicit LiveDecisionEngineSteps(LiveDecisionEngine &engine) : m_engine(engine) {}

    void beginHistory(const LiveComment &comment, bool manual, bool recordReception)
    {
        m_engine.beginHistory(comment, manual, recordReception);
    }
    void recordDecision(const LiveComment &comment, LivePrintHistoryState state, const QString &reason,
                        const QString &message)
    {
        m_engine.recordDecision(comment, state, reason, message);
    }
    void cancelPendingLightPriorityPrints() { m_engine.cancelPendingLightPriorityPrints(); }
    QCoro::Task<LivePrintSubmissionOutcome> tryAcceptAutoPrint(LiveComment comment, QString amount,
                                                               QString uniqueKey, bool notifyUnique,
                                                               std::optional<QUuid> bidRoundToken)
    {
        return m_engine.tryAcceptAutoPrint(std::move(comment), std::move(amount), std::move(uniqueKey), notifyUnique,
                                           bidRoundToken);
    }
    QCoro::Task<> tickAutoMode() { return m_engine.tickAutoMode(); }
    QCoro::Task<> finalizeBidRound() { return m_engine.finalizeBidRound(); }
    void applySettingsChange() { m_engine.applySettingsChange(); }
    QCoro::Task<LivePrintSubmissionOutcome> submitPrint(LiveComment comment, QString amount, qint64 amountCount,
                                                        bool notify, std::function<bool()> shouldSubmit = {})
    {
        return m_engine.submitPrint(std::move(comment), std::move(amount), amountCount, notify,
                                    std::move(shouldSubmit));
    }
    qsizetype waitingOrderCount() const { return m_engine.waitingOrderCount(); }
    static LivePrintFailureHandling failureHandling(const LivePrintPipelineError &error)
    {
        return LiveDecisionEngine::failureHandling(error);
    }
    std::optional<LiveDecisionEngine::LabelOrigin> labelOrigin(const LiveComment &comment) const
    {
        return m_engine.labelOrigin(comment);
    }
    // Holds at most `keys` label keys exactly, letting older ones go sooner than a live would.
    void holdLabelKeysWithin(qsizetype keys) { m_engine.m_labels = LiveLabelKeys(keys); }
    // The filter answers "maybe" for the comment's keys, as for a false "maybe": they are noted
    // and let go at once, and the history is never told of them.
    void letGoLabelKeysUntold(const LiveComment &comment)
    {
        m_engine.holdLabelsOf(comment.printBatchId);
        const auto keys = LiveDecisionEngine::labelDigests(comment);
        m_engine.m_labels = LiveLabelKeys(1);
        for (const LiveLabelKeys::Key &key : keys)
            m_engine.m_labels.insert(key, LiveLabelKeys::Origin::automatic);
        m_engine.m_labels.insert(LiveLabelKeys::Key{}, LiveLabelKeys::Origin::automatic);
    }

private:
    LiveDecisionEngine &m_engine;
};
