#pragma once

#include <functional>
#include <memory>

// A shared cancellation flag. Copies observe the same flag; cancel() runs the registered
// callbacks once, one after another, on the cancelling thread.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled; call after every resume.
    void throwIfCancelled() const;

    using Registration = std::shared_ptr<void>;
    // The callback runs at once when the token is already cancelled. Dropping the
    // returned registration unregisters it; once that returns, the callback is not running
    // (it is waited for when another thread runs it) and never will.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    // A token that is never cancelled.
    static CancellationToken none();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
