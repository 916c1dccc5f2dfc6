// The sign-in page's rules (its view model against the local double and a real keyring) and the
// root host's choice between the restoring indicator, the sign-in page and the signed-in shell.

#include "app/KeyringGuard.h"

#include "FakeBackend.h"
#include "MemoryTokenStore.h"
#include "api/AuthenticationInvalidationCenter.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "support/TaskWait.h"
#include "platform/BundleInfo.h"
#include "ui/pages/login/LoginViewModel.h"
#include "ui/RootHost.h"
#include "ui/shell/AppShellController.h"
#include "app/AppConfirmationCenter.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QTimer>

namespace tst_signin {

namespace {

// A store that refuses every save, as a locked keyring does.
class LockedTokenStore : public SecureTokenStoring {
public:
    static SecureTokenStoreError refusal() { return SecureTokenStoreError(9, QStringLiteral("The collection is locked"), false); }
    void save(const QString &) override { throw refusal(); }
    std::optional<QString> load() override { return std::nullopt; }
    void clear() override {}
};

QJsonObject bodyOf(const HttpRecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }
} // namespace

class TestSignIn : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::shared_ptr<SecureLoginCredentialStore> m_credentials;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<LoginViewModel> m_page;

    // A fresh page over the given session token store, with the agreement accepted.
    void makePage(std::shared_ptr<SecureTokenStoring> tokens = std::make_shared<MemoryTokenStore>())
    {
        m_page.reset();
        m_state = std::make_unique<AppState>(std::move(tokens));
        m_page = std::make_unique<LoginViewModel>(m_credentials, m_state.get());
        m_page->setAgreed(true);
    }

    int toastsShown() const { return AppToastCenter::shared().shownCount(); }
    QString toastText() const { return AppToastCenter::shared().text(); }
    qsizetype loginRequests() const { return m_backend->requestsTo("/app/accountLogin").size(); }

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        qputenv("NIMBREL_API_BASE_URL", m_backend->baseURL().toString().toUtf8());
        m_credentials = std::make_shared<SecureLoginCredentialStore>(uniqueKeychainService(),
                                                                     SecureLoginCredentialStore::defaultAccount);
        AuthenticationInvalidationCenter::shared().lastHandledRejectedToken.reset();
        AppToastCenter::shared().dismiss();
        makePage();
    }

    void cleanup()
    {
        m_page.reset();
        m_state.reset();
        if (hasSessionBus() && qEnvironmentVariable("NIMBREL_EXPECT_NO_SECRET_SERVICE") != u"1" &&
            qEnvironmentVariable("NIMBREL_EXPECT_HUNG_SECRET_SERVICE") != u"1")
            m_credentials->clear();
        BundleInfo::setOverrideForTesting(std::nullopt);
        qunsetenv("NIMBREL_ROUTE_PERF_SMOKE");
        qunsetenv("NIMBREL_WEBSITE_BASE_URL");
    }

    // The checks run in a fixed order and stop at the first failure; only a complete form is sent.
    void validation_data()
    {
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("sent");
        const QString agreement = LoginViewModel::agreementRequiredMessage;
        const QString account = LoginViewModel::accountRequiredMessage;
        QTest::newRow("agreement first, fields empty") << false << QString() << QString() << agreement << false;
        QTest::newRow("agreement first, fields filled") << false << QStringLiteral("demo") << QStringLiteral("demo1234") << agreement << false;
        QTest::newRow("account before password") << true << QString() << QString() << account << false;
        QTest::newRow("account of blanks") << true << QStringLiteral(" \n\t") << QStringLiteral("demo1234") << account << false;
        QTest::newRow("empty password") << true << QStringLiteral("demo") << QString() << LoginViewModel::passwordRequiredMessage << false;
        // Blanks are a password like any other: sent unchanged, and the double refuses it.
        QTest::newRow("password of blanks passes") << true << QStringLiteral("demo") << QStringLiteral("   ")
                                                   << QStringLiteral("账号或密码错误") << true;
    }

    void validation()
    {
        QFETCH(bool, agreed);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, toast);
        QFETCH(bool, sent);
        m_page->setAgreed(agreed);
        m_page->setUsername(username);
        m_page->setPassword(password);
        const int before = toastsShown();

        waitForTask(m_page->submitAndWait());

        QCOMPARE(toastsShown(), before + 1);
        QCOMPARE(toastText(), toast);
        QCOMPARE(AppToastCenter::shared().kind(), AppToastKind::error);
        QCOMPARE(loginRequests(), sent ? 1 : 0);
        if (sent)
            QCOMPARE(bodyOf(m_backend->requestsTo("/app/accountLogin").first()).value(QStringLiteral("password")).toString(), password);
        QVERIFY(!m_page->isLoading());
        QVERIFY(!m_state->isSignedIn());
        // Every message the page can raise here is shipped in the other languages.
        QVERIFY(LocalizationCatalog::shared().text(toast, QStringLiteral("en")) != toast);
    }

    void acceptedAgreementIsKept()
    {
        m_page->setAgreed(false);
        LoginViewModel other(m_credentials, m_state.get());
        QVERIFY(!other.agreed());
        m_page->setAgreed(true);
        QVERIFY(other.agreed());
    }

    void trimmedAccountIsSentAndRemembered()
    {
        REQUIRE_KEYRING();
        m_page->setUsername(QStringLiteral(" demo\n"));
        m_page->setPassword(QStringLiteral("demo1234"));
        m_page->setRememberPassword(true);

        waitForTask(m_page->submitAndWait());

        QVERIFY(m_state->isSignedIn());
        QCOMPARE(bodyOf(m_backend->requestsTo("/app/accountLogin").first()).value(QStringLiteral("username")).toString(),
                 QStringLiteral("demo"));
        QCOMPARE(m_credentials->load(), std::optional(SavedLoginCredentials{QStringLiteral("demo"), QStringLiteral("demo1234")}));
        QCOMPARE(m_page->username(), QStringLiteral(" demo\n")); // the field keeps what was typed
        QCOMPARE(m_page->password(), QStringLiteral("demo1234"));
        QVERIFY(!m_page->isLoading());

        // The next page starts from the remembered login.
        LoginViewModel next(m_credentials, m_state.get());
        waitForTask(next.loadRememberedLoginAndWait());
        QCOMPARE(next.username(), QStringLiteral("demo"));
        QCOMPARE(next.password(), QStringLiteral("demo1234"));
        QVERIFY(next.rememberPassword());
    }

    // Signed in, the shell's logout asks first: cancelling keeps the session, confirming ends it
    // at the service and locally.
    void shellLogoutGoesThroughTheConfirmation()
    {
        m_page->setUsername(QStringLiteral("demo"));
        m_page->setPassword(QStringLiteral("demo1234"));
        waitForTask(m_page->submitAndWait());
        QVERIFY(m_state->isSignedIn());
        QVERIFY(!m_state->profileName().isEmpty());
        AppShellController shell;
        shell.setAppState(m_state.get());
        AppConfirmationCenter &center = AppConfirmationCenter::shared();

        shell.logout();
        QCOMPARE(center.toneName(), QStringLiteral("destructive"));
        center.cancel();
        QCoreApplication::processEvents();
        QVERIFY(m_state->isSignedIn());
        QCOMPARE(m_backend->requestsTo("/app/logout").size(), 0);

        shell.logout();
        center.confirm();
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->isSignedIn(), 20000);
        QCOMPARE(m_backend->requestsTo("/app/logout").size(), 1);
    }

    void turningRememberOffForgetsAtOnce()
    {
        REQUIRE_KEYRING();
        m_credentials->save({QStringLiteral("demo"), QStringLiteral("demo1234")});
        waitForTask(m_page->loadRememberedLoginAndWait());
        QVERIFY(m_page->rememberPassword());

        m_page->setRememberPassword(false);
        QCOMPARE(m_credentials->load(), std::nullopt);
        m_page->setRememberPassword(true); // stores nothing until the next successful sign-in
        QCOMPARE(m_credentials->load(), std::nullopt);
        QCOMPARE(loginRequests(), 0);
    }

    void successWithRememberOffEmptiesPasswordAndForgets()
    {
        REQUIRE_KEYRING();
        m_credentials->save({QStringLiteral("old"), QStringLiteral("secret")});
        m_page->setUsername(QStringLiteral("demo"));
        m_page->setPassword(QStringLiteral("demo1234"));
        QVERIFY(!m_page->rememberPassword());
        const int before = toastsShown();

        waitForTask(m_page->submitAndWait());

        QVERIFY(m_state->isSignedIn());
        QVERIFY(m_page->password().isEmpty());
        QCOMPARE(m_page->username(), QStringLiteral("demo"));
        QCOMPARE(m_credentials->load(), std::nullopt);
        QCOMPARE(toastsShown(), before);
    }

    void sameFailureTwiceShowsTwice()
    {
        m_page->setUsername(QStringLiteral("demo"));
        m_page->setPassword(QStringLiteral("wrong"));
        const int before = toastsShown();
        waitForTask(m_page->submitAndWait());
        waitForTask(m_page->submitAndWait());
        QCOMPARE(toastsShown(), before + 2);
        QCOMPARE(toastText(), QStringLiteral("账号或密码错误"));
        QCOMPARE(m_page->password(), QStringLiteral("wrong")); // fields stay as they were
    }

    // A keychain that refuses the token fails the sign-in with the keychain's own description.
    void refusedTokenSaveShowsTheKeychainError()
    {
        makePage(std::make_shared<LockedTokenStore>());
        m_page->setUsername(QStringLiteral("demo"));
        m_page->setPassword(QStringLiteral("demo1234"));
        const int before = toastsShown();

        waitForTask(m_page->submitAndWait());

        QCOMPARE(toastsShown(), before + 1);
        QCOMPARE(toastText(), LockedTokenStore::refusal().userMessage());
        QVERIFY(toastText().startsWith(QStringLiteral("Keychain error 9")));
        QVERIFY(!m_state->isSignedIn());
        QVERIFY(!m_page->isLoading());
        QCOMPARE(m_page->password(), QStringLiteral("demo1234"));
    }

    void savedLoginWithoutPasswordStartsEmpty()
    {
        REQUIRE_KEYRING();
        SecureGenericPasswordStore::save(R"({"username":"demo","password":""})", m_credentials->service(),
                                         m_credentials->account());
        waitForTask(m_page->loadRememberedLoginAndWait());
        QVERIFY(m_page->username().isEmpty());
        QVERIFY(m_page->password().isEmpty());
        QVERIFY(!m_page->rememberPassword());
        QCOMPARE(SecureGenericPasswordStore::load(m_credentials->service(), m_credentials->account()), std::nullopt);
    }

    // The remembered login arrives after the page is built; what the merchant did in between
    // stays as it is.
    void lateRememberedLoginKeepsWhatWasDone_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("boxSet");
        QTest::newRow("account typed") << QStringLiteral("other") << false;
        QTest::newRow("remember box set") << QString() << true;
        QTest::newRow("nothing done") << QString() << false; // then the answer fills the page
    }

    void lateRememberedLoginKeepsWhatWasDone()
    {
        REQUIRE_KEYRING();
        QFETCH(QString, typed);
        QFETCH(bool, boxSet);
        m_credentials->save({QStringLiteral("demo"), QStringLiteral("demo1234")});
        // The store's answer is kept back until the merchant has acted: however fast the secret
        // service is, it arrives late.
        SecureGenericPasswordStore::holdAnswersForTesting(true);
        const auto answered = qScopeGuard([] { SecureGenericPasswordStore::holdAnswersForTesting(false); });
        auto loading = m_page->loadRememberedLoginAndWait();
        QVERIFY(m_page->username().isEmpty()); // the page is usable before the store answers
        m_page->setUsername(typed);
        if (boxSet)
            m_page->setRememberPassword(true);

        SecureGenericPasswordStore::holdAnswersForTesting(false);
        waitForTask(std::move(loading));

        const bool untouched = typed.isEmpty() && !boxSet;
        QCOMPARE(m_page->username(), untouched ? QStringLiteral("demo") : typed);
        QCOMPARE(m_page->password(), untouched ? QStringLiteral("demo1234") : QString());
        QCOMPARE(m_page->rememberPassword(), untouched || boxSet);
    }

    void legalLinks_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("loopback site") << QStringLiteral("http://127.0.0.1:8080/") << true;
        QTest::newRow(".invalid host") << QStringLiteral("https://www.shop.invalid/") << false;
        QTest::newRow("no host") << QStringLiteral("https:///legal") << false;
        QTest::newRow("not configured") << QString() << false;
    }

    void legalLinks()
    {
        QFETCH(QString, website);
        QFETCH(bool, enabled);
        if (!website.isNull())
            qputenv("NIMBREL_WEBSITE_BASE_URL", website.toUtf8());
        QCOMPARE(m_page->legalLinksEnabled(), enabled);
        if (enabled) {
            QCOMPARE(m_page->userAgreementUrl(), QUrl(website + QStringLiteral("legal/service/")));
            QCOMPARE(m_page->privacyUrl(), QUrl(website + QStringLiteral("legal/privacy/")));
        }
    }

    // Runs as its own ctest entry without any secret service: the session lives in memory and the
    // page says plainly that nothing is remembered, whichever way the box is set.
    void rememberMeRefusedWithoutSecretStore_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remember on") << true;
        QTest::newRow("remember off") << false;
    }

    void rememberMeRefusedWithoutSecretStore()
    {
        if (qEnvironmentVariable("NIMBREL_EXPECT_NO_SECRET_SERVICE") != u"1")
            QSKIP("runs only as tst_signin_without_keyring");
        QFETCH(bool, remember);
        makePage(std::make_shared<SecureTokenStore>(uniqueKeychainService(), SecureTokenStore::defaultAccount));
        m_page->setUsername(QStringLiteral("demo"));
        m_page->setPassword(QStringLiteral("demo1234"));
        m_page->setRememberPassword(remember);

        waitForTask(m_page->submitAndWait());

        QVERIFY(m_state->isSignedIn());
        QVERIFY(!m_state->isSessionPersisted());
        QCOMPARE(toastText(), LoginViewModel::noSecretStoreMessage);
        QCOMPARE(m_credentials->load(), std::nullopt);
    }

    // Runs as its own ctest entry without GLib's event loop, so that the secret service never
    // answers: the page stays usable while it waits, and the remembered login and the session
    // end as "unavailable" with the page's own message.
    void hungSecretServiceKeepsThePageUsable()
    {
        if (qEnvironmentVariable("NIMBREL_EXPECT_HUNG_SECRET_SERVICE") != u"1")
            QSKIP("runs only as tst_signin_hung_keyring");
        REQUIRE_KEYRING();
        SecureGenericPasswordStore::setWaitLimitForTesting(1000);
        makePage(std::make_shared<SecureTokenStore>(uniqueKeychainService(), SecureTokenStore::defaultAccount));
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);

        // Reading the remembered login leaves the event loop running until the store gives up.
        auto loading = m_page->loadRememberedLoginAndWait();
        QVERIFY(m_page->username().isEmpty());
        waitForTask(std::move(loading));
        QVERIFY(ticks > 0);
        QVERIFY(m_page->username().isEmpty());
        QVERIFY(!m_page->rememberPassword());

        // Remembering on: the session lives in memory and the page says nothing is remembered.
        m_page->setUsername(QStringLiteral("demo"));
        m_page->setPassword(QStringLiteral("demo1234"));
        m_page->setRememberPassword(true);
        waitForTask(m_page->submitAndWait());
        QVERIFY(m_state->isSignedIn());
        QVERIFY(!m_state->isSessionPersisted());
        QCOMPARE(toastText(), LoginViewModel::noSecretStoreMessage);
        QVERIFY(!m_page->isLoading());

        // Remembering off: forgetting returns at once, and the sign-in ends the same way.
        makePage(std::make_shared<SecureTokenStore>(uniqueKeychainService(), SecureTokenStore::defaultAccount));
        waitForTask(m_page->loadRememberedLoginAndWait());
        m_page->setRememberPassword(true);
        m_page->setRememberPassword(false);
        m_page->setUsername(QStringLiteral("demo"));
        m_page->setPassword(QStringLiteral("demo1234"));
        AppToastCenter::shared().dismiss();
        waitForTask(m_page->submitAndWait());
        QVERIFY(m_state->isSignedIn());
        QCOMPARE(toastText(), LoginViewModel::noSecretStoreMessage);
        QVERIFY(m_page->password().isEmpty());
        ticker.stop();
    }

    // Root host

    void restoresStoredSessionIntoTheShellAndReturnsToTheDashboard()
    {
        auto tokens = std::make_shared<MemoryTokenStore>();
        tokens->save(m_backend->issueToken(QStringLiteral("demo")));
        RootHost host(tokens, nullptr);
        QStringList shown;
        connect(&host, &RootHost::contentChanged, this, [&shown, &host] {
            if (shown.isEmpty() || shown.last() != host.content())
                shown.append(host.content());
        });
        QCOMPARE(host.content(), QStringLiteral("login"));

        host.start();
        QCOMPARE(host.content(), QStringLiteral("restoring"));
        QTRY_COMPARE(host.content(), QStringLiteral("shell"));
        QCOMPARE(shown, (QStringList{QStringLiteral("restoring"), QStringLiteral("shell")}));
        QCOMPARE(m_backend->requestsTo("/app/user/getProfile").size(), 1);

        // Signing out from another page shows the sign-in page; the next session opens on the dashboard.
        host.navigation()->navigate(AppRoute::settings);
        QCOMPARE(host.navigation()->selectedRoute(), AppRoute::settings);
        waitForTask(host.appState()->logout());
        QCOMPARE(host.content(), QStringLiteral("login"));
        QCOMPARE(host.navigation()->selectedRoute(), AppRoute::dashboard);
        waitForTask(host.appState()->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QCOMPARE(host.content(), QStringLiteral("shell"));
        QCOMPARE(host.navigation()->selectedRoute(), AppRoute::dashboard);
    }

    void withoutStoredSessionShowsTheSignInPage()
    {
        RootHost host(std::make_shared<MemoryTokenStore>(), nullptr);
        host.start();
        QCOMPARE(host.content(), QStringLiteral("login"));
        QVERIFY(m_backend->requests().isEmpty());
    }

    void routeSmokeRunOnlyInDevelopment_data()
    {
        QTest::addColumn<bool>("production");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("development, 1") << false << QStringLiteral("1") << true;
        QTest::newRow("development, true") << false << QStringLiteral("true") << false;
        QTest::newRow("production, 1") << true << QStringLiteral("1") << false;
    }

    void routeSmokeRunOnlyInDevelopment()
    {
        QFETCH(bool, production);
        QFETCH(QString, value);
        QFETCH(bool, enabled);
        if (production)
            BundleInfo::setOverrideForTesting(QVariantMap{{QStringLiteral("NimbrelEnvironment"), QStringLiteral("production")}});
        qputenv("NIMBREL_ROUTE_PERF_SMOKE", value.toUtf8());
        QCOMPARE(RootHost::isRoutePerformanceSmokeEnabled(), enabled);
        if (enabled)
            return; // the run itself is the smoke test of tst_ui
        // Switched off, the root view behaves normally: no shell without a session.
        RootHost host(std::make_shared<MemoryTokenStore>(), nullptr);
        host.start();
        QCOMPARE(host.content(), QStringLiteral("login"));
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestSignIn)

} // namespace tst_signin

#include "tst_signin.moc"
