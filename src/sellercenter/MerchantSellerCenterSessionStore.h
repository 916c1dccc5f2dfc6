#pragma once

#include "printing/orderlabel/MerchantOrderModels.h"
#include "sellercenter/MerchantRemarkSessionRegistry.h"
#include "sellercenter/SellerCenterBridge.h"
#include "sellercenter/SellerCenterWebEngine.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <memory>

class QQmlEngine;
class QQuickWindow;

// Runs scripts in a seller-centre page and awaits what the page's promises settle to: Qt 6.4's
// runJavaScript returns at once with whatever the script returned, so each call is started
// under an id and its settled answer is collected by that id.
class SellerCenterScriptRunner : public QObject {
    Q_OBJECT
public:
    explicit SellerCenterScriptRunner(std::shared_ptr<SellerCenterClock> clock, QObject *parent = nullptr);
    // The script worlds of a page: the page's own, and the one the page script and every call run in.
    static constexpr uint pageWorld = 0;       // QWebEngineScript::MainWorld
    static constexpr uint applicationWorld = 1; // QWebEngineScript::ApplicationWorld
    // One evaluation in the main frame; the script's completion value. Waits until `deadline`, by
    // default the call limit from now.
    QCoro::Task<QVariant> evaluate(QPointer<QObject> view, QString script, uint world = applicationWorld,
                                   QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // One bridge call: the answer text, at most 16 MiB. Throws SellerCenterScriptError for a failure
    // inside the page, MerchantRemarkExecutorError::invalidBridgeMessage for an answer that is not a
    // string or too large, and the page-not-answering error once `deadline` (by default the call
    // limit from now) has passed. A call the application stops waiting for, by its deadline or its
    // cancellation, is aborted in the page: no request of it leaves afterwards. A call whose
    // document went before it answered throws SellerCenterCallLost. Cancelled before
    // any request of a remark write left (the page still checked the shop), it throws
    // SellerCenterWriteNotSent, a CancellationError. A call waits while the page loads.
    QCoro::Task<QByteArray> callBridge(QPointer<QObject> view, QString secret, QString method, QJsonObject argument,
                                       CancellationToken cancellation = CancellationToken::none(),
                                       QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // How long one call, or one remark write with its repeated questions, may wait for the page
    // (wall clock). Tests shorten it.
    static constexpr std::chrono::milliseconds defaultCallTimeLimit{120000};
    std::chrono::milliseconds callTimeLimit() const { return m_callTimeLimit; }
    void setCallTimeLimit(std::chrono::milliseconds limit) { m_callTimeLimit = limit; }
    QDeadlineTimer callDeadline() const { return QDeadlineTimer(m_callTimeLimit); }

private:
    // The page's answer: "unsent" for a write aborted before its request left.
    QCoro::Task<QVariant> abortInPage(QPointer<QObject> view, QString secret, QString callId);
    // Until the page has loaded the document it is loading, or begun the reload it was asked for;
    // throws SellerCenterWriteNotSent when stopped, the page-not-answering error at `deadline`.
    QCoro::Task<void> waitWhileLoading(QPointer<QObject> view, QDeadlineTimer deadline, CancellationToken cancellation);

    std::shared_ptr<SellerCenterClock> m_clock;
    std::chrono::milliseconds m_callTimeLimit = defaultCallTimeLimit;
    quint64 m_nextCallId = 0;
    QString m_callPrefix;
};

class SellerCenterScriptSink : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void deliver(const QVariant &value)
    {
        result = value;
        answered = true;
        Q_EMIT delivered();
    }
    QVariant result;
    bool answered = false;
Q_SIGNALS:
    void delivered();
};

// The decisions the pages' signals need from the application.
class SellerCenterPagePolicy : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Whether a page may go to `url`; a refusal is announced.
    bool allowsNavigation(const QUrl &url);
    // Whether an overridable certificate error may be passed: only for the test authority that
    // development builds may trust.
    bool trustsCertificate(const QUrl &url, const QList<QSslCertificate> &chain) const;
Q_SIGNALS:
    void navigationRefused(const QUrl &url);
};

// Every shop session's seller-centre page: one persistent profile per session key, the page
// script in every frame, the navigation policy and the bridge calls. UI thread only.
class MerchantSellerCenterSessionStore : public QObject {
    Q_OBJECT
public:
    // Profiles live in `dataRoot`/<identifier>/{storage,cache}.
    MerchantSellerCenterSessionStore(QString dataRoot, std::shared_ptr<SellerCenterClock> clock, QObject *parent = nullptr);
    ~MerchantSellerCenterSessionStore() override;
    static MerchantSellerCenterSessionStore &shared();

    void open(const QString &userId, OrderRemarkPlatform platform, const QString &sessionID, const QString &region);
    void close(const QString &userId, OrderRemarkPlatform platform, const QString &sessionID);
    QCoro::Task<SellerCenterStatus> status(QString userId, OrderRemarkPlatform platform, QString sessionID,
                                           CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<MerchantOrderSnapshot> readOrders(QString userId, OrderRemarkPlatform platform, QString sessionID);
    // One write and its repeated questions while the page answers "waiting", within one call limit
    // in all: once that has passed, the last "waiting" answer, or the page-not-answering error.
    // With `shopKey`, the page first asks the seller centre whom it answers for and writes nothing
    // unless that is this shop: "signed_out" or "shop_changed" instead.
    QCoro::Task<SellerCenterRemarkResult> updateRemark(QString userId, OrderRemarkPlatform platform, QString sessionID,
                                                       QString buyer, QString buyerName, QString remark,
                                                       CancellationToken cancellation = CancellationToken::none(),
                                                       QString shopKey = QString());
    // The remarks of the buyer's orders where the seller centre lists them, in list order: how a
    // write whose answer never came is settled.
    QCoro::Task<QStringList> readRemarks(QString userId, OrderRemarkPlatform platform, QString sessionID, QString buyer,
                                         CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<void> clear(QString userId, OrderRemarkPlatform platform, QString sessionID);

    // The shop the session's page last said is signed in, whichever window's work asked it; none
    // while it last said nobody is, or before it said anything. A change is posted as the
    // workbench readiness notification.
    std::optional<MerchantRemarkShopIdentity> signedInShop(const MerchantRemarkSessionKey &key) const;

    // The 16-byte data store identifier of a key, from the store's own 32-byte digest.
    static QUuid persistentStoreIdentifier(const MerchantRemarkSessionKey &key);
    static QByteArray digestBytes(const QByteArray &input);
    QString storagePath(const MerchantRemarkSessionKey &key) const;
    QString cachePath(const MerchantRemarkSessionKey &key) const;

    // For the tests, the pictures and the benchmark.
    bool hasSession(const MerchantRemarkSessionKey &key) const { return m_sessions.contains(key); }
    bool hasVisibleWindow(const MerchantRemarkSessionKey &key) const;
    QQuickWindow *window(const MerchantRemarkSessionKey &key) const;
    QObject *webView(const MerchantRemarkSessionKey &key) const;
    SellerCenterScriptRunner &scriptRunner() { return m_runner; }
    SellerCenterPagePolicy &pagePolicy() { return m_policy; }
    QQmlEngine &engine() { return *m_engine; }

private:
    struct Session;
    static MerchantRemarkSessionKey makeKey(const QString &userId, OrderRemarkPlatform platform, const QString &sessionID);
    Session &session(const MerchantRemarkSessionKey &key);
    QPointer<QObject> livePage(const MerchantRemarkSessionKey &key, QString *secret) const;
    QJsonObject argument(OrderRemarkPlatform platform) const;
    // A call that writes nothing, asked again while the document it went to is replaced before it
    // answers (a reload), until `deadline`.
    QCoro::Task<QByteArray> ask(QPointer<QObject> view, QString secret, QString method, QJsonObject argument,
                                CancellationToken cancellation, QDeadlineTimer deadline);
    void noteSignedIn(const MerchantRemarkSessionKey &key, bool signedIn);
    void noteShownShop(const MerchantRemarkSessionKey &key, bool signedIn, const QString &shopName, const QString &shopKey);
    static void markStale(Session &entry);
    QCoro::Task<void> dropProfile(QObject *profile);

    QString m_dataRoot;
    std::shared_ptr<SellerCenterClock> m_clock;
    std::unique_ptr<QQmlEngine> m_engine;
    SellerCenterScriptRunner m_runner;
    SellerCenterPagePolicy m_policy;
    QHash<MerchantRemarkSessionKey, std::shared_ptr<Session>> m_sessions;
};
