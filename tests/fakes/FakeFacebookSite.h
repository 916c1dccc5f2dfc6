#pragma once

// A local double of the Facebook web pages over HTTPS on 127.0.0.1 with the test certificate:
// the sign-in page (which sets "c_user" and "xs"), "/me/", the managed-pages list, the pages of
// profiles and managed pages with their live videos, and video pages with the live and ended
// marks the browser driver reads. A live video's page opens the comment gateway itself and
// sends its handshake and comment subscription, as the platform's own page does.

#include "HttpTestServer.h"

#include <QHash>
#include <QObject>
#include <QStringList>

struct FakeFacebookVideo {
    enum class State { live, ended, notLive };
    QString id;
    QString ownerID;
    QString title;
    State state = State::live;
    // The page subscribes to the comments (a live page whose comment list never opens does not).
    bool subscribes = true;
};

struct FakeFacebookIdentity {
    QString id;
    QString name;
    // Videos of other owners this page shows as its own (an owner the script cannot settle).
    QStringList shares;
};

class FakeFacebookSite : public QObject {
    Q_OBJECT
public:
    explicit FakeFacebookSite(QObject *parent = nullptr);
    bool start();
    quint16 port() const { return m_server.port(); }
    // "127.0.0.1:<port>"
    QString host() const;
    // The development host setting for this site and a gateway on `gatewayHost`.
    QString hostsSetting(const QString &gatewayHost) const;
    QString watchURL(const QString &videoID) const;
    void setGatewayEndpoint(const QString &endpoint) { m_gatewayEndpoint = endpoint; }

    // The account that signs in; with `autoSignInMs` >= 0 the sign-in form submits itself that
    // long after it is shown (the merchant typing), with `signInWhenAllowed` once allowSignIn()
    // was called (a test that must see the form first), otherwise it waits.
    static constexpr int signInWhenAllowed = -2;
    void setAccount(const QString &id, const QString &name, int autoSignInMs = 0);
    // From now on a shown sign-in form of `signInWhenAllowed` submits itself.
    void allowSignIn() { m_signInAllowed = true; }
    void addIdentity(const FakeFacebookIdentity &identity) { m_identities.insert(identity.id, identity); }
    // Managed pages listed on "/pages/?category=your_pages".
    void setManagedPages(const QStringList &ids) { m_managed = ids; }
    void addVideo(const FakeFacebookVideo &video) { m_videos.insert(video.id, video); }
    void setVideoState(const QString &id, FakeFacebookVideo::State state) { m_videos[id].state = state; }
    // Answers everything with 429 from now on.
    void setRateLimited(bool limited) { m_rateLimited = limited; }

    // Distinct pages served to a signed-in browser, in order.
    const QStringList &visited() const { return m_visited; }
    void clearVisited() { m_visited.clear(); }
    int signIns() const { return m_signIns; }
    // A browser wrapper that starts Debian's chromium as the tests need it (sandbox off as root,
    // this double's certificate accepted); written into `folder`.
    static QString writeBrowserWrapper(const QString &folder);

private:
    HttpResponse handle(const HttpRecordedRequest &request);
    HttpResponse signedInPage(const HttpRecordedRequest &request) const;
    HttpResponse page(const QString &title, const QString &body, const QString &head = QString()) const;
    HttpResponse signInPage(const QByteArray &next) const;
    HttpResponse identityPage(const QString &id) const;
    HttpResponse videoPage(const QString &id) const;
    QString videoCards(const QString &ownerID) const;

    HttpTestServer m_server;
    QString m_gatewayEndpoint;
    QString m_account;
    QString m_accountName;
    int m_autoSignInMs = 0;
    bool m_signInAllowed = false;
    QHash<QString, FakeFacebookIdentity> m_identities;
    QStringList m_managed;
    QHash<QString, FakeFacebookVideo> m_videos;
    bool m_rateLimited = false;
    QStringList m_visited;
    int m_signIns = 0;
};
