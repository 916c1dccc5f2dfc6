#pragma once

// The small services that call the room, live, settings, pick, dashboard, blacklist and profile
// endpoints. Each holds only an API client; every APIError passes through unchanged. Ids joined
// into a path are encoded as one path segment; an empty, "." or ".." id is refused before sending.

#include "api/APIClient.h"
#include "core/AppError.h"
#include "core/CommentError.h"
#include "models/AccountModels.h"
#include "models/DashboardModels.h"
#include "models/LiveModels.h"
#include "models/CommentModels.h"
#include "models/SettingsModels.h"

#include <QTimeZone>


class SettingsService {
public:
    explicit SettingsService(APIClient apiClient) : apiClient(std::move(apiClient)) {}
    QCoro::Task<QList<RoomListItem>> getRooms(QString userId) const;
    QCoro::Task<void> deleteRoom(QString id) const;
    QCoro::Task<RoomSetting> getRoomSetting(QString id) const;
    QCoro::Task<QList<TagTemplateItem>> getTagTemplates(QString userId) const;
    QCoro::Task<TagTemplateDetail> getTagTemplate(QString id) const;
    QCoro::Task<void> deleteTagTemplate(QString id) const;
    QCoro::Task<QList<CommentRule>> getCommentTemplate(QString id) const;
    QCoro::Task<void> deleteCommentTemplate(QString id) const;
    QCoro::Task<QList<CommentMappingItem>> getMappings(QString userId) const;
    QCoro::Task<void> deleteMapping(QString id) const;
    QCoro::Task<BlacklistSetting> getBlacklistSetting(QString userId) const;

    APIClient apiClient;
};

class PickService {
public:
    explicit PickService(APIClient apiClient) : apiClient(std::move(apiClient)) {}
    // The spreadsheet of one sorting batch; the suggested file name comes back as a plain base name.
    QCoro::Task<APIDownload> exportSortBatch(QString id, std::optional<QString> language, QTimeZone timeZone) const;

    // The export path with its query; exposed for the page and the tests.
    static QString exportPath(const QString &id, const QString &language, const QTimeZone &timeZone);
    // The stored interface language, else the system's first preferred one, normalized to a catalog code.
    static QString defaultLanguage();
    static QString normalizeLanguage(const std::optional<QString> &code);
    // A name offered by the server reduced to a plain base name; absent when nothing usable remains.
    static std::optional<QString> safeFileName(const std::optional<QString> &suggested);

    APIClient apiClient;
};

class LiveRoomsService {
public:
    explicit LiveRoomsService(APIClient apiClient) : apiClient(std::move(apiClient)) {}
    QCoro::Task<QList<RoomListItem>> queryRoomsByUserId(QString userId) const;
    QCoro::Task<RoomPrintConfigResponse> getUserRoomPostage(QString userRoomId) const;
    QCoro::Task<void> finishLive(QString id) const;
    // Posts the live print request unchanged; a request that carries a Facebook source (a
    // non-null "facebookSource" member) is refused with CommentError and nothing is sent.
    QCoro::Task<QStringList> buildLegacyPrintCommands(QJsonValue request) const;
    QCoro::Task<LiveRecordResponse> startLive(StartLiveRequest request) const;
    QCoro::Task<void> updateRoomInfo(UpdateRoomInfoRequest request) const;
    // A cancelled request ends as a CancellationError.
    QCoro::Task<LiveCommentUserContextResponse>
    getLiveDanmuUserContext(LiveCommentUserContextRequest request,
                            CancellationToken cancellation = CancellationToken::none()) const;
    QCoro::Task<void> updateRoomTagTemplate(UpdateRoomTagTemplateRequest request) const;
    QCoro::Task<void> updateRoomCommentTemplates(UpdateRoomCommentTemplatesRequest request) const;

    static const QString facebookLegacyPrintMessage;
    static const QString facebookSourceKey;
    APIClient apiClient;
};

class DashboardService {
public:
    explicit DashboardService(APIClient apiClient) : apiClient(std::move(apiClient)) {}
    // A cancelled token ends the call (and aborts its request) as a cancellation.
    QCoro::Task<QList<RoomListItem>> queryRoomsByUserId(QString userId,
                                                        CancellationToken cancellation = CancellationToken::none()) const;
    QCoro::Task<UserStatsResponse> currentUserStats(CancellationToken cancellation = CancellationToken::none()) const;
    QCoro::Task<TrendResponse> tagTrend(TrendRequest request,
                                        CancellationToken cancellation = CancellationToken::none()) const;
    QCoro::Task<SortBatchAggregate> latestSortBatch(QString liveType,
                                                    CancellationToken cancellation = CancellationToken::none()) const;
    // The merchant's own list for a non-empty user id, else the global list.
    QCoro::Task<PageResponse<BlacklistItem>> shortBlacklist(QString userId,
                                                            CancellationToken cancellation = CancellationToken::none()) const;

    APIClient apiClient;
};

class BlacklistService {
public:
    explicit BlacklistService(APIClient apiClient) : apiClient(std::move(apiClient)) {}
    QCoro::Task<BlacklistItem> getBlackById(QString id) const;
    QCoro::Task<void> deleteBlackDetail(QString id) const;
    QCoro::Task<PageResponse<BlacklistItem>> blacklistPage(BlacklistQueryRequest request,
                                                           CancellationToken cancellation = CancellationToken::none()) const;

    APIClient apiClient;
};

class ProfileService {
public:
    explicit ProfileService(APIClient apiClient) : apiClient(std::move(apiClient)) {}
    QCoro::Task<ProfileResponse> profile() const;

    APIClient apiClient;
};
