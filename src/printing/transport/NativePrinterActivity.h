#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>

class NativePrinterLease;

// Who holds one printer service's printer: any number of print leases, or one configuration
// lease, never both. Safe to use from any thread.
class NativePrinterActivity : public std::enable_shared_from_this<NativePrinterActivity> {
public:
    static std::shared_ptr<NativePrinterActivity> create();

    // Throws NativePrinterError::operationFailed (busy) without changing anything.
    std::shared_ptr<NativePrinterLease> acquire(bool configuration);

    int users() const;
    bool configuring() const;

private:
    NativePrinterActivity() = default;
    mutable std::mutex m_lock;
    int m_users = 0;
    bool m_configuring = false;
};

// Holding of the printer. Finishing it again, or dropping it, gives the holding back once.
class NativePrinterLease {
public:
    explicit NativePrinterLease(std::function<void()> release) : m_release(std::move(release)) {}
    ~NativePrinterLease() { finish(); }
    NativePrinterLease(const NativePrinterLease &) = delete;
    NativePrinterLease &operator=(const NativePrinterLease &) = delete;

    void finish();

private:
    std::mutex m_lock;
    std::function<void()> m_release;
};
