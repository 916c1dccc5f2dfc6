// The merchant order page model against a scripted monitor and a recording printer: new and
// earlier orders across a monitoring run, paging, print runs and their marks, template choice,
// template sync against the back-end double, shop operations and the account's end.

#include "MerchantOrderDoubles.h"

#include "MerchantOrderPrintCommon.h"
#include "MerchantOrderTemplatePanel.h"
#include "OrderLabelShopSessions.h"
#include "app/AppConfirmationCenter.h"
#include "core/AppText.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "app/AppToastCenter.h"
#include "app/KeychainStores.h"
#include "api/AuthenticationInvalidationCenter.h"
#include "fakes/FakeOrderTemplateSeeding.h"
#include "fakes/FakeBackend.h"
#include "platform/NotificationCenter.h"
#include "platform/TypedNumber.h"
#include "OrderLabelEditorScreen.h"
#include "ui/pages/settings/TagTemplateEditor.h"
#include "platform/UserDefaults.h"
#include "printing/orderlabel/OrderLabelTemplateService.h"
#include "support/OrderLabelFixtures.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tst_merchantorderprint {

namespace {
// The order ID doubles as the record ID. An empty order ID still gives a record with the ID "row",
// so a row that has an identity but no order number can be put into a snapshot, as monitoringRun
// does with QString().
MerchantOrderRecord order(const QString &orderId)
{
    MerchantOrderRecord record;
    record.id = orderId.isEmpty() ? u"row"_s : orderId;
    record.orderId = orderId;
    record.platform = u"tiktok"_s;
    record.buyerName = u"买家 "_s + orderId;
    record.receiverName = u"收件人"_s;
    record.receiverAddress = u"Jalan 1, Kuala Lumpur"_s;
    record.amount = u"12.50"_s;
    record.totalQuantity = 1;
    return record;
}

// The shop name carries blanks on both ends on purpose: monitoringRun expects the identity shown
// as "Alpha 旗舰店", so the model must trim it. The default key is the one Page binds to its shop;
// another key makes the model treat the snapshot as a new baseline.
MerchantOrderMonitorEvent snapshot(const QStringList &ids, const QString &shopKey = u"tiktok:alpha"_s)
{
    MerchantOrderMonitorEvent event;
    event.kind = MerchantOrderMonitorEvent::Kind::snapshot;
    event.snapshot.shopName = u" Alpha 旗舰店 "_s;
    event.snapshot.shopKey = shopKey;
    for (const QString &id : ids)
        event.snapshot.orders.append(order(id));
    return event;
}

// The page marks and prints packages: the fixture's records are one package each.
QString keyOf(const QString &orderId) { return order(orderId).packageKey(); }
// Cuts each package key at its first 0x1f separator and keeps the order ID before it. A QSet has
// no fixed iteration order, so the list is sorted before it can be compared. Two packages of one
// order would give that order ID twice.
QStringList sortedOrders(const QSet<QString> &packageKeys)
{
    QStringList list;
    for (const QString &key : packageKeys)
        list << key.section(QChar(0x1f), 0, 0);
    list.sort();
    return list;
}

// One page over its own user, with shop "Alpha" bound and selected and printer usb:1 connected.
struct Page {
    // The monitor, printer and stores are declared before the model, so they are built before it
    // and destroyed after it. Keep that order when adding a member the model works with.
    ScriptedMonitor monitor;
    PrinterDouble printer;
    MerchantOrderSeenStore seen{UserDefaults::standard()};
    MerchantOrderPrintPreferenceStore preferences{UserDefaults::standard()};
    MerchantRemarkSessionRegistry registry{UserDefaults::standard()};
    OrderLabelLocalStore labels{UserDefaults::standard()};
    std::unique_ptr<MerchantOrderPrintViewModel> model;
    // Every page keeps its data in the same defaults file, set once in initTestCase. The random
    // user ID, eight characters of a fresh UUID, keeps the shops, marks and preferences of one
    // test out of the next.
    QString user = u"user-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    MerchantRemarkSessionKey alpha;

    explicit Page(bool activate = true, const QString &userId = {})
    {
        // A given user ID replaces the random one before the session is created, since the session
        // is registered under that user. oneInvalidationForTwoRefusals needs this so that the page
        // belongs to the account that is signed in.
        if (!userId.isEmpty())
            user = userId;
        alpha = registry.createSession(user, OrderRemarkPlatform::tiktok);
        // Binding gives the fresh session its shop identity, under the same key that snapshot()
        // sends by default. It happens before activation, so the model finds a known shop when it
        // starts.
        registry.validateAndBind({u"Alpha 旗舰店"_s, u"tiktok:alpha"_s}, alpha);
        model = std::make_unique<MerchantOrderPrintViewModel>(monitor, seen, preferences, printer.operations(), registry, labels);
        // A test that passes false can write stored preferences first and activate afterwards, so
        // that activation reads them; templateChoice does this.
        if (activate)
            waitForTask(model->activate(user));
    }
    // Adds a second bound shop without changing which one is selected. The active session is read
    // before the new one is created and selected again afterwards, so tests can go on using alpha
    // as the current shop.
    MerchantRemarkSessionKey addShop(const QString &name, const QString &key)
    {
        const MerchantRemarkSessionKey previous = registry.activeKey(user, OrderRemarkPlatform::tiktok);
        const MerchantRemarkSessionKey added = registry.createSession(user, OrderRemarkPlatform::tiktok);
        registry.validateAndBind({name, key}, added);
        registry.selectSession(previous);
        // The registry was changed directly and not through the model, so the model has to reload
        // its shop list and the settings of the selected shop before a test goes on.
        model->refreshShops();
        waitForTask(model->loadOutputSettings(false));
        return added;
    }
    // Starts a run whose baseline holds `ids`.
    void watch(const QStringList &ids)
    {
        // The order matters: the model ignores a snapshot that arrives while it is not monitoring.
        // The first one after the start is the baseline, so none of these orders count as new.
        model->startMonitoring();
        monitor.send(snapshot(ids));
    }
    // Stores the shop's choice directly and then lets the model read it again. With `cached` false
    // only the template ID is stored and the template itself is not, which is how a shop looks
    // when its chosen template has been deleted.
    void chooseTemplate(const OrderLabelTemplate &stored, bool cached = true)
    {
        if (cached)
            labels.saveTemplates({stored}, user);
        OrderLabelOutputPreference output;
        output.templateID = stored.id;
        labels.saveShopOutput(output, user, u"tiktok"_s, alpha.localSessionID);
        model->refreshOrderTemplateSelection();
    }
    QString notice() const { return model->noticeText(); }
    // Answers from the first row with this order ID. An order that is not listed gives false as
    // well, so a negative check says nothing about whether the row is there.
    bool printed(const QString &id) const
    {
        for (const MerchantOrderPresentation &row : model->orders())
            if (row.order.orderId == id)
                return row.isPrinted;
        return false;
    }
    // Gives the order IDs of one batch in the order they were sent. A job drawn on the built-in
    // layout has no order context, so its job ID stands in for the order ID. A batch index that
    // does not exist gives an empty list.
    QStringList printedBatch(int i) const
    {
        QStringList ids;
        for (const ResolvedPrintJobV3 &job : printer.batches.value(i))
            ids << (job.localOrderContext ? job.localOrderContext->order.orderId : job.jobId);
        return ids;
    }
};
} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data fills a table. A failed QCOMPARE or QVERIFY returns from the slot at once, so shared state
// such as the interface language is put back by scope guards and not by closing lines.
class TestMerchantOrderPrint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The defaults are moved to a file in a
    // temporary directory, so the tests neither read nor change the settings of the person running
    // them. It has to come before any Page, whose stores all work on these defaults.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
    }

    // A count of one reads as one in English: its own entry goes before the template's.
    void automaticPrintNoticeCountsOneAsOne_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one") << 1 << u"1 new order label printed automatically"_s;
        QTest::newRow("two") << 2 << u"2 new order labels printed automatically"_s;
    }
    void automaticPrintNoticeCountsOneAsOne()
    {
        QFETCH(int, count);
        QFETCH(QString, shown);
        // The catalog is given the finished sentence with the number already in it, as the page's
        // notice holds it, and has to find the matching entry itself. For Chinese it must return
        // the text unchanged, since the source text is Chinese.
        const QString notice = u"已自动打印 %1 条新订单标签"_s.arg(count);
        QCOMPARE(LocalizationCatalog::shared().text(notice, u"en"_s), shown);
        QCOMPARE(LocalizationCatalog::shared().text(notice, u"zh-Hans"_s), notice);
    }

    // A failed automatic print says why in the merchant's language, the reason too: no half
    // Chinese line.
    void automaticPrintFailureIsTranslatedWhole_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("th") << u"th"_s;
        QTest::newRow("my") << u"my"_s;
    }
    void automaticPrintFailureIsTranslatedWhole()
    {
        QFETCH(QString, code);
        const QString reason = u"内置订单标签无法完整显示当前订单，请选择包含商品明细表的订单模板并调整字段空间。"_s;
        const QString shown = LocalizationCatalog::shared().text(MerchantOrderPrintCommon::kAutoFailedPrefix + reason, code);
        // The expected line is put together from two separate translations: the prefix with a
        // "{0}" placeholder, and the reason that then replaces it. The test therefore holds for
        // any wording of the catalog, as long as the whole is translated in both parts.
        const QString expected = LocalizationCatalog::shared().text(MerchantOrderPrintCommon::kAutoFailedPrefix + u"{0}"_s, code)
                                     .replace(u"{0}"_s, LocalizationCatalog::shared().text(reason, code));
        QCOMPARE(shown, expected);
        // The comparison above would also hold if neither part had a translation, as both sides
        // would then be the same Chinese text. Looking for leftover Chinese words rules that out.
        QVERIFY2(!shown.contains(u"内置"_s) && !shown.contains(u"新订单"_s), qPrintable(shown));
    }

    // One run: the baseline prints nothing, an order that appears later is new once and printed
    // once, one that leaves and returns is neither new nor printed again, a manual print prints again.
    void monitoringRun()
    {
        Page page;
        MerchantOrderPrintViewModel &m = *page.model;
        QVERIFY(m.canPrint());
        m.startMonitoring();
        QCOMPARE(page.notice(), u"正在连接商家后台"_s);
        QCOMPARE(m.state().state, MerchantOrderMonitorState::Case::connecting);
        page.monitor.send(snapshot({u"A"_s, u"B"_s}));
        QCOMPARE(page.notice(), u"订单监听已启动"_s);
        QCOMPARE(m.newOrderCount(), 0);
        QCOMPARE(m.pagedHistoricalOrders().size(), 2);
        QCOMPARE(m.shopIdentity()->shopName, u"Alpha 旗舰店"_s);
        // Switched on only after the baseline has arrived. A and B are already listed and must not
        // be printed by this; only what a later snapshot adds is due.
        m.setAutomaticPrinting(true);
        QCOMPARE(page.notice(), u"新订单自动打印已开启"_s);

        QSignalSpy runs(&m, &MerchantOrderPrintViewModel::printRunEnded);
        // The print may end before send() returns: the label check's thread can be done by the
        // time it is awaited. So the notices are taken as they come, not read afterwards.
        QStringList notices;
        const QMetaObject::Connection logging =
            connect(&m, &MerchantOrderPrintViewModel::noticeChanged, &m, [&] { notices << page.notice(); });
        // C is the only ID the baseline did not hold, so exactly one order is new and one label
        // goes out.
        page.monitor.send(snapshot({u"A"_s, u"B"_s, u"C"_s}));
        QCOMPARE(notices.value(0), u"发现 1 条新的待发货订单"_s);
        QCOMPARE(m.newOrderCount(), 1);
        QCOMPARE(m.pagedNewOrders().size(), 1);
        QTRY_COMPARE(runs.size(), 1);
        // The lambda writes to the local list, so it is disconnected once the run has ended. The
        // notices of the later steps stay out of the list that is compared below.
        disconnect(logging);
        QCOMPARE(page.printer.batches.size(), 1);
        QCOMPARE(page.printedBatch(0).size(), 1);
        QCOMPARE(notices, QStringList({u"发现 1 条新的待发货订单"_s, u"已自动打印 1 条新订单标签"_s}));
        QVERIFY(page.printed(u"C"_s));
        QVERIFY(!m.run()->isPrinting);

        // C leaves and comes back: still the run's new order, never printed twice automatically.
        page.monitor.send(snapshot({u"A"_s, u"B"_s}));
        QCOMPARE(m.orders().size(), 2);
        QCOMPARE(m.newOrderCount(), 1);
        const QString before = m.noticeId();
        // Besides C, this snapshot brings a record without an order ID. It is listed, which makes
        // four rows, but it is not among the new orders and raises no notice. C keeps its printed
        // mark, so no second batch follows.
        page.monitor.send(snapshot({u"A"_s, u"B"_s, u"C"_s, QString()}));
        QCOMPARE(m.noticeId(), before);
        QCOMPARE(m.orders().size(), 4);
        QCOMPARE(m.pagedNewOrders().size(), 1);
        QVERIFY(m.pagedNewOrders().first().isPrinted);
        QCOMPARE(page.printer.batches.size(), 1);

        // By hand it prints again.
        m.printOrder(keyOf(u"C"_s));
        QTRY_COMPARE(runs.size(), 2);
        QCOMPARE(page.printer.batches.size(), 2);
        QCOMPARE(page.notice(), u"订单标签打印完成"_s);
        // The count goes up with every label sent and not with every distinct order: C was printed
        // once automatically and once by hand, which gives 2.
        QCOMPARE(m.run()->printedOrderCount, 2);

        // A new run takes a new baseline; a snapshot after stopping is ignored.
        m.stopMonitoring();
        page.monitor.send(snapshot({u"A"_s, u"Z"_s}));
        QCOMPARE(m.orders().size(), 4);
        m.startMonitoring();
        // E has not been listed before, yet it belongs to the first snapshot of this run and is
        // therefore baseline. There is no new order and the printer still has its two batches.
        page.monitor.send(snapshot({u"A"_s, u"B"_s, u"C"_s, u"E"_s}));
        QCOMPARE(m.newOrderCount(), 0);
        QCOMPARE(page.printer.batches.size(), 2);
        // Another shop's snapshot is a new baseline too, without a notice.
        const QString id = m.noticeId();
        page.monitor.send(snapshot({u"X"_s}, u"tiktok:other"_s));
        QCOMPARE(m.newOrderCount(), 0);
        QCOMPARE(m.noticeId(), id);
    }

    // New orders found in one snapshot go to the printer as one batch and end as one run, even
    // when an older order stands between them in the list: one batch with three jobs, one notice
    // that counts 3.
    void threeNewOrdersInOneRun()
    {
        Page page;
        page.watch({u"A"_s});
        page.model->setAutomaticPrinting(true);
        QSignalSpy runs(page.model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        page.monitor.send(snapshot({u"N1"_s, u"A"_s, u"N2"_s, u"N3"_s}));
        QTRY_COMPARE(runs.size(), 1);
        QCOMPARE(page.printer.batches.size(), 1);
        QCOMPARE(page.printer.batches.first().size(), 3);
        QCOMPARE(page.notice(), u"已自动打印 3 条新订单标签"_s);
        QCOMPARE(sortedOrders(page.model->run()->printedOrderIDs), QStringList({u"N1"_s, u"N2"_s, u"N3"_s}));
    }

    // Automatic printing takes the orders found new while it is on: an order that came up in the
    // run before it was switched on stays for the merchant to print by hand.
    void automaticPrintingTakesOrdersFoundWhileOn()
    {
        Page page;
        page.watch({u"A"_s});
        QSignalSpy runs(page.model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        page.monitor.send(snapshot({u"A"_s, u"B"_s}));
        QCOMPARE(page.model->newOrderCount(), 1);
        page.model->setAutomaticPrinting(true);
        QVERIFY(page.model->automaticPrintingEnabled());
        page.monitor.send(snapshot({u"A"_s, u"B"_s, u"C"_s}));
        QTRY_COMPARE(runs.size(), 1);
        QCOMPARE(page.printer.batches.size(), 1);
        QCOMPARE(sortedOrders(page.model->run()->printedOrderIDs), QStringList{u"C"_s});
        QVERIFY(!page.printed(u"B"_s));
        // B and C both count as new in this run. Whether an order is new depends on the baseline
        // alone; the switch only decides which new orders are printed without a click.
        QCOMPARE(page.model->newOrderCount(), 2);
    }

    // Only "waiting for orders" depends on what came before. Before the first snapshot the page is
    // still connecting; after one, an empty wait is ordinary monitoring and must not put the page
    // back to connecting.
    void monitorEvents_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("afterSnapshot");
        QTest::addColumn<int>("expected");
        using K = MerchantOrderMonitorEvent::Kind;
        using S = MerchantOrderMonitorState::Case;
        QTest::newRow("waiting for login") << int(K::waitingForLogin) << false << int(S::waitingForLogin);
        QTest::newRow("waiting for orders before a snapshot") << int(K::waitingForOrders) << false << int(S::connecting);
        QTest::newRow("waiting for orders while monitoring") << int(K::waitingForOrders) << true << int(S::monitoring);
        QTest::newRow("failure") << int(K::failure) << true << int(S::failed);
        QTest::newRow("stopped") << int(K::stopped) << true << int(S::stopped);
    }

    // Sends one event to a running page and compares the state it leads to. Failure and stopped
    // change the state that is shown, but the run itself stays on in each row: isMonitoring()
    // tells whether the merchant switched monitoring on, not how the monitor is doing.
    void monitorEvents()
    {
        QFETCH(int, kind);
        QFETCH(bool, afterSnapshot);
        QFETCH(int, expected);
        Page page;
        page.model->startMonitoring();
        if (afterSnapshot)
            page.monitor.send(snapshot({u"A"_s}));
        MerchantOrderMonitorEvent event;
        event.kind = MerchantOrderMonitorEvent::Kind(kind);
        event.message = u"页面读取失败"_s;
        page.monitor.send(event);
        QCOMPARE(int(page.model->state().state), expected);
        QVERIFY(page.model->isMonitoring());
        if (expected == int(MerchantOrderMonitorState::Case::failed))
            QCOMPARE(page.model->stateDetail(), u"页面读取失败"_s);
    }

    // A monitor that refuses to start leaves the page not monitoring, with the monitor's reason in
    // the failed state and an error notice. A refresh asked for afterwards does not start a run;
    // it only tells the merchant to switch monitoring on first.
    void monitorThatCannotStart()
    {
        Page page;
        page.monitor.failStart = true;
        page.model->startMonitoring();
        QVERIFY(!page.model->isMonitoring());
        QCOMPARE(page.model->state(), MerchantOrderMonitorState::failed(u"商家后台无法打开"_s));
        QCOMPARE(page.model->noticeKind(), u"error"_s);
        page.model->refreshNow();
        QCOMPARE(page.notice(), u"请先开启订单监控"_s);
    }

    // A page holds ten orders, so 21 orders make three pages with a single order on the last.
    void paging()
    {
        Page page;
        QStringList ids;
        // The number is padded with a zero to two digits, so the IDs run from P00 to P20. The
        // search for "P0" further down then matches P00 to P09, ten orders that fill exactly one
        // page.
        for (int i = 0; i < 21; ++i)
            ids << u"P%1"_s.arg(i, 2, 10, QChar(u'0'));
        page.watch(ids);
        MerchantOrderPrintViewModel &m = *page.model;
        QCOMPARE(m.totalPages(), 3);
        m.setCurrentPage(3);
        QCOMPARE(m.pagedOrders().size(), 1);
        QCOMPARE(m.pageSummary(), u"第 3 / 3 页"_s);
        // A search starts again at page 1. Had the page stayed at 3, it would lie beyond the
        // single page of results.
        m.setOrderSearchText(u"P0"_s);
        QCOMPARE(m.currentPage(), 1);
        QCOMPARE(m.totalPages(), 1);
        m.setOrderSearchText(QString());
        m.setCurrentPage(3);
        // A snapshot that shrinks the list keeps the page but clamps it to the last one.
        page.monitor.send(snapshot(ids.mid(0, 15)));
        QCOMPARE(m.currentPage(), 2);
        // New orders send the list back to page 1, where they stand first.
        page.monitor.send(snapshot(ids.mid(0, 15) + QStringList{u"NEW"_s}));
        QCOMPARE(m.currentPage(), 1);
        QCOMPARE(m.pagedOrders().first().order.orderId, u"NEW"_s);
        QCOMPARE(m.pagedNewOrders().size(), 1);
        // The new order takes one of the ten places on page 1, which leaves nine for the earlier
        // orders even though fifteen of them are listed. The two lists share one page; they are
        // not paged separately.
        QCOMPARE(m.pagedHistoricalOrders().size(), 9);
    }

    // Runs that end early: what reaches the printer, what is marked, what the merchant reads.
    void printRuns_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("labelsSent");
        QTest::newRow("third job fails: the two sent are marked") << u"third fails"_s << QStringList{u"A"_s, u"B"_s}
                                                                  << u"打印机写入失败"_s << 2;
        QTest::newRow("printer disconnected while the profile resolves") << u"disconnect"_s << QStringList{}
                                                                         << u"打印机已断开"_s << 0;
        QTest::newRow("another account while the profile resolves") << u"account"_s << QStringList{} << QString() << 0;
        QTest::newRow("reset while sending: silent") << u"reset"_s << QStringList{} << QString() << 0;
        QTest::newRow("all sent") << u"ok"_s << QStringList{u"A"_s, u"B"_s, u"C"_s} << u"订单标签打印完成"_s << 3;
    }

    // Each scenario sets a hook in the printer double that acts in the middle of the run, while
    // the model is waiting for the printer profile or for the labels to be sent. The row then says
    // how many labels went out, which orders are marked and what the merchant reads.
    void printRuns()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, marked);
        QFETCH(QString, notice);
        QFETCH(int, labelsSent);
        Page page;
        MerchantOrderPrintViewModel &m = *page.model;
        page.watch({u"A"_s, u"B"_s, u"C"_s});
        // The session is copied before the run and the marks are looked up under it later. In the
        // account scenario the model has moved on to another user by then, so the marks of its
        // current shop would be the wrong ones to look at.
        const MerchantRemarkSessionKey session = page.alpha;
        // The job index counts from zero, so 2 is the third label. A and B have reached the
        // printer by then and must be marked, or the merchant would print them a second time; C
        // stays unmarked.
        if (scenario == u"third fails")
            page.printer.failAtJob = 2;
        else if (scenario == u"disconnect")
            page.printer.duringProfile = [&] { waitForTask(m.disconnectPrinter()); };
        else if (scenario == u"account")
            page.printer.duringProfile = [&] { waitForTask(m.activate(u"someone-else"_s)); };
        else if (scenario == u"reset")
            page.printer.duringSubmit = [&] { m.shutdown(); };
        const QString before = m.noticeId();
        waitForTask(m.printOrders({order(u"A"_s), order(u"B"_s), order(u"C"_s)}, false, session));
        int sent = 0;
        // Labels are added up over all batches, so the check does not depend on how the model
        // divides a run into batches.
        for (const auto &batch : page.printer.batches)
            sent += batch.size();
        QCOMPARE(sent, labelsSent);
        QCOMPARE(sortedOrders(m.run()->printedBySession.value(session)), marked);
        // An empty notice in the table means that no new notice may appear. The text alone could
        // not show this, so the notice ID from before the run is compared.
        if (notice.isEmpty())
            QCOMPARE(m.noticeId(), before);
        else
            QCOMPARE(page.notice(), notice);
        // However it ended, the orders are free to print again and the shop is free to manage.
        QVERIFY(!m.run()->isPrinting);
        QVERIFY(!page.registry.isBusy(page.user, OrderRemarkPlatform::tiktok));
        // A run that ends early must give back everything it took. If the busy mark or the running
        // count were left behind, later shop operations would be refused as if a print were still
        // going on.
        QCOMPARE(m.run()->running, 0);
    }

    // A seller centre lists each package of an order as a record of its own (same orderId,
    // another id and receiver): each is new, printed and marked on its own, each Print button
    // prints its own record, and a record listed twice still prints once.
    void packagesOfOneOrderPrintEachTheirOwn()
    {
        Page page;
        // A template is chosen because only jobs drawn from a template carry the order context.
        // The receiver names compared below are read from it; jobs on the built-in layout have
        // none.
        page.chooseTemplate(OrderLabelFixtures::templateOf(u"t1"_s, u"大标签"_s, OrderLabelFixtures::rowsLayout(100000, 150000), 3));
        page.watch({u"A"_s});
        page.model->setAutomaticPrinting(true);
        QSignalSpy runs(page.model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        MerchantOrderMonitorEvent event = snapshot({u"A"_s});
        MerchantOrderRecord first = order(u"P"_s);
        first.id = u"PKG-1"_s;
        first.receiverName = u"第一收件人"_s;
        // The second package starts as a copy of the first, so the order ID stays "P" and only the
        // record ID and the receiver differ. If the model told records apart by order ID, one of
        // the two would be lost.
        MerchantOrderRecord second = first;
        second.id = u"PKG-2"_s;
        second.receiverName = u"第二收件人"_s;
        // Four records arrive, but the repeated first package counts once and A is baseline. That
        // leaves two new orders and two labels.
        event.snapshot.orders << first << second << first;
        page.monitor.send(event);
        QTRY_COMPARE(runs.size(), 1);
        QCOMPARE(page.model->newOrderCount(), 2);
        const auto receivers = [&page](int batch) {
            QStringList names;
            for (const ResolvedPrintJobV3 &job : page.printer.batches.value(batch))
                names << (job.localOrderContext ? job.localOrderContext->order.receiverName : QString());
            return names;
        };
        QCOMPARE(receivers(0), (QStringList{u"第一收件人"_s, u"第二收件人"_s}));
        QCOMPARE(page.model->run()->printedOrderIDs, (QSet<QString>{first.packageKey(), second.packageKey()}));
        // Marks are kept by package key. Both rows of order P are marked, while A, listed in the
        // same snapshot, is not.
        for (const MerchantOrderPresentation &row : page.model->orders())
            QCOMPARE(row.isPrinted, row.order.orderId == u"P"_s);

        // By hand, the second package's row prints the second package.
        page.model->printOrder(second.packageKey());
        QTRY_COMPARE(runs.size(), 2);
        QCOMPARE(receivers(1), QStringList{u"第二收件人"_s});
        // Here the same record is passed twice in one call, without a snapshot in between, so the
        // printing code has to drop the repeat itself. One label goes out.
        waitForTask(page.model->printOrders({first, first}, false, page.alpha));
        QCOMPARE(receivers(2), QStringList{u"第一收件人"_s});
    }

    // The built-in label names its fields in the interface language; the order's own words stay.
    void builtInLabelSpeaksTheInterfaceLanguage()
    {
        // The interface language is shared by the whole test process. The guard puts Chinese back
        // even when a check fails and leaves early; otherwise the tests that compare Chinese
        // notices would fail after it.
        AppLocalization::shared().setCode(u"en"_s);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        Page page;
        page.watch({u"A"_s});
        waitForTask(page.model->printOrders({order(u"A"_s)}, false, page.alpha));
        QCOMPARE(page.printer.batches.size(), 1);
        const ResolvedPrintJobV3 &job = page.printer.batches.first().first();
        QVERIFY(!job.localOrderContext);
        // The fixture's receiver happens to be called "收件人", the same word the Chinese label uses
        // for the field. The expected text shows both rules at once: the field name is translated,
        // the same word as order data is not.
        QCOMPARE(job.elements.first().text, u"Recipient 收件人"_s);
        QVERIFY(job.elements.last().text.startsWith(u"Ordered at "_s));
    }

    // The first job fails, so nothing is sent and B stays unmarked for the merchant to print by
    // hand. The printer's reason follows the prefix that tells an automatic failure from one the
    // merchant caused with a click.
    void automaticFailureIsPrefixed()
    {
        Page page;
        page.watch({u"A"_s});
        page.model->setAutomaticPrinting(true);
        page.printer.failAtJob = 0;
        QSignalSpy runs(page.model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        page.monitor.send(snapshot({u"A"_s, u"B"_s}));
        QTRY_COMPARE(runs.size(), 1);
        QCOMPARE(page.notice(), u"新订单自动打印失败：打印机写入失败"_s);
        QVERIFY(!page.printed(u"B"_s));
    }

    // The gate keeps the first run waiting inside the printer's submit step, so the second click
    // surely arrives while the order is being printed. It must neither queue another label nor
    // start another run, and a key that is not listed is ignored as well.
    void twoQuickClicksGiveOneRun()
    {
        Page page;
        Gate gate;
        page.printer.submitGate = &gate;
        page.watch({u"A"_s});
        QSignalSpy runs(page.model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        page.model->printOrder(keyOf(u"A"_s));
        // The run is marked as printing before printOrder() returns. The second click relies on
        // that mark, so setting it only once the task starts would leave a gap between two quick
        // clicks.
        QVERIFY(page.model->run()->isPrinting);
        QTRY_COMPARE(page.printer.waitingAtSubmit, 1);
        page.model->printOrder(keyOf(u"A"_s));
        page.model->printOrder(u"missing"_s);
        // Opened only after both further clicks were made. Opened earlier, the first run could be
        // over and the second click would rightly print again.
        gate.open();
        QTRY_COMPARE(runs.size(), 1);
        QCOMPARE(page.printer.batches.size(), 1);
        QVERIFY(page.printed(u"A"_s));
    }

    void refusedRuns_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no printer connected") << u"no printer"_s << MerchantOrderPrintViewModel::needPrinterText;
        QTest::newRow("template deleted") << u"deleted"_s << MerchantOrderPrintViewModel::unavailableTemplateText;
        // Never printed on the built-in layout the merchant did not choose.
        QTest::newRow("template layout damaged") << u"damaged"_s << MerchantOrderPrintViewModel::unavailableTemplateText;
    }

    // Each setup makes printing impossible in a different way. printOrders() is then called
    // directly, past the disabled button, because the model has to refuse by itself: nothing
    // reaches the printer and the shop is not left busy.
    void refusedRuns()
    {
        QFETCH(QString, setup);
        QFETCH(QString, notice);
        Page page;
        page.watch({u"A"_s});
        if (setup == u"no printer")
            waitForTask(page.model->disconnectPrinter());
        else if (setup == u"deleted")
            page.chooseTemplate(OrderLabelFixtures::templateOf(u"t-gone"_s, u"已删除"_s, OrderLabelFixtures::smallLayout(), 1), false);
        else
            page.chooseTemplate({u"t-bad"_s, u"损坏"_s, u"{\"widthUm\": \"oops\""_s, 1, std::nullopt});
        QVERIFY(!page.model->canPrint());
        waitForTask(page.model->printOrders({order(u"A"_s)}, false, page.alpha));
        QCOMPARE(page.notice(), notice);
        QVERIFY(page.printer.batches.isEmpty());
        QVERIFY(!page.registry.isBusy(page.user, OrderRemarkPlatform::tiktok));
    }

    // Template choice: paper size, availability, and what automatic printing does about it.
    void templateChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<double>("storedWidth");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("built-in, stored size") << u"none"_s << 57.5 << 57.5 << 40.0 << false;
        // A stored width outside 5 to 300 mm is not moved to the nearest limit but replaced by the
        // default: 4.9 becomes 60, not 5. Typed sizes behave differently, see paperEntry_data.
        QTest::newRow("built-in, stored 4.9 mm") << u"none"_s << 4.9 << 60.0 << 40.0 << false;
        QTest::newRow("built-in, stored 301 mm") << u"none"_s << 301.0 << 60.0 << 40.0 << false;
        QTest::newRow("built-in, stored not a number") << u"none"_s << qQNaN() << 60.0 << 40.0 << false;
        // The template's own paper takes the place of the stored size: 100000 × 150000 micrometres
        // read as 100 × 150 mm.
        QTest::newRow("100 x 150 template") << u"usable"_s << 57.5 << 100.0 << 150.0 << false;
        QTest::newRow("deleted template keeps the size") << u"deleted"_s << 57.5 << 57.5 << 40.0 << true;
        QTest::newRow("damaged template keeps the size") << u"damaged"_s << 57.5 << 57.5 << 40.0 << true;
    }

    // The page is built without activation so that the preferences are in the store before
    // activate() reads them. The stored width and the switch are checked first, and only then is a
    // template chosen, so each of the two influences on the paper size is tested by itself.
    void templateChoice()
    {
        QFETCH(QString, choice);
        QFETCH(double, storedWidth);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, unavailable);
        Page page(false);
        page.preferences.save({storedWidth, 40, true}, page.user, OrderRemarkPlatform::tiktok, page.alpha.localSessionID);
        waitForTask(page.model->activate(page.user));
        QCOMPARE(page.model->paperWidthMM(), std::isfinite(storedWidth) && storedWidth >= 5 && storedWidth <= 300 ? storedWidth : 60.0);
        // A stored record that is not a number does not read, and reads as the defaults.
        QCOMPARE(page.model->automaticPrintingEnabled(), std::isfinite(storedWidth));
        using namespace OrderLabelFixtures;
        if (choice == u"usable")
            page.chooseTemplate(templateOf(u"t1"_s, u"大标签"_s, rowsLayout(100000, 150000), 3));
        else if (choice == u"deleted")
            page.chooseTemplate(templateOf(u"t-gone"_s, u"已删除"_s, smallLayout(), 1), false);
        else if (choice == u"damaged")
            page.chooseTemplate({u"t-bad"_s, u"损坏"_s, u"not json"_s, 1, std::nullopt});
        QCOMPARE(page.model->paperWidthMM(), width);
        QCOMPARE(page.model->paperHeightMM(), height);
        QCOMPARE(page.model->orderTemplateUnavailable(), unavailable);
        QCOMPARE(page.model->canPrint(), !unavailable);
        // An unusable template switches automatic printing off, and that is stored.
        QCOMPARE(page.model->automaticPrintingEnabled(), !unavailable && std::isfinite(storedWidth));
        // Loaded from the store again and not read from the model. If the switch went off only in
        // memory, it would be back on at the next start with a template that still cannot print.
        QCOMPARE(page.preferences.load(page.user, OrderRemarkPlatform::tiktok, page.alpha.localSessionID).automaticPrintingEnabled,
                 !unavailable && std::isfinite(storedWidth));
    }

    // A job drawn from a template carries the template's ID, version and size in micrometres, and
    // also the order context with the shop name. The built-in layout sends its jobs without that
    // context.
    void templateLabelsAreDrawnFromTheTemplate()
    {
        Page page;
        page.chooseTemplate(OrderLabelFixtures::templateOf(u"t1"_s, u"大标签"_s, OrderLabelFixtures::rowsLayout(100000, 150000), 3));
        page.watch({u"A"_s});
        waitForTask(page.model->printOrders({order(u"A"_s)}, false, page.alpha));
        QCOMPARE(page.printer.batches.size(), 1);
        const ResolvedPrintJobV3 &job = page.printer.batches.first().first();
        QCOMPARE(job.templateId, u"t1"_s);
        QCOMPARE(job.templateVersion, 3);
        QCOMPARE(job.label.widthUm, 100000);
        QCOMPARE(job.label.heightUm, 150000);
        QVERIFY(job.localOrderContext.has_value());
        QCOMPARE(job.localOrderContext->shopName, u"Alpha 旗舰店"_s);
    }

    // Switching on needs a connected printer and is refused with a notice otherwise. Switching off
    // is accepted at any time, even when it is already off. Reconnecting does not switch it on
    // again; the merchant has to do that.
    void automaticSwitch()
    {
        Page page;
        MerchantOrderPrintViewModel &m = *page.model;
        waitForTask(m.disconnectPrinter());
        m.setAutomaticPrinting(true);
        QVERIFY(!m.automaticPrintingEnabled());
        QCOMPARE(page.notice(), MerchantOrderPrintViewModel::needPrinterText);
        m.setAutomaticPrinting(false);
        QCOMPARE(page.notice(), u"新订单自动打印已关闭"_s);
        waitForTask(m.connectPrinter());
        QCOMPARE(page.notice(), u"打印机连接成功"_s);
        QCOMPARE(m.printerStatus(), u"已连接：Label 1"_s);
        m.setAutomaticPrinting(true);
        QVERIFY(m.automaticPrintingEnabled());
        // Disconnecting switches it off and stores that.
        waitForTask(m.disconnectPrinter());
        QVERIFY(!m.automaticPrintingEnabled());
        QVERIFY(!page.preferences.load(page.user, OrderRemarkPlatform::tiktok, page.alpha.localSessionID).automaticPrintingEnabled);
        // An ID that matches no known printer leaves the present selection as it is.
        m.selectPrinter(u"usb:404"_s);
        QCOMPARE(m.selectedPrinterID(), u"usb:1"_s);
    }

    // A typed size may have at most two decimals: 57.25 is taken, 57.125 is refused and not
    // rounded. A readable number outside the range moves to the nearest limit, so 3 becomes 5 and
    // 400 becomes 300. NaN stands for a refusal, as no accepted size can have that value.
    void paperEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("expected"); // NaN: not taken
        QTest::newRow("whole") << u"60"_s << u"en_US"_s << 60.0;
        QTest::newRow("one decimal") << u"57.5"_s << u"en_US"_s << 57.5;
        QTest::newRow("comma locale") << u"57,25"_s << u"de_DE"_s << 57.25;
        QTest::newRow("three decimals") << u"57.125"_s << u"en_US"_s << qQNaN();
        QTest::newRow("below range") << u"3"_s << u"en_US"_s << 5.0;
        QTest::newRow("above range") << u"400"_s << u"en_US"_s << 300.0;
        QTest::newRow("not a number") << u"abc"_s << u"en_US"_s << qQNaN();
        QTest::newRow("empty") << u""_s << u"en_US"_s << qQNaN();
        // A number parser may well read this word as infinity. It must be refused like other text
        // and not be cut down to the upper limit of 300.
        QTest::newRow("infinite") << u"inf"_s << u"en_US"_s << qQNaN();
    }

    void paperEntry()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(double, expected);
        const std::optional<double> value = MerchantOrderPrintViewModel::parsePaperEntry(text, QLocale(locale));
        QCOMPARE(value.has_value(), !std::isnan(expected));
        if (value)
            QCOMPARE(*value, expected);
        // The value is written with the decimal sign of the locale and without needless zeros:
        // 57.5 gives "57,5" in German and 60 gives "60", not "60.00".
        QCOMPARE(MerchantOrderPrintViewModel::formatPaperValue(57.5, QLocale(u"de_DE"_s)), u"57,5"_s);
        QCOMPARE(MerchantOrderPrintViewModel::formatPaperValue(60, QLocale(u"en_US"_s)), u"60"_s);
    }

    // A typed size reads alike in every editor (Order Printing, the tag template, the order label
    // editor), in the interface language: its decimal sign, its own or ASCII digits, no group
    // separators. In Indonesian "40,5" is 40.5 and "40.5" is no size (not 405); an entry one
    // editor refuses, all refuse, and say so. What a field shows reads back to the same value.
    void typedSizesReadAlikeInEveryEditor_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected"); // NaN: refused
        QTest::newRow("id, decimal comma") << u"id"_s << u"40,5"_s << 40.5;
        QTest::newRow("id, point is a group sign") << u"id"_s << u"40.5"_s << qQNaN();
        // Read with its group separator this would be 1234. It is refused as unreadable and not
        // cut down to the largest paper size.
        QTest::newRow("vi, grouped thousands") << u"vi"_s << u"1.234"_s << qQNaN();
        QTest::newRow("en, point") << u"en"_s << u" 40.5 "_s << 40.5;
        QTest::newRow("en, comma is a group sign") << u"en"_s << u"40,5"_s << qQNaN();
        QTest::newRow("th, Thai digits") << u"th"_s << u"๗๗"_s << 77.0;
        QTest::newRow("my, Myanmar digits") << u"my"_s << u"၄၀.၅"_s << 40.5;
        QTest::newRow("en, Arabic-Indic digits") << u"en"_s << u"٤٠"_s << 40.0;
        QTest::newRow("zh-Hans, full-width") << u"zh-Hans"_s << u"４０．５"_s << 40.5;
        QTest::newRow("en, letters") << u"en"_s << u"abc"_s << qQNaN();
        QTest::newRow("en, two points") << u"en"_s << u"4.0.5"_s << qQNaN();
    }

    void typedSizesReadAlikeInEveryEditor()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(double, expected);
        const bool readable = !std::isnan(expected);
        AppLocalization::shared().setCode(language);
        const auto restore = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });

        const std::optional<double> tag = TagTemplateEditor::parseMillimetres(text, InterfaceLanguage::locale());
        QCOMPARE(tag.has_value(), readable);

        Page page;
        MerchantOrderPrintViewModel &m = *page.model;
        const QString noticeBefore = m.noticeId();
        QCOMPARE(m.commitPaperWidth(text), readable);
        // A refused entry leaves the paper width alone, here the default of 60 of a fresh page,
        // and says why. An accepted one changes the width without any notice.
        QCOMPARE(m.paperWidthMM(), readable ? expected : 60.0);
        if (readable)
            QCOMPARE(m.noticeId(), noticeBefore);
        else
            QCOMPARE(page.notice(), TypedNumber::unreadableMessage);

        // The toast is shared by the whole process. Dismissing it first makes sure that the text
        // compared below comes from this entry and not from an earlier one.
        AppToastCenter::shared().dismiss();
        const QVariant stored = OrderLabelLengths::micrometres(text);
        QCOMPARE(stored.isValid(), readable);
        QCOMPARE(AppToastCenter::shared().text(), readable ? QString() : TypedNumber::unreadableMessage);
        // A refused entry has no value to compare or to write back, so those rows end here.
        if (!readable)
            return;
        QCOMPARE(*tag, expected);
        // The label editor keeps lengths as whole micrometres, so the millimetres are multiplied
        // by 1000 and rounded: 40.5 becomes 40500.
        QCOMPARE(stored.toLongLong(), qRound64(expected * 1000));
        // Written as the language writes it, and read back by the same rule.
        QCOMPARE(TypedNumber::read(m.paperText(m.paperWidthMM())), expected);
        QCOMPARE(TypedNumber::read(OrderLabelLengths::millimetreText(stored.toLongLong())), expected);
    }

    // Template sync against the back-end double.
    void templateSync_data()
    {
        QTest::addColumn<int>("failure"); // 0: answers; else an HTTP status or an envelope code
        QTest::addColumn<bool>("usesTemplate");
        QTest::addColumn<bool>("notice");
        QTest::newRow("answers") << 0 << true << false;
        QTest::newRow("500 while the shop uses a template") << 500 << true << true;
        QTest::newRow("5001 while the shop uses a template") << 5001 << true << true;
        QTest::newRow("401 while the shop uses a template") << 401 << true << true;
        // A shop on the built-in layout does not depend on the templates, so a failed sync is not
        // worth a notice there.
        QTest::newRow("500 on the built-in layout") << 500 << false << false;
    }

    // The page's current notice ID is taken just before the sync, so any notice from it shows as a
    // changed ID. The 401 row gives the usual sync notice; oneInvalidationForTwoRefusals covers
    // the other case, where the refusal ends the page's account and the sync stays silent.
    void templateSync()
    {
        QFETCH(int, failure);
        QFETCH(bool, usesTemplate);
        QFETCH(bool, notice);
        FakeBackend backend;
        QVERIFY(backend.start());
        const APIClient api = OrderLabelFixtures::signedInClient(backend);
        Page page;
        using namespace OrderLabelFixtures;
        const OrderLabelTemplate local = templateOf(u"t1"_s, u"本机"_s, smallLayout(), 1);
        if (usesTemplate)
            page.chooseTemplate(local);
        if (failure == 500)
            backend.script(OrderLabelTemplateService::listPath.toUtf8(), FakeBackend::fail(500, u"服务异常"_s, {}, 500));
        else if (failure == 401)
            backend.script(OrderLabelTemplateService::listPath.toUtf8(), FakeBackend::fail(401, u"登录已失效"_s, {}, 401));
        else if (failure)
            backend.script(OrderLabelTemplateService::listPath.toUtf8(), FakeBackend::fail(failure, u"模板服务繁忙"_s));
        const QString before = page.model->noticeId();
        waitForTask(page.model->refreshOrderTemplates(api));
        QCOMPARE(page.model->noticeId() != before, notice);
        if (notice)
            QCOMPARE(page.notice(), u"订单模板同步失败，保留本机已保存版本"_s);
        // A failure must leave the local templates as they were: the chosen one is still stored,
        // and a shop that had none still has none.
        if (failure)
            QCOMPARE(page.labels.templates(page.user).isEmpty(), !usesTemplate);
    }

    // A template saved here while the list was on its way is not overwritten by the older list.
    void templateSyncLosesToALocalSave()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        const APIClient api = OrderLabelFixtures::signedInClient(backend);
        Page page;
        const OrderLabelTemplate saved = OrderLabelFixtures::templateOf(u"t-new"_s, u"刚保存"_s, OrderLabelFixtures::smallLayout(), 1);
        // The callback saves the template while the back-end double is handling the list request,
        // that is, after the sync has started and before its answer arrives. The answer does not
        // know the new template, and applying it would wipe out the save.
        backend.scriptCall(OrderLabelTemplateService::listPath.toUtf8(),
                           {[&](FakeBackend &) { page.labels.saveTemplates({saved}, page.user); }, std::nullopt, 0});
        waitForTask(page.model->refreshOrderTemplates(api));
        QCOMPARE(page.labels.templates(page.user), QList<OrderLabelTemplate>{saved});
    }

    // Marks alpha's session as busy by hand, the way a print run or a remark task would.
    // Selecting, adding and removing shops must then change nothing in the registry. The page
    // shares this mark with the other features that use the session, so it cannot rely on its own
    // print state alone.
    void shopOperationsWaitForRuns()
    {
        Page page;
        const MerchantRemarkSessionKey beta = page.addShop(u"Beta"_s, u"tiktok:beta"_s);
        page.registry.beginExecution(page.alpha);
        page.model->refreshShops();
        QVERIFY(page.model->shops()->isBusy());
        QVERIFY(page.model->shops()->picker()->isBusy());
        page.model->selectShop(beta.localSessionID);
        QCOMPARE(page.notice(), u"请等待当前打印或订单备注任务完成"_s);
        const int shops = page.model->shops()->savedShops().size();
        page.model->addShop();
        page.model->setShopRegion(page.alpha.localSessionID, u"MY"_s);
        waitForTask(page.model->removeShop(beta.localSessionID));
        QCOMPARE(page.registry.shops(page.user, OrderRemarkPlatform::tiktok).size(), shops);
        QCOMPARE(page.registry.activeKey(page.user, OrderRemarkPlatform::tiktok), page.alpha);
        page.registry.finishExecution(page.alpha);
        // Once the task has finished, the same selection that was refused goes through.
        page.model->selectShop(beta.localSessionID);
        QCOMPARE(page.model->shops()->activeShopID(), beta.localSessionID);
    }

    // The question before removing a shop says what else stops: the watching of its orders, and
    // the automatic printing when it is on; only for the shop being watched.
    void removalQuestionSaysWhatStops_data()
    {
        QTest::addColumn<bool>("watching");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("removesWatched");
        QTest::addColumn<QString>("more");
        QTest::newRow("watched, printing by itself") << true << true << true
                                                      << u"\n订单打印正在监控这家店铺的订单并自动打印，移除后监控和自动打印都会停止。"_s;
        QTest::newRow("watched") << true << false << true << u"\n订单打印正在监控这家店铺的订单，移除后监控会停止。"_s;
        QTest::newRow("not watched") << false << false << true << QString();
        // Monitoring and automatic printing are both on here, but for alpha. Removing Beta stops
        // neither, so the question gets no extra sentence.
        QTest::newRow("another shop than the watched one") << true << true << false << QString();
    }
    void removalQuestionSaysWhatStops()
    {
        QFETCH(bool, watching);
        QFETCH(bool, automatic);
        QFETCH(bool, removesWatched);
        QFETCH(QString, more);
        Page page;
        const MerchantRemarkSessionKey beta = page.addShop(u"Beta"_s, u"tiktok:beta"_s);
        if (watching)
            page.watch({u"A"_s});
        page.model->setAutomaticPrinting(automatic);
        QCOMPARE(page.model->automaticPrintingEnabled(), automatic);
        AppConfirmationCenter &questions = AppConfirmationCenter::shared();
        // The confirmation centre is shared, and this test never answers its question. The guard
        // cancels it on every way out, a failed check included, so that no open question is left
        // for the next test.
        auto answered = qScopeGuard([&questions] { questions.cancel(); });
        page.model->shops()->picker()->remove(removesWatched ? page.alpha.localSessionID : beta.localSessionID);
        QTRY_VERIFY(questions.hasRequest());
        const QString name = removesWatched ? u"Alpha 旗舰店"_s : u"Beta"_s;
        // The shop's own name, marked to be shown as written.
        QCOMPARE(questions.message(), u"将移除“"_s + AppText::verbatim(name) + u"”在这台电脑上的店铺记录和登录信息。重新使用时需要再次登录。"_s + more);
    }

    // Switching shops keeps each shop's printed marks apart.
    void marksFollowTheShop()
    {
        Page page;
        const MerchantRemarkSessionKey beta = page.addShop(u"Beta"_s, u"tiktok:beta"_s);
        page.watch({u"A"_s});
        waitForTask(page.model->printOrders({order(u"A"_s)}, false, page.alpha));
        QVERIFY(page.printed(u"A"_s));
        page.model->selectShop(beta.localSessionID);
        // The marks shown belong to the selected shop, and Beta has printed nothing. The switch
        // also ends alpha's monitoring and empties the order list, so that no order of one shop
        // can be printed under the other.
        QVERIFY(page.model->run()->printedOrderIDs.isEmpty());
        QVERIFY(!page.model->isMonitoring());
        QVERIFY(page.model->orders().isEmpty());
        page.model->selectShop(page.alpha.localSessionID);
        // Alpha's marks are back without another print or snapshot: they were set aside with the
        // session, not dropped.
        QCOMPARE(sortedOrders(page.model->run()->printedOrderIDs), QStringList{u"A"_s});
    }

    void regionChange_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("the selected shop signs in again") << true;
        QTest::newRow("another shop leaves monitoring running") << false;
    }

    // Changing the region clears the login data of that one session. For the selected shop the
    // monitor has to be shut down, restarted and shown for a new login; for another shop the
    // running monitor and its order list must not be touched.
    void regionChange()
    {
        QFETCH(bool, selected);
        Page page;
        const MerchantRemarkSessionKey beta = page.addShop(u"Beta"_s, u"tiktok:beta"_s);
        page.watch({u"A"_s});
        // Starting the watch has already left calls in the monitor's log. They are dropped, so
        // that first and last below refer to the region change alone.
        page.monitor.calls.clear();
        const MerchantRemarkSessionKey key = selected ? page.alpha : beta;
        // The entry has blanks and small letters and is stored as "MY".
        page.model->setShopRegion(key.localSessionID, u" my "_s);
        QTRY_VERIFY(!page.model->shops()->isWorking());
        QCOMPARE(page.registry.region(key), u"MY"_s);
        QCOMPARE(page.printer.cleared, QStringList{key.localSessionID});
        if (selected) {
            // The shutdown has to come first, so that the old login is no longer in use when its
            // data is cleared. The last two calls start the monitor again and open the workbench,
            // in that order, since the merchant has to sign in there.
            QCOMPARE(page.monitor.calls.first(), u"shutdown"_s);
            QCOMPARE(page.monitor.calls.mid(page.monitor.calls.size() - 2), QStringList({u"start "_s + page.user, u"workbench"_s}));
            QCOMPARE(page.notice(), u"已切换到 MY 站点，请完成商家登录"_s);
            QVERIFY(page.model->shops()->isSigningIn());
        } else {
            QVERIFY(!page.monitor.calls.contains(u"shutdown"_s));
            QVERIFY(page.model->isMonitoring());
            QCOMPARE(page.model->orders().size(), 1);
        }
        // The same region again deletes nothing.
        page.printer.cleared.clear();
        page.model->setShopRegion(key.localSessionID, u"MY"_s);
        QVERIFY(page.printer.cleared.isEmpty());
    }

    // Signing in again keeps the session, its place as the selected shop and its bound name. Only
    // requiresLogin is set, so the merchant still recognises the shop while the login is pending.
    void reauthorizeKeepsTheName()
    {
        Page page;
        waitForTask(page.model->reauthorizeShop(page.alpha.localSessionID));
        const QList<MerchantShopProfile> shops = page.registry.shops(page.user, OrderRemarkPlatform::tiktok);
        const auto alpha = std::find_if(shops.cbegin(), shops.cend(), [&](const MerchantShopProfile &shop) {
            return shop.id == page.alpha.localSessionID;
        });
        QVERIFY(alpha != shops.cend());
        QCOMPARE(alpha->identity.shopName, u"Alpha 旗舰店"_s);
        QVERIFY(alpha->requiresLogin);
        QCOMPARE(page.registry.activeKey(page.user, OrderRemarkPlatform::tiktok), page.alpha);
        QVERIFY(page.model->shops()->isSigningIn());
        // The login's first snapshot only ends the authorization.
        page.monitor.send(snapshot({u"A"_s}));
        QVERIFY(!page.model->shops()->isSigningIn());
        QCOMPARE(page.notice(), u"店铺已保存到本机"_s);
        // The snapshot that ends the login is not taken as a baseline, so the order in it does not
        // show up in the list.
        QVERIFY(page.model->orders().isEmpty());
    }

    void removingTheOnlyShop()
    {
        Page page;
        // Any further session the registry lists for this user is removed first, so that the next
        // step really removes the last shop.
        for (const MerchantShopProfile &shop : page.registry.shops(page.user, OrderRemarkPlatform::tiktok))
            if (shop.id != page.alpha.localSessionID)
                waitForTask(page.model->removeShop(shop.id));
        QCOMPARE(page.model->shops()->savedShops().size(), 1);
        waitForTask(page.model->removeShop(page.alpha.localSessionID));
        QCOMPARE(page.notice(), u"已移除本机店铺及其登录信息"_s);
        // A new unbound session takes its place and is selected.
        QCOMPARE(page.model->shops()->savedShops().size(), 1);
        QCOMPARE(page.model->shops()->savedShops().first().identity.shopName, MerchantShopPickerModel::pendingShopName);
        QCOMPARE(page.model->shops()->activeShopID(), page.model->shops()->savedShops().first().id);
        // The replacement is a new session with its own ID, not alpha emptied and used again.
        // Login data or printed marks kept under the old ID can therefore not return with it.
        QVERIFY(page.model->shops()->activeShopID() != page.alpha.localSessionID);
        QVERIFY(!page.model->run()->printedBySession.value(page.alpha).size());
    }

    void accountEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("logout preparation") << u"logout"_s;
        QTest::newRow("session will clear") << u"clear"_s;
        QTest::newRow("selected shop session will clear") << u"shop"_s;
    }

    // Three different signals must each end the watch: they shut the monitor down and empty the
    // order list. The first two end the account; the third concerns only the selected shop's
    // session.
    void accountEnd()
    {
        QFETCH(QString, how);
        Page page;
        page.watch({u"A"_s});
        page.monitor.calls.clear();
        if (how == u"logout") {
            // The handlers are copied into a list before they are called, so a handler that
            // changes the registry does not disturb the loop.
            QList<AccountLogoutPreparationRegistry::Handler> handlers = AccountLogoutPreparationRegistry::shared().handlers.values();
            for (const auto &handler : handlers)
                waitForTask(handler());
        } else if (how == u"clear") {
            // The notice carries the user it is meant for. One for another user must leave this
            // page running; the second notice, with the page's own user, ends it.
            NotificationCenter::defaultCenter().post(AppState::sessionWillClearNotification, u"someone-else"_s);
            QVERIFY(page.model->isMonitoring());
            NotificationCenter::defaultCenter().post(AppState::sessionWillClearNotification, page.user);
        } else {
            NotificationCenter::defaultCenter().post(MerchantSellerCenterNotifications::sessionWillClear, QVariant::fromValue(page.alpha));
        }
        QTRY_VERIFY(!page.model->isMonitoring());
        QVERIFY(page.monitor.calls.contains(u"shutdown"_s));
        QVERIFY(page.model->orders().isEmpty());
        // Clearing a shop's session stops the watch but keeps the user, who is still signed in.
        // The other two ways leave the page without a user.
        QCOMPARE(page.model->currentUserId().isEmpty(), how != u"shop");
    }

    // The templates a merchant of the double starts with: the usable one prints on its own paper,
    // the damaged one and the one the service deleted leave the shop without a usable template,
    // which switches automatic printing off and refuses a run.
    void seededTemplates_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("usable") << u"usable"_s << true << 100.0 << 150.0;
        QTest::newRow("damaged") << u"damaged"_s << false << 60.0 << 40.0;
        QTest::newRow("deleted on the service") << u"deleted"_s << false << 60.0 << 40.0;
    }

    // Takes the templates from the back-end double by a real sync and not by writing them to the
    // store as chooseTemplate() does. This covers the whole path from the listing through the
    // local copy to the shop's choice, the paper size and the print.
    void seededTemplates()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, usable);
        QFETCH(double, width);
        QFETCH(double, height);
        FakeBackend backend;
        QVERIFY(backend.start());
        const SeededOrderTemplates seeded = seedOrderTemplates(backend, u"demo"_s, 0);
        const APIClient api = OrderLabelFixtures::signedInClient(backend);
        Page page;
        MerchantOrderPrintViewModel &m = *page.model;
        waitForTask(m.refreshOrderTemplates(api));
        // The damaged template is stored as well, so the count is three. It is found to be
        // unusable only when the shop chooses it.
        QCOMPARE(page.labels.templates(page.user).size(), 3);
        const QString id = chosen == u"usable" ? seeded.usable : chosen == u"damaged" ? seeded.damaged : seeded.deleted;
        OrderLabelOutputPreference output;
        output.templateID = id;
        page.labels.saveShopOutput(output, page.user, u"tiktok"_s, page.alpha.localSessionID);
        m.refreshOrderTemplateSelection();
        if (chosen == u"deleted") {
            // Listed once, it was usable; the next listing no longer has it.
            QVERIFY(!m.orderTemplateUnavailable());
            m.setAutomaticPrinting(true);
            QVERIFY(m.automaticPrintingEnabled());
            // The second listing removes the chosen template from the local store. That must also
            // switch off the automatic printing that was allowed a moment ago, which the checks
            // below confirm.
            waitForTask(m.refreshOrderTemplates(api));
            QCOMPARE(page.labels.templates(page.user).size(), 2);
        }
        QCOMPARE(m.orderTemplateUnavailable(), !usable);
        QCOMPARE(m.canPrint(), usable);
        QCOMPARE(m.paperWidthMM(), width);
        QCOMPARE(m.paperHeightMM(), height);
        QVERIFY(!m.automaticPrintingEnabled() || usable);
        page.watch({u"A"_s});
        m.printOrder(keyOf(u"A"_s));
        // A refused run has to get here too, so the test waits for the running count to fall to
        // zero and then tells the two outcomes apart by the batches and the notice.
        QTRY_COMPARE(m.run()->running, 0);
        QCOMPARE(page.printer.batches.size(), usable ? 1 : 0);
        QCOMPARE(page.notice(), usable ? u"订单标签打印完成"_s : MerchantOrderPrintViewModel::unavailableTemplateText);
    }

    // Two of the page's requests refused with 401 at once end the session once: one expiry
    // toast, one clearing notice, the page shut down and no template-sync notice.
    void oneInvalidationForTwoRefusals()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        // AppState makes its own API clients, so its base address has to point to the double
        // before the login. The other tests pass in a client already made for the double.
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        AuthenticationInvalidationCenter center;
        int toasts = 0;
        AppState state(std::make_shared<MemoryTokenStore>(), &center, [&toasts](const QString &) { ++toasts; });
        waitForTask(state.loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(state.isSignedIn());
        QStringList cleared;
        QObject observer;
        NotificationCenter::defaultCenter().observe(AppState::sessionWillClearNotification, &observer,
                                                    [&](const QVariant &object) { cleared << object.toString(); });
        // The page takes the ID of the signed-in user. With a random one it would ignore the
        // clearing notice, which is meant for a particular user.
        Page page(true, state.currentUserId());
        MerchantOrderPrintViewModel &m = *page.model;
        // With a template in use, a failed sync normally raises a notice, as templateSync shows.
        // Without one, the unchanged notice ID at the end would prove nothing.
        page.chooseTemplate(OrderLabelFixtures::templateOf(u"t1"_s, u"本机"_s, OrderLabelFixtures::smallLayout(), 1));
        const QString noticeBefore = m.noticeId();
        backend.revokeToken(state.token());
        // Both requests are started before either is awaited, so the second is already under way
        // when the first refusal ends the session. Awaiting them one by one would not test two
        // refusals at once.
        auto first = m.refreshOrderTemplates(state.makeAPIClient());
        auto second = m.refreshOrderTemplates(state.makeAPIClient());
        waitForTask(std::move(first));
        waitForTask(std::move(second));
        // Proves that two refusals really happened. With a single request, one toast and one
        // clearing notice would be no achievement.
        QCOMPARE(backend.requestsTo(OrderLabelTemplateService::listPath.toUtf8()).size(), 2);
        QCOMPARE(toasts, 1);
        QCOMPARE(cleared, QStringList{page.user});
        QVERIFY(!state.isSignedIn());
        QVERIFY(m.currentUserId().isEmpty());
        QCOMPARE(m.noticeId(), noticeBefore);
        qunsetenv("NIMBREL_API_BASE_URL");
    }

    // The template picker opens for the shop of the click: the editor is bound to it once the
    // event loop turns, a choice applied in the picker closes it and the card shows the choice.
    void templatePanelBindsTheShop()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        const SeededOrderTemplates seeded = seedOrderTemplates(backend, u"demo"_s, 60);
        const APIClient api = OrderLabelFixtures::signedInClient(backend);
        Page page;
        SellerCenterShopSessions sessions(page.registry);
        int managed = 0;
        // The panel asks its host for the present user, for whether the page is active and for a
        // client, and calls back when the merchant goes to manage the templates. They are
        // functions and not values, so the panel sees the state at the moment it asks.
        MerchantOrderTemplatePanel::Host host{[&] { return page.user; }, [] { return true; },
                                              [&]() -> std::optional<APIClient> { return api; }, [&] { ++managed; }};
        MerchantOrderTemplatePanel panel(*page.model,
                                         std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                                                 page.printer.editorOperations(), sessions),
                                         host);
        QSignalSpy ended(&panel, &MerchantOrderTemplatePanel::activationEnded);
        panel.open();
        // The panel shows at once, while the editor is bound to the shop later in a task of its
        // own. The test therefore waits for activationEnded, whose argument tells whether the
        // binding took place.
        QVERIFY(panel.showing());
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toBool(), true);
        QCOMPARE(panel.editor()->userID(), page.user);
        QTRY_VERIFY(!panel.editor()->isLoading());
        QCOMPARE(panel.editor()->templates().size(), 3);
        QVERIFY(panel.picker()->builtinStaged());
        // Staging only marks the choice inside the picker; the shop's template changes with
        // apply(), which also closes the panel when it succeeds.
        panel.picker()->stage(seeded.usable);
        QVERIFY(panel.picker()->apply());
        QVERIFY(!panel.showing());
        QVERIFY(page.model->hasTemplate());
        QCOMPARE(page.model->templateName(), u"日常发货 100×150"_s);
        QCOMPARE(page.model->paperWidthMM(), 100.0);
        QCOMPARE(page.model->sizeSummary(), u"100 × 150 mm · 203 DPI · TSPL"_s);
        // The backdrop closes it while the editor is idle; "管理订单模板" closes and leads away.
        panel.open();
        panel.backdropClicked();
        QVERIFY(!panel.showing());
        panel.open();
        panel.manage();
        QVERIFY(!panel.showing());
        QCOMPARE(managed, 1);
        // The way from the card works while the panel is closed and leads to the same place, so
        // the count goes from 1 to 2.
        panel.manageFromCard();
        QCOMPARE(managed, 2);
        // The two later openings each started a task, and those may still be waiting. The test
        // lets them finish before the page, the sessions and the variables captured by the host go
        // out of scope.
        QTRY_COMPARE(panel.pendingActivations(), 0);
    }

    // When the panel, the page, the account or the shop changed between the click and the task,
    // the editor is not bound to the shop of the click.
    void templatePanelDropsAStaleOpening_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("showingAfter");
        QTest::newRow("closed") << u"closed"_s << false;
        QTest::newRow("page left") << u"inactive"_s << true;
        QTest::newRow("account changed") << u"account"_s << true;
        QTest::newRow("shop changed") << u"shop"_s << false;
    }

    // The change is made right after open(), before the event loop turns, so it falls between the
    // click and the task. The task has to compare the present state with that of the click and
    // give up when they differ. Otherwise the editor would work on templates for a shop or user no
    // longer in front of the merchant.
    void templatePanelDropsAStaleOpening()
    {
        QFETCH(QString, change);
        QFETCH(bool, showingAfter);
        Page page;
        SellerCenterShopSessions sessions(page.registry);
        // The host's lambdas refer to these two variables, so changing one later is at once
        // visible to the task that is still waiting.
        bool active = true;
        QString user = page.user;
        MerchantOrderTemplatePanel::Host host{[&] { return user; }, [&] { return active; },
                                              []() -> std::optional<APIClient> { return std::nullopt; }, [] {}};
        MerchantOrderTemplatePanel panel(*page.model,
                                         std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                                                 page.printer.editorOperations(), sessions),
                                         host);
        const MerchantRemarkSessionKey beta = page.addShop(u"Beta"_s, u"tiktok:beta"_s);
        QSignalSpy ended(&panel, &MerchantOrderTemplatePanel::activationEnded);
        panel.open();
        if (change == u"closed")
            panel.close();
        else if (change == u"inactive")
            active = false;
        else if (change == u"account")
            user = u"someone-else"_s;
        else
            page.model->selectShop(beta.localSessionID);
        // Closing the panel or switching the shop hides it immediately. Leaving the page or
        // changing the account does not hide it, but the editor stays unbound in these cases as
        // well.
        QCOMPARE(panel.showing(), showingAfter);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toBool(), false);
        QVERIFY(panel.editor()->userID().isEmpty());
    }

    // The width is the page's width less 36, kept between 460 and 760: 480 gives 444 and is raised
    // to 460, 500 gives 464, and 1200 gives 1164 and is cut to 760. The height stays between 360
    // and 500, so on a page 300 high the panel is taller than the page.
    void templatePanelSize_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QSizeF>("panel");
        QTest::newRow("floors") << QSizeF(480, 300) << QSizeF(460, 360);
        QTest::newRow("margins") << QSizeF(500, 300) << QSizeF(464, 360);
        QTest::newRow("ceilings") << QSizeF(1200, 900) << QSizeF(760, 500);
    }

    void templatePanelSize()
    {
        QFETCH(QSizeF, page);
        QFETCH(QSizeF, panel);
        QCOMPARE(MerchantOrderTemplatePanel::panelSize(page.width(), page.height()), panel);
    }

private:
    // Holds the defaults file for as long as the test object lives, and the directory is deleted
    // with it. As a local variable of initTestCase it would be gone before the first test used the
    // file.
    QTemporaryDir m_home;
};

NIMBREL_TEST_MAIN(TestMerchantOrderPrint)

} // namespace tst_merchantorderprint

#include "tst_merchantorderprint.moc"
