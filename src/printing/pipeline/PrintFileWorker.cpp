#include "PrintFileWorker.h"


PrintFileWorker::PrintFileWorker()
{
    // One thread per lane keeps the order; each stays while the process runs so a label never pays
    // its start.
    for (QThreadPool *lane : {&m_pool, &m_background}) {
        lane->setMaxThreadCount(1);
        lane->setExpiryTimeout(-1);
    }
}

PrintFileWorker::~PrintFileWorker()
{
    m_pool.waitForDone();
    m_background.waitForDone();
}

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
    start(std::move(work), path, m_pool);
}

void PrintFileWorker::postBackground(std::function<void()> work, const QString &path)
{
    if (path.isEmpty()) {
        m_background.start(std::move(work));
        return;
    }
    start(std::move(work), path, m_background);
}

void PrintFileWorker::start(std::function<void()> work, const QString &path, QThreadPool &preferred)
{
    // Handed over under the lock, so that a file's work reaches its lane in the order it was asked
    // for even when the lane's last piece of work for it is finishing meanwhile.
    QMutexLocker lock(&m_mutex);
    Pending &pending = m_pending[path];
    if (pending.count == 0)
        pending.lane = &preferred;
    ++pending.count;
    pending.lane->start([this, path, work = std::move(work)] {
        work();
        finished(path);
    });
}

void PrintFileWorker::finished(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_pending.find(path);
    if (it != m_pending.end() && --it->count <= 0)
        m_pending.erase(it);
}

bool PrintFileWorker::settled(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return !m_pending.contains(path);
}

void PrintFileWorker::waitForIdle()
{
    // Neither lane hands work to the other, so one wait each is enough.
    m_pool.waitForDone();
    m_background.waitForDone();
}
