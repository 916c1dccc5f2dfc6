#pragma once

// Lets one automatic print submission run at a time and makes the others wait their turn in
// arrival order. UI thread only. A waiting acquire ignores cancellation: only release() resumes it.

#include <QObject>
#include <coroutine>
#include <deque>

class LiveAutoPrintSubmissionGate {
public:
    struct Awaiter {
        LiveAutoPrintSubmissionGate *gate;
        bool await_ready() const noexcept
        {
            if (gate->m_busy)
                return false;
            gate->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) const { gate->m_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    // co_await gate.acquire(): returns once the caller holds the gate.
    Awaiter acquire() { return Awaiter{this}; }
    // Passes the gate to the oldest waiter (it stays busy) or frees it. The waiter resumes from
    // the event loop, never inside the releasing caller.
    void release();

    bool busy() const { return m_busy; }
    qsizetype waiterCount() const { return qsizetype(m_waiters.size()); }

private:
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
    QObject m_context;
};
