/*
 * Holds the value types of a remark run and the interfaces of what carries it out. A draft
 * describes a requested run, a snapshot adds the concrete remark entries and is what
 * MerchantRemarkExecutor::execute takes; progress is reported through a handler during the run and
 * a result comes back at the end. The snapshot, the result and the records nested in it convert to
 * and from JSON. Several decoders fill their struct by position, so the order of members matters.
 */
#pragma once

#include "sellercenter/MerchantRemarkSessionRegistry.h"
#include "sellercenter/RemarkComposer.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <functional>
#include <optional>

// The values index the name table behind toString and fromString; add or move a stage in both
// places.
enum class MerchantRemarkExecutionStage { preparing, loadingData, waitingForWorkbench, executing, finished, failed, cancelled };

namespace MerchantRemarkExecutionStages {
QString toString(MerchantRemarkExecutionStage stage);
// Gives nullopt for a name that is not one of the stages.
std::optional<MerchantRemarkExecutionStage> fromString(const QString &rawValue);
} // namespace MerchantRemarkExecutionStages

// Shares its first six members with the snapshot but holds only an expected count in place of the
// remark entries. It has no JSON form.
struct MerchantRemarkExecutionDraft {
    QString requestId, userId;
    OrderRemarkPlatform platform = OrderRemarkPlatform::tiktok;
    QString batchId, batchName;
    QList<RemarkField> fields;
    qint64 expectedCount = 0;
    // Empty when no number of days was given, which is distinct from 0.
    std::optional<qint64> updatedWithinDays;
    bool operator==(const MerchantRemarkExecutionDraft &) const = default;
};

// Carries its own copies of the fields and remark entries, so later changes to their source do not
// reach a run that uses it.
struct MerchantRemarkExecutionSnapshot {
    QString requestId, userId;
    OrderRemarkPlatform platform = OrderRemarkPlatform::tiktok;
    QString batchId, batchName;
    QList<RemarkField> fields;
    QList<OrderRemarkEntry> remarkMap;

    QJsonObject toJson() const;
    static MerchantRemarkExecutionSnapshot fromJson(const QJsonValue &json); // throws JsonDecodeError
    bool operator==(const MerchantRemarkExecutionSnapshot &) const = default;
};

// Plain counts that start at 0. In JSON all seven are required, and fromJson fills them in this
// order.
struct MerchantRemarkExecutionSummary {
    qint64 buyers = 0, matchedOrders = 0, updatedOrders = 0, skippedOrders = 0, failedBuyers = 0, failedOrders = 0, unknownOrders = 0;
    QJsonObject toJson() const;
    static MerchantRemarkExecutionSummary fromJson(const QJsonValue &json);
    bool operator==(const MerchantRemarkExecutionSummary &) const = default;
};

// Counts per reason; required in JSON and filled by position, like the summary.
struct MerchantRemarkFailureReasons {
    qint64 emptyBuyerId = 0, notFound = 0, other = 0;
    QJsonObject toJson() const;
    static MerchantRemarkFailureReasons fromJson(const QJsonValue &json);
    bool operator==(const MerchantRemarkFailureReasons &) const = default;
};

// Each count is optional so that one not reported can be told from one reported as 0.
struct MerchantRemarkResolvePathStats {
    std::optional<qint64> exactSearchHit, notFound, riskBlocked;
    QJsonObject toJson() const;
    static MerchantRemarkResolvePathStats fromJson(const QJsonValue &json);
    bool operator==(const MerchantRemarkResolvePathStats &) const = default;
};

// An empty riskBlocked means that nothing was stated, which is not the same as false.
struct MerchantRemarkRiskState {
    std::optional<bool> riskBlocked;
    std::optional<QString> riskStage, lastError;
    QJsonObject toJson() const;
    static MerchantRemarkRiskState fromJson(const QJsonValue &json);
    bool operator==(const MerchantRemarkRiskState &) const = default;
};

// Both the counts and the two nested records may be absent independently of each other.
struct MerchantRemarkExecutionMetrics {
    std::optional<qint64> preloadRequests, exactSearchRequests, remarkUpdateRequests, totalPlatformRequests;
    std::optional<MerchantRemarkResolvePathStats> pathStats;
    std::optional<MerchantRemarkRiskState> riskState;
    QJsonObject toJson() const;
    static MerchantRemarkExecutionMetrics fromJson(const QJsonValue &json);
    bool operator==(const MerchantRemarkExecutionMetrics &) const = default;
};

// fromJson fills these members by position: the strings first, then the counts.
struct MerchantRemarkItemResult {
    std::optional<QString> buyer, buyerName, status, reason;
    std::optional<qint64> matchedOrders, updatedOrders, skippedOrders;
    QJsonObject toJson() const;
    static MerchantRemarkItemResult fromJson(const QJsonValue &json);
    bool operator==(const MerchantRemarkItemResult &) const = default;
};

struct MerchantRemarkExecutionResult {
    // Kept as free text, not as a MerchantRemarkExecutionStage, and fromJson accepts any string
    // here.
    QString status;
    MerchantRemarkExecutionSummary summary;
    MerchantRemarkFailureReasons failureReasons;
    QString message;
    QList<MerchantRemarkItemResult> results;
    std::optional<MerchantRemarkExecutionMetrics> metrics;
    std::optional<QString> rawPayload;
    QJsonObject toJson() const;
    static MerchantRemarkExecutionResult fromJson(const QJsonValue &json);
    bool operator==(const MerchantRemarkExecutionResult &) const = default;
};

// A full state and not a difference: it carries the summary and failure reasons along with the
// position in the run, so a receiver can show the latest one without having kept those before it.
struct MerchantRemarkExecutionProgress {
    MerchantRemarkExecutionStage stage = MerchantRemarkExecutionStage::preparing;
    qint64 totalBuyers = 0, completedBuyers = 0, currentBuyer = 0;
    QString message;
    MerchantRemarkExecutionSummary summary;
    MerchantRemarkFailureReasons failureReasons;
    bool operator==(const MerchantRemarkExecutionProgress &) const = default;
};

using MerchantRemarkProgressHandler = std::function<void(const MerchantRemarkExecutionProgress &)>;

// What drives a remark run in the seller centre.
class MerchantRemarkExecutor {
public:
    // Virtual so that an implementation can be deleted through a pointer to this interface.
    virtual ~MerchantRemarkExecutor() = default;
    virtual QString executorName() const = 0;
    virtual void openWorkbench(const QString &userId, OrderRemarkPlatform platform) = 0;
    // The snapshot and handler are taken by value because a coroutine can outlive the call;
    // references to the caller's objects could dangle after the first suspension.
    virtual QCoro::Task<MerchantRemarkExecutionResult> execute(MerchantRemarkExecutionSnapshot snapshot,
                                                               MerchantRemarkProgressHandler onProgress) = 0;
    virtual void closeWorkbench(const QString &userId, OrderRemarkPlatform platform) = 0;
    virtual void requestCancellation() = 0;
    // Ends what the executor watches in the background and waits until it has ended: the
    // application quits, after which no event loop would let it end.
    virtual QCoro::Task<void> endWatching() { co_return; }
};

// Lets a caller ask about the open workbench without depending on the executor interface.
class MerchantRemarkWorkbenchStatusProviding {
public:
    virtual ~MerchantRemarkWorkbenchStatusProviding() = default;
    // Callers must handle nullopt, which stands for no shop identity to give.
    virtual std::optional<MerchantRemarkShopIdentity> workbenchShopIdentity(const QString &userId, OrderRemarkPlatform platform) const = 0;
    // Why the open workbench is not ready although the seller centre is signed in there (the
    // registry's refusal of the shop it shows), or empty.
    virtual QString workbenchProblem(const QString &, OrderRemarkPlatform) const { return {}; }
};

// A separate interface, so clearing can be offered without the rest of an executor.
class MerchantRemarkSessionClearing {
public:
    virtual ~MerchantRemarkSessionClearing() = default;
    // Asynchronous, so clearing is complete only once the task has finished. The user id is passed
    // by value so that it stays valid until then.
    virtual QCoro::Task<void> clearWorkbench(QString userId, OrderRemarkPlatform platform) = 0;
};
