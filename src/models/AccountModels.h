#pragma once

// Records of the sign-in and profile calls. Every field is a plain optional text read strictly:
// absent and null leave it absent, any other JSON type fails the whole answer.

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

struct AccountLoginRequest {
    QString username;
    QString password;

    QJsonValue toJson() const;
};

struct LoginResponse {
    std::optional<QString> token;

    static LoginResponse fromJson(const QJsonValue &json);
};

struct UserProfile {
    std::optional<QString> id;
    std::optional<QString> username;
    std::optional<QString> nickname;
    std::optional<QString> phone;
    std::optional<QString> head;

    // Shown when the profile has no usable name.
    static const QString placeholderName;

    // The first non-empty of nickname, username and phone (spaces count), else the placeholder.
    QString displayName() const;
    static UserProfile fromJson(const QJsonValue &json);
};

struct RoomSummary {
    std::optional<QString> id;
    std::optional<QString> roomNumber;
    std::optional<QString> roomName;
    std::optional<QString> liveType;
    std::optional<QString> authVerifiedTime;

    static RoomSummary fromJson(const QJsonValue &json);
};

struct ProfileResponse {
    std::optional<QList<RoomSummary>> rooms;
    std::optional<UserProfile> user;

    static ProfileResponse fromJson(const QJsonValue &json);
};

// The body of the sorting batch completion.
struct CompleteSortBatchRequest {
    QString id;
    bool isRefreshIndexNumber = false; // written as 1 or 0

    QJsonValue toJson() const;
};
