/*
 * Counts print leases and flags a configuration lease under one mutex, handing out lease objects
 * whose callback undoes exactly what acquiring did.
 */
#include "printing/transport/NativePrinterActivity.h"

#include "printing/transport/NativePrinterError.h"

std::shared_ptr<NativePrinterActivity> NativePrinterActivity::create()
{
    // The constructor is private, so make_shared cannot reach it; shared ownership is needed
    // because acquire calls shared_from_this.
    return std::shared_ptr<NativePrinterActivity>(new NativePrinterActivity);
}

std::shared_ptr<NativePrinterLease> NativePrinterActivity::acquire(bool configuration)
{
    std::lock_guard guard(m_lock);
    // A configuration needs zero users, while a print lease is only stopped by a running
    // configuration.
    if (m_configuring || (configuration && m_users > 0))
        throw NativePrinterError::operationFailed(PrinterTexts::busy);
    if (configuration)
        m_configuring = true;
    else
        ++m_users;
    // The lease keeps the activity alive until it has given its holding back.
    std::shared_ptr<NativePrinterActivity> self = shared_from_this();
    return std::make_shared<NativePrinterLease>([self, configuration] {
        std::lock_guard inner(self->m_lock);
        if (configuration)
            self->m_configuring = false;
        else if (self->m_users > 0)
            --self->m_users;
    });
}

int NativePrinterActivity::users() const
{
    std::lock_guard guard(m_lock);
    return m_users;
}

bool NativePrinterActivity::configuring() const
{
    std::lock_guard guard(m_lock);
    return m_configuring;
}

void NativePrinterLease::finish()
{
    std::function<void()> release;
    {
        std::lock_guard guard(m_lock);
        release = std::move(m_release);
        // A moved-from std::function has an unspecified state, so it is cleared explicitly for the
        // next call to find nothing.
        m_release = nullptr;
    }
    if (release)
        release();
}
