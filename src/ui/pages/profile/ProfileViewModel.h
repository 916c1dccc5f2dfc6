#pragma once

#include "app/AppState.h"
#include "app/Navigation.h"
#include "core/CancellationToken.h"
#include "models/AccountModels.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class AppUpdateService;

// The account centre: who is signed in (loaded once per page, reloaded on request), the section
// other pages ask for, and the about tab that drives the application's updater. A profile answer
// reaches the application state only while the account it was asked for is still the signed-in one.
class ProfileViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
    Q_PROPERTY(AppUpdateService *updateService READ updateService WRITE setUpdateService NOTIFY updateServiceChanged)
    Q_PROPERTY(QString activeTab READ activeTab WRITE setActiveTab NOTIFY activeTabChanged)
    // [{key, label}] in display order; labels are source texts the view translates.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY stateChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY stateChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
    Q_PROPERTY(QString avatarInitial READ avatarInitial NOTIFY profileChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY profileChanged)
    Q_PROPERTY(QString boundPhone READ boundPhone NOTIFY profileChanged)
    // An http or https address only; empty otherwise, so the initial stays.
    Q_PROPERTY(QUrl avatarSource READ avatarSource NOTIFY profileChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(bool legalLinksEnabled READ legalLinksEnabled CONSTANT)
    Q_PROPERTY(QUrl serviceUrl READ serviceUrl CONSTANT)
    Q_PROPERTY(QUrl privacyUrl READ privacyUrl CONSTANT)
public:
    struct Hooks {
        // Shows a text with the kind "success", "error" or "info"; default: the toast centre.
        std::function<void(QString text, QString kind)> toast;
        // Opens an address in the user's browser; default: the desktop services.
        std::function<bool(QUrl url)> openUrl;
        // The bundle's information dictionary; default: the built one.
        std::function<QVariantMap()> infoDictionary;
    };

    static const QString overviewTab; // "overview"
    static const QString aboutTab;    // "about"
    static const QString refreshedMessage; // "账号信息已刷新"
    static constexpr quint64 firstFrameWaitNs = 120'000'000;
    static constexpr double automaticCheckDelaySeconds = 5;

    explicit ProfileViewModel(QObject *parent = nullptr);
    ~ProfileViewModel() override;

    void setHooks(Hooks hooks);
    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    PageActivationState *pageActivation() const { return m_pageActivation.state(); }
    void setPageActivation(PageActivationState *activation);
    AppUpdateService *updateService() const { return m_updateService; }
    void setUpdateService(AppUpdateService *service);

    QString activeTab() const { return m_activeTab; }
    void setActiveTab(const QString &key);
    static QVariantList tabs();
    bool hasLoaded() const { return m_hasLoaded; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<ProfileResponse> &profile() const { return m_profile; }
    qint64 appliedProfileSectionRequestRevision() const { return m_appliedSectionRevision; }

    QString displayName() const;
    QString avatarInitial() const;
    QString accountName() const;
    QString boundPhone() const;
    QUrl avatarSource() const;
    QString appVersion() const;
    bool legalLinksEnabled() const;
    QUrl serviceUrl() const;
    QUrl privacyUrl() const;

    // The rules, on their own inputs.
    static std::optional<QUrl> avatarURL(const std::optional<QString> &head);
    static QString versionText(const QVariantMap &info);
    static QString firstCharacter(const QString &text);
    static QUrl legalUrl(const QUrl &websiteBase, const QString &path);

    QCoro::Task<void> loadProfile(CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<void> refreshProfile();
    QCoro::Task<void> performUpdateAction();

    // What the view calls.
    Q_INVOKABLE void applyRequestedProfileSection();
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void startUpdateAction();
    Q_INVOKABLE void snooze();
    Q_INVOKABLE void openServiceAgreement();
    Q_INVOKABLE void openPrivacyPolicy();
    // The small print under the links, with this year.
    Q_INVOKABLE QString smallPrint() const;

Q_SIGNALS:
    void appStateChanged();
    void pageActivationChanged();
    void updateServiceChanged();
    void activeTabChanged();
    void stateChanged();
    void profileChanged();

private:
    bool isActive() const;
    void activationChanged();
    QCoro::Task<void> runActivation();
    // True when a failure was reported.
    QCoro::Task<bool> load(CancellationToken cancellation);
    void setMessage(const QString &text);
    void openLegal(const QUrl &url);

    QPointer<AppState> m_appState;
    PageActivationFollower m_pageActivation{this, [this] { activationChanged(); }};
    QPointer<AppUpdateService> m_updateService;
    Hooks m_hooks;
    QString m_activeTab = overviewTab;
    std::optional<ProfileResponse> m_profile;
    QString m_message;
    bool m_hasLoaded = false;
    bool m_isRefreshing = false;
    qint64 m_appliedSectionRevision = 0;
    CancellationToken m_activation;
};
