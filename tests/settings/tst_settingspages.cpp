// The settings pages drawn headless against the back-end double: a picture of each page for a
// person to look at, and every text inside its box in all twelve languages at the default and
// the smallest window.
#include "fakes/FakeBackend.h"
#include "support/LayoutFit.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/settings/NativeSettingsScreen.h"

#include <QDir>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

using namespace Qt::StringLiterals;

namespace {
QStringList capturedQmlWarnings;
QtMessageHandler previousHandler = nullptr;

void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (type != QtDebugMsg && type != QtInfoMsg &&
        (category == u"qml" || category == u"js" || category.startsWith(u"qt.qml") || message.contains(u".qml:")))
        capturedQmlWarnings.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// Names long enough to show how the cards and chips cut them.
void enrich(QJsonObject &fixture)
{
    QJsonArray rooms = fixture.value(u"rooms"_s).toArray();
    rooms.append(QJsonObject{{u"id"_s, u"room-tt2"_s}, {u"roomName"_s, u"晚间专场 · 服饰清仓直播间（周末加场）"_s},
                             {u"roomNumber"_s, u"evening_clearance_live_room"_s}, {u"liveType"_s, u"0"_s}});
    fixture.insert(u"rooms"_s, rooms);
    QJsonArray mappings = fixture.value(u"mappings"_s).toArray();
    const char *names[] = {"尺码", "款式编号映射（春夏新品）", "", "Colours and sizes of the autumn line"};
    int n = 2;
    for (const char *name : names) {
        mappings.append(QJsonObject{
            {u"id"_s, QString(u"map-"_s + QString::number(n++))},
            {u"danmuMappingName"_s, QString::fromUtf8(name)},
            {u"danmuMappingElement"_s,
             u"[{\"id\":\"1\",\"text\":\"大\",\"value\":\"L\"},{\"id\":\"2\",\"text\":\"中\",\"value\":\"M\"},"
             "{\"id\":\"3\",\"text\":\"小\",\"value\":\"S\"},{\"id\":\"4\",\"text\":\"特大\",\"value\":\"XL\"}]"_s}});
    }
    fixture.insert(u"mappings"_s, mappings);
    QJsonArray templates = fixture.value(u"tagTemplates"_s).toArray();
    templates.append(QJsonObject{{u"id"_s, u"tpl-turned"_s},
                                 {u"templateName"_s, u"倒置小标签（60 × 40 毫米）"_s},
                                 {u"templateLayout"_s,
                                  u"{\"tagWidth\":60,\"tagHeight\":40,\"rotate\":180,\"instructionType\":\"cpcl\","
                                  "\"elements\":[{\"tagElementType\":\"CUSTOM_TEXT\",\"elementValue\":\"A1\",\"x\":0.1,"
                                  "\"y\":0.2,\"fontSize\":48}]}"_s}});
    templates.append(QJsonObject{{u"id"_s, u"tpl-none"_s}});
    fixture.insert(u"tagTemplates"_s, templates);
}
} // namespace

class TestSettingsPages : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    FakeBackend m_backend;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_view;
    PageActivationState m_activation;

    // The page where the shell puts it: right of the 252-point sidebar, under the 64-point top bar.
    QQuickItem *showPage(QSize size)
    {
        m_view.reset();
        m_window.reset();
        m_engine = std::make_unique<QQmlEngine>();
        CatalogTranslator::installLiveTranslation(*m_engine);
        QQmlComponent component(m_engine.get(), QUrl(u"qrc:/Nimbrel/pages/settings/NativeSettingsView.qml"_s));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        m_activation.setActive(false);
        m_view.reset(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())}, {u"activation"_s, QVariant::fromValue(&m_activation)}}));
        auto *page = qobject_cast<QQuickItem *>(m_view.get());
        if (!page)
            return nullptr;
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        page->setParentItem(m_window->contentItem());
        page->setPosition(QPointF(252, 64));
        page->setSize(QSizeF(size.width() - 252, size.height() - 64));
        m_window->show();
        m_activation.setActive(true);
        return page;
    }

    NativeSettingsScreen *screenOf(QQuickItem *page) { return page->property("screen").value<NativeSettingsScreen *>(); }

    // Opens a tab as the merchant does and waits until its page is drawn.
    bool open(QQuickItem *page, const QString &tab)
    {
        NativeSettingsScreen *screen = screenOf(page);
        screen->selectSettingsTab(tab);
        return QTest::qWaitFor([&] { return screen->model()->activeTab() == NativeSettingsTabs::fromRawValue(tab); }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(recordQmlWarnings);
        QVERIFY(m_home.isValid());
        QQuickStyle::setStyle(u"Basic"_s);
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(u"support"_s));
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QJsonObject fixture = FakeBackend::defaultFixture();
        enrich(fixture);
        QVERIFY(m_backend.start(fixture));
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(m_app->isSignedIn());
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        qInstallMessageHandler(previousHandler);
    }

    void init() { capturedQmlWarnings.clear(); }

    // Each page in Chinese for a person to look at: the room page with its cards and chips, the
    // mapping editor, the shelf grid and the blacklist level.
    void rendersEachPage()
    {
        QQuickItem *page = showPage(QSize(1512, 1120));
        QVERIFY(page);
        NativeSettingsViewModel *model = screenOf(page)->model();
        QTRY_VERIFY_WITH_TIMEOUT(model->hasLoaded() && !model->isLoading() && !model->isLoadingRoomSetting(), 20000);
        QVERIFY2(model->canSaveRoomConfiguration(),
                 qPrintable(u"%1 %2 %3 %4 %5"_s.arg(model->authoritativeResourceState().isComplete())
                                .arg(model->isConfigurationMutationInFlight())
                                .arg(model->selectedRoomId(), model->loadedRoomSettingId(), model->selectedRoomTemplateId())));
        auto *save = page->findChild<QQuickItem *>(u"roomSaveButton"_s);
        QVERIFY(save);
        QTRY_VERIFY(save->isEnabled());
        // The chrome eases into its enabled look.
        QTRY_COMPARE(save->opacity(), 1.0);
        model->toggleMapping(u"map-2"_s);
        model->toggleDanmuTemplate(u"dt-1"_s);
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        const auto shoot = [&](const QString &name) {
            const QImage picture = m_window->grabWindow();
            QVERIFY(!picture.isNull());
            QVERIFY(picture.save(folder + u"/settings-"_s + name + u".png"_s));
        };
        shoot(u"room"_s);
        QVERIFY(open(page, u"mapping"_s));
        model->chooseMapping(u"map-5"_s);
        shoot(u"mapping"_s);
        QVERIFY(open(page, u"sort"_s));
        model->addShelfRow();
        shoot(u"shelves"_s);
        QVERIFY(open(page, u"blacklist"_s));
        model->setBlacklistMode(1);
        model->setBlackLevel(4);
        shoot(u"blacklist"_s);
        QVERIFY(open(page, u"tag"_s));
        shoot(u"tags"_s);
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    void everyLanguageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("tab");
        for (const QSize size : {QSize(1512, 1120), QSize(1180, 760)})
            for (const char *tab : {"room", "mapping", "sort", "blacklist"})
                QTest::newRow(qPrintable(u"%1x%2 %3"_s.arg(size.width()).arg(size.height()).arg(QLatin1String(tab))))
                    << size << QString::fromLatin1(tab);
    }

    void everyLanguageFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, tab);
        QQuickItem *page = showPage(size);
        QVERIFY(page);
        NativeSettingsViewModel *model = screenOf(page)->model();
        QTRY_VERIFY_WITH_TIMEOUT(model->hasLoaded() && !model->isLoading() && !model->isLoadingRoomSetting(), 20000);
        if (tab != u"room")
            QVERIFY(open(page, tab));
        if (tab == u"blacklist")
            model->setBlacklistMode(1);
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            // Grabbing polishes the layouts first: the geometry read below is what the picture shows.
            const QImage picture = m_window->grabWindow();
            QVERIFY(picture.save(folder + u"/settings-%1-%2x%3-%4.png"_s.arg(tab).arg(size.width()).arg(size.height()).arg(code)));
            for (const QString &fault : LayoutFit::faults(page))
                faults.append(code + u": "_s + fault);
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }
};

QTEST_MAIN(TestSettingsPages)
#include "tst_settingspages.moc"
