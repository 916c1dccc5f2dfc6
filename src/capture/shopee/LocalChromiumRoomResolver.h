#pragma once

// Resolves a Shopee live session or shop in the private headless browser: the site's page is
// opened in the site's language and time zone, and the JSON answer of the site's own request
// is read from the browser's network events.

#include "ShopeeSession.h"
#include "ShopeeShopIdentity.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>

class HeadlessBrowser;

// What the receiver asks of a resolver: one resolution, then cancel().
class LocalShopeeResolving {
public:
    virtual ~LocalShopeeResolving() = default;
    virtual QCoro::Task<LocalShopeeSession> resolve(ShopeeSite site, qint64 sessionID) = 0;
    virtual QCoro::Task<LocalLiveRoom> resolveShop(ShopeeSite site, QString username) = 0;
    // Ends the resolution at once with a cancellation; safe at any time, more than once.
    virtual void cancel() = 0;
};

// Runs the resolver's time limits; tests replace it to expire them by hand.
class ShopeeResolverClock {
public:
    virtual ~ShopeeResolverClock() = default;
    // Calls `expired` once after `ms` unless the returned handle is dropped first.
    virtual std::shared_ptr<void> schedule(int ms, std::function<void()> expired);
};

// How long the browser may take: the whole resolution, and its first answer on the pipe.
struct ShopeeResolverLimits {
    int totalMs = 60'000;
    int firstAnswerMs = 10'000;
};

class LocalChromiumRoomResolver : public QObject, public LocalShopeeResolving {
    Q_OBJECT
public:
    using Limits = ShopeeResolverLimits;
    static constexpr int limitMs = Limits().totalMs;
    static constexpr int firstAnswerMs = Limits().firstAnswerMs;
    // The limits of resolvers made without their own; tests on a loaded machine lengthen them.
    static Limits &defaultLimits();

    explicit LocalChromiumRoomResolver(std::shared_ptr<ShopeeResolverClock> clock = {},
                                       std::optional<Limits> limits = std::nullopt);
    ~LocalChromiumRoomResolver() override;

    QCoro::Task<LocalShopeeSession> resolve(ShopeeSite site, qint64 sessionID) override;
    QCoro::Task<LocalLiveRoom> resolveShop(ShopeeSite site, QString username) override;
    void cancel() override;

    static constexpr qint64 maximumMessageBytes = 16 * 1024 * 1024;
    static constexpr qsizetype maximumBodyBytes = 2 * 1024 * 1024;
    // The browser's switches besides the pipe and the profile folder.
    static QStringList browserArguments(const ShopeeSite &site);

    // The response filter: the site's session answer, or a shop endpoint in shop mode.
    bool matches(const QString &url) const;
    // One DevTools event of the page.
    void receive(const QString &method, const QJsonObject &params);
    void close(std::exception_ptr error);
    bool isClosed() const { return m_closed; }
    HeadlessBrowser *browser() const { return m_browser; }
    std::optional<ShopeeShopIdentity::Endpoint> shopEndpoint() const { return m_shopEndpoint; }

signals:
    void browserStarted();

private:
    struct Outcome {
        std::optional<QJsonObject> object;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct OutcomeAwaiter {
        std::shared_ptr<Outcome> outcome;
        bool await_ready() const noexcept { return outcome->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { outcome->waiter = handle; }
        QJsonObject await_resume() const
        {
            if (outcome->error)
                std::rethrow_exception(outcome->error);
            return *outcome->object;
        }
    };

    QCoro::Task<QJsonObject> load(ShopeeSite site, QString url);
    QCoro::Task<QJsonObject> command(QString method, QJsonObject params);
    QCoro::Task<void> readBody(QString requestID);
    void complete(std::exception_ptr error, std::optional<QJsonObject> object = std::nullopt);

    std::shared_ptr<ShopeeResolverClock> m_clock;
    Limits m_limits;
    HeadlessBrowser *m_browser = nullptr;
    QString m_page;
    std::shared_ptr<void> m_limit;
    std::shared_ptr<void> m_firstAnswer;
    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    std::optional<QString> m_responseID;
    QSet<QString> m_requests;
    bool m_bodyStarted = false;
    bool m_answered = false;
    qint64 m_sessionID = 0;
    std::optional<QString> m_shopUsername;
    std::optional<ShopeeShopIdentity::Endpoint> m_shopEndpoint;
    std::optional<ShopeeSite> m_site;
    bool m_closed = false;
    std::exception_ptr m_closeError;
};
