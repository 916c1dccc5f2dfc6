#include "PrintWaits.h"

PrintWaitTimeoutError PrintWaitTimeoutError::printerNotAnswering()
{
    return PrintWaitTimeoutError(QStringLiteral("打印机长时间无响应，请检查打印机连接后重试"), false);
}

PrintWaitTimeoutError PrintWaitTimeoutError::printerStalledWhileSending()
{
    return PrintWaitTimeoutError(QStringLiteral("打印机长时间无响应，标签可能已部分打印，请核对后再处理"), true);
}

PrintWaitTimeoutError PrintWaitTimeoutError::turnNotReached()
{
    return PrintWaitTimeoutError(QStringLiteral("打印任务排队超时，请稍后重试"), false);
}

PrintWaitTimeoutError PrintWaitTimeoutError::serviceNotAnswering()
{
    return PrintWaitTimeoutError(QStringLiteral("服务长时间无响应，打印结果未知"), false);
}

PrintWakeWait::PrintWakeWait(PrintWakeTicket &ticket, std::optional<std::chrono::milliseconds> limit)
    : m_ticket(ticket), m_limit(limit)
{
}

PrintWakeWait::PrintWakeWait(const PrintWakeWait &other) : m_ticket(other.m_ticket), m_limit(other.m_limit)
{
    Q_ASSERT(!other.m_waiting);
}

PrintWakeWait::~PrintWakeWait() { QObject::disconnect(m_connection); }

void PrintWakeWait::await_suspend(std::coroutine_handle<> handle)
{
    m_waiting = handle;
    m_connection = QObject::connect(&m_ticket, &PrintWakeTicket::woken, &m_ticket, [this] { end(true); },
                                    Qt::DirectConnection);
    if (m_limit) {
        m_timer.emplace();
        m_timer->setSingleShot(true);
        QObject::connect(&*m_timer, &QTimer::timeout, &*m_timer, [this] { end(false); });
        m_timer->start(*m_limit);
    }
}

void PrintWakeWait::end(bool woken)
{
    QObject::disconnect(m_connection);
    if (m_timer)
        m_timer->stop();
    m_woken = woken;
    // The resumed waiter may end the frame this wait lives in: nothing of it is touched after.
    if (auto waiting = std::exchange(m_waiting, {}))
        waiting.resume();
}

QCoro::Task<void> PrintSubmitSlot::acquire(std::chrono::milliseconds limit)
{
    if (!m_busy) {
        m_busy = true;
        co_return;
    }
    auto ticket = std::make_shared<PrintWakeTicket>();
    m_waiters.append(ticket);
    co_await PrintWakeWait(*ticket, limit);
    // A grant that raced with the deadline still counts: the slot is ours.
    if (ticket->granted)
        co_return;
    m_waiters.removeOne(ticket);
    throw PrintWaitTimeoutError::turnNotReached();
}

void PrintSubmitSlot::release()
{
    if (m_waiters.isEmpty()) {
        m_busy = false;
        return;
    }
    auto next = m_waiters.takeFirst();
    next->granted = true;
    // Resumed from the event loop, so a long line of waiters never stacks up on one call stack.
    QMetaObject::invokeMethod(next.get(), [next] { Q_EMIT next->woken(); }, Qt::QueuedConnection);
}
