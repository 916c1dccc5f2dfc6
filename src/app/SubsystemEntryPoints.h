#pragma once

#include <QCoro/QCoroTask>
#include "capture/LocalLiveTestModel.h"

#include <QObject>
#include <QVariant>
#include <optional>

// Entry points of the updater that start-up and the session call. They stay this small until
// the updater is built. The capture test console's LocalLiveTestModel::stopAll() comes with its model.

struct MacAppUpdateRelease {
    QString version;
    QString build;
    QString releaseNotes;
};

// A downloaded and verified release waiting for the merchant's answer.
struct MacAppUpdatePrompt {
    QString id;
    MacAppUpdateRelease release;
};

// What the update prompt needs of the updater: the published prompt and the two answers. The
// updater fills it in; until then nothing publishes a prompt but tests.
class MacAppUpdateService : public QObject {
    Q_OBJECT
    // {id, version, build, releaseNotes, title}, or null without a prompt.
    Q_PROPERTY(QVariant prompt READ prompt NOTIFY promptChanged)
public:
    static MacAppUpdateService &shared();
    // Starts the periodic checks; without an update feed there is nothing to check yet.
    void startAutomaticChecks(double initialDelaySeconds, std::optional<double> intervalSeconds = std::nullopt);
    bool hasStartedAutomaticChecks() const { return m_started; }

    QVariant prompt() const;
    const std::optional<MacAppUpdatePrompt> &currentPrompt() const { return m_prompt; }
    void publish(std::optional<MacAppUpdatePrompt> prompt);
    // The Chinese source of the prompt's title, with the version and build filled in.
    static QString promptTitle(const MacAppUpdateRelease &release);

    // "Remind me later": the prompt goes until the next reminder.
    Q_INVOKABLE void snooze();
    // Opens the downloaded installer; false when there is none to open.
    QCoro::Task<bool> openDownloadedInstaller();
    // For views: starts the opening and returns at once.
    Q_INVOKABLE void startOpeningDownloadedInstaller();
    int snoozeCount() const { return m_snoozeCount; }
    int installerOpenCount() const { return m_installerOpenCount; }

Q_SIGNALS:
    void promptChanged();

private:
    bool m_started = false;
    std::optional<MacAppUpdatePrompt> m_prompt;
    int m_snoozeCount = 0;
    int m_installerOpenCount = 0;
};
