/*
 * Decides whether a read may start, by sorting its key into one of three kinds and counting the
 * running keys of that kind.
 */
#include "printing/transport/DriverReadScheduler.h"

namespace {

enum class ReadKind { directory, details, jobs };

ReadKind kindOf(const QString &key)
{
    if (key == DriverReadScheduler::directoryKey)
        return ReadKind::directory;
    if (key.startsWith(DriverReadScheduler::jobsKeyPrefix))
        return ReadKind::jobs;
    // Any key that is neither the directory key nor prefixed as a job count uses up a detail slot.
    return ReadKind::details;
}

} // namespace

void DriverReadScheduler::admit(const QString &key)
{
    // Counting and inserting share one lock, so two callers cannot both take the last slot.
    std::lock_guard guard(m_state->lock);
    const ReadKind kind = kindOf(key);
    int sameKind = 0;
    for (const QString &running : std::as_const(m_state->running))
        sameKind += kindOf(running) == kind ? 1 : 0;
    const int limit = kind == ReadKind::directory ? 1 : kind == ReadKind::jobs ? kMaxJobReads : kMaxDetailReads;
    if (m_state->running.contains(key) || sameKind >= limit)
        throw PrinterError::operationFailed(PrinterTexts::readRefused);
    m_state->running.insert(key);
}

int DriverReadScheduler::runningCount() const
{
    std::lock_guard guard(m_state->lock);
    return int(m_state->running.size());
}
