// The merchant order page drawn over a page model fed by a scripted monitor and a recording
// printer: every state the merchant meets, wide and compact, in every language, with no text
// leaving its box; and the things the view must not do (more than ten rows, rich text, a pulse
// that keeps running while idle).

#include "MerchantOrderDevelopment.h"
#include "MerchantOrderDoubles.h"
#include "MerchantOrderTemplatePanel.h"
#include "OrderLabelShopSessions.h"

#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "app/Navigation.h"
#include "platform/UserDefaults.h"
#include "support/ChineseFixtures.h"
#include "support/KeyTyping.h"
#include "support/LayoutFit.h"
#include "support/OrderLabelFixtures.h"
#include "support/TaskWait.h"
#include "core/AppText.h"
#include "fakes/FakeBackend.h"
#include "ui/MemoryTokenStore.h"
#include "core/DetachedTask.h"
#include "printing/PrintEngine.h"
#include "ui/CatalogTranslator.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tst_merchantorderpage {

namespace {
MerchantOrderMonitorEvent snapshot(int earlier, int newer)
{
    MerchantOrderMonitorEvent event;
    event.kind = MerchantOrderMonitorEvent::Kind::snapshot;
    event.snapshot.shopName = u"Alpha 旗舰店 <b>bold</b>"_s;
    event.snapshot.shopKey = u"tiktok:alpha"_s;
    for (int i = 0; i < earlier + newer; ++i) {
        MerchantOrderRecord order;
        order.orderId = u"57640012345678%1"_s.arg(i, 2, 10, QChar(u'0'));
        order.id = order.orderId;
        order.buyerName = u"<i>买家</i> %1"_s.arg(i);
        order.receiverName = u"Nguyễn Văn An Trần Thị Bích Ngọc"_s;
        order.receiverAddress = u"12 Jalan Bukit Bintang, Kuala Lumpur, Wilayah Persekutuan, 55100 Malaysia"_s;
        order.amount = u"RM 129.90"_s;
        order.totalQuantity = 2;
        order.createdAt = u"2026-12-14 10:%1"_s.arg(i, 2, 10, QChar(u'0'));
        order.status = u"AWAITING_SHIPMENT"_s;
        order.shipBy = u"2026-12-17 23:59"_s;
        order.incomeAmount = u"RM 118.20"_s;
        order.receiverPhone = u"+60 12-345 6789"_s;
        if (i % 2) {
            order.buyerMessage = u"  请尽快发货 <b>谢谢</b>  "_s;
            order.sellerRemark = u"小美 #%1 x2"_s.arg(i);
        }
        MerchantOrderItem item;
        item.id = u"1729384756%1"_s.arg(i);
        item.name = u"夏季新款宽松纯棉短袖T恤男女同款 oversize 潮流上衣"_s;
        item.spec = u"白色 / XL"_s;
        item.quantity = u"2"_s;
        item.unitPrice = u"RM 64.95"_s;
        item.imageUrl = u"http://images.example/not-https.png"_s;
        order.items.append(item);
        if (i % 3 == 0) {
            item.id = u"item-2"_s;
            item.name = u"<u>赠品</u> 袜子"_s;
            item.afterSaleStatus = u"退款中"_s;
            order.items.append(item);
        }
        event.snapshot.orders.append(order);
    }
    return event;
}

// The first snapshot holds `earlier`; the next one adds `newer`.
void showOrders(ScriptedMonitor &monitor, MerchantOrderPrintViewModel &model, int earlier, int newer)
{
    model.startMonitoring();
    MerchantOrderMonitorEvent first = snapshot(earlier, 0);
    monitor.send(first);
    monitor.send(snapshot(earlier, newer));
}

// Every item drawn under `root`, delegates included (they are not QObject children).
QList<QQuickItem *> drawnItems(QQuickItem *root)
{
    QList<QQuickItem *> items;
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        items << child;
        items << drawnItems(child);
    }
    return items;
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &prefix)
{
    QList<QQuickItem *> found;
    for (QQuickItem *item : drawnItems(root))
        if (item->objectName().startsWith(prefix))
            found << item;
    return found;
}
// The item a press at `scenePos` goes to: the topmost visible, enabled item under it that takes
// the left button, children before their parent, later siblings (and higher z) first.
QQuickItem *pressTarget(QQuickItem *item, QPointF scenePos)
{
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    const bool inside = item->contains(item->mapFromScene(scenePos));
    if (item->clip() && !inside)
        return nullptr;
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (QQuickItem *hit = pressTarget(*it, scenePos))
            return hit;
    return inside && (item->acceptedMouseButtons() & Qt::LeftButton) ? item : nullptr;
}

// Scrolls the outermost view around `item` so that it lies in the middle of what is shown.
void scrollTo(QQuickItem *item)
{
    QQuickItem *view = nullptr;
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            view = up;
    if (!view)
        return;
    auto *content = view->property("contentItem").value<QQuickItem *>();
    const qreal centre = item->mapToItem(content, QPointF(0, item->height() / 2)).y();
    const qreal most = std::max<qreal>(0, view->property("contentHeight").toReal() - view->height());
    view->setProperty("contentY", std::clamp<qreal>(centre - view->height() / 2, 0, most));
}
} // namespace

// The page's content for `model` in a window of its own, not yet sized or shown.
struct ContentWindow {
    explicit ContentWindow(MerchantOrderPrintViewModel &model)
    {
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/merchantorder/MerchantOrderPrintContent.qml"_s));
        object.reset(component.createWithInitialProperties({{u"viewModel"_s, QVariant::fromValue(&model)}}));
        page = qobject_cast<QQuickItem *>(object.get());
        if (page)
            page->setParentItem(window.contentItem());
        else
            error = component.errorString();
    }

    // The window and the page at the size the main window's content area has.
    void resize(QSize size)
    {
        window.resize(size);
        page->setSize(size);
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    QQuickWindow window;
    QQuickItem *page = nullptr;
    QString error;
};

// A signed-in page bound to one TikTok shop, over doubles of the monitor and the printer.
struct BoundOrderPage {
    explicit BoundOrderPage(const QString &userPrefix)
        : user(userPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8))
    {
        const MerchantRemarkSessionKey key = registry.createSession(user, OrderRemarkPlatform::tiktok);
        registry.validateAndBind({u"Alpha 旗舰店"_s, u"tiktok:alpha"_s}, key);
        waitForTask(model.activate(user));
    }
    ScriptedMonitor monitor;
    PrinterDouble printer;
    MerchantOrderSeenStore seen{UserDefaults::standard()};
    MerchantOrderPrintPreferenceStore preferences{UserDefaults::standard()};
    MerchantRemarkSessionRegistry registry{UserDefaults::standard()};
    OrderLabelLocalStore labels{UserDefaults::standard()};
    MerchantOrderPrintViewModel model{monitor, seen, preferences, printer.operations(), registry, labels};
    const QString user;
};

class TestMerchantOrderPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's own names, drawn on the English page.
        ChineseFixtures::allowOnEnglishPages({u"Alpha 旗舰店"_s, u"<u>赠品</u> 袜子"_s, u"白色"_s, u"夏季新款宽松纯棉短袖T恤男女同款 oversize 潮流上衣"_s, u"损坏的模板"_s, u"日常发货"_s, u"一家名字非常非常长的东南亚跨境电商旗舰店铺第"_s, u"买家"_s, u"今晚直播"_s, u"号"_s, u"退款中"_s, u"请尽快发货 <b>谢谢</b>"_s, u"小美"_s});
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QQuickStyle::setStyle(u"Basic"_s);
    }
    void init() { AppLocalization::shared().setCode(u"zh-Hans"_s); }

    void drawn_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QList<QSize>>("sizes");
        // The page beside the sidebar and under the title bar of the smallest and of a large window.
        const QList<QSize> windows{ShellArea::page(ShellArea::smallestWindow), ShellArea::page(ShellArea::defaultWindow)};
        QTest::newRow("no shop") << u"no-shop"_s << windows;
        QTest::newRow("waiting for login") << u"login"_s << windows;
        QTest::newRow("monitoring") << u"monitoring"_s << windows;
        // Narrower than any window gives it: the rows' compact layout.
        QTest::newRow("monitoring, compact rows") << u"monitoring"_s << QList<QSize>{QSize(800, 1056)};
        QTest::newRow("template unavailable") << u"unavailable"_s << windows;
        QTest::newRow("shop picker while busy") << u"picker-busy"_s << windows;
    }

    void drawn()
    {
        QFETCH(QString, state);
        QFETCH(QList<QSize>, sizes);
        ScriptedMonitor monitor;
        PrinterDouble printer;
        MerchantOrderSeenStore seen(UserDefaults::standard());
        MerchantOrderPrintPreferenceStore preferences(UserDefaults::standard());
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        OrderLabelLocalStore labels(UserDefaults::standard());
        const QString user = u"page-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        if (state == u"picker-busy") {
            // The picker's longest list: many shops under long names (the last made is the active one).
            for (int i = 0; i < 12; ++i)
                registry.validateAndBind({u"一家名字非常非常长的东南亚跨境电商旗舰店铺第%1号"_s.arg(i), u"tiktok:long-%1"_s.arg(i)},
                                         registry.createSession(user, OrderRemarkPlatform::tiktok));
        }
        if (state != u"no-shop") {
            const MerchantRemarkSessionKey key = registry.createSession(user, OrderRemarkPlatform::tiktok);
            registry.validateAndBind({u"Alpha 旗舰店"_s, u"tiktok:alpha"_s}, key);
            if (state == u"unavailable") {
                OrderLabelOutputPreference output;
                output.templateID = u"t-gone"_s;
                labels.saveShopOutput(output, user, u"tiktok"_s, key.localSessionID);
            }
            if (state == u"picker-busy")
                registry.beginExecution(key);
        }
        MerchantOrderPrintViewModel model(monitor, seen, preferences, printer.operations(), registry, labels);
        waitForTask(model.activate(user));
        if (state == u"login")
            model.showWorkbench();
        else if (state == u"monitoring" || state == u"unavailable")
            showOrders(monitor, model, 12, 3);

        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/merchantorder/MerchantOrderPrintContent.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"viewModel"_s, QVariant::fromValue(&model)}, {u"showingShops"_s, state == u"picker-busy"}}));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(page);
        QQuickWindow window;
        window.setColor(QColor(245, 246, 248));
        page->setParentItem(window.contentItem());
        window.resize(sizes.first());
        page->setSize(sizes.first());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        (void)window.grabWindow(); // the rows are made in the first frame and laid out by the next

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        for (const QSize size : sizes) {
            window.resize(size);
            page->setSize(size);
            for (const QString &code : LocalizationCatalog::languages()) {
                AppLocalization::shared().setCode(code);
                const QImage picture = window.grabWindow();
                QVERIFY(picture.save(folder + u"/merchant-order-%1-%2x%3-%4.png"_s.arg(state).arg(size.width()).arg(size.height()).arg(code)));
                // With the picker open the page lies dimmed under it: the panel is what is read.
                QQuickItem *read = state == u"picker-busy" ? page->findChild<QQuickItem *>(u"merchantShopPicker"_s) : page;
                for (const QString &fault : LayoutFit::faults(read))
                    faults.append(u"%1 %2x%3: %4"_s.arg(code).arg(size.width()).arg(size.height()).arg(fault));
                // The picker's title and buttons in the window, its list scrolling.
                if (state == u"picker-busy")
                    for (const QString &name : {u"shopPickerClose"_s, u"shopPickerAdd"_s, u"shopPickerBusyNote"_s}) {
                        auto *item = page->findChild<QQuickItem *>(name);
                        if (!item || !QRectF(QPointF(0, 0), QSizeF(size)).contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))))
                            faults.append(u"%1 %2x%3: %4 outside the window"_s.arg(code).arg(size.width()).arg(size.height()).arg(name));
                    }
                // The receiver's name whole (wrapped when long), the buyer's nickname under it.
                for (QQuickItem *row : itemsNamed(page, u"orderRow_"_s)) {
                    auto *name = itemsNamed(row, u"orderReceiverName"_s).value(0);
                    auto *nickname = itemsNamed(row, u"orderBuyerNickname"_s).value(0);
                    if (!name || !nickname || name->property("truncated").toBool() ||
                        !name->property("text").toString().contains(u"Nguyễn Văn An Trần Thị Bích Ngọc"_s) ||
                        nickname->property("truncated").toBool() ||
                        nickname->mapToScene({0, 0}).y() < name->mapToScene({0, name->height()}).y() - 1)
                        faults.append(u"%1 %2x%3: %4 does not show its receiver whole over the nickname"_s.arg(code)
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(row->objectName()));
                }
            }
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        (void)window.grabWindow();
        // The list shows at most ten rows; order texts are never read as markup.
        const QList<QQuickItem *> rows = itemsNamed(page, u"orderRow_"_s);
        QVERIFY(rows.size() <= 10);
        if (state == u"monitoring")
            QCOMPARE(rows.size(), 10);
        for (QQuickItem *text : drawnItems(page))
            if (LayoutFit::isText(text) && !text->inherits("QQuickPlaceholderText") && !text->inherits("QQuickMnemonicLabel"))
                QVERIFY2(text->property("textFormat").toInt() == Qt::PlainText,
                         qPrintable(LayoutFit::describe(text)));
        if (state == u"monitoring") {
            // The whole order on its row: every item, status and deadline, income, phone and notes.
            QStringList shown;
            for (QQuickItem *text : drawnItems(rows.first()))
                if (LayoutFit::isText(text))
                    shown << text->property("text").toString();
            const QString all = shown.join(u'|');
            for (const QString &part : {u"订单号 57640012345678"_s, u"下单时间 2026-12-14 10:"_s, u"待发货"_s,
                                        u"最晚发货\n2026-12-17 23:59"_s, u"RM 64.95"_s, u"×2"_s, u"规格：白色 / XL"_s,
                                        u"商品单ID：1729384756"_s, u"+60 12-345 6789"_s, u"收件人 Nguyễn Văn An"_s})
                QVERIFY2(all.contains(part), qPrintable(part + u" not in "_s + all));
            QVERIFY2(!all.contains(u"商品单ID：item-2"_s), qPrintable(all));
            bool notes = false;
            for (QQuickItem *row : rows)
                for (QQuickItem *note : itemsNamed(row, u"orderNote"_s))
                    notes = notes || note->property("text").toString() == u"请尽快发货 <b>谢谢</b>"_s;
            QVERIFY(notes);
            // The receivers line up in a column of their own, whatever the badges: 220 wide, 210
            // beside the items when compact.
            for (QQuickItem *row : rows) {
                const double content = row->width() - 24;
                const double expected = row->property("wide").toBool() ? 220.0 : content >= 466 ? 210.0 : content;
                for (QQuickItem *receiver : itemsNamed(row, u"orderReceiver"_s))
                    QCOMPARE(receiver->width(), expected);
            }
        }
        // The pulse runs only while monitoring.
        auto *pulse = page->findChild<QQuickItem *>(u"monitoringPulse"_s);
        QVERIFY(pulse);
        QCOMPARE(pulse->property("active").toBool(), model.state().state == MerchantOrderMonitorState::Case::monitoring);
        if (state == u"picker-busy")
            QVERIFY(!page->findChild<QQuickItem *>(u"shopPickerAdd"_s)->isEnabled());

        if (state == u"picker-busy")
            registry.finishExecution(registry.activeKey(user, OrderRemarkPlatform::tiktok));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // What the merchant copies off a row (the order number, the phone, a note) is selected with the
    // mouse and copied with the keyboard, as drawn.
    void orderValuesAreCopied_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QString>("expected");
        QTest::newRow("order number, double click") << u"orderNumber"_s << true << QString();
        QTest::newRow("phone, dragged over") << u"orderPhone"_s << false << u"+60 12-345 6789"_s;
        QTest::newRow("buyer's message, dragged over") << u"orderNote"_s << false << u"请尽快发货 <b>谢谢</b>"_s;
    }

    void orderValuesAreCopied()
    {
        QFETCH(QString, name);
        QFETCH(bool, doubleClick);
        QFETCH(QString, expected);
        BoundOrderPage bound(u"copy-"_s);
        ScriptedMonitor &monitor = bound.monitor;
        PrinterDouble &printer = bound.printer;
        MerchantOrderPrintViewModel &model = bound.model;
        showOrders(monitor, model, 3, 1);

        ContentWindow shown(model);
        QVERIFY2(shown.page, qPrintable(shown.error));
        QQuickItem *page = shown.page;
        QQuickWindow &window = shown.window;
        window.resize(1260, 1100);
        page->setSize(QSizeF(1260, 1100));
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QQuickItem *value = nullptr;
        const auto named = [&] {
            for (QQuickItem *item : itemsNamed(page, name))
                if (item->objectName() == name)
                    return item;
            return static_cast<QQuickItem *>(nullptr);
        };
        QTRY_VERIFY((value = named()) && value->width() > 0);
        if (expected.isEmpty()) {
            QQuickItem *row = value;
            while (row && !row->objectName().startsWith(u"orderRow_"_s))
                row = row->parentItem();
            QVERIFY(row);
            expected = row->property("order").toMap().value(u"orderNumber"_s).toString();
            QVERIFY(!expected.isEmpty());
        }
        QGuiApplication::clipboard()->clear();
        const qreal middle = value->property("contentHeight").toReal() / 2;
        if (doubleClick) {
            // The number is the last word of its line.
            const QPoint at = value->mapToScene(QPointF(value->property("contentWidth").toReal() - 6, middle)).toPoint();
            QTest::mouseDClick(&window, Qt::LeftButton, {}, at);
        } else {
            const QPoint from = value->mapToScene(QPointF(1, middle)).toPoint();
            const QPoint to = value->mapToScene(QPointF(value->property("contentWidth").toReal() + 4, middle)).toPoint();
            QTest::mousePress(&window, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 4; ++step)
                QTest::mouseMove(&window, from + (to - from) * step / 4);
            QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
        }
        QCOMPARE(value->property("selectedText").toString(), expected);
        QVERIFY(value->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        // Read only: typing over the selection changes nothing.
        QTest::keyClick(&window, Qt::Key_X);
        QCOMPARE(value->property("selectedText").toString(), expected);
        // The selection keeps no hold on the pointer: the next click on the row's button prints.
        QQuickItem *row = value;
        while (row && !row->objectName().startsWith(u"orderRow_"_s))
            row = row->parentItem();
        QVERIFY(row);
        QQuickItem *print = itemsNamed(row, u"printOrder"_s).value(0);
        QVERIFY(print && print->isEnabled());
        QTest::mouseClick(&window, Qt::LeftButton, {}, print->mapToScene(QPointF(print->width() / 2, print->height() / 2)).toPoint());
        QTRY_COMPARE(printer.batches.size(), 1);
    }

    // A label width or height typed and, the field never left, while the monitor goes on
    // publishing (orders found, a wait, a failure), a row's print pressed: the refreshes leave the
    // entry alone, the label prints at the typed size, and the field shows it. A size outside
    // 5–300 mm prints at the nearest bound and the merchant is told so.
    void typedLabelSizeReachesThePrint_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("widthUm");
        QTest::addColumn<qint64>("heightUm");
        QTest::addColumn<QString>("notice");
        QTest::newRow("width") << u"paperWidth"_s << u"70"_s << qint64(70'000) << qint64(40'000) << QString();
        QTest::newRow("height") << u"paperHeight"_s << u"55"_s << qint64(60'000) << qint64(55'000) << QString();
        QTest::newRow("width above the range")
            << u"paperWidth"_s << u"500"_s << qint64(300'000) << qint64(40'000) << u"标签纸尺寸为 5–300 mm，已改为 300 mm"_s;
    }

    void typedLabelSizeReachesThePrint()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(qint64, widthUm);
        QFETCH(qint64, heightUm);
        QFETCH(QString, notice);
        BoundOrderPage bound(u"size-"_s);
        MerchantOrderPrintViewModel &model = bound.model;
        showOrders(bound.monitor, model, 3, 1);
        QCOMPARE(model.paperWidthMM(), 60.0);

        ContentWindow shown(model);
        QVERIFY2(shown.page, qPrintable(shown.error));
        QQuickWindow &window = shown.window;
        shown.resize(QSize(1260, 1100));
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QQuickItem *input = nullptr;
        QTRY_VERIFY((input = itemsNamed(shown.page, field).value(0)) && input->isEnabled());
        QVERIFY(KeyTyping::replaceText(&window, input, typed));
        QVERIFY(input->hasActiveFocus());
        // Not yet in force, and shown so: ringed, with a line saying how it takes effect.
        QQuickItem *pending = itemsNamed(shown.page, u"paperPending"_s).value(0);
        QQuickItem *mark = itemsNamed(input, u"pendingMark"_s).value(0);
        QVERIFY(pending && mark);
        QVERIFY(input->property("pending").toBool());
        QVERIFY(pending->isVisible() && mark->isVisible());

        QSignalSpy published(&model, &MerchantOrderPrintViewModel::changed);
        QStringList notices;
        QObject listening;
        connect(&model, &MerchantOrderPrintViewModel::noticeChanged, &listening, [&] { notices << model.noticeText(); });
        MerchantOrderMonitorEvent waiting;
        waiting.kind = MerchantOrderMonitorEvent::Kind::waitingForOrders;
        bound.monitor.send(snapshot(3, 2));
        bound.monitor.send(waiting);
        bound.monitor.send(snapshot(3, 3));
        QVERIFY(published.size() >= 3);
        QCOMPARE(input->property("text").toString(), typed);
        QVERIFY(input->hasActiveFocus());

        QQuickItem *print = itemsNamed(shown.page, u"printOrder"_s).value(0);
        QVERIFY(print && print->isEnabled());
        scrollTo(print);
        KeyTyping::click(&window, print);
        QTRY_COMPARE(bound.printer.batches.size(), 1);
        const ResolvedPrintJobV3 &job = bound.printer.batches.first().first();
        QCOMPARE(job.label.widthUm, widthUm);
        QCOMPARE(job.label.heightUm, heightUm);
        QTRY_VERIFY(!model.run()->isPrinting);
        const qint64 shownUm = field == u"paperWidth"_s ? widthUm : heightUm;
        QCOMPARE(input->property("text").toString(), QString::number(shownUm / 1000));
        QCOMPARE(notices.contains(notice), !notice.isEmpty());
        // In force once the print took it.
        QVERIFY(!input->property("pending").toBool());
        QVERIFY(!pending->isVisible() && !mark->isVisible());
        // The print's notice replaced the clamp's at once; the note beside the fields stays.
        QCOMPARE(model.noticeText(), u"订单标签打印完成"_s);
        QQuickItem *note = itemsNamed(shown.page, u"paperNote"_s).value(0);
        QCOMPARE(note != nullptr, !notice.isEmpty());
        if (note)
            QCOMPARE(note->property("text").toString(), notice);
    }

    // An order of one, two or three items, as the seller-centre double lists it, prints on the
    // built-in 60 x 40 label in every language: each of the nine lines carries its field's title
    // in the merchant's language and the order's value, and drawn as the printer gets it at
    // 203 dpi every line stays in its own box, on the label, clear of every other line.
    void builtInLabelTakesThreeItems_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("items");
        for (const QString &code : LocalizationCatalog::languages())
            for (int items = 1; items <= 3; ++items)
                QTest::addRow("%s, %d items", qPrintable(code), items) << code << items;
    }

    void builtInLabelTakesThreeItems()
    {
        QFETCH(QString, code);
        QFETCH(int, items);
        AppLocalization::shared().setCode(code);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        BoundOrderPage bound(u"items-"_s);
        ScriptedMonitor &monitor = bound.monitor;
        PrinterDouble &printer = bound.printer;
        MerchantOrderPrintViewModel &model = bound.model;
        model.startMonitoring();
        MerchantOrderMonitorEvent event;
        event.kind = MerchantOrderMonitorEvent::Kind::snapshot;
        event.snapshot.shopName = u"Alpha"_s;
        event.snapshot.shopKey = u"tiktok:alpha"_s;
        MerchantOrderRecord order;
        order.orderId = u"577000000506"_s;
        order.id = u"PKG-0506"_s;
        order.buyerName = u"买家106"_s;
        order.receiverName = u"收件人0506"_s;
        order.receiverPhone = u"+60 12-345 0506"_s;
        order.receiverAddress = u"Jalan Ampang 506, Kuala Lumpur"_s;
        order.amount = u"RM 46.00"_s;
        order.createdAt = u"2026-12-14 18:26"_s;
        order.totalQuantity = 9;
        for (int i = 0; i < items; ++i)
            order.items.append(MerchantOrderItem{u"SKU-0506-%1"_s.arg(i + 1), u"连衣裙 %1"_s.arg(i + 1), i % 2 ? u"蓝色 / L"_s : u"红色 / M"_s,
                                                 QString::number(3 + i), {}, {}, {}, {}, {}});
        event.snapshot.orders.append(order);
        monitor.send(event);
        QCOMPARE(model.orders().size(), 1);
        model.printOrder(order.packageKey());
        QTRY_VERIFY(!model.run()->isPrinting && model.notice());
        QVERIFY2(model.noticeKind() == u"success"_s, qPrintable(L10n::tr(model.noticeText())));
        QCOMPARE(model.noticeText(), u"订单标签打印完成"_s);
        QCOMPARE(printer.batches.size(), 1);
        QCOMPARE(printer.batches.first().size(), 1);
        const ResolvedPrintJobV3 &job = printer.batches.first().first();

        // What each line says.
        QStringList products;
        QStringList specs;
        for (int i = 0; i < items; ++i) {
            const MerchantOrderItem &item = order.items[i];
            products << (items > 1 ? item.name + u" ×"_s + item.quantity : item.name);
            specs << (items > 1 ? u"%1. %2"_s.arg(i + 1).arg(item.spec) : item.spec);
        }
        const QList<std::pair<QString, QString>> lines{
            {u"收件人"_s, order.receiverName}, {u"昵称"_s, order.buyerName}, {u"地址"_s, order.receiverAddress},
            {u"规格"_s, specs.join(u" / "_s)}, {u"数量"_s, u"9"_s}, {u"金额"_s, order.amount},
            {u"商品"_s, products.join(u" / "_s)}, {u"订单号"_s, order.orderId}, {u"下单时间"_s, order.createdAt}};
        QCOMPARE(job.elements.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(job.elements[i].text, L10n::tr(lines[i].first) + u' ' + lines[i].second);
        if (code != u"zh-Hans"_s)
            QVERIFY2(!job.elements.first().text.startsWith(lines.first().first), qPrintable(job.elements.first().text));

        // Where it lands: each line's ink, as the engine places it.
        const PrintEngine engine;
        const qint64 dpi = 203;
        const PrinterProfile profile = PrinterProfile::genericProfile(PrinterInstructionLanguage::tspl, dpi);
        const PageGeometry page = PageGeometry::atResolution(job.label, dpi);
        const auto dots = [&](qint64 um) { return PhysicalPrintGeometry::dots(um, dpi); };
        QList<QRect> inks;
        for (const ResolvedPrintElementV3 &element : job.elements) {
            const std::optional<ElementPlacement> placed =
                engine.place(element, job.label, profile, dpi, page.widthDots, page.heightDots, false, true);
            QVERIFY2(placed && placed->bitmap(), qPrintable(element.id));
            // The whole drawing, before the page's edge could cut it.
            const MonochromeBitmap whole = engine.rasterizer.rasterize(element.text, placed->fontDots, element.bold.value_or(false), false);
            const QRect ink(int(placed->x), int(placed->y), int(whole.width()), int(whole.height()));
            const QString where = u"%1 “%2” at %3,%4 %5x%6"_s.arg(element.id, element.text).arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height());
            QVERIFY2(QRect(0, 0, int(page.widthDots), int(page.heightDots)).contains(ink), qPrintable(where + u" leaves the label"_s));
            const qint64 boxLeft = dots(element.xUm);
            const qint64 boxRight = dots(element.xUm + *element.maxWidthUm);
            QVERIFY2(ink.left() >= boxLeft - 1 && ink.right() < boxRight + 1,
                     qPrintable(where + u" leaves its box %1..%2"_s.arg(boxLeft).arg(boxRight)));
            for (qsizetype other = 0; other < inks.size(); ++other)
                QVERIFY2(!inks[other].intersects(ink), qPrintable(where + u" runs into " + job.elements[other].id));
            inks << ink;
        }
    }

    // Every row's print button takes the click at its centre, in every language and window size:
    // nothing drawn over it (a wrapped order value, a badge, a notice) catches the press.
    void printButtonTakesTheClick()
    {
        BoundOrderPage bound(u"click-"_s);
        ScriptedMonitor &monitor = bound.monitor;
        MerchantOrderPrintViewModel &model = bound.model;
        showOrders(monitor, model, 12, 3);

        ContentWindow shown(model);
        QVERIFY2(shown.page, qPrintable(shown.error));
        QQuickItem *page = shown.page;
        QQuickWindow &window = shown.window;
        const QList<QSize> sizes{ShellArea::page(ShellArea::smallestWindow), ShellArea::page(ShellArea::defaultWindow)};
        window.resize(sizes.first());
        page->setSize(sizes.first());
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QStringList faults;
        for (const QSize size : sizes) {
            window.resize(size);
            page->setSize(size);
            for (const QString &code : LocalizationCatalog::languages()) {
                AppLocalization::shared().setCode(code);
                (void)window.grabWindow();
                const QList<QQuickItem *> rows = itemsNamed(page, u"orderRow_"_s);
                QCOMPARE(rows.size(), 10);
                for (int i = 0; i < rows.size(); ++i) {
                    // Aimed at as drawn: the last print's end changed the page after the last frame.
                    (void)window.grabWindow();
                    QQuickItem *row = itemsNamed(page, u"orderRow_"_s).value(i);
                    QVERIFY(row);
                    const QString where = u"%1 %2x%3 %4"_s.arg(code).arg(size.width()).arg(size.height()).arg(row->objectName());
                    QQuickItem *print = itemsNamed(row, u"printOrder"_s).value(0);
                    QVERIFY2(print && print->isEnabled(), qPrintable(where));
                    // Scrolling moves the drawn rows as they are, nothing to lay out again.
                    scrollTo(print);
                    const QPointF centre = print->mapToScene(QPointF(print->width() / 2, print->height() / 2));
                    if (QQuickItem *hit = pressTarget(window.contentItem(), centre); hit != print) {
                        faults << u"%1: the press goes to %2"_s.arg(where, hit ? LayoutFit::describe(hit) : u"nothing"_s);
                        continue;
                    }
                    // Taken: it printed, or the page said why not.
                    QSignalSpy said(&model, &MerchantOrderPrintViewModel::noticeChanged);
                    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
                    if (!QTest::qWaitFor([&] { return said.size() > 0 && !model.run()->isPrinting; }, scaledWaitMs(5000)))
                        faults << u"%1: the click did nothing"_s.arg(where);
                }
            }
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // The end of a print changes one row, and only that row: the rows below stay where the merchant
    // sees them, so a click aimed at the next row's print button before the page is drawn again
    // still takes it (redrawing every row let them shrink and move until the next frame).
    void printLeavesTheOtherRowsInPlace()
    {
        BoundOrderPage bound(u"still-"_s);
        Gate submitted;
        bound.printer.submitGate = &submitted;
        MerchantOrderPrintViewModel &model = bound.model;
        showOrders(bound.monitor, model, 12, 3);

        ContentWindow shown(model);
        QVERIFY2(shown.page, qPrintable(shown.error));
        QQuickWindow &window = shown.window;
        shown.resize(ShellArea::page(ShellArea::smallestWindow));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        (void)window.grabWindow();
        const QList<QQuickItem *> rows = itemsNamed(shown.page, u"orderRow_"_s);
        QCOMPARE(rows.size(), 10);
        const QString printed = rows[8]->property("order").toMap().value(u"key"_s).toString();
        const QString next = rows[9]->objectName();
        QQuickItem *aimed = itemsNamed(rows[9], u"printOrder"_s).value(0);
        QVERIFY(aimed);
        scrollTo(aimed);

        model.printOrder(printed);
        QTRY_COMPARE(bound.printer.waitingAtSubmit, 1);
        (void)window.grabWindow();
        QVERIFY(!aimed->isEnabled());
        const QPointF centre = aimed->mapToScene(QPointF(aimed->width() / 2, aimed->height() / 2));

        // The printer takes the label and the run ends in the events this posts: delivered here, with
        // no frame drawn since (a frame waits for a timer, which only an event loop runs).
        submitted.open();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!model.run()->isPrinting);
        QCOMPARE(model.noticeText(), u"订单标签打印完成"_s);
        QVERIFY(itemsNamed(shown.page, u"orderRow_"_s).value(8)->property("order").toMap().value(u"isPrinted"_s).toBool());
        for (const bool drawn : {false, true}) {
            if (drawn)
                (void)window.grabWindow();
            QQuickItem *button = itemsNamed(itemsNamed(shown.page, next).value(0), u"printOrder"_s).value(0);
            QVERIFY2(button && button->isEnabled(), drawn ? "drawn" : "not drawn yet");
            QQuickItem *hit = pressTarget(window.contentItem(), centre);
            QVERIFY2(hit == button, qPrintable(u"%1: the press goes to %2"_s.arg(drawn ? u"drawn"_s : u"not drawn yet"_s,
                                                                                  hit ? LayoutFit::describe(hit) : u"nothing"_s)));
        }
    }

    // The line under the printer picker names a print queue's port in the interface's language,
    // a printer without one by its own name as written.
    void printerDetailFollowsTheLanguage()
    {
        ScriptedMonitor monitor;
        PrinterDouble printer;
        const QString port = AppText::onPlatform(u"{0} 系统打印队列"_s);
        printer.devices = {{u"driver:NimbrelLabel"_s, u"Nimbrel Label"_s, port}, {u"usb:9"_s, u"<b>Label</b> 9"_s}};
        printer.connected = u"driver:NimbrelLabel"_s;
        MerchantOrderSeenStore seen(UserDefaults::standard());
        MerchantOrderPrintPreferenceStore preferences(UserDefaults::standard());
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        OrderLabelLocalStore labels(UserDefaults::standard());
        const QString user = u"port-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        MerchantOrderPrintViewModel model(monitor, seen, preferences, printer.operations(), registry, labels);
        waitForTask(model.activate(user));
        QTRY_COMPARE(model.selectedPrinterDetail(), port);

        ContentWindow shown(model);
        QVERIFY2(shown.page, qPrintable(shown.error));
        QQuickItem *page = shown.page;
        QQuickWindow &window = shown.window;
        window.resize(1260, 900);
        page->setSize(QSizeF(1260, 900));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *detail = page->findChild<QQuickItem *>(u"printerDetail"_s);
        QVERIFY(detail);
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QString shown = detail->property("text").toString();
            QCOMPARE(shown, LocalizationCatalog::shared().text(port, code));
            if (code != u"zh-Hans")
                QVERIFY2(!shown.contains(u"系统打印队列"_s), qPrintable(code + u": "_s + shown));
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QCOMPARE(LocalizationCatalog::shared().text(port, u"en"_s), u"Linux system print queue"_s);
        // A printer's own name is never read as a catalog key or as markup.
        AppLocalization::shared().setCode(u"en"_s);
        model.selectPrinter(u"usb:9"_s);
        QTRY_COMPARE(detail->property("text").toString(), u"<b>Label</b> 9"_s);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
    }

    // "连接" reads as the printer's state: with the chosen printer connected it says so, plain and
    // still; choosing another printer makes it the main action again, until that one is connected.
    void connectButtonShowsTheConnection()
    {
        BoundOrderPage bound(u"connect-"_s);
        MerchantOrderPrintViewModel &model = bound.model;
        QCOMPARE(model.connectedPrinterID(), u"usb:1"_s);
        QCOMPARE(model.selectedPrinterID(), u"usb:1"_s);
        ContentWindow shown(model);
        QVERIFY2(shown.page, qPrintable(shown.error));
        QQuickItem *page = shown.page;
        QQuickWindow &window = shown.window;
        shown.resize(ShellArea::page(ShellArea::smallestWindow));
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *connect = page->findChild<QQuickItem *>(u"connectPrinter"_s);
        QVERIFY(connect);
        const auto shows = [&](bool connected) {
            const QString expected = connected ? u"已连接"_s : u"连接"_s;
            return connect->property("text").toString() == expected && connect->property("primary").toBool() == !connected
                   && connect->isEnabled() == !connected;
        };
        QVERIFY(shows(true));
        model.selectPrinter(u"usb:2"_s);
        QTRY_VERIFY(shows(false));
        scrollTo(connect);
        (void)window.grabWindow();
        const QPointF centre = connect->mapToScene(QPointF(connect->width() / 2, connect->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(model.connectedPrinterID(), u"usb:2"_s);
        QTRY_VERIFY(shows(true));
        // Disconnected, the same printer can be connected again.
        waitForTask(model.disconnectPrinter());
        QTRY_VERIFY(shows(false));
        // In the merchant's language.
        AppLocalization::shared().setCode(u"th"_s);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        auto *label = [&]() -> QQuickItem * {
            for (QQuickItem *item : drawnItems(connect))
                if (LayoutFit::isText(item))
                    return item;
            return nullptr;
        }();
        QVERIFY(label);
        QTRY_COMPARE(label->property("text").toString(), L10n::tr(u"连接"_s));
        QVERIFY(L10n::tr(u"连接"_s) != u"连接"_s);
    }

    // The status column names the seller centre's order state in the merchant's language; a code
    // no catalog names is shown as written, as plain text.
    void statusIsLookedUp()
    {
        BoundOrderPage bound(u"status-"_s);
        ScriptedMonitor &monitor = bound.monitor;
        MerchantOrderPrintViewModel &model = bound.model;
        const QList<std::pair<QString, QString>> statuses{
            {u"AWAITING_SHIPMENT"_s, u"待发货"_s}, {u"READY_TO_SHIP"_s, u"待发货"_s},   {u"awaiting_collection"_s, u"待揽收"_s},
            {u"In transit"_s, u"运输中"_s},        {u"CANCELLED"_s, u"已取消"_s},       {u""_s, u"待发货"_s},
            {u"<b>ON_ICE</b>"_s, QString()},       {u"SOME_NEW_STATE_FROM_THE_SELLER_CENTRE"_s, QString()}};
        model.startMonitoring();
        MerchantOrderMonitorEvent event = snapshot(int(statuses.size()), 0);
        for (qsizetype i = 0; i < statuses.size(); ++i)
            event.snapshot.orders[i].status = statuses[i].first;
        monitor.send(event);
        QCOMPARE(model.orders().size(), statuses.size());

        ContentWindow shown(model);
        QVERIFY2(shown.page, qPrintable(shown.error));
        QQuickItem *page = shown.page;
        QQuickWindow &window = shown.window;
        shown.resize(ShellArea::page(ShellArea::smallestWindow));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            (void)window.grabWindow();
            const QList<QQuickItem *> rows = itemsNamed(page, u"orderRow_"_s);
            QCOMPARE(rows.size(), statuses.size());
            for (QQuickItem *row : rows) {
                const QString orderId = row->property("order").toMap().value(u"orderId"_s).toString();
                const qsizetype index = orderId.right(2).toInt();
                const auto &[status, key] = statuses[index];
                QQuickItem *shown = itemsNamed(row, u"orderStatus"_s).value(0);
                QVERIFY(shown);
                QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
                const QString expected = key.isEmpty() ? status : LocalizationCatalog::shared().text(key, code);
                if (shown->property("text").toString() != expected)
                    faults << u"%1 %2: %3 instead of %4"_s.arg(code, status, shown->property("text").toString(), expected);
                if (!key.isEmpty() && code != u"zh-Hans"_s && expected == key)
                    faults << u"%1 has no text for %2"_s.arg(code, key);
                // Never cut: a long code wraps inside the column.
                if (shown->property("truncated").toBool() || shown->property("contentWidth").toReal() > shown->width() + 0.5)
                    faults << u"%1 %2 is cut"_s.arg(code, status);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Which control takes clicks in each monitoring and run state: the printer buttons follow the
    // printer and the loading of the output settings, the shop, monitoring and template buttons stop
    // while any run or shop work counts on the shop, the platform choice never stops.
    void controlsFollowTheState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QString>("toggle");
        const QStringList shopWork{u"openShops"_s, u"addShop"_s, u"showWorkbench"_s, u"toggleMonitoring"_s,
                                   u"chooseTemplate"_s, u"manageTemplates"_s};
        QTest::newRow("monitoring") << u"monitoring"_s << QStringList{} << u"停止监听"_s;
        QTest::newRow("connecting") << u"connecting"_s << QStringList{} << u"停止监听"_s;
        QTest::newRow("waiting for login") << u"login"_s << QStringList{} << u"停止监听"_s;
        QTest::newRow("failed") << u"failed"_s << QStringList{} << u"停止监听"_s;
        QTest::newRow("stopped") << u"stopped"_s << QStringList{} << u"开始监听"_s;
        QTest::newRow("no printer listed")
            << u"no-printer"_s << QStringList{u"printerSelect"_s, u"connectPrinter"_s, u"disconnectPrinter"_s, u"printOrder"_s}
            << u"停止监听"_s;
        QTest::newRow("loading output settings")
            << u"loading"_s
            << QStringList{u"printerSelect"_s, u"reloadPrinters"_s, u"connectPrinter"_s, u"paperWidth"_s, u"paperHeight"_s,
                           u"chooseTemplate"_s, u"automaticSwitch"_s}
            << u"停止监听"_s;
        QTest::newRow("printing") << u"printing"_s
                                  << (shopWork + QStringList{u"disconnectPrinter"_s, u"printOrder"_s}) << u"停止监听"_s;
        QTest::newRow("a run elsewhere on the shop") << u"elsewhere"_s << shopWork << u"停止监听"_s;
        QTest::newRow("shop work") << u"shop-work"_s << shopWork << u"停止监听"_s;
    }

    void controlsFollowTheState()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, disabled);
        QFETCH(QString, toggle);
        ScriptedMonitor monitor;
        PrinterDouble printer;
        Gate gate;
        MerchantOrderSeenStore seen(UserDefaults::standard());
        MerchantOrderPrintPreferenceStore preferences(UserDefaults::standard());
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        OrderLabelLocalStore labels(UserDefaults::standard());
        const QString user = u"controls-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const MerchantRemarkSessionKey key = registry.createSession(user, OrderRemarkPlatform::tiktok);
        registry.validateAndBind({u"Alpha 旗舰店"_s, u"tiktok:alpha"_s}, key);
        const MerchantRemarkSessionKey other = registry.createSession(user, OrderRemarkPlatform::tiktok);
        registry.selectSession(key);
        if (state == u"no-printer") {
            printer.devices.clear();
            printer.connected.reset();
        }
        MerchantOrderPrintViewModel model(monitor, seen, preferences, printer.operations(), registry, labels);
        waitForTask(model.activate(user));
        // Another printer than the connected one is chosen: there is something to connect.
        if (state != u"no-printer")
            model.selectPrinter(u"usb:2"_s);
        showOrders(monitor, model, 3, 1);
        MerchantOrderMonitorEvent event;
        if (state == u"connecting") {
            event.kind = MerchantOrderMonitorEvent::Kind::stopped;
            monitor.send(event);
            model.stopMonitoring();
            model.startMonitoring();
        } else if (state == u"login") {
            event.kind = MerchantOrderMonitorEvent::Kind::waitingForLogin;
            monitor.send(event);
        } else if (state == u"failed") {
            event.kind = MerchantOrderMonitorEvent::Kind::failure;
            event.message = u"商家后台无法打开"_s;
            monitor.send(event);
        } else if (state == u"stopped") {
            model.stopMonitoring();
        } else if (state == u"loading") {
            printer.listGate = &gate;
            model.reloadOutputSettings();
            QVERIFY(model.isLoadingOutputSettings());
        } else if (state == u"printing") {
            printer.submitGate = &gate;
            model.printOrder(model.orders().first().order.packageKey());
            QTRY_COMPARE(printer.waitingAtSubmit, 1);
        } else if (state == u"elsewhere") {
            registry.beginExecution(key);
        } else if (state == u"shop-work") {
            printer.clearGate = &gate;
            auto removing = model.removeShop(other.localSessionID);
            QVERIFY(model.shops()->isWorking());
            detach(std::move(removing));
        }

        ContentWindow shown(model);
        QVERIFY2(shown.page, qPrintable(shown.error));
        QQuickItem *page = shown.page;
        QQuickWindow &window = shown.window;
        window.resize(1260, 1100);
        page->setSize(QSizeF(1260, 1100));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QStringList controls{u"platform_tiktok"_s, u"platform_shopee"_s, u"openShops"_s, u"addShop"_s,
                                   u"showWorkbench"_s, u"toggleMonitoring"_s, u"printerSelect"_s, u"reloadPrinters"_s,
                                   u"connectPrinter"_s, u"disconnectPrinter"_s, u"paperWidth"_s, u"paperHeight"_s,
                                   u"chooseTemplate"_s, u"manageTemplates"_s, u"automaticSwitch"_s, u"printOrder"_s};
        for (const QString &name : controls) {
            const QList<QQuickItem *> found = itemsNamed(page, name);
            QVERIFY2(!found.isEmpty(), qPrintable(name));
            for (QQuickItem *control : found)
                QVERIFY2(control->isEnabled() == !disabled.contains(name),
                         qPrintable(u"%1 %2"_s.arg(name, control->isEnabled() ? u"enabled"_s : u"disabled"_s)));
        }
        QCOMPARE(page->findChild<QQuickItem *>(u"toggleMonitoring"_s)->property("text").toString(), toggle);
        QCOMPARE(page->findChild<QQuickItem *>(u"monitoringFailure"_s)->isVisible(), state == u"failed");
        if (state == u"printing")
            QCOMPARE(itemsNamed(page, u"printOrder"_s).first()->property("text").toString(), u"打印中"_s);

        // Whatever held the state lets go before the doubles go.
        if (state == u"elsewhere")
            registry.finishExecution(key);
        if (state == u"loading" || state == u"printing" || state == u"shop-work") {
            gate.open();
            QTRY_VERIFY(!model.isLoadingOutputSettings() && !model.run()->isPrinting && !model.shops()->isWorking());
        }
    }

    // The template picker over the page: the built-in card, a usable and a damaged template, and
    // the warning of a shop bound to a template that is gone, in every language, nothing cut.
    void templatePickerDrawn()
    {
        ScriptedMonitor monitor;
        PrinterDouble printer;
        MerchantOrderSeenStore seen(UserDefaults::standard());
        MerchantOrderPrintPreferenceStore preferences(UserDefaults::standard());
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        OrderLabelLocalStore labels(UserDefaults::standard());
        const QString user = u"picker-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const MerchantRemarkSessionKey key = registry.createSession(user, OrderRemarkPlatform::tiktok);
        registry.validateAndBind({u"Alpha 旗舰店"_s, u"tiktok:alpha"_s}, key);
        using namespace OrderLabelFixtures;
        OrderLabelTemplate damaged = templateOf(u"t-damaged"_s, u"损坏的模板"_s, smallLayout(), 1);
        damaged.templateLayout = u"{\"schemaVersion\":1,"_s;
        labels.saveTemplates({templateOf(u"t-daily"_s, u"日常发货 <b>100×150</b>"_s, pageWith(100000, 150000, 4), 2), damaged},
                             user);
        OrderLabelOutputPreference output;
        output.templateID = u"t-gone"_s;
        labels.saveShopOutput(output, user, u"tiktok"_s, key.localSessionID);
        MerchantOrderPrintViewModel model(monitor, seen, preferences, printer.operations(), registry, labels);
        waitForTask(model.activate(user));
        SellerCenterShopSessions sessions(registry);
        MerchantOrderTemplatePanel panel(model,
                                         std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                                                 printer.editorOperations(), sessions),
                                         {[&] { return user; }, [] { return true; },
                                          []() -> std::optional<APIClient> { return std::nullopt; }, [] {}});

        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/merchantorder/MerchantOrderPrintContent.qml"_s));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"viewModel"_s, QVariant::fromValue(&model)}, {u"templatePanel"_s, QVariant::fromValue(&panel)}}));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(page, qPrintable(component.errorString()));
        QQuickWindow window;
        window.setColor(QColor(245, 246, 248));
        page->setParentItem(window.contentItem());
        window.resize(1260, 860);
        page->setSize(QSizeF(1260, 860));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The card's button opens it for the selected shop.
        auto *choose = page->findChild<QQuickItem *>(u"chooseTemplate"_s);
        QVERIFY(choose && choose->isEnabled());
        QSignalSpy ended(&panel, &MerchantOrderTemplatePanel::activationEnded);
        QTest::mouseClick(&window, Qt::LeftButton, {}, choose->mapToScene(QPointF(choose->width() / 2, choose->height() / 2)).toPoint());
        QVERIFY(panel.showing());
        QTRY_COMPARE(ended.size(), 1);
        auto *picker = page->findChild<QQuickItem *>(u"orderLabelTemplatePicker"_s);
        QVERIFY(picker);
        QTRY_COMPARE(picker->size(), QSizeF(760, 500));
        // Drawn once the modal has faded in.
        auto *modal = page->findChild<QQuickItem *>(u"templatePickerModal"_s);
        QTRY_COMPARE(modal->opacity(), 1.0);
        QVERIFY(page->findChild<QQuickItem *>(u"orderPickerStaleWarning"_s)->isVisible());

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QImage picture = window.grabWindow();
            QVERIFY(picture.save(folder + u"/merchant-order-template-picker-%1.png"_s.arg(code)));
            for (const QString &fault : LayoutFit::faults(picker))
                faults.append(u"%1: %2"_s.arg(code, fault));
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        for (QQuickItem *text : drawnItems(picker))
            if (LayoutFit::isText(text) && !text->inherits("QQuickPlaceholderText") && !text->inherits("QQuickMnemonicLabel"))
                QVERIFY2(text->property("textFormat").toInt() == Qt::PlainText, qPrintable(LayoutFit::describe(text)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));

        // A card under the real pointer takes the click that stages it (the cards are drawn anew
        // after the language switch: the one laid out is the one clicked).
        QQuickItem *daily = nullptr;
        QTRY_VERIFY((daily = itemsNamed(page, u"orderPickerCard-t-daily"_s).value(0)) && daily->width() > 0);
        const QPoint centre = daily->mapToScene(QPointF(daily->width() / 2, daily->height() / 2)).toPoint();
        QTest::mouseMove(&window, centre);
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
        QCOMPARE(panel.picker()->pendingText(), u"t-daily"_s);
        // By keyboard alone: Tab reaches the built-in card and Space stages it; Tab goes on round
        // the picker to the saved card and Return stages that again, which keeps the keyboard.
        QQuickItem *builtin = page->findChild<QQuickItem *>(u"orderPickerBuiltin"_s);
        QVERIFY(builtin);
        for (int i = 0; i < 30 && window.activeFocusItem() != builtin; ++i)
            QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem(), builtin);
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(panel.picker()->pendingText() != u"t-daily"_s);
        for (int i = 0; i < 30 && window.activeFocusItem() != daily; ++i)
            QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem(), daily);
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(panel.picker()->pendingText(), u"t-daily"_s);
        QCOMPARE(window.activeFocusItem(), daily);

        // Its cancel button closes it; the page reads the shop's choice again.
        auto *cancel = page->findChild<QQuickItem *>(u"orderPickerCancel"_s);
        QTest::mouseClick(&window, Qt::LeftButton, {}, cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
        QVERIFY(!panel.showing());
        QVERIFY(model.orderTemplateUnavailable());
    }

    void listWidthRule_data()
    {
        QTest::addColumn<double>("cardWidth");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<double>("product");
        QTest::newRow("unmeasured") << 0.0 << false << 0.0;
        QTest::newRow("narrow") << 300.0 << false << 276.0;
        QTest::newRow("receiver beside") << 490.0 << false << 240.0;
        QTest::newRow("just compact") << 829.0 << false << 579.0;
        QTest::newRow("just wide") << 830.0 << true << 210.0;
    }

    void listWidthRule()
    {
        QFETCH(double, cardWidth);
        QFETCH(bool, wide);
        QFETCH(double, product);
        QCOMPARE(MerchantOrderPrintViewModel::isWideList(cardWidth), wide);
        QCOMPARE(MerchantOrderPrintViewModel::productColumnWidth(cardWidth), product);
    }

    // A count of one reads in the singular where the language tells one from many.
    void countsReadRight_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        const QString total = u"共 {0} 条"_s;
        const QString printed = u"已自动打印 {0} 条新订单标签"_s;
        const QString found = u"发现 {0} 条新的待发货订单"_s;
        QTest::newRow("one record") << u"en"_s << total << 1 << u"1 record in total"_s;
        QTest::newRow("records") << u"en"_s << total << 2 << u"2 records in total"_s;
        QTest::newRow("one label") << u"en"_s << printed << 1 << u"1 new order label printed automatically"_s;
        QTest::newRow("labels") << u"en"_s << printed << 3 << u"3 new order labels printed automatically"_s;
        QTest::newRow("one order") << u"en"_s << found << 1 << u"1 new order awaiting shipment"_s;
        QTest::newRow("orders") << u"en"_s << found << 11 << u"11 new orders awaiting shipment"_s;
        QTest::newRow("one more buyer") << u"en"_s << u"另有 {0} 位买家"_s << 1 << u"1 more buyer"_s;
        QTest::newRow("more buyers") << u"en"_s << u"另有 {0} 位买家"_s << 10 << u"10 more buyers"_s;
        QTest::newRow("one record, Filipino") << u"fil"_s << total << 1 << u"Kabuuang 1 na tala"_s;
        QTest::newRow("one label, Thai") << u"th"_s << printed << 1 << u"พิมพ์ฉลากใหม่ 1 รายการอัตโนมัติ"_s;
    }
    void countsReadRight()
    {
        QFETCH(QString, code);
        QFETCH(QString, source);
        QFETCH(int, count);
        QFETCH(QString, shown);
        const QString filled = AppText::fill(source, {QString::number(count)});
        QCOMPARE(LocalizationCatalog::shared().text(filled, code), shown);
        // Every language has its own entry for one.
        for (const QString &language : LocalizationCatalog::languages())
            QVERIFY2(LocalizationCatalog::shared().catalog(language).contains(AppText::fill(source, {u"1"_s})), qPrintable(language));
    }

    // The page lives in a window of its own, over the main window: a refusal of the page (here
    // automatic printing without a printer, switched on with the mouse) shows as a toast in that
    // window, above the page, in the merchant's language, and in no other window: the
    // application's toast centre, which the main window shows, hears nothing of it.
    void refusalShowsInThePagesWindow()
    {
        AppLocalization::shared().setCode(u"th"_s);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        AppToastCenter::shared().dismiss();
        const int sharedShown = AppToastCenter::shared().shownCount();
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        PageActivationState activation;
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/merchantorder/MerchantOrderDevelopmentWindow.qml"_s));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{u"activation"_s, QVariant::fromValue(&activation)}}));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        window->resize(1180, 760);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *page = window->findChild<QQuickItem *>(u"merchantOrderPrintPage"_s);
        QVERIFY(page);
        auto *model = page->property("viewModel").value<MerchantOrderPrintViewModel *>();
        QVERIFY(model && !model->canPrint());
        QQuickItem *toggle = itemsNamed(window->contentItem(), u"automaticSwitch"_s).value(0);
        QVERIFY(toggle && toggle->isEnabled());
        scrollTo(toggle);
        (void)window->grabWindow();
        QTest::mouseClick(window, Qt::LeftButton, {}, toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
        QTRY_COMPARE(model->noticeText(), MerchantOrderPrintViewModel::needPrinterText);
        QCOMPARE(model->noticeKind(), u"error"_s);
        QVERIFY(!model->automaticPrintingEnabled());
        auto *notices = window->findChild<QQuickItem *>(u"pageNoticeOverlay"_s);
        QVERIFY(notices);
        auto *bubble = notices->findChild<QQuickItem *>(u"toastBubble"_s);
        auto *text = notices->findChild<QQuickItem *>(u"toastText"_s);
        QVERIFY(bubble && text);
        QTRY_VERIFY(bubble->isVisible() && bubble->parentItem()->opacity() > 0.99);
        QCOMPARE(text->property("text").toString(), L10n::tr(MerchantOrderPrintViewModel::needPrinterText));
        QVERIFY(L10n::tr(MerchantOrderPrintViewModel::needPrinterText) != MerchantOrderPrintViewModel::needPrinterText);
        // Inside the window and in front of the page.
        QTRY_VERIFY(QRectF(0, 0, window->width(), window->height()).contains(bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()))));
        QVERIFY(notices->isAncestorOf(bubble));
        QVERIFY(notices->z() > page->z());
        QCOMPARE(AppToastCenter::shared().shownCount(), sharedShown);
        QVERIFY(!AppToastCenter::shared().hasToast());

        // The template panel's notices too: a template it cannot read is told in this window alone.
        auto *panel = page->property("templatePanel").value<MerchantOrderTemplatePanel *>();
        QVERIFY(panel);
        panel->editor()->edit({u"bad"_s, u"坏"_s, u"{not json"_s, 1, std::nullopt});
        QTRY_COMPARE(text->property("text").toString(), L10n::tr(OrderLabelEditorModel::unreadableTemplateText));
        QTRY_VERIFY(bubble->isVisible() && bubble->parentItem()->opacity() > 0.99);
        QCOMPARE(AppToastCenter::shared().shownCount(), sharedShown);
        QVERIFY(!AppToastCenter::shared().hasToast());
        AppToastCenter::shared().dismiss();
    }

    // The page's own window has no shell to navigate: "管理模板" opens the order label templates
    // there, in the template editor's window, for the signed-in account.
    void manageTemplatesOpensTheTemplates()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        AppState app(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        waitForTask(app.loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(app.isSignedIn());
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        PageActivationState activation;
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/merchantorder/MerchantOrderDevelopmentWindow.qml"_s));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(&app)}, {u"activation"_s, QVariant::fromValue(&activation)}}));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        window->resize(1180, 760);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto editorWindow = []() -> QQuickWindow * {
            for (QWindow *shown : QGuiApplication::topLevelWindows()) {
                auto *quick = qobject_cast<QQuickWindow *>(shown);
                if (quick && quick->isVisible() && quick->findChild<QQuickItem *>(u"orderLabelEditorView"_s))
                    return quick;
            }
            return nullptr;
        };
        QVERIFY(!editorWindow());
        QQuickItem *manage = itemsNamed(window->contentItem(), u"manageTemplates"_s).value(0);
        QVERIFY(manage && manage->isEnabled());
        scrollTo(manage);
        (void)window->grabWindow();
        QTest::mouseClick(window, Qt::LeftButton, {}, manage->mapToScene(QPointF(manage->width() / 2, manage->height() / 2)).toPoint());
        QTRY_VERIFY(editorWindow());
        QVERIFY(QTest::qWaitForWindowExposed(editorWindow()));
        // Closed and asked again, the same window comes back.
        QQuickWindow *editor = editorWindow();
        editor->close();
        QTRY_VERIFY(!editorWindow());
        QTest::mouseClick(window, Qt::LeftButton, {}, manage->mapToScene(QPointF(manage->width() / 2, manage->height() / 2)).toPoint());
        QTRY_COMPARE(editorWindow(), editor);
    }

    // The shell keeps refusing the route; development builds reach the page from the menu instead.
    void reachedOnlyInDevelopment()
    {
        NavigationState navigation;
        const AppRoute before = navigation.selectedRoute();
        navigation.navigate(AppRoute::merchantOrderPrint);
        QCOMPARE(navigation.selectedRoute(), before);
        QVERIFY(MerchantOrderDevelopment::available());
    }

private:
    QTemporaryDir m_home;
};

NIMBREL_PAGE_TEST_MAIN(TestMerchantOrderPage)

} // namespace tst_merchantorderpage

#include "tst_merchantorderpage.moc"
