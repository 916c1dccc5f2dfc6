#include "APICallThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {
// One posted function, run by the receiver it was posted to.
class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> function) : QEvent(type()), m_function(std::move(function)) {}
    static QEvent::Type type()
    {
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

// The call thread and the object that receives its work; started on first use and kept for the
// life of the process, so a call never pays for a thread's start or a new connection.
struct CallThread {
    QThread thread;
    CallReceiver *receiver = new CallReceiver;

    CallThread()
    {
        thread.setObjectName(QStringLiteral("API calls"));
        receiver->moveToThread(&thread);
        thread.start();
    }
};

CallThread &callThread()
{
    static CallThread *made = new CallThread; // lives for the process
    return *made;
}
} // namespace

bool APICallThread::isCurrentThread() { return QThread::currentThread() == &callThread().thread; }

void APICallThread::start(std::function<void()> work)
{
    QCoreApplication::postEvent(callThread().receiver, new CallEvent(std::move(work)), Qt::HighEventPriority);
}

void APICallThread::finish(std::shared_ptr<HandoffBase> handoff, QObject *receiver)
{
    handoff->finished.store(true, std::memory_order_release);
    // Ahead of the events already waiting on the caller's thread: the caller is a print that
    // holds the printer's turn, and everything behind it waits for it.
    QCoreApplication::postEvent(receiver, new CallEvent([handoff] {
                                    if (auto handle = std::exchange(handoff->waiting, {}))
                                        handle.resume();
                                }),
                                Qt::HighEventPriority);
}

QObject *APICallThread::wakeReceiver()
{
    static thread_local QObject *receiver = new CallReceiver;
    return receiver;
}
