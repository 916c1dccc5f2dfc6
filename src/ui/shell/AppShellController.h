#pragma once

#include "app/AppState.h"
#include "app/Navigation.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// One element of the sidebar's route list.
struct AppSidebarElement {
    enum class Kind { item, header, divider };
    Kind kind;
    AppRoute route = AppRoute::dashboard; // items
    QString title;                        // headers: Chinese source text
    int topPadding = 0;                   // headers
};

// The signed-in shell's actions and the content of its sidebar and top bar.
class AppShellController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(NavigationState *navigationState READ navigationState WRITE setNavigationState NOTIFY
                   navigationStateChanged)
    // [{kind: "item"|"header"|"divider", route, title, symbol, topPadding}]
    Q_PROPERTY(QVariantList sidebarElements READ sidebarElementList CONSTANT)
    Q_PROPERTY(QString monogram READ monogram CONSTANT)
public:
    static const QString logoutTitle;
    static const QString logoutMessage;
    static const QString logoutConfirmTitle;
    static const QString logoutIcon;
    static const QString manualPath; // "help/"

    explicit AppShellController(QObject *parent = nullptr);

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    NavigationState *navigationState() const { return m_navigation; }
    void setNavigationState(NavigationState *navigation);

    static QList<AppSidebarElement> sidebarElements(bool allowsLocalLiveTest, bool showsOrderRemark = false);
    static QVariantList sidebarElementList();
    // The first letter of the product name, upper case.
    static QString monogram();
    // The operating manual under the website, or nothing when the website is not configured.
    static std::optional<QUrl> manualURL(const QUrl &websiteBase);

    // Asks first; the logout itself runs only after the merchant confirms.
    Q_INVOKABLE void logout();
    // A page whose own sign-out question, while `asksAlone` says so, tells all the shell's would
    // (a running live): the merchant is then asked once, by the page.
    static void setSignOutAskedByPage(const QUuid &id, std::function<bool()> asksAlone);
    static void forgetSignOutAskedByPage(const QUuid &id);
    Q_INVOKABLE void openProfile();
    Q_INVOKABLE void openManual();
    Q_INVOKABLE void navigate(const QString &routeName);
    Q_INVOKABLE void requestPrewarm(const QString &routeName);
    // The title and symbol of a route, by raw value.
    Q_INVOKABLE static QString routeTitle(const QString &routeName);
    Q_INVOKABLE static QString routeSymbol(const QString &routeName);

Q_SIGNALS:
    void appStateChanged();
    void navigationStateChanged();

private:
    QPointer<AppState> m_appState;
    QPointer<NavigationState> m_navigation;
};
