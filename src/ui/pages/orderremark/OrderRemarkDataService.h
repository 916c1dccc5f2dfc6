#pragma once

#include "core/CancellationToken.h"
#include "models/DashboardModels.h"
#include "sellercenter/RemarkComposer.h"
#include "services/DomainServices.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

class UserDefaults;

struct OrderRemarkBatchPage {
    QList<SortBatchItem> batches;
    qint64 total = 0;
    qint64 totalPages = 1;
};

struct OrderRemarkTagPage {
    QList<OrderRemarkSourceRow> rows;
    qint64 total = 0;
    qint64 totalPages = 1;
};

// What the remark page reads from the service; tests give the page model another one.
class OrderRemarkDataServicing {
public:
    virtual ~OrderRemarkDataServicing() = default;
    virtual QCoro::Task<OrderRemarkBatchPage> fetchBatchPage(QString userId, OrderRemarkPlatform platform, OrderRemarkBatchTab tab,
                                                             qint64 pageIndex, qint64 pageSize,
                                                             CancellationToken cancellation) const = 0;
    virtual QCoro::Task<OrderRemarkTagPage> fetchTagPage(QString userId, QString batchId, OrderRemarkPlatform platform,
                                                         qint64 pageIndex, qint64 pageSize, QString searchKey,
                                                         std::optional<qint64> updatedWithinDays,
                                                         CancellationToken cancellation) const = 0;
    virtual QCoro::Task<QList<OrderRemarkSourceRow>> fetchAllTags(QString userId, QString batchId, OrderRemarkPlatform platform,
                                                                  qint64 pageSize, std::optional<qint64> updatedWithinDays,
                                                                  CancellationToken cancellation) const = 0;
};

// A batch too large to read for one run: refused before the first write.
class OrderRemarkBatchTooLargeError : public AppError {
public:
    OrderRemarkBatchTooLargeError();
};

// Sorting batches and tag rows through the API client; stateless, one POST per page.
class OrderRemarkDataService : public OrderRemarkDataServicing {
public:
    explicit OrderRemarkDataService(PickService pickService) : pickService(std::move(pickService)) {}

    // A first answer claiming more pages than this makes fetchAllTags refuse the run: the
    // page count is taken from the server's word and would otherwise have no bound.
    static constexpr qint64 maxRunPages = 200;
    static const QString tooLargeMessage;

    QCoro::Task<OrderRemarkBatchPage> fetchBatchPage(QString userId, OrderRemarkPlatform platform, OrderRemarkBatchTab tab,
                                                     qint64 pageIndex, qint64 pageSize,
                                                     CancellationToken cancellation) const override;
    QCoro::Task<OrderRemarkTagPage> fetchTagPage(QString userId, QString batchId, OrderRemarkPlatform platform, qint64 pageIndex,
                                                 qint64 pageSize, QString searchKey, std::optional<qint64> updatedWithinDays,
                                                 CancellationToken cancellation) const override;
    QCoro::Task<QList<OrderRemarkSourceRow>> fetchAllTags(QString userId, QString batchId, OrderRemarkPlatform platform,
                                                          qint64 pageSize, std::optional<qint64> updatedWithinDays,
                                                          CancellationToken cancellation) const override;

    static LiveTagPageRequest tagRequest(const QString &userId, const QString &batchId, OrderRemarkPlatform platform,
                                         qint64 pageIndex, qint64 pageSize, const QString &searchKey,
                                         std::optional<qint64> updatedWithinDays);
    // Lenient page count: the larger of the total's ceiling and the server's own count, at least 1.
    static qint64 totalPages(const PageCounters &counters, qint64 pageSize);
    static OrderRemarkTagPage makeTagPage(const PageResponse<LiveTagItem> &answer, qint64 pageSize);
    static QString liveType(OrderRemarkPlatform platform);

    PickService pickService;
};

// The platform and the remark fields of each signed-in user, in the user defaults.
class OrderRemarkPreferenceStore {
public:
    explicit OrderRemarkPreferenceStore(UserDefaults &defaults) : defaults(&defaults) {}

    OrderRemarkPlatform platform(const QString &userId) const;
    void savePlatform(OrderRemarkPlatform platform, const QString &userId) const;
    QList<RemarkField> fields(const QString &userId) const;
    void saveFields(const QList<RemarkField> &fields, const QString &userId) const;
    static std::optional<QString> scopedKey(const QString &prefix, const QString &userId);

    static const QString platformPrefix; // "nimbrel.remark-platform"
    static const QString fieldsPrefix;   // "nimbrel.remark-fields"

    UserDefaults *defaults;
};
