/*
 * Carries a finished result's wake from a worker thread to the coroutine's own thread. finish()
 * publishes the flag, then postAhead() wraps a function in a CallEvent for a receiver, and the
 * event loop of that receiver's thread runs it. The value and error must be written before
 * finish() is called.
 */
#include "ThreadHandoff.h"

#include <QCoreApplication>
#include <QEvent>

#include "core/AddressSanitized.h"
#ifdef NIMBREL_ADDRESS_SANITIZED
#include <sanitizer/lsan_interface.h>
#define NIMBREL_KEEPS_ON_PURPOSE(object) __lsan_ignore_object(object)
#endif
#ifndef NIMBREL_KEEPS_ON_PURPOSE
#define NIMBREL_KEEPS_ON_PURPOSE(object) static_cast<void>(object)
#endif

namespace {
// One posted function, run by the receiver it was posted to.
class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> function) : QEvent(type()), m_function(std::move(function)) {}
    static QEvent::Type type()
    {
        // Registered once per process, so the constructor and the receiver's check compare the
        // same number.
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    void run() { m_function(); }

private:
    std::function<void()> m_function;
};

class CallReceiver : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() != CallEvent::type())
            return QObject::event(event);
        static_cast<CallEvent *>(event)->run();
        return true;
    }
};
} // namespace

namespace ThreadHandoff {

QObject *wakeReceiver()
{
    static thread_local QObject *receiver = [] {
        auto *made = new CallReceiver;
        // Kept when its thread ends, on purpose (see the header): the leak check is told so.
        NIMBREL_KEEPS_ON_PURPOSE(made);
        return made;
    }();
    return receiver;
}

QObject *newCallReceiver() { return new CallReceiver; }

void postAhead(QObject *receiver, std::function<void()> function)
{
    QCoreApplication::postEvent(receiver, new CallEvent(std::move(function)), Qt::HighEventPriority);
}

void finish(std::shared_ptr<Base> handoff, QObject *receiver)
{
    // Pairs with the acquire load in await_ready(): a waiter that sees true also sees the result
    // written before.
    handoff->finished.store(true, std::memory_order_release);
    postAhead(receiver, [handoff] {
        // Empty when the waiter never suspended or its frame is gone.
        if (auto handle = std::exchange(handoff->waiting, {}))
            handle.resume();
    });
}

} // namespace ThreadHandoff
