// Every sheet of the application holds the keyboard while it shows: it takes the keyboard as it
// opens, Tab and Shift+Tab walk its own controls and never one of the page behind, Escape closes
// it only where closing loses nothing, and closed it gives the keyboard back. Driven by real key
// events on the real pages in an offscreen window.

#include "MemoryTokenStore.h"
#include "app/AppConfirmationCenter.h"
#include "app/Localization.h"
#include "runner/TestRegistry.h"
#include "support/LayoutFit.h"
#include "ui/CatalogTranslator.h"
#include "ui/RootHost.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/merchantorder/MerchantShopPickerModel.h"
#include "ui/pages/orderremark/OrderRemarkViewModel.h"
#include "ui/pages/printerconnection/DriverPageSetupModel.h"
#include "support/TaskWait.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tst_sheetkeys {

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

QQuickItem *findNamed(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findNamed(child, name))
            return found;
    return nullptr;
}

bool within(const QQuickItem *holder, const QQuickItem *item)
{
    return item && (item == holder || holder->isAncestorOf(item));
}

// The ring drawn where the keyboard is, if it shows: every ring of the application is named so.
const QQuickItem *shownRing(const QQuickItem *item)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName().endsWith(u"FocusRing"))
        return item;
    for (const QQuickItem *child : item->childItems())
        if (const QQuickItem *ring = shownRing(child))
            return ring;
    return nullptr;
}

QString describe(const QQuickItem *item)
{
    if (!item)
        return u"nothing"_s;
    return QString::fromLatin1(item->metaObject()->className()) + u' ' + item->objectName() + u" \"" +
           item->property("text").toString() + u'"';
}

// Every sheet the pages declare, as "page file:sheet name", read from the module's QML.
QStringList declaredSheets()
{
    QStringList sheets;
    const QDir module(u":/Nimbrel"_s);
    static const QRegularExpression declared(u"AppModalOverlay\\s*\\{[^{}]*?objectName:\\s*\"([^\"]+)\""_s);
    QDirIterator found(module.path(), {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = declared.globalMatch(text); match.hasNext();)
            sheets.append(module.relativeFilePath(path) + u':' + match.next().captured(1));
    }
    sheets.sort();
    return sheets;
}

// The page a sheet is declared in, as the shell shows it (a page's view wraps its content).
QString shownPage(const QString &file)
{
    return file == u"pages/merchantorder/MerchantOrderPrintContent.qml" ? u"pages/merchantorder/MerchantOrderPrintView.qml"_s
                                                                       : file;
}
} // namespace

class TestSheetKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_view;
    RootHost *m_host = nullptr;

    QQuickItem *showPage(const QString &file)
    {
        QQmlComponent component(m_engine.get(), QUrl(u"qrc:/Nimbrel/"_s + file));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_host->appState())},
             {u"navigationState"_s, QVariant::fromValue(m_host->navigation())}}));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        if (!page) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1180, 760);
        page->setParentItem(m_window->contentItem());
        page->setSize(m_window->size());
        QSignalSpy frames(m_window.get(), &QQuickWindow::frameSwapped);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()) || !QTest::qWaitFor([&frames] { return frames.count() > 0; }, scaledWaitMs(20000))) {
            qWarning() << "the page's window never drew a frame";
            return nullptr;
        }
        m_view = std::move(object);
        return page;
    }

    // The sheet opened as its page opens it where the sheet's content needs the page's state,
    // else by its flag. A shop picker given `withShops` lists two shops, the first one chosen, so
    // that each row's controls are walked too.
    static void present(QQuickItem *page, QQuickItem *sheet, bool shown, bool withShops = false)
    {
        const QString name = sheet->objectName();
        if (withShops) {
            QQuickItem *panel = findNamed(sheet, u"merchantShopPicker"_s);
            QVERIFY(panel);
            auto *picker = panel->property("picker").value<MerchantShopPickerModel *>();
            QVERIFY(picker);
            picker->update({MerchantShopProfile{u"shop-1"_s, {u"Harbour Home"_s, u"tiktok:1001"_s}, u"MY"_s, std::nullopt, false},
                            MerchantShopProfile{u"shop-2"_s, {u"Lantern Lane"_s, u"tiktok:1002"_s}, u"TH"_s, std::nullopt, true}},
                           u"shop-1"_s, false);
        }
        if (name == u"addRoomModal") {
            auto *model = page->property("viewModel").value<LiveRoomViewModel *>();
            QVERIFY(model);
            if (shown)
                model->addRoomPressed();
            else
                model->closeAddRoomSheet();
        } else if (name == u"orderRemarkExecutionModal") {
            auto *model = page->property("viewModel").value<OrderRemarkViewModel *>();
            QVERIFY(model);
            model->run()->isPresented = shown;
            Q_EMIT model->run()->changed();
            Q_EMIT model->changed();
        } else {
            sheet->setProperty("presented", shown);
        }
        QCOMPARE(sheet->property("presented").toBool(), shown);
    }

private Q_SLOTS:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(recordQmlWarnings);
        QQuickStyle::setStyle(u"Basic"_s);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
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
        AppConfirmationCenter::shared().cancel();
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        QVERIFY2(capturedQmlWarnings.isEmpty(), qPrintable(capturedQmlWarnings.join(u'\n')));
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // A new sheet gets its row below.
    void everySheetHasARow()
    {
        QStringList rows;
        for (const auto &[file, sheet] : sheetRows())
            rows.append(file + u':' + sheet);
        rows.sort();
        QCOMPARE(declaredSheets(), rows);
    }

    void tabStaysInTheSheet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("withShops");
        for (const auto &[file, sheet] : sheetRows()) {
            QTest::newRow(qPrintable(sheet)) << file << sheet << false;
            // A shop's row has controls of its own (its "…" menu button among them).
            if (sheet.endsWith(u"ShopPickerModal"_s, Qt::CaseInsensitive))
                QTest::newRow(qPrintable(sheet + u" with shops"_s)) << file << sheet << true;
        }
    }
    void tabStaysInTheSheet()
    {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        QFETCH(bool, withShops);
        QQuickItem *page = showPage(shownPage(file));
        QVERIFY(page);
        QQuickWindow *window = m_window.get();
        auto *modal = findNamed(page, sheet);
        QVERIFY(modal);
        // The keyboard on the page's first control.
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *behind = window->activeFocusItem();
        QVERIFY2(behind && behind != window->contentItem() && !within(modal, behind), qPrintable(describe(behind)));

        present(page, modal, true, withShops);
        QTRY_VERIFY2(within(modal, window->activeFocusItem()), qPrintable(describe(window->activeFocusItem())));
        // Its controls take the keyboard once they show.
        QTRY_COMPARE(modal->opacity(), 1.0);
        QSet<QQuickItem *> reached;
        for (int i = 0; i < 40; ++i) {
            const bool back = i >= 30;
            QTest::keyClick(window, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            QQuickItem *now = window->activeFocusItem();
            QVERIFY2(within(modal, now) && now != modal, qPrintable(u"Tab %1 reached "_s.arg(i + 1) + describe(now)));
            // A button shows where the keyboard is, as the page's buttons do.
            QVERIFY2(!now->inherits("QQuickAbstractButton") || shownRing(now),
                     qPrintable(u"Tab %1 reached "_s.arg(i + 1) + describe(now) + u" without a ring"_s));
            reached.insert(now);
        }
        // The sheet's own controls are reached (its close or cancel button at least).
        QVERIFY(std::any_of(reached.cbegin(), reached.cend(), [](const QQuickItem *item) { return item->activeFocusOnTab(); }));
        if (withShops) {
            // Each shop's menu button, which has no text to tell it by.
            const auto menus = std::count_if(reached.cbegin(), reached.cend(), [](const QQuickItem *item) {
                return item->objectName() == u"shopMenu";
            });
            QCOMPARE(menus, 2);
        }
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());

        present(page, modal, false);
        QTRY_COMPARE(window->activeFocusItem(), behind);
    }

    // A sheet opened again gives none of its buttons the keyboard, whichever had it when the sheet
    // last closed: unringed, Return would press it.
    void aSheetOpenedAgainGivesNoButtonTheKeyboard_data() { tabStaysInTheSheet_data(); }
    void aSheetOpenedAgainGivesNoButtonTheKeyboard()
    {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        QFETCH(bool, withShops);
        QQuickItem *page = showPage(shownPage(file));
        QVERIFY(page);
        QQuickWindow *window = m_window.get();
        auto *modal = findNamed(page, sheet);
        QVERIFY(modal);
        present(page, modal, true, withShops);
        QTRY_COMPARE(modal->opacity(), 1.0);
        QTRY_VERIFY(within(modal, window->activeFocusItem()));
        QQuickItem *button = nullptr;
        for (int i = 0; i < 40 && !button; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            if (window->activeFocusItem() && window->activeFocusItem()->inherits("QQuickAbstractButton"))
                button = window->activeFocusItem();
        }
        QVERIFY2(button, "no button of the sheet is reached by Tab");
        QVERIFY(within(modal, button));

        present(page, modal, false);
        QTRY_COMPARE(modal->opacity(), 0.0);
        present(page, modal, true, withShops);
        QTRY_COMPARE(modal->opacity(), 1.0);
        QQuickItem *now = window->activeFocusItem();
        QVERIFY2(within(modal, now), qPrintable(describe(now)));
        QVERIFY2(!now->inherits("QQuickAbstractButton"), qPrintable(describe(now) + u" has the keyboard as the sheet opens"_s));
    }

    // The sheet closed by a key gives the keyboard back to its opener with the ring showing where
    // it is; closed by the pointer, the opener has the keyboard without a ring.
    void closingGivesTheOpenerItsRingByKeysOnly_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Escape") << true;
        QTest::newRow("cancel clicked") << false;
    }
    void closingGivesTheOpenerItsRingByKeysOnly()
    {
        QFETCH(bool, byKey);
        QQuickItem *page = showPage(u"pages/liveroom/LiveRoomsView.qml"_s);
        QVERIFY(page);
        QQuickWindow *window = m_window.get();
        QQuickItem *opener = findNamed(page, u"addRoomButton"_s);
        auto *modal = findNamed(page, u"addRoomModal"_s);
        QVERIFY(opener && modal);
        for (int i = 0; i < 80 && window->activeFocusItem() != opener; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), opener);
        QVERIFY(shownRing(opener));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(modal->property("presented").toBool());
        QTRY_COMPARE(modal->opacity(), 1.0);
        QTRY_VERIFY(within(modal, window->activeFocusItem()));
        if (byKey) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            QQuickItem *cancel = findNamed(modal, u"cancelButton"_s);
            QVERIFY(cancel);
            QTest::mouseClick(window, Qt::LeftButton, {}, cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
        }
        QTRY_VERIFY(!modal->property("presented").toBool());
        QTRY_COMPARE(window->activeFocusItem(), opener);
        QCOMPARE(opener->property("visualFocus").toBool(), byKey);
        QCOMPARE(shownRing(opener) != nullptr, byKey);
    }

    // A question asked above an open sheet takes the keys: Escape answers it and never closes
    // the sheet, Tab walks the question's buttons; answered, the sheet has the keyboard again.
    void aQuestionAboveTheSheetTakesTheKeys_data() { tabStaysInTheSheet_data(); }
    void aQuestionAboveTheSheetTakesTheKeys()
    {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        QFETCH(bool, withShops);
        QQuickItem *page = showPage(shownPage(file));
        QVERIFY(page);
        QQuickWindow *window = m_window.get();
        QQmlComponent question(m_engine.get());
        question.setData("import QtQuick\nimport Nimbrel\nAppConfirmationOverlay { }", QUrl(u"qrc:/Nimbrel/QuestionAbove.qml"_s));
        std::unique_ptr<QObject> overlayObject(question.create());
        auto *overlay = qobject_cast<QQuickItem *>(overlayObject.get());
        QVERIFY2(overlay, qPrintable(question.errorString()));
        overlay->setParentItem(window->contentItem());
        overlay->setSize(window->size());
        auto *modal = findNamed(page, sheet);
        QVERIFY(modal);
        present(page, modal, true, withShops);
        QTRY_COMPARE(modal->opacity(), 1.0);
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *inSheet = window->activeFocusItem();
        QVERIFY2(within(modal, inSheet) && inSheet != modal, qPrintable(describe(inSheet)));

        int answered = 0;
        AppConfirmationCenter::shared().present(u"确认退出登录"_s, u"退出后需要重新登录，是否继续？"_s, u"退出登录"_s,
                                                u"rectangle.portrait.and.arrow.right"_s, AppConfirmationTone::destructive,
                                                [&answered] { ++answered; });
        QTRY_VERIFY(overlay->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(within(overlay, window->activeFocusItem()), qPrintable(describe(window->activeFocusItem())));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(answered, 0);
        QVERIFY(modal->property("presented").toBool());
        QTRY_COMPARE(window->activeFocusItem(), inSheet);
    }

    // The print queue's page setup, a dialog of its own: it takes the keyboard as it opens, Tab
    // stays among its controls, Escape cancels it, and the keyboard goes back to the page.
    void pageSetupHoldsTheKeyboard()
    {
        DriverPageSetupModel setup;
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Nimbrel\nItem { id: root; property DriverPageSetupModel setup\n"
                          "Button { objectName: \"behind\"; text: \"Print\" }\n"
                          "DriverPageSetupDialog { setup: root.setup } }",
                          QUrl(u"qrc:/Nimbrel/PageSetupKeysFixture.qml"_s));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{u"setup"_s, QVariant::fromValue(&setup)}}));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1180, 760);
        root->setParentItem(m_window->contentItem());
        root->setSize(m_window->size());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QQuickWindow *window = m_window.get();
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *behind = findNamed(root, u"behind"_s);
        QTRY_COMPARE(window->activeFocusItem(), behind);

        DriverPageSetupRequest request;
        request.printerID = u"queue-1"_s;
        request.queueName = u"Thermal"_s;
        request.media = {u"om_small-label_40x30mm"_s};
        request.resolutions = {u"203dpi"_s};
        auto answer = setup.present(request);
        QObject *dialog = root->findChild<QObject *>(u"driverPageSetupDialog"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *popupItem = dialog->property("contentItem").value<QQuickItem *>()->parentItem();
        QVERIFY(popupItem);
        QTRY_VERIFY(within(popupItem, window->activeFocusItem()));
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QVERIFY2(within(popupItem, window->activeFocusItem()), qPrintable(describe(window->activeFocusItem())));
        }
        // Left on a button, it opens again with no button holding the keyboard.
        for (int i = 0; i < 12 && !window->activeFocusItem()->inherits("QQuickAbstractButton"); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(window->activeFocusItem()->inherits("QQuickAbstractButton"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!setup.active());
        QVERIFY(!waitForTask(std::move(answer)));
        QTRY_COMPARE(window->activeFocusItem(), behind);
        auto again = setup.present(request);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_VERIFY(within(popupItem, window->activeFocusItem()));
        QVERIFY2(!window->activeFocusItem()->inherits("QQuickAbstractButton"), qPrintable(describe(window->activeFocusItem())));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!setup.active());
        QVERIFY(!waitForTask(std::move(again)));
        m_view = std::move(object);
    }

    // The run dialog: Escape closes it once the run has ended, and does nothing while it runs
    // (its close button is off then too); a key the dialog leaves never reaches the page.
    void escapeClosesTheRunDialogOnlyAfterTheRun_data()
    {
        QTest::addColumn<bool>("executing");
        QTest::newRow("run ended") << false;
        QTest::newRow("run going") << true;
    }
    void escapeClosesTheRunDialogOnlyAfterTheRun()
    {
        QFETCH(bool, executing);
        QQuickItem *page = showPage(u"pages/orderremark/OrderRemarkView.qml"_s);
        QVERIFY(page);
        auto *model = page->property("viewModel").value<OrderRemarkViewModel *>();
        QVERIFY(model);
        auto *modal = findNamed(page, u"orderRemarkExecutionModal"_s);
        QVERIFY(modal);
        OrderRemarkRunState *run = model->run();
        run->isExecuting = executing;
        run->isPresented = true;
        Q_EMIT run->changed();
        Q_EMIT model->changed();
        QTRY_VERIFY(modal->hasActiveFocus());
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Escape})
            QTest::keyClick(m_window.get(), key);
        QCOMPARE(run->isPresented, executing);
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        run->isExecuting = false;
        Q_EMIT run->changed();
    }

private:
    static QList<std::pair<QString, QString>> sheetRows()
    {
        return {{u"pages/liveroom/LiveRoomsView.qml"_s, u"settingsDialogModal"_s},
                {u"pages/liveroom/LiveRoomsView.qml"_s, u"tagTemplatePickerModal"_s},
                {u"pages/liveroom/LiveRoomsView.qml"_s, u"addRoomModal"_s},
                {u"pages/liveroom/LiveRoomsView.qml"_s, u"commentFormatPickerModal"_s},
                {u"pages/orderremark/OrderRemarkView.qml"_s, u"orderRemarkExecutionModal"_s},
                {u"pages/orderremark/OrderRemarkView.qml"_s, u"orderRemarkShopPickerModal"_s},
                {u"pages/merchantorder/MerchantOrderPrintContent.qml"_s, u"shopPickerModal"_s},
                {u"pages/merchantorder/MerchantOrderPrintContent.qml"_s, u"templatePickerModal"_s},
                {u"pages/pick/PickView.qml"_s, u"pickBlacklistModal"_s}};
    }
};

NIMBREL_PAGE_TEST_MAIN(TestSheetKeys)

} // namespace tst_sheetkeys

#include "tst_sheetkeys.moc"
