#pragma once

#include "AppQuestionSequence.h"
#include "KeychainStores.h"
#include "Navigation.h"
#include "api/APIClient.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class AuthenticationInvalidationCenter;
struct ProfileResponse;

// Work that must end before a logout may proceed; a handler throws to refuse the logout.
class AccountLogoutPreparationRegistry {
public:
    using Handler = std::function<QCoro::Task<void>()>;
    static AccountLogoutPreparationRegistry &shared();
    QHash<QUuid, Handler> handlers;
    // Asked once the merchant confirmed signing out, before the logout starts, as quitting asks its
    // own: a page's work that would hold the logout back (a remark run) is stopped on agreement.
    AppQuestionSequence questions;
};

// The window's application state: the signed-in session, the pending cross-page requests and
// the revision counters pages observe. UI thread only.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString profileName READ profileName NOTIFY sessionChanged)
    // The name shown for an account without one; unlike the merchant's own, it is translated.
    Q_PROPERTY(QString placeholderProfileName READ placeholderProfileName CONSTANT)
    Q_PROPERTY(QString currentUserId READ currentUserId NOTIFY sessionChanged)
    Q_PROPERTY(bool isRestoringSession READ isRestoringSession NOTIFY isRestoringSessionChanged)
    Q_PROPERTY(qint64 accountRevision READ accountRevision NOTIFY revisionsChanged)
    Q_PROPERTY(qint64 roomListRevision READ roomListRevision NOTIFY revisionsChanged)
    Q_PROPERTY(qint64 roomConfigurationRevision READ roomConfigurationRevision NOTIFY revisionsChanged)
    Q_PROPERTY(qint64 liveRoomSelectionRevision READ liveRoomSelectionRevision NOTIFY revisionsChanged)
public:
    using ToastCallback = std::function<void(const QString &)>;

    static const QString sessionWillClearNotification;
    static const QString sessionExpiredMessage;

    // `center` absent: the shared centre. `toast` absent: an error toast.
    explicit AppState(std::shared_ptr<SecureTokenStoring> tokenStore,
                      AuthenticationInvalidationCenter *center = nullptr, ToastCallback toast = {},
                      QObject *parent = nullptr);
    ~AppState() override;

    // Session
    QString token() const { return m_token; }
    bool isSignedIn() const { return !m_token.isEmpty(); }
    QString profileName() const { return m_profileName; }
    static QString placeholderProfileName();
    QString currentUserId() const { return m_currentUserId; }
    bool isRestoringSession() const { return m_isRestoringSession; }
    // False when no secret store took the token: the session then lives only in memory.
    bool isSessionPersisted() const { return m_isSessionPersisted; }

    // Cross-page requests and revisions
    // Set by a page just before it opens the settings route; taken over by the settings screen.
    const std::optional<AppSettingsDestination> &pendingSettingsDestination() const { return m_pendingSettingsDestination; }
    void setPendingSettingsDestination(std::optional<AppSettingsDestination> destination);
    // The pending destination, now cleared.
    std::optional<AppSettingsDestination> takePendingSettingsDestination();
    QString pendingLiveRoomSelectionId() const { return m_pendingLiveRoomSelectionId; }
    qint64 liveRoomSelectionRevision() const { return m_liveRoomSelectionRevision; }
    qint64 roomListRevision() const { return m_roomListRevision; }
    qint64 roomConfigurationRevision() const { return m_roomConfigurationRevision; }
    qint64 accountRevision() const { return m_accountRevision; }
    AppProfileSection requestedProfileSection = AppProfileSection::overview;
    qint64 profileSectionRequestRevision = 0;
    // The room the settings workspace deleted last; read when the room list revision changes.
    QString lastDeletedRoomId;
    QString lastConfiguredRoomId() const { return m_lastConfiguredRoomId; }

    QCoro::Task<void> restoreSession();
    QCoro::Task<void> loginWithAccount(QString username, QString password);
    // Never throws; refusals and failures become toasts.
    QCoro::Task<void> logout();
    Q_INVOKABLE void startLogout();
    bool handleAuthenticationInvalidation(const QString &rejectedToken);

    APIClient makeAPIClient() const;
    void applyProfileSnapshot(const ProfileResponse &profile);
    QCoro::Task<bool> completeSortBatch(QString id, bool refreshIndexNumber);
    void notifyRoomConfigurationChanged(const QString &id);
    // The settings workspace deleted a room: its id (as the service knows it) is left for the
    // pages that list rooms, then the room list revision grows.
    void notifyRoomDeleted(const QString &id);
    void requestLiveRoomSelection(const QString &id);
    // The live room page took the request; a newer, different one stays pending.
    void consumeLiveRoomSelection(const QString &id);

Q_SIGNALS:
    void sessionChanged();
    void isRestoringSessionChanged();
    void revisionsChanged();
    void pendingSettingsDestinationChanged();

private:
    QCoro::Task<void> completeLogin(std::optional<QString> newToken);
    void clearLocalSession();
    void applyProfile(const ProfileResponse &profile);
    APIClient makeAPIClient(std::optional<QString> bearerToken) const;
    void setRestoring(bool restoring);
    void incrementAccountRevision();

    std::shared_ptr<SecureTokenStoring> m_tokenStore;
    AuthenticationInvalidationCenter *m_center;
    ToastCallback m_toast;
    QString m_token;
    QString m_profileName;
    QString m_currentUserId;
    bool m_isRestoringSession = false;
    bool m_isSessionPersisted = true;
    bool m_didAttemptRestore = false;
    QString m_pendingLiveRoomSelectionId;
    std::optional<AppSettingsDestination> m_pendingSettingsDestination;
    qint64 m_liveRoomSelectionRevision = 0;
    qint64 m_roomConfigurationRevision = 0;
    qint64 m_roomListRevision = 0;
    qint64 m_accountRevision = 0;
    QString m_lastConfiguredRoomId;
    // The token whose logout request is on its way; its rejection is part of the logout.
    QString m_loggingOutToken;
    bool m_loggingOutTokenRejected = false;
};
