#pragma once

#include "sellercenter/MerchantRemarkRunRecords.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"

#include <QString>
#include <optional>

// A remark run the application quit in the middle of: what it had done, what is to check (the
// write in flight among them) and whom it never tried, kept in a small private file per account
// until the merchant has seen it on the remark page. UI thread only.
namespace OrderRemarkKeptRun {
// The item status of a buyer the run never reached.
inline const QString notTriedStatus = MerchantRemarkUnavailableExecutor::notTriedStatus;
// Larger files are not read.
inline constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

struct Kept {
    OrderRemarkPlatform platform = OrderRemarkPlatform::tiktok;
    QString batchName;
    qint64 totalBuyers = 0;
    // Stopped by the quit; its items in run order, then the buyers not tried.
    MerchantRemarkExecutionResult result;
};

// The file of the account's kept run; empty without a support folder.
QString path(const QString &userId);
// Written whole and flushed to the disk before it replaces an earlier one. False when it could not be.
bool save(const QString &userId, const Kept &kept);
std::optional<Kept> load(const QString &userId);
void discard(const QString &userId);
} // namespace OrderRemarkKeptRun
