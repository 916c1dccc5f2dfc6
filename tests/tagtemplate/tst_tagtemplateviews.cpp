// The tag template tab drawn headless against the back-end double: real mouse input carries a
// library row onto the canvas and drags elements (upright and at 180°), pictures of the tab for a
// person to look at, and every text inside its box in all twelve languages.
#include "fakes/FakeBackend.h"
#include "support/LayoutFit.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "printing/transport/NativePrinterService.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/settings/NativeSettingsScreen.h"
#include "ui/pages/settings/NativeTagTemplateEditor.h"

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

// Delegates have no object parent, so the search walks the visual tree.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}
} // namespace

class TestTagTemplateViews : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    FakeBackend m_backend;
    QJsonObject m_fixture;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_view;
    PageActivationState m_activation;
    QQuickItem *m_page = nullptr;

    // The settings screen where the shell puts it, on its tag tab with the first template open.
    bool showTagTab(QSize size)
    {
        m_view.reset();
        m_window.reset();
        m_engine = std::make_unique<QQmlEngine>();
        CatalogTranslator::installLiveTranslation(*m_engine);
        QQmlComponent component(m_engine.get(), QUrl(u"qrc:/Nimbrel/pages/settings/NativeSettingsView.qml"_s));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        m_activation.setActive(false);
        m_view.reset(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())}, {u"activation"_s, QVariant::fromValue(&m_activation)}}));
        m_page = qobject_cast<QQuickItem *>(m_view.get());
        if (!m_page)
            return false;
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        m_page->setParentItem(m_window->contentItem());
        m_page->setPosition(QPointF(252, 64));
        m_page->setSize(QSizeF(size.width() - 252, size.height() - 64));
        m_window->show();
        m_activation.setActive(true);
        NativeSettingsViewModel *vm = model();
        if (!QTest::qWaitFor([&] { return vm->hasLoaded() && !vm->isLoading(); }, 20000))
            return false;
        screen()->selectSettingsTab(u"tag"_s);
        return QTest::qWaitFor(
            [&] {
                return vm->activeTab() == NativeSettingsTab::tag
                    && (vm->tagTemplates().isEmpty() || editor()->holdsLoadedTemplate())
                    && item(u"tagCanvasLabel"_s);
            },
            20000);
    }

    NativeSettingsScreen *screen() { return m_page->property("screen").value<NativeSettingsScreen *>(); }
    NativeSettingsViewModel *model() { return screen()->model(); }
    NativeTagTemplateEditor *editor() { return model()->tagEditor(); }
    QQuickItem *item(const QString &name) { return findItem(m_window->contentItem(), name); }

    void shoot(const QString &name)
    {
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        const QImage picture = m_window->grabWindow();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(folder + u"/tagtemplate-"_s + name + u".png"_s));
    }

    // Presses at `from`, moves in `steps` equal steps to `to`, releases there; with `overCanvas`
    // the release waits until the canvas reports the drag over it.
    void drag(QPoint from, QPoint to, int steps, bool overCanvas = false)
    {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(m_window.get(), from + (to - from) * i / steps);
        if (overCanvas) {
            QTRY_VERIFY(editor()->isDropTarget());
        }
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to);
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
        m_fixture = FakeBackend::defaultFixture();
        QVERIFY(m_backend.start(m_fixture));
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(m_app->isSignedIn());
    }

    void init()
    {
        capturedQmlWarnings.clear();
        m_backend.state() = m_fixture;
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        qInstallMessageHandler(previousHandler);
    }

    // A library row carried onto the canvas lands with its visible box centred on the pointer;
    // on a label printed at 180° the element lies where the turned label shows it.
    void libraryRowDropsOnTheCanvas_data()
    {
        QTest::addColumn<bool>("turned");
        QTest::newRow("upright") << false;
        QTest::newRow("180°") << true;
    }

    void libraryRowDropsOnTheCanvas()
    {
        QFETCH(bool, turned);
        QVERIFY(showTagTab(QSize(1512, 1120)));
        editor()->startNew();
        if (turned)
            editor()->setRotate(180);
        (void)m_window->grabWindow(); // lays the page out: positions below are what shows
        QQuickItem *row = item(u"tagLibraryRow-SHELF_NUMBER"_s);
        QQuickItem *label = item(u"tagCanvasLabel"_s);
        QVERIFY(row && label);
        const qsizetype before = model()->tagLayout().elements.size();
        // A point in the label's upper half, as the merchant sees it.
        const QPointF local(label->width() * 0.5, label->height() * 0.35);
        drag(centreOf(row), label->mapToScene(local).toPoint(), 12, true);
        QTRY_COMPARE(model()->tagLayout().elements.size(), before + 1);
        const NativeTagElement added = model()->tagLayout().elements.last();
        QCOMPARE(added.tagElementType, u"SHELF_NUMBER"_s);
        QVERIFY(!editor()->isDropTarget());
        // Its box on screen is centred on the pointer, whichever way the label is turned.
        const QVariantMap shown = editor()->elementRows().last().toMap();
        QRectF box(shown.value(u"x"_s).toDouble(), shown.value(u"y"_s).toDouble(), shown.value(u"width"_s).toDouble(),
                   shown.value(u"height"_s).toDouble());
        if (turned)
            box = QRectF(label->width() - box.right(), label->height() - box.bottom(), box.width(), box.height());
        const QPointF pointer = label->mapFromScene(label->mapToScene(local).toPoint());
        QVERIFY2(std::abs(box.center().x() - pointer.x()) < 1.5 && std::abs(box.center().y() - pointer.y()) < 1.5,
                 qPrintable(u"box centre %1,%2 pointer %3,%4"_s.arg(box.center().x()).arg(box.center().y())
                                .arg(pointer.x()).arg(pointer.y())));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // 2.9 points is a click that opens the editor; 50 points right on a 180° label moves the
    // element 50 points left in print orientation. A drag of 30 steps rasterises nothing.
    void elementClickAndDrag()
    {
        QVERIFY(showTagTab(QSize(1512, 1120)));
        editor()->startNew();
        editor()->setRotate(180);
        const NativeTagElement first = model()->tagLayout().elements.at(1);
        // Away from the edges, so that a 50-point move is not stopped by the clamp.
        editor()->moveElement(first.id, QSizeF(editor()->canvasWidth() / 2, 0),
                              QSizeF(editor()->canvasWidth(), editor()->canvasHeight()));
        const QString id = first.id.toString(QUuid::WithoutBraces);
        (void)m_window->grabWindow(); // lays the page out: positions below are what shows
        QQuickItem *element = item(u"tagElement-"_s + id);
        QVERIFY(element);
        const QPoint at = centreOf(element);
        drag(at, at + QPoint(2, 2), 1);
        QTRY_COMPARE(editor()->editingElementId(), std::optional<QUuid>(first.id));
        QCOMPARE(item(u"tagElement-"_s + id), element); // the view outlives the click
        QTRY_VERIFY(item(u"fontSizeSlider"_s));
        // Escape closes it.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!editor()->editingElementId());

        const double x = model()->tagLayout().elements.at(1).x;
        const quint64 rasters = NativeTagRasterPreview::rasterizationCount();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at);
        for (int i = 1; i <= 30; ++i)
            QTest::mouseMove(m_window.get(), at + QPoint(50 * i / 30, 0));
        // While dragging the element follows the pointer on screen and the model is untouched.
        QCOMPARE(model()->tagLayout().elements.at(1).x, x);
        QCOMPARE(centreOf(element), at + QPoint(50, 0));
        QCOMPARE(NativeTagRasterPreview::rasterizationCount(), rasters);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at + QPoint(50, 0));
        QTRY_VERIFY(model()->tagLayout().elements.at(1).x < x);
        const double moved = (x - model()->tagLayout().elements.at(1).x) * editor()->canvasWidth();
        QVERIFY2(std::abs(moved - 50) < 1e-6, qPrintable(QString::number(moved)));
        QVERIFY(!editor()->editingElementId());
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    // Pictures for a person to look at: a template with its elements, turned, with an element's
    // editor open, in print-queue mode, and with no templates at all.
    void rendersTheTab()
    {
        waitForTask(NativePrinterService::shared().setConnectionMode(NativePrinterConnectionMode::usb));
        QVERIFY(showTagTab(QSize(1512, 1120)));
        QCOMPARE(model()->editingTagTemplateId(), u"tpl-1"_s);
        shoot(u"elements"_s);
        // The two size fields sit side by side on one line of the label card.
        QQuickItem *width = item(u"tagWidthField"_s);
        QQuickItem *height = item(u"tagHeightField"_s);
        QVERIFY(width && height);
        QCOMPARE(width->mapToScene(QPointF(0, 0)).y(), height->mapToScene(QPointF(0, 0)).y());
        editor()->setRotate(180);
        shoot(u"rotated"_s);
        editor()->setRotate(0);
        editor()->setEditingElementId(model()->tagLayout().elements.first().id);
        QTRY_VERIFY(item(u"fontSizeSlider"_s));
        shoot(u"popover"_s);
        editor()->setEditingElementId(std::nullopt);
        waitForTask(NativePrinterService::shared().setConnectionMode(NativePrinterConnectionMode::driver));
        QTRY_VERIFY(!item(u"tagDpiRow"_s)->isVisible());
        QVERIFY(item(u"tagRotationRow"_s)->isVisible());
        shoot(u"driver"_s);
        waitForTask(NativePrinterService::shared().setConnectionMode(NativePrinterConnectionMode::usb));
        m_backend.state().insert(u"tagTemplates"_s, QJsonArray());
        waitForTask(model()->load(true));
        QTRY_COMPARE(editor()->templateCount(), 0);
        QVERIFY(model()->editingTagTemplateId().isEmpty());
        shoot(u"empty"_s);
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    void everyLanguageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1512x1120") << QSize(1512, 1120);
        QTest::newRow("1180x760") << QSize(1180, 760);
    }

    void everyLanguageFits()
    {
        QFETCH(QSize, size);
        QVERIFY(showTagTab(size));
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QImage picture = m_window->grabWindow();
            QVERIFY(picture.save(folder + u"/tagtemplate-%1x%2-%3.png"_s.arg(size.width()).arg(size.height()).arg(code)));
            for (const QString &fault : LayoutFit::faults(m_page))
                faults.append(code + u": "_s + fault);
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }
};

QTEST_MAIN(TestTagTemplateViews)
#include "tst_tagtemplateviews.moc"
