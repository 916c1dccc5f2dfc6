#pragma once

// Turns a chat event of the capture into the page's comment record.

#include "LiveSessionCaptureTypes.h"

class LiveCommentBuilder {
public:
    // `currentUserId`: the signed-in account; `sortBatchId`: the live's batch; `now`: the reception time.
    LiveCommentBuilder(QString currentUserId, QString sortBatchId, QDateTime now);

    // Nothing when the trimmed content is empty. Includes the Shopee and Facebook extras.
    std::optional<LiveComment> build(const CommentEvent &event) const;

    // The first usable key's text (a null marker is skipped), else `fallback`.
    static QString firstText(const QVariantMap &payload, const QStringList &keys, const QString &fallback);
    // Whether the account id is listed in a created-users value (an array, or JSON text of one).
    static bool isUserInCreatedUsers(const QString &currentUserId, const QVariant &value);
    // A signed 64-bit decimal with an optional sign and nothing else; 0 otherwise.
    static qint64 blackLevel(const QString &text);

private:
    QString m_currentUserId;
    QString m_sortBatchId;
    QDateTime m_now;
};
