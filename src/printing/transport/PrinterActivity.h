#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>

class PrinterServiceLease;

// Who holds one printer service's printer: any number of print leases, or one configuration
// lease, never both. Safe to use from any thread.
class PrinterActivity : public std::enable_shared_from_this<PrinterActivity> {
public:
    static std::shared_ptr<PrinterActivity> create();

    // Throws PrinterError::operationFailed (busy) without changing anything.
    std::shared_ptr<PrinterServiceLease> acquire(bool configuration);

    int users() const;
    bool configuring() const;

private:
    PrinterActivity() = default;
    mutable std::mutex m_lock;
    int m_users = 0;
    bool m_configuring = false;
};

// Holding of the printer. Finishing it again, or dropping it, gives the holding back once.
class PrinterServiceLease {
public:
    explicit PrinterServiceLease(std::function<void()> release) : m_release(std::move(release)) {}
    ~PrinterServiceLease() { finish(); }
    PrinterServiceLease(const PrinterServiceLease &) = delete;
    PrinterServiceLease &operator=(const PrinterServiceLease &) = delete;

    void finish();

private:
    std::mutex m_lock;
    std::function<void()> m_release;
};
