#pragma once

// Bounded waits of the print roads: the single-flight submit slot and calls to the printer
// service or the back-end service that must not hang a print for ever.

#include "core/AppError.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A wait of the print roads that ran out of time. `mayHaveReachedPrinter`: bytes may have gone out.
class PrintWaitTimeoutError : public AppError {
public:
    PrintWaitTimeoutError(const QString &message, bool mayHaveReachedPrinter)
        : AppError(message), m_mayHaveReachedPrinter(mayHaveReachedPrinter)
    {
    }
    bool mayHaveReachedPrinter() const { return m_mayHaveReachedPrinter; }

    // A printer that stopped answering before anything was sent.
    static PrintWaitTimeoutError printerNotAnswering();
    // A printer that stopped answering while a label was being sent.
    static PrintWaitTimeoutError printerStalledWhileSending();
    // A submission that waited too long for its turn.
    static PrintWaitTimeoutError turnNotReached();
    // The back-end service that did not answer in time.
    static PrintWaitTimeoutError serviceNotAnswering();

private:
    bool m_mayHaveReachedPrinter;
};

// How long each kind of wait may last.
struct PrintWaitLimits {
    std::chrono::milliseconds printerCall{std::chrono::seconds(30)};
    // Rendering a page and handing it to a print queue takes longer than a USB write.
    std::chrono::milliseconds driverJob{std::chrono::seconds(120)};
    // Generous: a long batch of order labels ahead of a live label is normal.
    std::chrono::milliseconds slotWait{std::chrono::minutes(15)};
    // Above the API client's own 60 s transfer time-out, for answers that trickle in.
    std::chrono::milliseconds serviceCall{std::chrono::seconds(90)};
};

class PrintWakeTicket : public QObject {
    Q_OBJECT
public:
    bool granted = false;
Q_SIGNALS:
    void woken();
};

// Waits for a ticket's wake, or until `limit` passed (without one: for ever), and resumes the
// waiter right where the wake is emitted rather than on a later turn of the event loop: a wake
// already is the end of something the waiter depends on. co_await gives true when woken.
class PrintWakeWait {
public:
    explicit PrintWakeWait(PrintWakeTicket &ticket, std::optional<std::chrono::milliseconds> limit = std::nullopt);
    ~PrintWakeWait();
    // GCC copies an awaiter into the coroutine frame before it is awaited: a copy takes the wait's
    // settings, never a wait in progress.
    PrintWakeWait(const PrintWakeWait &other);
    PrintWakeWait &operator=(const PrintWakeWait &) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return m_woken; }

private:
    void end(bool woken);

    PrintWakeTicket &m_ticket;
    std::optional<std::chrono::milliseconds> m_limit;
    std::optional<QTimer> m_timer;
    QMetaObject::Connection m_connection;
    std::coroutine_handle<> m_waiting;
    bool m_woken = false;
};

// Single flight: a busy flag and first-in-first-out waiters; the slot passes straight to the
// oldest waiter. Used on one thread only.
class PrintSubmitSlot {
public:
    // Throws PrintWaitTimeoutError::turnNotReached() when `limit` passes first.
    QCoro::Task<void> acquire(std::chrono::milliseconds limit);
    void release();
    bool isBusy() const { return m_busy; }
    qsizetype waitingCount() const { return m_waiters.size(); }

private:
    bool m_busy = false;
    QList<std::shared_ptr<PrintWakeTicket>> m_waiters;
};

namespace PrintWaits {
template <typename T>
struct BoundedCall {
    PrintWakeTicket ticket;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> runBounded(QCoro::Task<T> call, std::shared_ptr<BoundedCall<T>> state)
{
    try {
        T value = co_await std::move(call);
        state->value.emplace(std::move(value));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    Q_EMIT state->ticket.woken();
}

// The call's result, or `timeout` thrown once `limit` has passed (after `onTimeout` ran). A call
// that ends later is left to finish on its own; its result is dropped.
template <typename T>
QCoro::Task<T> within(QCoro::Task<T> call, std::chrono::milliseconds limit, PrintWaitTimeoutError timeout,
                      std::function<void()> onTimeout = {})
{
    auto state = std::make_shared<BoundedCall<T>>();
    auto running = runBounded<T>(std::move(call), state);
    if (!state->done)
        co_await PrintWakeWait(state->ticket, limit);
    if (!state->done) {
        if (onTimeout)
            onTimeout();
        throw timeout;
    }
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}
} // namespace PrintWaits
