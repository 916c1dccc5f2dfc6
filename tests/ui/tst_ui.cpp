// The views of the Nimbrel QML module, loaded headless as the application loads them: every view
// must load without a single QML warning, the whole window must come up on the sign-in page, and
// a language change must re-translate the visible texts in place.

#include "MemoryTokenStore.h"
#include "app/KeyringGuard.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "platform/BundleInfo.h"
#include "ui/CatalogTranslator.h"
#include "ui/MainWindowController.h"
#include "ui/NativeRootHost.h"
#include "ui/SystemSymbols.h"

#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRawFont>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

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
    NativeRootHost *m_host = nullptr;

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
            if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitFor([&frames] { return frames.count() > 0; }))
                qWarning() << "the view's window never drew a frame";
        }
        m_view = std::move(object);
        return m_view.get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("NIMBREL_KEYCHAIN_SERVICE", uniqueKeychainService().toUtf8());
        previousHandler = qInstallMessageHandler(recordQmlWarnings);
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY(LocalizationCatalog::shared().isLoaded());
    }

    void init()
    {
        capturedQmlWarnings.clear();
        m_engine = std::make_unique<QQmlEngine>();
        CatalogTranslator::installLiveTranslation(*m_engine);
        m_host = new NativeRootHost(std::make_shared<MemoryTokenStore>(), m_engine.get());
    }

    void cleanup()
    {
        // A pending action may hold a function of the engine that is about to go.
        AppConfirmationCenter::shared().cancel();
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        AppToastCenter::shared().dismiss();
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Every QML file of the module has its row below, so a new view cannot skip the smoke test.
    void everyViewHasASmokeRow()
    {
        QStringList files = QDir(QStringLiteral(":/Nimbrel")).entryList({QStringLiteral("*.qml")}, QDir::Files);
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
        if (file == u"LoginView.qml") {
            properties.insert(QStringLiteral("appState"), QVariant::fromValue(m_host->appState()));
        } else if (file == u"ShellPlaceholder.qml") {
            properties.insert(QStringLiteral("appState"), QVariant::fromValue(m_host->appState()));
            properties.insert(QStringLiteral("navigation"), QVariant::fromValue(m_host->navigation()));
        } else if (file == u"LegalLink.qml") {
            properties.insert(QStringLiteral("text"), QStringLiteral("《用户协议》"));
        } else if (file == u"ToastOverlay.qml") {
            AppToastCenter::shared().show(QStringLiteral("请输入账号"), AppToastKind::error);
        } else if (file == u"AppConfirmationOverlay.qml") {
            presentLogoutQuestion([] {});
        } else if (file == u"SymbolImage.qml") {
            properties.insert(QStringLiteral("name"), QStringLiteral("xmark"));
        } else if (file == u"MacInlineTextButtonStyle.qml") {
            properties.insert(QStringLiteral("symbol"), QStringLiteral("xmark"));
        }
        QObject *view = nullptr;
        if (file == u"CorvaneTheme.qml") {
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

    // The application-wide layers lie above the content, back to front: toast, update prompt,
    // confirmation; the update prompt shows nothing while the updater offers no update.
    void rootViewStacksItsOverlays()
    {
        QObject *view = show(viewUrl(QStringLiteral("RootView.qml")));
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
    // itself, which answers nothing.
    void confirmationOverTheSignInPage_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Return confirms") << QStringLiteral("Return") << false << true;
        QTest::newRow("Enter confirms") << QStringLiteral("Enter") << false << true;
        QTest::newRow("Escape cancels") << QStringLiteral("Escape") << false << false;
        QTest::newRow("confirm button") << QStringLiteral("confirmationConfirmButton") << false << true;
        QTest::newRow("cancel button") << QStringLiteral("confirmationCancelButton") << false << false;
        QTest::newRow("close mark") << QStringLiteral("confirmationCloseButton") << false << false;
        QTest::newRow("backdrop cancels") << QStringLiteral("backdrop") << false << false;
        QTest::newRow("card answers nothing") << QStringLiteral("card") << true << false;
    }

    void confirmationOverTheSignInPage()
    {
        QFETCH(QString, input);
        QFETCH(bool, pending);
        QFETCH(bool, confirmed);
        auto *window = qobject_cast<QQuickWindow *>(show(viewUrl(QStringLiteral("Main.qml"))));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("loginView")), 20000);
        int runs = 0;
        presentLogoutQuestion([&runs] { ++runs; });
        auto *card = findNamed<QQuickItem>(window, QStringLiteral("confirmationCard"));
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible() && card->parentItem()->scale() == 1.0
                    && card->parentItem()->parentItem()->opacity() == 1.0);
        QCOMPARE(card->width(), 420.0);
        QCOMPARE(findNamed(window, QStringLiteral("confirmationTitle"))->property("text").toString(),
                 QStringLiteral("确认退出登录"));

        if (input == u"Return")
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
        if (!app.waitForFinished(120000)) {
            app.kill();
            app.waitForFinished();
            QFAIL("the smoke run did not end");
        }
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        const QStringList lines = QString::fromUtf8(app.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(app.exitCode(), 0);
        QStringList markers;
        QString bundlePath;
        for (const QString &line : lines) {
            if (line.startsWith(u"resource_bundle_path=")) {
                bundlePath = line.mid(21);
                markers.append(QStringLiteral("resource_bundle_path="));
            } else if (line.startsWith(u"route_smoke_")) {
                markers.append(line);
            }
        }
        QCOMPARE(markers, QStringList({QStringLiteral("resource_bundle_path="), QStringLiteral("route_smoke_cold_start"),
                                       QStringLiteral("route_smoke_cold_end"), QStringLiteral("route_smoke_cached_start"),
                                       QStringLiteral("route_smoke_cached_end")}));
        QVERIFY(bundlePath.endsWith(u"/NimbrelClientMac_NimbrelClientMac.bundle"));
        QVERIFY(QFileInfo(bundlePath + QStringLiteral("/PlatformLogos/platform-tiktok.png")).isFile());
    }

private:
    static void presentLogoutQuestion(std::function<void()> action)
    {
        AppConfirmationCenter::shared().present(QStringLiteral("确认退出登录"), QStringLiteral("退出后需要重新登录，是否继续？"),
                                                QStringLiteral("退出登录"),
                                                QStringLiteral("rectangle.portrait.and.arrow.right"),
                                                AppConfirmationTone::destructive, std::move(action));
    }

    static void clickAt(QQuickWindow *window, QQuickItem *item, std::optional<QPointF> at = std::nullopt)
    {
        QVERIFY(item);
        const QPointF local = at.value_or(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(local).toPoint());
    }

    static QStringList smokeFiles()
    {
        return {QStringLiteral("AppConfirmationCancelButtonStyle.qml"),
                QStringLiteral("AppConfirmationOverlay.qml"),
                QStringLiteral("AppConfirmationPrimaryButtonStyle.qml"),
                QStringLiteral("AppUpdatePromptOverlay.qml"),
                QStringLiteral("CorvaneTheme.qml"),
                QStringLiteral("DriverPageSetupDialog.qml"),
                QStringLiteral("LanguagePicker.qml"),
                QStringLiteral("LegalLink.qml"),
                QStringLiteral("LocalLiveTestView.qml"),
                QStringLiteral("LoginTextField.qml"),
                QStringLiteral("LoginView.qml"),
                QStringLiteral("MacHoverButtonChrome.qml"),
                QStringLiteral("MacInlineTextButtonStyle.qml"),
                QStringLiteral("Main.qml"),
                QStringLiteral("PrinterConnectionBadge.qml"),
                QStringLiteral("PrinterConnectionView.qml"),
                QStringLiteral("ResponsiveWorkspace.qml"),
                QStringLiteral("RootView.qml"),
                QStringLiteral("ShellPlaceholder.qml"),
                QStringLiteral("SoftShadow.qml"),
                QStringLiteral("SymbolImage.qml"),
                QStringLiteral("ToastOverlay.qml")};
    }

    // An object the loaded view must hold (empty: the view itself is enough).
    static QString smokeCheck(const QString &file)
    {
        static const QHash<QString, QString> checks = {
            {QStringLiteral("AppConfirmationOverlay.qml"), QStringLiteral("confirmationCard")},
            {QStringLiteral("AppUpdatePromptOverlay.qml"), QStringLiteral("updatePromptBackdrop")},
            {QStringLiteral("LanguagePicker.qml"), QStringLiteral("AppLanguagePicker")},
            {QStringLiteral("LocalLiveTestView.qml"), QStringLiteral("localLiveTestView")},
            {QStringLiteral("LoginView.qml"), QStringLiteral("signInButton")},
            {QStringLiteral("Main.qml"), QStringLiteral("windowContent")},
            {QStringLiteral("PrinterConnectionBadge.qml"), QStringLiteral("badgeText")},
            {QStringLiteral("PrinterConnectionView.qml"), QStringLiteral("printerPicker")},
            {QStringLiteral("ResponsiveWorkspace.qml"), QStringLiteral("responsiveWorkspace")},
            {QStringLiteral("RootView.qml"), QStringLiteral("rootContent")},
            {QStringLiteral("ShellPlaceholder.qml"), QStringLiteral("logoutButton")},
            {QStringLiteral("ToastOverlay.qml"), QStringLiteral("toastText")},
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

QTEST_MAIN(TestUi)
#include "tst_ui.moc"
