// The views of the Nimbrel QML module, loaded headless as the application loads them: every view
// must load without a single QML warning, the whole window must come up on the sign-in page, and
// a language change must re-translate the visible texts in place.

#include "MemoryTokenStore.h"
#include "app/KeyringGuard.h"
#include "app/KeychainStores.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppToastCenter.h"
#include "app/SubsystemEntryPoints.h"
#include "app/UnsavedWork.h"
#include "app/Localization.h"
#include "printing/transport/CupsPrinterService.h"
#include "app/WindowGeometry.h"
#include "core/CoroutineLambda.h"
#include "platform/BundleInfo.h"
#include "ui/CatalogTranslator.h"
#include "ui/MainWindowController.h"
#include "ui/RootHost.h"
#include "ui/pages/orderremark/OrderRemarkViewModel.h"
#include "ui/pages/settings/SettingsViewModel.h"
#include "ui/SystemSymbols.h"
#include "ui/controls/PlainToolTip.h"
#include "HttpTestServer.h"
#include "ui/UiServices.h"
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QTextLayout>
#include "ui/shell/AppShellController.h"
#include "ui/shell/CachedRouteHost.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "ui/pages/printerconnection/DriverPageSetupModel.h"
#include "ui/pages/printerconnection/PrinterConnectionViewModel.h"
#include "live/LiveRoomState.h"
#include <QTemporaryDir>
#include "support/ChineseFixtures.h"
#include "support/KeyTyping.h"
#include "support/FocusRingReading.h"
#include "support/LayoutFit.h"
#include "ui/pages/liveroom/LiveInfoCardPresenter.h"
#include "ui/pages/liveroom/LiveWorkspacePresenter.h"
#include "support/SignedInClient.h"
#include "support/TaskWait.h"
#include "support/UpdateServiceHarness.h"
#include "models/AccountModels.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QScopeGuard>
#include <QDirIterator>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include "support/LiveRoomDoubles.h"
#include "runner/TestRegistry.h"
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <atomic>
#include <QThread>
#include <QtMath>
#include <QWheelEvent>

namespace tst_ui {

using namespace Qt::Literals::StringLiterals;

namespace {
QStringList capturedQmlWarnings;
QtMessageHandler previousHandler = nullptr;

// A warning from the QML engine, a binding, a JavaScript console call or a QML file.
bool isQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (category == u"qml" || category == u"js" || category.startsWith(u"qt.qml") || category.startsWith(u"qt.quick"))
        return true;
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    return file.endsWith(u".qml") || message.contains(u".qml:") || message.contains(u"qrc:/");
}

void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isQmlWarning(type, context, message))
        capturedQmlWarnings.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

QUrl viewUrl(const QString &file) { return QUrl(QStringLiteral("qrc:/Nimbrel/") + file); }

// Looks through the object tree and the visual item tree (popups and loaded pages hang there).
template <typename T = QObject> T *findNamed(QObject *root, const QString &name)
{
    QList<QObject *> pending{root};
    QSet<QObject *> seen;
    while (!pending.isEmpty()) {
        QObject *object = pending.takeFirst();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (object->objectName() == name)
            if (auto *match = qobject_cast<T *>(object))
                return match;
        pending.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object))
            for (QQuickItem *child : item->childItems())
                pending.append(child);
        if (auto *window = qobject_cast<QQuickWindow *>(object))
            pending.append(window->contentItem());
    }
    return nullptr;
}
// A text a view shows: the object's name, the property holding the text and its Chinese source.
struct ShownText {
    QString object;
    const char *property;
    QString source;
};

// Finds the objects that show `texts` and checks that each shows its source text.
void collectShownTexts(QObject *root, const QList<ShownText> &texts, QList<QObject *> &objects)
{
    for (const ShownText &shown : texts) {
        QObject *object = findNamed(root, shown.object);
        QVERIFY2(object, qPrintable(shown.object));
        QCOMPARE(object->property(shown.property).toString(), shown.source);
        objects.append(object);
    }
}

// Checks that the same objects now show the catalog's translation for `code`.
void verifyTranslated(const QList<QObject *> &objects, const QList<ShownText> &texts, const QString &code)
{
    const LocalizationCatalog &catalog = LocalizationCatalog::shared();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString expected = catalog.text(texts[i].source, code);
        QVERIFY2(expected != texts[i].source, qPrintable(code + u": " + texts[i].source + u" has no translation"));
        QCOMPARE(objects[i]->property(texts[i].property).toString(), expected);
    }
}
} // namespace

class TestUi : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_view;
    RootHost *m_host = nullptr;
    std::unique_ptr<UpdateServiceHarness> m_updates;

    // Creates a view as the application does and, unless it is a window itself, puts it into a
    // shown window of the main window's size; waits for its first frame.
    QObject *show(const QUrl &url, const QVariantMap &properties = {})
    {
        QQmlComponent component(m_engine.get(), url);
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        if (!object) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        QQuickWindow *window = qobject_cast<QQuickWindow *>(object.get());
        if (window) {
            MainWindowController controller;
            controller.setWindow(window);
            controller.showMainWindow();
        } else if (auto *item = qobject_cast<QQuickItem *>(object.get())) {
            m_window = std::make_unique<QQuickWindow>();
            m_window->resize(1512, 1120);
            item->setParentItem(m_window->contentItem());
            item->setSize(m_window->size());
            m_window->show();
            window = m_window.get();
        }
        if (window) {
            QSignalSpy frames(window, &QQuickWindow::frameSwapped);
            if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitFor([&frames] { return frames.count() > 0; }, scaledWaitMs(5000)))
                qWarning() << "the view's window never drew a frame";
        }
        m_view = std::move(object);
        return m_view.get();
    }

    // The signed-in shell in a window of the main window's size.
    // The live room page bound to the host's app state and navigation.
    QObject *showLiveRoomsView()
    {
        return show(viewUrl(QStringLiteral("pages/liveroom/LiveRoomsView.qml")),
                    {{QStringLiteral("appState"), QVariant::fromValue(m_host->appState())},
                     {QStringLiteral("navigationState"), QVariant::fromValue(m_host->navigation())}});
    }

    QObject *showShell()
    {
        return show(viewUrl(QStringLiteral("shell/AppShellView.qml")),
                    {{QStringLiteral("appState"), QVariant::fromValue(m_host->appState())},
                     {QStringLiteral("navigationState"), QVariant::fromValue(m_host->navigation())}});
    }

    // The shell in what the menu bar leaves of the smallest main window, as the application shows it.
    QQuickItem *showSmallestShell()
    {
        const QSize size = ShellArea::content(ShellArea::smallestWindow);
        auto *shell = qobject_cast<QQuickItem *>(showShell());
        if (shell) {
            m_window->resize(size);
            shell->setSize(size);
        }
        return shell;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("NIMBREL_KEYCHAIN_SERVICE", uniqueKeychainService().toUtf8());
        previousHandler = qInstallMessageHandler(recordQmlWarnings);
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY(LocalizationCatalog::shared().isLoaded());
        // The fixture's own names and comments, written in Chinese to draw the widest glyphs.
        ChineseFixtures::allowOnEnglishPages({u"<i>夜场</i> 特卖"_qs, u"周末专场"_qs, u"常用 60×40"_qs, u"数字下单"_qs,
                                              u"颜色尺码"_qs, u"橙子旗舰店"_qs, u"小王"_qs, u"3号 要了"_qs,
                                              u"加购 6 件 红色 XL"_qs, u"1号 红色"_qs, u"商品"_qs, u"中文"_qs});
        // An update's release notes are the publisher's own text; a preset command's sample text is
        // what the label prints.
        ChineseFixtures::allowOnEnglishPages({u"修复了若干问题"_qs, u"修复打印队列偶发卡住的问题"_qs, u"优化直播间切换速度"_qs,
                                              u"nimbrel测试"_qs});
    }

    void init()
    {
        capturedQmlWarnings.clear();
        m_engine = std::make_unique<QQmlEngine>();
        CatalogTranslator::installLiveTranslation(*m_engine);
        m_host = new RootHost(std::make_shared<MemoryTokenStore>(), m_engine.get());
    }

    void cleanup()
    {
        // A pending action may hold a function of the engine that is about to go.
        AppConfirmationCenter::shared().cancel();
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        m_updates.reset();
        AppToastCenter::shared().dismiss();
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Every QML file of the module has its row below, so a new view cannot skip the smoke test.
    void everyViewHasASmokeRow()
    {
        QStringList files;
        const QDir module(QStringLiteral(":/Nimbrel"));
        QDirIterator found(module.path(), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext())
            files.append(module.relativeFilePath(found.next()));
        QStringList rows = smokeFiles();
        files.sort();
        rows.sort();
        QCOMPARE(files, rows);
    }

    void loadsEveryViewWithoutWarnings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("check");
        for (const QString &file : smokeFiles())
            QTest::newRow(qPrintable(file)) << file << smokeCheck(file);
    }

    void loadsEveryViewWithoutWarnings()
    {
        QFETCH(QString, file);
        QFETCH(QString, check);
        QVariantMap properties;
        const QVariant appState = QVariant::fromValue(m_host->appState());
        const QVariant navigation = QVariant::fromValue(m_host->navigation());
        if (file == u"pages/login/LoginView.qml") {
            properties.insert(QStringLiteral("appState"), appState);
        } else if (file == u"shell/AppShellView.qml" || file.startsWith(u"pages/") ||
                   file == u"shell/RoutePlaceholderPage.qml") {
            properties.insert(QStringLiteral("appState"), appState);
            properties.insert(QStringLiteral("navigationState"), navigation);
        } else if (file == u"pages/login/LegalLink.qml") {
            properties.insert(QStringLiteral("text"), QStringLiteral("《用户协议》"));
        } else if (file == u"shell/AppToastOverlay.qml") {
            AppToastCenter::shared().show(QStringLiteral("请输入账号"), AppToastKind::error);
        } else if (file == u"shell/AppConfirmationOverlay.qml") {
            presentLogoutQuestion([] {});
        } else if (file == u"shell/AppUpdatePromptOverlay.qml") {
            properties.insert(QStringLiteral("service"), QVariant::fromValue<QObject *>(publishUpdatePrompt()));
        } else if (file == u"controls/PlainComboOption.qml") {
            properties.insert({{"combo", QVariant::fromValue<QObject *>(nullptr)}, {"index", 0}, {"model", QVariant()}, {"modelData", "<b>Room</b>"}});
        } else if (file == u"controls/SymbolImage.qml") {
            properties.insert(QStringLiteral("name"), QStringLiteral("xmark"));
        } else if (file == u"controls/InlineTextButtonStyle.qml") {
            properties.insert(QStringLiteral("symbol"), QStringLiteral("xmark"));
        } else if (file == u"controls/EmptyPanel.qml") {
            properties.insert(QStringLiteral("text"), QStringLiteral("首页"));
        } else if (file == u"controls/ChoiceGroup.qml" || file == u"controls/Select.qml") {
            properties.insert(QStringLiteral("title"), QStringLiteral("语言"));
            properties.insert(QStringLiteral("options"), QVariantList{QVariantMap{{"label", "中文"}, {"value", 1}},
                                                                      QVariantMap{{"label", "English"}, {"value", 2}}});
            properties.insert(QStringLiteral("selection"), 2);
        } else if (file == u"controls/PaginationFooter.qml") {
            properties.insert(QStringLiteral("pageIndex"), 3);
            properties.insert(QStringLiteral("totalPages"), 12);
            properties.insert(QStringLiteral("total"), 57);
        }
        // The comment rule tab's parts work on the editor of a settings model.
        static const QStringList commentParts{QStringLiteral("pages/settings/SettingsCommentFormatRow.qml"),
                                            QStringLiteral("pages/settings/SettingsCommentKeywordChip.qml"),
                                            QStringLiteral("pages/settings/SettingsCommentExamples.qml"),
                                            QStringLiteral("pages/settings/SettingsCommentSaveFooter.qml")};
        static SettingsViewModel commentModel;
        if (commentParts.contains(file))
            properties.insert(QStringLiteral("editor"), QVariant::fromValue(commentModel.commentEditor()));
        // The order remark page's parts show a page model that has loaded nothing.
        static const QStringList remarkParts{QStringLiteral("pages/orderremark/OrderRemarkActionCard.qml"),
                                             QStringLiteral("pages/orderremark/OrderRemarkBatchPanel.qml"),
                                             QStringLiteral("pages/orderremark/OrderRemarkExecutionDialog.qml"),
                                             QStringLiteral("pages/orderremark/OrderRemarkPreviewCard.qml"),
                                             QStringLiteral("pages/orderremark/OrderRemarkPreviewTable.qml"),
                                             QStringLiteral("pages/orderremark/OrderRemarkRulesCard.qml")};
        static OrderRemarkViewModel remarkModel;
        if (remarkParts.contains(file))
            properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(&remarkModel));
        // A canvas box takes its element list's roles.
        if (file == u"pages/orderlabel/OrderLabelCanvasElement.qml")
            properties.insert({{"elementId", ""}, {"hasIssue", false}});
        // The live room page's delegates take their model's roles.
        if (file == u"pages/liveroom/LiveRoomRow.qml") {
            properties.insert({{"index", 0}, {"roomId", "room-tt"}, {"displayName", "TikTok 主播间"},
                               {"subtitle", "TikTok：nimbrel_live"}, {"initial", "T"}, {"roomUrl", ""},
                               {"hoverKey", "id:room-tt"}, {"isSelected", true}, {"isLive", true}, {"nameless", false}});
        } else if (file == u"pages/liveroom/LiveCommentRow.qml") {
            properties.insert({{"index", 1}, {"commentId", "c1"}, {"userName", "<b>小王</b>"}, {"content", "3"},
                               {"toolTip", "<b>小王</b>:3"}, {"orderNumber", "12"}, {"blacklistText", "LV2"},
                               {"blacklistToolTip", "其他商家拉黑等级：LV2"}, {"isFan", true}, {"isMyBlack", false},
                               {"blockedNote", ""}, {"statusKind", int(LiveCommentStatus::Waiting)}, {"statusText", "等待"},
                               {"historyState", ""}, {"backgroundKind", "selected"}, {"hoverKind", "selected"}});
        }
        QObject *view = nullptr;
        if (file == u"pages/settings/SettingsPalette.qml") {
            QQmlComponent component(m_engine.get());
            component.setData("import QtQuick\nimport Nimbrel\nItem { property color background: SettingsPalette.background }",
                              QUrl(QStringLiteral("qrc:/Nimbrel/PaletteReader.qml")));
            m_view.reset(component.create());
            view = m_view.get();
            QVERIFY2(view, qPrintable(component.errorString()));
            QCOMPARE(view->property("background").value<QColor>(), QColor(243, 244, 246));
        } else if (file == u"theme/CorvaneTheme.qml") {
            // A singleton: a view of the module reads it by name.
            QQmlComponent component(m_engine.get());
            component.setData("import QtQuick\nimport Nimbrel\nItem { property color accent: CorvaneTheme.accent }",
                              QUrl(QStringLiteral("qrc:/Nimbrel/ThemeReader.qml")));
            m_view.reset(component.create());
            view = m_view.get();
            QVERIFY2(view, qPrintable(component.errorString()));
            QCOMPARE(view->property("accent").value<QColor>(), QColor(255, 122, 0));
        } else {
            view = show(viewUrl(file), properties);
        }
        QVERIFY(view);
        if (!check.isEmpty())
            QVERIFY2(findNamed(view, check), qPrintable(check));
        // Drawn in English, the view shows no text left in Chinese (the rows given above aside).
        QQuickItem *root = qobject_cast<QQuickItem *>(view);
        if (auto *window = qobject_cast<QQuickWindow *>(view))
            root = window->contentItem();
        if (root && root->window()) {
            AppLocalization::shared().setCode(QStringLiteral("en"));
            QVERIFY(!root->window()->grabWindow().isNull());
            const QStringList left = LayoutFit::hanFaults(root);
            AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
            QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
        }
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // The whole window as the process entry builds it: without a stored session it ends on the
    // sign-in page (or the test console when started for it), with its menus.
    void loadsTheMainWindow_data()
    {
        QTest::addColumn<bool>("localLiveTest");
        QTest::addColumn<QString>("content");
        QTest::newRow("root view") << false << QStringLiteral("loginView");
        QTest::newRow("local capture test console") << true << QStringLiteral("localLiveTestView");
    }

    void loadsTheMainWindow()
    {
        QFETCH(bool, localLiveTest);
        QFETCH(QString, content);
        QObject *window = show(viewUrl(QStringLiteral("Main.qml")), {{QStringLiteral("showsLocalLiveTest"), localLiveTest}});
        QVERIFY(window);
        QVERIFY(qobject_cast<QQuickWindow *>(window)->isVisible());
        QVERIFY(findNamed(window, QStringLiteral("editMenu")));
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, content), 20000);
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // The room every fit check gives a page is the room the main window gives it: the window with
    // its menu bar and, signed in, the shell's sidebar and top bar, at both window sizes and in
    // every language (a menu bar or a top bar that grew would shrink every page).
    void pagesGetTheRoomTheFitChecksGiveThem()
    {
        FakeBackend backend;
        QVERIFY(backend.start(FakeBackend::defaultFixture()));
        const QByteArray baseURL = qgetenv("NIMBREL_API_BASE_URL");
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        SecureTokenStore tokens;
        const auto restore = qScopeGuard([&] {
            m_view.reset();
            tokens.clear();
            if (baseURL.isNull())
                qunsetenv("NIMBREL_API_BASE_URL");
            else
                qputenv("NIMBREL_API_BASE_URL", baseURL);
            AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        });
        const std::optional<QString> token = SignedIn::demoToken(backend);
        QVERIFY(token);
        tokens.save(*token);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("cachedRouteHost")), 20000);
        auto *content = findNamed<QQuickItem>(window, QStringLiteral("windowContent"));
        auto *host = findNamed<QQuickItem>(window, QStringLiteral("cachedRouteHost"));
        QVERIFY(content && host);
        for (const QSize size : ShellArea::windows) {
            window->resize(size);
            QTRY_COMPARE(window->size(), size);
            for (const QString &code : LocalizationCatalog::languages()) {
                AppLocalization::shared().setCode(code);
                QVERIFY(QQuickTest::qWaitForPolish(window, scaledWaitMs(5000)));
                QCOMPARE(content->size(), QSizeF(ShellArea::content(size)));
                QCOMPARE(host->mapToItem(content, QPointF()), QPointF(ShellArea::pageOrigin));
                QCOMPARE(host->size(), QSizeF(ShellArea::page(size)));
            }
        }
    }

    // Choosing a language in the picker re-translates the sign-in page, the toast and the menus
    // in place: the same objects show the catalog's texts, and the Chinese ones again afterwards.
    void languageSwitchRetranslatesInPlace_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : {"en", "ja", "ko", "th", "vi", "my"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void languageSwitchRetranslatesInPlace()
    {
        QFETCH(QString, code);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("loginView")), 20000);
        QObject *page = findNamed(window, QStringLiteral("loginView"));
        AppToastCenter::shared().show(QStringLiteral("请输入账号"), AppToastKind::error);
        // Read through every switch below, however long they take: not hidden by its timer.
        AppToastCenter::shared().holdForTesting();
        const auto dismissToast = qScopeGuard([] { AppToastCenter::shared().dismiss(); });

        const QList<ShownText> texts = {
            {QStringLiteral("accountLabel"), "text", QStringLiteral("账号")},
            {QStringLiteral("passwordLabel"), "text", QStringLiteral("密码")},
            {QStringLiteral("accountField"), "placeholderText", QStringLiteral("请输入账号")},
            {QStringLiteral("passwordField"), "placeholderText", QStringLiteral("请输入密码")},
            {QStringLiteral("rememberBox"), "text", QStringLiteral("记住密码")},
            {QStringLiteral("agreementText"), "text", QStringLiteral("我已阅读并同意")},
            {QStringLiteral("signInLabel"), "text", QStringLiteral("登录")},
            {QStringLiteral("toastText"), "text", QStringLiteral("请输入账号")},
            {QStringLiteral("editMenu"), "title", QStringLiteral("编辑")},
            {QStringLiteral("hideAction"), "text", QStringLiteral("隐藏 nimbrel")},
            {QStringLiteral("quitAction"), "text", QStringLiteral("退出 nimbrel")},
            {QStringLiteral("undoAction"), "text", QStringLiteral("撤销")},
            {QStringLiteral("redoAction"), "text", QStringLiteral("重做")},
            {QStringLiteral("cutAction"), "text", QStringLiteral("剪切")},
            {QStringLiteral("copyAction"), "text", QStringLiteral("复制")},
            {QStringLiteral("pasteAction"), "text", QStringLiteral("粘贴")},
            {QStringLiteral("selectAllAction"), "text", QStringLiteral("全选")},
            {QStringLiteral("developmentMenu"), "title", QStringLiteral("开发")},
            {QStringLiteral("merchantOrderPrintAction"), "text", QStringLiteral("订单打印")},
        };
        QList<QObject *> objects;
        collectShownTexts(window, texts, objects);
        if (QTest::currentTestFailed())
            return;
        QObject *applicationMenu = findNamed(window, QStringLiteral("applicationMenu"));
        QVERIFY(applicationMenu);

        choose(window, code);
        QCOMPARE(AppLocalization::shared().code(), code);
        verifyTranslated(objects, texts, code);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(applicationMenu->property("title").toString(), QStringLiteral("nimbrel"));
        QCOMPARE(findNamed(window, QStringLiteral("loginView")), page); // re-translated, not rebuilt

        choose(window, QStringLiteral("zh-Hans"));
        for (qsizetype i = 0; i < texts.size(); ++i)
            QCOMPARE(objects[i]->property(texts[i].property).toString(), texts[i].source);
    }

    // Closing the main window before quitting was agreed asks the quit questions and keeps the
    // window while they are unanswered.
    void closingTheWindowAsksBeforeQuitting()
    {
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        const QUuid id = QUuid::createUuid();
        int asked = 0;
        AppQuitPreparation::shared().addQuestion(id, [&asked](std::function<void()>) { ++asked; });
        QVERIFY(!window->close());
        QTRY_COMPARE(asked, 1);
        QVERIFY(window->isVisible());
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        AppQuitPreparation::shared().remove(id);
    }

    // The menu's quit (its shortcut's action) and the window's close ask one question naming
    // every page's unsaved work; declined, the window and the work stay.
    void quittingNamesThePagesUnsavedWork()
    {
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        const QUuid id = QUuid::createUuid();
        UnsavedWork::shared().add(id, [] { return QStringList{UnsavedWork::shelfRanges, UnsavedWork::mapping}; });
        const auto forget = qScopeGuard([id] { UnsavedWork::shared().remove(id); });
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        const QString named = UnsavedWork::lostHeading + u'\n' + UnsavedWork::shelfRanges + u'\n' + UnsavedWork::mapping;
        QObject *quit = findNamed(window, QStringLiteral("quitAction"));
        QVERIFY(quit);
        QVERIFY(QMetaObject::invokeMethod(quit, "trigger"));
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(ask.message(), named);
        ask.cancel();
        QVERIFY(!window->close());
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(ask.message(), named);
        ask.cancel();
        QVERIFY(window->isVisible());
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
    }

    // Each way of quitting from the main window says what it is: the quit's line in the client log
    // names it.
    void quittingSaysWhatAskedForIt_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("cause");
        QTest::newRow("Ctrl+Q") << u"quitAction"_qs << int(AppQuitPreparation::Cause::quitCommand);
        QTest::newRow("Ctrl+W") << u"closeShortcut"_qs << int(AppQuitPreparation::Cause::closeKey);
        QTest::newRow("window close") << QString() << int(AppQuitPreparation::Cause::windowClose);
    }
    void quittingSaysWhatAskedForIt()
    {
        QFETCH(QString, way);
        QFETCH(int, cause);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        // Unsaved work holds the quit at its question.
        const QUuid id = QUuid::createUuid();
        UnsavedWork::shared().add(id, [] { return QStringList{UnsavedWork::mapping}; });
        const auto forget = qScopeGuard([id] { UnsavedWork::shared().remove(id); });
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        AppQuitPreparation::shared().requestQuit(AppQuitPreparation::Cause::unknown, [] {});
        QTRY_VERIFY(ask.hasRequest());
        ask.cancel();
        if (way.isEmpty()) {
            QVERIFY(!window->close());
        } else {
            QObject *asking = findNamed(window, way);
            QVERIFY(asking);
            QVERIFY(QMetaObject::invokeMethod(asking, way == u"quitAction" ? "trigger" : "activated"));
        }
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(int(AppQuitPreparation::shared().cause()), cause);
        ask.cancel();
        QVERIFY(window->isVisible());
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
    }

    // The picker draws the globe and, in its menu, the checkmark of the current language from the
    // icon table.
    void languagePickerDrawsItsSymbols()
    {
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("loginView")), 20000);
        auto *globe = findNamed<QQuickItem>(window, QStringLiteral("languagePickerGlobe"));
        QVERIFY(globe);
        QVERIFY(globe->isVisible());
        QCOMPARE(globe->property("text").toString(), SystemSymbols::glyph(QStringLiteral("globe")));
        QCOMPARE(findNamed(window, QStringLiteral("languagePickerLabel"))->property("text").toString(), QStringLiteral("中文"));
        auto *picker = findNamed<QQuickItem>(window, QStringLiteral("AppLanguagePicker"));
        clickAt(window, picker);
        QQuickItem *current = nullptr;
        QTRY_VERIFY((current = menuEntry(window, QStringLiteral("zh-Hans"))) && current->isVisible() && current->height() > 0);
        auto *check = findNamed<QQuickItem>(current, QStringLiteral("languageCheckmark"));
        QVERIFY(check);
        QVERIFY(check->isVisible());
        QCOMPARE(check->property("text").toString(), SystemSymbols::glyph(QStringLiteral("checkmark")));
        QVERIFY(!findNamed<QQuickItem>(menuEntry(window, QStringLiteral("en")), QStringLiteral("languageCheckmark"))->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
    }

    // Every language name is drawn in a font of its own script: all its characters are in that
    // font, and the scripts that reorder (Myanmar's medial ra goes before its consonant) are shaped.
    void languageNamesUseTheirOwnScript_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : {"zh-Hans", "ja", "ko", "th", "vi", "km", "my", "lo"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void languageNamesUseTheirOwnScript()
    {
        QFETCH(QString, code);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("loginView")), 20000);
        clickAt(window, findNamed<QQuickItem>(window, QStringLiteral("AppLanguagePicker")));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = menuEntry(window, code)) && entry->isVisible() && entry->height() > 0);
        auto *name = findNamed<QQuickItem>(entry, QStringLiteral("languageName"));
        QVERIFY(name);
        const QString text = name->property("text").toString();
        QCOMPARE(text, AppLanguagePickerModel::label(code));
        QFont font = name->property("font").value<QFont>();
        const QString family = UiServices::languageFontFamily(code);
        if (!family.isEmpty()) {
            QCOMPARE(font.family(), family);
            QCOMPARE(QFontInfo(font).family(), family); // installed, not a substitute
        }
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> glyphs;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            QVERIFY2(!run.glyphIndexes().contains(0), qPrintable(code + u": a character without a glyph"));
            if (!family.isEmpty())
                QCOMPARE(run.rawFont().familyName(), family);
            glyphs += run.glyphIndexes();
        }
        if (code == u"my") {
            const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::Myanmar);
            const QList<quint32> consonant = raw.glyphIndexesForString(text.left(1));
            QVERIFY(glyphs.size() >= 2);
            // Shaped: the medial ra is drawn before (around) the consonant it follows in the text.
            QVERIFY(glyphs.first() != consonant.value(0));
            QCOMPARE(glyphs.at(1), consonant.value(0));
        }
        QTest::keyClick(window, Qt::Key_Escape);
    }

    // The application-wide layers lie above the content, back to front: toast, update prompt,
    // confirmation; the update prompt shows nothing while the updater offers no update.
    void rootViewStacksItsOverlays()
    {
        QObject *view = show(viewUrl(QStringLiteral("shell/RootView.qml")));
        QVERIFY(view);
        QList<QQuickItem *> layers;
        for (const char *name : {"rootContent", "toastOverlay", "updatePromptOverlay", "confirmationOverlay"}) {
            auto *layer = findNamed<QQuickItem>(view, QString::fromLatin1(name));
            QVERIFY2(layer, name);
            QCOMPARE(layer->parentItem(), qobject_cast<QQuickItem *>(view));
            layers.append(layer);
        }
        const QList<QQuickItem *> painted = layers.first()->parentItem()->childItems(); // in paint order
        for (qsizetype i = 1; i < layers.size(); ++i) {
            QVERIFY(layers[i]->z() >= layers[i - 1]->z());
            QVERIFY(layers[i]->z() > layers[i - 1]->z() || painted.indexOf(layers[i]) > painted.indexOf(layers[i - 1]));
        }
        QCOMPARE(layers[2]->z(), 19000.0);
        QCOMPARE(layers[3]->z(), 20000.0);
        QVERIFY(!findNamed<QQuickItem>(view, QStringLiteral("updatePromptBackdrop"))->isVisible());
        QVERIFY(!findNamed<QQuickItem>(view, QStringLiteral("confirmationPresentation"))->isVisible());
    }

    // A confirmation over the sign-in page: each way of answering it, and a click on the card
    // itself, which answers nothing. Return with no button chosen confirms a plain question; a
    // destructive one needs its own button, so a bare Return takes the answer that loses nothing.
    void confirmationOverTheSignInPage_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("plain");
        QTest::newRow("Return confirms a plain question") << QStringLiteral("Return") << false << true << true;
        QTest::newRow("Enter confirms a plain question") << QStringLiteral("Enter") << false << true << true;
        QTest::newRow("Return cancels a destructive question") << QStringLiteral("Return") << false << false << false;
        QTest::newRow("Enter cancels a destructive question") << QStringLiteral("Enter") << false << false << false;
        QTest::newRow("Tab to confirm a plain question, Return")
            << QStringLiteral("keys: Tab Tab Tab Return") << false << true << true;
        QTest::newRow("Tab to cancel a plain question, Return")
            << QStringLiteral("keys: Tab Tab Return") << false << false << true;
        QTest::newRow("Escape cancels") << QStringLiteral("Escape") << false << false << false;
        QTest::newRow("confirm button") << QStringLiteral("confirmationConfirmButton") << false << true << false;
        QTest::newRow("cancel button") << QStringLiteral("confirmationCancelButton") << false << false << false;
        QTest::newRow("close mark") << QStringLiteral("confirmationCloseButton") << false << false << false;
        QTest::newRow("backdrop cancels") << QStringLiteral("backdrop") << false << false << false;
        QTest::newRow("card answers nothing") << QStringLiteral("card") << true << false << false;
        // Tab walks the card's buttons (close, cancel, confirm) round and round and never reaches
        // the page behind: Escape still cancels, Return presses the button reached.
        QTest::newRow("Tab then Escape cancels") << QStringLiteral("keys: Tab Escape") << false << false << false;
        QTest::newRow("Tab round the card then Escape") << QStringLiteral("keys: Tab Tab Tab Tab Tab Escape") << false << false << false;
        QTest::newRow("Tab to the close mark, Return") << QStringLiteral("keys: Tab Return") << false << false << false;
        QTest::newRow("Tab to confirm, Return") << QStringLiteral("keys: Tab Tab Tab Return") << false << true << false;
        QTest::newRow("Shift+Tab to confirm, Return") << QStringLiteral("keys: Backtab Return") << false << true << false;
        QTest::newRow("Shift+Tab to cancel, Return") << QStringLiteral("keys: Backtab Backtab Return") << false << false << false;
        QTest::newRow("Tab to cancel, Space") << QStringLiteral("keys: Tab Tab Space") << false << false << false;
        QTest::newRow("Tab to confirm, Space") << QStringLiteral("keys: Tab Tab Tab Space") << false << true << false;
    }

    void confirmationOverTheSignInPage()
    {
        QFETCH(QString, input);
        QFETCH(bool, pending);
        QFETCH(bool, confirmed);
        QFETCH(bool, plain);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("loginView")), 20000);
        int runs = 0;
        presentLogoutQuestion([&runs] { ++runs; }, plain ? AppConfirmationTone::primary : AppConfirmationTone::destructive);
        auto *card = findNamed<QQuickItem>(window, QStringLiteral("confirmationCard"));
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible() && card->parentItem()->scale() == 1.0
                    && card->parentItem()->parentItem()->opacity() == 1.0);
        QCOMPARE(card->width(), 420.0);
        QCOMPARE(findNamed(window, QStringLiteral("confirmationTitle"))->property("text").toString(),
                 QStringLiteral("确认退出登录"));

        if (input.startsWith(u"keys: ")) {
            const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
                {QStringLiteral("Tab"), {Qt::Key_Tab, Qt::NoModifier}},
                {QStringLiteral("Backtab"), {Qt::Key_Backtab, Qt::ShiftModifier}},
                {QStringLiteral("Escape"), {Qt::Key_Escape, Qt::NoModifier}},
                {QStringLiteral("Return"), {Qt::Key_Return, Qt::NoModifier}},
                {QStringLiteral("Space"), {Qt::Key_Space, Qt::NoModifier}}};
            auto *overlay = findNamed<QQuickItem>(window, QStringLiteral("confirmationOverlay"));
            for (const QString &key : input.mid(6).split(u' ')) {
                QVERIFY2(keys.contains(key), qPrintable(key));
                if (key == u"Tab" || key == u"Backtab") {
                    QTest::keyClick(window, keys[key].first, keys[key].second);
                    QVERIFY2(overlay->hasActiveFocus(), qPrintable(key)); // still on the card
                    QVERIFY(window->activeFocusItem()->property("visualFocus").toBool());
                } else {
                    QTest::keyClick(window, keys[key].first, keys[key].second);
                }
            }
        } else if (input == u"Return")
            QTest::keyClick(window, Qt::Key_Return);
        else if (input == u"Enter")
            QTest::keyClick(window, Qt::Key_Enter);
        else if (input == u"Escape")
            QTest::keyClick(window, Qt::Key_Escape);
        else if (input == u"backdrop")
            clickAt(window, card->parentItem()->parentItem(), QPointF(20, 20)); // the backdrop's corner
        else if (input == u"card")
            clickAt(window, card, QPointF(card->width() / 2, 8));
        else
            clickAt(window, findNamed<QQuickItem>(window, input));

        QCOMPARE(AppConfirmationCenter::shared().hasRequest(), pending);
        QCOMPARE(runs, confirmed ? 1 : 0);
        if (!pending)
            QTRY_VERIFY(!card->isVisible());
    }

    // A question opens with no button holding the keyboard; Tab walks its buttons in reading
    // order (the close mark, cancel, confirm) and the ring of the one reached reads beside its own
    // fill and beside the card, on the filled confirm button of either tone too.
    void theRingReadsOnEveryButtonOfAQuestion_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("button");
        for (const bool destructive : {false, true}) {
            const QByteArray tone = destructive ? "destructive " : "primary ";
            QTest::newRow(QByteArray(tone + "close mark").constData()) << destructive << 1 << u"confirmationCloseButton"_s;
            QTest::newRow(QByteArray(tone + "cancel").constData()) << destructive << 2 << u"confirmationCancelButton"_s;
            QTest::newRow(QByteArray(tone + "confirm").constData()) << destructive << 3 << u"confirmationConfirmButton"_s;
        }
    }

    void theRingReadsOnEveryButtonOfAQuestion()
    {
        QFETCH(bool, destructive);
        QFETCH(int, tabs);
        QFETCH(QString, button);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("loginView")), 20000);
        const auto answered = qScopeGuard([] { AppConfirmationCenter::shared().cancel(); });
        presentLogoutQuestion([] {}, destructive ? AppConfirmationTone::destructive : AppConfirmationTone::primary);
        auto *card = findNamed<QQuickItem>(window, QStringLiteral("confirmationCard"));
        auto *overlay = findNamed<QQuickItem>(window, QStringLiteral("confirmationOverlay"));
        auto *target = findNamed<QQuickItem>(window, button);
        QVERIFY(card && overlay && target);
        QTRY_VERIFY(card->isVisible() && card->parentItem()->scale() == 1.0
                    && card->parentItem()->parentItem()->opacity() == 1.0);
        QCOMPARE(window->activeFocusItem(), overlay);
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), target);
        auto *ring = findNamed<QQuickItem>(target, QStringLiteral("chromeFocusRing"));
        QVERIFY(ring && ring->isVisible());
        const FocusRingReading::Reading reading = FocusRingReading::read(window, target);
        const QString seen = u"ring %1, fill %2, around %3"_s.arg(reading.ring.name(), reading.fill.name(),
                                                                  reading.around.name());
        QVERIFY2(reading.againstFill >= 2.0, qPrintable(seen + u": %1 beside the fill"_s.arg(reading.againstFill)));
        QVERIFY2(reading.againstAround >= 2.0, qPrintable(seen + u": %1 beside the card"_s.arg(reading.againstAround)));
    }

    // Without a pending question, or once it is answered, clicks reach the page below; while one
    // is pending the backdrop takes them.
    void clicksPassThroughWhenIdle_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("reachesPage");
        QTest::newRow("never shown") << QStringLiteral("idle") << true;
        QTest::newRow("just cancelled") << QStringLiteral("cancelled") << true;
        QTest::newRow("pending") << QStringLiteral("pending") << false;
    }

    void clicksPassThroughWhenIdle()
    {
        QFETCH(QString, state);
        QFETCH(bool, reachesPage);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("rememberBox")), 20000);
        auto *box = findNamed<QQuickItem>(window, QStringLiteral("rememberBox"));
        QVERIFY(box);
        if (state != u"idle") {
            presentLogoutQuestion([] {});
            QTRY_VERIFY(findNamed<QQuickItem>(window, QStringLiteral("confirmationCard"))->isVisible());
            if (state == u"cancelled")
                AppConfirmationCenter::shared().cancel();
        }
        const bool before = box->property("checked").toBool();
        clickAt(window, box);
        QCOMPARE(box->property("checked").toBool(), reachesPage ? !before : before);
        QCOMPARE(AppConfirmationCenter::shared().hasRequest(), false); // a pending one was cancelled by the click
        if (reachesPage)
            clickAt(window, box); // leave the remembered choice as it was
        QCOMPARE(box->property("checked").toBool(), before);
    }

    // A language change while the card is shown re-translates it in place.
    void confirmationRetranslatesInPlace_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : {"en", "ja", "th", "my"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void confirmationRetranslatesInPlace()
    {
        QFETCH(QString, code);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("loginView")), 20000);
        presentLogoutQuestion([] {});
        const QList<ShownText> texts = {
            {QStringLiteral("confirmationTitle"), "text", QStringLiteral("确认退出登录")},
            {QStringLiteral("confirmationMessage"), "text", QStringLiteral("退出后需要重新登录，是否继续？")},
            {QStringLiteral("confirmationConfirmButton"), "text", QStringLiteral("退出登录")},
            {QStringLiteral("confirmationCancelButton"), "text", QStringLiteral("取消")},
            {QStringLiteral("confirmationCloseButton"), "toolTipText", QStringLiteral("关闭")},
        };
        QList<QObject *> objects;
        collectShownTexts(window, texts, objects);
        if (QTest::currentTestFailed())
            return;
        AppLocalization::shared().setCode(code);
        verifyTranslated(objects, texts, code);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(findNamed(window, QStringLiteral("confirmationTitle")), objects.first()); // not rebuilt
    }

    // Every symbol the views may name has its glyph in the icon font.
    void symbolTableGlyphsAreInTheIconFont()
    {
        const QUrl url = SystemSymbols::fontUrl();
        QVERIFY(url.isLocalFile());
        const QRawFont font(url.toLocalFile(), 20);
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), QStringLiteral("Material Icons"));
        QCOMPARE(SystemSymbols::fontFamily(), font.familyName()); // what the views draw with
        const QStringList names = SystemSymbols::names();
        QVERIFY(names.contains(QStringLiteral("xmark")));
        for (const QString &name : names) {
            const QString glyph = SystemSymbols::glyph(name);
            QCOMPARE(glyph.size(), 1);
            QVERIFY2(font.supportsCharacter(glyph.at(0)), qPrintable(name));
        }
        QCOMPARE(SystemSymbols::glyph(QStringLiteral("no.such.symbol")), QString());
    }

    // The development smoke run: the application shows the shell, drives the routes and ends on
    // its own once every marker line is written and the bundle's resources were all found.
    void routeSmokeRunFindsItsResourcesAndQuits()
    {
        if (BundleInfo::isProduction())
            QSKIP("the smoke run is off in production builds");
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("NIMBREL_ROUTE_PERF_SMOKE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("NIMBREL_ROUTE_PERF_SMOKE_QUIT"), QStringLiteral("1"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(NIMBREL_APP_EXECUTABLE), {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        // A generous bound for a run of about twelve seconds on a busy machine.
        if (!app.waitForFinished(scaledWaitMs(120000))) {
            app.kill();
            app.waitForFinished();
            QFAIL("the smoke run did not end");
        }
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        const QStringList lines = QString::fromUtf8(app.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(app.exitCode(), 0);
        QStringList markers;
        QString bundlePath;
        int cachedDisplays = 0;
        bool hasMedian = false;
        for (const QString &line : lines) {
            if (line.startsWith(u"resource_bundle_path=")) {
                bundlePath = line.mid(21);
                markers.append(QStringLiteral("resource_bundle_path="));
            } else if (line.startsWith(u"route_smoke_cached_median_ms=")) {
                line.mid(29).toDouble(&hasMedian);
            } else if (line.startsWith(u"route_smoke_")) {
                markers.append(line);
            } else if (line.startsWith(u"route_displayed ") && line.contains(u" source=cached elapsed_ms=")) {
                ++cachedDisplays;
            }
        }
        // Every switch back to a built page is timed, and the run reports their median.
        QVERIFY(cachedDisplays >= 9);
        QVERIFY(hasMedian);
        QCOMPARE(markers, QStringList({QStringLiteral("resource_bundle_path="), QStringLiteral("route_smoke_cold_start"),
                                       QStringLiteral("route_smoke_cold_end"), QStringLiteral("route_smoke_cached_start"),
                                       QStringLiteral("route_smoke_cached_end")}));
        QVERIFY(bundlePath.endsWith(u"/NimbrelClientMac_NimbrelClientMac.bundle"));
        QVERIFY(QFileInfo(bundlePath + QStringLiteral("/PlatformLogos/platform-tiktok.png")).isFile());
    }

    // The signed-in shell: every sidebar item switches the page and the top bar's title; the
    // selected item follows.
    void shellSwitchesEveryRoute()
    {
        QObject *shell = showShell();
        QVERIFY(shell);
        auto *window = m_window.get();
        auto *title = findNamed<QQuickItem>(shell, QStringLiteral("pageTitle"));
        QVERIFY(title);
        QTRY_VERIFY(findNamed<QQuickItem>(shell, QStringLiteral("dashboardPage")));
        QCOMPARE(title->property("text").toString(), QStringLiteral("首页"));
        for (const char *name : {"liveRooms", "pick", "blacklist", "localLiveTest", "settings", "profile", "dashboard"}) {
            const QString route = QString::fromLatin1(name);
            auto *item = findNamed<QQuickItem>(shell, QStringLiteral("sidebarItem-") + route);
            QVERIFY2(item, name);
            clickAt(window, item);
            QCOMPARE(m_host->navigation()->selectedRouteName(), route);
            QCOMPARE(title->property("text").toString(), AppShellController::routeTitle(route));
            QVERIFY(item->property("active").toBool());
            const QString page = route == u"localLiveTest" ? QStringLiteral("localLiveTestView") : route + u"Page";
            QTRY_VERIFY2(findNamed<QQuickItem>(shell, page) && findNamed<QQuickItem>(shell, page)->isVisible(), name);
        }
        auto *host = findNamed<CachedRouteHost>(shell, QStringLiteral("cachedRouteHost"));
        QVERIFY(host);
        QCOMPARE(host->coordinator()->pageView(AppRoute::pick)->isVisible(), false);
        QVERIFY(capturedQmlWarnings.isEmpty());
    }

    // On the Sorting page Tab reaches the sidebar, the top bar's buttons and the page's controls in
    // reading order, each with its focus mark, and round again; Return on a sidebar item opens it.
    void tabWalksTheSortingPage()
    {
        QObject *shell = showShell();
        QVERIFY(shell);
        auto *window = m_window.get();
        auto *pick = findNamed<QQuickItem>(shell, QStringLiteral("sidebarItem-pick"));
        QVERIFY(pick);
        clickAt(window, pick);
        QTRY_VERIFY(findNamed<QQuickItem>(shell, QStringLiteral("pickPage"))
                    && findNamed<QQuickItem>(shell, QStringLiteral("pickPage"))->isVisible());
        auto *search = findNamed<QQuickItem>(shell, QStringLiteral("pickSearchField"));
        QVERIFY(search);
        clickAt(window, search);
        QTRY_VERIFY(search->hasActiveFocus());
        QStringList reached;
        QStringList unmarked;
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focused = window->activeFocusItem();
            QVERIFY(focused);
            if (focused == search)
                break;
            QString name = focused->objectName();
            if (name == u"selectPopUp")
                name = focused->parentItem()->objectName();
            reached << name;
            // A ring, or the language picker's highlighted name.
            const bool marked = std::ranges::any_of(focused->findChildren<QQuickItem *>(), [](QQuickItem *item) {
                return item->objectName().endsWith(u"FocusRing") && item->isVisible();
            }) || (name == u"AppLanguagePicker" && focused->property("visualFocus").toBool());
            if (!marked)
                unmarked << name;
        }
        // From the search field on: the page's buttons and pager, the sidebar top to bottom, the
        // top bar left to right, the page's filters, back to the search field.
        const QStringList order{u"pickSearchButton"_s,       u"pageSizeSelect"_s,        u"sidebarItem-dashboard"_s,
                                u"sidebarItem-liveRooms"_s,  u"sidebarItem-pick"_s,      u"sidebarItem-blacklist"_s,
                                u"sidebarItem-settings"_s,   u"logoutButton"_s,          u"manualLink"_s,
                                u"AppLanguagePicker"_s,      u"accountButton"_s,         u"choice-当前批次"_s,
                                u"choice-历史批次"_s,        u"choice-TikTok"_s};
        QStringList inOrder;
        std::ranges::copy_if(reached, std::back_inserter(inOrder), [&order](const QString &name) { return order.contains(name); });
        QCOMPARE(inOrder, order);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(u", ")));

        // Return on a sidebar item opens its page.
        for (int i = 0; i < reached.size() && window->activeFocusItem()->objectName() != u"sidebarItem-settings"; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), u"sidebarItem-settings"_s);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(m_host->navigation()->selectedRouteName(), u"settings"_s);
    }

    // The smallest main window, less its menu bar, in every language: every sidebar item shows
    // whole without scrolling, above the account items, and the sidebar draws nothing over
    // anything else. A page that is not built yet says so under its title.
    void sidebarFitsTheSmallestWindowInEveryLanguage_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void sidebarFitsTheSmallestWindowInEveryLanguage()
    {
        // The shell is made in the language the merchant chose before, not switched into it.
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        QQuickItem *shell = showSmallestShell();
        QVERIFY(shell);
        auto *sidebar = findNamed<QQuickItem>(shell, QStringLiteral("appSidebar"));
        auto *routes = findNamed<QQuickItem>(shell, QStringLiteral("sidebarRoutes"));
        auto *profile = findNamed<QQuickItem>(shell, QStringLiteral("sidebarItem-profile"));
        QVERIFY(sidebar && routes && profile);
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + QStringLiteral("/fit");
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        routes->setProperty("contentY", 0);
        QVERIFY(!m_window->grabWindow().isNull());
        // As the window opens, before any scrolling: no item is cut by the list's end.
        const QRectF list = LayoutFit::box(routes);
        const std::function<void(QQuickItem *)> whole = [&](QQuickItem *item) {
            if (item->isVisible() && item->objectName().startsWith(u"sidebarItem-") && !LayoutFit::inside(LayoutFit::box(item), list))
                faults.append(code + QStringLiteral(": %1 shows cut at %2 by the list's end at %3")
                                         .arg(item->objectName(), LayoutFit::rectText(LayoutFit::box(item)))
                                         .arg(list.bottom()));
            for (QQuickItem *child : item->childItems())
                whole(child);
        };
        whole(routes);
        const qreal end = std::max(0.0, routes->property("contentHeight").toReal() - routes->height());
        routes->setProperty("contentY", end);
        const QImage picture = m_window->grabWindow();
        QVERIFY(picture.save(folder + QStringLiteral("/sidebar-1180x760-%1.png").arg(code)));
        for (const QString &fault : LayoutFit::faults(sidebar))
            faults.append(code + QStringLiteral(": ") + fault);
        // The last route item, scrolled into view, is whole and clear of the account items.
        QQuickItem *last = nullptr;
        for (const char *name : {"dashboard", "liveRooms", "pick", "blacklist", "localLiveTest", "settings"}) {
            auto *item = findNamed<QQuickItem>(shell, QStringLiteral("sidebarItem-") + QString::fromLatin1(name));
            if (item && item->isVisible() && (!last || item->mapToScene(QPointF()).y() > last->mapToScene(QPointF()).y()))
                last = item;
        }
        QVERIFY(last);
        const QRectF lastBox = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        const QRectF shown = routes->mapRectToScene(QRectF(0, 0, routes->width(), routes->height()));
        const QRectF account = profile->mapRectToScene(QRectF(0, 0, profile->width(), profile->height()));
        if (lastBox.bottom() > shown.bottom() + 1 || lastBox.bottom() > account.top() + 1)
            faults.append(code + QStringLiteral(": the last sidebar item ends at %1, the list at %2, the account items start at %3")
                                     .arg(lastBox.bottom())
                                     .arg(shown.bottom())
                                     .arg(account.top()));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // A page reached from the sidebar's account items is the page itself, not a placeholder.
        AppLocalization::shared().setCode(QStringLiteral("en"));
        m_host->navigation()->navigateTo(QStringLiteral("printerTest"));
        QTRY_VERIFY(findNamed<QQuickItem>(shell, QStringLiteral("printerTestPage")));
        auto *page = findNamed<QQuickItem>(shell, QStringLiteral("printerTestPage"));
        QVERIFY(!findNamed<QQuickItem>(page, QStringLiteral("routePlaceholderNote")));
        QVERIFY(findNamed<QQuickItem>(page, QStringLiteral("printerInspector")));
        QVERIFY(capturedQmlWarnings.isEmpty());
    }

    // The smallest main window in every language: each sidebar item, a route or an account item,
    // is reached with the mouse wheel and then shows whole; a route list taller than its column
    // shows its scroll bar.
    void everySidebarItemIsReachableInTheSmallestWindow()
    {
        QQuickItem *shell = showSmallestShell();
        QVERIFY(shell);
        auto *sidebar = findNamed<QQuickItem>(shell, QStringLiteral("appSidebar"));
        auto *routes = findNamed<QQuickItem>(shell, QStringLiteral("sidebarRoutes"));
        auto *bar = findNamed<QQuickItem>(shell, QStringLiteral("sidebarRoutesScrollBar"));
        QVERIFY(sidebar && routes && bar);
        int routeItems = 0;
        const QVariantList elements = sidebar->property("controller").value<QObject *>()->property("sidebarElements").toList();
        for (const QVariant &element : elements)
            routeItems += element.toMap().value(QStringLiteral("kind")).toString() == u"item";
        QVERIFY(routeItems >= 6);
        const QRectF window{QPointF(), QSizeF(m_window->size())};
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            routes->setProperty("contentY", 0);
            QVERIFY(!m_window->grabWindow().isNull());
            const qreal needed = routes->property("contentHeight").toReal();
            if (needed > routes->height() + 1 && !bar->isVisible())
                faults.append(code + QStringLiteral(": the routes need %1 of %2 and show no scroll bar").arg(needed).arg(routes->height()));
            // Every item the sidebar draws, top to bottom.
            QList<QQuickItem *> items;
            const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
                const QString name = item->objectName();
                if (item->isVisible() && (name.startsWith(u"sidebarItem-") || name == u"printHistoryDevelopmentButton" || name == u"logoutButton"))
                    items.append(item);
                for (QQuickItem *child : item->childItems())
                    collect(child);
            };
            collect(sidebar);
            std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
            if (std::count_if(items.begin(), items.end(), [routes](QQuickItem *item) { return routes->isAncestorOf(item); }) != routeItems)
                faults.append(code + QStringLiteral(": %1 route items drawn of %2").arg(items.size()).arg(routeItems));
            const QRectF shown = LayoutFit::box(routes) & window;
            const QPoint over = shown.center().toPoint();
            for (QQuickItem *item : items) {
                const bool route = routes->isAncestorOf(item);
                // A notch at a time, as a mouse turns, until the item is whole in view.
                for (int notch = 0; route && !LayoutFit::inside(LayoutFit::box(item), shown) && notch < 30; ++notch) {
                    QWheelEvent event(over, m_window->mapToGlobal(over), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                                      Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(m_window.get(), &event);
                    QTRY_VERIFY(!routes->property("moving").toBool());
                }
                const QRectF at = LayoutFit::box(item);
                if (!LayoutFit::inside(at, route ? shown : window))
                    faults.append(code + QStringLiteral(": %1 stays at %2, outside %3")
                                             .arg(item->objectName(), LayoutFit::rectText(at), LayoutFit::rectText(route ? shown : window)));
            }
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // A language switch rebuilds the printer picker's rows; the chosen printer stays chosen. The
    // print settings dialog is as wide as its controls in every language.
    void printerPickerKeepsItsChoiceAcrossLanguages()
    {
        PrinterConnectionViewModel model;
        model.setPrinters({QVariantMap{{"id", "usb-1"}, {"name", "Label One"}, {"portName", "usb"}},
                           QVariantMap{{"id", "usb-2"}, {"name", "Label Two"}, {"portName", "usb"}}});
        model.setSelectedID(QStringLiteral("usb-2"));
        QObject *view = show(viewUrl(QStringLiteral("pages/printerconnection/PrinterConnectionView.qml")),
                             {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        QVERIFY(view);
        auto *picker = findNamed<QQuickItem>(view, QStringLiteral("printerPicker"));
        QVERIFY(picker);
        const int chosen = model.pickerIndex();
        QVERIFY(chosen > 0);
        QTRY_COMPARE(picker->property("currentIndex").toInt(), chosen);
        for (const QString &code : {QStringLiteral("en"), QStringLiteral("th"), QStringLiteral("zh-Hans")}) {
            AppLocalization::shared().setCode(code);
            QTRY_COMPARE(picker->property("currentIndex").toInt(), model.pickerIndex());
            QCOMPARE(model.pickerIndex(), chosen);
            QVERIFY2(picker->property("displayText").toString().startsWith(u"Label Two"), qPrintable(code));
        }
        // The driver choice names this system.
        auto *driver = findNamed<QQuickItem>(view, QStringLiteral("mode-driver"));
        QVERIFY(driver);
        QCOMPARE(driver->property("text").toString(), QStringLiteral("Linux 驱动"));
    }

    // The print settings dialog is at least as wide as its controls, whatever the paper's name and
    // the language.
    void pageSetupDialogIsAsWideAsItsControls()
    {
        DriverPageSetupModel setup;
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Nimbrel\nItem { id: root; property DriverPageSetupModel setup\n"
                          "DriverPageSetupDialog { setup: root.setup } }",
                          QUrl(QStringLiteral("qrc:/Nimbrel/PageSetupFixture.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("setup"), QVariant::fromValue(&setup)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(showInWindow(root, {1180, 760}));
        DriverPageSetupRequest request;
        request.printerID = QStringLiteral("queue-1");
        request.queueName = QStringLiteral("Warehouse thermal printer on the packing table by the north door");
        request.media = {QStringLiteral("Continuous thermal roll for parcels, cartons and oversized boxes"),
                         QStringLiteral("om_small-label_40x30mm")};
        request.resolutions = {QStringLiteral("203dpi"), QStringLiteral("300x600dpi")};
        auto answer = setup.present(request);
        QObject *dialog = findNamed(root, QStringLiteral("driverPageSetupDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *background = dialog->property("background").value<QQuickItem *>();
        QVERIFY(background);
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            QVERIFY(!m_window->grabWindow().isNull());
            const QRectF box = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
            for (const char *name : {"mediaPicker", "resolutionPicker", "pageSetupCancel", "pageSetupConfirm"}) {
                auto *control = findNamed<QQuickItem>(root, QString::fromLatin1(name));
                QVERIFY(control);
                const QRectF at = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
                if (control->width() + 1 < control->implicitWidth() || !LayoutFit::inside(at, box))
                    faults.append(code + QStringLiteral(": %1 is %2 wide (needs %3) at %4 in a dialog at %5")
                                             .arg(QLatin1String(name))
                                             .arg(control->width())
                                             .arg(control->implicitWidth())
                                             .arg(LayoutFit::rectText(at), LayoutFit::rectText(box)));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        setup.cancel();
        QVERIFY(!waitForTask(std::move(answer)));
        m_view = std::move(object);
    }

    // Hovering a sidebar item builds its page before the click.
    void sidebarHoverPrewarmsThePage()
    {
        QObject *shell = showShell();
        QVERIFY(shell);
        auto *host = findNamed<CachedRouteHost>(shell, QStringLiteral("cachedRouteHost"));
        QTRY_VERIFY(host->coordinator()->isCached(AppRoute::dashboard));
        QVERIFY(!host->coordinator()->isCached(AppRoute::settings));
        auto *item = findNamed<QQuickItem>(shell, QStringLiteral("sidebarItem-settings"));
        QTest::mouseMove(m_window.get(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(host->coordinator()->isCached(AppRoute::settings), 10000);
        QVERIFY(!host->coordinator()->pageView(AppRoute::settings)->isVisible());
        QSignalSpy shown(host->coordinator(), &CachedRouteHostCoordinator::pageShown);
        clickAt(m_window.get(), item);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(1).toString(), QStringLiteral("cached"));
    }

    // The account name follows the profile as it changes; the account button opens the profile.
    void topBarFollowsTheProfile()
    {
        QObject *shell = showShell();
        QVERIFY(shell);
        auto *name = findNamed<QQuickItem>(shell, QStringLiteral("profileName"));
        QVERIFY(name);
        m_host->appState()->applyProfileSnapshot(
            ProfileResponse::fromJson(QJsonDocument::fromJson(R"({"user":{"nickname":"小橙子"}})").object()));
        QCOMPARE(name->property("text").toString(), QStringLiteral("小橙子"));
        m_host->appState()->applyProfileSnapshot(
            ProfileResponse::fromJson(QJsonDocument::fromJson(R"({"user":{"nickname":"橙子旗舰店"}})").object()));
        QCOMPARE(name->property("text").toString(), QStringLiteral("橙子旗舰店"));
        clickAt(m_window.get(), findNamed<QQuickItem>(shell, QStringLiteral("accountButton")));
        QCOMPARE(m_host->navigation()->selectedRoute(), AppRoute::profile);
        QCOMPARE(findNamed(shell, QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("个人中心"));
    }

    // The sidebar's logout goes through the destructive confirmation.
    void logoutAsksFirst()
    {
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("loginView")), 20000);
        auto *root = findNamed<QQuickItem>(window, QStringLiteral("rootContent"));
        QVERIFY(root);
        // The shell itself, as the root view shows it after sign-in.
        QQmlComponent component(m_engine.get(), viewUrl(QStringLiteral("shell/AppShellView.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(m_host->appState())},
             {QStringLiteral("navigationState"), QVariant::fromValue(m_host->navigation())}}));
        auto *shell = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(shell);
        shell->setParentItem(root);
        shell->setSize(root->size());
        shell->setZ(10);
        clickAt(window, findNamed<QQuickItem>(shell, QStringLiteral("logoutButton")));
        QVERIFY(AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(AppConfirmationCenter::shared().toneName(), QStringLiteral("destructive"));
        auto *card = findNamed<QQuickItem>(window, QStringLiteral("confirmationCard"));
        QTRY_VERIFY(card->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
    }

    // The update prompt: its texts, the notes as received (six lines at most), Return opens the
    // installer, the other button snoozes; clicks on the backdrop answer nothing.
    void updatePromptAnswers()
    {
        QObject *view = show(viewUrl(QStringLiteral("shell/RootView.qml")));
        QVERIFY(view);
        QStringList lines;
        for (int i = 1; i <= 10; ++i)
            lines.append(QStringLiteral("第 %1 行").arg(i));
        AppUpdateService *service = publishUpdatePrompt(lines.join(u'\n'));
        QVERIFY(service);
        findNamed(view, QStringLiteral("updatePromptOverlay"))->setProperty("service", QVariant::fromValue<QObject *>(service));
        auto *card = findNamed<QQuickItem>(view, QStringLiteral("updatePromptCard"));
        QTRY_VERIFY(card && card->isVisible());
        QCOMPARE(card->width(), 460.0);
        QCOMPARE(findNamed(view, QStringLiteral("updatePromptTitle"))->property("text").toString(),
                 QStringLiteral("新版本 2.4.0（构建 118） 已下载"));
        QCOMPARE(findNamed(view, QStringLiteral("updatePromptNotes"))->property("lineCount").toInt(), 6);
        clickAt(m_window.get(), qobject_cast<QQuickItem *>(view), QPointF(10, 10)); // the backdrop
        QVERIFY(service->currentPrompt().has_value());
        // Return opens the package through the desktop's opener once it is validated again.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTRY_COMPARE(m_updates->opened.size(), 1);
        QTRY_VERIFY(!service->currentPrompt().has_value());
        QTRY_VERIFY(!card->isVisible());
        // A new check finds the same release: offered again, then snoozed with the other button.
        waitForTask(service->checkAndDownload(true));
        QVERIFY(service->currentPrompt().has_value());
        QTRY_VERIFY(card->isVisible());
        AppLocalization::shared().setCode(QStringLiteral("en"));
        QCOMPARE(findNamed(view, QStringLiteral("updatePromptTitle"))->property("text").toString(),
                 QStringLiteral("Version 2.4.0 (build 118) downloaded"));
        QCOMPARE(findNamed(view, QStringLiteral("updatePromptNotes"))->property("text").toString(), lines.join(u'\n'));
        clickAt(m_window.get(), findNamed<QQuickItem>(view, QStringLiteral("updatePromptSnoozeButton")));
        QVERIFY(!service->currentPrompt().has_value());
        QCOMPARE(service->state(), AppUpdateService::State::deferred);
        QTRY_VERIFY(!card->isVisible());
    }

    // The update prompt holds Tab: it walks the card's buttons, never the sign-in page behind.
    void updatePromptHoldsTab()
    {
        QObject *view = show(viewUrl(QStringLiteral("shell/RootView.qml")));
        QVERIFY(view);
        AppUpdateService *service = publishUpdatePrompt();
        QVERIFY(service);
        auto *overlay = findNamed<QQuickItem>(view, QStringLiteral("updatePromptOverlay"));
        overlay->setProperty("service", QVariant::fromValue<QObject *>(service));
        auto *card = findNamed<QQuickItem>(view, QStringLiteral("updatePromptCard"));
        QTRY_VERIFY(card && card->isVisible() && overlay->hasActiveFocus());
        QTRY_COMPARE(findNamed<QQuickItem>(view, QStringLiteral("updatePromptPresentation"))->opacity(), 1.0);
        QSet<QQuickItem *> reached;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
            QQuickItem *now = m_window->activeFocusItem();
            QVERIFY2(now && card->isAncestorOf(now), now ? qPrintable(now->objectName()) : "nothing");
            reached.insert(now);
        }
        QCOMPARE(reached.size(), 2);
    }

    // The topmost card owns Return and Escape: an update prompt that arrives under a shown (plain)
    // confirmation leaves both keys with the confirmation; once that is answered the prompt takes
    // Return, and a confirmation shown over the prompt takes the keys back.
    void topmostCardOwnsTheKeys_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("confirmations");
        QTest::newRow("escape cancels the confirmation") << int(Qt::Key_Escape) << 0;
        QTest::newRow("return confirms the confirmation") << int(Qt::Key_Return) << 1;
    }

    void topmostCardOwnsTheKeys()
    {
        QFETCH(int, answer);
        QFETCH(int, confirmations);
        QObject *view = show(viewUrl(QStringLiteral("shell/RootView.qml")));
        QVERIFY(view);
        QQuickWindow *window = m_window.get();
        int confirmed = 0;
        auto *confirmation = findNamed<QQuickItem>(view, QStringLiteral("confirmationOverlay"));
        auto *prompt = findNamed<QQuickItem>(view, QStringLiteral("updatePromptOverlay"));

        presentLogoutQuestion([&confirmed] { ++confirmed; }, AppConfirmationTone::primary);
        QTRY_VERIFY(findNamed<QQuickItem>(view, QStringLiteral("confirmationCard"))->isVisible());
        // A real service with a verified release, handed to the shell's prompt; its opener records.
        AppUpdateService *service = publishUpdatePrompt();
        QVERIFY(service);
        prompt->setProperty("service", QVariant::fromValue<QObject *>(service));
        const auto opened = [this] { return m_updates->opened.size(); };
        QTRY_VERIFY(findNamed<QQuickItem>(view, QStringLiteral("updatePromptCard"))->isVisible());
        QVERIFY(confirmation->hasActiveFocus());
        QTest::keyClick(window, Qt::Key(answer));
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(confirmed, confirmations);
        QCOMPARE(opened(), 0);

        QTRY_VERIFY(prompt->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(opened(), 1);

        presentLogoutQuestion([&confirmed] { ++confirmed; }, AppConfirmationTone::primary);
        QTRY_VERIFY(confirmation->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(confirmed, confirmations + 1);
        QCOMPARE(opened(), 1);
    }

    // A clear fill is the colour it fades from and to at alpha 0, never black at alpha 0, so a
    // hover fade never passes through grey.
    void clearFillsFadeWithoutGrey_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QString>("fill");
        QTest::newRow("button chrome") << u"HoverButtonChrome { width: 80; height: 30; normalBackground: \"transparent\"; hoverBackground: \"#336699\" }"_qs
                                       << u"chromeFill"_qs;
        QTest::newRow("hover row") << u"HoverRow { width: 80; height: 30; normalBackground: \"transparent\"; hoverBackground: \"#336699\" }"_qs
                                   << u"rowFill"_qs;
    }

    void clearFillsFadeWithoutGrey()
    {
        QFETCH(QString, qml);
        QFETCH(QString, fill);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Nimbrel\n" + qml.toUtf8(), QUrl(QStringLiteral("qrc:/Nimbrel/ClearFill.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *rectangle = findNamed(object.get(), fill);
        QVERIFY(rectangle);
        const QColor shown = rectangle->property("color").value<QColor>();
        QCOMPARE(shown.alpha(), 0);
        QCOMPARE(shown.rgb() & 0xffffffu, QColor(QStringLiteral("#336699")).rgb() & 0xffffffu);
    }

    // The capture console connects only while it is on screen (the route host builds pages
    // hidden, ahead of time), and as a page of the shell its header drops the product word.
    void captureConsoleWaitsUntilShown()
    {
        QQmlComponent component(m_engine.get(), viewUrl(QStringLiteral("LocalLiveTestView.qml")));
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("embedded"), true}}));
        auto *view = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(view, qPrintable(component.errorString()));
        QVERIFY(!view->property("onScreen").toBool());
        QVERIFY(showInWindow(view, {1180, 760}));
        QTRY_VERIFY(view->property("onScreen").toBool());
        QVERIFY(!findNamed<QQuickItem>(view, QStringLiteral("consoleProductWord"))->isVisible());
        view->setVisible(false);
        QVERIFY(!view->property("onScreen").toBool());
        view->setProperty("embedded", false);
        view->setVisible(true);
        QVERIFY(view->property("onScreen").toBool());
        QVERIFY(findNamed<QQuickItem>(view, QStringLiteral("consoleProductWord"))->isVisible());
        m_view = std::move(object);
    }

    // The shared controls as a page uses them: the modal's backdrop, the paging buttons, the
    // choice group, the one-line bar and a toast that lets clicks through.
    void controlsBehaveAsPagesUseThem()
    {
        QQmlComponent component(m_engine.get());
        component.setData(R"(import QtQuick
import QtQuick.Controls
import Nimbrel
Item {
    id: page
    property int pageRequests: 0
    property int requestedPage: 0
    property int sizeChanges: 0
    property int pageClicks: 0
    property bool modalShown: false
    property alias dismissOnBackdrop: modal.dismissOnBackdrop
    property int choice: 7
    MouseArea { objectName: "pageBelow"; anchors.fill: parent; onClicked: page.pageClicks += 1 }
    PaginationFooter {
        objectName: "footer"
        x: 20; y: 20; width: 600; height: 40
        pageIndex: 1; totalPages: 3; total: 57
        showsPageSizePicker: true; pageSize: 20
        pageSizeOptions: [{label: "10", value: 10}, {label: "20", value: 20}]
        onPageChange: (n) => { page.pageRequests += 1; page.requestedPage = n }
        onPageSizeChange: page.sizeChanges += 1
    }
    ChoiceGroup {
        id: choices
        x: 20; y: 80; width: 400
        title: "语言"; selection: page.choice
        options: [{label: "中文", value: 1}, {label: "English", value: 2}]
        onSelected: (value) => page.choice = value
    }
    SingleLineControlBar {
        objectName: "narrowBar"
        x: 20; y: 140; width: 100
        Rectangle { width: 300; height: 34 }
    }
    SingleLineControlBar {
        objectName: "wideBar"
        x: 20; y: 200; width: 400
        Rectangle { width: 300; height: 34 }
    }
    AppModalOverlay {
        id: modal
        presented: page.modalShown
        onDismissRequested: page.modalShown = false
        Rectangle { objectName: "modalContent"; width: 200; height: 100 }
    }
    AppToastOverlay { anchors.fill: parent }
})",
                          QUrl(QStringLiteral("qrc:/Nimbrel/ControlGallery.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(showInWindow(page, {800, 600}));
        QQuickWindow *window = m_window.get();

        // Paging: page 1 cannot go back; the next button asks for page 2 and changes nothing else.
        auto *previous = findNamed<QQuickItem>(page, QStringLiteral("previousPageButton"));
        auto *next = findNamed<QQuickItem>(page, QStringLiteral("nextPageButton"));
        QVERIFY(!previous->isEnabled());
        QVERIFY(next->isEnabled());
        QCOMPARE(findNamed(page, QStringLiteral("pageStatus"))->property("text").toString(), QStringLiteral("1 / 3"));
        QCOMPARE(findNamed(page, QStringLiteral("pageSummary"))->property("text").toString(), QStringLiteral("共 57 条"));
        clickAt(window, previous);
        clickAt(window, next);
        QCOMPARE(page->property("pageRequests").toInt(), 1);
        QCOMPARE(page->property("requestedPage").toInt(), 2);
        QCOMPARE(findNamed(page, QStringLiteral("footer"))->property("pageIndex").toInt(), 1);
        QCOMPARE(page->property("sizeChanges").toInt(), 0); // showing the footer is no change
        QObject *footer = findNamed(page, QStringLiteral("footer"));
        footer->setProperty("pageSize", 20); // the same size again
        QCOMPARE(page->property("sizeChanges").toInt(), 0);
        footer->setProperty("pageSize", 10);
        QCOMPARE(page->property("sizeChanges").toInt(), 1);

        // Choice group: no option matches 7; a click asks for its value and the page takes it.
        auto *english = findNamed<QQuickItem>(page, QStringLiteral("choice-English"));
        QVERIFY(!english->property("active").toBool());
        clickAt(window, english);
        QCOMPARE(page->property("choice").toInt(), 2);
        QVERIFY(english->property("active").toBool());

        // One-line bars: only the overflowing one grows by a scroll bar.
        QCOMPARE(findNamed<QQuickItem>(page, QStringLiteral("wideBar"))->implicitHeight(), 34.0);
        QCOMPARE(findNamed<QQuickItem>(page, QStringLiteral("narrowBar"))->implicitHeight(), 34.0 + 15.0);

        // A toast takes no clicks: the page below gets them.
        page->setProperty("pageClicks", 0);
        AppToastCenter::shared().show(QStringLiteral("保存成功"), AppToastKind::success);
        auto *bubble = findNamed<QQuickItem>(page, QStringLiteral("toastBubble"));
        QTRY_VERIFY(bubble->isVisible() && bubble->parentItem()->y() == 0);
        clickAt(window, bubble);
        QCOMPARE(page->property("pageClicks").toInt(), 1);

        // The modal: a backdrop click closes it only when allowed, and never reaches the page.
        page->setProperty("dismissOnBackdrop", false);
        page->setProperty("modalShown", true);
        QTRY_VERIFY(findNamed<QQuickItem>(page, QStringLiteral("modalContent"))->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(700, 550));
        QVERIFY(page->property("modalShown").toBool());
        clickAt(window, findNamed<QQuickItem>(page, QStringLiteral("modalContent")));
        QVERIFY(page->property("modalShown").toBool());
        page->setProperty("dismissOnBackdrop", true);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(700, 550));
        QVERIFY(!page->property("modalShown").toBool());
        QCOMPARE(page->property("pageClicks").toInt(), 1);
        QTRY_VERIFY(!findNamed<QQuickItem>(page, QStringLiteral("appModalOverlay"))->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(700, 550));
        QCOMPARE(page->property("pageClicks").toInt(), 2); // closed, it takes no clicks
        m_view = std::move(object);
    }

    // The mouse wheel over a dialog or a question, on its backdrop or its card, leaves the page
    // behind where it was; with neither shown, the same wheel scrolls the page.
    void wheelOverADialogLeavesThePageBehind_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("over");
        QTest::newRow("nothing shown") << QStringLiteral("none") << QStringLiteral("page");
        QTest::newRow("sheet, backdrop") << QStringLiteral("sheet") << QStringLiteral("backdrop");
        QTest::newRow("sheet, card") << QStringLiteral("sheet") << QStringLiteral("modalContent");
        QTest::newRow("question, backdrop") << QStringLiteral("question") << QStringLiteral("backdrop");
        QTest::newRow("question, card") << QStringLiteral("question") << QStringLiteral("confirmationCard");
    }
    void wheelOverADialogLeavesThePageBehind()
    {
        QFETCH(QString, shown);
        QFETCH(QString, over);
        QQmlComponent component(m_engine.get());
        component.setData(QByteArrayLiteral(R"(
import QtQuick
import Nimbrel
Item {
    id: page
    property bool modalShown: false
    Flickable {
        objectName: "pageBehind"
        anchors.fill: parent
        contentHeight: 4000
        Rectangle { width: 800; height: 4000; color: "white" }
    }
    AppModalOverlay {
        presented: page.modalShown
        onDismissRequested: page.modalShown = false
        Rectangle { objectName: "modalContent"; width: 200; height: 100 }
    }
    AppConfirmationOverlay { anchors.fill: parent }
})"),
                          QUrl(QStringLiteral("qrc:/Nimbrel/WheelGallery.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(showInWindow(page, {800, 600}));
        QQuickWindow *window = m_window.get();
        if (shown == u"sheet") {
            page->setProperty("modalShown", true);
            QTRY_COMPARE(findNamed<QQuickItem>(page, QStringLiteral("appModalOverlay"))->opacity(), 1.0);
        } else if (shown == u"question") {
            presentLogoutQuestion([] {});
            QTRY_VERIFY(findNamed<QQuickItem>(page, QStringLiteral("confirmationCard"))->isVisible());
        }
        const auto cancelled = qScopeGuard([] { AppConfirmationCenter::shared().cancel(); });
        QPointF at(20, 20); // the backdrop's corner, or the page's
        if (over != u"page" && over != u"backdrop") {
            auto *target = findNamed<QQuickItem>(page, over);
            QVERIFY(target);
            at = target->mapToScene(QPointF(6, 6));
        }
        auto *behind = findNamed<QQuickItem>(page, QStringLiteral("pageBehind"));
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window, &wheel);
        const bool scrolled = behind->property("flicking").toBool() || behind->property("moving").toBool()
                              || behind->property("contentY").toDouble() > 0;
        QCOMPARE(scrolled, shown == u"none");
        QCOMPARE(page->property("modalShown").toBool(), shown == u"sheet");
        QCOMPARE(AppConfirmationCenter::shared().hasRequest(), shown == u"question");
    }

    // A dialog taller than the window keeps its title and buttons in view and scrolls its middle;
    // the next dialog opens at its own size, however tall the one before was.
    void modalCardFitsTheWindow()
    {
        QQmlComponent component(m_engine.get());
        component.setData(R"(import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel
Item {
    id: page
    property bool modalShown: false
    property int lines: 2
    AppModalOverlay {
        presented: page.modalShown
        onDismissRequested: page.modalShown = false
        Rectangle {
            objectName: "tallDialog"
            implicitWidth: 520
            implicitHeight: column.implicitHeight
            color: "white"
            ColumnLayout {
                id: column
                anchors.fill: parent
                spacing: 0
                Text { objectName: "dialogTitle"; Layout.fillWidth: true; Layout.margins: 22; text: "运行结果"; font.pixelSize: 18 }
                ModalScrollArea {
                    objectName: "dialogMiddle"
                    padding: 22
                    spacing: 6
                    Repeater {
                        model: page.lines
                        Text { Layout.fillWidth: true; text: "买家 " + (index + 1) + " · 未找到订单"; font.pixelSize: 12 }
                    }
                }
                AccentOutlineButtonStyle { objectName: "dialogClose"; Layout.alignment: Qt.AlignRight; Layout.margins: 16; text: "关闭" }
            }
        }
    }
})",
                          QUrl(QStringLiteral("qrc:/Nimbrel/TallDialog.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        const QSize size = ShellArea::content(ShellArea::smallestWindow);
        QVERIFY(showInWindow(page, size));
        auto *card = findNamed<QQuickItem>(page, QStringLiteral("modalCard"));
        auto *dialog = findNamed<QQuickItem>(page, QStringLiteral("tallDialog"));
        auto *middle = findNamed<QQuickItem>(page, QStringLiteral("dialogMiddle"));
        QVERIFY(card && dialog && middle);
        const QRectF window{QPointF(), QSizeF(size)};
        const auto inWindow = [&](const QString &name) {
            auto *item = findNamed<QQuickItem>(page, name);
            return window.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
        };

        page->setProperty("lines", 60);
        page->setProperty("modalShown", true);
        QTRY_COMPARE(findNamed<QQuickItem>(page, QStringLiteral("appModalOverlay"))->opacity(), 1.0);
        (void)m_window->grabWindow();
        QVERIFY(dialog->implicitHeight() > size.height());
        QVERIFY2(card->height() <= size.height() - 48, qPrintable(QString::number(card->height())));
        QVERIFY(inWindow(QStringLiteral("dialogTitle")));
        QVERIFY(inWindow(QStringLiteral("dialogClose")));
        QVERIFY(middle->property("scrolls").toBool());
        const QStringList faults = LayoutFit::faults(card);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // The last line is reached by scrolling the middle.
        middle->setProperty("contentY", middle->property("contentHeight").toReal() - middle->height());
        QVERIFY(inWindow(QStringLiteral("dialogClose")));

        page->setProperty("modalShown", false);
        QTRY_VERIFY(!findNamed<QQuickItem>(page, QStringLiteral("appModalOverlay"))->isVisible());
        page->setProperty("lines", 2);
        page->setProperty("modalShown", true);
        QTRY_COMPARE(findNamed<QQuickItem>(page, QStringLiteral("appModalOverlay"))->opacity(), 1.0);
        QVERIFY(dialog->implicitHeight() < 300);
        QCOMPARE(card->height(), dialog->implicitHeight());
        QTRY_COMPARE(dialog->height(), dialog->implicitHeight());
        QVERIFY(!middle->property("scrolls").toBool());
        QVERIFY(inWindow(QStringLiteral("dialogTitle")));
        m_view = std::move(object);

        // The application's question too: a long message scrolls between its title and buttons.
        QQmlComponent question(m_engine.get());
        question.setData("import QtQuick\nimport Nimbrel\nAppConfirmationOverlay { }", QUrl(QStringLiteral("qrc:/Nimbrel/LongQuestion.qml")));
        std::unique_ptr<QObject> overlayObject(question.create());
        auto *overlay = qobject_cast<QQuickItem *>(overlayObject.get());
        QVERIFY2(overlay, qPrintable(question.errorString()));
        overlay->setParentItem(m_window->contentItem());
        overlay->setSize(m_window->size());
        QStringList unsaved;
        for (int i = 1; i <= 60; ++i)
            unsaved.append(QStringLiteral("第 %1 行").arg(i));
        AppConfirmationCenter::shared().present(QStringLiteral("退出登录"), unsaved.join(u'\n'), QStringLiteral("退出"),
                                                QStringLiteral("rectangle.portrait.and.arrow.right"), AppConfirmationTone::destructive, [] {});
        auto *presentation = findNamed<QQuickItem>(overlay, QStringLiteral("confirmationPresentation"));
        auto *questionCard = findNamed<QQuickItem>(overlay, QStringLiteral("confirmationCard"));
        QTRY_COMPARE(presentation->opacity(), 1.0);
        (void)m_window->grabWindow();
        QVERIFY2(questionCard->height() <= size.height() - 48, qPrintable(QString::number(questionCard->height())));
        for (const QString &name : {QStringLiteral("confirmationTitle"), QStringLiteral("confirmationConfirmButton"),
                                    QStringLiteral("confirmationCancelButton")}) {
            auto *item = findNamed<QQuickItem>(overlay, name);
            QVERIFY2(window.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))), qPrintable(name));
        }
        const QStringList questionFaults = LayoutFit::faults(questionCard);
        QVERIFY2(questionFaults.isEmpty(), qPrintable(questionFaults.join(u'\n')));
        AppConfirmationCenter::shared().cancel();
        QTRY_COMPARE(presentation->opacity(), 0.0);
    }

    // The application's own dialogs with their longest content in the smallest window, in every
    // language: the card inside the window, its title and buttons in view, its texts whole.
    void applicationDialogsFitTheSmallestWindow_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("question") << QStringLiteral("question");
        QTest::newRow("update prompt") << QStringLiteral("update");
        QTest::newRow("page setup") << QStringLiteral("pageSetup");
    }
    void applicationDialogsFitTheSmallestWindow()
    {
        QFETCH(QString, dialog);
        DriverPageSetupModel setup;
        QQmlComponent component(m_engine.get());
        component.setData(R"(import QtQuick
import Nimbrel
Item {
    id: root
    property DriverPageSetupModel setup
    DriverPageSetupDialog { setup: root.setup }
    AppUpdatePromptOverlay { anchors.fill: parent }
    AppConfirmationOverlay { anchors.fill: parent }
})",
                          QUrl(QStringLiteral("qrc:/Nimbrel/DialogGallery.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("setup"), QVariant::fromValue(&setup)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        const QRectF window{QPointF(), QSizeF(ShellArea::content(ShellArea::smallestWindow))};
        QVERIFY(showInWindow(root, window.size().toSize()));

        // The longest text of a language's catalog.
        const auto longestOf = [](const QString &code) {
            const auto &entries = LocalizationCatalog::shared().catalog(code);
            QString longest;
            qsizetype size = 0;
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it.value().size() > size) {
                    longest = it.key();
                    size = it.value().size();
                }
            return longest;
        };
        QQuickItem *card = nullptr;
        QStringList inView;
        std::optional<QCoro::Task<std::optional<QJsonObject>>> answer;
        if (dialog == u"update") {
            // Release notes of many long lines; the prompt shows the first ones.
            QStringList notes;
            for (int i = 1; i <= 20; ++i)
                notes.append(QStringLiteral("Fixed print queues that stalled while switching live rooms, labels printed twice and "
                                            "order remarks that synchronised late (item %1)").arg(i));
            AppUpdateService *service = publishUpdatePrompt(notes.join(u'\n'));
            QVERIFY(service);
            findNamed(root, QStringLiteral("updatePromptOverlay"))->setProperty("service", QVariant::fromValue<QObject *>(service));
            QTRY_COMPARE(findNamed<QQuickItem>(root, QStringLiteral("updatePromptPresentation"))->opacity(), 1.0);
            card = findNamed<QQuickItem>(root, QStringLiteral("updatePromptCard"));
            inView = {QStringLiteral("updatePromptTitle"), QStringLiteral("updatePromptSnoozeButton"),
                      QStringLiteral("updatePromptOpenButton")};
        } else if (dialog == u"pageSetup") {
            DriverPageSetupRequest request;
            request.printerID = QStringLiteral("queue-1");
            request.queueName = QStringLiteral("Warehouse thermal printer on the packing table by the north door of the second floor");
            for (int i = 1; i <= 24; ++i)
                request.media.append(QStringLiteral("Continuous thermal roll for parcels, cartons and oversized boxes %1").arg(i));
            request.resolutions = {QStringLiteral("203dpi"), QStringLiteral("300x600dpi"), QStringLiteral("600x1200dpi")};
            answer.emplace(setup.present(request));
            QObject *popup = findNamed(root, QStringLiteral("driverPageSetupDialog"));
            QVERIFY(popup);
            QTRY_VERIFY(popup->property("opened").toBool());
            card = popup->property("background").value<QQuickItem *>();
            inView = {QStringLiteral("mediaPicker"), QStringLiteral("resolutionPicker"), QStringLiteral("pageSetupCancel"),
                      QStringLiteral("pageSetupConfirm")};
        } else {
            card = findNamed<QQuickItem>(root, QStringLiteral("confirmationCard"));
            inView = {QStringLiteral("confirmationTitle"), QStringLiteral("confirmationConfirmButton"),
                      QStringLiteral("confirmationCancelButton")};
        }
        QVERIFY(card);
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            if (dialog == u"question") {
                // The longest text of the language as the title, and four times over (as drawn) as
                // the message.
                const QString longest = longestOf(code);
                AppConfirmationCenter::shared().present(longest, QStringList(4, L10n::tr(longest)).join(u'\n'), QStringLiteral("退出登录"),
                                                        QStringLiteral("rectangle.portrait.and.arrow.right"),
                                                        AppConfirmationTone::destructive, [] {});
                QTRY_COMPARE(findNamed<QQuickItem>(root, QStringLiteral("confirmationPresentation"))->opacity(), 1.0);
            }
            (void)m_window->grabWindow();
            const QRectF shown = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            if (!window.contains(shown))
                faults.append(code + QStringLiteral(": card at ") + LayoutFit::rectText(shown));
            for (const QString &name : inView) {
                auto *item = findNamed<QQuickItem>(root, name);
                QVERIFY2(item, qPrintable(name));
                const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                if (!window.contains(at) || !LayoutFit::inside(at, shown))
                    faults.append(code + u' ' + name + QStringLiteral(" at ") + LayoutFit::rectText(at));
            }
            for (const QString &fault : LayoutFit::faults(card))
                faults.append(code + QStringLiteral(": ") + fault);
            if (dialog == u"question") {
                AppConfirmationCenter::shared().cancel();
                QTRY_COMPARE(findNamed<QQuickItem>(root, QStringLiteral("confirmationPresentation"))->opacity(), 0.0);
            }
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        if (answer) {
            setup.cancel();
            QVERIFY(!waitForTask(std::move(*answer)));
        }
        m_view = std::move(object);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // A toast says all it has to say in every language: the longest text, a paper refusal that
    // names every paper of its queue, wraps whole inside the smallest window, and stays longer
    // than a short one.
    void toastShowsItsWholeText_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void toastShowsItsWholeText()
    {
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Nimbrel\nItem { AppToastOverlay { anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/Nimbrel/ToastWindow.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        const QRectF window{QPointF(), QSizeF(ShellArea::content(ShellArea::smallestWindow))};
        QVERIFY(showInWindow(page, window.size().toSize()));
        auto *bubble = findNamed<QQuickItem>(page, QStringLiteral("toastBubble"));
        auto *text = findNamed<QQuickItem>(page, QStringLiteral("toastText"));
        QVERIFY(bubble && text);

        // The longest text of the language's catalog, and the refusal as a queue with many papers
        // words it.
        const auto &entries = LocalizationCatalog::shared().catalog(code);
        QString longest;
        qsizetype longestSize = 0;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it.value().size() > longestSize) {
                longest = it.key();
                longestSize = it.value().size();
            }
        const QString refusal = CupsPrinterService::paperMismatchText(
            100000, 150000, QStringLiteral("oe_w288h432_4x6in"),
            {QStringLiteral("iso_a4_210x297mm"), QStringLiteral("na_letter_8.5x11in"), QStringLiteral("oe_w113h85_40x30mm"),
             QStringLiteral("oe_w142h113_50x40mm"), QStringLiteral("oe_w170h85_60x30mm"), QStringLiteral("oe_w227h142_80x50mm"),
             QStringLiteral("oe_w288h432_4x6in"), QStringLiteral("iso_a6_105x148mm")});
        AppToastCenter &center = AppToastCenter::shared();
        for (const QString &said : {refusal, longest}) {
            center.show(said, AppToastKind::error);
            const QString shown = L10n::tr(said);
            QTRY_COMPARE(text->property("text").toString(), shown);
            // Once it has slid in, the whole card lies inside the window.
            const auto card = [&] { return bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height())); };
            QTRY_VERIFY2(bubble->parentItem()->opacity() > 0.99 && card().top() >= 14 && window.contains(card()),
                         qPrintable(LayoutFit::rectText(card())));
            (void)m_window->grabWindow();
            QVERIFY2(!text->property("truncated").toBool(), qPrintable(shown));
            QVERIFY(text->property("contentHeight").toReal() <= text->height() + 1);
            const QStringList faults = LayoutFit::faults(bubble);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
            // Long enough to read: longer than the shortest time, timed by what it says.
            QCOMPARE(center.displayTime(), AppToastCenter::displayMilliseconds(AppToastKind::error, shown));
            QVERIFY2(center.displayTime() > AppToastCenter::errorDisplayMs, qPrintable(QString::number(center.displayTime())));
        }
        m_view = std::move(object);
    }

    // A control never owns the page's value: it asks with the chosen value and keeps showing what
    // the page holds, so a page that refuses sees its own value still shown, and the control goes
    // on following the page afterwards.
    void controlsShowThePagesValue_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("accepts");
        for (const char *control : {"choice group", "select", "page size", "modal"}) {
            QTest::newRow(qPrintable(QString::fromLatin1(control) + u" refused")) << QString::fromLatin1(control) << false;
            QTest::newRow(qPrintable(QString::fromLatin1(control) + u" accepted")) << QString::fromLatin1(control) << true;
        }
    }

    void controlsShowThePagesValue()
    {
        QFETCH(QString, control);
        QFETCH(bool, accepts);
        QQmlComponent component(m_engine.get());
        component.setData(R"(import QtQuick
import Nimbrel
Item {
    id: page
    property bool accepts: false
    property int asks: 0
    property int choice: 1
    property int picked: 10
    property int pageSize: 20
    property bool modalShown: false
    ChoiceGroup {
        objectName: "choices"
        x: 20; y: 20; width: 300
        selection: page.choice
        options: [{label: "中文", value: 1}, {label: "English", value: 2}]
        onSelected: (value) => { page.asks += 1; if (page.accepts) page.choice = value }
    }
    Select {
        objectName: "select"
        x: 20; y: 80; width: 200
        selection: page.picked
        options: [{label: "10", value: 10}, {label: "50", value: 50}]
        onPicked: (value) => { page.asks += 1; if (page.accepts) page.picked = value }
    }
    PaginationFooter {
        objectName: "footer"
        x: 20; y: 140; width: 500; height: 40
        pageIndex: 1; totalPages: 3; total: 57
        showsPageSizePicker: true
        pageSize: page.pageSize
        pageSizeOptions: [{label: "20", value: 20}, {label: "50", value: 50}]
        onPageSizeRequested: (size) => { page.asks += 1; if (page.accepts) page.pageSize = size }
    }
    AppModalOverlay {
        objectName: "modal"
        presented: page.modalShown
        onDismissRequested: { page.asks += 1; if (page.accepts) page.modalShown = false }
        Rectangle { objectName: "modalContent"; width: 200; height: 100 }
    }
})",
                          QUrl(QStringLiteral("qrc:/Nimbrel/RefusingPage.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        page->setProperty("accepts", accepts);
        QVERIFY(showInWindow(page, {800, 600}));
        QQuickWindow *window = m_window.get();

        // Picks the item at `index` of a select's pop-up as the merchant does: open it, click the item.
        const auto pick = [window](QQuickItem *select, int index) {
            auto *popUp = findNamed<QQuickItem>(select, QStringLiteral("selectPopUp"));
            QVERIFY(popUp);
            clickAt(window, popUp);
            auto *menu = popUp->property("popup").value<QObject *>();
            QTRY_VERIFY(menu->property("opened").toBool());
            auto *list = menu->property("contentItem").value<QQuickItem *>();
            QQuickItem *item = nullptr;
            QTRY_VERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index)) &&
                        item);
            clickAt(window, item);
            QTRY_VERIFY(!menu->property("visible").toBool());
        };
        const auto shownIndex = [](QQuickItem *select) {
            return findNamed(select, QStringLiteral("selectPopUp"))->property("currentIndex").toInt();
        };

        if (control == u"choice group") {
            auto *english = findNamed<QQuickItem>(page, QStringLiteral("choice-English"));
            auto *chinese = findNamed<QQuickItem>(page, QStringLiteral("choice-中文"));
            clickAt(window, english);
            QCOMPARE(page->property("choice").toInt(), accepts ? 2 : 1);
            QCOMPARE(english->property("active").toBool(), accepts);
            QCOMPARE(chinese->property("active").toBool(), !accepts);
            // Still following the page.
            page->setProperty("choice", accepts ? 1 : 2);
            QCOMPARE(english->property("active").toBool(), !accepts);
            QCOMPARE(chinese->property("active").toBool(), accepts);
        } else if (control == u"select") {
            auto *select = findNamed<QQuickItem>(page, QStringLiteral("select"));
            QCOMPARE(shownIndex(select), 0);
            pick(select, 1);
            QCOMPARE(page->property("picked").toInt(), accepts ? 50 : 10);
            QCOMPARE(shownIndex(select), accepts ? 1 : 0);
            QCOMPARE(select->property("selectedLabel").toString(), accepts ? u"50"_qs : u"10"_qs);
            page->setProperty("picked", accepts ? 10 : 50);
            QCOMPARE(shownIndex(select), accepts ? 0 : 1);
        } else if (control == u"page size") {
            auto *footer = findNamed<QQuickItem>(page, QStringLiteral("footer"));
            auto *select = findNamed<QQuickItem>(footer, QStringLiteral("pageSizeSelect"));
            pick(select, 1);
            QCOMPARE(page->property("pageSize").toInt(), accepts ? 50 : 20);
            QCOMPARE(footer->property("pageSize").toInt(), accepts ? 50 : 20);
            QCOMPARE(shownIndex(select), accepts ? 1 : 0);
            page->setProperty("pageSize", accepts ? 20 : 50);
            QCOMPARE(footer->property("pageSize").toInt(), accepts ? 20 : 50);
            QCOMPARE(shownIndex(select), accepts ? 0 : 1);
        } else {
            auto *modal = findNamed<QQuickItem>(page, QStringLiteral("modal"));
            page->setProperty("modalShown", true);
            QTRY_VERIFY(findNamed<QQuickItem>(page, QStringLiteral("modalContent"))->isVisible());
            QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(700, 550)); // the backdrop
            QCOMPARE(page->property("modalShown").toBool(), !accepts);
            QCOMPARE(modal->property("presented").toBool(), !accepts);
            if (accepts)
                QTRY_VERIFY(!modal->isVisible());
            page->setProperty("modalShown", accepts);
            QCOMPARE(modal->property("presented").toBool(), accepts);
        }
        QCOMPARE(page->property("asks").toInt(), 1);
        m_view = std::move(object);
    }

    // The shell with each application-wide layer, drawn headless to PNG files under the build
    // folder for a person to look at.
    void rendersTheShellWithEachOverlay_data()
    {
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QString>("language");
        for (const char *overlay : {"none", "toast-success", "toast-error", "confirmation", "update-prompt", "modal",
                                    "language-menu", "controls"})
            QTest::newRow(overlay) << QString::fromLatin1(overlay) << QStringLiteral("zh-Hans");
        QTest::newRow("none-en") << QStringLiteral("none") << QStringLiteral("en");
        QTest::newRow("confirmation-th") << QStringLiteral("confirmation") << QStringLiteral("th");
        QTest::newRow("toast-error-my") << QStringLiteral("toast-error") << QStringLiteral("my");
    }

    void rendersTheShellWithEachOverlay()
    {
        QFETCH(QString, overlay);
        QFETCH(QString, language);
        AppLocalization::shared().setCode(language);
        QQmlComponent component(m_engine.get());
        component.setData(R"(import QtQuick
import QtQuick.Layouts
import Nimbrel
Item {
    id: root
    property AppState appState
    property NavigationState navigationState
    property bool modal: false
    property bool controls: false
    AppShellView { anchors.fill: parent; appState: root.appState; navigationState: root.navigationState }
    Rectangle {
        objectName: "controlSheet"
        visible: root.controls
        color: CorvaneTheme.groupedBackground
        x: 252; y: 65; width: parent.width - 252; height: parent.height - 65
        ColumnLayout {
            x: 24; y: 24; width: parent.width - 48
            spacing: 16
            FilterBar { Layout.fillWidth: true
                WebTextInput { fixedWidth: 220; placeholderText: "搜索" }
                Select { width: 160; title: "语言"; options: [{label: "中文", value: 1}, {label: "English", value: 2}]; selection: 1 }
                AccentOutlineButtonStyle { text: "刷新" }
                AccentOutlineButtonStyle { text: "删除"; destructive: true }
            }
            ChoiceGroup { Layout.preferredWidth: 420; title: "语言"; selection: 2
                options: [{label: "中文", value: 1}, {label: "English", value: 2}, {label: "ไทย", value: 3}] }
            SectionHeading { text: "首页" }
            Row { spacing: 12
                SelectableListCard { width: 220; height: 56; active: true }
                SelectableListCard { width: 220; height: 56 }
            }
            EmptyPanel { Layout.fillWidth: true; text: "黑名单"; icon: "tray" }
            PaginationFooter { Layout.fillWidth: true; height: 48; pageIndex: 3; totalPages: 12; total: 57
                showsPageSizePicker: true; showsSeparator: true; pageSize: 20
                pageSizeOptions: [{label: "10", value: 10}, {label: "20", value: 20}, {label: "50", value: 50}] }
        }
    }
    AppModalOverlay {
        presented: root.modal
        Rectangle { width: 360; height: 180; color: "transparent"
            SectionHeading { x: 24; y: 24; text: "设置" }
            EmptyPanel { x: 24; y: 60; width: 312; height: 100; text: "首页" } }
    }
    AppToastOverlay { anchors.fill: parent }
    AppUpdatePromptOverlay { anchors.fill: parent }
    AppConfirmationOverlay { anchors.fill: parent }
})",
                          QUrl(QStringLiteral("qrc:/Nimbrel/ShellGallery.qml")));
        m_host->appState()->applyProfileSnapshot(
            ProfileResponse::fromJson(QJsonDocument::fromJson(R"({"user":{"nickname":"橙子旗舰店"}})").object()));
        if (overlay == u"toast-success")
            AppToastCenter::shared().show(QStringLiteral("登录成功，但密码未能保存"), AppToastKind::success);
        else if (overlay == u"toast-error")
            AppToastCenter::shared().show(QStringLiteral("网络请求失败，请检查网络后重试"), AppToastKind::error);
        else if (overlay == u"confirmation")
            presentLogoutQuestion([] {});
        AppUpdateService *updates = nullptr;
        if (overlay == u"update-prompt")
            updates = publishUpdatePrompt(QStringLiteral("修复打印队列偶发卡住的问题\n优化直播间切换速度"));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(m_host->appState())},
             {QStringLiteral("navigationState"), QVariant::fromValue(m_host->navigation())},
             {QStringLiteral("modal"), overlay == u"modal"},
             {QStringLiteral("controls"), overlay == u"controls"}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        if (updates)
            findNamed(object.get(), QStringLiteral("updatePromptOverlay"))->setProperty("service", QVariant::fromValue<QObject *>(updates));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(showInWindow(item, {1512, 1120}));
        QTRY_VERIFY(findNamed<QQuickItem>(item, QStringLiteral("dashboardPage")));
        if (overlay == u"language-menu")
            clickAt(m_window.get(), findNamed<QQuickItem>(item, QStringLiteral("AppLanguagePicker")));
        QTest::qWait(400); // let the entry transitions finish: the picture is for a person
        const QImage picture = m_window->grabWindow();
        QVERIFY(!picture.isNull());
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/shell-") + overlay + u'-' + language + QStringLiteral(".png");
        QVERIFY(picture.save(file));
        m_view = std::move(object);
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // The item fills a new window of the size, shown on screen; false if it never was.
    bool showInWindow(QQuickItem *item, QSize size)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        item->setParentItem(m_window->contentItem());
        item->setSize(m_window->size());
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // The live room page's view model with the fixture's one TikTok room loaded and selected.
    LiveRoomViewModel *loadTikTokRoom(QObject *page)
    {
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        if (!viewModel)
            return nullptr;
        const auto scriptedRooms = [](QString) -> QCoro::Task<QList<RoomListItem>> {
            co_return QList<RoomListItem>{RoomListItem::fromJson(QJsonDocument::fromJson(
                R"({"id":"room-tt","roomName":"TikTok 主播间","roomNumber":"nimbrel_live","liveType":"0"})").object())};
        };
        viewModel->setRoomPrintConfigReader(LiveRoomDoubles::configFrom());
        viewModel->setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
        m_host->appState()->applyProfileSnapshot(ProfileResponse::fromJson(
            QJsonDocument::fromJson(R"({"user":{"id":"10001","nickname":"橙子旗舰店"}})").object()));
        waitForTask(viewModel->loadRooms(true));
        return viewModel;
    }

    // The live room page with its rooms loaded through the page's hooks (three TikTok rooms, two
    // Shopee ones, one of them with neither name nor number, and a Facebook one; the first selected
    // with a bound template and two comment formats).
    // With `templateDeleted` the room's template is no longer among the account's: the room
    // keeps only its own copy of the layout.
    QObject *showLiveRoomPage(bool withRooms, bool templateDeleted = false)
    {
        AppState *appState = m_host->appState();
        QObject *page = showLiveRoomsView();
        if (!page)
            return nullptr;
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        if (!viewModel)
            return nullptr;
        if (withRooms) {
            const auto scriptedRooms = [](QString) -> QCoro::Task<QList<RoomListItem>> {
                const char *rooms = R"([{"id":"room-tt","roomName":"TikTok 主播间","roomNumber":"nimbrel_live","liveType":"0"},
                    {"id":"room-t2","roomName":"<i>夜场</i> 特卖","roomNumber":"night_sale","liveType":"0"},
                    {"id":"room-t3","roomName":"周末专场","liveType":"0"},
                    {"id":"room-sp","roomName":"Shopee 店铺","liveType":"6"},
                    {"id":"room-s2","liveType":"6"},
                    {"id":"room-fb","roomName":"Evening market","roomNumber":"https://www.facebook.com/nimbrel.demo/videos/1001","liveType":"7"}])";
                QList<RoomListItem> list;
                for (const QJsonValue &value : QJsonDocument::fromJson(rooms).array())
                    list.append(RoomListItem::fromJson(value));
                co_return list;
            };
            // The room's configuration as the service binds it: a 60 x 40 template and two formats.
            const QString layout = QStringLiteral(
                R"({"tagWidth":60,"tagHeight":40,"dpi":203,"instructionType":"tspl","rotate":0,"elements":[{"id":"e1","tagElementType":"CUSTOM_TEXT","elementKey":"商品","elementValue":"1号 红色","x":4,"y":4,"fontSize":14}]})");
            LiveRoomPrintConfigurationSnapshot bound;
            bound.configuration.templateId = QStringLiteral("tpl-1");
            bound.configuration.templateLayout = layout;
            bound.configuration.danmuTemplateIds = {QStringLiteral("d1"), QStringLiteral("d2")};
            TagTemplateItem item;
            item.id = QStringLiteral("tpl-1");
            item.templateName = QStringLiteral("常用 60×40");
            item.templateLayout = layout;
            bound.tagTemplates = {item};
            if (templateDeleted) {
                item.id = QStringLiteral("tpl-2");
                item.templateName = QStringLiteral("另一个");
                bound.tagTemplates = {item};
            }
            for (const auto &[id, name] : {std::pair{"d1", "数字下单"}, std::pair{"d2", "颜色尺码"}}) {
                CommentTemplateItem format;
                format.id = QString::fromUtf8(id);
                format.danmuTemplateName = QString::fromUtf8(name);
                bound.danmuTemplates.append(format);
            }
            viewModel->setRoomPrintConfigReader(LiveRoomDoubles::configFrom(bound));
            viewModel->setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
            appState->applyProfileSnapshot(ProfileResponse::fromJson(
                QJsonDocument::fromJson(R"({"user":{"id":"10001","nickname":"橙子旗舰店"}})").object()));
            waitForTask(viewModel->loadRooms(true));
            if (viewModel->roomCount() != 3)
                return nullptr;
        }
        return page;
    }

    // The geometry check itself: each fault it exists for is found, and a view that fits has none.
    void layoutCheckFindsEachFault_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QString>("fault");
        QTest::newRow("fits") << uR"(RowLayout { width: 300; Text { text: "Start"; Layout.fillWidth: true; elide: Text.ElideRight } Button { text: "Go" } })"_qs
                              << QString();
        QTest::newRow("squeezed to nothing")
            << uR"(RowLayout { width: 120; Text { text: "A rather long room title"; Layout.fillWidth: true } Rectangle { implicitWidth: 200; implicitHeight: 10 } })"_qs
            << u"squeezed to no width"_qs;
        QTest::newRow("drawn past its box") << uR"(Text { width: 40; text: "A rather long room title" })"_qs << u"wide in a box"_qs;
        QTest::newRow("control out of its card")
            << uR"(AppCard { width: 100; height: 60; Button { x: 80; text: "Reconnect" } })"_qs << u"leaves its card"_qs;
        QTest::newRow("label out of its button")
            << uR"(Button { width: 60; contentItem: Item { Row { Text { text: "Add a live room" } } } })"_qs << u"leaves its control"_qs;
        QTest::newRow("texts over each other") << uR"(Item { Text { text: "Title" } Text { x: 10; text: "Pill" } })"_qs
                                               << u"drawn over each other"_qs;
        QTest::newRow("cut at the side")
            << uR"(Item { width: 100; height: 40; clip: true; Text { x: 60; text: "Reconnect" } })"_qs << u"cut at the side"_qs;
        QTest::newRow("card over card")
            << uR"(Item { AppCard { width: 200; height: 120 } AppCard { y: 80; width: 200; height: 100 } })"_qs
            << u"cards drawn over each other"_qs;
        QTest::newRow("card clipped above card")
            << uR"(Item { Item { width: 200; height: 80; clip: true; AppCard { width: 200; height: 120 } } AppCard { y: 80; width: 200; height: 100 } })"_qs
            << QString();
        // A column that scrolls on its own inside the scrolling page cuts its cards where the
        // page's scrolling cannot reach; one that takes its cards' whole height cuts nothing.
        QTest::newRow("card cut by a scroller in a scrolling page")
            << uR"(Flickable { width: 400; height: 200; contentHeight: 500
                     Column { width: 400
                         Flickable { objectName: "inspectorColumn"; width: 400; height: 150; contentHeight: 260; clip: true
                             AppCard { objectName: "printerCard"; width: 400; height: 260 } }
                         Item { width: 10; height: 350 } } })"_qs
            << u"printerCard: card (0,0 400x260) is cut to (0,0 400x150) by the scroller …inspectorColumn nested in the scrolling"_qs;
        QTest::newRow("card in a column as tall as its cards")
            << uR"(Flickable { width: 400; height: 200; contentHeight: 500
                     Column { width: 400
                         Flickable { width: 400; height: 260; contentHeight: 260; clip: true
                             AppCard { width: 400; height: 260 } }
                         Item { width: 10; height: 240 } } })"_qs
            << QString();
        QTest::newRow("title elided with room")
            << uR"(RowLayout { width: 300; Text { objectName: "cardTitle"; text: "Numbering"; elide: Text.ElideRight; Layout.preferredWidth: 30 } Item { Layout.fillWidth: true } })"_qs
            << u"cardTitle \"Numbering\": elided though its row has room"_qs;
        QTest::newRow("number drawn as an ellipsis with room")
            << uR"(RowLayout { width: 300; Text { property string fitRole: "number"; text: "2512150001"; elide: Text.ElideRight; Layout.maximumWidth: 14 } Text { text: "paid" } })"_qs
            << u"\"2512150001\": drawn as only \"…\" though its row has room"_qs;
        QTest::newRow("label in a column elided with room")
            << uR"(RowLayout { width: 360; ColumnLayout { Layout.maximumWidth: 40; Text { text: "Reset order numbers"; elide: Text.ElideRight; Layout.fillWidth: true } } Item { Layout.fillWidth: true } Switch {} })"_qs
            << u"\"Reset order numbers\": elided though its row has room"_qs;
        QTest::newRow("shrinking pill elided with room")
            << uR"(RowLayout { width: 360; Rectangle { objectName: "statusPill"; implicitWidth: 150; implicitHeight: 24; Layout.preferredWidth: 50; Text { objectName: "pillTitle"; width: parent.width; text: "Comments connected"; font.pixelSize: 12; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 9; maximumLineCount: 1; elide: Text.ElideRight } } Item { Layout.fillWidth: true } })"_qs
            << u"statusPill/pillTitle \"Comments connected\": elided though its row has room"_qs;
        QTest::newRow("control outside its rounded card")
            << uR"(Rectangle { width: 200; height: 60; radius: 12; border.width: 1; Button { objectName: "saveButton"; x: 150; text: "Save" } })"_qs
            << u"saveButton \"Save\": (150,0 …leaves its card (0,0 200x60)"_qs;
        // A control wholly under another, or under a click area drawn over it, cannot be pressed.
        QTest::newRow("control under another control")
            << uR"(Item { Button { objectName: "settingsItem"; text: "Settings"; width: 120; height: 30 } Button { objectName: "profileItem"; text: "Profile"; y: -10; width: 140; height: 50 } })"_qs
            << u"settingsItem \"Settings\" (0,0 120x30) is covered by Button …profileItem"_qs;
        QTest::newRow("control under a click area")
            << uR"(Item { width: 200; height: 60; Button { objectName: "startButton"; text: "Start" } MouseArea { objectName: "rowArea"; anchors.fill: parent } })"_qs
            << u"startButton \"Start\" …is covered by QQuickMouseArea …rowArea (0,0 200x60)"_qs;
        QTest::newRow("control above a click area and under a modal's backdrop")
            << uR"(Item { width: 400; height: 200; MouseArea { anchors.fill: parent } Button { text: "Start" } MouseArea { width: 400; height: 200 } })"_qs
            << QString();
        // A scroll bar that has something to scroll shows on hover and takes the clicks over it.
        QTest::newRow("control's end under a scroll bar")
            << uR"(ScrollView { width: 300; height: 100; contentWidth: availableWidth
                     Column { width: 300; Button { objectName: "manageButton"; x: 200; width: 100; text: "Manage" } Item { width: 10; height: 400 } } })"_qs
            << u"manageButton \"Manage\" …is covered by the scroll bar"_qs;
        QTest::newRow("control clear of a scroll bar")
            << uR"(ScrollView { width: 300; height: 100; rightPadding: 12; contentWidth: availableWidth
                     Column { width: 288; Button { objectName: "manageButton"; x: 188; width: 100; text: "Manage" } Item { width: 10; height: 400 } } })"_qs
            << QString();
        QTest::newRow("scroll bar under a control drawn after it")
            << uR"(Item { width: 300; height: 100
                     ScrollView { width: 300; height: 100; contentWidth: availableWidth; Column { width: 300; Item { width: 10; height: 400 } } }
                     Button { objectName: "closeButton"; x: 200; width: 100; text: "Close" } })"_qs
            << QString();
        QTest::newRow("control outside the window")
            << uR"(Button { objectName: "reconnectButton"; x: 330; text: "Reconnect" })"_qs << u"reconnectButton \"Reconnect\": (330,0 …leaves the window (0,0 400x200)"_qs;
        QTest::newRow("pop-up outside the window")
            << uR"(Popup { x: 300; y: 20; width: 200; height: 80; visible: true; Text { text: "Choose a shop" } })"_qs
            << u"pop-up (300,20 200x80) leaves the window (0,0 400x200)"_qs;
        QTest::newRow("text field squeezed") << uR"(RowLayout { width: 300; TextField { objectName: "startNumber"; Layout.preferredWidth: 40 } })"_qs
                                             << u"startNumber: a value field squeezed to 40 wide"_qs;
        QTest::newRow("spin box squeezed") << uR"(SpinBox { objectName: "copies"; width: 50 })"_qs
                                           << u"copies: a value field squeezed to 50 wide"_qs;
        // A button's, a tab's or a segment's own text shows whole inside its padding.
        QTest::newRow("button text cut")
            << uR"(RowLayout { width: 140; Button { objectName: "usbMode"; text: "USB direct printing"; Layout.fillWidth: true; Layout.maximumWidth: 80 } })"_qs
            << u"usbMode \"USB direct printing\": its text is cut (needs …, its content box offers …"_qs;
        QTest::newRow("tab text cut")
            << uR"(TabBar { width: 120; TabButton { objectName: "rulesTab"; text: "Comment formats and rules" } })"_qs
            << u"rulesTab \"Comment formats and rules\": its text is cut"_qs;
        QTest::newRow("segment text shrunk past its smallest size")
            << uR"(SegmentedChoiceButtonStyle { objectName: "modeSegment"; text: "Automatic printing by rules"; width: 70 })"_qs
            << u"modeSegment \"Automatic printing by rules\": its text is cut"_qs;
        QTest::newRow("button text over its padding")
            << uR"(Button { id: reprint; objectName: "wideLabel"; width: 90; leftPadding: 20; rightPadding: 20; text: "Reprint"
                     contentItem: Item { Text { x: -16; text: reprint.text } } })"_qs
            << u"wideLabel \"Reprint\": its text … runs over its padding"_qs;
        // Short texts shown whole, a long one elided where its row has no room, a comment that may
        // elide, a usable field and a pop-up, all inside their card and the window.
        QTest::newRow("fits strictly")
            << uR"(AppCard { x: 10; y: 3; width: 380; height: 194
                     ColumnLayout { x: 12; y: 8; width: 356; spacing: 6
                         RowLayout { Layout.fillWidth: true; spacing: 8
                             Text { text: "Numbering"; elide: Text.ElideRight; Layout.fillWidth: true }
                             Text { property string fitRole: "number"; text: "2512150001"; elide: Text.ElideRight } }
                         RowLayout { Layout.fillWidth: true; spacing: 8
                             Text { text: "A rather long title of the live room that cannot fit in this row at all"; elide: Text.ElideRight; Layout.fillWidth: true }
                             Button { text: "Go" } }
                         RowLayout { spacing: 4
                             Button { text: "USB direct" } TabBar { TabButton { text: "Rules"; width: 80 } }
                             SegmentedChoiceButtonStyle { text: "Manual" }
                             Button { property string fitRole: "free"; text: "Room with a long name from the platform"; Layout.maximumWidth: 60 } }
                         RowLayout { Layout.fillWidth: true
                             Text { property string fitRole: "free"; text: "Comment"; elide: Text.ElideRight; Layout.maximumWidth: 30 }
                             Item { Layout.fillWidth: true } }
                         RowLayout { TextField { Layout.preferredWidth: 120 } SpinBox { Layout.preferredWidth: 120 } } }
                     Popup { x: 200; y: 20; width: 150; height: 60; visible: true } })"_qs
            << QString();
    }

    void layoutCheckFindsEachFault()
    {
        QFETCH(QString, qml);
        QFETCH(QString, fault);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport Nimbrel\n"
                          "Item { objectName: \"fitFixture\"; width: 400; height: 200\n" +
                              qml.toUtf8() + "\n}",
                          QUrl(QStringLiteral("qrc:/Nimbrel/FitFixture.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(400, 200);
        root->setParentItem(m_window->contentItem());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(!m_window->grabWindow().isNull());
        const QStringList faults = LayoutFit::faults(root);
        if (fault.isEmpty())
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        else
            // "…" parts the pieces that one line holds in order.
            QVERIFY2(std::any_of(faults.cbegin(), faults.cend(),
                                 [&fault](const QString &line) {
                                     qsizetype at = 0;
                                     for (const QString &piece : fault.split(u'…'))
                                         if ((at = line.indexOf(piece, at)) < 0)
                                             return false;
                                     return true;
                                 }),
                     qPrintable(faults.join(u'\n')));
        // Each line says where it was found: the page, the language and the window's size.
        const QString where = u"[fitFixture %1 400x200] "_qs.arg(AppLocalization::shared().code());
        for (const QString &line : faults)
            QVERIFY2(line.startsWith(where), qPrintable(line));
        m_view = std::move(object);
    }

    // In a narrow window the inspector moves below the row; a column whose content is taller than
    // the row is cut at the row's edge instead of being drawn over the inspector's cards.
    void inspectorWorkspaceKeepsEachColumnInItsBox()
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Nimbrel\nInspectorWorkspace {\n"
                          "width: 700; height: 1000; sidebarWidth: 200; inspectorWidth: 300; minimumMainWidth: 400\n"
                          "sidebar: Component { Item { AppCard { objectName: \"tallSidebarCard\"; width: parent.width; height: 1300 } } }\n"
                          "main: Component { Item { AppCard { objectName: \"tallMainCard\"; width: parent.width; height: 1300 } } }\n"
                          "inspector: Component { AppCard { objectName: \"inspectorCard\" } } }",
                          QUrl(QStringLiteral("qrc:/Nimbrel/WorkspaceFixture.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(700, 1000);
        root->setParentItem(m_window->contentItem());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        auto *scroll = findNamed<QQuickItem>(root, QStringLiteral("inspectorWorkspaceScroll"));
        QQuickItem *flickable = scroll ? scroll->property("contentItem").value<QQuickItem *>() : nullptr;
        QVERIFY(flickable);
        QVERIFY(findNamed<QQuickItem>(root, QStringLiteral("inspectorCard")));
        // Scrolled down, the inspector's card is in view under the row's columns.
        flickable->setProperty("contentY", flickable->property("contentHeight").toReal() - flickable->height());
        QVERIFY(!m_window->grabWindow().isNull());
        const QStringList faults = LayoutFit::faults(root);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        m_view = std::move(object);
    }

    // Every language fits: the live room page (manual, automatic, and while live) in each of the
    // twelve languages at the default and the minimum window size, drawn to PNG files under the
    // build folder and checked from item geometry: no text past its box, no control out of its card.
    void everyLanguageFitsTheLiveRoomPage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("state");
        for (const QSize size : ShellArea::windows)
            for (const char *state : {"manual", "automatic", "live", "facebook", "nameless", "templateDeleted"})
                QTest::newRow(qPrintable(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(QLatin1String(state))))
                    << size << QString::fromLatin1(state);
    }

    void everyLanguageFitsTheLiveRoomPage()
    {
        QFETCH(QSize, size);
        QFETCH(QString, state);
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomPage(true, state == u"templateDeleted"));
        QVERIFY(page);
        m_window->resize(ShellArea::content(size));
        page->setPosition(ShellArea::pageOrigin);
        page->setSize(ShellArea::page(size));
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        if (state == u"automatic") {
            viewModel->setLiveRoomState(&live);
            viewModel->preferences()->setPrintMode(QStringLiteral("auto"));
            viewModel->preferences()->setBidModeEnabled(true);
            LiveBidCandidate bid;
            bid.value = 88;
            bid.rawAmount = QStringLiteral("88");
            bid.comment.user = QStringLiteral("Lily");
            live.bidRound.add(bid, QDateTime::currentDateTimeUtc(), 30);
            // Behind: the orders waiting to print are said above the comments.
            for (int i = 0; i < LiveWorkspacePresenter::printBacklogThreshold + 2; ++i) {
                LiveComment waiting;
                waiting.id = QStringLiteral("waiting-%1").arg(i);
                waiting.guardCountedAt = QDateTime::currentDateTimeUtc().addSecs(-53);
                QVERIFY(live.autoCandidateInbox().enqueue(waiting, QDateTime::currentDateTimeUtc()));
            }
            live.computeAutoQueueCount();
            QVERIFY(findNamed<QQuickItem>(page, QStringLiteral("liveAutoSummaryCard"))->isVisible());
            QVERIFY(findNamed<QQuickItem>(page, QStringLiteral("printBacklogNotice"))->isVisible());
        } else if (state == u"live") {
            viewModel->setLiveState(QStringLiteral("live-1"), QStringLiteral("room-tt"));
            const char *samples[][3] = {{"小王", "3号 要了", ""}, {"Lily", "12", "7"}, {"Nguyễn Thị Minh Khai", "加购 6 件 红色 XL", "15"}};
            int id = 0;
            for (const auto &sample : samples) {
                LiveCommentRow row;
                row.id = QString::number(++id);
                row.user = QString::fromUtf8(sample[0]);
                row.content = QString::fromUtf8(sample[1]);
                row.orderNumber = QString::fromUtf8(sample[2]);
                viewModel->comments()->append(row);
            }
            QTRY_COMPARE(findNamed<QQuickItem>(page, QStringLiteral("commentListView"))->property("count").toInt(), 3);
        } else if (state == u"facebook") {
            // A Facebook room's card names its live video address.
            viewModel->setLiveType(QStringLiteral("7"));
            viewModel->selectRoomAt(0);
            QTRY_COMPARE(viewModel->selectedRoomName(), u"Evening market"_qs);
        } else if (state == u"nameless") {
            // A room with neither name nor number: its row and its card are titled by the app.
            viewModel->setLiveType(QStringLiteral("6"));
            viewModel->selectRoomAt(1);
            QTRY_COMPARE(viewModel->selectedRoomName(), u"直播间"_qs);
        } else {
            QVERIFY(findNamed<QQuickItem>(page, QStringLiteral("liveManualModeCard"))->isVisible());
        }

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + QStringLiteral("/fit");
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        auto *workspaceScroll = findNamed<QQuickItem>(page, QStringLiteral("inspectorWorkspaceScroll"));
        QQuickItem *scroller = workspaceScroll ? workspaceScroll->property("contentItem").value<QQuickItem *>() : nullptr;
        QVERIFY(scroller);
        // A room whose template was deleted says so in the merchant's language, and its name is
        // the app's placeholder in that language, never the Chinese source.
        QQuickItem *templateNotice = findNamed<QQuickItem>(page, QStringLiteral("boundTagTemplateNotice"));
        QQuickItem *templateName = findNamed<QQuickItem>(page, QStringLiteral("tagTemplateName"));
        QVERIFY(templateNotice && templateName);
        if (state == u"templateDeleted")
            QTRY_VERIFY(viewModel->configuration()->boundTagTemplateMissing());
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            if (state == u"templateDeleted") {
                const LocalizationCatalog &catalog = LocalizationCatalog::shared();
                QTRY_COMPARE(templateNotice->property("text").toString(),
                             catalog.text(LiveRoomPrintConfig::boundTagTemplateDeletedCopyNotice, code));
                QCOMPARE(templateName->property("text").toString(),
                         catalog.text(LiveRoomPrintConfig::boundTagTemplateName, code));
                QVERIFY(templateNotice->isVisible() && templateName->isVisible());
                if (code != u"zh-Hans")
                    QVERIFY2(!templateName->property("text").toString().contains(u"已绑定"_qs), qPrintable(code));
            } else {
                QVERIFY(!templateNotice->isVisible());
            }
            // Grabbing polishes the layouts first: the geometry read below is what the picture shows.
            const QImage picture = m_window->grabWindow();
            QVERIFY(picture.save(folder + QStringLiteral("/liveroom-%1-%2x%3-%4.png")
                                              .arg(state)
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(code)));
            for (const QString &fault : LayoutFit::faults(page))
                faults.append(code + QStringLiteral(": ") + fault);
            // Scrolled to its end, the workspace still keeps each column's cards to its own box.
            if (scroller && scroller->property("contentHeight").toReal() > scroller->height() + 1) {
                scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
                QVERIFY(!m_window->grabWindow().isNull());
                for (const QString &fault : LayoutFit::faults(page))
                    faults.append(code + QStringLiteral(" scrolled: ") + fault);
                scroller->setProperty("contentY", 0);
            }
        }
        if (state == u"automatic") {
            viewModel->preferences()->setBidModeEnabled(false);
            viewModel->preferences()->setPrintMode(QStringLiteral("manual"));
            viewModel->setLiveRoomState(nullptr);
        }
        // The whole list beside the pictures: a failure message is cut short.
        QFile list(folder + QStringLiteral("/liveroom-%1-%2x%3-faults.txt").arg(state).arg(size.width()).arg(size.height()));
        if (list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            list.write(faults.join(u'\n').toUtf8());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // The broadcast and comment states are read at a glance: whatever state, language and window,
    // each pill shows its whole text at its full size.
    void statusPillsShowTheirWholeState_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default window") << ShellArea::defaultWindow;
        QTest::newRow("smallest window") << ShellArea::smallestWindow;
    }

    void statusPillsShowTheirWholeState()
    {
        QFETCH(QSize, size);
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomPage(true));
        QVERIFY(page);
        m_window->resize(ShellArea::content(size));
        page->setPosition(ShellArea::pageOrigin);
        page->setSize(ShellArea::page(size));
        auto *platform = findNamed<QQuickItem>(page, QStringLiteral("platformStatusPill"));
        auto *streamPill = findNamed<QQuickItem>(page, QStringLiteral("commentStatusPill"));
        QVERIFY(platform && streamPill);
        const QStringList platformStates{LiveInfoCardPresenter::clientNotStartedText, LiveInfoCardPresenter::broadcastConfirmedText,
                                         LiveInfoCardPresenter::platformNotLiveText, LiveInfoCardPresenter::statusUnavailableText,
                                         LiveInfoCardPresenter::verifyingText};
        const QStringList commentStates{LiveInfoCardPresenter::reconnectingText, u"弹幕重连中（3/3）"_qs,
                                        LiveInfoCardPresenter::readyText,
                                        LiveInfoCardPresenter::connectingText, LiveInfoCardPresenter::connectFailedText,
                                        LiveInfoCardPresenter::disconnectedText, LiveInfoCardPresenter::notConnectedText};
        // The print mode's choices in the information card and the manual print modes under it.
        auto *modeChoice = findNamed<QQuickItem>(page, QStringLiteral("printModeChoice"));
        auto *manualModes = findNamed<QQuickItem>(page, QStringLiteral("manualPrintModeControl"));
        auto *manualCard = findNamed<QQuickItem>(page, QStringLiteral("liveManualModeCard"));
        QVERIFY(modeChoice && manualModes && manualCard && manualCard->isVisible());
        // The shown titles: the manual modes' own, the choice segments' labels.
        const auto texts = [](QQuickItem *root) {
            QList<QQuickItem *> found;
            QList<QQuickItem *> pending{root};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeFirst();
                if (item->isVisible() && item->objectName() == u"modeTitle")
                    found.append(item);
                else if (item->isVisible() && item->objectName().startsWith(u"choice-"))
                    found.append(item->property("contentItem").value<QQuickItem *>());
                pending.append(item->childItems());
            }
            return found;
        };
        QStringList faults;
        const auto checkWhole = [&](const QString &code, QQuickItem *clip, QQuickItem *text) {
            const QRectF shown = text->mapRectToItem(clip, QRectF(0, 0, text->width(), text->height()));
            const bool inside = shown.left() >= -0.5 && shown.right() <= clip->width() + 0.5;
            if (text->property("truncated").toBool() || !inside)
                faults.append(QStringLiteral("%1: '%2' cut (%3 to %4 of %5 points)")
                                  .arg(code, text->property("text").toString())
                                  .arg(shown.left())
                                  .arg(shown.right())
                                  .arg(clip->width()));
        };
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            QVERIFY(!m_window->grabWindow().isNull());
            const QList<QQuickItem *> choiceTexts = texts(modeChoice);
            const QList<QQuickItem *> manualTexts = texts(manualModes);
            QCOMPARE(choiceTexts.size(), 2);
            QCOMPARE(manualTexts.size(), 3);
            for (QQuickItem *text : choiceTexts)
                checkWhole(code, modeChoice, text);
            for (QQuickItem *text : manualTexts)
                checkWhole(code, manualCard, text);
            for (qsizetype i = 0; i < std::max(platformStates.size(), commentStates.size()); ++i) {
                platform->setProperty("title", platformStates.value(i, platformStates.first()));
                streamPill->setProperty("title", commentStates.value(i, commentStates.first()));
                QVERIFY(!m_window->grabWindow().isNull());
                for (QQuickItem *pill : {platform, streamPill}) {
                    auto *label = findNamed<QQuickItem>(pill, QStringLiteral("pillTitle"));
                    if (pill->width() + 0.5 < pill->implicitWidth() || label->property("truncated").toBool())
                        faults.append(QStringLiteral("%1: '%2' cut to %3 of %4 points")
                                          .arg(code, label->property("text").toString())
                                          .arg(pill->width())
                                          .arg(pill->implicitWidth()));
                }
            }
            // A start that failed keeps its reason in the pill: a long one (the browser to install)
            // goes onto more lines, whole, inside the card.
            streamPill->setProperty("title", u"Shopee 本地连接需要 Chromium 浏览器（sudo apt install chromium），请先安装后重试。"_s);
            QVERIFY(!m_window->grabWindow().isNull());
            auto *reason = findNamed<QQuickItem>(streamPill, QStringLiteral("pillTitle"));
            const QRectF reasonBox = reason->mapRectToItem(page, QRectF(0, 0, reason->width(), reason->height()));
            if (reason->property("truncated").toBool() || reason->property("contentHeight").toReal() > reason->height() + 0.5
                || reasonBox.right() > page->width() + 0.5)
                faults.append(QStringLiteral("%1: the reason '%2' cut (%3 of %4 points high, right edge %5 of %6)")
                                  .arg(code, reason->property("text").toString())
                                  .arg(reason->height())
                                  .arg(reason->property("contentHeight").toReal())
                                  .arg(reasonBox.right())
                                  .arg(page->width()));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The live room page in its main states, drawn headless to PNG files under the build folder
    // for a person to look at.
    // The room list's "Live room" heading follows the language at once: after a switch its width
    // is its new text's, neither cut to "Live …" nor leaving a gap, also when the switch is made
    // while the page is hidden.
    void liveRoomHeadingFollowsALanguageSwitch_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("th to en") << u"th"_s << u"en"_s;
        QTest::newRow("en to th") << u"en"_s << u"th"_s;
    }
    void liveRoomHeadingFollowsALanguageSwitch()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomPage(true));
        QVERIFY(page);
        m_window->resize(1180, 760);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        AppLocalization::shared().setCode(before);
        QVERIFY(!m_window->grabWindow().isNull());
        // The language is switched on another page: this one is hidden meanwhile.
        page->setVisible(false);
        AppLocalization::shared().setCode(after);
        QVERIFY(!m_window->grabWindow().isNull());
        page->setVisible(true);
        QVERIFY(!m_window->grabWindow().isNull());
        auto *heading = findNamed<QQuickItem>(page, u"roomListHeading"_s);
        QVERIFY(heading);
        QCOMPARE(heading->property("text").toString(), LocalizationCatalog::shared().text(u"直播间"_s, after));
        QVERIFY(!heading->property("truncated").toBool());
        QVERIFY2(qAbs(heading->width() - heading->implicitWidth()) <= LayoutFit::tolerance,
                 qPrintable(u"%1 wide for %2"_s.arg(heading->width()).arg(heading->implicitWidth())));
    }

    // The room list's heading shows its whole word in every language, also when the language
    // changes while the page is built in advance and not yet shown (it kept the width of the
    // language it was built in, Thai here: "Live …"), and when it changes again while the page
    // is shown.
    void liveRoomHeadingIsWholeInEveryLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("next");
        const QStringList codes = LocalizationCatalog::languages();
        for (qsizetype i = 0; i < codes.size(); ++i)
            QTest::newRow(qPrintable(codes[i])) << codes[i] << codes[(i + 1) % codes.size()];
    }
    void liveRoomHeadingIsWholeInEveryLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, next);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        AppLocalization::shared().setCode(u"th"_s);
        QQuickItem *shell = showSmallestShell();
        QVERIFY(shell);
        CachedRouteHost *host = nullptr;
        for (QList<QQuickItem *> pending{shell}; !pending.isEmpty() && !host;) {
            QQuickItem *item = pending.takeLast();
            host = qobject_cast<CachedRouteHost *>(item);
            pending.append(item->childItems());
        }
        QVERIFY(host);
        // Home shown; the live room page then built in advance, at the window's size and hidden.
        m_host->navigation()->navigateTo(QStringLiteral("dashboard"));
        CachedRouteHostCoordinator *pages = host->coordinator();
        QTRY_VERIFY(pages->isCached(AppRoute::dashboard) && pages->activeView() == pages->pageView(AppRoute::dashboard));
        QTRY_VERIFY_WITH_TIMEOUT(pages->isCached(AppRoute::liveRooms), 20000);
        QQuickItem *page = pages->pageView(AppRoute::liveRooms);
        QVERIFY(!page->isVisible());
        QCOMPARE(page->size(), pages->activeView()->size());

        AppLocalization::shared().setCode(code);
        m_host->navigation()->navigateTo(QStringLiteral("liveRooms"));
        QTRY_VERIFY(page->isVisible());
        auto *heading = findNamed<QQuickItem>(page, u"roomListHeading"_s);
        QVERIFY(heading);
        for (const QString &shown : {code, next}) {
            if (shown != code)
                AppLocalization::shared().setCode(shown);
            QVERIFY(!m_window->grabWindow().isNull());
            QCOMPARE(heading->property("text").toString(), LocalizationCatalog::shared().text(u"直播间"_s, shown));
            QVERIFY(!heading->property("truncated").toBool());
            QVERIFY2(qAbs(heading->width() - heading->implicitWidth()) <= LayoutFit::tolerance,
                     qPrintable(u"%1: %2 wide for %3"_s.arg(shown).arg(heading->width()).arg(heading->implicitWidth())));
        }
    }

    void rendersTheLiveRoomPage_data()
    {
        QTest::addColumn<QString>("state");
        for (const char *state : {"no-room", "rooms", "comments", "auto-bid"})
            QTest::newRow(state) << QString::fromLatin1(state);
    }

    void rendersTheLiveRoomPage()
    {
        QFETCH(QString, state);
        QObject *page = showLiveRoomPage(state != u"no-room");
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        QVERIFY(viewModel);
        if (state != u"no-room") {
            // The inspector's template card shows the bound template.
            auto *tagCard = findNamed<QQuickItem>(page, QStringLiteral("liveTagTemplateCard"));
            QVERIFY(tagCard);
            QVERIFY(tagCard->property("hasTemplate").toBool());
            QVERIFY(findNamed<QQuickItem>(page, QStringLiteral("livePrinterCard")));
            QVERIFY(findNamed<QQuickItem>(page, QStringLiteral("livePrintModeRow")));
        }
        QTemporaryDir liveRoot;
        std::unique_ptr<LiveRoomState> live;
        if (state == u"auto-bid") {
            // Automatic printing with a running bid round: the summary card above the comments.
            live = std::make_unique<LiveRoomState>(liveRoot.path());
            viewModel->setLiveRoomState(live.get());
            viewModel->preferences()->setPrintMode(QStringLiteral("auto"));
            viewModel->preferences()->setBidModeEnabled(true);
            LiveBidCandidate bid;
            bid.value = 88;
            bid.rawAmount = QStringLiteral("88");
            bid.comment.user = QStringLiteral("<b>Lily</b>");
            live->bidRound.add(bid, QDateTime::currentDateTimeUtc(), 4);
            Q_EMIT live->engineChanged();
            auto *summary = findNamed<QQuickItem>(page, QStringLiteral("liveAutoSummaryCard"));
            QVERIFY(summary && summary->isVisible());
            QVERIFY(!findNamed<QQuickItem>(page, QStringLiteral("liveManualModeCard"))->isVisible());
            QCOMPARE(findNamed<QQuickItem>(page, QStringLiteral("autoSummaryDetail"))->property("text").toString(),
                     QStringLiteral("最高出价用户：<b>Lily</b>"));
        }
        if (state == u"comments" || state == u"auto-bid") {
            viewModel->setLiveState(QStringLiteral("live-1"), QStringLiteral("room-tt"));
            viewModel->preferences()->setPrintMode(QStringLiteral("auto"));
            if (LiveRoomRuntime *runtime = viewModel->runtime()) {
                // A write of the print history that lost records: the page shows the warning.
                Q_EMIT LivePrintHistoryStore::shared().changed({runtime->history().account(), false, false, true});
                QTRY_VERIFY(viewModel->historyStorageFailed());
            }
            struct Sample {
                const char *user, *content, *order;
                int flags; // 1 waiting, 2 printed, 4 failed, 8 unknown, 16 checked, 32 fan, 64 my black, 128 black bg
                qint64 blackLevel;
                const char *history, *blocked;
            };
            const Sample samples[] = {
                {"小王", "3号 要了", "", 0, 0, "", nullptr},
                {"Lily", "12", "7", 1 | 32, 0, "", nullptr},
                {"阿强", "5+5", "15", 2, 0, "", nullptr},
                {"<b>bold</b>", "<a href='x'>link</a> 8", "", 4, 2, "", nullptr},
                {"  ", "9", "21", 8, 0, "", nullptr},
                {"Mia", "加购 6", "3", 16 | 32, 0, "", nullptr},
                {"老客户", "退货 4", "", 64 | 128, 0, "", "退货"},
                {"Ken", "18", "9", 2, 0, "sent", nullptr},
                {"Nam", "20", "", 4, 0, "failed", nullptr},
            };
            int id = 0;
            for (const Sample &sample : samples) {
                LiveCommentRow row;
                row.id = QString::number(++id);
                row.user = QString::fromUtf8(sample.user);
                row.content = QString::fromUtf8(sample.content);
                row.orderNumber = QString::fromUtf8(sample.order);
                row.isWaiting = sample.flags & 1;
                row.printed = sample.flags & 2;
                row.printFailed = sample.flags & 4;
                row.printUnknown = sample.flags & 8;
                row.checked = sample.flags & 16;
                row.fansStatus = sample.flags & 32 ? QStringLiteral("1") : QStringLiteral("0");
                row.isMyBlack = sample.flags & 64;
                row.blackBgShow = sample.flags & 128;
                row.blackLevel = sample.blackLevel;
                row.historyState = QString::fromUtf8(sample.history);
                if (sample.blocked)
                    row.blockedKeyword = QString::fromUtf8(sample.blocked);
                viewModel->comments()->append(row);
            }
            QTRY_COMPARE(findNamed<QQuickItem>(page, QStringLiteral("commentListView"))->property("count").toInt(), 9);
        }
        QTest::qWait(300); // let the transitions finish: the picture is for a person
        auto *window = m_window.get();
        QVERIFY(window);
        const QImage picture = window->grabWindow();
        QVERIFY(!picture.isNull());
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(picture.save(folder + QStringLiteral("/liveroom-") + state + QStringLiteral(".png")));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
        if (live) {
            viewModel->preferences()->setBidModeEnabled(false);
            viewModel->preferences()->setPrintMode(QStringLiteral("manual"));
            viewModel->setLiveRoomState(nullptr);
        }
    }

    // The views never let outside text (viewers', buyers', shops', the platform's) be read as
    // markup: every text item says it is plain, every tip is the application's plain one, every
    // pick list draws its options plain, and a control's own label only ever shows the app's texts.
    void outsideTextIsNeverMarkup()
    {
        // Qt's controls draw their `text` with a label that reads markup.
        static const QStringList labelledControls{
            u"Button"_s, u"ToolButton"_s, u"RoundButton"_s, u"DelayButton"_s, u"CheckBox"_s, u"RadioButton"_s,
            u"Switch"_s, u"TabButton"_s, u"ItemDelegate"_s, u"CheckDelegate"_s, u"RadioDelegate"_s,
            u"SwitchDelegate"_s, u"MenuItem"_s};
        static const QStringList textItems{u"Text"_s, u"Label"_s, u"TextEdit"_s, u"TextArea"_s};
        // Labels bound to a list of the view's own translated titles.
        static const QSet<QString> ownTitles{u"pages/printerconnection/PrinterConnectionView.qml: modelData.title"_s,
                                             u"pages/history/LivePrintHistoryWindowView.qml: modelData.label"_s};
        static const QRegularExpression block(u"(?<![\\w.])([A-Z]\\w*)\\s*\\{"_s);
        static const QRegularExpression styleTip(u"(?<![\\w.])ToolTip\\s*[.{]"_s);
        static const QRegularExpression ownText(
            u"qsTr\\((?:[^()]|\\((?:[^()]|\\([^()]*\\))*\\))*\\)|\"(?:[^\"\\\\]|\\\\.)*\"|SystemSymbols\\.glyph\\([^)]*\\)|\\b[\\w.]*glyph\\w*"_s);
        QStringList faults;
        int checkedTexts = 0;
        const QDir module(u":/Nimbrel"_s);
        QDirIterator found(module.path(), {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            QFile file(found.next());
            const QString name = module.relativeFilePath(file.fileName());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QString source = QString::fromUtf8(file.readAll());
            source.remove(QRegularExpression(u"//[^\n]*"_s));
            if (source.contains(styleTip))
                faults.append(name + u": Qt's own tool tip (use PlainToolTip)"_s);
            auto blocks = block.globalMatch(source);
            while (blocks.hasNext()) {
                const QRegularExpressionMatch m = blocks.next();
                const QString type = m.captured(1);
                if (!textItems.contains(type) && !labelledControls.contains(type) && type != u"ComboBox"_s)
                    continue;
                // The block's own lines, without its children's.
                QString own;
                int depth = 1;
                for (qsizetype i = m.capturedEnd(); i < source.size() && depth > 0; ++i) {
                    const QChar c = source.at(i);
                    depth += c == u'{' ? 1 : c == u'}' ? -1 : 0;
                    if (depth == 1 && c != u'}')
                        own.append(c);
                }
                const int line = int(source.left(m.capturedStart()).count(u'\n')) + 1;
                const QString where = u"%1:%2 %3"_s.arg(name).arg(line).arg(type);
                if (type == u"ComboBox"_s) {
                    // Qt's own options read their labels as markup.
                    if (!own.contains(QRegularExpression(u"(^|[\\s;])delegate\\s*:"_s)))
                        faults.append(where + u": Qt's own options (use PlainComboOption)"_s);
                    continue;
                }
                if (textItems.contains(type)) {
                    ++checkedTexts;
                    if (!own.contains(QRegularExpression(u"(^|[\\s;])textFormat\\s*:\\s*\\w+\\.PlainText"_s)))
                        faults.append(where + u": no plain text format"_s);
                    continue;
                }
                const QRegularExpressionMatch text = QRegularExpression(u"(?:^|[\\s;])text\\s*:\\s*([^\n;]*)"_s).match(own);
                if (!text.hasMatch() || own.contains(u"contentItem"_s))
                    continue;
                const QString expression = text.captured(1).trimmed();
                if (ownTitles.contains(name + u": "_s + expression))
                    continue;
                QString rest = expression;
                rest.remove(ownText);
                if (rest.contains(u'?'))
                    rest = rest.mid(rest.indexOf(u'?') + 1); // the condition chooses, the branches are shown
                if (!QRegularExpression(u"^[\\s:+()]*$"_s).match(rest).hasMatch())
                    faults.append(where + u": shows \""_s + expression + u"\" with Qt's own label"_s);
            }
        }
        QVERIFY(checkedTexts > 300);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Pick lists draw their options as written, whatever kind of model gives them.
    void pickListOptionsAreDrawnPlain()
    {
        QQmlComponent component(m_engine.get());
        component.setData(R"(import QtQuick
import QtQuick.Controls
import Nimbrel
Column {
    ComboBox { id: maps; objectName: "maps"; textRole: "label"; model: [{ label: "<b>A</b>" }, { label: "B" }]
               delegate: PlainComboOption { combo: maps } }
    ComboBox { id: texts; objectName: "texts"; model: ["<i>x</i>", "y"]; delegate: PlainComboOption { combo: texts } }
    ComboBox { id: rows; objectName: "rows"; textRole: "name"; model: ListModel { ListElement { name: "<u>n</u>" } }
               delegate: PlainComboOption { combo: rows } }
}
)",
                          QUrl(u"qrc:/Nimbrel/PickListCheck.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(400, 400);
        qobject_cast<QQuickItem *>(object.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<std::pair<QString, QString>> firsts{{u"maps"_s, u"<b>A</b>"_s}, {u"texts"_s, u"<i>x</i>"_s},
                                                        {u"rows"_s, u"<u>n</u>"_s}};
        for (const auto &entry : firsts) {
            const QString name = entry.first;
            const QString first = entry.second;
            auto *combo = object->findChild<QQuickItem *>(name);
            QVERIFY(combo);
            QObject *popup = combo->property("popup").value<QObject *>();
            QVERIFY(QMetaObject::invokeMethod(popup, "open"));
            QTRY_VERIFY(popup->property("opened").toBool());
            QQuickItem *shown = nullptr;
            QTRY_VERIFY((shown = [&]() -> QQuickItem * {
                QList<QQuickItem *> items{window.contentItem()};
                while (!items.isEmpty()) {
                    QQuickItem *item = items.takeLast();
                    items.append(item->childItems());
                    if (item->inherits("QQuickText") && item->property("text").toString() == first)
                        return item;
                }
                return nullptr;
            }()));
            QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
            QMetaObject::invokeMethod(popup, "close");
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
    }

    // A comment carrying markup shows it literally in its row's tip, and nothing it names is
    // fetched; Qt's own tip, given the same kind of text, does fetch (the server counts).
    void commentMarkupStaysLiteralInItsTip()
    {
        HttpTestServer server;
        QVERIFY(server.listen());
        const QString base = QString::fromLatin1(server.baseAddress());
        const QString markup = u"<img src=%1/x><img src='%1/y'><b>x</b>"_s.arg(base);
        QQuickItem *row = qobject_cast<QQuickItem *>(show(
            viewUrl(u"pages/liveroom/LiveCommentRow.qml"_s),
            {{"index", 1}, {"commentId", "c1"}, {"userName", markup}, {"content", markup}, {"toolTip", markup},
             {"orderNumber", "12"}, {"blacklistText", ""}, {"blacklistToolTip", ""}, {"isFan", false},
             {"isMyBlack", false}, {"blockedNote", ""}, {"statusKind", int(LiveCommentStatus::Waiting)},
             {"statusText", "等待"}, {"historyState", ""}, {"backgroundKind", "normal"}, {"hoverKind", "normal"}}));
        QVERIFY(row);
        row->setSize({760, 44});
        auto *content = row->findChild<QQuickItem *>(u"commentContent"_s);
        QVERIFY(content);
        PlainToolTipAttached *tip = nullptr;
        for (QObject *o = content; o && !tip; o = o->parent())
            tip = qobject_cast<PlainToolTipAttached *>(qmlAttachedPropertiesObject<PlainToolTip>(o, false));
        QVERIFY(tip);
        QQuickWindow *window = row->window();
        QTest::mouseMove(window, content->mapToScene(QPointF(4, content->height() / 2)).toPoint());
        QTRY_VERIFY(tip->toolTip() && tip->toolTip()->property("opened").toBool());
        auto *shown = tip->toolTip()->findChild<QQuickItem *>(u"plainToolTipText"_s);
        QVERIFY(shown);
        QCOMPARE(shown->property("text").toString(), markup);
        QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(content->property("text").toString(), markup);
        QVERIFY(!window->grabWindow().isNull());

        QQmlComponent component(m_engine.get());
        component.setData(u"import QtQuick\nimport QtQuick.Controls\nToolTip { visible: true; text: \"<img src='%1/control'>\" }"_s
                              .arg(base)
                              .toUtf8(),
                          QUrl(u"qrc:/Nimbrel/ControlTip.qml"_s));
        std::unique_ptr<QObject> control(component.create());
        QVERIFY2(control, qPrintable(component.errorString()));
        control->setProperty("parent", QVariant::fromValue(window->contentItem()));
        const auto asked = [&server](const QByteArray &path) {
            return std::count_if(server.requests().begin(), server.requests().end(),
                                 [&path](const HttpRecordedRequest &r) { return r.path == path; });
        };
        QTRY_COMPARE(asked("/control"), 1);
        QCOMPARE(asked("/x"), 0);
        QCOMPARE(asked("/y"), 0);
        capturedQmlWarnings.clear(); // Qt's tip could not draw what it fetched
    }

    // The list keeps following the newest comment once it holds its kept number of rows, when a
    // new comment no longer changes the count (one row in, the oldest settled one out).
    void liveCommentListFollowsTheNewestComment()
    {
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        QVERIFY(viewModel);
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        QVERIFY(list);
        const auto lastShown = [list, viewModel] {
            QQuickItem *last = nullptr;
            const int position = viewModel->comments()->count() - 1;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, position));
            if (!last)
                return false;
            const QPointF bottom = last->mapToItem(list, QPointF(0, last->height()));
            return bottom.y() <= list->height() + 1 && bottom.y() > 0;
        };
        const int limit = LiveCommentListModel::defaultSettledLimit;
        for (int i = 1; i <= limit + 40; ++i) {
            LiveCommentRow row;
            row.id = QString::number(i);
            row.user = QStringLiteral("Viewer %1").arg(i);
            row.content = QString::number(i);
            viewModel->comments()->append(row);
            if (i % 10 == 0 || i > limit)
                QTRY_VERIFY2(lastShown(), qPrintable(QStringLiteral("comment %1 out of view").arg(i)));
        }
        QCOMPARE(viewModel->comments()->count(), limit);
        viewModel->comments()->clear();
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // A full list drops its oldest row with every new comment; the rows still listed keep their
    // stripes (nothing repaints), and neighbours still alternate. A reset decides them afresh.
    void aFullListKeepsItsStripesAsItTrims()
    {
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        QVERIFY(viewModel && list);
        LiveCommentListModel *comments = viewModel->comments();
        const auto add = [comments](int i) {
            LiveCommentRow row;
            row.id = QString::number(i);
            row.user = QStringLiteral("Viewer %1").arg(i);
            row.content = QString::number(i);
            comments->append(row);
        };
        const int limit = LiveCommentListModel::defaultSettledLimit;
        int next = 1;
        for (; next <= limit; ++next)
            add(next);
        // The list's view is updated a few times a second.
        QTRY_COMPARE(comments->rowCount(), limit);
        QTRY_VERIFY(list->property("atYEnd").toBool());
        // Each shown row's stripe by comment id, in list order.
        const auto stripes = [list, comments] {
            // The list lays itself out at the newest comment at once, as the next frame would.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QList<QPair<QString, QColor>> shown;
            for (int position = 0; position < comments->count(); ++position) {
                QQuickItem *row = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, position));
                if (row && row->isVisible())
                    shown.append({row->property("commentId").toString(), row->property("stripe").value<QColor>()});
            }
            return shown;
        };
        for (int round = 0; round < 3; ++round) {
            const auto before = stripes();
            QVERIFY(before.size() > 5);
            add(next++);
            QCOMPARE(comments->count(), limit);
            QTRY_VERIFY(!comments->hasUnpublishedChanges());
            QTRY_VERIFY(list->property("atYEnd").toBool());
            const auto after = stripes();
            QHash<QString, QColor> was;
            for (const auto &[id, colour] : before)
                was.insert(id, colour);
            for (qsizetype i = 0; i < after.size(); ++i) {
                if (was.contains(after[i].first))
                    QCOMPARE(after[i].second, was.value(after[i].first));
                if (i > 0)
                    QVERIFY2(after[i].second != after[i - 1].second, qPrintable(after[i].first));
            }
        }
        const int generation = comments->generation();
        comments->reset(comments->rows());
        QCOMPARE(comments->generation(), generation + 1);
        QTRY_VERIFY(list->property("atYEnd").toBool());
        const auto afresh = stripes();
        for (qsizetype i = 1; i < afresh.size(); ++i)
            QVERIFY(afresh[i].second != afresh[i - 1].second);
        comments->clear();
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // A busy list holds still while the merchant is at it. With the pointer over the list, new
    // comments wait below and a button says how many; a click prints the comment that was under
    // the pointer when the press began, however many came in (and were trimmed) during the press.
    // Scrolled up, the list stays put after the pointer leaves; the button brings the newest back.
    void busyCommentListHoldsStillUnderThePointer()
    {
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        auto *card = findNamed<QQuickItem>(page, QStringLiteral("commentsCard"));
        auto *newComments = findNamed<QQuickItem>(page, QStringLiteral("newCommentsButton"));
        QVERIFY(viewModel && list && card && newComments);
        QQuickWindow *window = list->window();
        int next = 0;
        const auto arrive = [viewModel, &next](int count) {
            for (int i = 0; i < count; ++i) {
                LiveCommentRow row;
                row.id = QStringLiteral("c%1").arg(++next);
                row.user = QStringLiteral("Viewer %1").arg(next);
                row.content = QString::number(next);
                viewModel->comments()->append(row);
            }
        };
        const auto lastShown = [list, viewModel] {
            QQuickItem *last = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last),
                                      Q_ARG(int, viewModel->comments()->count() - 1));
            return last && last->mapToItem(list, QPointF(0, last->height())).y() <= list->height() + 1;
        };
        // The comment drawn under a point of the window.
        const auto commentAt = [list, viewModel](QPointF scenePoint) {
            const QPointF at = list->mapFromScene(scenePoint);
            int index = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, at.x()),
                                      Q_ARG(qreal, at.y() + list->property("contentY").toReal()));
            return index < 0 ? QString() : viewModel->comments()->ids().value(index);
        };
        QSignalSpy clicks(card, SIGNAL(commentClicked(QString)));
        arrive(40);
        QTRY_VERIFY(lastShown());

        // Aim at a row in the middle of the list, press, and let 120 comments come in.
        const QPoint aim = list->mapToScene(QPointF(list->width() / 3, list->height() / 2)).toPoint();
        QTest::mouseMove(window, aim);
        QTRY_VERIFY(list->property("held").toBool());
        const QString aimed = commentAt(aim);
        QVERIFY(!aimed.isEmpty());
        QTest::mousePress(window, Qt::LeftButton, {}, aim);
        arrive(120);
        QTRY_COMPARE(list->property("newBelow").toInt(), 120);
        // Nothing was trimmed from under the pointer: the row pressed still shows the same comment.
        QCOMPARE(viewModel->comments()->count(), 160);
        QCOMPARE(commentAt(aim), aimed);
        QTRY_VERIFY(newComments->isVisible());
        QVERIFY(newComments->property("text").toString().contains(u"120"));
        QTest::mouseRelease(window, Qt::LeftButton, {}, aim);
        QTRY_COMPARE(clicks.count(), 1);
        QCOMPARE(clicks.first().first().toString(), aimed);

        // The pointer leaves: the list follows the newest again.
        QTest::mouseMove(window, QPoint(2, 2));
        QTRY_VERIFY(!list->property("held").toBool());
        QTRY_VERIFY(lastShown());
        QCOMPARE(viewModel->comments()->count(), LiveCommentListModel::defaultSettledLimit);
        QCOMPARE(list->property("newBelow").toInt(), 0);
        QVERIFY(!newComments->isVisible());

        // Scrolled up by dragging the scroll bar, the list stays put after the pointer has left.
        auto *bar = findNamed<QQuickItem>(page, QStringLiteral("commentsScrollBar"));
        QVERIFY(bar);
        const qreal handle = (bar->property("position").toReal() + bar->property("size").toReal() / 2) * bar->height();
        const QPoint grip = bar->mapToScene(QPointF(bar->width() / 2, handle)).toPoint();
        QTest::mouseMove(window, grip);
        QTest::mousePress(window, Qt::LeftButton, {}, grip);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, grip - QPoint(0, step * 30));
        QTest::mouseRelease(window, Qt::LeftButton, {}, grip - QPoint(0, 300));
        QTRY_VERIFY(list->property("scrolledUp").toBool());
        QTest::mouseMove(window, QPoint(2, 2));
        const qreal scrolledTo = list->property("contentY").toReal();
        arrive(5);
        QTRY_COMPARE(list->property("newBelow").toInt(), 5);
        // Within a pixel: the view may settle the bar's fractional position to whole pixels while
        // the new comments wait for the list's next update.
        QVERIFY2(qAbs(list->property("contentY").toReal() - scrolledTo) < 1,
                 qPrintable(QStringLiteral("%1 moved to %2").arg(scrolledTo).arg(list->property("contentY").toReal())));
        QVERIFY(!lastShown());
        QTRY_VERIFY(newComments->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, newComments->mapToScene(newComments->boundingRect().center()).toPoint());
        QTRY_COMPARE(list->property("newBelow").toInt(), 0);
        QVERIFY(!list->property("scrolledUp").toBool());
        QTRY_VERIFY(lastShown());
        QCOMPARE(clicks.count(), 1); // the button prints nothing

        viewModel->comments()->clear();
    }

    // The live lists anew a comment the list had already let go of (an old row printed again,
    // then printed once more): the list takes it in without moving a row. With the pointer resting
    // on the list as comments come in, the row under it stays the same comment, the count of new
    // ones stays true, and a click prints the row under the pointer.
    void commentListKeepsTheRowUnderThePointerWhenTheLiveRelistsAComment()
    {
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        auto *card = findNamed<QQuickItem>(page, QStringLiteral("commentsCard"));
        QVERIFY(viewModel && list && card && viewModel->runtime());
        QQuickWindow *window = list->window();
        LiveRoomState &live = viewModel->runtime()->state();
        LiveCommentListModel *comments = viewModel->comments();
        QVERIFY(live.pageActive);
        live.sortBatchId = QStringLiteral("batch-hold");
        const auto comment = [](int i) {
            LiveComment c;
            c.id = QStringLiteral("h%1").arg(i);
            c.user = QStringLiteral("Viewer %1").arg(i);
            c.content = QString::number(i);
            c.printBatchId = QStringLiteral("batch-hold");
            return c;
        };
        int next = 0;
        const auto arrive = [&](int count) {
            for (int i = 0; i < count; ++i)
                live.appendCommentForCurrentVisibility(comment(++next));
        };
        // The comment drawn under a point of the window.
        const auto rowAt = [list](QPoint scenePoint) {
            const QPointF at = list->mapFromScene(scenePoint);
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(qreal, at.x()),
                                      Q_ARG(qreal, at.y() + list->property("contentY").toReal()));
            return row ? row->property("commentId").toString() : QString();
        };
        const QPoint aim = list->mapToScene(QPointF(list->width() / 3, list->height() / 2)).toPoint();
        const QPoint away(2, 2);
        const int limit = LiveCommentListModel::defaultSettledLimit;
        arrive(limit + 20);
        QCOMPARE(comments->count(), limit);
        QTRY_VERIFY(!comments->hasUnpublishedChanges());
        QTRY_VERIFY(list->property("atYEnd").toBool() && list->property("contentY").toReal() > 300);

        // Held under the pointer, the list keeps rows the live lets go of; one of them is printed
        // again, so the live lists it anew at its end while the list keeps it where it was.
        QTest::mouseMove(window, aim);
        QTRY_VERIFY(list->property("held").toBool());
        arrive(10);
        QTRY_COMPARE(list->property("newBelow").toInt(), 10);
        const LiveComment old = comment(25);
        QVERIFY(!live.currentComment(old.id) && comments->row(old.id));
        live.updateComment(old.id, old, LiveCommentRowUpdates::waiting);
        live.updateComment(old.id, std::nullopt, LiveCommentRowUpdates::sent);
        // The pointer leaves and comes back to rest on the list.
        QTest::mouseMove(window, away);
        QTRY_VERIFY(!list->property("held").toBool());
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QTest::mouseMove(window, aim);
        QTRY_VERIFY(list->property("held").toBool());
        QTRY_VERIFY(!comments->hasUnpublishedChanges());
        const QString aimed = rowAt(aim);
        QVERIFY(!aimed.isEmpty());
        const qreal restingY = list->property("contentY").toReal();

        // Printed once more while comments keep coming in.
        QSignalSpy resets(comments, &QAbstractItemModel::modelReset);
        live.updateComment(old.id, std::nullopt, LiveCommentRowUpdates::waiting);
        arrive(3);
        QTRY_COMPARE(list->property("newBelow").toInt(), 4);
        QTRY_VERIFY(!comments->hasUnpublishedChanges());
        QCOMPARE(resets.count(), 0);
        QCOMPARE(list->property("contentY").toReal(), restingY);
        QCOMPARE(rowAt(aim), aimed);
        QVERIFY(comments->row(old.id) && comments->row(old.id)->isWaiting);

        QSignalSpy clicks(card, SIGNAL(commentClicked(QString)));
        QTest::mouseClick(window, Qt::LeftButton, {}, aim);
        QTRY_COMPARE(clicks.count(), 1);
        QCOMPARE(clicks.first().first().toString(), aimed);
        QTest::mouseMove(window, away);
        live.comments.clear();
        live.notifyChanged();
        QTRY_COMPARE(comments->count(), 0);
    }

    // Comments arrive in bursts (one row, more than a screenful, more than the list keeps) and
    // some listed rows change: the rows drawn are the newest, in the list's order, each showing
    // its own comment, and a click on a drawn row (or on its history button) reaches that row's
    // comment, however often the view has handed its rows to other comments since.
    void commentRowsInViewFollowBurstsAndTheirClicks_data()
    {
        QTest::addColumn<int>("burst");
        QTest::newRow("one comment at a time") << 1;
        QTest::newRow("more than a screenful") << 40;
        QTest::newRow("more than the list keeps") << 200;
    }
    void commentRowsInViewFollowBurstsAndTheirClicks()
    {
        QFETCH(int, burst);
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        auto *card = findNamed<QQuickItem>(page, QStringLiteral("commentsCard"));
        QVERIFY(viewModel && list && card);
        QQuickWindow *window = list->window();
        LiveCommentListModel *comments = viewModel->comments();
        QSignalSpy clicks(card, SIGNAL(commentClicked(QString)));
        QSignalSpy histories(card, SIGNAL(historyRequested(QString)));
        int next = 0;
        const auto arrive = [comments, &next](int count) {
            for (int i = 0; i < count; ++i) {
                LiveCommentRow row;
                row.id = QStringLiteral("b%1").arg(++next);
                row.user = QStringLiteral("Viewer %1").arg(next);
                row.content = QStringLiteral("says %1").arg(next);
                row.orderNumber = next % 2 ? QString::number(next) : QString();
                comments->append(row);
            }
        };
        // The rows drawn within the list, top to bottom.
        const auto drawnRows = [list] {
            QList<QQuickItem *> rows;
            for (QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
                if (!row->isVisible() || !row->property("commentId").isValid())
                    continue;
                const QPointF top = row->mapToItem(list, QPointF(0, 0));
                if (top.y() >= 0 && top.y() + row->height() <= list->height() + 1)
                    rows.append(row);
            }
            std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
            return rows;
        };
        const auto settled = [list, comments] {
            return !comments->hasUnpublishedChanges() && !list->property("held").toBool() &&
                   list->property("atYEnd").toBool() && comments->rowCount() == comments->count();
        };
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < std::max(1, 30 / burst); ++i)
                arrive(burst);
            // A few listed rows change: two are sent (their history button shows), one is printed.
            const QStringList ids = comments->ids();
            QVERIFY(comments->setHistoryState(ids.at(ids.size() - 2), QStringLiteral("sent")));
            QVERIFY(comments->setHistoryState(ids.at(ids.size() - 5), QStringLiteral("failed")));
            LiveCommentRow printed = *comments->row(ids.at(ids.size() - 3));
            printed.printed = true;
            QVERIFY(comments->update(printed));
            QTRY_VERIFY(settled());
            // The drawn rows are the newest comments in order, each showing its own.
            const QList<QQuickItem *> rows = drawnRows();
            QVERIFY2(rows.size() > 5, qPrintable(QString::number(rows.size())));
            const QStringList newest = ids.mid(ids.size() - rows.size());
            for (qsizetype i = 0; i < rows.size(); ++i) {
                const QString id = rows[i]->property("commentId").toString();
                QCOMPARE(id, newest.at(i));
                const LiveCommentRow shown = *comments->row(id);
                QCOMPARE(findNamed<QQuickItem>(rows[i], QStringLiteral("commentContent"))->property("text").toString(),
                         shown.content);
                auto *badge = findNamed<QQuickItem>(rows[i], QStringLiteral("orderNumberBadge"));
                QCOMPARE(badge->isVisible(), !shown.orderNumber.isEmpty());
                auto *history = findNamed<QQuickItem>(rows[i], QStringLiteral("historyStatusButton"));
                QCOMPARE(history->isVisible(), !shown.historyState.isEmpty());
            }
            // A click on the text of the third row from the bottom prints that comment...
            QQuickItem *aimed = rows.at(rows.size() - 3);
            const QString aimedId = aimed->property("commentId").toString();
            QCOMPARE(aimedId, ids.at(ids.size() - 3));
            auto *text = findNamed<QQuickItem>(aimed, QStringLiteral("commentContent"));
            QTest::mouseClick(window, Qt::LeftButton, {}, text->mapToScene(QPointF(4, text->height() / 2)).toPoint());
            QTRY_COMPARE(clicks.count(), round + 1);
            QCOMPARE(clicks.last().first().toString(), aimedId);
            // ...and the history button of the sent row opens that comment's history, not a print.
            QQuickItem *sent = rows.at(rows.size() - 2);
            QCOMPARE(sent->property("commentId").toString(), ids.at(ids.size() - 2));
            auto *button = findNamed<QQuickItem>(sent, QStringLiteral("historyStatusButton"));
            QVERIFY(button->isVisible());
            QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
            QTRY_COMPARE(histories.count(), round + 1);
            QCOMPARE(histories.last().first().toString(), ids.at(ids.size() - 2));
            QCOMPARE(clicks.count(), round + 1);
            QTest::mouseMove(window, QPoint(2, 2));
            QTRY_VERIFY(!list->property("held").toBool());
        }
        comments->clear();
    }

    // Scrolled up with the wheel (a mouse's notches or a touchpad's pixels), the list stays where
    // the merchant put it after the pointer has left, and new comments only count below.
    void wheelScrolledCommentListHoldsStill_data()
    {
        QTest::addColumn<bool>("touchpad");
        QTest::addColumn<bool>("leavesGliding");
        QTest::newRow("mouse wheel") << false << false;
        QTest::newRow("touchpad") << true << false;
        QTest::newRow("mouse wheel, pointer leaves at once") << false << true;
        QTest::newRow("touchpad, pointer leaves at once") << true << true;
    }
    void wheelScrolledCommentListHoldsStill()
    {
        QFETCH(bool, touchpad);
        QFETCH(bool, leavesGliding);
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        QVERIFY(viewModel && list);
        QQuickWindow *window = list->window();
        int next = 0;
        const auto arrive = [viewModel, &next](int count) {
            for (int i = 0; i < count; ++i) {
                LiveCommentRow row;
                row.id = QStringLiteral("w%1").arg(++next);
                row.user = QStringLiteral("Viewer %1").arg(next);
                row.content = QString::number(next);
                viewModel->comments()->append(row);
            }
        };
        arrive(60);
        // Laid out and following the newest: the list's top is far above.
        QTRY_VERIFY(list->property("atYEnd").toBool() && list->property("contentY").toReal() > 300);
        const qreal bottom = list->property("contentY").toReal();
        const QPoint over = list->mapToScene(QPointF(list->width() / 3, list->height() / 2)).toPoint();
        QTest::mouseMove(window, over);
        QTRY_VERIFY(list->property("held").toBool());
        // Upwards, as the platform delivers it: a touchpad's gesture begins, moves and ends; a
        // mouse's notches come without phases.
        ulong stamp = 1000;
        const auto wheel = [window, over, &stamp, touchpad](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
            // A touchpad's pixels come as the system's own scrolling, a mouse's notches as they are.
            QWheelEvent event(over, window->mapToGlobal(over), pixels, angle, Qt::NoButton, Qt::NoModifier, phase,
                              false, touchpad ? Qt::MouseEventSynthesizedBySystem : Qt::MouseEventNotSynthesized);
            event.setTimestamp(stamp += 16);
            QCoreApplication::sendEvent(window, &event);
        };
        if (touchpad) {
            wheel({0, 0}, {0, 0}, Qt::ScrollBegin);
            for (int step = 0; step < 10; ++step)
                wheel({0, 30}, {0, 30}, Qt::ScrollUpdate);
            wheel({0, 0}, {0, 0}, Qt::ScrollEnd);
        } else {
            for (int notch = 0; notch < 3; ++notch)
                wheel({}, {0, 120}, Qt::NoScrollPhase);
        }
        // The pointer may leave while the list still glides on from the scroll.
        if (leavesGliding)
            QTest::mouseMove(window, QPoint(2, 2));
        QTRY_VERIFY(list->property("contentY").toReal() < bottom - 100);
        QTRY_VERIFY(!list->property("moving").toBool());
        QTRY_VERIFY(list->property("scrolledUp").toBool());
        QTest::mouseMove(window, QPoint(2, 2));
        const qreal scrolledTo = list->property("contentY").toReal();
        arrive(5);
        QTRY_COMPARE(list->property("newBelow").toInt(), 5);
        QCOMPARE(list->property("contentY").toReal(), scrolledTo);
        QVERIFY(list->property("held").toBool());
        viewModel->comments()->clear();
    }

    // A reused row starts in its own comment's colours, never fading in from the previous one's.
    void reusedCommentRowsStartInTheirOwnColours()
    {
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        QVERIFY(viewModel && list);
        viewModel->comments()->setSettledLimit(300);
        for (int i = 1; i <= 300; ++i) {
            LiveCommentRow row;
            row.id = QString::number(i);
            row.user = QStringLiteral("Viewer %1").arg(i);
            row.content = QString::number(i);
            // Neighbouring rows differ: blocked (red), printed (green), plain.
            row.blackBgShow = i % 3 == 0;
            row.printed = i % 3 == 1;
            viewModel->comments()->append(row);
        }
        QTRY_COMPARE(viewModel->comments()->rowCount(), 300);
        QTRY_VERIFY(list->property("atYEnd").toBool());
        const auto checkRows = [list](const char *where) {
            int checked = 0;
            for (QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
                if (!row->isVisible() || !row->property("commentId").isValid())
                    continue;
                auto *fill = findNamed<QQuickItem>(row, QStringLiteral("rowFill"));
                QVERIFY(fill);
                QCOMPARE(fill->property("color").value<QColor>(), fill->property("target").value<QColor>());
                ++checked;
            }
            QVERIFY2(checked > 5, where);
        };
        // Each jump hands the rows in view to other comments; no event is processed in between, so
        // a fade would still be at its first colour.
        for (int index : {0, 151, 37, 299, 100}) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
            checkRows(qPrintable(QString::number(index)));
            QCoreApplication::processEvents();
        }
        viewModel->comments()->clear();
    }

    // The live information card in the live's states, and the start overlay over the page.
    void rendersTheLiveInfoCard_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("pill");
        QTest::newRow("starting") << QStringLiteral("starting") << QStringLiteral("正在连接弹幕");
        QTest::newRow("live") << QStringLiteral("live") << QStringLiteral("弹幕已就绪");
        QTest::newRow("reconnecting") << QStringLiteral("reconnecting") << QStringLiteral("弹幕重连中（2/3）");
        QTest::newRow("reconnect-failed") << QStringLiteral("reconnect-failed") << QStringLiteral("弹幕连接失败");
    }

    void rendersTheLiveInfoCard()
    {
        QFETCH(QString, state);
        QFETCH(QString, pill);
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        LiveRoomViewModel *viewModel = loadTikTokRoom(page);
        QVERIFY(viewModel);
        QCOMPARE(viewModel->selectedRoomId(), QStringLiteral("room-tt"));

        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        viewModel->setLiveRoomState(&live);
        if (state == u"starting") {
            live.platformBroadcastStatus = PlatformBroadcastStatus::living;
            live.socketStatus = LiveSocketStatus::Connecting;
            viewModel->setLiveOperation(true, false);
        } else {
            viewModel->setLiveState(QStringLiteral("live-1"), QStringLiteral("room-tt"));
            if (state == u"live") {
                live.platformBroadcastStatus = PlatformBroadcastStatus::living;
                live.socketStatus = LiveSocketStatus::Open;
            } else {
                live.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
                live.socketStatus =
                    state == u"reconnecting" ? LiveSocketStatus::Closed : LiveSocketStatus::Error;
                live.roomStatusText = state == u"reconnecting" ? QStringLiteral("第 2 次重连") : QStringLiteral("重连失败");
                live.reconnectCount = state == u"reconnecting" ? 2 : 3;
            }
        }
        live.notifyChanged();
        auto *streamPill = findNamed<QQuickItem>(page, QStringLiteral("commentStatusPill"));
        QVERIFY(streamPill);
        QCOMPARE(streamPill->property("title").toString(), pill);
        auto *overlay = findNamed<QQuickItem>(page, QStringLiteral("liveStartOverlay"));
        QVERIFY(overlay);
        QTRY_COMPARE(overlay->isVisible(), state == u"starting");
        QCOMPARE(findNamed<QQuickItem>(page, QStringLiteral("reconnectButton"))->isEnabled(),
                 state == u"live" || state == u"reconnecting" || state == u"reconnect-failed");
        QTest::qWait(300); // let the transitions finish: the picture is for a person
        const QImage picture = m_window->grabWindow();
        QVERIFY(!picture.isNull());
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(picture.save(folder + QStringLiteral("/liveroom-card-") + state + QStringLiteral(".png")));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
        viewModel->setLiveOperation(false, false);
        viewModel->setLiveState(QString(), QString());
        viewModel->setLiveRoomState(nullptr);
    }

    // The info card of the selected room with no live running, in the page area of a 1440 x 880
    // window, in English and Chinese: the buttons go under the room's texts rather than push the
    // card's controls out of it.
    void liveInfoCardFitsItsCard_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh-Hans") << QStringLiteral("zh-Hans");
    }

    void liveInfoCardFitsItsCard()
    {
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomsView());
        QVERIFY(page);
        // From a wider window down to the one measured, as a merchant resizes it.
        const QSize wide = ShellArea::page(ShellArea::defaultWindow);
        m_window->resize(wide);
        page->setSize(wide);
        (void)m_window->grabWindow();
        LiveRoomViewModel *viewModel = loadTikTokRoom(page);
        QVERIFY(viewModel);
        QCOMPARE(viewModel->selectedRoomId(), QStringLiteral("room-tt"));
        (void)m_window->grabWindow();
        const QSize area = ShellArea::page(QSize(1440, 880));
        m_window->resize(area);
        page->setSize(area);
        (void)m_window->grabWindow();
        auto *card = findNamed<QQuickItem>(page, QStringLiteral("liveInfoCard"));
        QVERIFY(card);
        const QRectF cardBox = LayoutFit::box(card);
        QStringList faults = LayoutFit::faults(card);
        const auto items = card->findChildren<QQuickItem *>();
        for (const QQuickItem *item : items)
            if (item->isVisible() && (LayoutFit::isControl(item) || LayoutFit::isText(item))
                && !LayoutFit::inside(LayoutFit::box(item), cardBox))
                faults.append(LayoutFit::describe(item) + QStringLiteral(" at ") + LayoutFit::rectText(LayoutFit::box(item))
                              + QStringLiteral(" outside the card at ") + LayoutFit::rectText(cardBox));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // The live card during the reconnect ladder (the broadcast being checked, the comments
    // reconnecting), in the page area of the smallest window, in every language: inside its card,
    // and each state's pill on one line, never a word broken over two.
    void liveInfoCardFitsTheReconnectState()
    {
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomsView());
        QVERIFY(page);
        LiveRoomViewModel *viewModel = loadTikTokRoom(page);
        QVERIFY(viewModel);
        const QSize area = ShellArea::page(ShellArea::smallestWindow);
        m_window->resize(area);
        page->setSize(area);
        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        viewModel->setLiveRoomState(&live);
        viewModel->setLiveState(QStringLiteral("live-1"), QStringLiteral("room-tt"));
        live.socketStatus = LiveSocketStatus::Connecting;
        live.isRefreshingSocket = true;
        live.reconnectCount = 1;
        live.roomStatusText = QStringLiteral("正在校验直播状态");
        live.notifyChanged();
        auto *card = findNamed<QQuickItem>(page, QStringLiteral("liveInfoCard"));
        auto *platform = findNamed<QQuickItem>(page, QStringLiteral("platformStatusPill"));
        auto *streamPill = findNamed<QQuickItem>(page, QStringLiteral("commentStatusPill"));
        QVERIFY(card && platform && streamPill);
        QCOMPARE(platform->property("title").toString(), LiveInfoCardPresenter::verifyingText);
        QCOMPARE(streamPill->property("title").toString(), QStringLiteral("弹幕重连中（1/3）"));
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            (void)m_window->grabWindow();
            for (const QString &fault : LayoutFit::faults(card))
                faults.append(code + QStringLiteral(": ") + fault);
            for (QQuickItem *pill : {platform, streamPill}) {
                auto *label = findNamed<QQuickItem>(pill, QStringLiteral("pillTitle"));
                if (label->property("lineCount").toInt() != 1 || label->property("truncated").toBool())
                    faults.append(QStringLiteral("%1: '%2' drawn on %3 lines in %4 of %5 points")
                                      .arg(code, label->property("text").toString())
                                      .arg(label->property("lineCount").toInt())
                                      .arg(pill->width())
                                      .arg(pill->implicitWidth()));
            }
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        viewModel->setLiveState(QString(), QString());
        viewModel->setLiveRoomState(nullptr);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // The comment connection drops and comes back while the merchant aims at a row: the live
    // card's pills go from "ready" to checking and reconnecting and back, and the comment list's
    // rows stay where they are in the window, in every language, in the page area of the smallest
    // and of the default window.
    void commentRowsStayStillWhileTheLiveStatusChanges_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::newRow("smallest window") << ShellArea::page(ShellArea::smallestWindow);
        QTest::newRow("default window") << ShellArea::page(ShellArea::defaultWindow);
    }

    void commentRowsStayStillWhileTheLiveStatusChanges()
    {
        QFETCH(QSize, area);
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomsView());
        QVERIFY(page);
        LiveRoomViewModel *viewModel = loadTikTokRoom(page);
        QVERIFY(viewModel && viewModel->runtime());
        m_window->resize(area);
        page->setSize(area);
        // The rows come through the live's own state; the pills follow the session written here.
        LiveRoomState &rows = viewModel->runtime()->state();
        rows.sortBatchId = QStringLiteral("batch-still");
        for (int i = 1; i <= 30; ++i) {
            LiveComment comment;
            comment.id = QStringLiteral("s%1").arg(i);
            comment.user = QStringLiteral("Viewer %1").arg(i);
            comment.content = QString::number(i);
            comment.printBatchId = rows.sortBatchId;
            rows.appendCommentForCurrentVisibility(comment);
        }
        QTRY_VERIFY(!viewModel->comments()->hasUnpublishedChanges());
        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        viewModel->setLiveRoomState(&live);
        viewModel->setLiveState(QStringLiteral("live-1"), QStringLiteral("room-tt"));
        const auto ended = qScopeGuard([viewModel] {
            AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
            viewModel->setLiveState(QString(), QString());
            viewModel->setLiveRoomState(nullptr);
            viewModel->comments()->clear();
        });
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        auto *commentPill = findNamed<QQuickItem>(page, QStringLiteral("commentStatusPill"));
        auto *platformPill = findNamed<QQuickItem>(page, QStringLiteral("platformStatusPill"));
        QVERIFY(list && commentPill && platformPill);

        struct Status {
            const char *name;
            LiveSocketStatus socket;
            int reconnects;
            bool refreshing;
            std::optional<PlatformBroadcastStatus> broadcast;
            QString roomText;
        };
        const QList<Status> statuses{
            {"ready", LiveSocketStatus::Open, 0, false, PlatformBroadcastStatus::living, QString()},
            {"checking, reconnecting", LiveSocketStatus::Connecting, 1, true, std::nullopt, u"正在校验直播状态"_s},
            {"last reconnect", LiveSocketStatus::Connecting, 3, false, PlatformBroadcastStatus::unknown, QString()},
            {"connecting", LiveSocketStatus::Connecting, 0, false, PlatformBroadcastStatus::notLiving, QString()},
            {"ready again", LiveSocketStatus::Open, 0, false, PlatformBroadcastStatus::living, QString()}};
        // Where the row under the middle of the list is drawn in the window.
        const auto aimedRow = [list] {
            const QPointF middle(list->width() / 2, list->height() / 2);
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(qreal, middle.x()),
                                      Q_ARG(qreal, middle.y() + list->property("contentY").toReal()));
            return row ? std::make_pair(row->property("commentId").toString(), row->mapToScene(QPointF(0, 0)).y())
                       : std::make_pair(QString(), -1.0);
        };
        QStringList moves;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            std::pair<QString, qreal> first;
            for (const Status &status : statuses) {
                live.socketStatus = status.socket;
                live.reconnectCount = status.reconnects;
                live.isRefreshingSocket = status.refreshing;
                live.platformBroadcastStatus = status.broadcast;
                live.roomStatusText = status.roomText;
                live.notifyChanged();
                // Twice: a relayout the first frame starts is drawn by the next.
                (void)m_window->grabWindow();
                (void)m_window->grabWindow();
                const auto aimed = aimedRow();
                QVERIFY2(!aimed.first.isEmpty(), qPrintable(code));
                if (first.first.isEmpty())
                    first = aimed;
                else if (aimed != first)
                    moves.append(QStringLiteral("%1, %2 (%3 | %4): %5 at %6 → %7 at %8")
                                     .arg(code, QLatin1String(status.name), platformPill->property("title").toString(),
                                          commentPill->property("title").toString(), first.first)
                                     .arg(first.second)
                                     .arg(aimed.first)
                                     .arg(aimed.second));
            }
        }
        QVERIFY2(moves.isEmpty(), qPrintable(moves.mid(0, 30).join(u'\n')));
    }

    // Orders fall behind and catch up while the merchant aims at a row: the "N orders waiting to
    // print" line comes, changes and goes over the top of the list, and the comment list's rows
    // stay where they are in the window, in every language, in the page area of the smallest and
    // of the default window; the line lies inside the list, its text whole.
    void commentRowsStayStillWhileTheBacklogComesAndGoes_data() { commentRowsStayStillWhileTheLiveStatusChanges_data(); }

    void commentRowsStayStillWhileTheBacklogComesAndGoes()
    {
        QFETCH(QSize, area);
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomsView());
        QVERIFY(page);
        LiveRoomViewModel *viewModel = loadTikTokRoom(page);
        QVERIFY(viewModel && viewModel->runtime());
        m_window->resize(area);
        page->setSize(area);
        LiveRoomState &rows = viewModel->runtime()->state();
        rows.sortBatchId = QStringLiteral("batch-backlog");
        for (int i = 1; i <= 30; ++i) {
            LiveComment comment;
            comment.id = QStringLiteral("b%1").arg(i);
            comment.user = QStringLiteral("Viewer %1").arg(i);
            comment.content = QString::number(i);
            comment.printBatchId = rows.sortBatchId;
            rows.appendCommentForCurrentVisibility(comment);
        }
        QTRY_VERIFY(!viewModel->comments()->hasUnpublishedChanges());
        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        viewModel->setLiveRoomState(&live);
        viewModel->setLiveState(QStringLiteral("live-1"), QStringLiteral("room-tt"));
        const auto ended = qScopeGuard([viewModel] {
            AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
            viewModel->setLiveState(QString(), QString());
            viewModel->setLiveRoomState(nullptr);
            viewModel->comments()->clear();
        });
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("commentListView"));
        auto *notice = findNamed<QQuickItem>(page, QStringLiteral("printBacklogNotice"));
        QVERIFY(list && notice);

        // Waiting orders in the live's queue: none, over the line, more, none again.
        int made = 0;
        const auto waitOrders = [&live, &made](int count) {
            live.autoCandidateInbox().removeAll();
            for (int i = 0; i < count; ++i) {
                LiveComment waiting;
                waiting.id = QStringLiteral("waiting-%1").arg(++made);
                waiting.guardCountedAt = QDateTime::currentDateTimeUtc().addSecs(-53);
                if (!live.autoCandidateInbox().enqueue(waiting, QDateTime::currentDateTimeUtc()))
                    return false;
            }
            live.computeAutoQueueCount();
            return true;
        };
        const QList<int> backlogs{0, LiveWorkspacePresenter::printBacklogThreshold, 37, 0};
        const auto aimedRow = [list] {
            const QPointF middle(list->width() / 2, list->height() / 2);
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(qreal, middle.x()),
                                      Q_ARG(qreal, middle.y() + list->property("contentY").toReal()));
            return row ? std::make_pair(row->property("commentId").toString(), row->mapToScene(QPointF(0, 0)).y())
                       : std::make_pair(QString(), -1.0);
        };
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            std::pair<QString, qreal> first;
            for (const int backlog : backlogs) {
                QVERIFY(waitOrders(backlog));
                QCOMPARE(notice->isVisible(), backlog > 0);
                // Twice: a relayout the first frame starts is drawn by the next.
                (void)m_window->grabWindow();
                (void)m_window->grabWindow();
                const auto aimed = aimedRow();
                QVERIFY2(!aimed.first.isEmpty(), qPrintable(code));
                if (first.first.isEmpty())
                    first = aimed;
                else if (aimed != first)
                    faults.append(QStringLiteral("%1, %2 waiting: %3 at %4 → %5 at %6")
                                      .arg(code)
                                      .arg(backlog)
                                      .arg(first.first)
                                      .arg(first.second)
                                      .arg(aimed.first)
                                      .arg(aimed.second));
                if (backlog > 0) {
                    const QRectF shown = notice->mapRectToItem(list, QRectF(0, 0, notice->width(), notice->height()));
                    if (!QRectF(0, 0, list->width(), list->height()).contains(shown))
                        faults.append(QStringLiteral("%1: the line at %2,%3 %4×%5 is outside the list")
                                          .arg(code)
                                          .arg(shown.x())
                                          .arg(shown.y())
                                          .arg(shown.width())
                                          .arg(shown.height()));
                    for (const QString &fault : LayoutFit::faults(notice))
                        faults.append(code + QStringLiteral(": ") + fault);
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // The card over the page while a live starts, in the page area of the smallest window, in
    // every language: inside the area, its texts whole.
    void liveStartCardFitsTheSmallestWindow()
    {
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomsView());
        QVERIFY(page);
        LiveRoomViewModel *viewModel = loadTikTokRoom(page);
        QVERIFY(viewModel);
        const QSize area = ShellArea::page(ShellArea::smallestWindow);
        m_window->resize(area);
        page->setSize(area);
        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        viewModel->setLiveRoomState(&live);
        live.platformBroadcastStatus = PlatformBroadcastStatus::living;
        live.socketStatus = LiveSocketStatus::Connecting;
        viewModel->setLiveOperation(true, false);
        live.notifyChanged();
        auto *overlay = findNamed<QQuickItem>(page, QStringLiteral("liveStartOverlay"));
        QVERIFY(overlay);
        QTRY_COMPARE(overlay->opacity(), 1.0);
        auto *card = findNamed<QQuickItem>(overlay, QStringLiteral("liveStartCard"));
        QVERIFY(card);
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            (void)m_window->grabWindow();
            const QRectF shown = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            if (!QRectF(QPointF(0, 0), QSizeF(area)).contains(shown))
                faults.append(code + QStringLiteral(": card at ") + LayoutFit::rectText(shown));
            for (const QString &fault : LayoutFit::faults(card))
                faults.append(code + QStringLiteral(": ") + fault);
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        viewModel->setLiveOperation(false, false);
        viewModel->setLiveRoomState(nullptr);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // Each dialog shows while its flag holds; closing it from the backdrop clears the flag, and
    // it shows again the next time the flag is set.
    void liveRoomDialogsFollowTheirFlags()
    {
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        QVERIFY(viewModel);
        auto *modal = findNamed<QQuickItem>(page, QStringLiteral("settingsDialogModal"));
        QVERIFY(modal);
        QVERIFY(!modal->property("presented").toBool());
        QVERIFY(modal->property("dismissOnBackdrop").toBool());
        viewModel->preferences()->openSettingsDialog();
        QVERIFY(modal->property("presented").toBool());
        QVERIFY(QMetaObject::invokeMethod(modal, "dismissRequested")); // what a backdrop click does
        QVERIFY(!viewModel->preferences()->showSettingsDialog());
        viewModel->preferences()->openSettingsDialog();
        QVERIFY(modal->property("presented").toBool());
        viewModel->preferences()->closeSettingsDialog();
        QVERIFY(!modal->property("presented").toBool());

        auto *picker = findNamed<QQuickItem>(page, QStringLiteral("tagTemplatePickerModal"));
        QVERIFY(picker);
        LiveRoomPrintConfiguration &config = *viewModel->configuration();
        config.mutableState().showTagTemplatePicker = true;
        config.mutableState().isSwitchingTagTemplate = true;
        Q_EMIT config.stateChanged();
        QVERIFY(picker->property("presented").toBool());
        QVERIFY(!picker->property("dismissOnBackdrop").toBool()); // no backdrop close while it saves
        config.mutableState().isSwitchingTagTemplate = false;
        Q_EMIT config.stateChanged();
        QVERIFY(picker->property("dismissOnBackdrop").toBool());
        QVERIFY(QMetaObject::invokeMethod(picker, "dismissRequested"));
        QVERIFY(!config.showTagTemplatePicker());

        auto *formats = findNamed<QQuickItem>(page, QStringLiteral("commentFormatPickerModal"));
        QVERIFY(formats);
        config.mutableState().showCommentTemplatePicker = true;
        config.mutableState().isSwitchingCommentTemplates = true;
        Q_EMIT config.stateChanged();
        QVERIFY(formats->property("presented").toBool());
        QVERIFY(!formats->property("dismissOnBackdrop").toBool());
        config.mutableState().isSwitchingCommentTemplates = false;
        Q_EMIT config.stateChanged();
        QVERIFY(QMetaObject::invokeMethod(formats, "dismissRequested"));
        QVERIFY(!config.showCommentTemplatePicker());
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // The add-room sheet: Escape is its cancel button; a click beside it closes it only while it
    // holds nothing typed, and keeps what was typed otherwise; with a question above it, Escape
    // answers the question and the sheet stays.
    void addRoomSheetKeepsTypedWork_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape, nothing typed") << QString() << u"escape"_s << true;
        QTest::newRow("Escape, a link typed") << u"nimbrel.demo"_s << u"escape"_s << true;
        QTest::newRow("click beside, nothing typed") << QString() << u"backdrop"_s << true;
        QTest::newRow("click beside, a link typed") << u"nimbrel.demo"_s << u"backdrop"_s << false;
        QTest::newRow("Escape under a question") << u"nimbrel.demo"_s << u"question"_s << false;
    }
    void addRoomSheetKeepsTypedWork()
    {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(bool, closes);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Nimbrel\nItem {\n property AppState appState\n"
                          " property NavigationState navigationState\n property alias page: page\n"
                          " LiveRoomsView { id: page; anchors.fill: parent; appState: parent.appState;"
                          " navigationState: parent.navigationState }\n"
                          " AppConfirmationOverlay { anchors.fill: parent }\n}",
                          QUrl(QStringLiteral("qrc:/Nimbrel/RoomAddFixture.qml")));
        std::unique_ptr<QObject> fixture(component.createWithInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(m_host->appState())},
             {QStringLiteral("navigationState"), QVariant::fromValue(m_host->navigation())}}));
        QVERIFY2(fixture, qPrintable(component.errorString()));
        auto *holder = qobject_cast<QQuickItem *>(fixture.get());
        auto *page = holder->property("page").value<QQuickItem *>();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(WindowGeometry::minimumSize);
        holder->setParentItem(m_window->contentItem());
        holder->setSize(QSizeF(m_window->size()));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        QVERIFY(viewModel);
        viewModel->addRoomPressed();
        auto *field = findNamed<QQuickItem>(page, u"linkField"_s);
        QTRY_VERIFY(field && field->isVisible());
        auto *backdrop = findNamed<QQuickItem>(findNamed(page, u"addRoomModal"_s), u"modalBackdrop"_s);
        QVERIFY(backdrop);
        QVERIFY(!m_window->grabWindow().isNull());
        if (!typed.isEmpty()) {
            clickAt(m_window.get(), field);
            QTRY_VERIFY(field->hasActiveFocus());
            KeyTyping::type(m_window.get(), typed);
            QCOMPARE(field->property("text").toString(), typed);
        }
        if (how == u"backdrop") {
            clickAt(m_window.get(), backdrop, QPointF(8, 8));
        } else if (how == u"escape") {
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
        } else {
            presentLogoutQuestion([] {});
            QTRY_VERIFY(findNamed<QQuickItem>(holder, u"confirmationOverlay"_s)->hasActiveFocus());
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
            QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        }
        QCOMPARE(viewModel->addRoomSheetShown(), !closes);
        if (!closes) {
            QVERIFY(field->isVisible());
            QCOMPARE(field->property("text").toString(), typed);
        }
        fixture.reset();
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // The live room page under the application's question layer, as the shell stacks them, in what
    // the menu bar leaves of a main window of `size`; the holder (its `page` the page), or null.
    QQuickItem *showLiveRoomsUnderQuestions(QSize size)
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Nimbrel\nItem {\n property AppState appState\n"
                          " property NavigationState navigationState\n property alias page: page\n"
                          // Where the shell places a page: right of its sidebar, under its top bar.
                          " LiveRoomsView { id: page; x: " + QByteArray::number(ShellArea::pageOrigin.x()) +
                          "; y: " + QByteArray::number(ShellArea::pageOrigin.y()) + "; width: parent.width - x;"
                          " height: parent.height - y; appState: parent.appState;"
                          " navigationState: parent.navigationState }\n"
                          " AppConfirmationOverlay { anchors.fill: parent }\n}",
                          QUrl(QStringLiteral("qrc:/Nimbrel/LiveQuestionsFixture.qml")));
        m_view.reset(component.createWithInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(m_host->appState())},
             {QStringLiteral("navigationState"), QVariant::fromValue(m_host->navigation())}}));
        auto *holder = qobject_cast<QQuickItem *>(m_view.get());
        if (!holder) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(ShellArea::content(size));
        holder->setParentItem(m_window->contentItem());
        holder->setSize(QSizeF(m_window->size()));
        QSignalSpy frames(m_window.get(), &QQuickWindow::frameSwapped);
        m_window->show();
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window.get()) || !QTest::qWaitFor([&frames] { return frames.count() > 0; }, scaledWaitMs(5000)))
            return nullptr;
        return holder;
    }

    // A question or a page dialog closed by a key gives the keyboard back to what had it, with its
    // ring, and leaves the page where the merchant scrolled it: the opener may lie out of view,
    // and scrolling to it took the live's header away.
    void closingAQuestionLeavesThePageWhereItWas_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("toTop");
        QTest::addColumn<QString>("answer");
        QTest::newRow("question, Escape") << u"newTagTemplateButton"_s << true << u"Escape"_s;
        QTest::newRow("question, a bare Return") << u"newTagTemplateButton"_s << true << u"Return"_s;
        QTest::newRow("question, opener above the view, Escape") << u"printSettingsButton"_s << false << u"Escape"_s;
        QTest::newRow("print settings dialog, Escape") << u"printSettingsButton"_s << false << u"dialog"_s;
    }
    void closingAQuestionLeavesThePageWhereItWas()
    {
        QFETCH(QString, opener);
        QFETCH(bool, toTop);
        QFETCH(QString, answer);
        QQuickItem *holder = showLiveRoomsUnderQuestions(WindowGeometry::minimumSize);
        QVERIFY(holder);
        auto *page = holder->property("page").value<QQuickItem *>();
        auto *scroll = findNamed<QQuickItem>(page, u"inspectorWorkspaceScroll"_s);
        QVERIFY(scroll);
        auto *workspace = scroll->property("contentItem").value<QQuickItem *>();
        QVERIFY(workspace && workspace->property("contentHeight").toReal() > workspace->height() + 100);
        QQuickItem *target = nullptr;
        for (int i = 0; i < 40 && !target; ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
            if (m_window->activeFocusItem() && m_window->activeFocusItem()->objectName() == opener)
                target = m_window->activeFocusItem();
        }
        QVERIFY(target);
        // The merchant scrolls the page until the opener is out of view.
        const auto inView = [&] {
            const QRectF box = target->mapRectToItem(scroll, QRectF(0, 0, target->width(), target->height()));
            return box.bottom() > 0 && box.top() < scroll->height();
        };
        const qreal bottom = workspace->property("contentHeight").toReal() - workspace->height();
        workspace->setProperty("contentY", toTop ? 0.0 : bottom);
        QVERIFY(!inView());
        QCOMPARE(m_window->activeFocusItem(), target);
        const qreal scrolled = workspace->property("contentY").toReal();

        QQuickItem *layer = nullptr;
        if (answer == u"dialog") {
            QTest::keyClick(m_window.get(), Qt::Key_Space);
            layer = findNamed<QQuickItem>(page, u"settingsDialogModal"_s);
        } else {
            presentLogoutQuestion([] {});
            layer = findNamed<QQuickItem>(holder, u"confirmationOverlay"_s);
        }
        QVERIFY(layer);
        QTRY_VERIFY(layer->hasActiveFocus());
        if (answer == u"Return") {
            // A bare Return says no to a question that would lose something.
            QTest::keyClick(m_window.get(), Qt::Key_Return);
        } else {
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!layer->hasActiveFocus());
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(m_window->activeFocusItem(), target);
        QVERIFY(target->property("visualFocus").toBool());
        QCOMPARE(workspace->property("contentY").toReal(), scrolled);
        QVERIFY(!inView());
    }

    // A comment row's tip goes with its row: the list reset under the pointer (a new live, the list
    // relisted) sets the hovered row aside, and its tip neither stays after the pointer leaves the
    // list nor is drawn where the row was put, outside the window.
    void aRowTipGoesWithItsRow_data()
    {
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("same");
        QTest::newRow("relisted as it was") << 30 << true;
        QTest::newRow("relisted with new comments") << 30 << false;
        QTest::newRow("a shorter list") << 3 << false;
        QTest::newRow("emptied") << 0 << false;
    }
    void aRowTipGoesWithItsRow()
    {
        QFETCH(int, kept);
        QFETCH(bool, same);
        QQuickItem *holder = showLiveRoomsUnderQuestions(WindowGeometry::minimumSize);
        QVERIFY(holder);
        auto *page = holder->property("page").value<QQuickItem *>();
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        auto *list = findNamed<QQuickItem>(page, u"commentListView"_s);
        QVERIFY(viewModel && list);
        const auto rows = [](int count, const QString &prefix) {
            QList<LiveCommentRow> made;
            for (int i = 1; i <= count; ++i) {
                LiveCommentRow row;
                row.id = prefix + QString::number(i);
                row.user = u"Viewer %1"_s.arg(i);
                row.content = u"comment %1"_s.arg(i);
                made.append(row);
            }
            return made;
        };
        for (const LiveCommentRow &row : rows(30, u"a"_s))
            viewModel->comments()->append(row);
        QTRY_COMPARE(list->property("count").toInt(), 30);
        QTRY_VERIFY(list->property("atYEnd").toBool());
        // The first row whole in view, its comment's text.
        QQuickItem *content = nullptr;
        for (QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            const QRectF box = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
            if (row->isVisible() && box.top() >= 0 && box.bottom() <= list->height() && (!content || box.top() < content->mapToItem(list, QPointF()).y()))
                content = findNamed<QQuickItem>(row, u"commentContent"_s);
        }
        QVERIFY(content);
        PlainToolTipAttached *tip = nullptr;
        for (QObject *at = content; at && !tip; at = at->parent())
            tip = qobject_cast<PlainToolTipAttached *>(qmlAttachedPropertiesObject<PlainToolTip>(at, false));
        QVERIFY(tip);
        QTest::mouseMove(m_window.get(), QPoint(8, m_window->height() - 8));
        QTest::mouseMove(m_window.get(), content->mapToScene(QPointF(4, content->height() / 2)).toPoint());
        QTRY_VERIFY(tip->toolTip() && tip->toolTip()->property("opened").toBool());
        // The one tip of the engine, shared by every item.
        const QPointer<QObject> shared = tip->toolTip();
        const auto drawnInside = [this, &shared] {
            auto *item = shared->property("contentItem").value<QQuickItem *>();
            return item && QRectF(QPointF(), m_window->size()).contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
        };
        QVERIFY(drawnInside());

        viewModel->comments()->reset(rows(kept, same ? u"a"_s : u"b"_s));
        QTRY_COMPARE(list->property("count").toInt(), kept);
        // The list laid out again under the pointer.
        QVERIFY(QQuickTest::qWaitForPolish(m_window.get(), scaledWaitMs(5000)));
        QVERIFY(!shared->property("visible").toBool() || drawnInside());
        // The pointer leaves the list for the live's card above it.
        auto *info = findNamed<QQuickItem>(page, u"liveInfoCard"_s);
        QVERIFY(info);
        QTest::mouseMove(m_window.get(), info->mapToScene(QPointF(info->width() / 2, 10)).toPoint());
        QTRY_VERIFY(!shared->property("visible").toBool());
        // Nor does it come back once the page has taken in the move.
        QVERIFY(QQuickTest::qWaitForPolish(m_window.get(), scaledWaitMs(5000)));
        QVERIFY(!shared->property("visible").toBool());
        viewModel->comments()->clear();
    }

    // Each question is as tall as its own texts ask, whatever the question before it asked: the
    // End live question after a longer one, one that grew while open, or one that kept room for
    // a line of its own; also when an order settles as it opens and its count changes at once.
    void aQuestionSizesToItsOwnTexts_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<bool>("recounted");
        QTest::newRow("after a longer question, recounted as it opens") << u"longer"_s << false << true;
        QTest::newRow("after a question that grew while open, recounted") << u"grew"_s << false << true;
        QTest::newRow("after one that kept room for a line, its card gone, recounted") << u"reserved"_s << true << true;
        QTest::newRow("after a longer question answered by Escape, recounted") << u"escape"_s << true << true;
        QTest::newRow("after a longer question") << u"longer"_s << false << false;
    }
    void aQuestionSizesToItsOwnTexts()
    {
        QFETCH(QString, before);
        QFETCH(bool, gone);
        QFETCH(bool, recounted);
        const QString endTitle = u"还有 2 单等待打印"_s;
        const QString endMessage = u"结束直播后，这些订单不会再打印，并记为未打印。确定结束直播吗？"_s;
        const QString longMessage = u"打印记录现在无法保存。退出后这些订单不会再打印；退出时会再尝试保存，"
                                    "仍无法保存的订单可能不会记为未打印，请先记下这些订单。确定退出吗？"_s;
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        // As the live asks it; recounted, an order settles as it opens and the title follows.
        const auto askEndLive = [&](bool recount) {
            const QUuid id = center.present(recount ? u"还有 3 单等待打印"_s : endTitle, endMessage, u"不打印，结束直播"_s,
                                            u"stop.circle"_s, AppConfirmationTone::destructive, [] {});
            if (recount)
                center.revise(id, endTitle, endMessage);
        };
        // The card once it has come in whole.
        const auto settledCard = [this]() -> QQuickItem * {
            auto *card = findNamed<QQuickItem>(m_view.get(), u"confirmationCard"_s);
            if (!card || !QTest::qWaitFor([card] {
                    return card->isVisible() && card->parentItem()->scale() == 1.0 && card->height() > 0;
                }, scaledWaitMs(5000)))
                return nullptr;
            return card;
        };
        // Its own height: the End live question in a page that showed no other.
        QVERIFY(showLiveRoomsUnderQuestions(WindowGeometry::minimumSize));
        askEndLive(false);
        QQuickItem *card = settledCard();
        QVERIFY(card);
        const qreal own = card->height();
        center.cancel();

        QVERIFY(showLiveRoomsUnderQuestions(WindowGeometry::minimumSize));
        QUuid first;
        if (before == u"grew") {
            first = center.present(endTitle, endMessage, u"不打印，结束直播"_s, u"stop.circle"_s, AppConfirmationTone::destructive, [] {});
            QVERIFY(settledCard());
            QVERIFY(center.revise(first, u"还有 12 单等待打印"_s, longMessage));
        } else if (before == u"reserved") {
            first = center.present(endTitle, endMessage, u"不打印，结束直播"_s, u"stop.circle"_s, AppConfirmationTone::destructive, [] {});
            QVERIFY(center.reserveRoomFor(first, longMessage));
        } else {
            center.present(u"标签可能已打印"_s, longMessage, u"仍要打印"_s, u"printer.fill"_s, AppConfirmationTone::primary, [] {});
        }
        card = settledCard();
        QVERIFY(card);
        QTRY_VERIFY2(card->height() > own + 10, qPrintable(u"%1 against %2"_s.arg(card->height()).arg(own)));
        auto *overlay = findNamed<QQuickItem>(m_view.get(), u"confirmationOverlay"_s);
        QTRY_VERIFY(overlay->hasActiveFocus());
        if (before == u"escape")
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
        else
            center.cancel();
        QVERIFY(!center.hasRequest());
        if (gone)
            QTRY_VERIFY(!findNamed<QQuickItem>(m_view.get(), u"confirmationPresentation"_s)->isVisible());
        askEndLive(recounted);
        QVERIFY(settledCard());
        // Laid out after it opened: it keeps its own height there.
        QVERIFY(QQuickTest::qWaitForPolish(m_window.get(), scaledWaitMs(5000)));
        QCOMPARE(card->height(), own);
        center.cancel();
    }

    // A tool tip never stays over a question or the save dialog: the tip of the button under it
    // closes when it opens and comes back after it; the question's own close mark shows its tip.
    void toolTipsStayUnderQuestionsAndDialogs_data()
    {
        QTest::addColumn<bool>("question");
        QTest::newRow("question") << true;
        QTest::newRow("save dialog") << false;
    }
    void toolTipsStayUnderQuestionsAndDialogs()
    {
        QFETCH(bool, question);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Nimbrel\nItem {\n"
                          " Button { objectName: \"refreshButton\"; x: 20; y: 20; text: \"Refresh\"; hoverEnabled: true\n"
                          "  PlainToolTip.text: \"Refresh the list\"; PlainToolTip.visible: hovered }\n"
                          " ExportSaveDialog { objectName: \"saveDialog\" }\n"
                          " AppConfirmationOverlay { anchors.fill: parent }\n}",
                          QUrl(QStringLiteral("qrc:/Nimbrel/TipFixture.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(WindowGeometry::minimumSize);
        root->setParentItem(m_window->contentItem());
        root->setSize(QSizeF(m_window->size()));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const auto tipOf = [](QObject *item) {
            return qobject_cast<PlainToolTipAttached *>(qmlAttachedPropertiesObject<PlainToolTip>(item, false));
        };
        auto *refresh = findNamed<QQuickItem>(root, u"refreshButton"_s);
        QVERIFY(refresh && tipOf(refresh));
        const auto opened = [&tipOf](QObject *item) {
            return tipOf(item)->toolTip() && tipOf(item)->toolTip()->property("opened").toBool();
        };
        // From outside the button: the pointer may rest where an earlier row left it.
        QTest::mouseMove(m_window.get(), QPoint(600, 600));
        QTest::mouseMove(m_window.get(), refresh->mapToScene(QPointF(10, 10)).toPoint());
        QTRY_VERIFY(opened(refresh));
        QObject *dialog = findNamed(root, u"saveDialog"_s);
        QVERIFY(dialog);
        if (question)
            presentLogoutQuestion([] {});
        else
            QVERIFY(QMetaObject::invokeMethod(dialog, "ask", Q_ARG(QVariant, u"batch.xlsx"_s),
                                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(m_window.get()))));
        QVERIFY(!opened(refresh));
        QVERIFY(tipOf(refresh)->isVisible()); // the pointer still rests on the button, under the layer
        if (question) {
            auto *close = findNamed<QQuickItem>(root, u"confirmationCloseButton"_s);
            QVERIFY(close && tipOf(close));
            QTRY_VERIFY(close->isVisible() && close->width() > 0);
            QTest::mouseMove(m_window.get(), close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
            QTRY_VERIFY(opened(close));
            QTest::mouseMove(m_window.get(), refresh->mapToScene(QPointF(10, 10)).toPoint());
            QTRY_VERIFY(!tipOf(close)->isVisible());
            AppConfirmationCenter::shared().cancel();
        } else {
            QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        }
        QTRY_VERIFY(opened(refresh));
        object.reset();
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // Qt's own words in the save dialog follow the interface language: from the catalog in every
    // language (Qt translates none of them into Thai), the rest of Qt's words from Qt's own files
    // where it has them, and none left over after a switch to a language it lacks.
    void qtWordsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("key");
        QTest::newRow("th file name") << u"th"_s << u"FileDialog"_s << u"File name"_s << u"文件名"_s;
        QTest::newRow("th filter") << u"th"_s << u"FileDialog"_s << u"Filter"_s << u"筛选"_s;
        QTest::newRow("th cancel") << u"th"_s << u"QPlatformTheme"_s << u"Cancel"_s << u"取消"_s;
        QTest::newRow("my save") << u"my"_s << u"QPlatformTheme"_s << u"Save"_s << u"保存"_s;
        QTest::newRow("en cancel") << u"en"_s << u"QPlatformTheme"_s << u"Cancel"_s << u"取消"_s;
        QTest::newRow("zh-Hans file name") << u"zh-Hans"_s << u"FileDialog"_s << u"File name"_s << u"文件名"_s;
        // Qt's own file: a word the catalog does not hold.
        QTest::newRow("ja, from Qt's file") << u"ja"_s << u"QPlatformTheme"_s << u"Restore Defaults"_s << QString();
        QTest::newRow("th after ja, none") << u"th"_s << u"QPlatformTheme"_s << u"Restore Defaults"_s << QString();
    }
    void qtWordsFollowTheLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, key);
        AppLocalization::shared().setCode(u"ja"_s);
        AppLocalization::shared().setCode(code);
        const QString shown = QCoreApplication::translate(context.toLatin1().constData(), source.toLatin1().constData());
        if (!key.isEmpty()) {
            const QString expected = LocalizationCatalog::shared().text(key, code);
            QVERIFY2(code == u"en" || expected != source, qPrintable(code + u": " + key + u" has no text"));
            QCOMPARE(shown, expected);
        } else if (QtWordsTranslator::qtLocaleName(code) == u"ja") {
            QVERIFY2(shown != source, "Qt's own Japanese words are not loaded");
        } else {
            QCOMPARE(shown, source);
        }
    }

    // Qt asks the translators from other threads (the keychain's) while a switch loads new files:
    // a reader never meets a list being emptied under it (the sanitized build reports a use after
    // free, the plain one crashed now and then).
    void qtWordsAreReadWhileTheLanguageSwitches()
    {
        const QString before = AppLocalization::shared().code();
        std::atomic<bool> stop = false;
        std::atomic<int> answered = 0;
        std::unique_ptr<QThread> reader(QThread::create([&] {
            while (!stop.load()) {
                QCoreApplication::translate("QPlatformTheme", "Restore Defaults");
                answered.fetch_add(1);
            }
        }));
        reader->start();
        const QStringList codes = {u"ja"_s, u"th"_s, u"my"_s, u"zh-Hans"_s};
        for (int i = 0; i < 400; ++i) {
            // Each switch waits for the reader to have asked at least once since the last one.
            const int seen = answered.load();
            AppLocalization::shared().setCode(codes.at(i % codes.size()));
            while (answered.load() == seen)
                QThread::yieldCurrentThread();
        }
        stop = true;
        QVERIFY(reader->wait(QDeadlineTimer(scaledWaitMs(30000))));
        AppLocalization::shared().setCode(u"ja"_s);
        QVERIFY(QCoreApplication::translate("QPlatformTheme", "Restore Defaults") != u"Restore Defaults");
        AppLocalization::shared().setCode(before);
    }

    // The live room page's dialogs in the page area of the smallest window, in every language:
    // each card inside the window, its texts and buttons whole.
    void liveRoomDialogsFitTheSmallestWindow()
    {
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomsView());
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        QVERIFY(viewModel);
        const QSize area = ShellArea::page(ShellArea::smallestWindow);
        m_window->resize(area);
        page->setSize(area);
        LiveRoomPrintConfiguration &config = *viewModel->configuration();
        // The longest lists: many tag templates and comment formats under long names.
        const QString layout = QStringLiteral(
            R"({"tagWidth":60,"tagHeight":40,"dpi":203,"instructionType":"tspl","rotate":0,"elements":[{"id":"e1","tagElementType":"CUSTOM_TEXT","elementKey":"商品","elementValue":"1号 红色","x":4,"y":4,"fontSize":14}]})");
        for (int i = 1; i <= 16; ++i) {
            TagTemplateItem item;
            item.id = QStringLiteral("tpl-%1").arg(i);
            item.templateName = QStringLiteral("Nhãn giao hàng tiêu chuẩn cho đơn livestream buổi tối số %1").arg(i);
            item.templateLayout = layout;
            config.mutableState().availableTagTemplates.append(item);
            CommentTemplateItem format;
            format.id = QStringLiteral("d%1").arg(i);
            format.danmuTemplateName = QStringLiteral("Mẫu bình luận đặt hàng theo số, màu sắc và kích cỡ %1").arg(i);
            config.mutableState().availableCommentTemplates.append(format);
        }
        Q_EMIT config.stateChanged();
        struct Shown {
            QString modal;
            std::function<void(bool)> open;
        };
        const QList<Shown> dialogs{
            {QStringLiteral("settingsDialogModal"),
             [&](bool on) { on ? viewModel->preferences()->openSettingsDialog() : viewModel->preferences()->closeSettingsDialog(); }},
            {QStringLiteral("tagTemplatePickerModal"),
             [&](bool on) { config.mutableState().showTagTemplatePicker = on; Q_EMIT config.stateChanged(); }},
            {QStringLiteral("commentFormatPickerModal"),
             [&](bool on) { config.mutableState().showCommentTemplatePicker = on; Q_EMIT config.stateChanged(); }}};
        QStringList faults;
        for (const Shown &dialog : dialogs) {
            auto *modal = findNamed<QQuickItem>(page, dialog.modal);
            QVERIFY(modal);
            dialog.open(true);
            QTRY_COMPARE(modal->opacity(), 1.0);
            auto *card = findNamed<QQuickItem>(modal, QStringLiteral("modalCard"));
            for (const QString &code : LocalizationCatalog::languages()) {
                AppLocalization::shared().setCode(code);
                (void)m_window->grabWindow();
                const QRectF shown = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
                if (!QRectF(QPointF(0, 0), QSizeF(area)).contains(shown))
                    faults.append(dialog.modal + u' ' + code + QStringLiteral(": card ") + LayoutFit::rectText(shown));
                for (const QString &fault : LayoutFit::faults(card))
                    faults.append(dialog.modal + u' ' + fault);
            }
            AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
            dialog.open(false);
            QTRY_VERIFY(!modal->isVisible());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // Each manual print mode's explanation opens inside the page area of the smallest window, in
    // every language, its title and text whole.
    void manualModeExplanationsFitTheSmallestWindow()
    {
        auto *page = qobject_cast<QQuickItem *>(showLiveRoomPage(true));
        QVERIFY(page);
        const QSize area = ShellArea::page(ShellArea::smallestWindow);
        m_window->resize(area);
        page->setSize(area);
        (void)m_window->grabWindow();
        QList<QQuickItem *> buttons;
        QList<QQuickItem *> pending{page};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (item->isVisible() && item->objectName() == u"modeHelpButton")
                buttons.append(item);
            pending.append(item->childItems());
        }
        QVERIFY(!buttons.isEmpty());
        QStringList faults;
        for (QQuickItem *button : buttons) {
            auto *popup = findNamed(button, QStringLiteral("modeHelpPopover"));
            QVERIFY(popup);
            QMetaObject::invokeMethod(popup, "open");
            QTRY_VERIFY(popup->property("opened").toBool());
            auto *box = popup->property("background").value<QQuickItem *>();
            QVERIFY(box);
            for (const QString &code : LocalizationCatalog::languages()) {
                AppLocalization::shared().setCode(code);
                (void)m_window->grabWindow();
                const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
                if (!QRectF(QPointF(0, 0), QSizeF(area)).contains(shown))
                    faults.append(code + QStringLiteral(": explanation at ") + LayoutFit::rectText(shown));
                auto *content = popup->property("contentItem").value<QQuickItem *>();
                for (QQuickItem *text : content->childItems()) {
                    const QRectF at = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
                    if (text->property("truncated").toBool() || text->property("contentWidth").toReal() > text->width() + 1 ||
                        !LayoutFit::inside(at, shown))
                        faults.append(code + QStringLiteral(": ") + LayoutFit::describe(text));
                }
            }
            AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
            QMetaObject::invokeMethod(popup, "close");
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // A click on a room's row selects it through the view model; the manual print mode option
    // selects on its title and only explains on its question mark.
    void liveRoomPageAnswersClicks()
    {
        AppState *appState = m_host->appState();
        QObject *page = showLiveRoomsView();
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        QVERIFY(viewModel);
        const auto scriptedRooms = [](QString) -> QCoro::Task<QList<RoomListItem>> {
            QList<RoomListItem> list;
            for (const char *id : {"a", "b"}) {
                RoomListItem room;
                room.id = QString::fromLatin1(id);
                room.roomName = QStringLiteral("直播间 ") + QString::fromLatin1(id);
                room.liveType = QStringLiteral("0");
                list.append(room);
            }
            co_return list;
        };
        viewModel->setRoomPrintConfigReader(LiveRoomDoubles::configFrom());
        viewModel->setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
        appState->applyProfileSnapshot(
            ProfileResponse::fromJson(QJsonDocument::fromJson(R"({"user":{"id":"10001"}})").object()));
        waitForTask(viewModel->loadRooms(true));
        QCOMPARE(viewModel->selectedRoomId(), QStringLiteral("a"));
        auto *list = findNamed<QQuickItem>(page, QStringLiteral("roomListView"));
        QVERIFY(list);
        QQuickItem *second = nullptr;
        QTRY_VERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, second), Q_ARG(int, 1)) &&
                    second);
        clickAt(m_window.get(), findNamed<QQuickItem>(second, QStringLiteral("roomRowCard")));
        QCOMPARE(viewModel->selectedRoomId(), QStringLiteral("b"));
        // Tab reaches a room's card, which shows its ring; Space chooses the room.
        QQuickItem *first = nullptr;
        QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0)) && first);
        auto *firstCard = findNamed<QQuickItem>(first, QStringLiteral("roomRowCard"));
        QVERIFY(firstCard);
        for (int i = 0; i < 80 && m_window->activeFocusItem() != firstCard; ++i)
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QCOMPARE(m_window->activeFocusItem(), firstCard);
        QVERIFY(findNamed<QQuickItem>(firstCard, QStringLiteral("rowFocusRing"))->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QCOMPARE(viewModel->selectedRoomId(), QStringLiteral("a"));

        // The print mode row shows the live's mode and takes the merchant's choice as an enum.
        auto *automatic = findNamed<QQuickItem>(page, QStringLiteral("choice-全自动"));
        auto *manual = findNamed<QQuickItem>(page, QStringLiteral("choice-手动"));
        QVERIFY(automatic && manual);
        QVERIFY(manual->property("active").toBool());
        clickAt(m_window.get(), automatic);
        QCOMPARE(viewModel->printMode(), LivePrintMode::Automatic);
        QTRY_VERIFY(automatic->property("active").toBool());
        clickAt(m_window.get(), manual);
        QCOMPARE(viewModel->printMode(), LivePrintMode::Manual);
        QTRY_VERIFY(manual->property("active").toBool());

        QQmlComponent component(m_engine.get(), viewUrl(QStringLiteral("pages/liveroom/ManualPrintModeOption.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("mode"), QStringLiteral("single")}, {QStringLiteral("title"), QStringLiteral("单数字打印")},
             {QStringLiteral("description"), QStringLiteral("提取弹幕中的第一个数字")}}));
        auto *option = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(option);
        option->setParentItem(m_window->contentItem());
        option->setSize(QSizeF(160, 26));
        QSignalSpy selected(option, SIGNAL(selected(QString)));
        auto *help = findNamed<QQuickItem>(option, QStringLiteral("modeHelpButton"));
        QVERIFY(help);
        QCOMPARE(help->property("helpText").toString(), QStringLiteral("查看单数字打印说明"));
        QTRY_VERIFY(help->width() > 0 && help->isVisible());
        clickAt(m_window.get(), help);
        QCOMPARE(selected.count(), 0);
        QTRY_VERIFY(findNamed(option, QStringLiteral("modeHelpPopover"))->property("visible").toBool());
        QMetaObject::invokeMethod(findNamed(option, QStringLiteral("modeHelpPopover")), "close");
        QTRY_VERIFY(!findNamed(option, QStringLiteral("modeHelpPopover"))->property("visible").toBool());
        clickAt(m_window.get(), option, QPointF(12, 13));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().first().toString(), QStringLiteral("single"));
        object.reset();
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

private:
    // A real update service that found, downloaded and verified a release of the feed double.
    AppUpdateService *publishUpdatePrompt(const QString &notes = QStringLiteral("修复了若干问题"))
    {
        m_updates = std::make_unique<UpdateServiceHarness>();
        m_updates->feed.setNewerRelease(QStringLiteral("2.4.0"), QStringLiteral("118"), notes,
                                        FakeUpdateFeed::debianPackage(QStringLiteral("2.4.0"), QStringLiteral("118")));
        AppUpdateService &service = m_updates->make();
        waitForTask(service.checkAndDownload(true));
        return service.currentPrompt() ? &service : nullptr;
    }

    static void presentLogoutQuestion(std::function<void()> action,
                                      AppConfirmationTone tone = AppConfirmationTone::destructive)
    {
        AppConfirmationCenter::shared().present(QStringLiteral("确认退出登录"), QStringLiteral("退出后需要重新登录，是否继续？"),
                                                QStringLiteral("退出登录"),
                                                QStringLiteral("rectangle.portrait.and.arrow.right"), tone,
                                                std::move(action));
    }

    static void clickAt(QQuickWindow *window, QQuickItem *item, std::optional<QPointF> at = std::nullopt)
    {
        QVERIFY(item);
        const QPointF local = at.value_or(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(local).toPoint());
    }

    static QStringList smokeFiles()
    {
        return {QStringLiteral("LocalLiveTestView.qml"),
                QStringLiteral("Main.qml"),
                QStringLiteral("controls/AccentOutlineButtonStyle.qml"),
                QStringLiteral("controls/AdaptiveHorizontalTable.qml"),
                QStringLiteral("controls/AppConfirmationCancelButtonStyle.qml"),
                QStringLiteral("controls/AppConfirmationPrimaryButtonStyle.qml"),
                QStringLiteral("controls/EmptyPanel.qml"),
                QStringLiteral("controls/ExportSaveDialog.qml"),
                QStringLiteral("controls/LanguagePicker.qml"),
                QStringLiteral("controls/ChoiceGroup.qml"),
                QStringLiteral("controls/FilterBar.qml"),
                QStringLiteral("controls/FocusRing.qml"),
                QStringLiteral("controls/HeldTextField.qml"),
                QStringLiteral("controls/HoverButtonChrome.qml"),
                QStringLiteral("controls/HoverRow.qml"),
                QStringLiteral("controls/InlineTextButtonStyle.qml"),
                QStringLiteral("controls/InspectorWorkspace.qml"),
                QStringLiteral("controls/PaginationButtonStyle.qml"),
                QStringLiteral("controls/PaginationFooter.qml"),
                QStringLiteral("controls/SectionHeading.qml"),
                QStringLiteral("controls/SegmentedChoiceButtonStyle.qml"),
                QStringLiteral("controls/Select.qml"),
                QStringLiteral("controls/SelectableListCard.qml"),
                QStringLiteral("controls/SidebarButtonStyle.qml"),
                QStringLiteral("controls/SingleLineControlBar.qml"),
                QStringLiteral("controls/AppCard.qml"),
                QStringLiteral("controls/PlainComboOption.qml"),
                QStringLiteral("controls/NewRowsButton.qml"),
                QStringLiteral("controls/SymbolImage.qml"),
                QStringLiteral("controls/WebTextInput.qml"),
                QStringLiteral("pages/blacklist/BlacklistTimelineRow.qml"),
                QStringLiteral("pages/blacklist/BlacklistView.qml"),
                QStringLiteral("pages/commentcookietest/CommentCookieTestView.qml"),
                QStringLiteral("pages/dashboard/DashboardView.qml"),
                QStringLiteral("pages/history/LivePrintHistoryDetailPane.qml"),
                QStringLiteral("pages/history/LivePrintHistoryStateIcon.qml"),
                QStringLiteral("pages/history/LivePrintHistoryStatusButton.qml"),
                QStringLiteral("pages/history/LivePrintHistoryWindowView.qml"),
                QStringLiteral("pages/liveroom/LiveRoomsView.qml"),
                QStringLiteral("pages/liveroom/IconCircleButtonStyle.qml"),
                QStringLiteral("pages/liveroom/LiveCommentRow.qml"),
                QStringLiteral("pages/liveroom/LiveCommentsCard.qml"),
                QStringLiteral("pages/liveroom/LiveRoomAddButtonStyle.qml"),
                QStringLiteral("pages/liveroom/LiveRoomEqualizer.qml"),
                QStringLiteral("pages/liveroom/LiveRoomListAvatar.qml"),
                QStringLiteral("pages/liveroom/LiveRoomListPanel.qml"),
                QStringLiteral("pages/liveroom/LiveRoomRow.qml"),
                QStringLiteral("pages/liveroom/LiveRoomSettingsButtonStyle.qml"),
                QStringLiteral("pages/liveroom/LiveStatusPill.qml"),
                QStringLiteral("pages/liveroom/ManualPrintModeOption.qml"),
                QStringLiteral("pages/liveroom/LiveCommentFormatCard.qml"),
                QStringLiteral("pages/liveroom/LiveCommentFormatPicker.qml"),
                QStringLiteral("pages/liveroom/LiveDialogCloseButton.qml"),
                QStringLiteral("pages/liveroom/LiveLabelThumbnail.qml"),
                QStringLiteral("pages/liveroom/LivePickerCard.qml"),
                QStringLiteral("pages/liveroom/LivePickerCardTitle.qml"),
                QStringLiteral("pages/liveroom/LivePrintModeRow.qml"),
                QStringLiteral("pages/liveroom/LiveModeSwitches.qml"),
                QStringLiteral("pages/liveroom/LiveManualModeCard.qml"),
                QStringLiteral("pages/liveroom/LiveAutoSummaryCard.qml"),
                QStringLiteral("pages/liveroom/LivePrinterCard.qml"),
                QStringLiteral("pages/liveroom/LiveRoomSettingsDialog.qml"),
                QStringLiteral("pages/liveroom/LiveSettingsStepper.qml"),
                QStringLiteral("pages/liveroom/LiveTagTemplateCard.qml"),
                QStringLiteral("pages/liveroom/LiveTagTemplatePicker.qml"),
                QStringLiteral("pages/liveroom/LiveInfoCard.qml"),
                QStringLiteral("pages/liveroom/LiveStartOverlay.qml"),
                QStringLiteral("pages/login/LegalLink.qml"),
                QStringLiteral("pages/login/LoginTextField.qml"),
                QStringLiteral("pages/login/LoginView.qml"),
                QStringLiteral("pages/merchantorder/MerchantOrderPrintView.qml"),
                QStringLiteral("pages/merchantorder/MerchantOrderPrintContent.qml"),
                QStringLiteral("pages/merchantorder/MerchantOrderList.qml"),
                QStringLiteral("pages/merchantorder/MerchantOrderRow.qml"),
                QStringLiteral("pages/merchantorder/MerchantShopPickerView.qml"),
                QStringLiteral("pages/merchantorder/MerchantOrderDevelopmentWindow.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkView.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkActionCard.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkBatchPanel.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkCell.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkChip.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkExecutionDialog.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkPreviewCard.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkPreviewTable.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkRulesCard.qml"),
                QStringLiteral("pages/orderremark/OrderRemarkStepMarker.qml"),
                QStringLiteral("pages/pick/PickView.qml"),
                QStringLiteral("pages/pick/PickBatchColumn.qml"),
                QStringLiteral("pages/pick/PickBlacklistDialog.qml"),
                QStringLiteral("pages/pick/PickResetSequenceToggle.qml"),
                QStringLiteral("pages/pick/PickSearchControls.qml"),
                QStringLiteral("pages/pick/PickTagTable.qml"),
                QStringLiteral("pages/dashboard/DashboardBatchesCard.qml"),
                QStringLiteral("pages/dashboard/DashboardBlacklistCard.qml"),
                QStringLiteral("pages/dashboard/DashboardCard.qml"),
                QStringLiteral("pages/dashboard/DashboardRoomsCard.qml"),
                QStringLiteral("pages/dashboard/DashboardSectionTitle.qml"),
                QStringLiteral("pages/dashboard/DashboardTrendCard.qml"),
                QStringLiteral("pages/dashboard/EmptyState.qml"),
                QStringLiteral("pages/dashboard/FilterPillStyle.qml"),
                QStringLiteral("pages/dashboard/OutlineTinyButtonStyle.qml"),
                QStringLiteral("pages/dashboard/PlatformTile.qml"),
                QStringLiteral("pages/dashboard/StatCard.qml"),
                QStringLiteral("pages/dashboard/TabUnderlineButtonStyle.qml"),
                QStringLiteral("pages/orderlabel/OrderCustomizationButtonStyle.qml"),
                QStringLiteral("pages/orderlabel/OrderCustomizationSwitchStyle.qml"),
                QStringLiteral("pages/orderlabel/OrderCustomizationToggleStyle.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelCanvas.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelCanvasElement.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelDevelopmentWindow.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelEditorView.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelElementInspector.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelFontStepper.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelGrid.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelInspectorColumn.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelInspectorPopover.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelMMField.qml"),
                QStringLiteral("pages/orderlabel/OrderLabelTemplatePickerView.qml"),
                QStringLiteral("pages/printerconnection/DriverPageSetupDialog.qml"),
                QStringLiteral("pages/printerconnection/PrinterConnectionBadge.qml"),
                QStringLiteral("pages/printerconnection/PrinterConnectionView.qml"),
                QStringLiteral("pages/printertest/PrinterTestView.qml"),
                QStringLiteral("pages/roomadd/OverseasRoomAddView.qml"),
                QStringLiteral("pages/roomadd/RoomAvatarView.qml"),
                QStringLiteral("pages/profile/ProfileView.qml"),
                QStringLiteral("pages/settings/SettingsView.qml"),
                QStringLiteral("pages/settings/SettingsPalette.qml"),
                QStringLiteral("pages/settings/PrimaryButtonStyle.qml"),
                QStringLiteral("pages/settings/OutlineButtonStyle.qml"),
                QStringLiteral("pages/settings/SettingsTabButtonStyle.qml"),
                QStringLiteral("pages/settings/RoomSettingsEntryButtonStyle.qml"),
                QStringLiteral("pages/settings/SettingsListAddButtonStyle.qml"),
                QStringLiteral("pages/settings/HoverDeleteButtonStyle.qml"),
                QStringLiteral("pages/settings/SettingsSection.qml"),
                QStringLiteral("pages/settings/SettingsBadge.qml"),
                QStringLiteral("pages/settings/SettingsCornerMark.qml"),
                QStringLiteral("pages/settings/SettingsTagPreview.qml"),
                QStringLiteral("pages/settings/SettingsTagTemplateCard.qml"),
                QStringLiteral("pages/settings/SettingsChip.qml"),
                QStringLiteral("pages/settings/SettingsRoomPage.qml"),
                QStringLiteral("pages/settings/SettingsMappingPage.qml"),
                QStringLiteral("pages/settings/SettingsShelfPage.qml"),
                QStringLiteral("pages/settings/SettingsBlacklistPage.qml"),
                QStringLiteral("pages/settings/SettingsTagTemplatesPage.qml"),
                QStringLiteral("pages/settings/SettingsCommentTemplatesPage.qml"),
                QStringLiteral("pages/settings/CommentTabButtonStyle.qml"),
                QStringLiteral("pages/settings/SettingsCommentRulePage.qml"),
                QStringLiteral("pages/settings/SettingsCommentFormatRow.qml"),
                QStringLiteral("pages/settings/SettingsCommentKeywordChip.qml"),
                QStringLiteral("pages/settings/SettingsCommentExamples.qml"),
                QStringLiteral("pages/settings/SettingsCommentExampleGroup.qml"),
                QStringLiteral("pages/settings/SettingsCommentSaveFooter.qml"),
                QStringLiteral("pages/settings/ElementToggleButtonStyle.qml"),
                QStringLiteral("pages/settings/GuideGrid.qml"),
                QStringLiteral("pages/settings/TagCanvasElementView.qml"),
                QStringLiteral("pages/settings/TagElementEditorPopover.qml"),
                QStringLiteral("pages/settings/TagCanvas.qml"),
                QStringLiteral("pages/settings/TagElementLibrary.qml"),
                QStringLiteral("pages/settings/TagSpecificationCard.qml"),
                QStringLiteral("pages/settings/TagPrinterCard.qml"),
                QStringLiteral("pages/settings/SettingsTagEditorPage.qml"),
                QStringLiteral("shell/AppConfirmationOverlay.qml"),
                QStringLiteral("shell/AppModalOverlay.qml"),
                QStringLiteral("shell/ModalScrollArea.qml"),
                QStringLiteral("shell/AppShellView.qml"),
                QStringLiteral("shell/AppSidebar.qml"),
                QStringLiteral("shell/AppToastOverlay.qml"),
                QStringLiteral("shell/AppTopBar.qml"),
                QStringLiteral("shell/AppUpdatePromptOverlay.qml"),
                QStringLiteral("shell/ResponsiveWorkspace.qml"),
                QStringLiteral("shell/RootView.qml"),
                QStringLiteral("shell/RoutePlaceholderPage.qml"),
                QStringLiteral("theme/CorvaneTheme.qml"),
                QStringLiteral("theme/SoftShadow.qml")};
    }

    // An object the loaded view must hold (empty: the view itself is enough).
    static QString smokeCheck(const QString &file)
    {
        static const QHash<QString, QString> checks = {
            {QStringLiteral("shell/AppConfirmationOverlay.qml"), QStringLiteral("confirmationCard")},
            {QStringLiteral("shell/AppUpdatePromptOverlay.qml"), QStringLiteral("updatePromptCard")},
            {QStringLiteral("controls/LanguagePicker.qml"), QStringLiteral("AppLanguagePicker")},
            {QStringLiteral("controls/PaginationFooter.qml"), QStringLiteral("nextPageButton")},
            {QStringLiteral("LocalLiveTestView.qml"), QStringLiteral("localLiveTestView")},
            {QStringLiteral("pages/login/LoginView.qml"), QStringLiteral("signInButton")},
            {QStringLiteral("pages/dashboard/DashboardView.qml"), QStringLiteral("dashboardStatGrid")},
            {QStringLiteral("Main.qml"), QStringLiteral("windowContent")},
            {QStringLiteral("pages/printerconnection/PrinterConnectionBadge.qml"), QStringLiteral("badgeText")},
            {QStringLiteral("pages/printerconnection/PrinterConnectionView.qml"), QStringLiteral("printerPicker")},
            {QStringLiteral("shell/ResponsiveWorkspace.qml"), QStringLiteral("responsiveWorkspace")},
            {QStringLiteral("shell/RootView.qml"), QStringLiteral("rootContent")},
            {QStringLiteral("shell/AppShellView.qml"), QStringLiteral("logoutButton")},
            {QStringLiteral("shell/AppToastOverlay.qml"), QStringLiteral("toastText")},
            {QStringLiteral("pages/liveroom/LiveCommentFormatCard.qml"), QStringLiteral("commentFormatSummary")},
            {QStringLiteral("pages/liveroom/LiveCommentFormatPicker.qml"), QStringLiteral("commentFormatPickerEmpty")},
            {QStringLiteral("pages/liveroom/LivePrintModeRow.qml"), QStringLiteral("printModeChoice")},
            {QStringLiteral("pages/liveroom/LivePrinterCard.qml"), QStringLiteral("livePrinterBadge")},
            {QStringLiteral("pages/liveroom/LiveRoomSettingsDialog.qml"), QStringLiteral("applySettingsButton")},
            {QStringLiteral("pages/liveroom/LiveTagTemplateCard.qml"), QStringLiteral("tagTemplateEmptyState")},
            {QStringLiteral("pages/liveroom/LiveTagTemplatePicker.qml"), QStringLiteral("tagTemplatePickerEmpty")},
            {QStringLiteral("pages/liveroom/LiveLabelThumbnail.qml"), QStringLiteral("labelPicture")},
            {QStringLiteral("pages/liveroom/LiveDialogCloseButton.qml"), QStringLiteral("dialogCloseButton")},
            {QStringLiteral("pages/liveroom/LiveInfoCard.qml"), QStringLiteral("commentStatusPill")},
            {QStringLiteral("pages/liveroom/LiveStartOverlay.qml"), QStringLiteral("liveStartCard")},
            {QStringLiteral("pages/settings/SettingsView.qml"), QStringLiteral("settingsTabStrip")},
            {QStringLiteral("pages/settings/SettingsRoomPage.qml"), QStringLiteral("roomConfigurationHeader")},
        };
        return checks.value(file);
    }

    // Opens the language picker and clicks the language's entry, as the merchant does.
    static void choose(QQuickWindow *window, const QString &code)
    {
        auto *picker = findNamed<QQuickItem>(window, QStringLiteral("AppLanguagePicker"));
        QVERIFY(picker);
        QTest::mouseClick(window, Qt::LeftButton, {}, picker->mapToScene(QPointF(picker->width() / 2, picker->height() / 2)).toPoint());
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = menuEntry(window, code)) && entry->isVisible() && entry->height() > 0);
        QSignalSpy changed(&AppLocalization::shared(), &AppLocalization::codeChanged);
        QTest::mouseClick(window, Qt::LeftButton, {}, entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
        QTRY_VERIFY(changed.count() > 0);
    }

    static QQuickItem *menuEntry(QQuickWindow *window, const QString &code)
    {
        return findNamed<QQuickItem>(window, QStringLiteral("language-") + code);
    }
};

NIMBREL_PAGE_TEST_MAIN(TestUi)

} // namespace tst_ui

#include "tst_ui.moc"
