#pragma once

// The Shopee capture engine: finds the streamer and the ongoing live from a saved identity, a
// shop home page or a share link, resolves the live's chat room in the headless browser, then
// polls the chat room over HTTPS and delivers each new viewer comment once.

#include "LocalChromiumRoomResolver.h"
#include "capture/LocalLiveHTTP.h"
#include "capture/LocalLiveReceiver.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

// The run's rhythm; tests shorten it.
struct ShopeeReceiverTiming {
    int pollPauseMs = 2000;
    int ongoingCheckMs = 30'000;
};

class ShopeeLocalLiveReceiver : public QObject, public LocalLiveReceiver {
    Q_OBJECT
public:
    using ResolverMaker = std::function<std::shared_ptr<LocalShopeeResolving>()>;
    using SessionMaker = std::function<std::shared_ptr<LocalLiveHTTPSession>(const QHash<QString, QString> &headers)>;

    explicit ShopeeLocalLiveReceiver(ResolverMaker makeResolver = {}, SessionMaker makeSession = {});
    ~ShopeeLocalLiveReceiver() override;

    QCoro::Task<LocalLiveRoom> inspect(QString input) override;
    QCoro::Task<void> run(QString input, LocalLiveEmit emitUpdate) override;
    void cancel() override;

    // The live session id a share link leads to, short links followed by hand (at most five).
    QCoro::Task<qint64> shareSessionID(QString text, ShopeeSite site, std::shared_ptr<LocalLiveHTTPSession> http);
    // The streamer's current live session, or nothing when not live.
    QCoro::Task<std::optional<qint64>> ongoing(qint64 uid, ShopeeSite site, std::shared_ptr<LocalLiveHTTPSession> http);

    const std::optional<LocalShopeeSession> &prepared() const { return m_prepared; }
    bool hasResolver() const { return m_resolver != nullptr; }
    static ShopeeReceiverTiming &defaultTiming();
    // The session every request of the receiver goes through (development builds may route it
    // through the local stand-in of the platform).
    static std::shared_ptr<LocalLiveHTTPSession> defaultSession(const QHash<QString, QString> &headers);

private:
    QCoro::Task<LocalShopeeSession> resolve(qint64 sessionID, ShopeeSite site);
    void checkCancelled() const;

    std::shared_ptr<LocalShopeeResolving> m_resolver;
    ResolverMaker m_makeResolver;
    SessionMaker m_makeSession;
    std::shared_ptr<LocalLiveHTTPSession> m_http;
    bool m_cancelled = false;
    // The pause between two polls of a running live: a cancel ends it at once.
    QPointer<QTimer> m_pause;
    std::optional<LocalShopeeSession> m_prepared;
    ShopeeReceiverTiming m_timing;
};
