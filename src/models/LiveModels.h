/*
 * These are plain value structs: requests are filled by the caller and only written, through
 * toJson(), while answers are only read, through a static fromJson(). Optional members tell a
 * value that was absent or null from one that was sent empty. To start a live, a LiveStartContext
 * is made first and then stored in the StartLiveRequest that carries it.
 */
#pragma once

// Records exchanged around one live: start, commenter context, room info and room print configuration.

#include "DashboardModels.h"

#include <QMetaType>
#include <QSet>

struct LiveStartContext {
    QString clientInstanceId, clientSessionId, startRequestId, deviceName;
    // A fresh context of this installation (its client instance id) and host.
    static LiveStartContext make();
    // Compares all four members, so two results of make() differ through their fresh ids.
    bool operator==(const LiveStartContext &) const = default;
};

struct StartLiveRequest {
    QString userId, userRoomId, liveTitle;
    LiveStartContext context;
    static const QString clientPlatform;
    // The bundle's short version, or "development"; not the caller's to choose.
    static QString clientVersion();
    QJsonValue toJson() const;
};

enum class PlatformBroadcastStatus { living, notLiving, unknown };
QString toString(PlatformBroadcastStatus status);
// nullopt means the text is none of the known spellings, which is different from the status
// unknown.
std::optional<PlatformBroadcastStatus> platformBroadcastStatusFromString(const QString &raw);
// Lets the optional status travel in a QVariant; the macro has to stand at global scope, after the
// enum.
Q_DECLARE_METATYPE(std::optional<PlatformBroadcastStatus>)

struct LiveCommentUserContextRequest {
    QString dyRoomId, orderNameId, sortBatchId;
    QJsonValue toJson() const;
};

struct LiveCommentUserContextResponse {
    std::optional<QString> orderNumber;
    std::optional<qint64> blackLevel;
    std::optional<QStringList> createdUsers;
    static LiveCommentUserContextResponse fromJson(const QJsonValue &json);
    // Trimmed, non-empty names without duplicates; as a set it does not keep the order of
    // createdUsers.
    QSet<QString> normalizedCreatedUsers() const;
    bool operator==(const LiveCommentUserContextResponse &) const = default;
};

struct UpdateRoomInfoRequest {
    // roomUrl may hold surrounding spaces, as toJson() trims it when writing.
    QString id, userId, roomName, roomUrl;
    QJsonValue toJson() const;
};

struct TemplateRuleItem {
    std::optional<QString> templateElement, elementValue;
    std::optional<qint64> maxLength;
    std::optional<QString> numberType;
    static TemplateRuleItem fromJson(const QJsonValue &json);
    QString id() const;
    bool operator==(const TemplateRuleItem &) const = default;
};

struct RoomPrintConfigResponse {
    std::optional<QString> id, updatedTime, templateId, templateLayout;
    // One inner list per format. Absent covers a missing key, a value that is no array, and a list
    // that decodes neither nested nor flat.
    std::optional<QList<QList<TemplateRuleItem>>> templateJsonVos;
    std::optional<QString> danmuTemplate;
    // Not optional, unlike danmuMappingIds: callers cannot tell from it whether the answer held
    // the list.
    QStringList danmuTemplateIds;
    std::optional<QString> danmuMapping;
    std::optional<QStringList> danmuMappingIds;
    std::optional<QList<CommentMappingItem>> danmuMappingVos;
    static RoomPrintConfigResponse fromJson(const QJsonValue &json);
};

struct UpdateRoomTagTemplateRequest {
    QString id, templateId, templateLayout;
    QJsonValue toJson() const;
};

struct UpdateRoomCommentTemplatesRequest {
    QString id;
    QStringList templateIds; // written joined with ","
    QJsonValue toJson() const;
};

namespace LiveRoomCommentTemplateSelection {
// The set carries no order, so the two lists supply it.
QStringList orderedIDsForSave(const QSet<QString> &selectedIDs, const QStringList &currentOrder,
                              const QStringList &selectableOrder);
}
