#pragma once

#include "HttpTestServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

// The TikTok Shop and Shopee seller centres as one local HTTPS double: a cookie sign-in, the
// orders awaiting shipment (a 500-order fixture), remarks stored on the buyer's orders, an
// iframe, links the application must refuse, and a control route (POST /__control) that adds
// orders, expires the logins, changes the shop shown and scripts remark outcomes per buyer.
// Every host name below resolves to 127.0.0.1:port through the engine's host-resolver rule.
class FakeSellerCenter : public QObject {
    Q_OBJECT
public:
    explicit FakeSellerCenter(int orderCount = 500, QObject *parent = nullptr);
    ~FakeSellerCenter() override;
    bool listen(quint16 port = 0);
    quint16 port() const;

    // NIMBREL_SELLER_CENTER_HOSTS for these host names.
    static QString hostOverrides();
    // The Chromium switches that send every *.test name to this double.
    QByteArray chromiumFlags() const;
    static QString tiktokHost();
    static QString shopeeHost(const QString &region);
    static QString authorityFile();

    struct RemarkScript {
        int waiting = 0;              // answers "waiting" this many times before the outcome
        QString outcome;              // "" (write), "drop" (write, then cut the answer after its head),
                                      // "cut" (write, then close before any answer byte), "lose" (close
                                      // before any answer byte, nothing written), "not_found",
                                      // "failure" (HTTP 500), or any status word
        int matched = -1, updated = -1; // -1: the real counts
        int delayMs = 0;              // the answer, or the cut, is held this long
        bool hold = false;            // the write is done and its answer waits for releaseHeldAnswers()
        bool withoutTask = false;     // with `waiting`: the write's "waiting" answer names no task
    };

    // Control, also reachable through POST /__control.
    void addOrders(int count);
    void expireLogins();
    void setShop(const QString &platform, const QString &shopId, const QString &shopName, const QString &region);
    // Runs `action` as the next request for `path` ("/api/remark", "/api/remark/task",
    // "/api/orders"…) arrives, before it is answered: a change between two of a page's requests.
    // Through /__control: {"action":"beforeNext","path":…,"then":{another control command}}.
    void beforeNext(const QString &path, std::function<void()> action);
    void scriptRemark(const QString &buyer, const RemarkScript &script);
    void setStatusDelay(int milliseconds) { m_statusDelayMs = milliseconds; }
    void setListReadyDelay(int milliseconds) { m_listReadyDelayMs = milliseconds; }
    // A script at the top of the order page, before any of the page's own (a tag or an injection).
    void setPageScript(const QString &script) { m_pageScript = script; }
    // Every /api/ request goes unanswered: the connection closes at once.
    void setUnreachable(bool unreachable) { m_unreachable = unreachable; }
    // Sends the answers of held writes whose page still waits; returns how many were held.
    int releaseHeldAnswers();
    int heldAnswers() const { return int(m_heldAnswers.size()); }

    // What the double saw.
    QStringList remarksOf(const QString &buyer) const;
    int remarkWrites(const QString &buyer) const { return m_remarkWrites.value(buyer); }
    int statusRequests() const { return m_statusRequests; }
    // Order pages served to a signed-in browser: each reads the list anew.
    int orderPageLoads() const { return m_orderPageLoads; }
    int signedInTokens() const { return int(m_tokens.size()); }
    QStringList requestedHosts() const;
    int requestCount() const;
    QString firstBuyerWithOrders() const;
    int orderCount() const { return int(m_orders.size()); }

Q_SIGNALS:
    // A held answer's time came; `clientWaited` false when the page had already closed the connection.
    void heldAnswerEnded(bool clientWaited);
    // A held write was done; its answer waits.
    void remarkHeld(const QString &buyer);

private:
    HttpResponse handle(const HttpRecordedRequest &request);
    HttpResponse control(const QJsonObject &command);
    HttpResponse api(const HttpRecordedRequest &request, const QString &platform, const QString &region);
    QString platformOfHost(const QString &host, QString *region) const;
    bool signedIn(const HttpRecordedRequest &request) const;
    QJsonObject makeOrder(int index) const;

    std::unique_ptr<HttpTestServer> m_server;
    QJsonArray m_orders;
    QHash<QString, QString> m_tokens; // token → platform
    struct Shop {
        QString shopId, shopName, region;
    };
    QHash<QString, Shop> m_shops; // platform → shop
    QHash<QString, RemarkScript> m_scripts;
    struct Task {
        int remaining = 0;
        QJsonObject finalAnswer;
    };
    QHash<QString, Task> m_tasks;
    QHash<QString, int> m_remarkWrites;
    int m_statusRequests = 0;
    int m_orderPageLoads = 0;
    QString m_beforeNextPath;
    std::function<void()> m_beforeNext;
    int m_statusDelayMs = 0;
    int m_listReadyDelayMs = 0;
    QString m_pageScript;
    bool m_unreachable = false;
    int m_nextTask = 0;
    QList<std::function<void()>> m_heldAnswers;
    int m_nextOrder = 0;
    QList<QString> m_hosts;
};
