#pragma once

#include <QObject>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A result handed from another thread to a coroutine waiting on its own thread: written there
// before the wake is posted, read on the waiter's thread once the wake arrived (or once the work
// was seen finished before waiting). The wake goes ahead of the ordinary events already waiting
// on that thread: the waiters are prints that hold the printer's turn.
namespace ThreadHandoff {

struct Base {
    std::atomic<bool> finished = false;
    std::coroutine_handle<> waiting; // touched on the waiter's thread only
    std::exception_ptr error;
};

template <typename Value>
struct Slot : Base {
    std::optional<Value> value;
};

// GCC copies an awaiter into the coroutine frame before it is awaited: only the copy that
// suspended owns the wait.
struct Awaiter {
    Base &handoff;
    bool suspended = false;
    Awaiter(Base &handoff) : handoff(handoff) {}
    Awaiter(const Awaiter &other) : handoff(other.handoff) {}
    Awaiter &operator=(const Awaiter &) = delete;
    // A frame destroyed while waiting is never resumed.
    ~Awaiter()
    {
        if (suspended)
            handoff.waiting = {};
    }
    bool await_ready() const { return handoff.finished.load(std::memory_order_acquire); }
    // The wake is posted to this thread, so it cannot arrive before the handle is set.
    void await_suspend(std::coroutine_handle<> handle)
    {
        suspended = true;
        handoff.waiting = handle;
    }
    void await_resume() const {}
};

// The calling thread's object that wakes are posted to; made on first use and never destroyed,
// as a wake may still be posted to it after its thread stopped running events.
QObject *wakeReceiver();
// An object that runs what postAhead() hands it; move it to the thread that should run it.
QObject *newCallReceiver();
// Runs `function` on `receiver`'s thread, ahead of its ordinary events.
void postAhead(QObject *receiver, std::function<void()> function);
// Marks `handoff` finished and posts its waiter's wake; a waiter that stopped waiting finds
// nobody to resume.
void finish(std::shared_ptr<Base> handoff, QObject *receiver);

} // namespace ThreadHandoff
