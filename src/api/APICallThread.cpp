#include "APICallThread.h"

#include <QThread>

namespace {
// The call thread and the object that receives its work; started on first use and kept for the
// life of the process, so a call never pays for a thread's start or a new connection.
struct CallThread {
    QThread thread;
    QObject *receiver = ThreadHandoff::newCallReceiver();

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
    ThreadHandoff::postAhead(callThread().receiver, std::move(work));
}
