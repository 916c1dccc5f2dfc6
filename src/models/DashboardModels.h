#pragma once

// Rooms, pages, blacklist entries, sorting batches and statistics as the service lists them,
// and the request bodies that ask for them.

#include "JsonReaders.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct RoomListItem {
    std::optional<QString> id;
    std::optional<QString> roomName;
    std::optional<QString> roomNumber;
    std::optional<QString> roomUrl;
    std::optional<QString> liveType;
    std::optional<QString> liveSession;
    std::optional<QString> eid;
    std::optional<QString> platformKey;
    std::optional<QString> authVerifiedTime;
    std::optional<QString> ksWsPath;
    std::optional<QString> wsPath;

    static RoomListItem fromJson(const QJsonValue &json);
    static std::optional<QString> decodeLiveSession(const QJsonObject &object);

    // The name of a room with neither name nor number ("直播间"), also as records keep it.
    static inline const QString namelessDisplayName = QStringLiteral("直播间");
    QString displayName() const;
    // Neither a name nor a number: `displayName` is then the placeholder, which a view shows in
    // the merchant's language (a name the merchant gave is never looked up).
    bool isNameless() const;
    QString handle() const;
    QString identityFieldName() const;
    QString identitySummary() const;
    RoomListItem replacingRoomURL(const std::optional<QString> &url) const;
};

// The page envelope of every paged list.
struct PageCounters {
    std::optional<qint64> total, totalCount, count, pages, totalPages, pageTotal, pageCount;

    static PageCounters fromObject(const QJsonObject &object);
    qint64 resolvedTotal() const;
    qint64 resolvedPageCount(qint64 pageSize) const;
};

template <typename T>
struct PageResponse : PageCounters {
    std::optional<QList<T>> list;

    QList<T> rows() const { return list.value_or(QList<T>()); }
    static PageResponse fromJson(const QJsonValue &json)
    {
        const QJsonObject object = JsonReaders::requireObject(json);
        PageResponse page;
        page.list = JsonReaders::optionalList<T>(object, QStringLiteral("list"), &T::fromJson);
        static_cast<PageCounters &>(page) = PageCounters::fromObject(object);
        return page;
    }
};

struct LiveTagItem {
    std::optional<QString> id, tagId, orderName, orderNameId, shortId, danmuUserId, remarkBuyerId;
    std::optional<QString> orderNumber, orderIndex, orderAmounts, orderCount, orderAmountDetails; // lenient
    std::optional<QString> createdTime, updatedTime;
    std::optional<bool> isBackList;

    static LiveTagItem fromJson(const QJsonValue &json);
};

struct TagTemplateItem {
    std::optional<QString> id, templateName, tagTemplateName, templateLayout;
    static TagTemplateItem fromJson(const QJsonValue &json);
};

struct CommentMappingItem {
    std::optional<QString> id, danmuMappingName, danmuMappingElement;
    static CommentMappingItem fromJson(const QJsonValue &json);
};

// The kinds of a blacklist entry or event, as the service records them: one table for every page
// that sends or shows them.
namespace BlackType {
inline const QString runaway = QStringLiteral("2");   // 跑单: ordered and did not pay, with the amount
inline const QString malicious = QStringLiteral("1"); // 恶意: malicious ordering, no amount
}

struct BlacklistDetailItem {
    std::optional<QString> id, orderName, blackType, skipBillAmount, blackRemark, createdUser, updatedTime;
    static BlacklistDetailItem fromJson(const QJsonValue &json);
};

struct BlacklistItem {
    std::optional<QString> id, orderName, liveType, blackType;
    std::optional<qint64> blackLevel, skipBillCount;
    std::optional<QString> skipBillAmount, createdTime, updatedTime;
    std::optional<QList<BlacklistDetailItem>> blackDetailVoListde;
    std::optional<QList<BlacklistDetailItem>> blackDetailVoList;

    static BlacklistItem fromJson(const QJsonValue &json);
    // The first of the two event keys that was present.
    QList<BlacklistDetailItem> details() const;
};

struct SortBatchItem {
    std::optional<QString> id, batchName, sortStatus, liveType, createdTime;
    static SortBatchItem fromJson(const QJsonValue &json);
    bool isCompleted() const { return sortStatus == QStringLiteral("1"); }
};

struct SortBatchAggregate {
    std::optional<SortBatchItem> notComplete;
    std::optional<PageResponse<SortBatchItem>> historyCompletedPage;
    static SortBatchAggregate fromJson(const QJsonValue &json);
};

struct SortSettingResponse {
    std::optional<QString> id, shelfNumberRange;
    std::optional<qint64> isRefreshIndexNumber;
    static SortSettingResponse fromJson(const QJsonValue &json);
    bool refreshesIndexNumber() const { return isRefreshIndexNumber == 1; }
};

struct LiveRecordResponse {
    std::optional<QString> id, liveRecordId, sortBatchId;
    static LiveRecordResponse fromJson(const QJsonValue &json);
    QString resolvedLiveRecordId() const;
    QString resolvedSortBatchId() const;
};

struct UserStatsResponse {
    std::optional<qint64> printedTagCount, orderCount, userRoomCount, tagTemplateCount, blackListCount;
    static UserStatsResponse fromJson(const QJsonValue &json);
};

struct TrendRequest {
    QString startTime;
    QString endTime;
    QJsonValue toJson() const;
};

struct TrendSeries {
    std::optional<QString> name;
    QList<double> data;
    static TrendSeries fromJson(const QJsonValue &json);
    // The name, or a new random text for every read of an unnamed series.
    QString identity() const;
};

struct TrendResponse {
    std::optional<QStringList> legend;
    std::optional<QStringList> xAxis;
    std::optional<QList<TrendSeries>> series;
    static TrendResponse fromJson(const QJsonValue &json);
};

// Paging bodies.
struct PageRequest {
    qint64 pageIndex = 1;
    qint64 pageSize = 20;
    std::optional<QString> liveType;
    QJsonValue toJson() const;
};

struct BlacklistPageRequest {
    qint64 pageIndex = 1;
    qint64 pageSize = 20;
    std::optional<QString> userId;
    QJsonValue toJson() const;
};

struct TemplatePageRequest {
    qint64 pageIndex = 1;
    qint64 pageSize = 100;
    QString userId;
    QJsonValue toJson() const;
};

struct BlacklistQueryRequest {
    qint64 pageIndex = 1;
    qint64 pageSize = 20;
    std::optional<QString> userId;
    QString orderName;
    QString blackLevel;
    QString liveType;
    QJsonValue toJson() const;
};

// Sorting batch request bodies.
struct SortBatchListRequest {
    qint64 pageIndex = 1;
    qint64 pageSize = 20;
    QString userId;
    QString liveType;
    QJsonValue toJson() const;
};

struct LiveTagPageRequest {
    qint64 pageIndex = 1;
    qint64 pageSize = 20;
    QString userId;
    QString sortBatchId;
    QString searchKey;
    QString orderColumnKey;
    QString orderType;
    std::optional<QString> remarkPlatform;
    std::optional<qint64> updatedWithinDays;
    QJsonValue toJson() const;
};

struct AddBlackRequest {
    QString userId, liveType, tagId, blackType, blackRemark, skipBillAmount;
    QJsonValue toJson() const;
};
