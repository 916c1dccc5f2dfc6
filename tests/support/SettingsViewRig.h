#pragma once

// The settings screen drawn headless as the shell places it, for the programs that drive or
// picture its tabs: the back-end double with a fixture, a signed-in application state, the view
// where the shell puts it in a main window of a given size (ShellArea.h), the QML
// warnings it logs, the item search and the pictures under the build folder. Header-only: the
// programs that include it link the UI library and its QML plugin.

#include "fakes/FakeBackend.h"
#include "support/TaskWait.h"
#include "support/ScaledWaits.h"
#include "support/ShellArea.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/settings/SettingsScreen.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class SettingsViewRig {
public:
    SettingsViewRig() = default;
    SettingsViewRig(const SettingsViewRig &) = delete;
    SettingsViewRig &operator=(const SettingsViewRig &) = delete;
    ~SettingsViewRig() { stop(); }

    // QML and JavaScript warnings since the last clearWarnings().
    static QStringList &warnings()
    {
        static QStringList captured;
        return captured;
    }
    static void clearWarnings() { warnings().clear(); }

    // The double serving `fixture`, the demo account signed in, the defaults and files under a
    // folder of the program's own, Chinese as the interface language. False on any failure.
    bool start(const QJsonObject &fixture)
    {
        previousHandler() = qInstallMessageHandler(&SettingsViewRig::recordWarning);
        m_handlerInstalled = true;
        if (!m_home.isValid())
            return false;
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(QStringLiteral("support")));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        m_fixture = fixture;
        if (!m_backend.start(fixture))
            return false;
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        waitForTask(m_app->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        return m_app->isSignedIn();
    }

    // The view gone, the warning handler given back.
    void stop()
    {
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        m_page = nullptr;
        if (m_handlerInstalled) {
            qInstallMessageHandler(previousHandler());
            m_handlerInstalled = false;
        }
    }

    FakeBackend &backend() { return m_backend; }
    const QJsonObject &fixture() const { return m_fixture; }
    AppState *app() const { return m_app.get(); }
    // The double's state back to the fixture it started with (keys it added stay).
    void restoreFixture()
    {
        for (auto it = m_fixture.begin(); it != m_fixture.end(); ++it)
            m_backend.state().insert(it.key(), it.value());
    }

    // A new view where the shell puts it in a main window of `size` (the window drawn here is what
    // its menu bar leaves), shown and activated; with `waitActive` the window must
    // also take the keyboard. Returns the page, or null when it could not be made.
    QQuickItem *show(QSize size, bool waitActive = false)
    {
        m_view.reset();
        m_window.reset();
        m_page = nullptr;
        m_engine = std::make_unique<QQmlEngine>();
        CatalogTranslator::installLiveTranslation(*m_engine);
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Nimbrel/pages/settings/SettingsView.qml")));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        m_activation.setActive(false);
        m_view.reset(component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(m_app.get())},
                                                            {QStringLiteral("activation"), QVariant::fromValue(&m_activation)}}));
        auto *page = qobject_cast<QQuickItem *>(m_view.get());
        if (!page)
            return nullptr;
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(ShellArea::content(size));
        page->setParentItem(m_window->contentItem());
        page->setPosition(ShellArea::pageOrigin);
        page->setSize(ShellArea::page(size));
        m_window->show();
        if (waitActive) {
            m_window->requestActivate();
            if (!QTest::qWaitForWindowActive(m_window.get()))
                return nullptr;
        }
        m_activation.setActive(true);
        m_page = page;
        return page;
    }

    // Shown, then loaded: the view model has answered its first load.
    QQuickItem *showLoaded(QSize size, bool waitActive = false)
    {
        QQuickItem *page = show(size, waitActive);
        if (!page)
            return nullptr;
        SettingsViewModel *vm = model();
        return QTest::qWaitFor([vm] { return vm->hasLoaded() && !vm->isLoading(); }, scaledWaitMs(20000)) ? page : nullptr;
    }

    // A tab chosen as the merchant does, once the model has it.
    bool open(const QString &tab)
    {
        screen()->selectSettingsTab(tab);
        SettingsViewModel *vm = model();
        return QTest::qWaitFor([vm, tab] { return vm->activeTab() == SettingsTabs::fromRawValue(tab); }, scaledWaitMs(10000));
    }

    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *page() const { return m_page; }
    PageActivationState &activation() { return m_activation; }
    SettingsScreen *screen() const
    {
        return m_page ? m_page->property("screen").value<SettingsScreen *>() : nullptr;
    }
    SettingsViewModel *model() const { return screen() ? screen()->model() : nullptr; }

    // Delegates of repeaters have no object parent: the search walks the visual tree.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *item(const QString &name) const { return m_window ? find(m_window->contentItem(), name) : nullptr; }

    // The window as a picture, saved as <screenshots>/<name>.png (folders in the name are made).
    static bool savePicture(QQuickWindow *window, const QString &folder, const QString &name)
    {
        const QString path = folder + u'/' + name + QStringLiteral(".png");
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        const QImage picture = window->grabWindow();
        return !picture.isNull() && picture.save(path);
    }

private:
    static QtMessageHandler &previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        if (type != QtDebugMsg && type != QtInfoMsg &&
            (category == u"qml" || category == u"js" || category.startsWith(u"qt.qml") || message.contains(u".qml:")))
            warnings().append(message);
        if (previousHandler())
            previousHandler()(type, context, message);
    }

    QTemporaryDir m_home;
    FakeBackend m_backend;
    QJsonObject m_fixture;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_view;
    PageActivationState m_activation;
    QQuickItem *m_page = nullptr;
    bool m_handlerInstalled = false;
};
