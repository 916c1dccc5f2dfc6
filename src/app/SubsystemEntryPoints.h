#pragma once

#include "capture/LocalLiveTestModel.h"

#include <QObject>
#include <QVariant>
#include <optional>

// Entry points of the updater that start-up and the session call. They stay this small until
// the updater is built. The capture test console's LocalLiveTestModel::stopAll() comes with its model.

class MacAppUpdateService : public QObject {
    Q_OBJECT
    // The verified update waiting to be opened; always empty until the updater is built.
    Q_PROPERTY(QVariant prompt READ prompt NOTIFY promptChanged)
public:
    static MacAppUpdateService &shared();
    // Starts the periodic checks; without an update feed there is nothing to check yet.
    void startAutomaticChecks(double initialDelaySeconds, std::optional<double> intervalSeconds = std::nullopt);
    bool hasStartedAutomaticChecks() const { return m_started; }
    QVariant prompt() const { return {}; }

Q_SIGNALS:
    void promptChanged();

private:
    bool m_started = false;
};
