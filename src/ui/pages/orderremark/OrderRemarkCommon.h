/*
 * Small conversions for the page model: narrowing counts, cleaning a batch id, filling a progress
 * record and telling a cancelled run from a failed one.
 */
#pragma once

// What the files of the order remark page model share: a few small helpers.

#include "core/AppError.h"
#include "sellercenter/MerchantRemarkRunRecords.h"
#include "sellercenter/SellerCenterBridge.h"
#include "models/DashboardModels.h"

#include <QString>
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace OrderRemarkCommon {
// Saturates instead of wrapping: 3000000000 becomes 2147483647.
inline int remarkToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

inline QString remarkTrimmedId(const std::optional<SortBatchItem> &batch)
{
    return batch && batch->id ? batch->id->trimmed() : QString();
}

inline MerchantRemarkExecutionProgress remarkProgress(MerchantRemarkExecutionStage stage, qint64 total, qint64 done, const QString &message)
{
    MerchantRemarkExecutionProgress p;
    p.stage = stage;
    p.totalBuyers = total;
    p.completedBuyers = done;
    // The count done serves as the current buyer too, so it is 0 until the first one is done.
    p.currentBuyer = done;
    p.message = message;
    return p;
}

// The failure must hold an exception, since rethrowing a null pointer is undefined. Executor
// errors of another kind, and unrelated exceptions, give false.
inline bool remarkIsExecutorCancel(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MerchantRemarkExecutorError &error) {
        return error.kind() == MerchantRemarkExecutorError::Kind::cancelled;
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
    }
    return false;
}
} // namespace OrderRemarkCommon
