#pragma once

#include "core/ThreadHandoff.h"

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
        auto handoff = std::make_shared<ThreadHandoff::Slot<Value>>();
        start([handoff, receiver = ThreadHandoff::wakeReceiver(), call = std::move(call)]() mutable {
            auto running = runThere<T, Value>(std::move(call), handoff, receiver);
        });
        co_await ThreadHandoff::Awaiter{*handoff};
        if (handoff->error)
            std::rethrow_exception(handoff->error);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*handoff->value);
    }

    // True on the call thread itself.
    static bool isCurrentThread();

private:
    template <typename T, typename Value>
    static QCoro::Task<> runThere(std::function<QCoro::Task<T>()> call, std::shared_ptr<ThreadHandoff::Slot<Value>> handoff,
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
        ThreadHandoff::finish(std::move(handoff), receiver);
    }

    // Hands `work` to the call thread's event loop.
    static void start(std::function<void()> work);
};
