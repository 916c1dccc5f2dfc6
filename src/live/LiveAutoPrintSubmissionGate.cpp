#include "LiveAutoPrintSubmissionGate.h"

#include <QTimer>

void LiveAutoPrintSubmissionGate::release()
{
    if (m_waiters.empty()) {
        m_busy = false;
        return;
    }
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QTimer::singleShot(0, &m_context, [next] { next.resume(); });
}
