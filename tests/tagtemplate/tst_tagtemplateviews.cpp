// The tag template tab drawn headless against the back-end double: real mouse input carries a
// library row onto the canvas and drags elements (upright and at 180°), pictures of the tab for a
// person to look at, and every text inside its box in all twelve languages.
#include "app/AppConfirmationCenter.h"
#include "app/UnsavedWork.h"
#include "core/AppText.h"
#include "core/CoroutineLambda.h"
#include "runner/TestRegistry.h"
#include "support/ChineseFixtures.h"
#include "support/KeyTyping.h"
#include "support/LayoutFit.h"
#include "support/SettingsViewRig.h"
#include "platform/TypedNumber.h"
#include "printing/transport/PrinterService.h"
#include "ui/pages/printerconnection/PrinterConnectionViewModel.h"
#include "ui/pages/settings/TagTemplateEditor.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace tst_tagtemplateviews {

namespace {
QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The part of `item` the window shows: its box cut by every clipping item above it and the window.
QRectF shownPart(const QQuickItem *item)
{
    QRectF shown = LayoutFit::box(item);
    for (const QQuickItem *above = item->parentItem(); above; above = above->parentItem()) {
        if (above->clip())
            shown &= LayoutFit::box(above);
    }
    return shown & QRectF(QPointF(0, 0), item->window()->size());
}

bool anyFlickableMoving(const QQuickItem *root)
{
    if (root->inherits("QQuickFlickable") && root->property("moving").toBool())
        return true;
    const QList<QQuickItem *> children = root->childItems();
    return std::any_of(children.begin(), children.end(), anyFlickableMoving);
}
} // namespace

class TestTagTemplateViews : public QObject {
    Q_OBJECT

    SettingsViewRig m_rig;
    // The time stamp of the last wheel notch sent, rising across tests.
    ulong m_wheelTime = 0;
    QQuickWindow *window() const { return m_rig.window(); }

    // The settings screen where the shell puts it, on its tag tab with the first template open.
    bool showTagTab(QSize size)
    {
        if (!m_rig.showLoaded(size))
            return false;
        SettingsViewModel *vm = model();
        screen()->selectSettingsTab(u"tag"_s);
        return QTest::qWaitFor(
            [&] {
                return vm->activeTab() == SettingsTab::tag
                    && (vm->tagTemplates().isEmpty() || editor()->holdsLoadedTemplate())
                    && item(u"tagCanvasLabel"_s);
            },
            scaledWaitMs(20000));
    }

    // Whether the list shows the template's row as the open one.
    bool rowHighlighted(const QString &id)
    {
        QQuickItem *row = item(u"tagTemplateRow-"_s + id);
        return row && row->parentItem()->property("modelData").toMap().value(u"active"_s).toBool();
    }

    SettingsScreen *screen() { return m_rig.screen(); }
    SettingsViewModel *model() { return screen()->model(); }
    TagTemplateEditor *editor() { return model()->tagEditor(); }
    QQuickItem *item(const QString &name) { return m_rig.item(name); }

    void shoot(const QString &name)
    {
        QVERIFY(SettingsViewRig::savePicture(window(), QStringLiteral(NIMBREL_SCREENSHOT_DIR), u"tagtemplate-"_s + name));
    }

    // Presses at `from`, moves in `steps` equal steps to `to`, releases there; with `overCanvas`
    // the release waits until the canvas reports the drag over it.
    void drag(QPoint from, QPoint to, int steps, bool overCanvas = false)
    {
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(window(), from + (to - from) * i / steps);
        if (overCanvas) {
            QTRY_VERIFY(editor()->isDropTarget());
        }
        QTest::mouseRelease(window(), Qt::LeftButton, {}, to);
    }

    // The rows of a test run on a label printed upright and on one printed at 180°.
    static void uprightAndTurned()
    {
        QTest::addColumn<bool>("turned");
        QTest::newRow("upright") << false;
        QTest::newRow("180°") << true;
    }

    // A new template on the tag tab at the large window, printed at 180° when `turned`.
    bool showNewTemplate(bool turned)
    {
        if (!showTagTab(QSize(1512, 1120)))
            return false;
        editor()->startNew();
        if (turned)
            editor()->setRotate(180);
        return true;
    }

    // The element view the keyboard is on (or holds the item that is), null when none.
    QQuickItem *focusedElement() const
    {
        for (QQuickItem *at = window()->activeFocusItem(); at; at = at->parentItem()) {
            if (at->objectName().startsWith(u"tagElement-"_s))
                return at;
        }
        return nullptr;
    }

    static QString elementId(const QQuickItem *view) { return view->objectName().mid(QStringLiteral("tagElement-").size()); }

    static bool ringShown(QQuickItem *view)
    {
        const auto rings = view->findChildren<QQuickItem *>(u"tagElementFocusRing"_s);
        return !rings.isEmpty() && rings.first()->isVisible();
    }

    // The element ids as the window shows them: top to bottom, then left to right.
    QStringList idsAsRead()
    {
        (void)window()->grabWindow();
        QList<std::pair<QRectF, QString>> boxes;
        for (const TagElement &e : model()->tagLayout().elements) {
            const QString id = e.id.toString(QUuid::WithoutBraces);
            boxes.append({LayoutFit::box(item(u"tagElement-"_s + id)), id});
        }
        std::sort(boxes.begin(), boxes.end(), [](const auto &a, const auto &b) {
            return a.first.top() != b.first.top() ? a.first.top() < b.first.top() : a.first.left() < b.first.left();
        });
        QStringList ids;
        for (const auto &box : boxes)
            ids << box.second;
        return ids;
    }

    // The keyboard on the library's last row, the stop before the canvas, as Tab would leave it.
    QQuickItem *focusBeforeCanvas()
    {
        window()->requestActivate();
        if (!QTest::qWaitForWindowActive(window()))
            return nullptr;
        QQuickItem *before = item(u"tagLibraryRow-"_s + editor()->libraryRows().last().toMap().value(u"name"_s).toString());
        if (before)
            before->forceActiveFocus(Qt::TabFocusReason);
        return before;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ChineseFixtures::allowOnEnglishPages();
        QVERIFY(m_rig.start(FakeBackend::defaultFixture()));
    }

    void init()
    {
        SettingsViewRig::clearWarnings();
        m_rig.backend().state() = m_rig.fixture();
    }

    void cleanupTestCase() { m_rig.stop(); }

    // A library row carried onto the canvas lands with its visible box centred on the pointer;
    // on a label printed at 180° the element lies where the turned label shows it.
    void libraryRowDropsOnTheCanvas_data()
    {
        uprightAndTurned();
    }

    void libraryRowDropsOnTheCanvas()
    {
        QFETCH(bool, turned);
        QVERIFY(showNewTemplate(turned));
        (void)window()->grabWindow(); // lays the page out: positions below are what shows
        QQuickItem *row = item(u"tagLibraryRow-SHELF_NUMBER"_s);
        QQuickItem *label = item(u"tagCanvasLabel"_s);
        QVERIFY(row && label);
        const qsizetype before = model()->tagLayout().elements.size();
        // A point in the label's upper half, as the merchant sees it.
        const QPointF local(label->width() * 0.5, label->height() * 0.35);
        drag(centreOf(row), label->mapToScene(local).toPoint(), 12, true);
        QTRY_COMPARE(model()->tagLayout().elements.size(), before + 1);
        const TagElement added = model()->tagLayout().elements.last();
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
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // An element added by a click or Space on its library row lands whole inside the label, where
    // the canvas shows it as it prints, however many elements the label already holds.
    void libraryRowAddsAnElementInsideTheLabel()
    {
        QVERIFY(showTagTab(QSize(1180, 760)));
        editor()->startNew();
        (void)window()->grabWindow();
        QQuickItem *label = item(u"tagCanvasLabel"_s);
        QVERIFY(label);
        const QVariantList rows = editor()->libraryRows();
        QVERIFY(!rows.isEmpty());
        QStringList outside;
        for (int round = 0; round < 2; ++round) {
            for (const QVariant &row : rows) {
                const QString name = row.toMap().value(u"name"_s).toString();
                editor()->clickLibraryRow(name);
                const QVariantMap shown = editor()->elementRows().last().toMap();
                const QRectF box(shown.value(u"x"_s).toDouble(), shown.value(u"y"_s).toDouble(),
                                 shown.value(u"width"_s).toDouble(), shown.value(u"height"_s).toDouble());
                // Only what is narrower and lower than the label itself can fit.
                if (box.width() > label->width() || box.height() > label->height())
                    continue;
                if (box.left() < 0 || box.top() < 0 || box.right() > label->width() + 0.5 || box.bottom() > label->height() + 0.5)
                    outside << name + u" at "_s + LayoutFit::rectText(box);
            }
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // A click on another settings tab with an element moved and not saved asks first, as the
    // comment rule rows do: declined, the tab and the move stay; agreed, the move is gone and the
    // other tab opens.
    void leavingTheTabWithAnUnsavedElementAsks()
    {
        QVERIFY(showTagTab(QSize(1512, 1120)));
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        // The first template as the service holds it.
        screen()->selectSettingsTab(u"mapping"_s);
        QTRY_COMPARE(model()->activeTab(), SettingsTab::mapping);
        QVERIFY(showTagTab(QSize(1512, 1120)));
        QVERIFY(!model()->tagLayout().elements.isEmpty());
        QVERIFY(!editor()->hasUnsavedChanges());
        (void)window()->grabWindow(); // lays the page out: positions below are what shows
        const TagElement first = model()->tagLayout().elements.first();
        QQuickItem *element = item(u"tagElement-"_s + first.id.toString(QUuid::WithoutBraces));
        QQuickItem *mapping = item(u"settingsTab-mapping"_s);
        QVERIFY(element && mapping);
        // Towards the label's middle, so that the edge does not stop the move.
        const QPoint at = centreOf(element);
        const int towards = centreOf(item(u"tagCanvasLabel"_s)).x() < at.x() ? -30 : 30;
        drag(at, at + QPoint(towards, 0), 10);
        QTRY_VERIFY(model()->tagLayout().elements.first().x != first.x);
        const double moved = model()->tagLayout().elements.first().x;
        QVERIFY(editor()->hasUnsavedChanges());
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(mapping));
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), u"放弃这次修改？"_s);
        ask.cancel();
        QCoreApplication::processEvents();
        QCOMPARE(model()->activeTab(), SettingsTab::tag);
        QCOMPARE(model()->tagLayout().elements.first().x, moved);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(mapping));
        QTRY_VERIFY(ask.hasRequest());
        ask.confirm();
        // Discarded at once: quitting or signing out from here names nothing.
        QCOMPARE(model()->tagLayout().elements.first().x, first.x);
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
        QTRY_COMPARE(model()->activeTab(), SettingsTab::mapping);
        // Back on the tab the first template opens as the service holds it; leaving asks nothing.
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(item(u"settingsTab-tag"_s)));
        QTRY_VERIFY(model()->activeTab() == SettingsTab::tag && editor()->holdsLoadedTemplate());
        QTRY_COMPARE(model()->tagLayout().elements.first().x, first.x);
        QVERIFY(!editor()->hasUnsavedChanges());
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(item(u"settingsTab-mapping"_s)));
        QTRY_COMPARE(model()->activeTab(), SettingsTab::mapping);
        QVERIFY(!ask.hasRequest());
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // New, or another template's row, with a typed name or a typed width (that field never left)
    // asks before dropping it: declined, the edit, the open template and its highlighted row stay;
    // agreed, the edit is gone and the new or the clicked template opens. With nothing unsaved,
    // either opens at once.
    void replacingTheOpenTemplateAsks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opens"); // empty: New
        const QString other = u"tpl-2"_s;
        QTest::newRow("New, a typed name") << u"tagTemplateNameField"_s << u"改过的名字 <b>"_s << QString();
        QTest::newRow("New, a typed width") << u"tagWidthField"_s << u"73"_s << QString();
        QTest::newRow("another row, a typed name") << u"tagTemplateNameField"_s << u"改过的名字 <b>"_s << other;
        QTest::newRow("another row, a typed width") << u"tagWidthField"_s << u"73"_s << other;
    }
    void replacingTheOpenTemplateAsks()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, opens);
        QVERIFY(showTagTab(QSize(1512, 1120)));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        const auto closed = qScopeGuard([&ask] { ask.cancel(); });
        const QString opened = model()->editingTagTemplateId();
        QVERIFY(!opened.isEmpty() && opened != opens);
        QVERIFY(!editor()->hasUnsavedChanges());
        const QString name = editor()->templateName();
        const double width = editor()->tagWidth();
        const QString clicked = opens.isEmpty() ? u"newTagTemplateButton"_s : u"tagTemplateRow-"_s + opens;
        QVERIFY(item(clicked));
        QVERIFY(rowHighlighted(opened));
        QVERIFY(KeyTyping::replaceText(window(), item(field), typed));
        KeyTyping::click(window(), item(clicked));
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), u"放弃这次修改？"_s);
        QCOMPARE(ask.message(), u"当前修改还没有保存。"_s);
        ask.cancel();
        QCoreApplication::processEvents();
        QCOMPARE(model()->editingTagTemplateId(), opened);
        QVERIFY(editor()->hasUnsavedChanges());
        if (field == u"tagTemplateNameField")
            QCOMPARE(editor()->templateName(), typed);
        else
            QCOMPARE(editor()->tagWidth(), 73.0);
        QCOMPARE(item(field)->property("text").toString(), typed);
        QVERIFY(rowHighlighted(opened));
        if (!opens.isEmpty())
            QVERIFY(!rowHighlighted(opens));

        KeyTyping::click(window(), item(clicked));
        QTRY_VERIFY(ask.hasRequest());
        ask.confirm();
        QTRY_VERIFY(model()->editingTagTemplateId() == opens && editor()->holdsLoadedTemplate());
        if (opens.isEmpty()) {
            QVERIFY(editor()->templateName().isEmpty());
        } else {
            QTRY_COMPARE(editor()->templateName(), u"小标签"_s);
            QCOMPARE(editor()->tagWidth(), 30.0);
            QTRY_VERIFY(rowHighlighted(opens) && !rowHighlighted(opened));
        }
        QVERIFY(!editor()->hasUnsavedChanges());
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
        // What was typed went with the template: the service's copy is untouched; nothing
        // unsaved, its row opens it at once.
        KeyTyping::click(window(), item(u"tagTemplateRow-"_s + opened));
        QTRY_VERIFY(model()->editingTagTemplateId() == opened && editor()->holdsLoadedTemplate());
        QVERIFY(!ask.hasRequest());
        QTRY_COMPARE(editor()->templateName(), name);
        QCOMPARE(editor()->tagWidth(), width);
        // Nothing unsaved: New or the other row opens at once.
        KeyTyping::click(window(), item(clicked));
        QTRY_VERIFY(model()->editingTagTemplateId() == opens && editor()->holdsLoadedTemplate());
        QVERIFY(!ask.hasRequest());
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // A new template, in the merchant's language, starts with its titles in that language, and a
    // library element comes titled so too; saved, the service keeps (and the label prints) them.
    void newElementsTakeTheLanguagesTitles_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Thai") << u"th"_s;
    }

    void newElementsTakeTheLanguagesTitles()
    {
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        const auto titled = [&code](const QString &source) { return LocalizationCatalog::shared().text(source, code); };
        QVERIFY(showTagTab(QSize(1512, 1120)));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        KeyTyping::click(window(), item(u"newTagTemplateButton"_s));
        QTRY_VERIFY(model()->editingTagTemplateId().isEmpty());
        QStringList keys;
        for (const TagElement &element : model()->tagLayout().elements)
            keys.append(element.elementKey);
        const QStringList expected{titled(u"用户编号"_s), titled(u"昵称"_s), titled(u"价格"_s), QString()};
        QCOMPARE(keys, expected);
        if (code == u"en"_s)
            QCOMPARE(expected.first(), u"Viewer number"_s);

        (void)window()->grabWindow(); // lays the page out: positions below are what shows
        QQuickItem *row = item(u"tagLibraryRow-DANMU_NICKNAME"_s);
        QQuickItem *label = item(u"tagCanvasLabel"_s);
        QVERIFY(row && label);
        drag(centreOf(row), label->mapToScene(QPointF(label->width() * 0.6, label->height() * 0.3)).toPoint(), 12, true);
        QTRY_COMPARE(model()->tagLayout().elements.size(), expected.size() + 1);
        QCOMPARE(model()->tagLayout().elements.last().elementKey, titled(u"弹幕昵称"_s));

        m_rig.backend().clearRequests();
        QVERIFY(KeyTyping::replaceText(window(), item(u"tagTemplateNameField"_s), u"Label QZ"_s));
        KeyTyping::click(window(), item(u"saveTagTemplateButton"_s));
        const QByteArray path = "/app/cvTagTemplate/addCvTagTemplate";
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig.backend().requestsTo(path).isEmpty(), 10000);
        const QString body = KeyTyping::unpackedBody(m_rig.backend().requestsTo(path).last());
        for (const QString &title : expected.mid(0, 3) + QStringList{titled(u"弹幕昵称"_s)})
            QVERIFY2(body.contains(u"\"elementKey\":\""_s + title + u'"'), qPrintable(body));
        QVERIFY2(!body.contains(QRegularExpression(u"\\p{Han}"_s)), qPrintable(body));
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isConfigurationMutationInFlight(), 10000);
    }

    // The card lists a USB printer (the connected one) and a print queue, the print-queue mode
    // stored. Switched to USB and back, Connect connects the print queue the card shows and
    // the toast names it.
    void connectConnectsThePrinterTheCardShows()
    {
        waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::driver));
        const auto usbAgain = qScopeGuard([] { waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::usb)); });
        QVERIFY(showTagTab(QSize(1512, 1120)));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        PrinterDevice usb;
        usb.id = u"usb:0483:5743:01100000:00"_s;
        usb.name = u"Label USB"_s;
        PrinterDevice queue;
        queue.id = u"driver:ShelfQueue"_s;
        queue.name = u"Shelf Queue"_s;
        queue.driverDpi = 203;
        auto connected = std::make_shared<QString>(usb.id);
        auto connects = std::make_shared<QStringList>();
        auto toasts = std::make_shared<QStringList>();
        SettingsViewModel::Hooks hooks;
        hooks.toast = [toasts](QString text, QString kind) { toasts->append(kind + u':' + text); };
        // The list answers on a later turn, as the printer service does.
        hooks.printers.listPrinters = coroutineLambda([usb, queue, connected]() -> QCoro::Task<PrinterListResult> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_return PrinterListResult{{usb, queue}, *connected};
        });
        hooks.printers.connect = coroutineLambda([usb, queue, connected, connects](QString id) -> QCoro::Task<PrinterDevice> {
            connects->append(id);
            *connected = id;
            co_return id == queue.id ? queue : usb;
        });
        hooks.printers.disconnect = coroutineLambda([connected]() -> QCoro::Task<> {
            connected->clear();
            co_return;
        });
        hooks.printers.connectedDevice = coroutineLambda([usb, queue, connected]() -> QCoro::Task<std::optional<PrinterDevice>> {
            co_return *connected == usb.id ? std::optional(usb) : *connected == queue.id ? std::optional(queue) : std::nullopt;
        });
        model()->setHooks(hooks);

        QQuickItem *card = item(u"tagPrinterConnectionView"_s);
        QVERIFY(card);
        const auto press = [&](const QString &name) {
            QQuickItem *button = SettingsViewRig::find(card, name);
            QVERIFY2(button, qPrintable(name));
            QTRY_VERIFY(button->isEnabled() && card->isEnabled());
            KeyTyping::click(window(), button);
        };
        PrinterConnectionViewModel *connection = editor()->connection();
        press(u"refreshButton"_s);
        QTRY_VERIFY(connection->selectedID() == queue.id && !model()->isPrinterBusy() && card->isEnabled());
        press(u"mode-usb"_s);
        QTRY_VERIFY(!connection->driverMode() && connection->selectedID() == usb.id && card->isEnabled());
        press(u"mode-driver"_s);
        QTRY_VERIFY(connection->driverMode() && connection->selectedID() == queue.id && card->isEnabled());
        press(u"connectButton"_s);
        QTRY_COMPARE(*connects, QStringList{queue.id});
        QTRY_VERIFY(!model()->isPrinterBusy());
        QCOMPARE(model()->connectedPrinterId(), queue.id);
        QCOMPARE(toasts->filter(u"success:"_s),
                 QStringList{u"success:"_s + AppText::fill(SettingsViewModel::printerConnectedNamedMessage, {queue.name})});
        QCOMPARE(LocalizationCatalog::shared().text(toasts->filter(u"success:"_s).first().mid(8), u"en"_s),
                 u"Printer connected: Shelf Queue"_s);
        QTRY_VERIFY(connection->connected());
    }

    // 2.9 points is a click that opens the editor; 50 points right on a 180° label moves the
    // element 50 points left in print orientation. A drag of 30 steps rasterises nothing.
    void elementClickAndDrag()
    {
        QVERIFY(showTagTab(QSize(1512, 1120)));
        editor()->startNew();
        editor()->setRotate(180);
        const TagElement first = model()->tagLayout().elements.at(1);
        // Away from the edges, so that a 50-point move is not stopped by the clamp.
        editor()->moveElement(first.id, QSizeF(editor()->canvasWidth() / 2, 0),
                              QSizeF(editor()->canvasWidth(), editor()->canvasHeight()));
        const QString id = first.id.toString(QUuid::WithoutBraces);
        (void)window()->grabWindow(); // lays the page out: positions below are what shows
        QQuickItem *element = item(u"tagElement-"_s + id);
        QVERIFY(element);
        const QPoint at = centreOf(element);
        drag(at, at + QPoint(2, 2), 1);
        QTRY_COMPARE(editor()->editingElementId(), std::optional<QUuid>(first.id));
        QCOMPARE(item(u"tagElement-"_s + id), element); // the view outlives the click
        QTRY_VERIFY(item(u"fontSizeSlider"_s));
        // Escape closes it.
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!editor()->editingElementId());

        const double x = model()->tagLayout().elements.at(1).x;
        const quint64 rasters = TagRasterPreview::rasterizationCount();
        QTest::mousePress(window(), Qt::LeftButton, {}, at);
        for (int i = 1; i <= 30; ++i)
            QTest::mouseMove(window(), at + QPoint(50 * i / 30, 0));
        // While dragging the element follows the pointer on screen and the model is untouched.
        QCOMPARE(model()->tagLayout().elements.at(1).x, x);
        QCOMPARE(centreOf(element), at + QPoint(50, 0));
        QCOMPARE(TagRasterPreview::rasterizationCount(), rasters);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at + QPoint(50, 0));
        QTRY_VERIFY(model()->tagLayout().elements.at(1).x < x);
        const double moved = (x - model()->tagLayout().elements.at(1).x) * editor()->canvasWidth();
        QVERIFY2(std::abs(moved - 50) < 1e-6, qPrintable(QString::number(moved)));
        QVERIFY(!editor()->editingElementId());
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // A custom text that draws nothing prints nothing, yet its element keeps a box on the canvas
    // that shows and takes a click, so it can be found, opened and changed.
    void elementThatDrawsNothingKeepsABox_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("interlinear anchor") << u"\uFFF9"_s;
        QTest::newRow("object replacement") << u"\uFFFC"_s;
        QTest::newRow("byte order mark") << u"\uFEFF"_s;
        QTest::newRow("tag characters") << u"\U000E0001\U000E0041\U000E007F"_s;
    }
    void elementThatDrawsNothingKeepsABox()
    {
        QFETCH(QString, value);
        QVERIFY(showTagTab(QSize(1180, 760)));
        editor()->startNew();
        editor()->clickLibraryRow(u"CUSTOM_TEXT"_s);
        const TagElement added = model()->tagLayout().elements.last();
        QCOMPARE(added.tagElementType, u"CUSTOM_TEXT"_s);
        const QString id = added.id.toString(QUuid::WithoutBraces);
        editor()->setElementKey(id, QString());
        editor()->setElementValue(id, value);
        editor()->dismissPopover(id);
        QTRY_VERIFY(!editor()->editingElementId());
        QCOMPARE(model()->tagLayout().elements.last().elementValue, value);
        (void)window()->grabWindow(); // lays the page out: positions below are what shows
        QQuickItem *element = item(u"tagElement-"_s + id);
        QVERIFY(element);
        // About one em of the element's font on the canvas, not a point.
        const double em = model()->tagLayout().elements.last().fontSize * editor()->canvasWidth() / TagGeometry::kLogicalWidth;
        QVERIFY2(element->width() >= em - 1 && element->height() >= em - 1,
                 qPrintable(LayoutFit::rectText(LayoutFit::box(element))));
        const QRectF box = LayoutFit::box(element);
        const QImage picture = window()->grabWindow();
        const qreal ratio = picture.devicePixelRatio();
        int marked = 0;
        for (int y = int(box.top() * ratio); y < int(box.bottom() * ratio); ++y) {
            for (int x = int(box.left() * ratio); x < int(box.right() * ratio); ++x) {
                if (picture.pixelColor(x, y) != QColor(Qt::white))
                    ++marked;
            }
        }
        // The box shows on the white label (the grid alone is a few faint lines).
        QVERIFY2(marked > int(box.width() * ratio) * 2, qPrintable(QString::number(marked)));
        shoot(u"blank-element-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        const QPoint at = centreOf(element);
        QTest::mouseClick(window(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(editor()->editingElementId(), std::optional<QUuid>(added.id));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // Tab reaches every element once, with its ring, in the order the label shows them (not the
    // order they were added), then goes on past the canvas; Shift+Tab walks back the same way.
    void tabWalksTheElementsAsRead_data()
    {
        uprightAndTurned();
    }

    void tabWalksTheElementsAsRead()
    {
        QFETCH(bool, turned);
        QVERIFY(showNewTemplate(turned));
        // The first element added goes to the label's foot, out of its adding order.
        const QSizeF canvas(editor()->canvasWidth(), editor()->canvasHeight());
        editor()->moveElement(model()->tagLayout().elements.first().id, QSizeF(canvas.width() / 3, canvas.height()), canvas);
        QStringList added;
        for (const TagElement &e : model()->tagLayout().elements)
            added << e.id.toString(QUuid::WithoutBraces);
        const QStringList asRead = idsAsRead();
        QVERIFY2(asRead != added, "the test needs a layout read in another order than it was added");
        QQuickItem *before = focusBeforeCanvas();
        QVERIFY(before);

        QStringList reached;
        for (int i = 0; i < asRead.size(); ++i) {
            QTest::keyClick(window(), Qt::Key_Tab);
            QQuickItem *view = focusedElement();
            QVERIFY2(view, qPrintable(u"Tab %1 left the canvas"_s.arg(i + 1)));
            QVERIFY(ringShown(view));
            reached << elementId(view);
        }
        QCOMPARE(reached, asRead);
        QQuickItem *exit = item(u"tagCanvasKeyboardExit"_s);
        QVERIFY(exit);
        QTest::keyClick(window(), Qt::Key_Tab);
        QCOMPARE(window()->activeFocusItem(), exit->nextItemInFocusChain(true));

        QStringList back;
        for (int i = 0; i < asRead.size(); ++i) {
            QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
            QQuickItem *view = focusedElement();
            QVERIFY2(view, qPrintable(u"Shift+Tab %1 left the canvas"_s.arg(i + 1)));
            back.prepend(elementId(view));
        }
        QCOMPARE(back, asRead);
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(window()->activeFocusItem(), before);
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // On the element the keyboard is on: an arrow moves it a millimetre the way the screen shows
    // (one press, one step), held at the label's edge where a drag is held; Return opens its editor
    // with the keyboard in it and Escape brings the keyboard back, ring and all; Delete removes it
    // and the keyboard goes on to the next element as read.
    void elementKeysMoveOpenAndRemove_data()
    {
        uprightAndTurned();
    }

    void elementKeysMoveOpenAndRemove()
    {
        QFETCH(bool, turned);
        QVERIFY(showNewTemplate(turned));
        const QSizeF canvas(editor()->canvasWidth(), editor()->canvasHeight());
        const TagElement target = model()->tagLayout().elements.at(1);
        const double mm = TagTemplateEditor::pointsPerMillimetre;
        // Two millimetres in from the left, so that the first steps are not stopped by the clamp.
        editor()->moveElement(target.id, QSizeF(-canvas.width(), 0), canvas);
        editor()->moveElement(target.id, QSizeF(2 * mm, 0), canvas);
        const QString id = target.id.toString(QUuid::WithoutBraces);
        const QStringList asRead = idsAsRead();
        QVERIFY(focusBeforeCanvas());
        for (int i = 0; i < asRead.size() && (!focusedElement() || elementId(focusedElement()) != id); ++i)
            QTest::keyClick(window(), Qt::Key_Tab);
        QQuickItem *view = focusedElement();
        QVERIFY(view && elementId(view) == id);

        auto element = [&] {
            const QList<TagElement> elements = model()->tagLayout().elements;
            const auto it = std::find_if(elements.begin(), elements.end(), [&](const TagElement &e) { return e.id == target.id; });
            return it == elements.end() ? std::optional<TagElement>() : std::optional<TagElement>(*it);
        };
        const QPointF start = LayoutFit::box(view).topLeft();
        const TagElement was = *element();
        QTest::keyClick(window(), Qt::Key_Right);
        QTest::keyClick(window(), Qt::Key_Down);
        (void)window()->grabWindow();
        const QPointF moved = LayoutFit::box(view).topLeft() - start;
        QVERIFY2(std::abs(moved.x() - mm) < 1e-6 && std::abs(moved.y() - mm) < 1e-6,
                 qPrintable(u"moved %1,%2"_s.arg(moved.x()).arg(moved.y())));
        const double turn = turned ? -1 : 1;
        QCOMPARE(element()->x - was.x, turn / editor()->tagWidth());
        QCOMPARE(element()->y - was.y, turn / editor()->tagHeight());
        // Held at the edge: a drag further that way moves it no more.
        for (int i = 0; i < int(editor()->tagWidth()) + 2; ++i)
            QTest::keyClick(window(), Qt::Key_Left);
        const double held = element()->x;
        editor()->releaseElement(id, -canvas.width(), 0);
        QCOMPARE(element()->x, held);
        QVERIFY(held == 0 || turned);
        QVERIFY(ringShown(view));

        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(editor()->editingElementId(), std::optional<QUuid>(target.id));
        QTRY_VERIFY(item(u"boldToggle"_s) && item(u"boldToggle"_s)->hasActiveFocus());
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!editor()->editingElementId());
        QTRY_COMPARE(focusedElement(), view);
        QVERIFY(ringShown(view));

        const QStringList nowRead = idsAsRead();
        const qsizetype at = nowRead.indexOf(id);
        const QString next = at + 1 < nowRead.size() ? nowRead.at(at + 1) : nowRead.at(at - 1);
        const qsizetype count = model()->tagLayout().elements.size();
        QTest::keyClick(window(), Qt::Key_Delete);
        QTRY_COMPARE(model()->tagLayout().elements.size(), count - 1);
        QVERIFY(!element());
        QTRY_VERIFY(focusedElement() && elementId(focusedElement()) == next);
        QVERIFY(ringShown(focusedElement()));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // A name or size typed (or erased and typed again) and "Save template" pressed at once, the
    // field never left: the service gets what the field shows, not the value from before.
    void typedThenSavedReachesTheService_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("name") << u"tagTemplateNameField"_s << u"货架QZ"_s << u"\"templateName\":\"货架QZ\""_s;
        QTest::newRow("width") << u"tagWidthField"_s << u"73"_s << u"\"tagWidth\":73"_s;
        QTest::newRow("height") << u"tagHeightField"_s << u"27"_s << u"\"tagHeight\":27"_s;
        QTest::newRow("width with a fraction") << u"tagWidthField"_s << u"61.5"_s << u"\"tagWidth\":61.5"_s;
        QTest::newRow("element title") << u"elementKeyField"_s << u"称呼QZ"_s << u"\"elementKey\":\"称呼QZ\""_s;
        QTest::newRow("element sample") << u"elementValueField"_s << u"小明QZ"_s << u"\"elementValue\":\"小明QZ\""_s;
    }
    void typedThenSavedReachesTheService()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QVERIFY(showTagTab(QSize(1512, 1120)));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        if (field.startsWith(u"element"_s)) {
            // The element's own editor opens on a click of the element.
            const TagElement element = model()->tagLayout().elements.at(1);
            (void)window()->grabWindow();
            QQuickItem *view = item(u"tagElement-"_s + element.id.toString(QUuid::WithoutBraces));
            QVERIFY(view);
            drag(centreOf(view), centreOf(view) + QPoint(2, 2), 1);
            QTRY_COMPARE(editor()->editingElementId(), std::optional<QUuid>(element.id));
            QTRY_VERIFY(item(field) && item(field)->isVisible());
        }
        QQuickItem *input = item(field);
        QVERIFY(input);
        m_rig.backend().clearRequests();
        QVERIFY(KeyTyping::replaceText(window(), input, typed));
        QVERIFY(input->hasActiveFocus());
        KeyTyping::click(window(), item(u"saveTagTemplateButton"_s));
        const QByteArray path = "/app/cvTagTemplate/updateCvTagTemplate";
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig.backend().requestsTo(path).isEmpty(), 10000);
        const QString body = KeyTyping::unpackedBody(m_rig.backend().requestsTo(path).last());
        QVERIFY2(body.contains(sent), qPrintable(body));
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isConfigurationMutationInFlight(), 10000);
        // The field shows what was saved (an element's editor closes on the press outside it).
        if (!field.startsWith(u"element"_s))
            QCOMPARE(input->property("text").toString(), typed);
    }

    // A width typed and then, the field never left, a test print or another tab pressed: the test
    // print takes the typed width, and leaving asks about it as unsaved instead of dropping it.
    void typedThenTestPrintedOrLeftIsTaken_data()
    {
        QTest::addColumn<QString>("press");
        QTest::newRow("test print") << u"tagTestPrintButton"_s;
        QTest::newRow("another tab") << u"settingsTab-mapping"_s;
    }
    void typedThenTestPrintedOrLeftIsTaken()
    {
        QFETCH(QString, press);
        QVERIFY(showTagTab(QSize(1512, 1120)));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QVERIFY(!editor()->hasUnsavedChanges());
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        QVERIFY(KeyTyping::replaceText(window(), item(u"tagWidthField"_s), u"73"_s));
        QCOMPARE(editor()->tagWidth(), 40.0);
        QQuickItem *target = item(press);
        QVERIFY(target);
        QTest::mousePress(window(), Qt::LeftButton, {}, centreOf(target));
        // Taken before the press reached the button.
        QCOMPARE(editor()->tagWidth(), 73.0);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, centreOf(target));
        if (press == u"settingsTab-mapping") {
            QTRY_VERIFY(ask.hasRequest());
            QCOMPARE(model()->activeTab(), SettingsTab::tag);
            ask.cancel();
        }
        QVERIFY(editor()->hasUnsavedChanges());
    }

    // A size is written again in a newly chosen language, the one that reads it: "40,5" typed in
    // Indonesian shows as "40.5" in English, and passing through the field then neither refuses it
    // nor changes the size.
    void sizeFieldIsWrittenInTheNewLanguage()
    {
        AppLocalization::shared().setCode(u"id"_s);
        const auto chinese = qScopeGuard([this] {
            AppLocalization::shared().setCode(u"zh-Hans"_s);
            QVERIFY(editor()->setTagWidthText(u"40"_s));
        });
        QVERIFY(showTagTab(QSize(1512, 1120)));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QQuickItem *width = item(u"tagWidthField"_s);
        QVERIFY(width);
        QVERIFY(KeyTyping::replaceText(window(), width, u"40,5"_s));
        QTest::keyClick(window(), Qt::Key_Tab);
        QVERIFY(!width->hasActiveFocus());
        QCOMPARE(editor()->tagWidth(), 40.5);
        QCOMPARE(width->property("text").toString(), u"40,5"_s);
        QVERIFY(model()->errorMessage() != TypedNumber::unreadableMessage);
        AppLocalization::shared().setCode(u"en"_s);
        QCOMPARE(width->property("text").toString(), u"40.5"_s);
        width->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Tab);
        QVERIFY(!width->hasActiveFocus());
        QCOMPARE(editor()->tagWidth(), 40.5);
        QVERIFY(model()->errorMessage() != TypedNumber::unreadableMessage);
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // A size the label cannot have shows what was typed, in the field and in the refusal: twenty
    // nines are not rounded to the 1 and twenty zeros the number holds. A size that prints reads
    // back from the value.
    void aRefusedSizeShowsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("indonesian"); // the field once the language is Indonesian
        QTest::newRow("twenty nines") << u"99999999999999999999"_s << u"99999999999999999999"_s
                                      << u"Invalid size: 99999999999999999999 × 30 mm"_s << u"99999999999999999999"_s;
        QTest::newRow("below 1 mm") << u"0.50"_s << u"0.50"_s << u"Invalid size: 0.50 × 30 mm"_s << u"0,5"_s;
        QTest::newRow("prints") << u"60.0"_s << u"60"_s << u"60 × 30 mm"_s << u"60"_s;
    }
    void aRefusedSizeShowsWhatWasTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, size);
        QFETCH(QString, indonesian);
        AppLocalization::shared().setCode(u"en"_s);
        const auto chinese = qScopeGuard([this] {
            AppLocalization::shared().setCode(u"zh-Hans"_s);
            QVERIFY(editor()->setTagWidthText(u"40"_s));
        });
        QVERIFY(showTagTab(QSize(1512, 1120)));
        QVERIFY(editor()->setTagHeightText(u"30"_s));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QQuickItem *width = item(u"tagWidthField"_s);
        QVERIFY(width);
        QVERIFY(KeyTyping::replaceText(window(), width, typed));
        QTest::keyClick(window(), Qt::Key_Tab);
        QVERIFY(!width->hasActiveFocus());
        QCOMPARE(width->property("text").toString(), shown);
        QCOMPARE(editor()->sizeText(), size);
        // Left again unchanged, the field keeps the value it holds.
        const double held = editor()->tagWidth();
        width->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Tab);
        QCOMPARE(editor()->tagWidth(), held);
        QCOMPARE(width->property("text").toString(), shown);
        // Another language keeps what it reads the same way, and writes the rest its own way.
        AppLocalization::shared().setCode(u"id"_s);
        QCOMPARE(width->property("text").toString(), indonesian);
    }

    // At the smallest window Tab walks on from the label's height into the printer card below the
    // fold: each control it reaches is brought whole into view, ring and all, before Space could
    // press a button the merchant cannot see.
    void tabBringsEachControlIntoView()
    {
        QVERIFY(showTagTab(QSize(1180, 760)));
        (void)window()->grabWindow();
        QQuickItem *height = item(u"tagHeightField"_s);
        QQuickItem *button = item(u"tagTestPrintButton"_s);
        QVERIFY(height && button);
        QVERIFY2(shownPart(button) != LayoutFit::box(button), "the test print starts below the fold");
        height->forceActiveFocus(Qt::MouseFocusReason);
        QStringList hidden;
        bool reached = false;
        for (int i = 0; i < 40 && !reached; ++i) {
            QTest::keyClick(window(), Qt::Key_Tab);
            QQuickItem *focused = window()->activeFocusItem();
            QVERIFY(focused);
            (void)window()->grabWindow();
            const QRectF whole = LayoutFit::box(focused);
            if (whole.height() < window()->height() / 2 && shownPart(focused) != whole)
                hidden << LayoutFit::describe(focused) + u" shows "_s + LayoutFit::rectText(shownPart(focused)) + u" of "_s +
                              LayoutFit::rectText(whole);
            reached = button == focused || button->isAncestorOf(focused);
        }
        QVERIFY2(reached, "Tab never reached the test print");
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(u'\n')));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // At the smallest window the printer card sits below the editor: a mouse wheel held still over
    // the canvas, or low on the page where the cards come up, scrolls the page down to the test print.
    void wheelReachesTheTestPrint_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("over the canvas") << u"canvas"_s;
        QTest::newRow("low on the page") << u"low"_s;
    }

    void wheelReachesTheTestPrint()
    {
        QFETCH(QString, start);
        QVERIFY(showTagTab(QSize(1180, 760)));
        (void)window()->grabWindow();
        QQuickItem *button = item(u"tagTestPrintButton"_s);
        QQuickItem *canvas = item(u"tagCanvas"_s);
        QVERIFY(button && canvas);
        QVERIFY2(shownPart(button) != LayoutFit::box(button), "the test print starts below the fold");
        const QPointF at = start == u"canvas"_s ? shownPart(canvas).center()
                                                : QPointF(m_rig.page()->mapToScene(QPointF(m_rig.page()->width() / 2, 0)).x(),
                                                          window()->height() - 80);
        int notches = 0;
        for (; notches < 40 && shownPart(button) != LayoutFit::box(button); ++notches) {
            QWheelEvent wheel(at, window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // A notch every tenth of a second: the scroller measures its speed from the stamps.
            wheel.setTimestamp(m_wheelTime += 100);
            QCoreApplication::sendEvent(window(), &wheel);
            QVERIFY(QTest::qWaitFor([&] { return !anyFlickableMoving(window()->contentItem()); }, scaledWaitMs(5000)));
            (void)window()->grabWindow();
        }
        QVERIFY2(shownPart(button) == LayoutFit::box(button),
                 qPrintable(u"after %1 notches the test print shows %2 of %3"_s.arg(notches)
                                .arg(LayoutFit::rectText(shownPart(button)), LayoutFit::rectText(LayoutFit::box(button)))));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // Pictures for a person to look at: a template with its elements, turned, with an element's
    // editor open, in print-queue mode, and with no templates at all.
    void rendersTheTab()
    {
        waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::usb));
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
        waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::driver));
        QTRY_VERIFY(!item(u"tagDpiRow"_s)->isVisible());
        QVERIFY(item(u"tagRotationRow"_s)->isVisible());
        shoot(u"driver"_s);
        waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::usb));
        m_rig.backend().state().insert(u"tagTemplates"_s, QJsonArray());
        waitForTask(model()->load(true));
        QTRY_COMPARE(editor()->templateCount(), 0);
        QVERIFY(model()->editingTagTemplateId().isEmpty());
        shoot(u"empty"_s);
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // A label far larger than the stage is drawn inside the canvas alone: nothing of it shows
    // outside the editor's workspace. An element's editor card, which no clip holds, shows only
    // while its element is in the canvas's view, and never above the canvas's top.
    void hugeLabelStaysInItsCanvas()
    {
        QVERIFY(showTagTab(QSize(1180, 760)));
        QQuickItem *workspace = item(u"tagEditorWorkspace"_s);
        QQuickItem *canvas = item(u"tagCanvas"_s);
        QVERIFY(workspace && canvas);
        const QImage before = window()->grabWindow();
        QVERIFY(editor()->setTagWidthText(u"2000"_s));
        QVERIFY(editor()->setTagHeightText(u"2000"_s));
        const QImage after = window()->grabWindow();
        shoot(u"huge"_s);
        const QRect inside = LayoutFit::box(workspace).toAlignedRect();
        int changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (!inside.contains(x, y) && before.pixel(x, y) != after.pixel(x, y))
                    ++changed;
        QCOMPARE(changed, 0);

        // The time element lies far below what the stage shows: its card waits until it is seen.
        const QString id = model()->tagLayout().elements.last().id.toString(QUuid::WithoutBraces);
        QQuickItem *element = item(u"tagElement-"_s + id);
        QVERIFY(element);
        editor()->setEditingElementId(model()->tagLayout().elements.last().id);
        (void)window()->grabWindow();
        const auto cardShown = [this] {
            QQuickItem *slider = item(u"fontSizeSlider"_s);
            return slider && slider->isVisible();
        };
        QVERIFY(!cardShown());
        // Scrolled until the element's top is just above the canvas's: the card opens at the
        // canvas's top.
        QQuickItem *stage = nullptr;
        for (QQuickItem *child : canvas->childItems())
            if (child->inherits("QQuickFlickable"))
                stage = child;
        QVERIFY(stage);
        const qreal top = element->mapToItem(canvas, QPointF(0, 0)).y();
        stage->setProperty("contentY", stage->property("contentY").toReal() + top + element->height() / 2);
        QTRY_VERIFY(cardShown());
        QQuickItem *slider = item(u"fontSizeSlider"_s);
        QQuickItem *card = slider;
        while (card->parentItem() && !card->parentItem()->inherits("QQuickOverlay"))
            card = card->parentItem();
        QVERIFY2(LayoutFit::box(card).top() >= LayoutFit::box(canvas).top() - 0.5,
                 qPrintable(LayoutFit::rectText(LayoutFit::box(card)) + u" above "_s + LayoutFit::rectText(LayoutFit::box(canvas))));
        editor()->setEditingElementId(std::nullopt);
        QVERIFY(editor()->setTagWidthText(u"40"_s));
        QVERIFY(editor()->setTagHeightText(u"30"_s));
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
        // The page scrolled to its end too: at the smallest window the cards lie below the editor.
        QQuickItem *scroll = item(u"inspectorWorkspaceScroll"_s);
        QVERIFY(scroll);
        auto *page = scroll->property("contentItem").value<QQuickItem *>();
        QVERIFY(page && page->inherits("QQuickFlickable"));
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            for (const bool end : {false, true}) {
                (void)window()->grabWindow();
                page->setProperty("contentY", end ? std::max(0.0, page->property("contentHeight").toReal() - page->height()) : 0.0);
                const QImage picture = window()->grabWindow();
                QVERIFY(picture.save(folder + u"/tagtemplate-%1x%2-%3%4.png"_s.arg(size.width()).arg(size.height()).arg(code, end ? u"-end"_s : QString())));
                for (const QString &fault : LayoutFit::faults(m_rig.page()))
                    faults.append(code + (end ? u" scrolled to the end: "_s : u": "_s) + fault);
            }
            page->setProperty("contentY", 0.0);
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestTagTemplateViews)

} // namespace tst_tagtemplateviews

#include "tst_tagtemplateviews.moc"
