#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// Where a Facebook comment came from; sent along with its print request.
struct DesktopFacebookSource {
    QString videoId;
    QString commentId;
    QString authorId;
    QString displayName;
    QString content;
    qint64 createdAt = 0;
    QString actionId;

    static DesktopFacebookSource fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonObject toJson() const;
    bool operator==(const DesktopFacebookSource &) const = default;
};

// One ordered item (one comment) of a live print request.
struct PrintOrderTagV3Request {
    QString orderNameId;
    QString shortId;
    QString orderName;
    QString amount;
    qint64 amountCount = 0;
    std::optional<QString> danmuUserName;

    QJsonObject toJson() const;
    bool operator==(const PrintOrderTagV3Request &) const = default;
};

// The body with which the live room asks the service to resolve one comment into print jobs.
struct PrintLiveTagV3Request {
    QString userId;
    QString userRoomId;
    QString liveRecordId;
    QString sortBatchId;
    QList<PrintOrderTagV3Request> orderTagList;
    qint64 tagSizeWidth = 0;
    qint64 tagSizeHeight = 0;
    QString dyRoomId;
    QString printEngineVersion;
    std::optional<DesktopFacebookSource> facebookSource;

    QJsonObject toJson() const;
    bool operator==(const PrintLiveTagV3Request &) const = default;
};

// What the live room always sends as its print engine version.
inline const QString kPrintEngineVersion = QStringLiteral("native-desktop-v3.1");
