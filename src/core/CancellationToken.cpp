#include "CancellationToken.h"

#include "AppError.h"

#include <atomic>
#include <map>
#include <mutex>

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    quint64 nextId = 0;
    std::map<quint64, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

void CancellationToken::cancel() const
{
    std::map<quint64, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled.exchange(true))
            return;
        callbacks.swap(m_state->callbacks);
    }
    for (auto &[id, callback] : callbacks)
        callback();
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
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->callbacks.erase(id);
        }
    });
}

CancellationToken CancellationToken::none() { return CancellationToken(); }
