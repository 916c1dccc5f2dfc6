#pragma once

// A lambda that is a coroutine reads its captures through its closure object, which is not part of
// the coroutine's frame: once the closure is gone (a temporary at the end of its statement, a
// std::function replaced or destroyed, a dropped connection) the suspended coroutine reads freed
// memory when it resumes. coroutineLambda(closure) is a callable whose every call first copies the
// closure into the frame of a coroutine that runs the lambda to its end, so the captures live as
// long as the work:
//
//     auto running = coroutineLambda([&]() -> QCoro::Task<> { co_await step(); done = true; })();
//     hooks.load = coroutineLambda([self](QString id) -> QCoro::Task<bool> { … });
//
// A mutable lambda's changes to its captures stay with that call's copy. A lambda that captures
// nothing needs no wrapper; scripts/check-coroutine-lambdas refuses a capturing one without it.

#include <QCoro/QCoroTask>

#include <functional>
#include <type_traits>
#include <utility>

template <typename Closure>
class CoroutineLambda
{
public:
    explicit CoroutineLambda(Closure closure)
        : m_closure(std::move(closure))
    {
    }

    template <typename... Args>
    auto operator()(Args &&...args) const &
    {
        return run<Args...>(m_closure, std::forward<Args>(args)...);
    }

    // Called once on a temporary: the closure moves into the frame (move-only captures allowed).
    template <typename... Args>
    auto operator()(Args &&...args) &&
    {
        return run<Args...>(std::move(m_closure), std::forward<Args>(args)...);
    }

private:
    // Arguments given as lvalues stay references, as in a direct call; temporaries are kept in
    // this frame, which outlives the lambda's.
    template <typename... Args>
    static std::invoke_result_t<Closure &, Args...> run(Closure closure, Args... args)
    {
        auto task = std::invoke(closure, std::forward<Args>(args)...);
        using Result = typename decltype(task)::value_type;
        if constexpr (std::is_void_v<Result>) {
            co_await std::move(task);
        } else {
            Result result = co_await std::move(task);
            co_return result;
        }
    }

    Closure m_closure;
};

template <typename Closure>
CoroutineLambda<Closure> coroutineLambda(Closure closure)
{
    return CoroutineLambda<Closure>(std::move(closure));
}
