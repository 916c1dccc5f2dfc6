#pragma once

#include <atomic>
#include <functional>
#include <memory>

// The caller's "don't print" for one live print submission, honoured until the submission hands
// its label to the printer: whichever of the two comes first holds. Withdrawn, the submission stops
// waiting (for its history note), sends nothing further and fails; a label the service resolved
// meanwhile is kept, as any label that was not sent. Either side may act from any thread.
class PrintWithdrawal {
public:
    // `onHandedOver` runs on the pipeline's thread, as the label is handed to the printer.
    explicit PrintWithdrawal(std::function<void()> onHandedOver = {}) : m_onHandedOver(std::move(onHandedOver)) {}

    // True when the submission will not print; false when its label went to the printer already.
    bool withdraw()
    {
        int expected = open;
        if (!m_state.compare_exchange_strong(expected, withdrawnState))
            return expected == withdrawnState;
        m_stop->store(true);
        return true;
    }
    bool withdrawn() const { return m_state.load() == withdrawnState; }
    bool handedOver() const { return m_state.load() == handedOverState; }

    // The pipeline's side: true when the label may go to the printer now; never after withdraw().
    bool handOver()
    {
        int expected = open;
        if (!m_state.compare_exchange_strong(expected, handedOverState))
            return expected == handedOverState;
        if (m_onHandedOver)
            m_onHandedOver();
        return true;
    }

    // Set once withdrawn (and by the pipeline when its print session ends): what a wait looks at.
    const std::shared_ptr<std::atomic<bool>> &stopFlag() const { return m_stop; }

private:
    enum : int { open, handedOverState, withdrawnState };
    std::atomic<int> m_state{open};
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> m_onHandedOver;
};
using PrintWithdrawalPtr = std::shared_ptr<PrintWithdrawal>;
