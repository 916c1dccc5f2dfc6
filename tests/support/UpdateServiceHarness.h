#pragma once

// The update service wired to the feed double over HTTPS, with a clock and a sleeper the test
// moves by hand, real user defaults, a real download folder and a recording opener. Programs that
// use it link nimbrel_updates and nimbrel_fakes.
#include "FakeUpdateFeed.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "updates/AppUpdateService.h"

#include <QCoroSignal>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>

// One sleep's alarm: it goes off once, by the test's hand or by the sleep's cancellation. One
// emission only: a second one queued for an awaiter that has gone would resume a dead coroutine.
class SleepAlarm : public QObject {
    Q_OBJECT
public:
    void ring()
    {
        if (m_rung)
            return;
        m_rung = true;
        Q_EMIT rang();
    }
    bool hasRung() const { return m_rung; }

Q_SIGNALS:
    void rang();

private:
    bool m_rung = false;
};

// Every sleep is recorded and lasts until the test wakes it (or its token is cancelled).
inline QCoro::Task<bool> answered(bool value) { co_return value; }

class ManualSleeper : public QObject {
    Q_OBJECT
public:
    QList<double> requested;

    AppUpdateService::Sleeper function()
    {
        return [this](double seconds, CancellationToken cancellation) { return sleep(seconds, cancellation); };
    }
    void wake(qsizetype index)
    {
        m_woken[index] = true;
        if (QPointer<SleepAlarm> alarm = m_alarms.value(index))
            QMetaObject::invokeMethod(alarm, [alarm] { if (alarm) alarm->ring(); }, Qt::QueuedConnection);
    }
    void wakeLast() { wake(requested.size() - 1); }
    bool isWoken(qsizetype index) const { return m_woken.value(index); }

private:
    QCoro::Task<void> sleep(double seconds, CancellationToken cancellation)
    {
        requested.append(seconds);
        m_woken.append(false);
        SleepAlarm alarm;
        QPointer<SleepAlarm> guard(&alarm);
        m_alarms.append(guard);
        const auto registration = cancellation.onCancel([guard] {
            QMetaObject::invokeMethod(
                guard, [guard] { if (guard) guard->ring(); }, Qt::QueuedConnection);
        });
        if (!cancellation.isCancelled())
            co_await qCoro(&alarm, &SleepAlarm::rang);
    }
    QList<bool> m_woken;
    QList<QPointer<SleepAlarm>> m_alarms;
};

struct UpdateServiceHarness {
    static inline const QString gateNotification = QStringLiteral("test.update-business-gate-did-change");

    QString prefix;
    QTemporaryDir folder;
    FakeUpdateFeed feed;
    ManualSleeper sleeper;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    std::function<bool()> busyRule = [] { return false; };
    // Posted whenever the busy test may have changed.
    QString businessGateNotification = gateNotification;
    int busyQuestions = 0;
    bool openerAnswer = true;
    // Whether a program would take the package (the desktop's answer before opening).
    bool programForPackage = true;
    QStringList opened;
    std::shared_ptr<UserDefaultsMacAppUpdatePreferences> preferences;
    std::unique_ptr<AppUpdateService> service;

    UpdateServiceHarness()
    {
        // A prefix of its own: nothing a run before left in the user defaults reaches this one.
        prefix = QStringLiteral("test.update.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        preferences = std::make_shared<UserDefaultsMacAppUpdatePreferences>(UserDefaults::standard(), prefix);
        feed.listen();
    }
    ~UpdateServiceHarness()
    {
        service.reset();
        for (const QString &key : UserDefaults::standard().keys()) {
            if (key.startsWith(prefix))
                UserDefaults::standard().remove(key);
        }
    }

    QString directory() const { return folder.filePath(QStringLiteral("Updates")); }
    QStringList files() const
    {
        return QDir(directory()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Where the copy handed to the opener goes.
    QString openedCopy() const { return directory() + QStringLiteral("/Opening/") + cachedName(); }
    QString cachedName() const
    {
        return QStringLiteral("NimbrelClientMac-%1-%2-%3.deb")
            .arg(FakeUpdateFeed::architecture(), feed.newerVersion(), feed.newerBuild());
    }

    AppUpdateService &make(bool installed = true, std::optional<QUrl> feedURL = std::nullopt,
                              QString currentVersion = QStringLiteral("1.0.0"),
                              std::optional<QString> downloadDirectory = std::nullopt)
    {
        AppUpdateService::Dependencies dependencies;
        dependencies.feedURL = feedURL ? feedURL : std::optional<QUrl>(feed.feedURL());
        dependencies.currentVersion = currentVersion;
        dependencies.currentBuild = QStringLiteral("1");
        dependencies.architecture = AppUpdateArchitectures::running();
        dependencies.isInstalled = installed;
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(FakeUpdateFeed::authorityFile(), QSsl::Pem));
        dependencies.transport = std::make_shared<NetworkMacAppUpdateTransport>(ssl);
        dependencies.packageTrustValidator = std::make_shared<Ed25519MacAppUpdatePackageTrustValidator>(
            Ed25519MacAppUpdatePackageTrustValidator::builtInPublicKey());
        dependencies.preferences = preferences;
        dependencies.downloadDirectory = downloadDirectory.value_or(directory());
        dependencies.now = [this] { return now; };
        dependencies.busyGate = [this] {
            ++busyQuestions;
            return busyRule();
        };
        dependencies.openURL = [this](const QString &path) {
            opened.append(path);
            return openerAnswer;
        };
        dependencies.hasOpener = [this](QString) { return answered(programForPackage); };
        dependencies.sleep = sleeper.function();
        dependencies.businessGateNotification = businessGateNotification;
        service = std::make_unique<AppUpdateService>(std::move(dependencies));
        return *service;
    }
};
