/*
 * Turns a route into a QML page and leaves it to the coordinator when that page is built, shown or
 * kept. The state setters may run before the QML component is complete; they then store the value
 * and emit their signal, and componentComplete() creates the coordinator from what has been set.
 * After that each changed state is passed on, and the coordinator calls back into buildPage() for
 * a route it has no page for.
 */
#include "CachedRouteHost.h"

#include "app/AppState.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace {
struct PageRow {
    AppRoute route;
    const char16_t *file;
};
// Each route's page; a page's own work replaces its file's content, never this table's shape.
const PageRow pageTable[] = {
    {AppRoute::dashboard, u"pages/dashboard/DashboardView.qml"},
    {AppRoute::liveRooms, u"pages/liveroom/LiveRoomsView.qml"},
    {AppRoute::merchantOrderPrint, u"pages/merchantorder/MerchantOrderPrintView.qml"},
    {AppRoute::pick, u"pages/pick/PickView.qml"},
    {AppRoute::orderRemark, u"pages/orderremark/OrderRemarkView.qml"},
    {AppRoute::blacklist, u"pages/blacklist/BlacklistView.qml"},
    {AppRoute::commentCookieTest, u"pages/commentcookietest/CommentCookieTestView.qml"},
    {AppRoute::localLiveTest, u"LocalLiveTestView.qml"},
    {AppRoute::settings, u"pages/settings/SettingsView.qml"},
    {AppRoute::profile, u"pages/profile/ProfileView.qml"},
    {AppRoute::printerTest, u"pages/printertest/PrinterTestView.qml"},
};

void setIfDeclared(QObject *object, const char *name, const QVariant &value)
{
    // setProperty() with an undeclared name would add a dynamic property to the object, so such a
    // name is skipped.
    if (object->metaObject()->indexOfProperty(name) >= 0)
        object->setProperty(name, value);
}
void setIfDeclared(QObject *object, const char *name, QObject *value)
{
    setIfDeclared(object, name, QVariant::fromValue(value));
}
} // namespace

CachedRouteHost::CachedRouteHost(QQuickItem *parent) : QQuickItem(parent)
{
    setObjectName(QStringLiteral("cachedRouteHost"));
    setClip(true);
}

// The coordinator is a QObject child and is deleted later by the base class; its destructor calls
// removeAll() again and finds nothing left.
CachedRouteHost::~CachedRouteHost()
{
    // Dismantling: every page leaves with the host, and nothing is prewarmed afterwards.
    if (m_coordinator)
        m_coordinator->removeAll();
}

QString CachedRouteHost::pageFile(AppRoute route)
{
    for (const PageRow &row : pageTable) {
        if (row.route == route)
            return QString::fromUtf16(row.file);
    }
    // A route without a row gives an empty string.
    return {};
}

void CachedRouteHost::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    m_appState = state;
    Q_EMIT appStateChanged();
    if (m_coordinator)
        m_coordinator->update(m_appState, m_navigation);
}

void CachedRouteHost::setNavigationState(NavigationState *navigation)
{
    if (m_navigation == navigation)
        return;
    m_navigation = navigation;
    Q_EMIT navigationStateChanged();
    // A different navigation object moves the listeners over and shows that object's selected
    // route.
    if (m_coordinator)
        m_coordinator->update(m_appState, m_navigation);
}

void CachedRouteHost::componentComplete()
{
    QQuickItem::componentComplete();
    // By now QML has assigned the initial properties. If no navigation state is among them,
    // attach() shows nothing and setNavigationState() brings up the first page later.
    m_coordinator = new CachedRouteHostCoordinator(
        m_appState, m_navigation,
        [this](AppRoute route, PageActivationState *activation) { return buildPage(route, activation); }, this);
    m_coordinator->attach(this);
}

void CachedRouteHost::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_coordinator)
        m_coordinator->layoutActiveView();
}

// Creation is split in two so that the states are in place before completeCreate() runs the page's
// completion handlers. A null result is allowed: the coordinator puts a blank item in its place.
QQuickItem *CachedRouteHost::buildPage(AppRoute route, PageActivationState *activation)
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return nullptr;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nimbrel/") + pageFile(route)));
    QObject *object = component.beginCreate(qmlContext(this));
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    setIfDeclared(object, "appState", m_appState);
    setIfDeclared(object, "navigationState", m_navigation);
    setIfDeclared(object, "activation", activation);
    // A page that can also be a window's whole content learns that it sits in the shell.
    setIfDeclared(object, "embedded", QVariant(true));
    component.completeCreate();
    auto *item = qobject_cast<QQuickItem *>(object);
    // A root object that is not an item, such as a window, cannot be placed in the host.
    if (!item) {
        delete object;
        return nullptr;
    }
    // This sets ownership only; the visual parent stays unset until the coordinator presents the
    // page.
    item->setParent(this);
    return item;
}

QQuickItem *CachedRouteHost::pageView(const QString &routeName) const
{
    // Looks up without building: an unknown name, a host not yet complete and a page not yet built
    // all give null.
    const auto route = AppRoutes::fromRawValue(routeName);
    return route && m_coordinator ? m_coordinator->pageView(*route) : nullptr;
}
