#pragma once

// What the owned-live discovery and the live confirmation carry from the discovery page script:
// the live videos an account may capture, the script's answer for one page, what the discovery
// learned about the account, and the expressions that call the script in the page.

#include "FacebookEndpoints.h"

#include <QDateTime>
#include <QJsonArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>
#include <optional>

struct FacebookOwnedRoom {
    QString id;
    QString ownerID;
    QString ownerName;
    QString kind;
    QString title;
    QString accountID;

    QString displayName() const;
    QJsonObject toJson() const;
    // Nothing unless all six keys hold texts.
    static std::optional<FacebookOwnedRoom> fromJson(const QJsonValue &json);
    bool operator==(const FacebookOwnedRoom &) const = default;
};

struct FacebookDiscoverySnapshot {
    struct Identity {
        QString id;
        QString name;
        QString kind;
        bool operator==(const Identity &) const = default;
    };

    bool recognized = false;
    std::optional<QString> accountID;
    std::optional<QString> actorID;
    QList<Identity> identities;
    QList<FacebookOwnedRoom> rooms;

    // Nothing when a required key is missing or any value has the wrong type.
    static std::optional<FacebookDiscoverySnapshot> fromJson(const QJsonValue &json);
    bool verified(const FacebookOwnedRoom &room, const QString &account) const;
};

struct FacebookDiscoveryAuthority {
    QString accountID;
    QHash<QString, FacebookDiscoverySnapshot::Identity> identities;
    std::optional<QDateTime> observedAt;

    void include(const FacebookDiscoverySnapshot &snapshot, const QString &account, const QDateTime &now);
    // What the page script is given: the identities while they are at most 180 s old, else {}.
    QJsonObject value(const QString &account, const QDateTime &now) const;

    static constexpr qint64 freshSeconds = 180;
};

struct FacebookDiscoveryResult {
    QList<FacebookOwnedRoom> rooms;
    bool complete = false;
    bool reusedLogin = false;
    int managedPageCount = 0;
    FacebookDiscoveryAuthority authority;
};

namespace FacebookDiscoveryPage {
// The page script's file; tests point it elsewhere.
QString &scriptPath();
QString script(const QString &account, const QString &acting, const FacebookDiscoveryAuthority &authority,
               const QDateTime &now = QDateTime::currentDateTimeUtc());
QString connectionScript(const QString &video, const QString &account, const QString &acting);
QString call(const QString &function, const QJsonArray &arguments);
// The page of an identity the script reported; nothing for an id that is not a plain profile or
// page name, so a page script's answer never steers the browser to another path.
std::optional<QString> identityPage(const QString &id, const FacebookEndpoints &endpoints);
}

// How a Facebook room was added: from a pasted link or chosen among the merchant's own lives.
struct FacebookRoomBinding {
    QString collectionMode;
    QString selection;
    std::optional<FacebookOwnedRoom> ownedRoom;

    QJsonObject toJson() const;
    // Decodes and checks the binding of a room whose link or room number is `input`.
    static FacebookRoomBinding read(const std::optional<QString> &liveSession, const QString &input,
                                    const FacebookEndpoints &endpoints = FacebookEndpoints::current());
    // The owned room the browser has to find again, for a room chosen from "mine".
    std::optional<FacebookOwnedRoom> expectedRoom() const;
};

// The bookkeeping of one owned-live discovery over the account's pages: which page comes next,
// what the recognized pages reported, and the result. The browser flow only visits the pages.
class FacebookDiscoveryRun {
public:
    FacebookDiscoveryRun(QString account, FacebookEndpoints endpoints);

    // Starts the search over (after a login that was lost came back); `complete` keeps its value.
    void restart();
    // The next page to visit, or nothing when the queue is empty or 22 pages were visited.
    std::optional<QString> nextPage();
    void process(const FacebookDiscoverySnapshot &snapshot, const QDateTime &now);
    // A visited page gave no usable reading.
    void pageFailed() { m_complete = false; }
    FacebookDiscoveryResult result(bool reusedLogin) const;

    const FacebookDiscoveryAuthority &authority() const { return m_authority; }
    QString managedPagesAddress() const;
    QString ownPageAddress() const;
    static constexpr int pageLimit = 22;

private:
    QString m_account;
    FacebookEndpoints m_endpoints;
    QStringList m_queue;
    QSet<QString> m_visited;
    QHash<QString, FacebookOwnedRoom> m_rooms;
    QStringList m_roomOrder;
    QSet<QString> m_conflicts;
    QSet<QString> m_managed;
    FacebookDiscoveryAuthority m_authority;
    bool m_complete = true;
};
