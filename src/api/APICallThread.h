#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// Runs a call to the back-end service on a thread of its own and resumes the caller on the
// caller's thread once, ahead of the ordinary events already waiting there. A live print's service
// call then never waits behind the UI thread's drawing and comment intake (nor behind its other
// requests for a connection): only its answer does, once. The API client sends the calls made on
// this thread over connections it keeps alive there (KeptAliveHttp), never through a network
// manager. The call must not touch objects of the caller's thread.
class APICallThread {
public:
    template <typename T>
    static QCoro::Task<T> run(std::function<QCoro::Task<T>()> call)
    {
        using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
        auto handoff = std::make_shared<Handoff<Value>>();
        start([handoff, receiver = wakeReceiver(), call = std::move(call)]() mutable {
            auto running = runThere<T, Value>(std::move(call), handoff, receiver);
        });
        co_await HandoffAwaiter{*handoff};
        if (handoff->error)
            std::rethrow_exception(handoff->error);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*handoff->value);
    }

    // True on the call thread itself.
    static bool isCurrentThread();

private:
    struct HandoffBase {
        std::atomic<bool> finished = false;
        std::coroutine_handle<> waiting; // touched on the caller's thread only
        std::exception_ptr error;
    };
    template <typename Value>
    struct Handoff : HandoffBase {
        std::optional<Value> value;
    };
    // GCC copies an awaiter into the coroutine frame before it is awaited: only the copy that
    // suspended owns the wait.
    struct HandoffAwaiter {
        HandoffBase &handoff;
        bool suspended = false;
        HandoffAwaiter(HandoffBase &handoff) : handoff(handoff) {}
        HandoffAwaiter(const HandoffAwaiter &other) : handoff(other.handoff) {}
        HandoffAwaiter &operator=(const HandoffAwaiter &) = delete;
        // A frame destroyed while waiting is never resumed.
        ~HandoffAwaiter()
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

    template <typename T, typename Value>
    static QCoro::Task<> runThere(std::function<QCoro::Task<T>()> call, std::shared_ptr<Handoff<Value>> handoff,
                                  QObject *receiver)
    {
        try {
            auto calling = call();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(calling);
                handoff->value.emplace();
            } else {
                handoff->value.emplace(co_await std::move(calling));
            }
        } catch (...) {
            handoff->error = std::current_exception();
        }
        finish(std::move(handoff), receiver);
    }

    // Hands `work` to the call thread's event loop.
    static void start(std::function<void()> work);
    // Marks the handoff finished and posts the caller's wake at high priority.
    static void finish(std::shared_ptr<HandoffBase> handoff, QObject *receiver);
    // The calling thread's object that wakes are posted to; made on first use and never
    // destroyed, as a wake may still be posted to it after its thread stopped running events.
    static QObject *wakeReceiver();
};
