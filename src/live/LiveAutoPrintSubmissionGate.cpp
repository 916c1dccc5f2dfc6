#include "LiveAutoPrintSubmissionGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace {
// The resumption of the gate's next holder; dropped when the gate went meanwhile.
class PassEvent : public QEvent {
public:
    PassEvent(QObject *gate, std::coroutine_handle<> next) : QEvent(type()), gate(gate), next(next) {}
    static QEvent::Type type()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    QPointer<QObject> gate;
    std::coroutine_handle<> next;
};

class PassReceiver : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() != PassEvent::type())
            return QObject::event(event);
        auto *pass = static_cast<PassEvent *>(event);
        if (pass->gate)
            pass->next.resume();
        return true;
    }
};

// The UI thread's receiver of passes; never destroyed, as a pass may be posted until the end.
QObject *passReceiver()
{
    static thread_local QObject *receiver = new PassReceiver;
    return receiver;
}
} // namespace

void LiveAutoPrintSubmissionGate::release()
{
    if (m_waiters.empty()) {
        m_busy = false;
        return;
    }
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    // Ahead of the ordinary events waiting on the UI thread (comment intake, drawing): the printer
    // waits for nobody else while the next print is not yet under way.
    QCoreApplication::postEvent(passReceiver(), new PassEvent(&m_context, next), Qt::HighEventPriority);
}
