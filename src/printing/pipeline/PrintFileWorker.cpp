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

void PrintFileWorker::post(std::function<void()> work, const QString &path)
{
    if (path.isEmpty()) {
        m_pool.start(std::move(work));
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        ++m_pending[path];
    }
    m_pool.start([this, path, work = std::move(work)] {
        work();
        finished(path);
    });
}

void PrintFileWorker::finished(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_pending.find(path);
    if (it != m_pending.end() && --*it <= 0)
        m_pending.erase(it);
}

bool PrintFileWorker::settled(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return !m_pending.contains(path);
}

void PrintFileWorker::waitForIdle() { m_pool.waitForDone(); }
