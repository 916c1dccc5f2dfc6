#pragma once

// Runs blocking work (bridge calls, file and print-system work) on a thread pool and resumes the
// awaiting coroutine on its own thread, optionally giving up after a time limit. The work may
// outlive a caller that gave up; its result is then dropped.

#include "core/ThreadHandoff.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace BlockingCall {

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

// One result slot: the first of work and time-out to finish it wins, and wakes the caller on its
// own thread ahead of the ordinary events waiting there: a printer's answer is the end of a
// print's step, and the next step (the next label) should not wait behind the window's drawing.
template <typename T>
class Completion {
public:
    // Made on the caller's thread, which is the one woken.
    Completion() : m_receiver(ThreadHandoff::wakeReceiver()) {}

    void finish(std::optional<Stored<T>> value, std::exception_ptr error)
    {
        {
            std::lock_guard guard(m_lock);
            if (m_done)
                return;
            m_done = true;
            m_value = std::move(value);
            m_error = std::move(error);
        }
        ThreadHandoff::finish(m_wake, m_receiver);
    }
    ThreadHandoff::Awaiter wait() { return ThreadHandoff::Awaiter{*m_wake}; }
    Stored<T> take()
    {
        std::lock_guard guard(m_lock);
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_value);
    }

private:
    std::mutex m_lock;
    bool m_done = false;
    std::optional<Stored<T>> m_value;
    std::exception_ptr m_error;
    std::shared_ptr<ThreadHandoff::Base> m_wake = std::make_shared<ThreadHandoff::Base>();
    QObject *m_receiver;
};

// A pool for work that may hang (a stuck driver or scheduler). It is never destroyed, so that a
// hung call cannot hold up the end of the process.
inline QThreadPool *hangablePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// Runs `work` on `pool`. With timeoutMs > 0 the caller gets `timeoutError` once the limit has
// passed. `afterWork` runs on the worker after the work, whatever its outcome.
template <typename T>
QCoro::Task<T> run(QThreadPool *pool, std::function<T()> work, int timeoutMs = 0,
                   std::function<std::exception_ptr()> timeoutError = {}, std::function<void()> afterWork = {})
{
    auto completion = std::make_shared<Completion<T>>();
    pool->start([completion, work = std::move(work), afterWork = std::move(afterWork)] {
        std::optional<Stored<T>> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                value = true;
            } else {
                value.emplace(work());
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (afterWork)
            afterWork();
        completion->finish(std::move(value), std::move(error));
    });
    if (timeoutMs > 0) {
        QTimer::singleShot(timeoutMs, [completion, timeoutError = std::move(timeoutError)] {
            completion->finish(std::nullopt, timeoutError());
        });
    }
    co_await completion->wait();
    if constexpr (std::is_void_v<T>)
        completion->take();
    else
        co_return completion->take();
}

// One request in flight that later callers of the same request join: each gets a copy of the
// outcome.
template <typename T>
class SharedFlight {
public:
    SharedFlight() { m_promise.start(); }
    void finish(std::optional<T> value, std::exception_ptr error)
    {
        if (m_done)
            return;
        m_done = true;
        m_value = std::move(value);
        m_error = std::move(error);
        m_promise.finish();
    }
    // Owner's thread only.
    QCoro::Task<T> join()
    {
        QFuture<void> future = m_promise.future();
        co_await future;
        if (m_error)
            std::rethrow_exception(m_error);
        // Each joiner gets its own copy (QCoro moves from a returned lvalue).
        co_return T(*m_value);
    }

private:
    bool m_done = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    QPromise<void> m_promise;
};

} // namespace BlockingCall
