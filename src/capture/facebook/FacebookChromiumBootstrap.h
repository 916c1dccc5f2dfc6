#pragma once

// The driver of one run of the merchant's own browser, visible, on the persistent Facebook
// profile: either the confirmation of one live video with the capture of the page's comment
// subscription (prepare), or one discovery of the account's own live videos (discover). It
// talks to the browser over the DevTools pipe, never over a loopback port another local user
// could reach, and gives everything it took back in close(). One browser runs at a time.

#include "FacebookCapture.h"
#include "FacebookClock.h"
#include "FacebookDiscovery.h"
#include "FacebookEndpoints.h"
#include "FacebookLocalLiveReceiver.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class FacebookBrowserProfile;
class HeadlessBrowser;

// The browser answered a DevTools command with an error.
class FacebookBrowserCommandFailure : public std::exception {
public:
    FacebookBrowserCommandFailure(QString method, qint64 code, bool isNavigationRace);
    QString method() const { return m_method; }
    qint64 code() const { return m_code; }
    bool isNavigationRace() const { return m_race; }
    QString userError() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_method;
    qint64 m_code = 0;
    bool m_race = false;
    QByteArray m_what;
};

// How long the browser may take to answer a setup command, and to load a page.
struct FacebookBrowserLimits {
    qint64 setupMs = 15'000;
    qint64 navigateMs = 60'000;
};

class FacebookChromiumBootstrap : public QObject, public FacebookBootstrapping {
    Q_OBJECT
public:
    using Report = std::function<void(const QString &)>;
    using Limits = FacebookBrowserLimits;
    // The limits each new bootstrap takes; tests on a loaded machine lengthen them.
    static Limits &defaultLimits();

    explicit FacebookChromiumBootstrap(std::optional<FacebookOwnedRoom> expectedRoom = std::nullopt,
                                       Report report = {},
                                       std::shared_ptr<FacebookClock> clock = FacebookClock::system(),
                                       FacebookEndpoints endpoints = FacebookEndpoints::current());
    ~FacebookChromiumBootstrap() override;

    QCoro::Task<FacebookSession> prepare(QString input) override;
    // The holder stops: every flow ends with a cancellation.
    void cancel() override
    {
        m_cancelledByHolder = true;
        close();
    }
    QCoro::Task<FacebookDiscoveryResult> discover();
    // The one teardown: safe any number of times, never waits; the browser's exit is awaited by
    // a clean-up of its own that then frees the profile lock and the one-browser gate.
    void close();

    bool isClosed() const { return m_closed; }
    qint64 browserProcessId() const;
    qint64 receivedMessageCount() const { return m_receivedMessageCount; }

    // The local Facebook sign-out of the signed-in app account: deletes its browser folder.
    static void clearLogin();
    // The browser's command line; the pipe switch and the profile folder are added at launch.
    static QStringList browserArguments();

    static QString busyText();
    static QString noBrowserText();
    static QString windowFailedText();
    static QString loadFailedText();
    static QString rateLimitedText();
    static QString socketLimitText();
    static QString captureFrameText();
    static QString loginNeededText();
    static QString loginTimeoutText();
    static QString accountSwitchedText();
    static QString discoveryUnfinishedText();
    static QString ownershipChangedText();
    static QString contextLostText();
    static QString endedText();
    static QString notLiveText();
    static QString windowTimeoutText();

    static constexpr qint64 maximumMessageBytes = 2 * 1024 * 1024;
    static constexpr qint64 maximumFramePayloadCharacters = 700'000;
    static constexpr int maximumWatchedSockets = 16;
    static constexpr qint64 setupTimeoutMs = Limits().setupMs;
    static constexpr qint64 navigateTimeoutMs = Limits().navigateMs;
    static constexpr qint64 signInWaitMs = 300'000;
    static constexpr qint64 confirmationWindowMs = 300'000;

signals:
    // A page-script or browser event, for the diagnostics line and tests.
    void diagnosticEvent(const QString &event, qint64 code);

private:
    QCoro::Task<void> openBrowser(QString input);
    QCoro::Task<QJsonObject> command(QString method, QJsonObject params, qint64 timeoutMs, bool page = true);
    void receive(const QString &method, const QJsonObject &params, const QString &sessionId);
    QCoro::Task<void> navigate(QString address);
    QCoro::Task<QJsonObject> pageSnapshot();
    QCoro::Task<std::pair<QString, QString>> accountIdentity();
    QCoro::Task<FacebookDiscoveryResult> discoverOwned();
    QCoro::Task<FacebookDiscoverySnapshot> discoverySnapshot(QString account, QString acting,
                                                             FacebookDiscoveryAuthority authority);
    QCoro::Task<void> finishBrowser();
    QCoro::Task<FacebookSession> prepareOwned(QString input);
    QCoro::Task<void> pause(qint64 milliseconds);
    QCoro::Task<void> waitSignedIn(bool first, QString expected, bool *prompted, QString *account);
    void checkAlive() const;
    void fail(std::exception_ptr failure);
    void diagnostic(const QString &event, qint64 code = 0);
    void status(const QString &text);
    std::exception_ptr mappedPrepareError(std::exception_ptr error) const;
    std::exception_ptr mappedDiscoveryError(std::exception_ptr error) const;
    QList<QNetworkCookie> gatewayCookies(const QJsonArray &cookies) const;

    std::optional<FacebookOwnedRoom> m_expectedRoom;
    Report m_report;
    std::shared_ptr<FacebookClock> m_clock;
    Limits m_limits = defaultLimits();
    FacebookEndpoints m_endpoints;
    CancellationToken m_token;

    QPointer<HeadlessBrowser> m_browser;
    std::unique_ptr<FacebookBrowserProfile> m_profileLease;
    bool m_ownsGate = false;
    QString m_sessionId;
    QHash<QString, QString> m_watched;
    FacebookCapture m_capture;
    std::exception_ptr m_failure;
    bool m_closed = false;
    bool m_cancelledByHolder = false;
    bool m_capturesComments = true;
    bool m_finishingBrowser = false;
    qint64 m_receivedMessageCount = 0;
    qint64 m_largestMessage = 0;
    QString m_lastStatus;
};
