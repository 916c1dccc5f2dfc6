#include "CancellationToken.h"

#include "AppError.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable callbackDone;
    quint64 nextId = 0;
    std::map<quint64, std::function<void()>> callbacks;
    // The callback cancel() is running right now, and the thread running it.
    std::optional<quint64> running;
    std::thread::id cancellingThread;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

void CancellationToken::cancel() const
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->cancelled.exchange(true))
        return;
    m_state->cancellingThread = std::this_thread::get_id();
    // One at a time, so a registration dropped meanwhile is either not run at all or waited for.
    while (!m_state->callbacks.empty()) {
        auto first = m_state->callbacks.begin();
        m_state->running = first->first;
        {
            std::function<void()> callback = std::move(first->second);
            m_state->callbacks.erase(first);
            lock.unlock();
            callback();
        } // the callback and what it holds are gone before anyone is told it has finished
        lock.lock();
        m_state->running.reset();
        m_state->callbackDone.notify_all();
    }
}

bool CancellationToken::isCancelled() const { return m_state->cancelled.load(); }

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->cancelled.load()) {
        lock.unlock();
        callback();
        return {};
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    std::weak_ptr<State> weak = m_state;
    return std::shared_ptr<void>(nullptr, [weak, id](void *) {
        auto state = weak.lock();
        if (!state)
            return;
        std::unique_lock lock(state->mutex);
        if (state->callbacks.erase(id))
            return;
        // Running on another thread: wait, so that nothing the callback uses goes away under it.
        // A callback that drops its own registration does not wait for itself.
        if (state->running == id && state->cancellingThread != std::this_thread::get_id())
            state->callbackDone.wait(lock, [&] { return state->running != id; });
    });
}

CancellationToken CancellationToken::none() { return CancellationToken(); }
