#include "AppState.h"

#include "AppToastCenter.h"
#include "ExecutionGates.h"
#include "SubsystemEntryPoints.h"
#include "api/APIError.h"
#include "api/AppDiagnostics.h"
#include "api/AuthenticationInvalidationCenter.h"
#include "api/ClientConfiguration.h"
#include "capture/facebook/FacebookBrowserProfile.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/FlexibleValues.h"
#include "models/AccountModels.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QScopeGuard>

const QString AppState::sessionWillClearNotification = QStringLiteral("nimbrel.account-session-will-clear");
const QString AppState::sessionExpiredMessage = QStringLiteral("登录状态已失效，请重新登录");

namespace {
const QString profilePath = QStringLiteral("/app/user/getProfile");
const QString loginPath = QStringLiteral("/app/accountLogin");
const QString logoutPath = QStringLiteral("/app/logout");
const QString completeSortBatchPath = QStringLiteral("/app/cvSortBatch/completeSortBatch");
const QString postMethod = QStringLiteral("POST");
const QString accountChangingMessage = QStringLiteral("账号状态正在变更，请稍候");
const QString remarkRunningMessage = QStringLiteral("订单一键备注任务正在进行，请先停止并等待任务结束后再退出登录");
const QString preparationFailedPrefix = QStringLiteral("结束当前直播任务失败，暂未退出登录，请重试：");
const QString logSource = QStringLiteral("AppState");

const QString unknownErrorText = QStringLiteral("未知错误");

// Only an answer of the service that refuses the token proves it worthless; a network failure,
// a cancellation or a broken answer says nothing about it.
bool serviceRejectedToken(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        switch (apiError.kind()) {
        case APIError::Kind::httpStatus:
            return apiError.statusCode() == 401;
        case APIError::Kind::business:
        case APIError::Kind::structuredBusiness:
            return true; // 5001 and every other refusal of the profile by the service
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

} // namespace

AccountLogoutPreparationRegistry &AccountLogoutPreparationRegistry::shared()
{
    static AccountLogoutPreparationRegistry registry;
    return registry;
}

AppState::AppState(std::shared_ptr<SecureTokenStoring> tokenStore, AuthenticationInvalidationCenter *center,
                   ToastCallback toast, QObject *parent)
    : QObject(parent), m_tokenStore(std::move(tokenStore)),
      m_center(center ? center : &AuthenticationInvalidationCenter::shared()),
      m_toast(toast ? std::move(toast)
                    : ToastCallback([](const QString &text) { AppToastCenter::shared().show(text, AppToastKind::error); }))
{
    QPointer<AppState> weak(this);
    m_center->handler = [weak](const QString &rejectedToken) {
        return weak ? weak->handleAuthenticationInvalidation(rejectedToken) : false;
    };
}

AppState::~AppState() = default;

void AppState::setRestoring(bool restoring)
{
    if (m_isRestoringSession == restoring)
        return;
    m_isRestoringSession = restoring;
    Q_EMIT isRestoringSessionChanged();
}

void AppState::incrementAccountRevision()
{
    ++m_accountRevision;
    Q_EMIT revisionsChanged();
}

QCoro::Task<void> AppState::restoreSession()
{
    if (m_didAttemptRestore)
        co_return;
    m_didAttemptRestore = true;
    setRestoring(true);
    QPointer<AppState> self(this);
    // Awaited, not waited for: a secret service that is slow to answer must not freeze the window.
    auto loading = m_tokenStore->loadAsync();
    const std::optional<QString> stored = co_await std::move(loading);
    if (!self)
        co_return;
    if (!stored || stored->isEmpty()) {
        setRestoring(false);
        co_return;
    }
    std::optional<ProfileResponse> profile;
    std::exception_ptr failure;
    try {
        profile = co_await makeAPIClient(*stored).request<ProfileResponse>(profilePath, postMethod);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (serviceRejectedToken(failure))
            clearLocalSession();
        else
            // The log is read in plain English: the failure's message, not its catalog key.
            AppDiagnostics::record(QStringLiteral("Session restore deferred: ") +
                                       AppDiagnostics::inEnglish(AppText::describe(failure, unknownErrorText)),
                                   logSource, QStringLiteral("restore"), AppDiagnostics::Level::Info);
        setRestoring(false);
        co_return;
    }
    m_token = *stored;
    applyProfile(*profile);
    incrementAccountRevision();
    setRestoring(false);
}

QCoro::Task<void> AppState::loginWithAccount(QString username, QString password)
{
    const QString account = trimmedUnicode(username);
    const APIClient client(ClientConfiguration::apiBaseURL());
    QPointer<AppState> self(this);
    // GCC 12 destroys a braced temporary inside a co_await expression twice: build it first.
    const AccountLoginRequest request{account, password};
    const QJsonValue body = APIClient::body(request);
    const LoginResponse response = co_await client.request<LoginResponse>(loginPath, postMethod, body);
    if (!self)
        throw CancellationError();
    co_await self->completeLogin(response.token);
}

QCoro::Task<void> AppState::completeLogin(std::optional<QString> newToken)
{
    if (!newToken || newToken->isEmpty())
        throw APIError::emptyData();
    QPointer<AppState> self(this);
    const ProfileResponse profile =
        co_await makeAPIClient(*newToken).request<ProfileResponse>(profilePath, postMethod);
    if (!self)
        throw CancellationError();
    bool persisted = true;
    try {
        auto saving = m_tokenStore->saveAsync(*newToken);
        co_await std::move(saving);
    } catch (const SecureTokenStoreError &error) {
        // Without any secret store (or one that does not answer) the session may still live in
        // memory; nothing is written in the clear. Any other refusal of the store fails the login.
        if (!error.isUnavailable())
            throw;
        persisted = false;
        AppDiagnostics::record(QStringLiteral("No secret store; the session is kept in memory only"), logSource,
                               QStringLiteral("login"), AppDiagnostics::Level::Info);
    }
    if (!self)
        throw CancellationError();
    m_isSessionPersisted = persisted;
    m_token = *newToken;
    applyProfile(profile);
    incrementAccountRevision();
}

void AppState::applyProfile(const ProfileResponse &profile)
{
    if (profile.user) {
        m_profileName = profile.user->displayName();
        m_currentUserId = profile.user->id.value_or(QString());
    } else {
        m_profileName = UserProfile::placeholderName;
        m_currentUserId.clear();
    }
    // Each app account drives its own Facebook browser folder.
    FacebookBrowserProfile::setAccount(m_currentUserId);
    Q_EMIT sessionChanged();
}

QString AppState::placeholderProfileName() { return UserProfile::placeholderName; }

void AppState::applyProfileSnapshot(const ProfileResponse &profile) { applyProfile(profile); }

void AppState::startLogout() { logout(); }

QCoro::Task<void> AppState::logout()
{
    auto &gate = MerchantRemarkExecutionGate::shared();
    const auto lease = gate.beginAccountTransition();
    if (!lease) {
        AppToastCenter::shared().show(gate.isRemarkExecutionActive() ? remarkRunningMessage : accountChangingMessage,
                                      AppToastKind::info);
        co_return;
    }
    ExecutionLeaseGuard leaseGuard(*lease);
    QPointer<AppState> self(this);
    const QString sessionToken = m_token;
    // From here on a rejection of this session's token, also one of a preparation handler's own
    // requests, is part of the logout: it ends the session here, once, without an expiry toast.
    m_loggingOutToken = sessionToken;
    m_loggingOutTokenRejected = false;
    const auto endLogout = qScopeGuard([self] {
        if (self) {
            self->m_loggingOutToken.clear();
            self->m_loggingOutTokenRejected = false;
        }
    });

    const auto handlers = AccountLogoutPreparationRegistry::shared().handlers.values();
    for (const auto &handler : handlers) {
        try {
            co_await handler();
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (!self)
                co_return;
            // The service has already refused the token: the session is over whatever the handler
            // says, and keeping it would leave a session whose every request ends silently.
            if (m_loggingOutTokenRejected && !m_token.isEmpty() && m_token == sessionToken) {
                clearLocalSession();
                co_return;
            }
            AppToastCenter::shared().show(preparationFailedPrefix + AppText::describe(failure, unknownErrorText),
                                          AppToastKind::error);
            co_return;
        }
    }
    if (!self)
        co_return;
    // The session may have ended (or been replaced) while the handlers ran; then there is
    // nothing left for this logout to end.
    if (m_token.isEmpty() || m_token != sessionToken)
        co_return;

    try {
        co_await makeAPIClient().requestVoid(logoutPath, postMethod);
    } catch (...) {
        // Signing out locally does not depend on the service.
    }
    if (!self)
        co_return;
    if (m_token == sessionToken)
        clearLocalSession();
}

void AppState::setPendingSettingsDestination(std::optional<AppSettingsDestination> destination)
{
    // Asked again for the same place still counts: the settings screen takes it over each time.
    m_pendingSettingsDestination = std::move(destination);
    Q_EMIT pendingSettingsDestinationChanged();
}

std::optional<AppSettingsDestination> AppState::takePendingSettingsDestination()
{
    std::optional<AppSettingsDestination> taken = std::exchange(m_pendingSettingsDestination, std::nullopt);
    if (taken)
        Q_EMIT pendingSettingsDestinationChanged();
    return taken;
}

void AppState::clearLocalSession()
{
    LocalLiveTestModel::stopAll();
    NotificationCenter::defaultCenter().post(sessionWillClearNotification, m_currentUserId);
    m_token.clear();
    m_profileName.clear();
    m_currentUserId.clear();
    m_pendingLiveRoomSelectionId.clear();
    const bool hadDestination = std::exchange(m_pendingSettingsDestination, std::nullopt).has_value();
    m_isSessionPersisted = true;
    Q_EMIT sessionChanged();
    if (hadDestination)
        Q_EMIT pendingSettingsDestinationChanged();
    incrementAccountRevision();
    // Last, so that the session is over in memory whatever the store does. Not waited for: the
    // deletion runs before any later store call, and a slow secret service must not freeze the window.
    m_tokenStore->clearInBackground();
}

bool AppState::handleAuthenticationInvalidation(const QString &rejectedToken)
{
    if (m_token.isEmpty())
        return false;
    if (rejectedToken != m_token)
        return true;
    if (!m_loggingOutToken.isEmpty() && rejectedToken == m_loggingOutToken) {
        m_loggingOutTokenRejected = true;
        return true; // the logout in progress ends this session itself, without an expiry toast
    }
    clearLocalSession();
    m_toast(sessionExpiredMessage);
    return true;
}

APIClient AppState::makeAPIClient() const { return makeAPIClient(m_token); }

APIClient AppState::makeAPIClient(std::optional<QString> bearerToken) const
{
    AuthenticationInvalidationCenter *center = m_center;
    auto handler = [center](QString rejectedToken) -> QCoro::Task<bool> {
        return AuthenticationInvalidationCenter::reportOnUiThread(center, std::move(rejectedToken));
    };
    return APIClient(ClientConfiguration::apiBaseURL(), std::move(bearerToken), nullptr, handler);
}

QCoro::Task<bool> AppState::completeSortBatch(QString id, bool refreshIndexNumber)
{
    CompleteSortBatchRequest body;
    body.id = id;
    body.isRefreshIndexNumber = refreshIndexNumber;
    co_await makeAPIClient().requestVoid(completeSortBatchPath, postMethod, APIClient::body(body));
    co_return true;
}

void AppState::notifyRoomConfigurationChanged(const QString &id)
{
    m_lastConfiguredRoomId = trimmedUnicode(id);
    ++m_roomConfigurationRevision;
    Q_EMIT revisionsChanged();
}

void AppState::notifyRoomDeleted(const QString &id)
{
    lastDeletedRoomId = id;
    ++m_roomListRevision;
    Q_EMIT revisionsChanged();
}

void AppState::requestLiveRoomSelection(const QString &id)
{
    const QString trimmed = trimmedUnicode(id);
    if (trimmed.isEmpty())
        return;
    m_pendingLiveRoomSelectionId = trimmed;
    ++m_liveRoomSelectionRevision;
    Q_EMIT revisionsChanged();
}

void AppState::consumeLiveRoomSelection(const QString &id)
{
    if (m_pendingLiveRoomSelectionId == id)
        m_pendingLiveRoomSelectionId.clear();
}
