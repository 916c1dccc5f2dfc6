#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "platform/PrivateFiles.h"

#include "core/AppText.h"
#include "core/CoroutineLambda.h"
#include "core/JsonDecodeError.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/NotificationCenter.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QSslCertificate>
#include <QTimer>
#include <algorithm>
#include <limits>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {
const QString kScriptLoadFailedText = QStringLiteral("Seller Center 本地适配脚本加载失败");
const QString kClearFailedText = QStringLiteral("Seller Center 登录数据清除失败，请稍后重试");
const QString kWindowTitleSuffix = QStringLiteral(" Seller Center · Nimbrel");
const QString kSecretPlaceholder = QStringLiteral("%NIMBREL_BRIDGE_SECRET%");
const QString kWindowSource = QStringLiteral("qrc:/NimbrelSellerCenter/SellerCenterWindow.qml");
// The engine writes its visited-links table with fopen, so under the user's umask, while the page
// is open; it rewrites a file already there in place and keeps its mode.
const QString kVisitedLinksFile = QStringLiteral("Visited Links");
const char kTestAuthorityVariable[] = "NIMBREL_TEST_CA_FILE";
constexpr int kRemarkRepeats = 12;
constexpr std::chrono::milliseconds kRemarkRepeatWait{500};
// How long the page may take to abort a call the application gave up on.
constexpr std::chrono::milliseconds kAbortTimeLimit{2000};

QString loginText(OrderRemarkPlatform platform)
{
    return AppText::fill(QStringLiteral("请先打开 {0} Seller Center 并完成登录"), {OrderRemarkPlatforms::displayWord(platform)});
}

// A JSON value written as JavaScript source: data, never code.
QString jsLiteral(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString randomSecret()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

bool makePrivateFolder(const QString &path)
{
    if (!PrivateFiles::makeFolder(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The test authority that development builds may trust for the seller-centre doubles.
bool signedByTestAuthority(const QSslCertificate &leaf, const QString &host)
{
    if (BundleInfo::isProduction() || !qEnvironmentVariableIsSet(kTestAuthorityVariable))
        return false;
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(qEnvironmentVariable(kTestAuthorityVariable), QSsl::Pem);
    if (authorities.isEmpty() || leaf.isNull())
        return false;
    const QByteArray leafDer = leaf.toDer();
    const QByteArray authorityDer = authorities.first().toDer();
    const unsigned char *leafData = reinterpret_cast<const unsigned char *>(leafDer.constData());
    const unsigned char *authorityData = reinterpret_cast<const unsigned char *>(authorityDer.constData());
    X509 *leafCert = d2i_X509(nullptr, &leafData, leafDer.size());
    X509 *authorityCert = d2i_X509(nullptr, &authorityData, authorityDer.size());
    bool trusted = false;
    if (leafCert && authorityCert) {
        const QByteArray hostName = host.toUtf8();
        trusted = X509_verify(leafCert, X509_get0_pubkey(authorityCert)) == 1
               && X509_check_host(leafCert, hostName.constData(), hostName.size(), 0, nullptr) == 1
               && X509_cmp_current_time(X509_get0_notAfter(leafCert)) > 0;
    }
    X509_free(leafCert);
    X509_free(authorityCert);
    return trusted;
}
} // namespace

// MARK: script runner

SellerCenterScriptRunner::SellerCenterScriptRunner(std::shared_ptr<SellerCenterClock> clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock)), m_callPrefix(randomSecret().left(16))
{
}

QCoro::Task<QVariant> SellerCenterScriptRunner::evaluate(QPointer<QObject> view, QString script, uint world, QDeadlineTimer deadline)
{
    QQmlEngine *engine = view ? qmlEngine(view) : nullptr;
    if (!view || !engine)
        throw SellerCenterScriptError(kSellerCenterBridgeMissingText);
    if (deadline.isForever())
        deadline = callDeadline();
    auto *sink = new SellerCenterScriptSink;
    sink->setParent(this);
    QPointer<SellerCenterScriptSink> guard(sink);
    // The first of the answer, the limit and the page's end wakes this call, once: a second
    // wake-up would resume a call that has already ended.
    SellerCenterClockWaker waker;
    bool woken = false;
    const auto wake = [&waker, &woken] {
        if (!woken) {
            woken = true;
            Q_EMIT waker.woke();
        }
    };
    connect(sink, &SellerCenterScriptSink::delivered, &waker, wake);
    connect(view, &QObject::destroyed, &waker, wake);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &waker, wake);
    limit.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max())));
    const QJSValue callback = engine->newQObject(sink).property(QStringLiteral("deliver"));
    QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script), Q_ARG(uint, world),
                              Q_ARG(QJSValue, callback));
    co_await qCoro(&waker, &SellerCenterClockWaker::woke);
    // An answer that came with the limit still counts.
    const bool answered = view && guard && guard->answered;
    QVariant result = guard ? guard->result : QVariant();
    if (guard && (answered || !view)) {
        guard->deleteLater();
    } else if (guard) {
        // The page still holds the callback and calls it when the script ends: the sink stays
        // until then (or until the page goes), never a dangling receiver.
        connect(guard, &SellerCenterScriptSink::delivered, guard, &QObject::deleteLater);
        connect(view, &QObject::destroyed, guard, &QObject::deleteLater);
    }
    if (!answered)
        throw MerchantRemarkExecutorError::notAnswering();
    co_return result;
}

QCoro::Task<QVariant> SellerCenterScriptRunner::abortInPage(QPointer<QObject> view, QString secret, QString callId)
{
    const QString abort = QStringLiteral("(() => { const hook = window.__nimbrelSellerCenter;\n"
                                         "return hook && typeof hook.__abort === 'function' ? hook.__abort(%1, %2) : false; })()")
                              .arg(jsLiteral(secret), jsLiteral(callId));
    try {
        auto aborting = evaluate(view, abort, applicationWorld, QDeadlineTimer(kAbortTimeLimit));
        co_return co_await std::move(aborting);
    } catch (...) {
        // A page that cannot be reached has no request of this call left to send either.
    }
    co_return QVariant();
}

QCoro::Task<void> SellerCenterScriptRunner::waitWhileLoading(QPointer<QObject> view, QDeadlineTimer deadline,
                                                             CancellationToken cancellation)
{
    // Loading, or a reload asked for and not begun yet.
    QList<QMetaProperty> busy;
    if (const QMetaObject *meta = view ? view->metaObject() : nullptr) {
        for (const char *name : {"loading", "awaitingLoad"}) {
            if (const int index = meta->indexOfProperty(name); index >= 0)
                busy << meta->property(index);
        }
    }
    const auto isBusy = [&view, &busy] {
        return view && std::any_of(busy.cbegin(), busy.cend(), [&view](const QMetaProperty &p) { return p.read(view).toBool(); });
    };
    while (isBusy()) {
        if (cancellation.isCancelled())
            throw SellerCenterWriteNotSent();
        if (deadline.hasExpired())
            throw MerchantRemarkExecutorError::notAnswering();
        // The first of the load's end, the limit, a stop and the page's end wakes this wait, once.
        SellerCenterClockWaker waker;
        QPointer<SellerCenterClockWaker> guard(&waker);
        bool woken = false;
        const auto wake = [&waker, &woken] {
            if (!woken) {
                woken = true;
                Q_EMIT waker.woke();
            }
        };
        SellerCenterClockWaker changed;
        for (const QMetaProperty &property : busy)
            connect(view, property.notifySignal(), &changed, QMetaMethod::fromSignal(&SellerCenterClockWaker::woke));
        connect(&changed, &SellerCenterClockWaker::woke, &waker, wake);
        connect(view, &QObject::destroyed, &waker, wake);
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &waker, wake);
        limit.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max())));
        const auto registration = cancellation.onCancel([guard] {
            QMetaObject::invokeMethod(guard, [guard] { if (guard) Q_EMIT guard->woke(); }, Qt::QueuedConnection);
        });
        co_await qCoro(&waker, &SellerCenterClockWaker::woke);
    }
}

QCoro::Task<QByteArray> SellerCenterScriptRunner::callBridge(QPointer<QObject> view, QString secret, QString method,
                                                             QJsonObject argument, CancellationToken cancellation,
                                                             QDeadlineTimer deadline)
{
    if (deadline.isForever())
        deadline = callDeadline();
    // A call started while the page loads would go with the document it started in: it waits for
    // the new one, and nothing of it has left when it stops meanwhile.
    auto loaded = waitWhileLoading(view, deadline, cancellation);
    co_await std::move(loaded);
    argument.insert(QStringLiteral("__nimbrelSecret"), secret);
    const QString callId = m_callPrefix + QString::number(++m_nextCallId);
    // The page keeps an abort handle under this id for the requests the call makes.
    argument.insert(QStringLiteral("__nimbrelCall"), callId);
    const QString start = QStringLiteral("(() => {\n"
                                         "const hook = window.__nimbrelSellerCenter;\n"
                                         "if (!hook || typeof hook.__track !== 'function') return {started: false};\n"
                                         "const run = async (method, argument) => {\n")
                        + kSellerCenterBridgeCallBody
                        + QStringLiteral("\n};\nhook.__track(%1, %2, run(%3, %4));\nreturn {started: true};\n})()")
                              .arg(jsLiteral(secret), jsLiteral(callId), jsLiteral(method), jsLiteral(argument));
    const QString collect = QStringLiteral("(() => { const hook = window.__nimbrelSellerCenter;\n"
                                           "return hook && typeof hook.__collect === 'function' ? hook.__collect(%1, %2, %3) : {state: 'gone'}; })()")
                                .arg(jsLiteral(secret), jsLiteral(callId), QString::number(kSellerCenterMaxAnswerBytes));
    // Bounded by the wall clock, not by counting polls: a poll's own evaluation takes time too.
    std::exception_ptr stopped;
    QVariantMap answer;
    try {
        auto starting = evaluate(view, start, applicationWorld, deadline);
        const QVariant started = co_await std::move(starting);
        if (!started.toMap().value(QStringLiteral("started")).toBool())
            throw SellerCenterScriptError(kSellerCenterBridgeMissingText);
        std::chrono::milliseconds interval{1};
        for (;;) {
            auto collecting = evaluate(view, collect, applicationWorld, deadline);
            answer = (co_await std::move(collecting)).toMap();
            if (answer.value(QStringLiteral("state")).toString() != QLatin1String("pending"))
                break;
            if (deadline.hasExpired())
                throw MerchantRemarkExecutorError::notAnswering();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
            auto sleeping = m_clock->sleep(std::max(std::chrono::milliseconds(0), std::min(interval, left)), cancellation);
            co_await std::move(sleeping);
            interval = std::min(interval * 2, std::chrono::milliseconds(8));
        }
    } catch (...) {
        stopped = std::current_exception();
    }
    if (stopped) {
        // The application no longer waits: the page must not send this call's request again
        // behind its back (the engine re-sends a request whose connection closed before any answer).
        auto aborting = abortInPage(view, secret, callId);
        const QVariant aborted = co_await std::move(aborting);
        // Stopped by the application while the page still checked the shop for a write: the page
        // says the write never left.
        bool stoppedByUs = false;
        try {
            std::rethrow_exception(stopped);
        } catch (const CancellationError &) {
            stoppedByUs = true;
        } catch (...) {
        }
        if (stoppedByUs && aborted.typeId() == QMetaType::QString && aborted.toString() == QLatin1String("unsent"))
            throw SellerCenterWriteNotSent();
        std::rethrow_exception(stopped);
    }
    const QString state = answer.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("oversize"))
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    // Started in a document that no longer answers: another one is shown now.
    if (state != QLatin1String("settled"))
        throw SellerCenterCallLost();
    if (!answer.value(QStringLiteral("ok")).toBool())
        throw SellerCenterScriptError(answer.value(QStringLiteral("error")).toString());
    const QVariant value = answer.value(QStringLiteral("value"));
    if (value.typeId() != QMetaType::QString)
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    const QString text = value.toString();
    // The page measured it before handing it over; a page that lied is still refused.
    if (text.size() > kSellerCenterMaxAnswerBytes)
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kSellerCenterMaxAnswerBytes)
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    co_return utf8;
}

// MARK: policy

bool SellerCenterPagePolicy::allowsNavigation(const QUrl &url)
{
    if (SellerCenterNavigation::isAllowed(url))
        return true;
    Q_EMIT navigationRefused(url);
    return false;
}

bool SellerCenterPagePolicy::trustsCertificate(const QUrl &url, const QList<QSslCertificate> &chain) const
{
    return !chain.isEmpty() && signedByTestAuthority(chain.first(), url.host());
}

// MARK: store

struct MerchantSellerCenterSessionStore::Session {
    MerchantRemarkSessionKey key;
    QString secret;
    QPointer<QObject> profile;
    QPointer<QQuickWindow> window;
    QPointer<QObject> webView;
    // The page shows what the seller centre may no longer hold: a write went out, or the login came
    // or went, while its document of this load count was shown. Opening the window then loads it
    // anew, unless another load began since.
    std::optional<int> staleAtLoad;
    // Remark writes under way: a reload then would lose the page's answer to them.
    int writing = 0;
    // The seller centre's task of the last write per buyer, while it answered "waiting": asked
    // about instead of writing the same remark again, also by a page that reloaded since or a
    // later run. It answers only for that write: the next write for the buyer retires it.
    struct HeldTask {
        QString remark;
        QString id;
    };
    QHash<QString, HeldTask> tasks;
    std::optional<bool> signedIn;
    std::optional<MerchantRemarkShopIdentity> shownShop;
};

MerchantSellerCenterSessionStore::MerchantSellerCenterSessionStore(QString dataRoot, std::shared_ptr<SellerCenterClock> clock,
                                                                   QObject *parent)
    : QObject(parent), m_dataRoot(std::move(dataRoot)), m_clock(std::move(clock)), m_engine(std::make_unique<QQmlEngine>()),
      m_runner(m_clock)
{
}

MerchantSellerCenterSessionStore::~MerchantSellerCenterSessionStore()
{
    for (const auto &session : std::as_const(m_sessions)) {
        delete session->window;
        delete session->profile;
        PrivateFiles::tighten({storagePath(session->key), cachePath(session->key)});
    }
}

MerchantSellerCenterSessionStore &MerchantSellerCenterSessionStore::shared()
{
    static MerchantSellerCenterSessionStore *store = [] {
        const QString root = AppPaths::applicationSupportDirectory().value_or(AppPaths::cachesDirectory())
                           + QStringLiteral("/SellerCenter");
        auto *created = new MerchantSellerCenterSessionStore(root, SellerCenterClock::system(), qApp);
        MerchantRemarkSessionRegistry::shared().setWebsiteDataRemover(
            coroutineLambda([created](MerchantRemarkSessionKey key) -> QCoro::Task<void> {
                auto clearing = created->clear(key.userId, key.platform, key.localSessionID);
                co_await std::move(clearing);
            }));
        return created;
    }();
    return *store;
}

QByteArray MerchantSellerCenterSessionStore::digestBytes(const QByteArray &input)
{
    quint8 b[32] = {};
    for (qsizetype i = 0; i < input.size(); ++i) {
        const quint8 c = static_cast<quint8>(input[i]);
        const int p = int(i % 32);
        b[p] = static_cast<quint8>((b[p] * 31 + c + i) % 256);
        const int q = (p * 7 + 3) % 32;
        const int shift = int(i % 8);
        const quint8 rotated = static_cast<quint8>((c << shift) | (c >> ((8 - shift) % 8)));
        b[q] ^= rotated;
    }
    return QByteArray(reinterpret_cast<const char *>(b), 32);
}

QUuid MerchantSellerCenterSessionStore::persistentStoreIdentifier(const MerchantRemarkSessionKey &key)
{
    const QString joined = key.userId + QLatin1Char('\n') + OrderRemarkPlatforms::toString(key.platform) + QLatin1Char('\n')
                         + key.localSessionID;
    return QUuid::fromRfc4122(digestBytes(joined.toUtf8()).left(16));
}

QString MerchantSellerCenterSessionStore::storagePath(const MerchantRemarkSessionKey &key) const
{
    return m_dataRoot + QLatin1Char('/') + persistentStoreIdentifier(key).toString(QUuid::WithoutBraces) + QStringLiteral("/storage");
}

QString MerchantSellerCenterSessionStore::cachePath(const MerchantRemarkSessionKey &key) const
{
    return m_dataRoot + QLatin1Char('/') + persistentStoreIdentifier(key).toString(QUuid::WithoutBraces) + QStringLiteral("/cache");
}

MerchantRemarkSessionKey MerchantSellerCenterSessionStore::makeKey(const QString &userId, OrderRemarkPlatform platform,
                                                                   const QString &sessionID)
{
    return {userId.trimmed(), platform, sessionID};
}

MerchantSellerCenterSessionStore::Session &MerchantSellerCenterSessionStore::session(const MerchantRemarkSessionKey &key)
{
    if (const auto existing = m_sessions.value(key))
        return *existing;
    QString script;
    try {
        script = OrderRemarkSharedResources::loadSellerCenterBridgeScript();
    } catch (...) {
        throw MerchantRemarkExecutorError::executionFailed(kScriptLoadFailedText);
    }
    if (!makePrivateFolder(m_dataRoot) || !makePrivateFolder(storagePath(key)) || !makePrivateFolder(cachePath(key)))
        throw MerchantRemarkExecutorError::executionFailed(kScriptLoadFailedText);
    // The web engine writes its files under the user's umask: what it left last time is closed now.
    PrivateFiles::tighten({storagePath(key), cachePath(key)});
    if (!PrivateFiles::prepareFile(QDir(storagePath(key)).filePath(kVisitedLinksFile)))
        qWarning("seller-centre profile: the visited-links file could not be made private");
    auto created = std::make_shared<Session>();
    created->key = key;
    created->secret = randomSecret();

    QString loadError;
    SellerCenterWebEngine *web = SellerCenterWebEngine::load(&loadError);
    if (!web) {
        qWarning("seller-centre engine: %s", qPrintable(loadError));
        throw MerchantRemarkExecutorError::executionFailed(kScriptLoadFailedText);
    }
    const QString identifier = persistentStoreIdentifier(key).toString(QUuid::WithoutBraces);
    QObject *profile = web->createProfile({identifier, storagePath(key), cachePath(key),
                                           QStringLiteral("nimbrel-seller-center-bridge"),
                                           QString(script).replace(kSecretPlaceholder, created->secret)},
                                          this);
    if (!profile)
        throw MerchantRemarkExecutorError::executionFailed(kScriptLoadFailedText);

    QQmlComponent component(m_engine.get(), QUrl(kWindowSource));
    QObject *object = component.createWithInitialProperties({{QStringLiteral("sessionProfile"), QVariant::fromValue<QObject *>(profile)}});
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qWarning("seller-centre window: %s", qPrintable(component.errorString()));
        delete object;
        delete profile;
        throw MerchantRemarkExecutorError::executionFailed(kScriptLoadFailedText);
    }
    QObject *view = window->property("view").value<QObject *>();
    QPointer<SellerCenterPagePolicy> policy(&m_policy);
    web->watchPage(view, {[policy](const QUrl &url) { return policy && policy->allowsNavigation(url); },
                          [policy](const QUrl &url, const QList<QSslCertificate> &chain) {
                              return policy && policy->trustsCertificate(url, chain);
                          }});
    // The engine writes files (visited links and the like) under the user's umask while the page
    // is open: they are closed whenever the window goes, not only at the next start.
    const QStringList folders{storagePath(key), cachePath(key)};
    connect(window, &QWindow::visibleChanged, this, [folders](bool visible) {
        if (!visible)
            PrivateFiles::tighten(folders);
    });
    window->setTitle(OrderRemarkPlatforms::displayWord(key.platform) + kWindowTitleSuffix);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    created->profile = profile;
    created->window = window;
    created->webView = view;
    m_sessions.insert(key, created);
    return *created;
}

void MerchantSellerCenterSessionStore::open(const QString &userId, OrderRemarkPlatform platform, const QString &sessionID,
                                            const QString &region)
{
    const MerchantRemarkSessionKey key = makeKey(userId, platform, sessionID);
    Session &entry = session(key);
    entry.window->show();
    entry.window->raise();
    entry.window->requestActivate();
    const QUrl current = entry.webView->property("url").toUrl();
    if (current.isEmpty() || !SellerCenterNavigation::sameSellerCenterPage(current, platform, region)) {
        entry.webView->setProperty("url", OrderRemarkPlatforms::sellerCenterURL(platform, region));
    } else if (entry.staleAtLoad && *entry.staleAtLoad == entry.window->property("loadsStarted").toInt()) {
        // The merchant is sent here to check: the page shows the orders as the seller centre
        // holds them now, not as they were when it loaded. Not while a write waits for the page's
        // answer, which the reload would lose: the next opening reloads.
        if (entry.writing > 0)
            return;
        QMetaObject::invokeMethod(entry.webView, "reloadPage");
    }
    entry.staleAtLoad.reset();
}

void MerchantSellerCenterSessionStore::close(const QString &userId, OrderRemarkPlatform platform, const QString &sessionID)
{
    if (const auto entry = m_sessions.value(makeKey(userId, platform, sessionID)); entry && entry->window)
        entry->window->hide();
}

bool MerchantSellerCenterSessionStore::hasVisibleWindow(const MerchantRemarkSessionKey &key) const
{
    const auto entry = m_sessions.value(key);
    return entry && entry->window && entry->window->isVisible();
}

QQuickWindow *MerchantSellerCenterSessionStore::window(const MerchantRemarkSessionKey &key) const
{
    const auto entry = m_sessions.value(key);
    return entry ? entry->window.data() : nullptr;
}

QObject *MerchantSellerCenterSessionStore::webView(const MerchantRemarkSessionKey &key) const
{
    const auto entry = m_sessions.value(key);
    return entry ? entry->webView.data() : nullptr;
}

QPointer<QObject> MerchantSellerCenterSessionStore::livePage(const MerchantRemarkSessionKey &key, QString *secret) const
{
    const auto entry = m_sessions.value(key);
    if (!entry || !entry->webView || entry->webView->property("url").toUrl().isEmpty())
        return {};
    *secret = entry->secret;
    return entry->webView;
}

QJsonObject MerchantSellerCenterSessionStore::argument(OrderRemarkPlatform platform) const
{
    return {{QStringLiteral("platform"), OrderRemarkPlatforms::toString(platform)}};
}

QCoro::Task<SellerCenterStatus> MerchantSellerCenterSessionStore::status(QString userId, OrderRemarkPlatform platform,
                                                                        QString sessionID, CancellationToken cancellation)
{
    const MerchantRemarkSessionKey key = makeKey(userId, platform, sessionID);
    QString secret;
    const QPointer<QObject> view = livePage(key, &secret);
    if (!view)
        co_return SellerCenterStatus::signedOut(OrderRemarkPlatforms::toString(platform));
    auto calling = ask(view, secret, QStringLiteral("getStatus"), argument(platform), cancellation, m_runner.callDeadline());
    const QByteArray answer = co_await std::move(calling);
    SellerCenterStatus status = SellerCenterStatus::fromJsonText(answer);
    noteSignedIn(key, status.authenticated);
    noteShownShop(key, status.authenticated, status.shopName, status.shopKey);
    co_return status;
}

void MerchantSellerCenterSessionStore::noteSignedIn(const MerchantRemarkSessionKey &key, bool signedIn)
{
    const auto entry = m_sessions.value(key);
    if (!entry)
        return;
    // A login that came or went since the page loaded: the list it shows is no longer the seller
    // centre's.
    if (entry->signedIn && *entry->signedIn != signedIn)
        markStale(*entry);
    entry->signedIn = signedIn;
}

void MerchantSellerCenterSessionStore::noteShownShop(const MerchantRemarkSessionKey &key, bool signedIn, const QString &shopName,
                                                     const QString &shopKey)
{
    const auto entry = m_sessions.value(key);
    if (!entry)
        return;
    std::optional<MerchantRemarkShopIdentity> shown;
    if (signedIn && !shopKey.trimmed().isEmpty())
        shown = MerchantRemarkShopIdentity{shopName.trimmed(), shopKey.trimmed()};
    if (entry->shownShop == shown)
        return;
    entry->shownShop = shown;
    // A page that works this session follows a sign-in made in any window (Order Printing's too).
    NotificationCenter::defaultCenter().post(MerchantSellerCenterNotifications::workbenchReadinessDidChange, QVariant::fromValue(key));
}

std::optional<MerchantRemarkShopIdentity> MerchantSellerCenterSessionStore::signedInShop(const MerchantRemarkSessionKey &key) const
{
    const auto entry = m_sessions.value(key);
    return entry ? entry->shownShop : std::nullopt;
}

void MerchantSellerCenterSessionStore::markStale(Session &entry)
{
    entry.staleAtLoad = entry.window ? entry.window->property("loadsStarted").toInt() : 0;
}

QCoro::Task<MerchantOrderSnapshot> MerchantSellerCenterSessionStore::readOrders(QString userId, OrderRemarkPlatform platform,
                                                                               QString sessionID)
{
    QString secret;
    const QPointer<QObject> view = livePage(makeKey(userId, platform, sessionID), &secret);
    if (!view)
        throw MerchantRemarkExecutorError::executionFailed(loginText(platform));
    auto calling = ask(view, secret, QStringLiteral("readOrders"), argument(platform), CancellationToken::none(), m_runner.callDeadline());
    const QByteArray answer = co_await std::move(calling);
    MerchantOrderSnapshot snapshot;
    try {
        snapshot = MerchantOrderSnapshot::fromJsonText(answer);
    } catch (const JsonDecodeError &) {
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    }
    noteSignedIn(makeKey(userId, platform, sessionID), snapshot.authenticated);
    noteShownShop(makeKey(userId, platform, sessionID), snapshot.authenticated, snapshot.shopName, snapshot.shopKey);
    co_return snapshot;
}

QCoro::Task<SellerCenterRemarkResult> MerchantSellerCenterSessionStore::updateRemark(QString userId, OrderRemarkPlatform platform,
                                                                                    QString sessionID, QString buyer, QString buyerName,
                                                                                    QString remark, CancellationToken cancellation,
                                                                                    QString shopKey)
{
    QString secret;
    const MerchantRemarkSessionKey key = makeKey(userId, platform, sessionID);
    const QPointer<QObject> view = livePage(key, &secret);
    if (!view)
        throw MerchantRemarkExecutorError::executionFailed(loginText(platform));
    // The page's list no longer shows what the seller centre holds once a write may have gone out.
    const std::shared_ptr<Session> entry = m_sessions.value(key);
    if (entry) {
        markStale(*entry);
        ++entry->writing;
    }
    const auto written = qScopeGuard([entry] {
        if (entry)
            --entry->writing;
    });
    QJsonObject request = argument(platform);
    request.insert(QStringLiteral("buyer"), buyer);
    request.insert(QStringLiteral("buyerName"), buyerName);
    request.insert(QStringLiteral("remark"), remark);
    if (!shopKey.isEmpty())
        request.insert(QStringLiteral("shopKey"), shopKey);
    // One limit for the write and its questions: a page that keeps answering "waiting" slowly
    // must not stretch it.
    const QDeadlineTimer deadline = m_runner.callDeadline();
    // As the page finds the buyer's orders.
    const QString buyerKey = buyer.trimmed();
    // Held here, not in the page: a page that reloaded meanwhile would write again. Only the task
    // of this very remark, written last for this buyer, answers for this write.
    QString task;
    if (entry) {
        const auto held = entry->tasks.constFind(buyerKey);
        if (held != entry->tasks.cend() && held->remark == remark)
            task = held->id;
    }
    SellerCenterRemarkResult result;
    for (int call = 0; call <= kRemarkRepeats; ++call) {
        if (call > 0) {
            if (deadline.hasExpired())
                break;
            auto sleeping = m_clock->sleep(kRemarkRepeatWait, cancellation);
            co_await std::move(sleeping);
        }
        const bool asked = !task.isEmpty();
        QByteArray answer;
        if (!asked) {
            // A new write: whatever an earlier write's task ends with is no longer what the seller
            // centre holds for this buyer.
            if (entry)
                entry->tasks.remove(buyerKey);
            auto calling = m_runner.callBridge(view, secret, QStringLiteral("updateRemark"), request, cancellation, deadline);
            answer = co_await std::move(calling);
        } else {
            QJsonObject question = request;
            question.insert(QStringLiteral("taskId"), task);
            auto asking = ask(view, secret, QStringLiteral("updateRemark"), question, cancellation, deadline);
            answer = co_await std::move(asking);
        }
        result = SellerCenterRemarkResult::fromJsonText(answer);
        const bool waiting = result.status.toLower() == QLatin1String("waiting");
        const bool stillHeld = entry && entry->tasks.value(buyerKey).id == task;
        if (!waiting) {
            if (asked && stillHeld)
                entry->tasks.remove(buyerKey);
            break;
        }
        if (!result.taskId.isEmpty()) {
            task = result.taskId;
            if (entry && (!asked || stillHeld))
                entry->tasks.insert(buyerKey, {remark, task});
        } else if (!asked) {
            // Taken without a task to ask about: calling again would write again.
            result.withoutTask = true;
            break;
        }
    }
    co_return result;
}

QCoro::Task<QByteArray> MerchantSellerCenterSessionStore::ask(QPointer<QObject> view, QString secret, QString method,
                                                              QJsonObject argument, CancellationToken cancellation, QDeadlineTimer deadline)
{
    for (;;) {
        try {
            auto calling = m_runner.callBridge(view, secret, method, argument, cancellation, deadline);
            co_return co_await std::move(calling);
        } catch (const SellerCenterCallLost &) {
            // The answer went with the document: the one shown now is asked, within the same limit.
            if (!view || deadline.hasExpired())
                throw;
        }
    }
}

QCoro::Task<QStringList> MerchantSellerCenterSessionStore::readRemarks(QString userId, OrderRemarkPlatform platform,
                                                                      QString sessionID, QString buyer, CancellationToken cancellation)
{
    QString secret;
    const QPointer<QObject> view = livePage(makeKey(userId, platform, sessionID), &secret);
    if (!view)
        throw MerchantRemarkExecutorError::executionFailed(loginText(platform));
    QJsonObject request = argument(platform);
    request.insert(QStringLiteral("buyer"), buyer);
    auto calling = ask(view, secret, QStringLiteral("readRemarks"), request, cancellation, m_runner.callDeadline());
    const QByteArray answer = co_await std::move(calling);
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    const QJsonValue remarks = document.object().value(QStringLiteral("remarks"));
    if (!document.isObject() || !remarks.isArray())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    QStringList list;
    for (const QJsonValue &remark : remarks.toArray()) {
        if (!remark.isString())
            throw MerchantRemarkExecutorError::invalidBridgeMessage();
        list << remark.toString();
    }
    co_return list;
}

QCoro::Task<void> MerchantSellerCenterSessionStore::dropProfile(QObject *profile)
{
    if (!profile)
        co_return;
    // Cookies only: the cache goes with the session's folder once the profile is gone.
    if (SellerCenterWebEngine *web = SellerCenterWebEngine::load())
        web->deleteCookies(profile);
    SellerCenterClockWaker gone;
    connect(profile, &QObject::destroyed, &gone, &SellerCenterClockWaker::woke);
    profile->deleteLater();
    co_await qCoro(&gone, &SellerCenterClockWaker::woke);
}

QCoro::Task<void> MerchantSellerCenterSessionStore::clear(QString userId, OrderRemarkPlatform platform, QString sessionID)
{
    const MerchantRemarkSessionKey key = makeKey(userId, platform, sessionID);
    const std::shared_ptr<Session> entry = m_sessions.take(key);
    if (entry) {
        if (entry->window) {
            entry->window->hide();
            if (entry->webView)
                QMetaObject::invokeMethod(entry->webView, "stop");
            SellerCenterClockWaker windowGone;
            connect(entry->window, &QObject::destroyed, &windowGone, &SellerCenterClockWaker::woke);
            entry->window->deleteLater();
            co_await qCoro(&windowGone, &SellerCenterClockWaker::woke);
        }
        auto dropping = dropProfile(entry->profile);
        co_await std::move(dropping);
    }
    // The engine's own threads may still write the profile's files for a moment after the profile
    // is gone: remove the folder until it stays away, within a bound (a real wait on the engine).
    const QString folder = m_dataRoot + QLatin1Char('/') + persistentStoreIdentifier(key).toString(QUuid::WithoutBraces);
    const std::shared_ptr<SellerCenterClock> engineClock = SellerCenterClock::system();
    for (int round = 0; round < 30; ++round) {
        if (QDir(folder).exists())
            QDir(folder).removeRecursively();
        auto settling = engineClock->sleep(std::chrono::milliseconds(100), CancellationToken::none());
        co_await std::move(settling);
        if (!QDir(folder).exists())
            co_return;
    }
    throw MerchantRemarkExecutorError::executionFailed(kClearFailedText);
}
