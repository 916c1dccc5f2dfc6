#include "PrintFileWorker.h"

PrintFileWorker::PrintFileWorker()
{
    // One thread keeps the order; it stays while the process runs so a label never pays its start.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

PrintFileWorker::~PrintFileWorker() { m_pool.waitForDone(); }

PrintFileWorker &PrintFileWorker::shared()
{
    static PrintFileWorker worker;
    return worker;
}

void PrintFileWorker::post(std::function<void()> work) { m_pool.start(std::move(work)); }

void PrintFileWorker::waitForIdle() { m_pool.waitForDone(); }
