#pragma once

#include "app/AppState.h"
#include "app/Navigation.h"
#include "core/CancellationToken.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

// Owns the window's application and navigation state and decides what the window shows:
// the restoring indicator, the sign-in page or the signed-in shell.
class RootHost : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState CONSTANT)
    Q_PROPERTY(NavigationState *navigation READ navigation CONSTANT)
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
public:
    static const QString smokeSwitch;      // NIMBREL_ROUTE_PERF_SMOKE
    static const QString smokeQuitSwitch;  // NIMBREL_ROUTE_PERF_SMOKE_QUIT

    explicit RootHost(QObject *parent = nullptr);
    // Tests hand in their own state.
    RootHost(std::shared_ptr<SecureTokenStoring> tokenStore, QObject *parent);
    ~RootHost() override;

    AppState *appState() const { return m_appState; }
    NavigationState *navigation() const { return m_navigation; }
    // "restoring", "shell" or "login".
    QString content() const;

    // The route smoke run is a development harness: production builds never enable it.
    static bool isRoutePerformanceSmokeEnabled();
    // Starts the restore (or the smoke run) once; QML does this when the view is complete.
    void start();

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void contentChanged();

private:
    void onSessionChanged();
    QCoro::Task<void> runRoutePerformanceSmokeIfNeeded();
    static void writeSmokeLine(const QString &line);

    AppState *m_appState;
    NavigationState *m_navigation;
    CancellationToken m_lifetime;
    bool m_started = false;
    bool m_wasSignedIn = false;
    bool m_didRunRouteSmoke = false;
};
