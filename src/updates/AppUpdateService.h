#pragma once

#include "AppUpdateFeed.h"
#include "AppUpdatePackage.h"
#include "AppUpdatePreferences.h"
#include "AppUpdateTransport.h"
#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// A downloaded and verified release waiting for the merchant's answer.
struct AppUpdatePrompt {
    QString id;
    AppUpdateRelease release;
    // Why opening the package failed, shown in the prompt itself; empty until it did.
    QString problem;
    bool operator==(const AppUpdatePrompt &) const = default;
};

// The application's one updater: finds the newest release in the feed, downloads and verifies its
// package, offers it and hands it to the desktop's opener while no business work runs. It never
// throws to callers and shows nothing itself: every outcome is `state` and `statusText`.
// UI thread only.
class AppUpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QDateTime deferredUntil READ deferredUntil NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    // {version, build, releaseNotes}, or null.
    Q_PROPERTY(QVariant availableRelease READ availableReleaseValue NOTIFY availableReleaseChanged)
    Q_PROPERTY(QString downloadedPackagePath READ downloadedPackagePathValue NOTIFY downloadedPackageChanged)
    // {id, version, build, releaseNotes, title, problem}, or null without a prompt.
    Q_PROPERTY(QVariant prompt READ prompt NOTIFY promptChanged)
    Q_PROPERTY(bool operationInFlight READ operationInFlight NOTIFY operationInFlightChanged)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY stateChanged)
    Q_PROPERTY(bool hasReleaseNotes READ hasReleaseNotes NOTIFY availableReleaseChanged)
    Q_PROPERTY(bool canSnooze READ canSnooze NOTIFY canSnoozeChanged)
    Q_PROPERTY(bool isInstalled READ isInstalled CONSTANT)
public:
    enum class State { idle, unsupported, checking, downloading, ready, busy, latest, failed, deferred };
    Q_ENUM(State)

    // Sleeps the given seconds or until the token is cancelled; never throws.
    using Sleeper = std::function<QCoro::Task<void>(double seconds, CancellationToken cancellation)>;

    struct Dependencies {
        std::optional<QUrl> feedURL; // none: the configured or placeholder feed of the architecture
        QString currentVersion;
        QString currentBuild;
        AppUpdateArchitecture architecture = AppUpdateArchitecture::x86_64;
        bool isInstalled = false;
        std::shared_ptr<AppUpdateTransport> transport;
        std::shared_ptr<AppUpdatePackageTrustValidating> packageTrustValidator;
        std::shared_ptr<AppUpdatePreferenceStoring> preferences;
        std::optional<QString> downloadDirectory; // none: defaultDownloadDirectory() (empty: none at all)
        std::function<QDateTime()> now;
        std::function<bool()> busyGate;
        std::function<bool(const QString &path)> openURL;
        // Whether any program would take the package; none: assumed. The opener itself starts
        // whether or not one does, so its answer cannot tell.
        std::function<QCoro::Task<bool>(QString path)> hasOpener;
        Sleeper sleep;
        // Posted on the default notification centre whenever the busy test may have changed.
        QString businessGateNotification;
    };

    // Everything but the busy test and its notification, which the application supplies.
    static Dependencies standardDependencies();
    static QString defaultDownloadDirectory();
    static QCoro::Task<void> systemSleep(double seconds, CancellationToken cancellation);

    explicit AppUpdateService(Dependencies dependencies, QObject *parent = nullptr);
    ~AppUpdateService() override;

    // The process-wide service, composed by the application.
    static AppUpdateService &shared();

    void startAutomaticChecks(double initialDelaySeconds, std::optional<double> intervalSeconds = std::nullopt);
    bool hasStartedAutomaticChecks() const { return m_automaticChecks.has_value(); }
    QCoro::Task<void> checkAndDownload(bool userInitiated, CancellationToken cancellation = CancellationToken::none());
    Q_INVOKABLE void startCheckAndDownload();

    Q_INVOKABLE void snooze();
    Q_INVOKABLE void refreshBusyState();
    // True only when the desktop took the package.
    QCoro::Task<bool> openDownloadedInstaller();
    // For views: starts the opening and returns at once.
    Q_INVOKABLE void startOpeningDownloadedInstaller();

    // The package cache.
    std::optional<QString> packagePath(const AppUpdateRelease &release) const;
    void cleanupCachedPackages(const std::optional<QString> &keeping);
    // True valid, false digest mismatch; throws AppUpdateError (size, publisher, declared
    // version) or a file error. With `copyPath` the bytes checked are also written to a new private
    // file there, which is left only when they are valid.
    QCoro::Task<bool> packageIsValid(QString path, AppUpdateRelease release, QString copyPath = QString());

    State state() const { return m_state; }
    QDateTime deferredUntil() const { return m_deferredUntil; }
    QString statusText() const { return m_statusText; }
    const std::optional<AppUpdateRelease> &availableRelease() const { return m_availableRelease; }
    const std::optional<QString> &downloadedPackagePath() const { return m_downloadedPackagePath; }
    const std::optional<AppUpdatePrompt> &currentPrompt() const { return m_prompt; }
    bool operationInFlight() const { return m_operationInFlight; }
    // False when the application does not run from its installed place: checks are refused.
    bool isInstalled() const { return m_isInstalled; }
    const QUrl &feedURL() const { return m_feedURL; }
    const QString &downloadDirectory() const { return m_downloadDirectory; }
    QVariant availableReleaseValue() const;
    QString downloadedPackagePathValue() const { return m_downloadedPackagePath.value_or(QString()); }
    QVariant prompt() const;
    QString actionTitle() const;
    bool hasReleaseNotes() const { return m_availableRelease && !m_availableRelease->releaseNotes.isEmpty(); }
    bool canSnooze() const { return m_availableRelease && m_downloadedPackagePath; }

    // The release's version and build in the interface's words.
    static QString releaseLabel(const AppUpdateRelease &release);
    // The prompt's title: the Chinese source with the version and build filled in.
    static QString promptTitle(const AppUpdateRelease &release);
    static constexpr double snoozeSeconds = 43200;
    static constexpr double defaultIntervalSeconds = 21600;

Q_SIGNALS:
    void stateChanged();
    void statusTextChanged();
    void availableReleaseChanged();
    void downloadedPackageChanged();
    void promptChanged();
    void operationInFlightChanged();
    void canSnoozeChanged();

private:
    static QCoro::Task<void> runAutomaticChecks(QPointer<AppUpdateService> self, double initialDelay, double interval,
                                                CancellationToken cancellation, Sleeper sleep);
    static QCoro::Task<void> runPromptRefresh(QPointer<AppUpdateService> self, double delay,
                                              CancellationToken cancellation, Sleeper sleep);
    void applyReadyState(const AppUpdateRelease &release);
    void schedulePromptRefresh(double delaySeconds);
    void cancelPromptRefresh();
    void startObservingBusinessGate();
    void discardDownloadedPackage(const QString &path);
    // Creates the download folder, and the cache folder it lies in, 0700; throws unsafeDownloadFolder
    // for either one when others could use it, or when another user could swap a folder above them.
    void ensureDownloadFolder() const;
    void removeOpenedCopies();
    QString persistPackage(const QString &temporaryPath, const AppUpdateRelease &release);
    void enterBusyForOpening();
    // The last successful check, unless it lies in the future (a clock once set ahead).
    std::optional<QDateTime> pastLastSuccessfulCheck(const QDateTime &now) const;

    void setState(State state, QDateTime deferredUntil = {});
    void setStatusText(const QString &text);
    void setAvailableRelease(std::optional<AppUpdateRelease> release);
    void setDownloadedPackagePath(std::optional<QString> path);
    void setPrompt(std::optional<AppUpdatePrompt> prompt);
    // The prompt stays, saying why the package did not open and what the merchant can do.
    void failOpening(const QString &text);
    void setOperationInFlight(bool inFlight);

    State m_state = State::idle;
    QDateTime m_deferredUntil;
    QString m_statusText;
    std::optional<AppUpdateRelease> m_availableRelease;
    std::optional<QString> m_downloadedPackagePath;
    std::optional<AppUpdatePrompt> m_prompt;
    bool m_operationInFlight = false;

    QString m_currentVersion;
    QString m_currentBuild;
    AppUpdateArchitecture m_architecture;
    bool m_isInstalled;
    QUrl m_feedURL;
    std::shared_ptr<AppUpdateTransport> m_transport;
    std::shared_ptr<AppUpdatePackageTrustValidating> m_packageTrustValidator;
    std::shared_ptr<AppUpdatePreferenceStoring> m_preferences;
    QString m_downloadDirectory;
    std::function<QDateTime()> m_now;
    std::function<bool()> m_busyGate;
    std::function<bool(const QString &)> m_openURL;
    std::function<QCoro::Task<bool>(QString)> m_hasOpener;
    Sleeper m_sleep;
    QString m_businessGateNotification;
    std::optional<CancellationToken> m_automaticChecks;
    std::optional<CancellationToken> m_promptSchedule;
    bool m_observingBusinessGate = false;
};
