#pragma once

// Runs a task to its end in a nested event loop and returns its result or rethrows its error.
// QCoro::waitFor of QCoro 0.8 never returns when the task throws; use this one instead.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>

template <typename T>
T waitForTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void waitForTask(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}
