#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>

#include <atomic>
#include <memory>

// A synchronous callback (a print stage observer) that starts a write the caller must not run ahead
// of hands the write's future to the caller instead of blocking its thread: the caller opens a
// scope around the callback, takes the futures and awaits them in its coroutine.
namespace WriteHold {

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    QList<QFuture<void>> take();

private:
    Scope *m_outer = nullptr;
    QList<QFuture<void>> m_writes;
    friend bool add(QFuture<void> write);
};

// Called inside a scope on the same thread: the scope's owner awaits the write; true. Without a
// scope: false, and the caller decides how to wait.
bool add(QFuture<void> write);

// Awaits every write, at most `boundMs` in all; true when all finished in time.
QCoro::Task<bool> settle(QList<QFuture<void>> writes, int boundMs);

enum class Outcome { written, refused, stopped };
// Awaits every write however long it takes, looking at `stop` every `sliceMs`: `written` when all
// finished, `refused` when one was cancelled (it will never be written), `stopped` when `stop` was
// set first. `stop` may be set from any thread.
QCoro::Task<Outcome> settleAll(QList<QFuture<void>> writes, std::shared_ptr<const std::atomic<bool>> stop,
                               int sliceMs = 250);

} // namespace WriteHold
