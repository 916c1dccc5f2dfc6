#pragma once

#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

enum class AppRoute {
    dashboard,
    liveRooms,
    merchantOrderPrint,
    pick,
    orderRemark,
    blacklist,
    commentCookieTest,
    localLiveTest,
    settings,
    profile,
    printerTest,
};

namespace AppRoutes {
const QList<AppRoute> &allCases();
QString rawValue(AppRoute route);
std::optional<AppRoute> fromRawValue(const QString &raw);
// The Chinese sidebar title; callers show it through L10n::tr.
QString title(AppRoute route);
QString systemImage(AppRoute route);
}

enum class AppProfileSection { overview, about };
namespace AppProfileSections {
QString rawValue(AppProfileSection section);
std::optional<AppProfileSection> fromRawValue(const QString &raw);
}

// A place inside the settings workspace another page asks it to open.
struct AppSettingsDestination {
    struct Room {
        QString roomId;
        bool operator==(const Room &) const = default;
    };
    struct TagTemplates {
        bool operator==(const TagTemplates &) const = default;
    };
    struct OrderTemplates {
        bool operator==(const OrderTemplates &) const = default;
    };
    struct CommentTemplates {
        bool operator==(const CommentTemplates &) const = default;
    };
    std::variant<Room, TagTemplates, OrderTemplates, CommentTemplates> value;
    bool operator==(const AppSettingsDestination &) const = default;
};

// The selected route of the signed-in window. Parties that must follow a route change register
// a listener; selecting a route publishes nothing else. UI thread only.
class NavigationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedRouteName READ selectedRouteName NOTIFY routeSelected)
public:
    using RouteHandler = std::function<void(AppRoute)>;

    explicit NavigationState(QObject *parent = nullptr);

    AppRoute selectedRoute() const { return m_selectedRoute; }
    QString selectedRouteName() const;
    QDateTime lastNavigationStartedAt() const { return m_lastNavigationStartedAt; }
    // The same moment on the monotonic clock (nanoseconds), for timing what follows a navigation.
    qint64 lastNavigationStartedNs() const { return m_lastNavigationStartedNs; }
    static qint64 monotonicNanoseconds();

    void navigate(AppRoute route);
    // Development builds only: opens a route the production navigation refuses (the order remark page).
    void openOutsideProduction(AppRoute route);
    void requestPrewarm(AppRoute route);
    Q_INVOKABLE void navigateTo(const QString &routeName);

    QUuid addRouteListener(qint64 priority, RouteHandler handler);
    void removeRouteListener(const QUuid &id);
    QUuid addPrewarmListener(RouteHandler handler);
    void removePrewarmListener(const QUuid &id);

Q_SIGNALS:
    // For views; parties with their own order of reaction use listeners.
    void routeSelected();

private:
    void select(AppRoute route);
    // False for the routes that are never selected and for the test console where it is not allowed.
    static bool isSelectable(AppRoute route);
    struct RouteListener {
        qint64 priority;
        RouteHandler handler;
    };
    AppRoute m_selectedRoute = AppRoute::dashboard;
    QDateTime m_lastNavigationStartedAt;
    qint64 m_lastNavigationStartedNs = 0;
    QHash<QUuid, RouteListener> m_routeListeners;
    QHash<QUuid, RouteHandler> m_prewarmListeners;
};

// The activation of one cached page.
class PageActivationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(qint64 reactivationRevision READ reactivationRevision NOTIFY reactivationRevisionChanged)
public:
    explicit PageActivationState(QObject *parent = nullptr) : QObject(parent) {}
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    qint64 reactivationRevision() const { return m_reactivationRevision; }
    void reactivate();

    // True when the page is still shown after one frame and the wait; false at once when inactive.
    QCoro::Task<bool> waitForFirstInteractiveFrame(quint64 nanoseconds,
                                                   CancellationToken cancellation = CancellationToken::none());

Q_SIGNALS:
    void isActiveChanged();
    void reactivationRevisionChanged();

private:
    bool m_isActive = false;
    qint64 m_reactivationRevision = 0;
};

// A page view model's hold on its page's activation: it follows the state it is given and calls
// `changed` when the page comes or goes. Following another state lets go of the old one, and of
// every other connection the owner made to it.
class PageActivationFollower {
public:
    PageActivationFollower(QObject *owner, std::function<void()> changed)
        : m_owner(owner), m_changed(std::move(changed))
    {
    }
    PageActivationState *state() const { return m_state; }
    bool isActive() const { return m_state && m_state->isActive(); }
    // False when `state` is the one already followed.
    bool follow(PageActivationState *state);

private:
    QObject *m_owner;
    std::function<void()> m_changed;
    QPointer<PageActivationState> m_state;
};
