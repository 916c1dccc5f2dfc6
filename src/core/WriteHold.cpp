/*
 * Collects the futures of writes started inside a synchronous callback and awaits them afterwards
 * in a coroutine. A thread-local pointer names the innermost open scope, which add() appends to.
 * The owner then empties the scope with take() and passes the list to settle() or settleAll().
 */
#include "WriteHold.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QFutureWatcher>

#include <chrono>
#include <memory>

namespace WriteHold {
namespace {
thread_local Scope *t_scope = nullptr;
}

// Scopes nest like a stack, so they must be destroyed in reverse order on the thread that made
// them.
Scope::Scope() : m_outer(t_scope) { t_scope = this; }

Scope::~Scope() { t_scope = m_outer; }

QList<QFuture<void>> Scope::take() { return std::exchange(m_writes, {}); }

bool add(QFuture<void> write)
{
    if (!t_scope)
        return false;
    t_scope->m_writes.append(std::move(write));
    return true;
}

QCoro::Task<bool> settle(QList<QFuture<void>> writes, int boundMs)
{
    const QDeadlineTimer deadline(boundMs);
    for (const QFuture<void> &write : std::as_const(writes)) {
        if (write.isFinished())
            continue;
        // One bound for all: with 1000 ms and a first write taking 700, the second gets 300.
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            co_return false;
        auto watcher = std::make_unique<QFutureWatcher<void>>();
        watcher->setFuture(write);
        if (write.isFinished())
            continue;
        auto finished = qCoro(watcher.get(), &QFutureWatcher<void>::finished, std::chrono::milliseconds(left));
        // A write that finished just as the time ran out still counts.
        if (!(co_await std::move(finished)).has_value() && !write.isFinished())
            co_return false;
    }
    co_return true;
}

QCoro::Task<Outcome> settleAll(QList<QFuture<void>> writes, std::shared_ptr<const std::atomic<bool>> stop, int sliceMs)
{
    for (const QFuture<void> &write : std::as_const(writes)) {
        while (!write.isFinished()) {
            if (stop && stop->load())
                co_return Outcome::stopped;
            auto watcher = std::make_unique<QFutureWatcher<void>>();
            watcher->setFuture(write);
            if (write.isFinished())
                break;
            auto finished = qCoro(watcher.get(), &QFutureWatcher<void>::finished, std::chrono::milliseconds(sliceMs));
            co_await std::move(finished);
        }
        // Checked once finished; writes after a refused one are not awaited.
        if (write.isCanceled())
            co_return Outcome::refused;
    }
    co_return Outcome::written;
}

} // namespace WriteHold
