#pragma once

#include "core/ThreadHandoff.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// The print path's file work (recovery snapshots, the diagnostics log) off the UI thread, so a label
// never waits on the disk there. Work for one file runs in the order it was handed over, so a
// snapshot read always sees the writes and removals asked for before it; work without a file runs
// in its own order. Work nobody waits for (a snapshot's removal, a log line) goes to a second
// thread when its file has nothing else pending: unlinking a file just written can take
// milliseconds on a busy disk, and the next label's write must not queue behind it.
class PrintFileWorker {
public:
    PrintFileWorker();
    ~PrintFileWorker();
    PrintFileWorker(const PrintFileWorker &) = delete;
    PrintFileWorker &operator=(const PrintFileWorker &) = delete;

    // The one worker of the process.
    static PrintFileWorker &shared();

    // Runs `work` after everything handed over before with post() and after the earlier work for
    // the same `path`; nobody waits for it. With a `path`, the work counts as pending for that file
    // until it has run (see `settled`).
    void post(std::function<void()> work, const QString &path = QString());
    // Runs `work` after the work already handed over for `path` (without a path: after the earlier
    // background work without one); nobody waits for it, and work handed over with post() for other
    // files does not wait behind it.
    void postBackground(std::function<void()> work, const QString &path = QString());
    // Blocks until everything handed over so far has run.
    void waitForIdle();
    // True when no work handed over for `path` is still waiting or running: what the disk holds
    // there is then final until the caller's thread hands over more.
    bool settled(const QString &path) const;

    // Runs `work` on the worker and resumes the caller on its own thread with the result, or the
    // exception `work` threw. The caller's thread needs a running event loop.
    template <typename F>
    auto run(F work, QString path = QString()) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        auto handoff = std::make_shared<ThreadHandoff::Slot<Value>>();
        post([handoff, receiver = ThreadHandoff::wakeReceiver(), work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    handoff->value.emplace();
                } else {
                    handoff->value.emplace(work());
                }
            } catch (...) {
                handoff->error = std::current_exception();
            }
            ThreadHandoff::finish(std::move(handoff), receiver);
        }, path);
        co_await ThreadHandoff::Awaiter{*handoff};
        if (handoff->error)
            std::rethrow_exception(handoff->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*handoff->value);
    }

private:
    struct Pending {
        int count = 0;
        QThreadPool *lane = nullptr;
    };
    void start(std::function<void()> work, const QString &path, QThreadPool &preferred);
    void finished(const QString &path);

    QThreadPool m_pool;
    QThreadPool m_background;
    mutable QMutex m_mutex;
    // Per file: the work not yet run, and the thread it was given to (later work follows it there).
    QHash<QString, Pending> m_pending;
};
