/*
 * Drives AppState through sign-in, session restore, sign-out and token rejection, with an HTTP
 * double for the service and token stores that save, refuse, record or count. Each test scripts
 * the double's replies, runs the coroutine to its end, then compares the requests received, the
 * token in memory, the token in the store and the revision counters. The toast centre, execution
 * gate, logout handler registry, invalidation centre and base URL variable are process-wide, so
 * the tests depend on init and cleanup to keep one test's leftovers out of the next. The clearing
 * notification feeds a list of user ids, which shows how many times a session was ended.
 */
#include "KeyringGuard.h"
#include "core/CoroutineLambda.h"

#include "FakeBackend.h"
#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/ExecutionGates.h"
#include "api/APIError.h"
#include "api/AuthenticationInvalidationCenter.h"
#include "core/AppCancellation.h"
#include "support/ClientLog.h"
#include "support/TaskWait.h"
#include "app/Localization.h"
#include "platform/NotificationCenter.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTest>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tst_app_session {

namespace {
// A store that refuses to save, as a locked or broken keychain would.
class RefusingTokenStore : public SecureTokenStoring {
public:
    // The flag travels in the thrown error and decides the outcome of a sign-in: with false the
    // login fails, with true the session goes on in memory only.
    explicit RefusingTokenStore(bool unavailable) : m_unavailable(unavailable) {}
    // Throws before anything is kept, and load returns nothing, so no token can come back from
    // this store.
    void save(const QString &) override { throw SecureTokenStoreError(3, QStringLiteral("refused"), m_unavailable); }
    std::optional<QString> load() override { return std::nullopt; }
    void clear() override { ++clears; }
    int clears = 0;

private:
    bool m_unavailable;
};

// Passes everything to the real store and notes how many profile requests the double had seen
// at each save.
class RecordingTokenStore : public SecureTokenStoring {
public:
    // The count is a callback because it has to be taken at the moment of the save. Only the
    // blocking calls are overridden here, so the recording depends on the base class's async save
    // arriving at save().
    RecordingTokenStore(std::shared_ptr<SecureTokenStoring> inner, std::function<qsizetype()> profileRequests)
        : m_inner(std::move(inner)), m_profileRequests(std::move(profileRequests)) {}
    void save(const QString &token) override
    {
        // Noted before the token is passed on, so a save that throws in the real store still
        // leaves its entry.
        profileRequestsAtSave.append(m_profileRequests());
        m_inner->save(token);
    }
    std::optional<QString> load() override { return m_inner->load(); }
    void clear() override { m_inner->clear(); }
    // One entry per save: the length tells how many saves there were, the values how far the
    // profile request had come at each.
    QList<qsizetype> profileRequestsAtSave;

private:
    std::shared_ptr<SecureTokenStoring> m_inner;
    std::function<qsizetype()> m_profileRequests;
};

// Passes everything to the real store and counts the calls that block the calling thread.
class BlockingCallCounter : public SecureTokenStoring {
public:
    explicit BlockingCallCounter(std::shared_ptr<SecureTokenStoring> inner) : m_inner(std::move(inner)) {}
    void save(const QString &token) override
    {
        ++blockingCalls;
        m_inner->save(token);
    }
    std::optional<QString> load() override
    {
        ++blockingCalls;
        return m_inner->load();
    }
    void clear() override
    {
        ++blockingCalls;
        m_inner->clear();
    }
    // The three calls from here on go straight to the inner store's own async versions and leave
    // the counter alone. Whatever AppState does through them counts as not blocking.
    QCoro::Task<std::optional<QString>> loadAsync() override { return m_inner->loadAsync(); }
    QCoro::Task<void> saveAsync(QString token) override { return m_inner->saveAsync(std::move(token)); }
    void clearInBackground() override { m_inner->clearInBackground(); }
    int blockingCalls = 0;

private:
    std::shared_ptr<SecureTokenStoring> m_inner;
};

// A body that is not a JSON object gives an empty object, so a malformed request shows up as a
// failed comparison.
QJsonObject bodyOf(const HttpRecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

// Waits for the task and drops its result; an exception from the task comes out here, which the
// failure tests rely on. The task is taken by value, so a named one has to be moved in.
template <typename T>
void run(QCoro::Task<T> task) { waitForTask(std::move(task)); }
} // namespace

// Qt Test calls init and cleanup around each data row, not just each test function, so every row
// gets its own double, store and empty list of cleared users.
class TestAppSession : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeBackend> m_backend;
    // Shared with the AppState under test, so a test can read back directly what the state saved
    // or cleared.
    std::shared_ptr<SecureTokenStore> m_store;
    // Gets one entry per clearing notification, so comparing it with a one-element list also
    // proves that the session was not ended twice.
    QStringList m_clearedUserIds;

    // An empty pointer selects m_store. Tests that pass a wrapper around m_store can still check
    // the real store behind it.
    std::unique_ptr<AppState> makeState(std::shared_ptr<SecureTokenStoring> store = {})
    {
        return std::make_unique<AppState>(store ? store : m_store);
    }

    // Signs in with the double's demo account. This already costs two requests and raises
    // accountRevision from 0 to 1, which is why tests that end the session afterwards expect 2.
    QString signedInToken(AppState &state)
    {
        run(state.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        return state.token();
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppLocalization::shared(); // the log's English comes from the catalogs, as in the app
        // Registered once for the whole run. In init it would be added again for every row, and
        // each cleared id would then be appended several times.
        NotificationCenter::defaultCenter().observe(AppState::sessionWillClearNotification, this,
                                                    [this](const QVariant &object) { m_clearedUserIds.append(object.toString()); });
    }

    void init()
    {
        REQUIRE_KEYRING();
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        // Set again for every test because the double is new each time and
        // logoutWithUnreachableServiceStillSignsOut points the variable elsewhere.
        qputenv("NIMBREL_API_BASE_URL", m_backend->baseURL().toString().toUtf8());
        m_store = std::make_shared<SecureTokenStore>(uniqueKeychainService(), SecureTokenStore::defaultAccount);
        m_clearedUserIds.clear();
        // This value outlives a single test, so a token noted by an earlier one would otherwise
        // still be there when the next rejection is handled.
        AuthenticationInvalidationCenter::shared().lastHandledRejectedToken.reset();
        AppToastCenter::shared().dismiss();
    }

    void cleanup()
    {
        // The store may still be null here if init stopped before making one.
        if (m_store)
            m_store->clear();
        // The handlers hold references to local variables of the test that added them. Left in the
        // registry, they would run during a later test's logout with those variables gone.
        AccountLogoutPreparationRegistry::shared().handlers.clear();
    }

    void coldSignIn_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("demo") << QStringLiteral("demo1234");
        // Both rows must send the account as "demo": the blanks and line break of "  demo\n" are
        // stripped before the request. The password is expected exactly as typed.
        QTest::newRow("account with blanks around it") << QStringLiteral("  demo\n") << QStringLiteral("demo1234");
    }

    void coldSignIn()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        // Records how far the sign-in had come when the token reached the real store.
        auto recording = std::make_shared<RecordingTokenStore>(m_store, [this] {
            return m_backend->requestsTo("/app/user/getProfile").size();
        });
        auto state = makeState(recording);

        run(state->loginWithAccount(username, password));

        const auto requests = m_backend->requests();
        // Exactly two requests, compared by position below: the login first, then the profile
        // fetched with the new token.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(FakeBackend::servicePath(requests.at(0)), QByteArray("/app/accountLogin"));
        QCOMPARE(requests.at(0).method, QByteArray("POST"));
        QCOMPARE(bodyOf(requests.at(0)), (QJsonObject{{QStringLiteral("username"), QStringLiteral("demo")},
                                                      {QStringLiteral("password"), password}}));
        // No token exists yet at login, so the request must not carry one.
        QVERIFY(!requests.at(0).hasHeader("Authorization"));
        QCOMPARE(FakeBackend::servicePath(requests.at(1)), QByteArray("/app/user/getProfile"));
        const QString token = state->token();
        QVERIFY(!token.isEmpty());
        QCOMPARE(requests.at(1).header("Authorization"), ("Bearer " + token).toUtf8());
        // One entry with the value 1 means a single save, made after the profile request had
        // reached the double. A 0 would mean the token was stored before the profile was asked
        // for.
        QCOMPARE(recording->profileRequestsAtSave, QList<qsizetype>{1});
        QCOMPARE(m_store->load(), std::optional<QString>(token));
        QCOMPARE(state->profileName(), QStringLiteral("演示商家"));
        QCOMPARE(state->currentUserId(), QStringLiteral("10001"));
        // The login and the profile together count as one account change.
        QCOMPARE(state->accountRevision(), 1);
    }

    void failedLoginChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("envelope");
        // The refusal is in the envelope's code while the HTTP status is 200, so looking at the
        // status alone would take this for a success.
        QTest::newRow("wrong password") << QByteArray("/app/accountLogin") << 200
                                        << QJsonObject{{QStringLiteral("code"), 500}, {QStringLiteral("msg"), QStringLiteral("账号或密码错误")}};
        // The envelope reports success but the token is empty, so the login has to fail on the
        // content.
        QTest::newRow("empty token") << QByteArray("/app/accountLogin") << 200
                                     << QJsonObject{{QStringLiteral("code"), 200}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), QString()}}}};
        // Here the login itself succeeds and a token has been issued; the failing profile must
        // still leave neither memory nor store holding it.
        QTest::newRow("profile refused") << QByteArray("/app/user/getProfile") << 500 << QJsonObject{};
    }

    void failedLoginChangesNothing()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QJsonObject, envelope);
        auto state = makeState();
        // Only the path named by the row gets the scripted reply. In the "profile refused" row the
        // login is still answered normally.
        m_backend->script(path, FakeBackend::envelope(envelope, status));
        bool threw = false;
        try {
            run(state->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        } catch (const APIError &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(state->token().isEmpty());
        QCOMPARE(m_store->load(), std::nullopt);
        QCOMPARE(state->accountRevision(), 0);
        // Without a usable token the sign-in has to stop before it asks for the profile.
        if (QTest::currentDataTag() == QByteArray("empty token"))
            QVERIFY(m_backend->requestsTo("/app/user/getProfile").isEmpty());
    }

    void keychainRefusalFailsLoginButMissingStoreKeepsSessionInMemory()
    {
        auto refusing = std::make_shared<RefusingTokenStore>(false);
        auto state = makeState(refusing);
        // The store's own error reaches the caller, and the token must not stay behind in memory
        // after it.
        QVERIFY_THROWS_EXCEPTION(SecureTokenStoreError, run(state->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234"))));
        QVERIFY(state->token().isEmpty());

        auto missing = std::make_shared<RefusingTokenStore>(true);
        auto memoryState = makeState(missing);
        // The same refusal, marked as unavailable, no longer fails the login: the token is kept in
        // memory and the session reports itself as not persisted.
        run(memoryState->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QVERIFY(!memoryState->token().isEmpty());
        QVERIFY(!memoryState->isSessionPersisted());
    }

    void restoreRunsOnceWithStoredToken()
    {
        const QString token = m_backend->issueToken(QStringLiteral("demo"));
        m_store->save(token);
        auto state = makeState();
        // Connected before the restore starts, so that it also catches the change to true.
        QSignalSpy restoring(state.get(), &AppState::isRestoringSessionChanged);
        // A QCoro task runs from the moment it is created up to its first wait, so the restoring
        // flag is already set on the next line, before anything waits for the task.
        auto first = state->restoreSession();
        QVERIFY(state->isRestoringSession());
        run(state->restoreSession()); // returns at once while the first waits
        run(std::move(first));
        // Called after the first restore has ended: the single profile request below shows that a
        // finished restore is not repeated either.
        run(state->restoreSession());
        QCOMPARE(m_backend->requestsTo("/app/user/getProfile").size(), 1);
        QCOMPARE(state->token(), token);
        QCOMPARE(state->profileName(), QStringLiteral("演示商家"));
        QCOMPARE(state->accountRevision(), 1);
        QVERIFY(!state->isRestoringSession());
        // One change to true and one to false; the two extra calls add none.
        QCOMPARE(restoring.size(), 2);
    }

    void sessionNeverWaitsForTheSecretStore()
    {
        // Sign-in, restore and sign-out only await the store, so the window keeps running
        // whatever the secret service does.
        auto counting = std::make_shared<BlockingCallCounter>(m_store);
        auto first = makeState(counting);
        const QString token = signedInToken(*first);
        QVERIFY(first->isSessionPersisted());
        // A second state on the same store stands for the next start of the application: its token
        // can only come from what the first one saved.
        auto second = makeState(counting);
        run(second->restoreSession());
        QCOMPARE(second->token(), token);
        run(second->logout());
        QVERIFY(second->token().isEmpty());
        // Zero over the whole sign-in, restore and sign-out. The check after it reads m_store
        // directly, so it goes past the counter.
        QCOMPARE(counting->blockingCalls, 0);
        QCOMPARE(m_store->load(), std::nullopt);
    }

    void restoreWithoutStoredTokenSendsNothing()
    {
        auto state = makeState();
        run(state->restoreSession());
        // With no token in the store there is nothing to ask the service about, so not even a
        // profile request goes out.
        QVERIFY(m_backend->requests().isEmpty());
        QCOMPARE(state->accountRevision(), 0);
        QVERIFY(!state->isRestoringSession());
    }

    void restoreForgetsTokenOnlyWhenServiceRejectsIt_data()
    {
        QTest::addColumn<QJsonObject>("envelope");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dropConnection");
        QTest::addColumn<bool>("tokenKept");
        QTest::newRow("HTTP 401") << QJsonObject{} << 401 << false << false;
        QTest::newRow("code 5001") << QJsonObject{{QStringLiteral("code"), 5001}, {QStringLiteral("msg"), QStringLiteral("登录已过期")}} << 200 << false << false;
        // A refusal with code 500 inside an HTTP 200 reply counts as the service's answer about
        // the account, so the token is forgotten. In the next row HTTP 502 says nothing about the
        // account, and the token stays.
        QTest::newRow("business refusal") << QJsonObject{{QStringLiteral("code"), 500}, {QStringLiteral("msg"), QStringLiteral("账号已停用")}} << 200 << false << false;
        QTest::newRow("server error 502") << QJsonObject{} << 502 << false << true;
        // The connection is dropped, so the 200 in this row plays no part.
        QTest::newRow("connection lost") << QJsonObject{} << 200 << true << true;
    }

    void restoreForgetsTokenOnlyWhenServiceRejectsIt()
    {
        QFETCH(QJsonObject, envelope);
        QFETCH(int, status);
        QFETCH(bool, dropConnection);
        QFETCH(bool, tokenKept);
        const QString token = m_backend->issueToken(QStringLiteral("demo"));
        m_store->save(token);
        HttpResponse response = FakeBackend::envelope(envelope, status);
        response.dropConnection = dropConnection;
        m_backend->script("/app/user/getProfile", response);
        auto state = makeState();
        const int toastsBefore = AppToastCenter::shared().shownCount();
        // Emptied first, so that the line searched for below can only come from this restore.
        ClientLog::clear();

        run(state->restoreSession());

        // Memory holds no token in any row; the rows differ only in whether the stored copy
        // survives for a later try.
        QVERIFY(state->token().isEmpty());
        QVERIFY(!state->isRestoringSession());
        QCOMPARE(m_store->load().has_value(), tokenKept);
        // Forgetting the stored token counts as an account change, 0 to 1, although this state was
        // never signed in. A restore put off leaves the revision at 0.
        QCOMPARE(state->accountRevision(), tokenKept ? 0 : 1);
        QCOMPARE(AppToastCenter::shared().shownCount(), toastsBefore);
        QCOMPARE(m_backend->requestsTo("/app/user/getProfile").size(), 1);
        // A restore put off is logged in plain English, never as the failure's catalog key.
        if (tokenKept) {
            const QString log = ClientLog::read();
            const qsizetype at = log.lastIndexOf(u"Session restore deferred: "_s);
            QVERIFY2(at >= 0, qPrintable(log));
            const QString line = log.mid(at, log.indexOf(u'\n', at) - at);
            // Cuts the log from the phrase to the end of its line; a Han character in it would
            // mean the reason was logged untranslated.
            QVERIFY2(!line.contains(QRegularExpression(u"\\p{Han}"_s)), qPrintable(line));
        }
    }

    void rejectionStormEndsSessionOnceWithOneToast()
    {
        int toasts = 0;
        // The third argument receives the session-expired message in place of a real toast, so the
        // counter sees just those messages. A failed QCOMPARE leaves only the lambda, but still
        // fails the test.
        AppState state(m_store, nullptr, [&toasts](const QString &text) {
            QCOMPARE(text, AppState::sessionExpiredMessage);
            ++toasts;
        });
        const QString token = signedInToken(state);
        // Revoked at the double only: the state still believes in the token and goes on sending
        // it.
        m_backend->revokeToken(token);
        m_backend->route("/app/storm", [](const HttpRecordedRequest &) { return FakeBackend::fail(5001, QStringLiteral("登录已过期")); });
        const APIClient client = state.makeAPIClient();
        // Each task starts when it is created, so all six requests are under way with the same
        // token before the loop below waits for the first.
        std::vector<QCoro::Task<QJsonValue>> calls;
        for (int i = 0; i < 3; ++i)
            calls.push_back(client.requestJson(QStringLiteral("/app/user/getProfile"), QStringLiteral("POST")));
        for (int i = 0; i < 3; ++i)
            calls.push_back(client.requestJson(QStringLiteral("/app/storm"), QStringLiteral("POST")));
        int cancellations = 0;
        for (auto &call : calls) {
            try {
                waitForTask(std::move(call));
            } catch (const CancellationError &) {
                ++cancellations;
            }
        }
        // Three profile calls and three storm calls, 3 + 3 = 6: every caller gets a cancellation
        // instead of the API failure, so none of them has an error of its own to show.
        QCOMPARE(cancellations, 6);
        QCOMPARE(toasts, 1);
        QCOMPARE(m_clearedUserIds, QStringList{QStringLiteral("10001")});
        // Sign-in made it 1 and the end of the session 2; a second clearing would have made it 3.
        QCOMPARE(state.accountRevision(), 2);
        QCOMPARE(m_store->load(), std::nullopt);
    }

    void logoutRunsHandlersThenRequestThenClears()
    {
        auto state = makeState();
        const QString token = signedInToken(*state);
        QStringList order;
        // The handler writes down how many logout requests the double has seen at the moment it
        // runs. The expected 0 proves that handlers come before the request.
        AccountLogoutPreparationRegistry::shared().handlers.insert(QUuid::createUuid(), coroutineLambda([&order, this]() -> QCoro::Task<void> {
            order.append(QStringLiteral("handler, logout requests: ") + QString::number(m_backend->requestsTo("/app/logout").size()));
            co_return;
        }));
        run(state->logout());
        QCOMPARE(order, QStringList{QStringLiteral("handler, logout requests: 0")});
        const auto logouts = m_backend->requestsTo("/app/logout");
        QCOMPARE(logouts.size(), 1);
        // The request still carries the session's token, so the token can be cleared only after it
        // has been sent.
        QCOMPARE(logouts.first().header("Authorization"), ("Bearer " + token).toUtf8());
        QVERIFY(state->token().isEmpty());
        QVERIFY(state->profileName().isEmpty());
        QCOMPARE(m_store->load(), std::nullopt);
        QCOMPARE(m_clearedUserIds, QStringList{QStringLiteral("10001")});
        QCOMPARE(state->accountRevision(), 2);
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
    }

    void throwingHandlerStopsLogoutAndFreesGate()
    {
        auto state = makeState();
        const QString token = signedInToken(*state);
        // Counts every handler that starts, before it throws, so 1 means that exactly one of the
        // two ran.
        int laterHandlers = 0;
        // Both handlers throw, so whichever runs first stops the logout and the other never runs.
        for (int i = 0; i < 2; ++i) {
            AccountLogoutPreparationRegistry::shared().handlers.insert(QUuid::createUuid(), coroutineLambda([&laterHandlers]() -> QCoro::Task<void> {
                ++laterHandlers;
                throw APIError::network(QStringLiteral("offline"));
                // Not reached, but a lambda is a coroutine only if its body holds a co_ keyword.
                // Without it the exception would be thrown by the call itself and not through the
                // task.
                co_return;
            }));
        }
        run(state->logout());
        QCOMPARE(laterHandlers, 1);
        QVERIFY(m_backend->requestsTo("/app/logout").isEmpty());
        // A logout that was stopped leaves the session whole: the token stays in memory and in the
        // store, so the user can try again.
        QCOMPARE(state->token(), token);
        QCOMPARE(m_store->load(), std::optional<QString>(token));
        // Only the beginning is compared, since the failure's own text follows the colon.
        QVERIFY(AppToastCenter::shared().text().startsWith(QStringLiteral("结束当前直播任务失败，暂未退出登录，请重试：")));
        QCOMPARE(AppToastCenter::shared().kind(), AppToastKind::error);
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
    }

    void logoutWithExpiredTokenClearsOnceWithoutExpiryToast()
    {
        int expiryToasts = 0;
        AppState state(m_store, nullptr, [&expiryToasts](const QString &) { ++expiryToasts; });
        signedInToken(state);
        // The logout request itself is refused as unauthorised. That must not set off the
        // expired-session path as well, which would add a toast and a second clearing.
        m_backend->script("/app/logout", FakeBackend::envelope(QJsonObject{}, 401));
        run(state.logout());
        QCOMPARE(expiryToasts, 0);
        QCOMPARE(m_clearedUserIds, QStringList{QStringLiteral("10001")});
        QCOMPARE(state.accountRevision(), 2);
        QVERIFY(state.token().isEmpty());
    }

    // A preparation handler's own request rejected for the session's token is part of the logout:
    // the session ends once, without the expiry toast, whether the handler passes the failure on or not.
    void handlerRequestRejectedDuringLogout_data()
    {
        QTest::addColumn<bool>("handlerRethrows");
        QTest::newRow("handler passes the failure on") << true;
        QTest::newRow("handler swallows the failure") << false;
    }

    void handlerRequestRejectedDuringLogout()
    {
        QFETCH(bool, handlerRethrows);
        int expiryToasts = 0;
        AppState state(m_store, nullptr, [&expiryToasts](const QString &) { ++expiryToasts; });
        const QString token = signedInToken(state);
        m_backend->revokeToken(token);
        int handlerFailures = 0;
        AccountLogoutPreparationRegistry::shared().handlers.insert(
            QUuid::createUuid(), coroutineLambda([&state, &handlerFailures, handlerRethrows]() -> QCoro::Task<void> {
                // Made inside the handler, so its request goes out in the middle of the logout,
                // with the token revoked above.
                const APIClient client = state.makeAPIClient();
                try {
                    auto call = client.requestJson(QStringLiteral("/app/user/getProfile"), QStringLiteral("POST"));
                    co_await std::move(call);
                } catch (...) {
                    // Catches everything, since the test cares that the request failed and not
                    // which exception says so.
                    ++handlerFailures;
                    if (handlerRethrows)
                        throw;
                }
            }));
        const int toastsBefore = AppToastCenter::shared().shownCount();

        run(state.logout());

        // Proves that the handler ran and its request really failed. Without this the checks below
        // could pass on an ordinary logout.
        QCOMPARE(handlerFailures, 1);
        QCOMPARE(expiryToasts, 0);
        QCOMPARE(AppToastCenter::shared().shownCount(), toastsBefore); // no refusal toast either
        QVERIFY(state.token().isEmpty());
        QCOMPARE(m_store->load(), std::nullopt);
        QCOMPARE(m_clearedUserIds, QStringList{QStringLiteral("10001")});
        QCOMPARE(state.accountRevision(), 2);
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
    }

    void logoutWithUnreachableServiceStillSignsOut()
    {
        auto state = makeState();
        // The sign-in needs the double's replies, so it has to come before the address changes.
        signedInToken(*state);
        // Nothing listens on this port of the loopback host.
        qputenv("NIMBREL_API_BASE_URL", "http://127.0.0.1:1/api/");
        const int toastsBefore = AppToastCenter::shared().shownCount();
        run(state->logout());
        QVERIFY(state->token().isEmpty());
        QCOMPARE(m_store->load(), std::nullopt);
        QCOMPARE(m_clearedUserIds, QStringList{QStringLiteral("10001")});
        // The failed request is kept quiet: the user is signed out locally and sees no toast about
        // it.
        QCOMPARE(AppToastCenter::shared().shownCount(), toastsBefore);
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
    }

    void logoutRefusedWhileGateHeld_data()
    {
        QTest::addColumn<bool>("remarkRun");
        QTest::addColumn<QString>("message");
        QTest::newRow("remark run") << true << QStringLiteral("订单一键备注任务正在进行，请先停止并等待任务结束后再退出登录");
        QTest::newRow("another transition") << false << QStringLiteral("账号状态正在变更，请稍候");
    }

    void logoutRefusedWhileGateHeld()
    {
        QFETCH(bool, remarkRun);
        QFETCH(QString, message);
        auto state = makeState();
        const QString token = signedInToken(*state);
        auto &gate = MerchantRemarkExecutionGate::shared();
        // Both rows occupy the same gate by different means; who holds it decides which message
        // the refused logout shows.
        const auto lease = remarkRun ? gate.beginRemarkExecution(QStringLiteral("10001"), QStringLiteral("r1"))
                                     : gate.beginAccountTransition();
        QVERIFY(lease);
        run(state->logout());
        // Released before the checks: a failing QCOMPARE returns from the test at once, and the
        // shared gate would then stay occupied for the tests after it.
        gate.finish(*lease);
        QCOMPARE(AppToastCenter::shared().text(), message);
        QCOMPARE(AppToastCenter::shared().kind(), AppToastKind::info);
        QCOMPARE(state->token(), token);
        QVERIFY(m_backend->requestsTo("/app/logout").isEmpty());
    }

    void invalidationOfOtherTokenLeavesSession()
    {
        auto state = makeState();
        const QString token = signedInToken(*state);
        // The result is true although the token does not match the current one, and the session
        // goes on. A state that is signed out returns false, as the last check shows.
        QVERIFY(state->handleAuthenticationInvalidation(QStringLiteral("older-token")));
        QCOMPARE(state->token(), token);
        AppState signedOut(std::make_shared<RefusingTokenStore>(true));
        QVERIFY(!signedOut.handleAuthenticationInvalidation(QStringLiteral("x")));
    }

    void completeSortBatchSendsFlagAsNumber_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<int>("expected");
        QTest::newRow("true") << true << 1;
        QTest::newRow("false") << false << 0;
    }

    void completeSortBatchSendsFlagAsNumber()
    {
        QFETCH(bool, refresh);
        QFETCH(int, expected);
        auto state = makeState();
        signedInToken(*state);
        m_backend->route("/app/cvSortBatch/completeSortBatch", [](const HttpRecordedRequest &) { return FakeBackend::ok(); });
        QVERIFY(waitForTask(state->completeSortBatch(QStringLiteral("b-1"), refresh)));
        const auto sent = m_backend->requestsTo("/app/cvSortBatch/completeSortBatch");
        QCOMPARE(sent.size(), 1);
        // QJsonObject comparison tells 1 from true, so a flag sent as a JSON boolean would fail
        // here.
        QCOMPARE(bodyOf(sent.first()), (QJsonObject{{QStringLiteral("id"), QStringLiteral("b-1")},
                                                    {QStringLiteral("isRefreshIndexNumber"), expected}}));
    }

    void crossPageRequests()
    {
        // These requests need no account, so the state stays signed out and no token is saved.
        AppState state(std::make_shared<RefusingTokenStore>(true));
        // Only blanks: nothing is left after trimming, so the request is ignored and the revision
        // stays at 0.
        state.requestLiveRoomSelection(QStringLiteral("  \n"));
        QCOMPARE(state.liveRoomSelectionRevision(), 0);
        state.requestLiveRoomSelection(QStringLiteral(" 42 "));
        // " 42 " is trimmed to "42", so this asks for the same room again. It still raises the
        // revision, from 1 to 2, so a repeated request is noticed although the id has not changed.
        state.requestLiveRoomSelection(QStringLiteral("42"));
        QCOMPARE(state.pendingLiveRoomSelectionId(), QStringLiteral("42"));
        QCOMPARE(state.liveRoomSelectionRevision(), 2);
        // Unlike the selection above, an empty room id is accepted here and counted, giving
        // revision 1.
        state.notifyRoomConfigurationChanged(QString());
        QCOMPARE(state.roomConfigurationRevision(), 1);
        QCOMPARE(state.lastConfiguredRoomId(), QString());
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestAppSession)

} // namespace tst_app_session

#include "tst_app_session.moc"
