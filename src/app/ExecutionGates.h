#pragma once

#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

// Keeps one seller-centre remark run and one logout from overlapping. UI thread only.
class MerchantRemarkExecutionGate {
public:
    class Lease {
    public:
        QUuid id() const { return m_id; }
        bool operator==(const Lease &) const = default;

    private:
        friend class MerchantRemarkExecutionGate;
        struct Remark {
            QString userId;
            QString requestId;
            bool operator==(const Remark &) const = default;
        };
        struct AccountTransition {
            bool operator==(const AccountTransition &) const = default;
        };
        using Kind = std::variant<Remark, AccountTransition>;
        QUuid m_id;
        Kind m_kind;

    public:
        // For tests of the trimming rule.
        QString remarkUserId() const;
        QString remarkRequestId() const;
    };

    static MerchantRemarkExecutionGate &shared();
    static const QString changedNotification;

    std::optional<Lease> beginAccountTransition();
    std::optional<Lease> beginRemarkExecution(const QString &userId, const QString &requestId);
    void finish(const Lease &lease);
    bool isOccupied() const { return m_activeLease.has_value(); }
    bool isRemarkExecutionActive() const;

private:
    // Takes the gate for a lease of `kind` when it is free.
    std::optional<Lease> begin(Lease::Kind kind);
    std::optional<Lease> m_activeLease;
};

// Gives a lease back when it leaves scope, so every way out of the holder frees the gate once.
class ExecutionLeaseGuard {
public:
    explicit ExecutionLeaseGuard(MerchantRemarkExecutionGate::Lease lease) : m_lease(std::move(lease)) {}
    ~ExecutionLeaseGuard() { MerchantRemarkExecutionGate::shared().finish(m_lease); }
    ExecutionLeaseGuard(const ExecutionLeaseGuard &) = delete;
    ExecutionLeaseGuard &operator=(const ExecutionLeaseGuard &) = delete;

private:
    MerchantRemarkExecutionGate::Lease m_lease;
};

// Named busy sources that keep a downloaded update from opening. UI thread only.
class AppUpdateBusinessGate {
public:
    static AppUpdateBusinessGate &shared();
    void setBusy(bool busy, const QString &source);
    bool isBusy() const { return !m_busySources.isEmpty(); }
    const QSet<QString> &busySources() const { return m_busySources; }
    // What the updater asks before it opens an update.
    static bool isUpdateDeferred();

private:
    QSet<QString> m_busySources;
};

// Marks a source busy for its own lifetime; the source is freed once on every way out.
class BusySourceGuard {
public:
    explicit BusySourceGuard(QString source) : m_source(std::move(source))
    {
        AppUpdateBusinessGate::shared().setBusy(true, m_source);
    }
    ~BusySourceGuard() { AppUpdateBusinessGate::shared().setBusy(false, m_source); }
    BusySourceGuard(const BusySourceGuard &) = delete;
    BusySourceGuard &operator=(const BusySourceGuard &) = delete;
    // A per-operation source: prefix plus a new UUID text.
    static QString uniqueSource(const QString &prefix);

private:
    QString m_source;
};
