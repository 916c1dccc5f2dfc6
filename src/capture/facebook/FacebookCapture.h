/*
 * Declares the collector and the session value it yields. Frames go in through sent() and
 * closed(), and complete() hands back a copy that no longer depends on the collector.
 */
#pragma once

// What a Facebook live page itself sends to the comment gateway, collected while the page loads,
// and the confirmed subscription built from it.

#include "FacebookEndpoints.h"
#include "capture/LocalLiveReceiver.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QUrl>
#include <optional>

// Filled by complete() after its checks have passed, so a half-filled one is not returned.
struct FacebookSession {
    QUrl endpoint;
    QJsonObject metadata;
    QJsonObject variables;
    QString userAgent;
    QList<QNetworkCookie> cookies;
    LocalLiveRoom room;
    QDateTime capturedAt;
};

class FacebookCapture {
public:
    explicit FacebookCapture(FacebookEndpoints endpoints = FacebookEndpoints::current());

    void sent(const QString &endpoint, const QByteArray &raw, const QString &connection);
    void closed(const QString &connection);
    // The given time stamps both the room's checkedAt and the session's capturedAt.
    std::optional<FacebookSession> complete(const QString &video, const QString &title, const QString &userAgent,
                                            const QList<QNetworkCookie> &cookies,
                                            const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // A new top-level document: nothing seen so far counts.
    void reset();

    // An opened stream that still waits for its data frame. Connection, endpoint and stream number
    // together identify it.
    struct Stream {
        QString connection;
        QString endpoint;
        int stream = 0;
        QJsonObject header;
    };
    // A stream whose data frame has arrived; the stream's header is its metadata.
    struct Candidate {
        QString connection;
        QString endpoint;
        QJsonObject metadata;
        QJsonObject variables;
    };
    const QList<Stream> &streams() const { return m_streams; }
    const QList<Candidate> &candidates() const { return m_candidates; }
    qint64 bytes() const { return m_bytes; }

    // Going over a limit throws from sent() and does not trim the lists.
    static constexpr qint64 byteLimit = 524'288;
    static constexpr int streamLimit = 16;
    static constexpr int candidateLimit = 16;
    static QString subscribeMethod();

private:
    FacebookEndpoints m_endpoints;
    QList<Stream> m_streams;
    QList<Candidate> m_candidates;
    // Bytes of the type 13 and 15 frames since the last reset().
    qint64 m_bytes = 0;
};
