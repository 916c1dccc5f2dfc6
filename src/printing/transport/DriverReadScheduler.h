#pragma once

#include "printing/transport/BlockingCall.h"
#include "printing/transport/PrinterError.h"

#include <QSet>
#include <QString>

// Time-limited reads of the print system: each read runs off the caller's thread, the caller
// gives up after the time limit, a key is never read twice at once, and at most one listing, four
// detail reads and four job counts run together. A timed-out read keeps its key until its work
// has really returned.
class DriverReadScheduler {
public:
    static constexpr int kDefaultTimeLimitMs = 8000;
    static constexpr int kMaxDetailReads = 4;
    static constexpr int kMaxJobReads = 4;
    inline static const QString directoryKey = QStringLiteral("directory");
    inline static const QString jobsKeyPrefix = QStringLiteral("jobs:");

    explicit DriverReadScheduler(int timeLimitMs = kDefaultTimeLimitMs)
        : m_state(std::make_shared<State>()), m_timeLimitMs(timeLimitMs) {}

    // Throws the work's error, the time-out error or, at once, the busy error.
    template <typename T>
    QCoro::Task<T> read(QString key, std::function<T()> work)
    {
        admit(key);
        std::shared_ptr<State> state = m_state;
        return BlockingCall::run<T>(
            BlockingCall::hangablePool(), std::move(work), m_timeLimitMs,
            [] { return std::make_exception_ptr(PrinterError::operationFailed(PrinterTexts::readTimedOut)); },
            [state, key] {
                std::lock_guard guard(state->lock);
                state->running.remove(key);
            });
    }

    // Keys whose work has not returned yet.
    int runningCount() const;

private:
    struct State {
        mutable std::mutex lock;
        QSet<QString> running;
    };
    void admit(const QString &key);

    std::shared_ptr<State> m_state;
    int m_timeLimitMs;
};
