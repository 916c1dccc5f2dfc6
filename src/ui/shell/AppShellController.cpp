/*
 * Builds the sidebar's entries and carries out the shell's actions: signing out, opening the
 * profile or the manual, and moving between routes. Sidebar elements are put together as plain
 * structs and then turned into maps for QML, with routes written as raw values; navigation,
 * prewarming and the title lookups take those raw values back. App state and navigation are held
 * through weak pointers that are checked before use. Signing out passes through the pages'
 * questions, usually after the shell's own, and the table of pages that ask alone is shared by all
 * controllers.
 */
#include "AppShellController.h"

#include "api/ClientConfiguration.h"
#include "app/AppConfirmationCenter.h"
#include "app/BrandAssets.h"
#include "app/UnsavedWork.h"
#include "platform/BundleInfo.h"

#include <QDesktopServices>
#include <QHash>
#include <QVariantMap>

#include <algorithm>

const QString AppShellController::logoutTitle = QStringLiteral("确认退出登录");
const QString AppShellController::logoutMessage = QStringLiteral("退出后需要重新登录，是否继续？");
const QString AppShellController::logoutConfirmTitle = QStringLiteral("退出登录");
const QString AppShellController::logoutIcon = QStringLiteral("rectangle.portrait.and.arrow.right");
const QString AppShellController::manualPath = QStringLiteral("help/");

namespace {
// A function-local static is built on first use, so registration doesn't depend on the order in
// which globals are initialised. No lock guards the table, so its users must stay on one thread.
QHash<QUuid, std::function<bool()>> &pagesAskingAlone()
{
    static QHash<QUuid, std::function<bool()>> pages;
    return pages;
}

QString kindName(AppSidebarElement::Kind kind)
{
    switch (kind) {
    case AppSidebarElement::Kind::item:
        return QStringLiteral("item");
    case AppSidebarElement::Kind::header:
        return QStringLiteral("header");
    case AppSidebarElement::Kind::divider:
        break;
    }
    return QStringLiteral("divider");
}
} // namespace

AppShellController::AppShellController(QObject *parent) : QObject(parent) {}

void AppShellController::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    m_appState = state;
    Q_EMIT appStateChanged();
}

void AppShellController::setNavigationState(NavigationState *navigation)
{
    if (m_navigation == navigation)
        return;
    m_navigation = navigation;
    Q_EMIT navigationStateChanged();
}

QList<AppSidebarElement> AppShellController::sidebarElements(bool allowsLocalLiveTest, bool showsOrderRemark)
{
    using Kind = AppSidebarElement::Kind;
    // List order is display order. The two optional entries are appended between the fixed parts
    // so that each lands under its header: the order remark after pick, the local live test before
    // settings.
    QList<AppSidebarElement> elements = {
        {Kind::item, AppRoute::dashboard, {}, 0},
        {Kind::header, {}, QStringLiteral("标签打印"), 18},
        {Kind::item, AppRoute::liveRooms, {}, 0},
        {Kind::divider, {}, {}, 0},
        {Kind::header, {}, QStringLiteral("分拣理货"), 0},
        {Kind::item, AppRoute::pick, {}, 0},
    };
    if (showsOrderRemark)
        elements.append({Kind::item, AppRoute::orderRemark, {}, 0});
    elements += {
        {Kind::divider, {}, {}, 0},
        {Kind::header, {}, QStringLiteral("黑名单"), 0},
        {Kind::item, AppRoute::blacklist, {}, 0},
        {Kind::divider, {}, {}, 0},
        {Kind::header, {}, QStringLiteral("设置"), 0},
    };
    if (allowsLocalLiveTest)
        elements.append({Kind::item, AppRoute::localLiveTest, {}, 0});
    elements.append({Kind::item, AppRoute::settings, {}, 0});
    return elements;
}

QVariantList AppShellController::sidebarElementList()
{
    QVariantList list;
    const bool allowed = ClientConfiguration::allowsLocalLiveTest(BundleInfo::infoDictionary());
    // The order remark entry is left out in production, in line with navigate(), which opens that
    // route through openOutsideProduction. The QML property is CONSTANT, so both conditions are
    // expected to hold for the whole run.
    for (const AppSidebarElement &element : sidebarElements(allowed, !BundleInfo::isProduction())) {
        // Headers and dividers still carry the struct's default route, dashboard. Writing the
        // route and symbol for items alone keeps that default from reaching QML.
        const bool item = element.kind == AppSidebarElement::Kind::item;
        list.append(QVariantMap{
            {QStringLiteral("kind"), kindName(element.kind)},
            {QStringLiteral("route"), item ? AppRoutes::rawValue(element.route) : QString()},
            {QStringLiteral("title"), item ? AppRoutes::title(element.route) : element.title},
            {QStringLiteral("symbol"), item ? AppRoutes::systemImage(element.route) : QString()},
            {QStringLiteral("topPadding"), element.topPadding},
        });
    }
    return list;
}

QString AppShellController::monogram() { return CorvaneBrandAssets::productName.left(1).toUpper(); }

std::optional<QUrl> AppShellController::manualURL(const QUrl &websiteBase)
{
    QUrl url = websiteBase;
    QString path = url.path();
    // The slash is added only when missing: "/shop" and "/shop/" both give "/shop/help/", and an
    // empty path gives "/help/".
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + manualPath);
    if (!ClientConfiguration::isConfigured(url))
        return std::nullopt;
    return url;
}

void AppShellController::setSignOutAskedByPage(const QUuid &id, std::function<bool()> asksAlone)
{
    // A second call with the same id replaces the first. The function is called on sign-outs until
    // it is forgotten, so whatever it captures must stay valid until forgetSignOutAskedByPage.
    pagesAskingAlone().insert(id, std::move(asksAlone));
}

void AppShellController::forgetSignOutAskedByPage(const QUuid &id)
{
    pagesAskingAlone().remove(id);
}

void AppShellController::logout()
{
    // The questions may be answered after this controller is gone, so the callbacks capture a weak
    // pointer to the state and not `this`.
    QPointer<AppState> state(m_appState);
    // Answers given during an earlier sign-out that was not completed must not count for this one.
    AccountLogoutPreparationRegistry::shared().questions.forgetAnswers();
    // The pages' own questions, such as a running live's or a remark run's.
    const auto askPages = [state] {
        AccountLogoutPreparationRegistry::shared().questions.ask([state] {
            // The shell does not wait; the state reports failures itself.
            if (state)
                state->logout();
        });
    };
    const auto &pages = pagesAskingAlone();
    // One page that asks alone is enough to skip the shell's question. With no pages registered
    // any_of is false, so the shell asks.
    if (std::any_of(pages.cbegin(), pages.cend(), [](const auto &asksAlone) { return asksAlone(); })) {
        askPages();
        return;
    }
    // Signing out (also on the way to another account) drops the pages' unsaved work: the one
    // question names it.
    const QString loss = UnsavedWork::shared().lossText();
    const QString message = loss.isEmpty() ? logoutMessage : logoutMessage + u'\n' + loss;
    // Confirming runs askPages, not the logout itself, so the pages can still put their own
    // questions before the state signs out.
    AppConfirmationCenter::shared().present(logoutTitle, message, logoutConfirmTitle, logoutIcon,
                                            AppConfirmationTone::destructive, askPages);
}

void AppShellController::openProfile()
{
    if (m_appState) {
        m_appState->requestedProfileSection = AppProfileSection::overview;
        // The revision changes even when the same section is requested twice, which the assignment
        // above would not show. It is raised after the section is set, so a reader reacting to it
        // finds the new section.
        ++m_appState->profileSectionRequestRevision;
    }
    if (m_navigation)
        m_navigation->navigate(AppRoute::profile);
}

void AppShellController::openManual()
{
    // Without a configured website there is no URL, and the call does nothing.
    if (const auto url = manualURL(ClientConfiguration::websiteBaseURL()))
        QDesktopServices::openUrl(*url);
}

void AppShellController::navigate(const QString &routeName)
{
    if (!m_navigation)
        return;
    if (routeName == AppRoutes::rawValue(AppRoute::orderRemark))
        m_navigation->openOutsideProduction(AppRoute::orderRemark);
    else
        m_navigation->navigateTo(routeName);
}

void AppShellController::requestPrewarm(const QString &routeName)
{
    // A name that matches no route is ignored.
    if (const auto route = AppRoutes::fromRawValue(routeName); route && m_navigation)
        m_navigation->requestPrewarm(*route);
}

QString AppShellController::routeTitle(const QString &routeName)
{
    const auto route = AppRoutes::fromRawValue(routeName);
    // An unknown name gives an empty string, so QML can bind to the result without a check.
    return route ? AppRoutes::title(*route) : QString();
}

QString AppShellController::routeSymbol(const QString &routeName)
{
    const auto route = AppRoutes::fromRawValue(routeName);
    return route ? AppRoutes::systemImage(*route) : QString();
}
