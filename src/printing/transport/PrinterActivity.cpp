/*
 * Keeps printing and configuration apart with a user count and a flag, both changed under the same
 * lock when a lease is acquired and again when its callback runs.
 */
#include "printing/transport/PrinterActivity.h"

#include "printing/transport/PrinterError.h"

std::shared_ptr<PrinterActivity> PrinterActivity::create()
{
    return std::shared_ptr<PrinterActivity>(new PrinterActivity);
}

std::shared_ptr<PrinterServiceLease> PrinterActivity::acquire(bool configuration)
{
    std::lock_guard guard(m_lock);
    // The check precedes both changes, so a refused call leaves the state alone: with two users, a
    // configuration throws and the count stays 2.
    if (m_configuring || (configuration && m_users > 0))
        throw PrinterError::operationFailed(PrinterTexts::busy);
    if (configuration)
        m_configuring = true;
    else
        ++m_users;
    // The lease keeps the activity alive until it has given its holding back.
    std::shared_ptr<PrinterActivity> self = shared_from_this();
    return std::make_shared<PrinterServiceLease>([self, configuration] {
        std::lock_guard inner(self->m_lock);
        if (configuration)
            self->m_configuring = false;
        else if (self->m_users > 0)
            --self->m_users;
    });
}

int PrinterActivity::users() const
{
    std::lock_guard guard(m_lock);
    return m_users;
}

bool PrinterActivity::configuring() const
{
    std::lock_guard guard(m_lock);
    return m_configuring;
}

void PrinterServiceLease::finish()
{
    // The callback is taken out under the lease's lock but run after it is released, so the
    // activity's lock is never taken while this one is held, and a concurrent second call finds it
    // empty.
    std::function<void()> release;
    {
        std::lock_guard guard(m_lock);
        release = std::move(m_release);
        m_release = nullptr;
    }
    if (release)
        release();
}
