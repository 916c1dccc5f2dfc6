// The template picker and the editor drawn headless to PNG files under the build folder, for a
// person to look at, with the check that no text leaves its box in any language; and the editor
// driven by real mouse input: a library row dragged onto the canvas, then an element and a handle.

#include "OrderLabelEditorFixture.h"

#include "OrderLabelEditorScreen.h"
#include "OrderLabelTemplatePickerModel.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "app/UnsavedWork.h"
#include "support/ChineseFixtures.h"
#include "support/KeyTyping.h"
#include "support/LayoutFit.h"
#include "ui/ApplicationKeys.h"
#include "ui/CatalogTranslator.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_orderlabelviews {

namespace {
const QString kUser = QStringLiteral("demo");

} // namespace

class TestOrderLabelViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's own names, drawn on the English page.
        ChineseFixtures::allowOnEnglishPages({QStringLiteral("大件"), QStringLiteral("日常发货 100×150")});
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(m_backend.start());
        m_client.emplace(signedInClient(m_backend));
    }

    void pickerWithSyncBannerAndStaleWarning_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh-Hans") << "zh-Hans";
        QTest::newRow("en") << "en";
    }
    void pickerWithSyncBannerAndStaleWarning()
    {
        QFETCH(QString, language);
        AppLocalization::shared().setCode(language);
        OrderLabelLocalStore store(UserDefaults::standard());
        store.saveTemplates({{QStringLiteral("t1"), QStringLiteral("日常发货 60×40"), layoutText(rowsLayout(60000, 40000)), 3, std::nullopt},
                             {QStringLiteral("t2"), QStringLiteral("大件 100×150"), layoutText(rowsLayout(100000, 150000)), 1, std::nullopt},
                             {QStringLiteral("t3"), QStringLiteral("旧版本模板"), QStringLiteral("{not json"), 1, std::nullopt}},
                            kUser);
        OrderLabelOutputPreference bound;
        bound.templateID = QStringLiteral("deleted");
        store.saveShopOutput(bound, kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"));
        m_backend.script("/app/cvOrderPrintTemplate/list", FakeBackend::fail(500, QStringLiteral("服务繁忙，请稍后再试")));

        PrinterDoubles printers;
        OrderLabelEditorModel model(store, printers.operations(), m_sessions);
        waitForTask(model.activate(kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"), *m_client, std::nullopt));
        QVERIFY(model.syncError());
        OrderLabelTemplatePickerModel picker(model);
        picker.shown();
        picker.setHover(true, QStringLiteral("t2"));
        QVERIFY(picker.showsStaleWarning());

        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/orderlabel/OrderLabelTemplatePickerView.qml")));
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("picker"), QVariant::fromValue(&picker)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(item);
        QQuickWindow window;
        window.setColor(QColor(236, 238, 241));
        window.resize(760, 600);
        item->setParentItem(window.contentItem());
        item->setPosition({20, 20});
        item->setSize({720, 560});
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 20000);
        for (const char *name : {"orderPickerSyncBanner", "orderPickerStaleWarning", "orderPickerCard-t3", "orderPickerApply"})
            QVERIFY2(findItem(item, QString::fromLatin1(name)), name);
        QVERIFY(findItem(item, QStringLiteral("orderPickerSyncBanner"))->isVisible());
        QVERIFY(findItem(item, QStringLiteral("orderPickerStaleWarning"))->isVisible());
        QVERIFY(!findItem(item, QStringLiteral("orderPickerCard-t3"))->isEnabled());
        QVERIFY(!findItem(item, QStringLiteral("orderPickerApply"))->isEnabled());
        // The usable cards' thumbnails arrive off the UI thread.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(item) == 2, 20000);
        // grabWindow draws a fresh frame with the pictures in it.
        const QImage image = window.grabWindow();
        QVERIFY(!image.isNull());
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/orderlabel-picker-") + language + QStringLiteral(".png")));
    }

    void editorInEveryLanguage_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QSize>("size");
        // "lowTable": the table near the label's foot, whose inspector must still fit the window.
        // "connected": the printer card's buttons with the picked printer connected.
        for (const char *state : {"empty", "handles", "text", "table", "lowTable", "previewError", "connected"})
            QTest::newRow(state) << QString::fromLatin1(state) << QSize(1180, 760);
        // The large window: the states whose pop-up or columns change with the room.
        for (const char *state : {"handles", "text", "table"})
            QTest::newRow(qPrintable(QStringLiteral("%1 1512x1120").arg(QLatin1String(state))))
                << QString::fromLatin1(state) << QSize(1512, 1120);
    }
    void editorInEveryLanguage()
    {
        QFETCH(QString, state);
        QFETCH(QSize, size);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        m_backend.state() = FakeBackend::defaultFixture();
        OrderLabelLayout layout = rowsLayout(100000, 150000);
        layout.elements[0].prefix = QStringLiteral("Order No.");
        OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 100000, 150000, identity);
        table.yUm = state == u"lowTable" ? 85000 : 40000;
        layout.elements.append(table);
        if (state != u"empty") {
            QJsonArray list{templateOf("t1", "日常发货 100×150", layout, 2).toJson(),
                            templateOf("t2", "大件", rowsLayout(60000, 40000), 1).toJson()};
            m_backend.state().insert(QStringLiteral("orderLabelTemplates"), QJsonObject{{kUser, list}});
        }
        forgetLocalCopies();
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(),
                                    m_sessions);
        waitForTask(model.activateManagement(kUser, *m_client));
        if (state == u"connected") {
            printers.listing.devices = {usbDevice(QStringLiteral("usb:1"), QStringLiteral("Label USB"))};
            waitForTask(model.refreshPrinters());
            model.setSelectedPrinterID(QStringLiteral("usb:1"));
            waitForTask(model.connectPrinter());
            QVERIFY(!model.connectedPrinterID().isEmpty());
        }
        EditorRig rig(model, size);
        QVERIFY2(rig.item, qPrintable(rig.error));
        const QList<OrderLabelElement> elements = model.layout().elements;
        // The element whose inspector is shown, if any.
        QString inspected;
        if (state == u"handles")
            model.selectElement(elements.first().id);
        else if (state == u"text")
            inspected = elements.first().id;
        else if (state == u"table" || state == u"lowTable")
            inspected = elements.last().id;
        if (!inspected.isEmpty())
            model.inspectElement(inspected);
        else if (state == u"previewError") {
            // A page past 300 mm cannot be previewed; the boxes then show their titles.
            OrderLabelLayout broken = model.layout();
            broken.heightUm = 310000;
            model.setLayout(broken);
            QTRY_VERIFY_WITH_TIMEOUT(model.previewError().has_value(), 20000);
        }
        if (state != u"previewError")
            QTRY_VERIFY_WITH_TIMEOUT(!model.previewImage().isNull(), 20000);
        if (state == u"text" || state == u"table" || state == u"lowTable")
            QTRY_VERIFY(findItem(rig.window.contentItem(), QStringLiteral("orderLabelElementInspector")));

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + QStringLiteral("/fit");
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        const int cards = int(model.templates().size());
        for (const QString &code : LocalizationCatalog::languages()) {
            QSignalSpy previews(&model, &OrderLabelEditorModel::previewPublished);
            AppLocalization::shared().setCode(code);
            // The preview and the thumbnails are drawn again with the language's sample texts.
            if (state != u"previewError")
                QTRY_VERIFY_WITH_TIMEOUT(previews.count() > 0, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(thumbnailsShown(rig.window.contentItem()), cards, 20000);
            // The merchant opens the inspector in the language already chosen: laid out from the
            // start in it, not re-laid out by a language switch (which settled what a first
            // layout left overlapping).
            if (!inspected.isEmpty()) {
                model.closeInspector();
                QTRY_VERIFY(!findItem(rig.window.contentItem(), QStringLiteral("orderLabelElementInspector")));
                model.inspectElement(inspected);
                QTRY_VERIFY(findItem(rig.window.contentItem(), QStringLiteral("orderLabelElementInspector")));
            }
            const QImage picture = rig.window.grabWindow();
            QVERIFY(picture.save(folder + QStringLiteral("/orderlabel-editor-%1-%2x%3-%4.png").arg(state).arg(size.width()).arg(size.height()).arg(code)));
            for (const QString &fault : LayoutFit::faults(rig.window.contentItem()))
                faults.append(code + QStringLiteral(": ") + fault);
            // The inspector floats in a pop-up, which the window's walk takes as one control: its
            // own texts are checked from it, and the whole card, at its full height, must lie inside
            // the window (a box low on the label moves it up rather than cutting it at the edge).
            if (QQuickItem *inspector = findItem(rig.window.contentItem(), QStringLiteral("orderLabelElementInspector"))) {
                for (const QString &fault : LayoutFit::faults(inspector))
                    faults.append(code + QStringLiteral(" inspector: ") + fault);
                const QRectF card = LayoutFit::box(inspector);
                if (!LayoutFit::inside(card, LayoutFit::box(rig.window.contentItem()).adjusted(8, 8, -8, -8)) ||
                    inspector->height() < inspector->implicitHeight() - LayoutFit::tolerance)
                    faults.append(code + QStringLiteral(": the inspector ") + LayoutFit::rectText(card) +
                                  QStringLiteral(" is cut by the window, %1 high").arg(inspector->implicitHeight()));
            }
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Real mouse input: the model is written once per gesture, on release.
    void dragsWriteTheModelOnRelease()
    {
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(),
                                    m_sessions);
        OrderLabelLayout empty;
        empty.widthUm = 100000;
        empty.heightUm = 150000;
        model.setLayout(empty);
        EditorRig rig(model);
        QVERIFY2(rig.item, qPrintable(rig.error));
        QQuickItem *root = rig.window.contentItem();
        QQuickItem *row = findItem(root, QStringLiteral("libraryRow-ORDER_ID"));
        QQuickItem *canvas = findItem(root, QStringLiteral("orderLabelCanvas"));
        QVERIFY(row && canvas);
        QSignalSpy writes(&model, &OrderLabelEditorModel::layoutChanged);

        // A library row onto the canvas: the element is centred on the drop point.
        const QPoint from = centre(row);
        const QPoint to = canvas->mapToScene(QPointF(120, 200)).toPoint();
        drag(rig.window, from, to);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(model.layout().elements.size(), 1);
        const OrderLabelElement added = model.layout().elements.first();
        QCOMPARE(added.source, std::optional<OrderLabelField>(OrderLabelField::ORDER_ID));
        QVERIFY(qAbs(double(added.xUm + added.widthUm / 2) - 120 / OrderLabelEditorModel::pointsPerMicrometre) < 1000
                || added.xUm == 0);
        QVERIFY(qAbs(double(added.yUm + added.heightUm / 2) - 200 / OrderLabelEditorModel::pointsPerMicrometre) < 1000);

        // The element itself: nothing is written while it moves.
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = findItem(root, QStringLiteral("canvasElement-") + added.id)));
        const QPoint grab = centre(box);
        drag(rig.window, grab, grab + QPoint(38, 19), [&] { QCOMPARE(writes.count(), 1); });
        QCOMPARE(writes.count(), 2);
        const OrderLabelElement moved = *model.element(added.id);
        const double f = OrderLabelEditorModel::pointsPerMicrometre;
        QCOMPARE(moved.xUm, OrderLabelEditorModel::snap(double(added.xUm) + 38 / f));
        QCOMPARE(moved.yUm, OrderLabelEditorModel::snap(double(added.yUm) + 19 / f));

        // A handle of the selected element.
        QQuickItem *handle = findItem(box, QStringLiteral("handle-bottom"));
        QVERIFY(handle && handle->isVisible());
        const QPoint edge = centre(handle);
        drag(rig.window, edge, edge + QPoint(0, 38), [&] { QCOMPARE(writes.count(), 2); });
        QCOMPARE(writes.count(), 3);
        const OrderLabelElement expected = OrderLabelCanvasGeometry::resizedElement(
            moved, QSizeF(0, 38), OrderLabelResizeHandle::bottom, model.layout(), 0, 203);
        QCOMPARE(model.element(added.id)->heightUm, expected.heightUm);
        QVERIFY(expected.heightUm > moved.heightUm);
    }

    // A fixed text that draws nothing prints nothing and the page around it renders; on the canvas
    // its box stays outlined, so it can be found and clicked open.
    void fixedTextThatDrawsNothingKeepsABox_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("interlinear anchor") << QStringLiteral("\uFFF9");
        QTest::newRow("object replacement") << QStringLiteral("\uFFFC");
        QTest::newRow("byte order mark") << QStringLiteral("\uFEFF");
        QTest::newRow("tag characters") << QStringLiteral("\U000E0001\U000E0041\U000E007F");
    }
    void fixedTextThatDrawsNothingKeepsABox()
    {
        QFETCH(QString, value);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(),
                                    m_sessions);
        OrderLabelLayout layout;
        layout.widthUm = 100000;
        layout.heightUm = 150000;
        OrderLabelElement blank;
        blank.source = OrderLabelField::STATIC;
        blank.text = value;
        blank.xUm = 20000;
        blank.yUm = 40000;
        blank.widthUm = 40000;
        blank.heightUm = 10000;
        layout.elements = {blank};
        model.setLayout(layout);
        EditorRig rig(model);
        QVERIFY2(rig.item, qPrintable(rig.error));
        QTRY_VERIFY(!model.previewImage().isNull());
        QCOMPARE(model.previewErrorText(), QString());
        QQuickItem *root = rig.window.contentItem();
        QQuickItem *box = findItem(root, QStringLiteral("canvasElement-") + blank.id);
        QVERIFY(box && box->width() > 10 && box->height() > 10);
        const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QImage picture = rig.window.grabWindow();
        QVERIFY(QDir().mkpath(QStringLiteral(NIMBREL_SCREENSHOT_DIR)));
        picture.save(QStringLiteral(NIMBREL_SCREENSHOT_DIR "/orderlabel-blank-text-%1.png")
                         .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
        const qreal ratio = picture.devicePixelRatio();
        // The outline's left edge: every row of it darker than the white paper.
        const int x = int(std::floor(shown.left() * ratio));
        int outlined = 0, rows = 0;
        for (int y = int((shown.top() + 3) * ratio); y < int((shown.bottom() - 3) * ratio); ++y, ++rows) {
            if (qGray(picture.pixel(x, y)) < 235)
                ++outlined;
        }
        QVERIFY2(rows > 0 && outlined == rows, qPrintable(QStringLiteral("%1 of %2 at %3 in %4")
                                                              .arg(outlined).arg(rows).arg(x).arg(LayoutFit::rectText(shown))));
        QTest::mouseClick(&rig.window, Qt::LeftButton, {}, centre(box));
        QCOMPARE(model.inspectingElementID(), std::optional<QString>(blank.id));
    }

    // A custom text takes no more than the 2,000 characters the template keeps, pasted or typed
    // (a flag counts as one); the canvas's message quotes a short title of it, a few lines at
    // most, and the canvas stays in view with the element on it to open again.
    void customTextTakesNoMoreThanTheTemplateKeeps_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // How the message quotes it.
        QTest::addColumn<QString>("title");
        const QString limit = QString(2000, QChar(u'字'));
        QString flags;
        for (int i = 0; i < 2001; ++i)
            flags += QStringLiteral("🇸🇬");
        QTest::newRow("pasted past the limit") << QStringLiteral("小店专用") << limit + QStringLiteral("多出来的字") << QString() << limit
                                               << QString(24, QChar(u'字')) + QStringLiteral("…");
        QTest::newRow("flags pasted past the limit") << QStringLiteral("小店专用") << flags << QString() << flags.left(flags.size() - 4)
                                                     << flags.left(24 * 4) + QStringLiteral("…");
        QTest::newRow("typed at the limit") << limit << QString() << QStringLiteral("x") << limit << QString(24, QChar(u'字')) + QStringLiteral("…");
    }
    void customTextTakesNoMoreThanTheTemplateKeeps()
    {
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, title);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        OrderLabelLayout layout;
        layout.widthUm = 100000;
        layout.heightUm = 150000;
        OrderLabelElement own;
        own.source = OrderLabelField::STATIC;
        own.text = before;
        own.xUm = 20000;
        own.yUm = 40000;
        own.widthUm = 40000;
        own.heightUm = 10000;
        layout.elements = {own};
        model.setLayout(layout);
        EditorRig rig(model);
        QVERIFY2(rig.item, qPrintable(rig.error));
        QQuickItem *inspector = openedInspector(rig, own.id);
        QVERIFY(inspector);
        QQuickItem *root = rig.window.contentItem();
        QQuickItem *box = findItem(root, QStringLiteral("canvasElement-") + own.id);
        QQuickItem *field = findShown(inspector, QStringLiteral("inspectorText"));
        QVERIFY(field);
        // Near its top: a long text makes the field taller than the scroller that shows it.
        KeyTyping::click(&rig.window, field, QPointF(10, 10));
        QTRY_VERIFY(field->hasActiveFocus());
        if (!pasted.isEmpty()) {
            // What a paste does to the field: its whole text at once.
            field->setProperty("text", pasted);
        } else {
            QTest::keyClick(&rig.window, Qt::Key_End, Qt::ControlModifier);
            KeyTyping::type(&rig.window, typed);
        }
        QTRY_COMPARE(field->property("text").toString(), kept);
        QCOMPARE(model.element(own.id)->text.value_or(QString()), kept);

        // The text is too long for its box: the canvas says so, quoting its start only.
        QTRY_VERIFY(!model.warnings().isEmpty() || model.previewError().has_value());
        QVERIFY2(!model.previewError(), qPrintable(model.previewError().value_or(QString())));
        QQuickItem *message = findShown(root, QStringLiteral("previewMessage"));
        QVERIFY(message);
        const QString said = message->property("text").toString();
        QVERIFY2(said.size() < 200, qPrintable(said.left(300)));
        QVERIFY2(said.contains(QStringLiteral("“") + title + QStringLiteral("”")), qPrintable(said));
        QVERIFY(message->property("lineCount").toInt() <= 3);

        // Escape closes the inspector; the element is still there on the canvas to open again.
        QTest::keyClick(&rig.window, Qt::Key_Escape);
        QTRY_VERIFY(!findShown(root, QStringLiteral("orderLabelElementInspector")));
        QQuickItem *stage = findItem(root, QStringLiteral("canvasStage"));
        QVERIFY(stage);
        rig.window.grabWindow();
        const QRectF shownStage = stage->mapRectToScene(QRectF(0, 0, stage->width(), stage->height()));
        QVERIFY2(shownStage.height() > rig.window.height() / 2.0, qPrintable(LayoutFit::rectText(shownStage)));
        const QRectF shownBox = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        QVERIFY2(shownStage.contains(shownBox.center()), qPrintable(LayoutFit::rectText(shownBox)));
        KeyTyping::click(&rig.window, box);
        QCOMPARE(model.inspectingElementID(), std::optional<QString>(own.id));
    }

    // A click opens the element's inspector beside it, on the right of the box as shown, also on a
    // label turned by 180°; Escape and a press elsewhere close it.
    void inspectorPopoverOpensAndCloses_data() { uprightAndTurned(); }
    void inspectorPopoverOpensAndCloses()
    {
        QFETCH(int, rotation);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(),
                                    m_sessions);
        model.setLayout(rowsLayout(100000, 150000));
        EditorRig rig(model);
        QVERIFY2(rig.item, qPrintable(rig.error));
        auto *screen = rig.item->findChild<OrderLabelEditorScreen *>();
        QVERIFY(screen);
        screen->chooseRotation(rotation);
        QCOMPARE(screen->rotation(), rotation);
        QQuickItem *root = rig.window.contentItem();
        const QString id = model.layout().elements.first().id;
        QQuickItem *box = findItem(root, QStringLiteral("canvasElement-") + id);
        QVERIFY(box);
        const auto inspectorShown = [&] {
            QQuickItem *inspector = findItem(root, QStringLiteral("orderLabelElementInspector"));
            return inspector && inspector->isVisible();
        };
        QTest::mouseClick(&rig.window, Qt::LeftButton, {}, centre(box));
        QCOMPARE(model.inspectingElementID(), std::optional<QString>(id));
        QTRY_VERIFY(inspectorShown());
        {
            const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
            QQuickItem *inspector = findItem(root, QStringLiteral("orderLabelElementInspector"));
            const QPointF topLeft = inspector->mapToScene(QPointF(0, 0));
            QVERIFY2(qAbs(topLeft.x() - (shown.right() + 8)) < 1.5,
                     qPrintable(QStringLiteral("inspector at %1, box right %2").arg(topLeft.x()).arg(shown.right())));
            // Level with the box's top, unless that would take it past the window's foot: then it
            // rises to 8 above it, whole (the turned label shows this box near the canvas's foot).
            const double top = qMin(shown.top(), rig.window.height() - 8 - inspector->implicitHeight());
            QVERIFY2(qAbs(topLeft.y() - top) < 1.5,
                     qPrintable(QStringLiteral("inspector top %1, expected %2").arg(topLeft.y()).arg(top)));
            QCOMPARE(inspector->height(), inspector->implicitHeight());
        }
        // A click inside the inspector keeps it.
        QTest::mouseClick(&rig.window, Qt::LeftButton, {}, centre(findItem(root, QStringLiteral("inspectorTitle"))));
        QCOMPARE(model.inspectingElementID(), std::optional<QString>(id));
        QTest::keyClick(&rig.window, Qt::Key_Escape);
        QVERIFY(!model.inspectingElementID());
        QTRY_VERIFY(!inspectorShown());
        // Open again; a press on the bare paper closes it and clears the selection too.
        QTest::mouseClick(&rig.window, Qt::LeftButton, {}, centre(box));
        QTRY_VERIFY(inspectorShown());
        QQuickItem *canvas = findItem(root, QStringLiteral("orderLabelCanvas"));
        // The rows sit at the label's top, which a turned label shows at the bottom.
        const double bare = rotation == 180 ? 20 : canvas->height() - 20;
        QTest::mouseClick(&rig.window, Qt::LeftButton, {}, canvas->mapToScene(QPointF(canvas->width() / 2, bare)).toPoint());
        QVERIFY(!model.inspectingElementID());
        QVERIFY(!model.selectedElementID());
        QTRY_VERIFY(!inspectorShown());
    }

    // At a field's limit a keystroke is refused, at the end or at the start: the field keeps its
    // text, its last character and its caret, and so does the saved template. A paste takes only
    // what fits, where it was put, and the merchant's text stays whole.
    void aKeystrokePastTheLimitIsRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<int>("room");
        const QString text = QStringLiteral("inspectorText");
        const QString prefix = QStringLiteral("inspectorPrefix");
        const QString suffix = QStringLiteral("inspectorSuffix");
        for (const QString &field : {text, prefix, suffix}) {
            QTest::addRow("%s typed at the end", qPrintable(field)) << field << false << false << 0;
            QTest::addRow("%s typed at the start", qPrintable(field)) << field << true << false << 0;
        }
        QTest::addRow("text pasted at the start") << text << true << true << 2;
        QTest::addRow("prefix pasted at the end") << prefix << false << true << 2;
    }
    void aKeystrokePastTheLimitIsRefused()
    {
        QFETCH(QString, field);
        QFETCH(bool, atStart);
        QFETCH(bool, pasted);
        QFETCH(int, room);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        m_backend.state() = FakeBackend::defaultFixture();
        const bool literal = field == u"inspectorText";
        const qsizetype limit = literal ? orderLabelTextLimit : orderLabelAffixLimit;
        // The merchant's text, its last character unlike the others, `room` characters short of the limit.
        const QString before = QString(limit - room - 1, QChar(u'字')) + QStringLiteral("末");
        const QString typed = QStringLiteral("xyzw");
        // The saved template's local copy goes with the test.
        const auto forget = qScopeGuard(forgetLocalCopies);
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        waitForTask(model.activateManagement(kUser, *m_client));
        model.newDraft(false, true);
        model.setName(QStringLiteral("日常"));
        OrderLabelLayout layout = pageWith(100000, 150000, 0);
        OrderLabelElement own = OrderLabelElement::make(OrderLabelElementKind::TEXT, 100000, 150000, identity);
        own.source = literal ? OrderLabelField::STATIC : OrderLabelField::ORDER_ID;
        own.text = QString();
        (literal ? own.text : field == u"inspectorPrefix" ? own.prefix : own.suffix) = before;
        layout.elements = {own};
        model.setLayout(layout);
        const auto held = [&] {
            const OrderLabelElement e = *model.element(own.id);
            return (literal ? e.text : field == u"inspectorPrefix" ? e.prefix : e.suffix).value_or(QString());
        };
        EditorRig rig(model, QSize(1512, 1120));
        QVERIFY2(rig.item, qPrintable(rig.error));
        QQuickItem *inspector = openedInspector(rig, own.id);
        QVERIFY(inspector);
        if (field == u"inspectorSuffix")
            KeyTyping::click(&rig.window, findShown(inspector, QStringLiteral("inspectorAdvanced")));
        QTRY_VERIFY(findShown(inspector, field));
        QQuickItem *input = findShown(inspector, field);
        // The suffix lies below the inspector's fold: the keyboard is put there, as Tab would.
        if (field == u"inspectorSuffix")
            input->forceActiveFocus(Qt::TabFocusReason);
        else
            KeyTyping::click(&rig.window, input, QPointF(10, 10));
        QTRY_VERIFY(input->hasActiveFocus());
        // A text area's ends are the document's.
        const Qt::KeyboardModifiers whole = literal ? Qt::ControlModifier : Qt::NoModifier;
        QTest::keyClick(&rig.window, atStart ? Qt::Key_Home : Qt::Key_End, whole);
        const int caret = atStart ? 0 : int(before.size());
        QCOMPARE(input->property("cursorPosition").toInt(), caret);

        if (pasted) {
            QGuiApplication::clipboard()->setText(typed);
            QTest::keyClick(&rig.window, Qt::Key_V, Qt::ControlModifier);
        } else {
            KeyTyping::type(&rig.window, typed.left(2));
        }
        const QString put = typed.left(room);
        const QString kept = atStart ? put + before : before + put;
        QCOMPARE(input->property("text").toString(), kept);
        QCOMPARE(input->property("text").toString().back(), kept.back());
        QCOMPARE(input->property("cursorPosition").toInt(), caret + int(put.size()));
        QCOMPARE(held(), kept);

        OrderLabelTemplate saved;
        saveKeepingFocus(rig.window, model, input, saved);
        if (QTest::currentTestFailed())
            return;
        const std::optional<OrderLabelLayout> savedLayout = saved.layout();
        QVERIFY(savedLayout && savedLayout->elements.size() == 1);
        const OrderLabelElement &e = savedLayout->elements.first();
        QCOMPARE((literal ? e.text : field == u"inspectorPrefix" ? e.prefix : e.suffix).value_or(QString()), kept);
    }

    // The canvas by keyboard alone, as on the tag canvas: Space on a library row adds an element;
    // Tab walks the elements as the label shows them (top to bottom, then left to right, turned
    // with the label), each selected and ringed, then goes on past the canvas; an arrow moves the
    // element a millimetre the way the screen shows; Delete removes it and the keyboard goes on
    // to the next element as read.
    void canvasAnswersTheKeyboard_data() { uprightAndTurned(); }
    void canvasAnswersTheKeyboard()
    {
        QFETCH(int, rotation);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        model.setLayout(rowsLayout(100000, 150000));
        EditorRig rig(model);
        QVERIFY2(rig.item, qPrintable(rig.error));
        auto *screen = rig.item->findChild<OrderLabelEditorScreen *>();
        QVERIFY(screen);
        screen->chooseRotation(rotation);
        rig.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QQuickItem *root = rig.window.contentItem();
        const auto focused = [&]() -> QString {
            for (QQuickItem *at = rig.window.activeFocusItem(); at; at = at->parentItem()) {
                if (at->objectName().startsWith(u"canvasElement-"))
                    return at->objectName().mid(QStringLiteral("canvasElement-").size());
            }
            return {};
        };
        const auto ringed = [&](const QString &id) {
            QQuickItem *ring = findItem(findItem(root, QStringLiteral("canvasElement-") + id), QStringLiteral("canvasElementFocusRing"));
            return ring && ring->isVisible();
        };
        const auto box = [&](const QString &id) {
            QQuickItem *item = findItem(root, QStringLiteral("canvasElement-") + id);
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        };

        QQuickItem *row = findItem(root, QStringLiteral("libraryRow-SHOP_NAME"));
        QVERIFY(row);
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&rig.window, Qt::Key_Space);
        QTRY_COMPARE(model.layout().elements.size(), 4);
        const OrderLabelElement added = model.layout().elements.last();
        QCOMPARE(added.source, std::optional<OrderLabelField>(OrderLabelField::SHOP_NAME));
        QTRY_VERIFY(findItem(root, QStringLiteral("canvasElement-") + added.id));

        // The elements as the window shows them.
        (void)rig.window.grabWindow();
        QStringList asRead;
        for (const OrderLabelElement &e : model.layout().elements)
            asRead << e.id;
        std::sort(asRead.begin(), asRead.end(), [&](const QString &a, const QString &b) {
            return box(a).top() != box(b).top() ? box(a).top() < box(b).top() : box(a).left() < box(b).left();
        });
        // Past the library's other rows to the canvas.
        for (int i = 0; i < 40 && focused().isEmpty(); ++i)
            QTest::keyClick(&rig.window, Qt::Key_Tab);
        QStringList reached;
        for (int i = 0; i < asRead.size(); ++i) {
            const QString id = focused();
            QVERIFY2(!id.isEmpty(), qPrintable(QStringLiteral("Tab %1 left the canvas").arg(i + 1)));
            QCOMPARE(model.selectedElementID(), std::optional<QString>(id));
            QVERIFY(ringed(id));
            reached << id;
            QTest::keyClick(&rig.window, Qt::Key_Tab);
        }
        QCOMPARE(reached, asRead);
        QCOMPARE(KeyTyping::focusName(&rig.window), QStringLiteral("templateNameField"));
        for (int i = 0; i < asRead.size() && focused() != added.id; ++i)
            QTest::keyClick(&rig.window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), added.id);
        QCOMPARE(model.selectedElementID(), std::optional<QString>(added.id));

        // A millimetre right and down as shown; a label turned 180° moves the other way in its own frame.
        const QRectF before = box(added.id);
        QTest::keyClick(&rig.window, Qt::Key_Right);
        QTest::keyClick(&rig.window, Qt::Key_Down);
        const qint64 turn = rotation == 180 ? -1 : 1;
        QCOMPARE(model.element(added.id)->xUm, added.xUm + turn * OrderLabelCanvasElementController::keyStepUm);
        QCOMPARE(model.element(added.id)->yUm, added.yUm + turn * OrderLabelCanvasElementController::keyStepUm);
        (void)rig.window.grabWindow();
        const QPointF moved = box(added.id).topLeft() - before.topLeft();
        const double mm = OrderLabelCanvasElementController::keyStepUm * OrderLabelEditorModel::pointsPerMicrometre;
        QVERIFY2(qAbs(moved.x() - mm) < 0.01 && qAbs(moved.y() - mm) < 0.01,
                 qPrintable(QStringLiteral("moved %1,%2").arg(moved.x()).arg(moved.y())));
        QCOMPARE(focused(), added.id);
        QVERIFY(ringed(added.id));

        const qsizetype at = asRead.indexOf(added.id);
        const QString next = asRead.value(at + 1, asRead.value(at - 1));
        QTest::keyClick(&rig.window, Qt::Key_Delete);
        QCOMPARE(model.layout().elements.size(), 3);
        QVERIFY(!model.element(added.id));
        QTRY_COMPARE(focused(), next);
        QCOMPARE(model.selectedElementID(), std::optional<QString>(next));
        QVERIFY(ringed(next));
    }

    // A name or page size typed and "Save template" pressed at once, the field never left: the
    // service stores what the field shows (a size field reads its number only when it is done).
    void typedThenSavedReachesTheService_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("what");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("template name") << QStringLiteral("templateNameField") << QStringLiteral("日常QZ") << QStringLiteral("name") << qint64(0);
        QTest::newRow("element prefix") << QStringLiteral("inspectorPrefix") << QStringLiteral("单号QZ") << QStringLiteral("prefix") << qint64(0);
        QTest::newRow("element x") << QStringLiteral("mmField-X") << QStringLiteral("2.5") << QStringLiteral("x") << qint64(2500);
        QTest::newRow("page width") << QStringLiteral("mmField-宽") << QStringLiteral("88") << QStringLiteral("width") << qint64(88000);
        QTest::newRow("page height") << QStringLiteral("mmField-高") << QStringLiteral("151.5") << QStringLiteral("height") << qint64(151500);
    }
    void typedThenSavedReachesTheService()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, what);
        QFETCH(qint64, expected);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        m_backend.state() = FakeBackend::defaultFixture();
        // The saved template's local copy goes with the test.
        const auto forget = qScopeGuard(forgetLocalCopies);
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        waitForTask(model.activateManagement(kUser, *m_client));
        model.newDraft(false, true);
        model.setName(QStringLiteral("日常"));
        EditorRig rig(model, QSize(1512, 1120));
        QVERIFY2(rig.item, qPrintable(rig.error));
        rig.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QQuickItem *root = rig.window.contentItem();
        // The element's own fields are in its inspector, its place under "more".
        const bool inElement = what == QStringLiteral("prefix") || what == QStringLiteral("x");
        const QList<OrderLabelElement> elements = model.layout().elements;
        const auto sourced = std::find_if(elements.cbegin(), elements.cend(),
                                          [](const OrderLabelElement &e) { return e.source.has_value(); });
        QVERIFY(sourced != elements.cend());
        const OrderLabelElement element = *sourced;
        if (inElement) {
            QQuickItem *box = findItem(root, QStringLiteral("canvasElement-") + element.id);
            QVERIFY(box);
            KeyTyping::click(&rig.window, box);
            QTRY_VERIFY(findShown(root, QStringLiteral("orderLabelElementInspector")));
            if (what != QStringLiteral("prefix"))
                KeyTyping::click(&rig.window, findShown(root, QStringLiteral("inspectorAdvanced")));
            QQuickItem *inspector = findShown(root, QStringLiteral("orderLabelElementInspector"));
            QTRY_VERIFY(findShown(inspector, field));
        }
        QQuickItem *input = findShown(inElement ? findShown(root, QStringLiteral("orderLabelElementInspector")) : root, field);
        QVERIFY(input);
        QVERIFY(KeyTyping::replaceText(&rig.window, input, typed));
        QVERIFY(input->hasActiveFocus());
        OrderLabelTemplate saved;
        saveKeepingFocus(rig.window, model, input, saved);
        if (QTest::currentTestFailed())
            return;
        const std::optional<OrderLabelLayout> layout = saved.layout();
        QVERIFY(layout);
        const auto savedElement = std::find_if(layout->elements.cbegin(), layout->elements.cend(),
                                               [&](const OrderLabelElement &e) { return e.id == element.id; });
        QVERIFY(savedElement != layout->elements.cend());
        if (what == u"name")
            QCOMPARE(saved.templateName, typed);
        else if (what == u"prefix")
            QCOMPARE(savedElement->prefix.value_or(QString()), typed);
        else if (what == u"x")
            QCOMPARE(savedElement->xUm, expected);
        else
            QCOMPARE(what == u"width" ? layout->widthUm : layout->heightUm, expected);
        QVERIFY(!model.isDirty());
    }

    // A page side typed past what the editor stores is told beside the size fields, in the
    // merchant's language and inside the card at the smallest window, for as long as the limited
    // size is the one held (leaving the field included): "100000" stores 300 mm and says so, "-4"
    // stores 0, a size within the limit says nothing and takes the note away.
    // A typed page side is kept to the sides the test print takes (5–300 mm) and a limited one
    // is told, with the range the print holds to; whatever the field keeps, the test print sends.
    void aLimitedPageSizeIsTold_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("note");
        const QString width = QStringLiteral("mmField-宽");
        const QString height = QStringLiteral("mmField-高");
        const QString en = QStringLiteral("en");
        QTest::newRow("-5") << en << width << QStringLiteral("-5") << qint64(5000) << QStringLiteral("5")
                            << QStringLiteral("Length must be 5–300 mm; set to 5 mm");
        QTest::newRow("height 0") << en << height << QStringLiteral("0") << qint64(5000) << QStringLiteral("5")
                                  << QStringLiteral("Length must be 5–300 mm; set to 5 mm");
        QTest::newRow("4.9") << en << width << QStringLiteral("4.9") << qint64(5000) << QStringLiteral("5")
                             << QStringLiteral("Length must be 5–300 mm; set to 5 mm");
        QTest::newRow("5") << en << width << QStringLiteral("5") << qint64(5000) << QStringLiteral("5") << QString();
        QTest::newRow("within") << en << width << QStringLiteral("120") << qint64(120000) << QStringLiteral("120")
                                << QString();
        QTest::newRow("300") << en << height << QStringLiteral("300") << qint64(300000) << QStringLiteral("300")
                             << QString();
        QTest::newRow("300.1") << en << width << QStringLiteral("300.1") << qint64(300000) << QStringLiteral("300")
                               << QStringLiteral("Length must be 5–300 mm; set to 300 mm");
        QTest::newRow("20 nines") << en << width << QStringLiteral("99999999999999999999") << qint64(300000)
                                  << QStringLiteral("300") << QStringLiteral("Length must be 5–300 mm; set to 300 mm");
        QTest::newRow("Thai 4.9") << QStringLiteral("th") << width << QStringLiteral("4.9") << qint64(5000)
                                  << QStringLiteral("5") << QStringLiteral("ความยาวต้องอยู่ระหว่าง 5–300 mm ตั้งเป็น 5 mm แล้ว");
        QTest::newRow("Indonesian 4,9") << QStringLiteral("id") << width << QStringLiteral("4,9") << qint64(5000)
                                        << QStringLiteral("5") << QStringLiteral("Panjang harus 5–300 mm; diubah menjadi 5 mm");
    }
    void aLimitedPageSizeIsTold()
    {
        QFETCH(QString, language);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        QFETCH(QString, shown);
        QFETCH(QString, note);
        AppLocalization::shared().setCode(language);
        // The draft's local copy goes with the test: the next editor opens clean.
        const auto restore = qScopeGuard([] {
            AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
            forgetLocalCopies();
        });
        m_backend.state() = FakeBackend::defaultFixture();
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        waitForTask(model.activateManagement(kUser, *m_client));
        printers.listing.devices = {usbDevice(QStringLiteral("usb:1"), QStringLiteral("Label USB"))};
        waitForTask(model.refreshPrinters());
        model.setSelectedPrinterID(QStringLiteral("usb:1"));
        waitForTask(model.connectPrinter());
        QVERIFY(!model.connectedPrinterID().isEmpty());
        model.newDraft(false, true);
        // One short line in the corner: it fits the smallest page, so only the page size decides.
        OrderLabelLayout corner = pageWith(60000, 40000, 1);
        corner.elements.first().widthUm = 4000;
        model.setLayout(corner);
        EditorRig rig(model, QSize(1180, 760));
        QVERIFY2(rig.item, qPrintable(rig.error));
        rig.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QQuickItem *root = rig.window.contentItem();
        QQuickItem *input = findShown(root, field);
        QQuickItem *told = findItem(root, QStringLiteral("pageSizeNote"));
        QVERIFY(input && told);
        QVERIFY(KeyTyping::replaceText(&rig.window, input, typed));
        QTest::keyClick(&rig.window, Qt::Key_Return);
        const bool width = field == QStringLiteral("mmField-宽");
        QTRY_COMPARE(width ? model.layout().widthUm : model.layout().heightUm, stored);
        QTRY_COMPARE(input->property("text").toString(), shown);
        QTRY_COMPARE(told->isVisible(), !note.isEmpty());
        if (!note.isEmpty()) {
            QCOMPARE(told->property("text").toString(), note);
            // Leaving the field takes the limited length it shows: still the limited one, still told.
            QTest::keyClick(&rig.window, Qt::Key_Tab);
            QTRY_VERIFY(!input->hasActiveFocus());
            QVERIFY(told->isVisible());
            (void)rig.window.grabWindow();
            const QStringList faults = LayoutFit::faults(root);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        }

        // What the field keeps, the test print sends.
        waitForTask(model.testPrint());
        QCOMPARE(printers.submitted.size(), 1);
        QCOMPARE(width ? printers.submitted.first().label.widthUm : printers.submitted.first().label.heightUm, stored);

        if (note.isEmpty())
            return;
        // Gone once the size held is another.
        QVERIFY(KeyTyping::replaceText(&rig.window, input, QStringLiteral("88")));
        QTest::keyClick(&rig.window, Qt::Key_Return);
        QTRY_VERIFY(!told->isVisible());
    }

    // The printer card's connect button says what the picked printer's state offers: "Connect"
    // while it is not connected, "Connected" with nothing to press once it is (the disconnect
    // beside it is what is left to do), and "Connect" again after a disconnect.
    void theConnectButtonFollowsTheConnection()
    {
        AppLocalization::shared().setCode(QStringLiteral("en"));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        PrinterDoubles printers;
        printers.listing.devices = {usbDevice(QStringLiteral("usb:1"), QStringLiteral("Label USB"))};
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        waitForTask(model.activateManagement(kUser, *m_client));
        waitForTask(model.refreshPrinters());
        model.setSelectedPrinterID(QStringLiteral("usb:1"));
        EditorRig rig(model, QSize(1512, 1120));
        QVERIFY2(rig.item, qPrintable(rig.error));
        QQuickItem *root = rig.window.contentItem();
        QQuickItem *connect = findShown(root, QStringLiteral("printerConnect"));
        QQuickItem *disconnect = findShown(root, QStringLiteral("printerDisconnect"));
        QVERIFY(connect && disconnect);
        const auto said = [connect] { return connect->property("text").toString(); };
        QCOMPARE(said(), QStringLiteral("Connect"));
        QVERIFY(connect->isEnabled() && !disconnect->isEnabled());

        KeyTyping::click(&rig.window, connect);
        QTRY_COMPARE(model.connectedPrinterID(), QStringLiteral("usb:1"));
        QTRY_COMPARE(said(), QStringLiteral("Connected"));
        QVERIFY(!connect->isEnabled() && disconnect->isEnabled());

        KeyTyping::click(&rig.window, disconnect);
        QTRY_VERIFY(model.connectedPrinterID().isEmpty());
        QTRY_COMPARE(said(), QStringLiteral("Connect"));
        QVERIFY(connect->isEnabled() && !disconnect->isEnabled());
    }

    // The editor window answers the application's keys though the menu bar is the main window's:
    // Ctrl+Q takes the quit road, which names the unsaved draft in the editor window's own
    // question; declined, everything stays; Ctrl+W closes the editor window alone.
    void theEditorWindowAnswersTheApplicationKeys()
    {
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        ApplicationKeys::install(nullptr);
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        waitForTask(model.activateManagement(kUser, *m_client));
        DevelopmentWindow opened(model);
        QVERIFY2(opened.object, qPrintable(opened.error()));
        auto *window = opened.window;
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        model.setName(QStringLiteral("还没保存"));

        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(ask.message(), UnsavedWork::lostHeading + u'\n' + UnsavedWork::orderLabelTemplate);
        QQuickItem *overlay = findItem(window->contentItem(), QStringLiteral("confirmationOverlay"));
        QVERIFY(overlay);
        QTRY_VERIFY(overlay->property("showing").toBool());
        ask.cancel();
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        QVERIFY(window->isVisible());
        QCOMPARE(model.name(), QStringLiteral("还没保存"));

        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(!ask.hasRequest());
    }

    // The quit question asked while an element's inspector is open closes the inspector: a popup
    // lies above everything else in the window, so left open it stayed over the question and its
    // "Show header" still changed the label behind.
    void aQuestionClosesTheInspector()
    {
        AppLocalization::shared().setCode(QStringLiteral("en"));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        ApplicationKeys::install(nullptr);
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        OrderLabelLayout layout = rowsLayout(100000, 150000);
        OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 100000, 150000, identity);
        table.xUm = 3000;
        table.yUm = 40000;
        // Wide, so that its inspector lies right of where the question's card shows.
        table.widthUm = 85000;
        table.heightUm = 20000;
        layout.elements.append(table);
        model.setLayout(layout);
        model.setName(QStringLiteral("还没保存"));
        DevelopmentWindow opened(model);
        auto *window = opened.window;
        QVERIFY2(window, qPrintable(opened.error()));
        QVERIFY(opened.activate());
        QQuickItem *root = window->contentItem();
        QQuickItem *box = findItem(root, QStringLiteral("canvasElement-") + table.id);
        QVERIFY(box);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(box));
        QCOMPARE(model.inspectingElementID(), std::optional<QString>(table.id));
        QQuickItem *showHeader = nullptr;
        QTRY_VERIFY((showHeader = findShown(root, QStringLiteral("inspectorShowHeader"))) != nullptr);
        QTRY_VERIFY(showHeader->isVisible() && showHeader->isEnabled());
        const QPoint toggle = centre(showHeader);
        const auto shownHeader = [&model, &table] { return model.element(table.id)->table.value_or(OrderLabelTable()).showHeader; };
        QVERIFY(shownHeader());

        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        const auto answered = qScopeGuard([&ask] { ask.cancel(); });
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(ask.hasRequest());
        QQuickItem *card = findItem(root, QStringLiteral("confirmationCard"));
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible() && card->parentItem()->scale() == 1.0);
        QTRY_VERIFY(!findShown(root, QStringLiteral("orderLabelElementInspector")));
        QVERIFY(!model.inspectingElementID());
        QVERIFY(QDir().mkpath(QStringLiteral(NIMBREL_SCREENSHOT_DIR)));
        window->grabWindow().save(QStringLiteral(NIMBREL_SCREENSHOT_DIR "/orderlabel-quit-question-over-inspector.png"));
        // The window has room for the whole question: its message shows without scrolling.
        QQuickItem *message = findItem(root, QStringLiteral("confirmationMessageArea"));
        QVERIFY(message);
        QVERIFY2(message->property("contentHeight").toReal() <= message->height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(message->property("contentHeight").toReal()).arg(message->height())));
        QQuickItem *bar = findItem(root, QStringLiteral("confirmationMessageScrollBar"));
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        const QStringList faults = LayoutFit::faults(card);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Where the toggle was lies the question's backdrop: the click cancels the question and
        // the label behind stays as it was.
        QVERIFY(!card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).contains(toggle));
        QTest::mouseClick(window, Qt::LeftButton, {}, toggle);
        QVERIFY(shownHeader());
        QVERIFY(!ask.hasRequest());
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        window->close();
    }

    // A question shown while the printer list is open: the list closes, and a click where one of
    // its printers lay meets the question's backdrop, so the printer picked stays.
    void aQuestionClosesAnOpenList()
    {
        AppLocalization::shared().setCode(QStringLiteral("en"));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        ApplicationKeys::install(nullptr);
        PrinterDoubles printers;
        printers.listing.devices = {usbDevice(QStringLiteral("usb:1"), QStringLiteral("One")),
                                    usbDevice(QStringLiteral("usb:2"), QStringLiteral("Two"))};
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        model.setLayout(rowsLayout(100000, 150000));
        model.setName(QStringLiteral("还没保存"));
        waitForTask(model.refreshPrinters());
        QCOMPARE(model.selectedPrinterID(), QStringLiteral("usb:1"));
        DevelopmentWindow opened(model);
        auto *window = opened.window;
        QVERIFY2(window, qPrintable(opened.error()));
        QVERIFY(opened.activate());
        QQuickItem *root = window->contentItem();
        QQuickItem *picker = nullptr;
        QTRY_VERIFY((picker = findShown(findShown(root, QStringLiteral("printerPicker")), QStringLiteral("selectPopUp"))) != nullptr);
        auto *list = picker->property("popup").value<QObject *>();
        QVERIFY(list);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(picker));
        QTRY_VERIFY(list->property("opened").toBool());
        QQuickItem *two = nullptr;
        QTRY_VERIFY((two = findOption(root, QStringLiteral("Two"))) != nullptr);
        const QPoint where = centre(two);

        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        const auto answered = qScopeGuard([&ask] { ask.cancel(); });
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(ask.hasRequest());
        QTRY_VERIFY(!list->property("visible").toBool());
        QQuickItem *card = findItem(root, QStringLiteral("confirmationCard"));
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible() && card->parentItem()->scale() == 1.0);
        QVERIFY(!card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).contains(where));
        QTest::mouseClick(window, Qt::LeftButton, {}, where);
        QVERIFY(!ask.hasRequest());
        QCOMPARE(model.selectedPrinterID(), QStringLiteral("usb:1"));
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        window->close();
    }

    // The editor window's title is in the merchant's language like the order printing window's.
    void theEditorWindowIsTitledInTheMerchantsLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("Nimbrel · Order label templates");
        QTest::newRow("Thai") << QStringLiteral("th") << QStringLiteral("Nimbrel · ")
                                     + LocalizationCatalog::shared().text(QStringLiteral("订单标签模板"), QStringLiteral("th"));
    }

    void theEditorWindowIsTitledInTheMerchantsLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, title);
        AppLocalization::shared().setCode(code);
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        DevelopmentWindow opened(model);
        QVERIFY2(opened.object, qPrintable(opened.error()));
        auto *window = opened.window;
        QVERIFY(window);
        QVERIFY(!title.contains(QStringLiteral("订单")));
        QCOMPARE(window->title(), title);
        window->close();
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
    }

    // A page width still being typed when Ctrl+Q is pressed in the editor window is unsaved work:
    // the quit question names it and, declined, the field and the draft keep it.
    void aSizeStillBeingTypedIsNamedWhenQuitting()
    {
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        m_backend.state() = FakeBackend::defaultFixture();
        ApplicationKeys::install(nullptr);
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        waitForTask(model.activateManagement(kUser, *m_client));
        QVERIFY(!model.isDirty());
        DevelopmentWindow opened(model);
        QVERIFY2(opened.object, qPrintable(opened.error()));
        auto *window = opened.window;
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QQuickItem *width = findShown(window->contentItem(), QStringLiteral("mmField-宽"));
        QVERIFY(width);
        QVERIFY(KeyTyping::replaceText(window, width, QStringLiteral("101")));
        QVERIFY(width->hasActiveFocus());

        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(ask.message(), UnsavedWork::lostHeading + u'\n' + UnsavedWork::orderLabelTemplate);
        ask.cancel();
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        QVERIFY(model.isDirty());
        QCOMPARE(model.layout().widthUm, qint64(101000));
        window->close();
    }

    // The toggle and the switch only ask: a page that keeps its value keeps them showing it.
    void togglesShowThePagesValue_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("toggle") << "OrderCustomizationToggleStyle";
        QTest::newRow("switch") << "OrderCustomizationSwitchStyle";
    }
    void togglesShowThePagesValue()
    {
        QFETCH(QString, type);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Nimbrel\n%1 { property var asked: []; text: \"粗体\"; "
                                         "onChangeRequested: value => asked = asked.concat([value]) }")
                              .arg(type)
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QQuickWindow window;
        window.resize(200, 100);
        item->setParentItem(window.contentItem());
        item->setPosition({20, 20});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QCOMPARE(item->property("asked").toList(), QVariantList{true});
        QCOMPARE(item->property("on").toBool(), false);
        if (type == u"OrderCustomizationSwitchStyle")
            QCOMPARE(item->property("checked").toBool(), false);
        // Disabled, a click asks nothing.
        item->setEnabled(false);
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QCOMPARE(item->property("asked").toList().size(), 1);
    }

    // The window the development switch opens.
    void developmentWindowOpensTheEditor()
    {
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(),
                                    m_sessions);
        DevelopmentWindow opened(model);
        QVERIFY2(!opened.component.isError(), qPrintable(opened.error()));
        QVERIFY2(opened.object, qPrintable(opened.error()));
        auto *quickWindow = opened.window;
        QVERIFY(quickWindow);
        QTRY_VERIFY(findItem(quickWindow->contentItem(), QStringLiteral("orderLabelEditorView")));
    }

    // Tab reaches every control of the editor window in reading order, each with its focus mark:
    // the template list (refresh, each card, its delete mark, New), the toolbar, the library, the
    // canvas's elements, the template card, the printer card to Test print, and round again. Space and Return press what Tab reached.
    void tabReachesEveryControl()
    {
        AppLocalization::shared().setCode(QStringLiteral("en"));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        m_backend.state() = FakeBackend::defaultFixture();
        const QJsonArray list{templateOf("t1", "Daily", rowsLayout(100000, 150000), 1).toJson(),
                              templateOf("t2", "Large", rowsLayout(60000, 40000), 1).toJson()};
        m_backend.state().insert(QStringLiteral("orderLabelTemplates"), QJsonObject{{kUser, list}});
        PrinterDoubles printers;
        printers.listing.devices = {usbDevice(QStringLiteral("usb:1"), QStringLiteral("One")),
                                    usbDevice(QStringLiteral("usb:2"), QStringLiteral("Two"))};
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        waitForTask(model.activateManagement(kUser, *m_client));
        waitForTask(model.connectPrinter());
        QCOMPARE(model.connectedPrinterID(), QStringLiteral("usb:1"));
        const qsizetype templates = model.templates().size();
        QCOMPARE(templates, 2);
        DevelopmentWindow opened(model);
        auto *window = opened.window;
        QVERIFY2(window, qPrintable(opened.error()));
        QVERIFY(opened.activate());
        QQuickItem *refresh = findShown(window->contentItem(), QStringLiteral("templateRefresh"));
        QVERIFY(refresh);
        refresh->forceActiveFocus(Qt::TabFocusReason);

        QStringList expected{QStringLiteral("templateRefresh")};
        for (qsizetype i = 0; i < templates; ++i)
            expected << QStringLiteral("templateCardFace") << QStringLiteral("templateDelete");
        auto *screen = window->findChild<OrderLabelEditorScreen *>();
        QVERIFY(screen);
        expected << QStringLiteral("newTemplate") << QStringLiteral("saveTemplate");
        for (const QVariantList &rows : {screen->libraryFields(), screen->libraryComponents()}) {
            for (const QVariant &row : rows)
                expected << QStringLiteral("libraryRow-") + row.toMap().value(QStringLiteral("id")).toString();
        }
        // The canvas's elements, top to bottom as the label shows them.
        QList<OrderLabelElement> shown = model.layout().elements;
        std::sort(shown.begin(), shown.end(), [](const OrderLabelElement &a, const OrderLabelElement &b) {
            return a.yUm != b.yUm ? a.yUm < b.yUm : a.xUm < b.xUm;
        });
        QCOMPARE(model.output().rotation, 0);
        for (const OrderLabelElement &e : shown)
            expected << QStringLiteral("canvasElement-") + e.id;
        expected << QStringLiteral("templateNameField")
                 << QStringLiteral("mmField-宽") << QStringLiteral("mmField-高") << QStringLiteral("copyTemplate")
                 << QStringLiteral("selectPopUp") << QStringLiteral("printerRefresh")
                 // The shown printer is the connected one: its Connect button reads "Connected" and
                 // is off, so Tab passes it.
                 << QStringLiteral("printerDisconnect");
        for (const QVariantList &options : {OrderLabelEditorScreen::dpiOptions(), OrderLabelEditorScreen::instructionOptions(),
                                            OrderLabelEditorScreen::rotationOptions()}) {
            for (const QVariant &option : options)
                expected << QStringLiteral("choice-") + option.toMap().value(QStringLiteral("label")).toString();
        }
        expected << QStringLiteral("testPrint") << QStringLiteral("templateRefresh");

        QStringList reached{KeyTyping::focusName(window)};
        QStringList unmarked;
        while (reached.size() < expected.size()) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focused = window->activeFocusItem();
            QVERIFY(focused);
            reached << focused->objectName();
            // The mark: the control's own ring, or the card's.
            const QString ring = focused->objectName() == u"templateCardFace"        ? QStringLiteral("templateCardFocusRing")
                                 : focused->objectName() == u"selectPopUp"           ? QStringLiteral("selectFocusRing")
                                 : focused->objectName().startsWith(u"libraryRow-") ? QStringLiteral("rowFocusRing")
                                 : focused->objectName().startsWith(u"canvasElement-") ? QStringLiteral("canvasElementFocusRing")
                                                                                     : QStringLiteral("chromeFocusRing");
            QQuickItem *root = focused->objectName() == u"templateCardFace" ? focused->parentItem()->parentItem() : focused;
            QQuickItem *mark = findShown(root, ring);
            const bool field = focused->inherits("QQuickTextInput");
            const bool toolButton = focused->objectName() == u"templateRefresh" || focused->objectName() == u"templateDelete";
            if (!field && !(toolButton ? focused->property("visualFocus").toBool() : mark && mark->isVisible()))
                unmarked << focused->objectName();
        }
        QCOMPARE(reached, expected);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(u", ")));

        // Return on a library row adds its element; Space on Test print prints; Return on Save
        // template saves; Space on a card opens it.
        const auto tabTo = [&](const QString &name) {
            for (int i = 0; i < expected.size() && KeyTyping::focusName(window) != name; ++i)
                QTest::keyClick(window, Qt::Key_Tab);
            return KeyTyping::focusName(window) == name;
        };
        const QString firstRow = expected.at(expected.indexOf(QStringLiteral("saveTemplate")) + 1);
        QVERIFY(tabTo(firstRow));
        const qsizetype elements = model.layout().elements.size();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(model.layout().elements.size(), elements + 1);
        QVERIFY(tabTo(QStringLiteral("testPrint")));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(printers.submittedTo, QStringList{QStringLiteral("usb:1")});
        model.setName(QStringLiteral("By keyboard"));
        QVERIFY(model.isDirty());
        QTRY_VERIFY(!model.isBusy());
        QVERIFY(tabTo(QStringLiteral("saveTemplate")));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!model.isDirty());
        const QString saved = model.editingID().value_or(QString());
        QVERIFY(!saved.isEmpty());
        const auto focusedCard = [&] { return window->activeFocusItem()->parentItem()->parentItem()->objectName(); };
        QVERIFY(tabTo(QStringLiteral("templateCardFace")));
        if (focusedCard() == u"templateCard-" + saved) {
            QTest::keyClick(window, Qt::Key_Tab);
            QTest::keyClick(window, Qt::Key_Tab);
        }
        QCOMPARE(KeyTyping::focusName(window), QStringLiteral("templateCardFace"));
        const QString other = focusedCard().mid(QStringLiteral("templateCard-").size());
        QVERIFY(other != saved);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(model.editingID(), std::optional<QString>(other));
    }

    // The editor's notices show in its own window, in front of the editor, in the merchant's
    // language, and in no other: the application's toast centre, which the main window shows,
    // hears nothing of them.
    void editorNoticesShowInItsOwnWindow()
    {
        AppLocalization::shared().setCode(QStringLiteral("th"));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(QStringLiteral("zh-Hans")); });
        AppToastCenter::shared().dismiss();
        const int sharedShown = AppToastCenter::shared().shownCount();
        PrinterDoubles printers;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), m_sessions);
        DevelopmentWindow opened(model);
        auto *window = opened.window;
        QVERIFY2(window, qPrintable(opened.error()));
        window->resize(1180, 760);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *editor = findItem(window->contentItem(), QStringLiteral("orderLabelEditorView"));
        QQuickItem *notices = findItem(window->contentItem(), QStringLiteral("editorNoticeOverlay"));
        QVERIFY(editor && notices);
        auto *bubble = findItem(notices, QStringLiteral("toastBubble"));
        auto *text = findItem(notices, QStringLiteral("toastText"));
        QVERIFY(bubble && text);

        // A template it cannot read is refused with a notice.
        model.edit({QStringLiteral("bad"), QStringLiteral("坏"), QStringLiteral("{not json"), 1, std::nullopt});
        QCOMPARE(model.notices()->text(), OrderLabelEditorModel::unreadableTemplateText);
        QTRY_VERIFY(bubble->isVisible() && bubble->parentItem()->opacity() > 0.99);
        QCOMPARE(text->property("text").toString(), L10n::tr(OrderLabelEditorModel::unreadableTemplateText));
        QVERIFY(L10n::tr(OrderLabelEditorModel::unreadableTemplateText) != OrderLabelEditorModel::unreadableTemplateText);
        QTRY_VERIFY(QRectF(0, 0, window->width(), window->height()).contains(bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()))));
        QVERIFY(notices->z() > editor->z());
        QCOMPARE(AppToastCenter::shared().shownCount(), sharedShown);
        QVERIFY(!AppToastCenter::shared().hasToast());
    }

private:
    // The editor's own window over `model`, in an engine of its own with the live translation.
    struct DevelopmentWindow {
        explicit DevelopmentWindow(OrderLabelEditorModel &model)
        {
            // The translation is in place before the window's text is read.
            CatalogTranslator::installLiveTranslation(engine);
            component.loadUrl(QUrl(QStringLiteral("qrc:/Nimbrel/pages/orderlabel/OrderLabelDevelopmentWindow.qml")));
            object.reset(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
            window = qobject_cast<QQuickWindow *>(object.get());
        }
        // At the size the editor is laid out for, and active, so that keys and clicks reach it.
        bool activate()
        {
            window->resize(1180, 760);
            window->requestActivate();
            return QTest::qWaitForWindowActive(window);
        }
        QString error() const { return component.errorString(); }
        QQmlEngine engine;
        QQmlComponent component{&engine};
        std::unique_ptr<QObject> object;
        QQuickWindow *window = nullptr;
    };

    // The editor view in a window of its own, over `model`.
    struct EditorRig {
        explicit EditorRig(OrderLabelEditorModel &model, QSize size = QSize(1180, 760))
        {
            CatalogTranslator::installLiveTranslation(engine);
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/orderlabel/OrderLabelEditorView.qml")));
            if (component.isError()) {
                error = component.errorString();
                return;
            }
            object.reset(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
            if (!object) {
                error = component.errorString();
                return;
            }
            item = qobject_cast<QQuickItem *>(object.get());
            window.setColor(QColor(236, 238, 241));
            window.resize(size);
            item->setParentItem(window.contentItem());
            item->setSize(size);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                item = nullptr;
        }
        QQmlEngine engine;
        QQuickWindow window;
        std::unique_ptr<QObject> object;
        QQuickItem *item = nullptr;
        QString error;
    };

    // "Save template" clicked while `input` still holds the keyboard; `saved` is what the
    // back-end double then keeps, the one template of the user.
    void saveKeepingFocus(QQuickWindow &window, OrderLabelEditorModel &model, QQuickItem *input, OrderLabelTemplate &saved)
    {
        m_backend.clearRequests();
        QQuickItem *save = findItem(window.contentItem(), QStringLiteral("saveTemplate"));
        QVERIFY(save);
        QTRY_VERIFY(save->isEnabled() && input->hasActiveFocus());
        KeyTyping::click(&window, save);
        QTRY_VERIFY2_WITH_TIMEOUT(!m_backend.requestsTo("/app/cvOrderPrintTemplate/save").isEmpty() && !model.isBusy(),
                                  qPrintable(model.notices()->text()), 10000);
        const QJsonArray stored =
            m_backend.state().value(QStringLiteral("orderLabelTemplates")).toObject().value(kUser).toArray();
        QCOMPARE(stored.size(), 1);
        saved = OrderLabelTemplate::fromJson(stored.first());
    }

    // The saved templates' and drafts' local copies forgotten: the next editor opens clean.
    static void forgetLocalCopies()
    {
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
    }

    // The window active and the element's inspector opened by a click on its box; null when it
    // does not open.
    static QQuickItem *openedInspector(EditorRig &rig, const QString &id)
    {
        rig.window.requestActivate();
        if (!QTest::qWaitForWindowActive(&rig.window))
            return nullptr;
        QQuickItem *root = rig.window.contentItem();
        QQuickItem *box = findItem(root, QStringLiteral("canvasElement-") + id);
        if (!box)
            return nullptr;
        KeyTyping::click(&rig.window, box);
        QQuickItem *inspector = nullptr;
        (void)QTest::qWaitFor([&] { return (inspector = findShown(root, QStringLiteral("orderLabelElementInspector"))) != nullptr; },
                              scaledWaitMs(5000));
        return inspector;
    }

    // The rows of a test run on a label shown upright and on one turned by 180°.
    static void uprightAndTurned()
    {
        QTest::addColumn<int>("rotation");
        QTest::newRow("upright") << 0;
        QTest::newRow("turned") << 180;
    }

    static QPoint centre(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // Press, move in small steps, release; `during` runs before the release.
    static void drag(QQuickWindow &window, QPoint from, QPoint to, const std::function<void()> &during = {})
    {
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(&window, from + (to - from) * i / steps);
        if (during)
            during();
        QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
    }

    // Repeater delegates are visual children only, so the item tree is walked.
    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    // The first item of that name the window shows (the element inspector's fields share names
    // with the template card's).
    static QQuickItem *findShown(QQuickItem *root, const QString &name)
    {
        if (!root->isVisible())
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findShown(child, name))
                return found;
        }
        return nullptr;
    }

    // The shown option of an open list that reads `text`.
    static QQuickItem *findOption(QQuickItem *root, const QString &text)
    {
        if (!root->isVisible())
            return nullptr;
        if (root->inherits("QQuickItemDelegate") && root->property("text").toString() == text)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findOption(child, text))
                return found;
        }
        return nullptr;
    }

    static int thumbnailsShown(QQuickItem *root)
    {
        int shown = QString::fromLatin1(root->metaObject()->className()) == QLatin1String("OrderLabelThumbnailItem")
                            && root->property("hasImage").toBool()
                        ? 1
                        : 0;
        for (QQuickItem *child : root->childItems())
            shown += thumbnailsShown(child);
        return shown;
    }

    QTemporaryDir m_home;
    FakeBackend m_backend;
    std::optional<APIClient> m_client;
    CountingShopSessions m_sessions;
};

NIMBREL_PAGE_TEST_MAIN(TestOrderLabelViews)

} // namespace tst_orderlabelviews

#include "tst_orderlabelviews.moc"
