/*
 * Drives the sign-in page: it restores a remembered login, checks the form, signs in through
 * AppState and then saves or forgets the password. A submit passes the agreement, account and
 * password checks in that order before signIn takes over, and the loading flag spans the sign-in
 * and any saving after it. Restoring and signing in are coroutines that may outlive the page, so
 * they hold the credential store by shared pointer and check a QPointer to the view model before
 * touching it again.
 */
#include "LoginViewModel.h"

#include "app/AppToastCenter.h"
#include "api/ClientConfiguration.h"
#include "api/UserFacingErrorMapper.h"
#include "core/AppCancellation.h"
#include "core/AppError.h"
#include "core/FlexibleValues.h"
#include "core/URLError.h"
#include "platform/UserDefaults.h"

#include <QDesktopServices>
#include <QVariantMap>

const QString LoginViewModel::agreementKey = QStringLiteral("nimbrel.login.agreementAccepted");
const QString LoginViewModel::agreementRequiredMessage = QStringLiteral("请先同意用户协议和隐私协议");
const QString LoginViewModel::accountRequiredMessage = QStringLiteral("请输入账号");
const QString LoginViewModel::passwordRequiredMessage = QStringLiteral("请输入密码");
const QString LoginViewModel::rememberFailedMessage = QStringLiteral("登录成功，但密码未能保存");
const QString LoginViewModel::signInFailedMessage = QStringLiteral("登录失败，请稍后重试");
const QString LoginViewModel::noSecretStoreMessage =
    QStringLiteral("未找到系统密钥环：本次登录不会被记住，密码也不会保存");

namespace {
const QString servicePath = QStringLiteral("legal/service/");
const QString privacyPath = QStringLiteral("legal/privacy/");

QUrl legalUrl(const QString &path)
{
    // The base path needs a closing slash because QUrl::resolved replaces the last segment
    // otherwise: with base path "/app" the service page would resolve to "/legal/service/", with
    // "/app/" it becomes "/app/legal/service/".
    QUrl base = ClientConfiguration::websiteBaseURL();
    if (!base.path().endsWith(u'/'))
        base.setPath(base.path() + u'/');
    return base.resolved(QUrl(path));
}

// A failed sign-in shows the error's own description; for the service and the network that is
// the mapped Chinese user text. A store's refusal (a locked keyring) keeps its own words.
QString failureDescription(const std::exception_ptr &failure)
{
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const URLError &) {
        text = UserFacingErrorMapper::message(failure, QString());
    } catch (const AppError &error) {
        text = error.userMessage();
    } catch (const std::exception &error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
    }
    // Blank descriptions and exceptions of a foreign type, which leave the text empty, both end in
    // the general failure message.
    text = trimmedUnicode(text);
    return text.isEmpty() ? LoginViewModel::signInFailedMessage : text;
}
} // namespace

LoginViewModel::LoginViewModel(QObject *parent)
    : LoginViewModel(std::make_shared<SecureLoginCredentialStore>(), nullptr, parent)
{
}

LoginViewModel::LoginViewModel(std::shared_ptr<SecureLoginCredentialStore> store, AppState *appState, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_appState(appState)
{
}

void LoginViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    m_appState = state;
    Q_EMIT appStateChanged();
}

void LoginViewModel::setUsername(const QString &value)
{
    if (m_username == value)
        return;
    m_username = value;
    Q_EMIT usernameChanged();
}

void LoginViewModel::setPassword(const QString &value)
{
    if (m_password == value)
        return;
    m_password = value;
    Q_EMIT passwordChanged();
}

void LoginViewModel::setRememberPassword(bool value)
{
    if (m_rememberPassword == value)
        return;
    m_rememberPassword = value;
    // Marks the box as set by hand, so a remembered login that is still loading will not fill the
    // fields afterwards.
    m_rememberChosen = true;
    // Turning it off forgets the remembered login at once (the deletion runs behind the page, and
    // any later save after it); turning it on stores nothing yet.
    if (!value)
        m_store->clearInBackground();
    Q_EMIT rememberPasswordChanged();
}

bool LoginViewModel::agreed() const { return UserDefaults::standard().boolValue(agreementKey, false); }

void LoginViewModel::setAgreed(bool value)
{
    // A missing key reads as false, so comparing values alone would never store a first explicit
    // false; the contains check lets that write through.
    if (agreed() == value && UserDefaults::standard().contains(agreementKey))
        return;
    UserDefaults::standard().setValue(agreementKey, value);
    Q_EMIT agreedChanged();
}

bool LoginViewModel::legalLinksEnabled() const
{
    return ClientConfiguration::isConfigured(ClientConfiguration::websiteBaseURL());
}

QUrl LoginViewModel::userAgreementUrl() const { return legalUrl(servicePath); }
QUrl LoginViewModel::privacyUrl() const { return legalUrl(privacyPath); }

void LoginViewModel::openLink(const QUrl &url) const
{
    if (legalLinksEnabled())
        QDesktopServices::openUrl(url);
}

void LoginViewModel::loadRememberedLogin() { loadRememberedLoginAndWait(); }

QCoro::Task<void> LoginViewModel::loadRememberedLoginAndWait()
{
    if (m_loaded)
        co_return;
    // Set before the first suspension, so a second call returns at once even while the first still
    // waits. It is not reset, so a failed or empty read is not repeated.
    m_loaded = true;
    QPointer<LoginViewModel> self(this);
    const std::shared_ptr<SecureLoginCredentialStore> store = m_store;
    // Awaited, never waited for: a secret service that is slow to answer (or never does) must not
    // freeze the page; until it answers the page starts empty.
    auto loading = store->loadAsync();
    const std::optional<SavedLoginCredentials> saved = co_await std::move(loading);
    if (!self || !saved)
        co_return;
    // A late answer never overwrites what the merchant has typed or chosen meanwhile.
    if (m_rememberChosen || m_isLoading || !m_username.isEmpty() || !m_password.isEmpty())
        co_return;
    setUsername(saved->username);
    setPassword(saved->password);
    // Set directly instead of through setRememberPassword, because the setter would record a
    // choice the merchant has not made.
    m_rememberPassword = true;
    Q_EMIT rememberPasswordChanged();
}

void LoginViewModel::showError(const QString &text) { AppToastCenter::shared().show(text, AppToastKind::error); }

void LoginViewModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void LoginViewModel::submit() { submitAndWait(); }

QCoro::Task<void> LoginViewModel::submitAndWait()
{
    if (m_isLoading)
        co_return;
    if (!agreed()) {
        showError(agreementRequiredMessage);
        co_return;
    }
    // Only the account is trimmed; the password goes on exactly as typed, so one made of spaces
    // passes the check below.
    const QString account = trimmedUnicode(m_username);
    if (account.isEmpty()) {
        showError(accountRequiredMessage);
        co_return;
    }
    if (m_password.isEmpty()) {
        showError(passwordRequiredMessage);
        co_return;
    }
    if (!m_appState)
        co_return;
    // Raised before signIn suspends, so a second submit meanwhile stops at the check at the top.
    setLoading(true);
    co_await signIn(account, m_password);
}

QCoro::Task<void> LoginViewModel::signIn(QString account, QString password)
{
    // Account and password are the coroutine's own copies, so edits to the fields during the
    // request change neither what is sent nor what is saved. What is remembered is therefore the
    // trimmed account.
    QPointer<LoginViewModel> self(this);
    QPointer<AppState> state(m_appState);
    const std::shared_ptr<SecureLoginCredentialStore> store = m_store;
    std::exception_ptr failure;
    try {
        co_await state->loginWithAccount(account, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A cancelled sign-in ends without a toast but still lowers the loading flag, so the page can
    // submit again.
    if (failure) {
        if (!AppCancellation::isCancellation(failure))
            showError(failureDescription(failure));
        setLoading(false);
        co_return;
    }
    // The state is checked again because it may have been destroyed during the request; a lost
    // state counts as a session that was not persisted.
    const bool sessionPersisted = state && state->isSessionPersisted();
    if (m_rememberPassword) {
        // Saved without blocking the page; the sign-in stands whatever the store answers.
        std::optional<QString> problem;
        try {
            auto saving = store->saveAsync(SavedLoginCredentials{account, password});
            co_await std::move(saving);
        } catch (const SecureTokenStoreError &error) {
            problem = error.isUnavailable() ? noSecretStoreMessage : rememberFailedMessage;
        }
        // The toast comes before the check on self because showError is static: a failed save is
        // still reported when the page has closed during the wait.
        if (problem)
            showError(*problem);
        if (!self)
            co_return;
    } else {
        // Without the remember box, any earlier saved login is deleted and the password leaves the
        // field. The merchant is then told if the session itself could not be persisted either.
        store->clearInBackground();
        setPassword(QString());
        if (!sessionPersisted)
            showError(noSecretStoreMessage);
    }
    setLoading(false);
}

QVariantMap LoginViewModel::layoutMetrics(double pageHeight) const
{
    // The limit belongs to the roomy layout: a height of 759 gives a spacing of 22, while 760
    // gives 30.
    const bool compact = pageHeight < 760;
    return {{QStringLiteral("spacing"), compact ? 22 : 30},
            {QStringLiteral("topInset"), compact ? 28 : 46},
            {QStringLiteral("bottomInset"), compact ? 82 : 100}};
}
