/*
 * Tracks work during which an update must not be opened. One gate hands out a single lease at a
 * time, for a remark run or an account transition; the other keeps a set of named busy sources.
 * Both post the same notification after a change, which carries no state, so a listener has to ask
 * the gates again. The update check combines the two.
 */
#include "ExecutionGates.h"

#include "core/FlexibleValues.h"
#include "platform/BundleInfo.h"
#include "platform/NotificationCenter.h"

const QString MerchantRemarkExecutionGate::changedNotification =
    BundleInfo::bundleIdentifier() + QStringLiteral(".update-business-gate-did-change");

namespace {
void postChange() { NotificationCenter::defaultCenter().post(MerchantRemarkExecutionGate::changedNotification); }
} // namespace

QString MerchantRemarkExecutionGate::Lease::remarkUserId() const
{
    const auto *remark = std::get_if<Remark>(&m_kind);
    return remark ? remark->userId : QString();
}

QString MerchantRemarkExecutionGate::Lease::remarkRequestId() const
{
    const auto *remark = std::get_if<Remark>(&m_kind);
    return remark ? remark->requestId : QString();
}

MerchantRemarkExecutionGate &MerchantRemarkExecutionGate::shared()
{
    static MerchantRemarkExecutionGate gate;
    return gate;
}

std::optional<MerchantRemarkExecutionGate::Lease> MerchantRemarkExecutionGate::begin(Lease::Kind kind)
{
    if (m_activeLease)
        return std::nullopt;
    Lease lease;
    // The fresh id makes each lease distinct, so finish can tell the current holder from an
    // earlier one with the same user and request.
    lease.m_id = QUuid::createUuid();
    lease.m_kind = std::move(kind);
    m_activeLease = lease;
    postChange();
    return lease;
}

std::optional<MerchantRemarkExecutionGate::Lease> MerchantRemarkExecutionGate::beginAccountTransition()
{
    return begin(Lease::AccountTransition{});
}

std::optional<MerchantRemarkExecutionGate::Lease> MerchantRemarkExecutionGate::beginRemarkExecution(
    const QString &userId, const QString &requestId)
{
    return begin(Lease::Remark{trimmedUnicode(userId), trimmedUnicode(requestId)});
}

void MerchantRemarkExecutionGate::finish(const Lease &lease)
{
    // A lease that is no longer current, or is finished twice, changes nothing and posts nothing.
    if (!m_activeLease || !(*m_activeLease == lease))
        return;
    m_activeLease.reset();
    postChange();
}

bool MerchantRemarkExecutionGate::isRemarkExecutionActive() const
{
    return m_activeLease && std::holds_alternative<Lease::Remark>(m_activeLease->m_kind);
}

AppUpdateBusinessGate &AppUpdateBusinessGate::shared()
{
    static AppUpdateBusinessGate gate;
    return gate;
}

void AppUpdateBusinessGate::setBusy(bool busy, const QString &source)
{
    const QString trimmed = trimmedUnicode(source);
    if (trimmed.isEmpty())
        return;
    if (busy) {
        // Sources form a set, not a count: marking "a" busy twice and then freeing it once leaves
        // it free.
        if (m_busySources.contains(trimmed))
            return;
        m_busySources.insert(trimmed);
    } else if (!m_busySources.remove(trimmed)) {
        return;
    }
    postChange();
}

bool AppUpdateBusinessGate::isUpdateDeferred()
{
    return MerchantRemarkExecutionGate::shared().isOccupied() || shared().isBusy();
}

QString BusySourceGuard::uniqueSource(const QString &prefix)
{
    // Only the UUID part is upper-cased; the prefix stays as given.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
