#pragma once

#include "app/AppState.h"
#include "app/KeychainStores.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The sign-in page's state and rules. Every problem becomes an error toast; texts stay in
// Chinese and are translated by the toast overlay.
class LoginViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool rememberPassword READ rememberPassword WRITE setRememberPassword NOTIFY rememberPasswordChanged)
    Q_PROPERTY(bool agreed READ agreed WRITE setAgreed NOTIFY agreedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool legalLinksEnabled READ legalLinksEnabled CONSTANT)
    Q_PROPERTY(QUrl userAgreementUrl READ userAgreementUrl CONSTANT)
    Q_PROPERTY(QUrl privacyUrl READ privacyUrl CONSTANT)
public:
    static const QString agreementKey;          // "nimbrel.login.agreementAccepted"
    static const QString agreementRequiredMessage;
    static const QString accountRequiredMessage;
    static const QString passwordRequiredMessage;
    static const QString rememberFailedMessage;
    static const QString signInFailedMessage; // a failure without any description of its own
    static const QString noSecretStoreMessage;

    explicit LoginViewModel(QObject *parent = nullptr);
    LoginViewModel(std::shared_ptr<SecureLoginCredentialStore> store, AppState *appState, QObject *parent = nullptr);

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    QString username() const { return m_username; }
    void setUsername(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    bool rememberPassword() const { return m_rememberPassword; }
    void setRememberPassword(bool value);
    bool agreed() const;
    void setAgreed(bool value);
    bool isLoading() const { return m_isLoading; }
    bool legalLinksEnabled() const;
    QUrl userAgreementUrl() const;
    QUrl privacyUrl() const;

    // Reads the remembered login once, when the page is built, without blocking: the fields are
    // filled when the secret service answers, unless the merchant has begun meanwhile.
    void loadRememberedLogin();
    // For tests: the reading that loadRememberedLogin() starts.
    QCoro::Task<void> loadRememberedLoginAndWait();
    Q_INVOKABLE void submit();
    // For tests: the sign-in run that submit() starts.
    QCoro::Task<void> submitAndWait();
    Q_INVOKABLE void openLink(const QUrl &url) const;

    // Spacing, top inset and bottom inset of the page for its height.
    Q_INVOKABLE QVariantMap layoutMetrics(double pageHeight) const;

    void classBegin() override {}
    void componentComplete() override { loadRememberedLogin(); }

Q_SIGNALS:
    void appStateChanged();
    void usernameChanged();
    void passwordChanged();
    void rememberPasswordChanged();
    void agreedChanged();
    void isLoadingChanged();

private:
    QCoro::Task<void> signIn(QString account, QString password);
    static void showError(const QString &text);
    void setLoading(bool loading);

    std::shared_ptr<SecureLoginCredentialStore> m_store;
    QPointer<AppState> m_appState;
    QString m_username;
    QString m_password;
    bool m_rememberPassword = false;
    bool m_isLoading = false;
    bool m_loaded = false;
    bool m_rememberChosen = false; // the merchant has set the remember box
};
