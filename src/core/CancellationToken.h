#pragma once

#include <functional>
#include <memory>

// A shared cancellation flag. Copies observe the same flag; cancel() runs the registered
// callbacks once, on the cancelling thread.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled; call after every resume.
    void throwIfCancelled() const;

    using Registration = std::shared_ptr<void>;
    // The callback runs at once when the token is already cancelled. Dropping the
    // returned registration unregisters it.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    // A token that is never cancelled.
    static CancellationToken none();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
