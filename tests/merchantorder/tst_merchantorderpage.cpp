// The merchant order page drawn over a page model fed by a scripted monitor and a recording
// printer: every state the merchant meets, wide and compact, in every language, with no text
// leaving its box; and the things the view must not do (more than ten rows, rich text, a pulse
// that keeps running while idle).

#include "MerchantOrderDevelopment.h"
#include "MerchantOrderDoubles.h"

#include "app/Localization.h"
#include "app/Navigation.h"
#include "platform/UserDefaults.h"
#include "support/LayoutFit.h"
#include "support/OrderLabelFixtures.h"
#include "support/TaskWait.h"
#include "ui/CatalogTranslator.h"

#include <QDir>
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
        order.receiverName = u"Nguyễn Văn An"_s;
        order.receiverAddress = u"12 Jalan Bukit Bintang, Kuala Lumpur, Wilayah Persekutuan, 55100 Malaysia"_s;
        order.amount = u"RM 129.90"_s;
        order.totalQuantity = 2;
        MerchantOrderItem item;
        item.name = u"夏季新款宽松纯棉短袖T恤男女同款 oversize 潮流上衣"_s;
        item.quantity = u"2"_s;
        item.imageUrl = u"http://images.example/not-https.png"_s;
        order.items.append(item);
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
} // namespace

class TestMerchantOrderPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QQuickStyle::setStyle(u"Basic"_s);
    }

    void drawn_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("width");
        QTest::newRow("no shop") << u"no-shop"_s << 1260;
        QTest::newRow("waiting for login") << u"login"_s << 1260;
        QTest::newRow("monitoring, wide") << u"monitoring"_s << 1260;
        QTest::newRow("monitoring, compact") << u"monitoring"_s << 900;
        QTest::newRow("template unavailable") << u"unavailable"_s << 1260;
        QTest::newRow("shop picker while busy") << u"picker-busy"_s << 1260;
    }

    void drawn()
    {
        QFETCH(QString, state);
        QFETCH(int, width);
        ScriptedMonitor monitor;
        PrinterDouble printer;
        MerchantOrderSeenStore seen(UserDefaults::standard());
        MerchantOrderPrintPreferenceStore preferences(UserDefaults::standard());
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        OrderLabelLocalStore labels(UserDefaults::standard());
        const QString user = u"page-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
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
        window.resize(width, 1100);
        page->setSize(QSizeF(width, 1100));
        window.show();

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QImage picture = window.grabWindow();
            QVERIFY(picture.save(folder + u"/merchant-order-%1-%2-%3.png"_s.arg(state).arg(width).arg(code)));
            // With the picker open the page lies dimmed under it: the panel is what is read.
            QQuickItem *read = state == u"picker-busy" ? page->findChild<QQuickItem *>(u"merchantShopPicker"_s) : page;
            for (const QString &fault : LayoutFit::faults(read))
                faults.append(u"%1: %2"_s.arg(code, fault));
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

QTEST_MAIN(TestMerchantOrderPage)
#include "tst_merchantorderpage.moc"
