#include "LabelEncodingThread.h"

#include "core/ProcessEnd.h"

#include <QCoreApplication>

QThreadPool &LabelEncodingThread::lane()
{
    static QThreadPool *const made = [] {
        // Kept for the process, so that a label never pays the thread's start.
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        // A label still being encoded when the application quits finishes before the fonts and
        // caches it draws with are torn down; those not begun are never sent, so never drawn. A
        // label that does not finish in time (its drawing held) ends with the process, as the
        // application object ends and before those fonts go: it would draw with them after.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [pool] {
                pool->clear();
                pool->waitForDone(LabelEncodingThread::quitWaitMs);
            });
            qAddPostRoutine([] {
                if (lane().waitForDone(0))
                    return;
                // After the other post routines (the history's threads end there, in order): one
                // added now runs once they have run.
                qAddPostRoutine([] {
                    if (!lane().waitForDone(0))
                        ProcessEnd::now("a label still being encoded");
                });
            });
        }
        return pool;
    }();
    return *made;
}

void LabelEncodingThread::waitForIdle() { lane().waitForDone(); }

QCoro::Task<EncodedPrintJob> LabelEncodingThread::encode(PrintEngine engine, ResolvedPrintJobV3 job,
                                                          PrinterProfile profile)
{
    auto handoff = std::make_shared<ThreadHandoff::Slot<EncodedPrintJob>>();
    lane().start([handoff, receiver = ThreadHandoff::wakeReceiver(), engine = std::move(engine), job = std::move(job),
                  profile = std::move(profile)]() mutable {
        try {
            handoff->value.emplace(engine.encode(job, profile));
        } catch (...) {
            handoff->error = std::current_exception();
        }
        ThreadHandoff::finish(std::move(handoff), receiver);
    });
    co_await ThreadHandoff::Awaiter{*handoff};
    if (handoff->error)
        std::rethrow_exception(handoff->error);
    co_return std::move(*handoff->value);
}
