// The live room page as the application shows it (built in advance or on first visit by the
// shell's page host), opened with each saved print mode and round mode, and each mode switched on
// and off on the page: the round card comes and goes, and its two figure tiles stay the same items
// throughout, only their texts following the figures. Every click or Space on a switch flips it
// exactly once, however many come in a row.

#include "MemoryTokenStore.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "app/Navigation.h"
#include "live/LivePrintModeLogic.h"
#include "models/AccountModels.h"
#include "live/config/LivePrintPreferences.h"
#include "live/config/LivePrintPreferencesController.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"
#include "ui/RootHost.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/liveroom/LiveWorkspacePresenter.h"
#include "ui/shell/CachedRouteHost.h"
#include "ui/shell/CachedRouteHostCoordinator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include "support/QmlWarnings.h"
#include "support/ShellArea.h"
#include "runner/TestRegistry.h"
#include <QTest>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tst_livemodes {

namespace {
QList<QQuickItem *> allNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == name)
            found.append(item);
        pending.append(item->childItems());
    }
    return found;
}

QQuickItem *findNamed(QQuickItem *root, const QString &name)
{
    const QList<QQuickItem *> found = allNamed(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

// The round modes as the toolbar's switches name them.
enum class Round { none, bid, nineGrid, unique };

QString chipKey(Round round)
{
    switch (round) {
    case Round::bid:
        return u"bid"_s;
    case Round::nineGrid:
        return u"nineGrid"_s;
    case Round::unique:
        return u"unique"_s;
    case Round::none:
        break;
    }
    return {};
}
} // namespace

class LiveModesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    RootHost *m_host = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_routeHost;

    // The shell's page host in a window of the default size, as the signed-in shell holds it.
    CachedRouteHost *showRouteHost()
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Nimbrel\nCachedRouteHost {}\n", QUrl(u"qrc:/Nimbrel/LiveModesHost.qml"_s));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_host->appState())},
             {u"navigationState"_s, QVariant::fromValue(m_host->navigation())}}));
        auto *host = qobject_cast<CachedRouteHost *>(object.get());
        if (!host) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        object.release();
        m_routeHost.reset(host);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(ShellArea::content(ShellArea::defaultWindow));
        // Where the shell puts its pages: right of the sidebar, under the top bar.
        host->setParentItem(m_window->contentItem());
        host->setPosition(ShellArea::pageOrigin);
        host->setSize(QSizeF(ShellArea::page(ShellArea::defaultWindow)));
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        return host;
    }

    // Lets the page's deferred deletions run and the window draw a frame (layouts polish then).
    bool drawn()
    {
        QSignalSpy frames(m_window.get(), &QQuickWindow::frameSwapped);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_window->update();
        return QTest::qWaitFor([&frames] { return frames.count() > 0; }, scaledWaitMs(5000));
    }

    // The card's state against the presenter: shown as it says, and while shown its two tiles
    // show the two figures.
    void verifyCard(QQuickItem *page, LiveWorkspacePresenter *workspace)
    {
        QQuickItem *card = findNamed(page, u"liveAutoSummaryCard"_s);
        QVERIFY(card);
        QCOMPARE(card->isVisible(), workspace->showsAutoSummary());
        if (!card->isVisible())
            return;
        const QList<QQuickItem *> tiles = allNamed(card, u"autoSummaryMetric"_s);
        QCOMPARE(tiles.size(), 2);
        const QList<QQuickItem *> values = allNamed(card, u"autoSummaryMetricValue"_s);
        QCOMPARE(values.size(), 2);
        const QVariantList metrics = workspace->autoMetrics();
        QCOMPARE(metrics.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(values.at(i)->property("text").toString(), metrics.at(i).toMap().value(u"value"_s).toString());
            // Laid out inside the shown card, at the tile's fixed width.
            QCOMPARE(tiles.at(i)->width(), 134.0);
            QVERIFY(tiles.at(i)->mapToItem(card, QPointF(tiles.at(i)->width(), 0)).x() <= card->width());
        }
    }

    // Clicks a switch of the toolbar with the mouse at its centre, scrolled into view first as the
    // merchant would (the toolbar scrolls sideways when the card is narrower): the chip shows on the
    // page, and in manual printing it cannot change.
    void flipChip(QQuickItem *page, const QString &key)
    {
        QQuickItem *chip = findNamed(page, u"modeChip_"_s + key);
        QVERIFY2(chip, qPrintable(key));
        QVERIFY(chip->isVisible());
        QVERIFY(scrolledIntoView(chip));
        clickAtCentre(chip);
    }

    // The pointer comes to the item, then presses and releases there.
    void clickAtCentre(QQuickItem *item)
    {
        QTest::mouseMove(m_window.get(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // Scrolls the sideways toolbar until the whole chip shows, and draws the page.
    bool scrolledIntoView(QQuickItem *chip)
    {
        QQuickItem *scroller = chip->parentItem();
        while (scroller && scroller->objectName() != u"commentsToolbarScroller")
            scroller = scroller->parentItem();
        if (!scroller)
            return false;
        const QRectF shown = chip->mapRectToItem(scroller, QRectF(0, 0, chip->width(), chip->height()));
        qreal contentX = scroller->property("contentX").toReal();
        if (shown.right() > scroller->width())
            contentX += shown.right() - scroller->width();
        else if (shown.left() < 0)
            contentX += shown.left();
        else
            return true;
        scroller->setProperty("contentX", contentX);
        return drawn();
    }

    // What an earlier run left saved for this account, signed in again; then the live room page
    // shown through the shell's page host, built in advance or on its first visit, with the saved
    // preferences read.
    QQuickItem *openPage(const LivePrintPreferences &stored, bool builtInAdvance)
    {
        m_host->appState()->applyProfileSnapshot(ProfileResponse::fromJson(
            QJsonDocument::fromJson(R"({"user":{"id":"10001","nickname":"橙子旗舰店"}})").object()));
        LivePrintPreferenceStore(UserDefaults::standard(), m_host->appState()->currentUserId()).persistPrintPreferences(stored);

        if (!builtInAdvance)
            m_host->navigation()->navigateTo(u"liveRooms"_s);
        CachedRouteHost *host = showRouteHost();
        if (!host)
            return nullptr;
        CachedRouteHostCoordinator *coordinator = host->coordinator();
        if (!coordinator)
            return nullptr;
        if (builtInAdvance) {
            coordinator->requestPrewarm(AppRoute::liveRooms);
            if (!QTest::qWaitFor([coordinator] { return coordinator->isCached(AppRoute::liveRooms); }, scaledWaitMs(5000))
                || !drawn())
                return nullptr;
            m_host->navigation()->navigateTo(u"liveRooms"_s);
        }
        if (!QTest::qWaitFor([&] { return coordinator->activeView() && coordinator->activeView() == host->pageView(u"liveRooms"_s); },
                             scaledWaitMs(5000)))
            return nullptr;
        QQuickItem *page = coordinator->activeView();
        auto *workspace = page->property("workspace").value<LiveWorkspacePresenter *>();
        if (!workspace || !workspace->preferences() || !page->property("viewModel").value<LiveRoomViewModel *>())
            return nullptr;
        // The bid wait tells that the saved preferences were read.
        LivePrintPreferencesController *preferences = workspace->preferences();
        if (!QTest::qWaitFor([&] { return preferences->preferences().bidWaitSeconds == stored.bidWaitSeconds; },
                             scaledWaitMs(5000)))
            return nullptr;
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QmlWarnings::previousHandler = qInstallMessageHandler(QmlWarnings::record);
        QQuickStyle::setStyle(u"Basic"_s);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
    }

    void init()
    {
        QmlWarnings::captured.clear();
        m_engine = std::make_unique<QQmlEngine>();
        CatalogTranslator::installLiveTranslation(*m_engine);
        m_host = new RootHost(std::make_shared<MemoryTokenStore>(), m_engine.get());
    }

    void cleanup()
    {
        AppConfirmationCenter::shared().cancel();
        m_routeHost.reset();
        m_window.reset();
        m_engine.reset();
        QVERIFY2(QmlWarnings::captured.isEmpty(), qPrintable(QmlWarnings::captured.join(u'\n')));
    }

    void cleanupTestCase() { qInstallMessageHandler(QmlWarnings::previousHandler); }

    // Each saved print mode with each saved round mode, the page built in advance or on its first
    // visit; then every round switch on and off, the print mode changed and changed back.
    void everySavedModeOpensAndEverySwitchWorks_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("builtInAdvance");
        for (const bool automatic : {false, true})
            for (const Round saved : {Round::none, Round::bid, Round::nineGrid, Round::unique})
                for (const bool inAdvance : {true, false})
                    QTest::addRow("%s, %s saved, %s", automatic ? "automatic" : "manual",
                                  qPrintable(saved == Round::none ? u"nothing"_s : chipKey(saved)),
                                  inAdvance ? "built in advance" : "built on its visit")
                        << automatic << int(saved) << inAdvance;
    }
    void everySavedModeOpensAndEverySwitchWorks()
    {
        QFETCH(bool, automatic);
        QFETCH(int, saved);
        QFETCH(bool, builtInAdvance);

        LivePrintPreferences stored;
        stored.printMode = automatic ? LivePrintPreferences::automaticPrintMode : LivePrintPreferences::manualPrintMode;
        stored.bidModeEnabled = Round(saved) == Round::bid;
        stored.nineGridModeEnabled = Round(saved) == Round::nineGrid;
        stored.uniqueMode = Round(saved) == Round::unique;
        stored.bidWaitSeconds = 17;
        QQuickItem *page = openPage(stored, builtInAdvance);
        QVERIFY(page);
        auto *workspace = page->property("workspace").value<LiveWorkspacePresenter *>();
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        LivePrintPreferencesController *preferences = workspace->preferences();

        // The saved modes reach the page once it is shown.
        QCOMPARE(preferences->preferences().printMode, stored.printMode);
        QCOMPARE(preferences->preferences().bidModeEnabled, stored.bidModeEnabled);
        QCOMPARE(preferences->preferences().nineGridModeEnabled, stored.nineGridModeEnabled);
        QCOMPARE(preferences->preferences().uniqueMode, stored.uniqueMode);
        QCOMPARE(workspace->showsAutoSummary(), automatic && (stored.bidModeEnabled || stored.nineGridModeEnabled));
        QVERIFY(drawn());
        verifyCard(page, workspace);
        QQuickItem *card = findNamed(page, u"liveAutoSummaryCard"_s);
        QList<QPointer<QQuickItem>> tiles;
        for (QQuickItem *tile : allNamed(card, u"autoSummaryMetric"_s))
            tiles.append(tile);
        QCOMPARE(tiles.size(), 2);

        // Each round switch on and off; in manual printing they keep their values.
        const auto isOn = [preferences](Round round) {
            const LivePrintPreferences &now = preferences->preferences();
            return round == Round::bid ? now.bidModeEnabled
                   : round == Round::nineGrid ? now.nineGridModeEnabled : now.uniqueMode;
        };
        const auto switchRound = [&](Round round, bool on) {
            const bool before = isOn(round);
            flipChip(page, chipKey(round));
            QCOMPARE(isOn(round), automatic ? on : before);
            QVERIFY(drawn());
            verifyCard(page, workspace);
        };
        for (const Round round : {Round::bid, Round::nineGrid, Round::unique, Round::bid, Round::nineGrid}) {
            const bool wasOn = isOn(round);
            switchRound(round, !wasOn);
            if (QTest::currentTestFailed())
                return;
            switchRound(round, wasOn);
            if (QTest::currentTestFailed())
                return;
            // From one round mode straight to the other.
            if (automatic && round == Round::bid) {
                switchRound(Round::bid, !wasOn);
                switchRound(Round::nineGrid, true);
                switchRound(Round::bid, true);
                switchRound(Round::bid, false);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        // The print mode changed and back, with bid and then nine grid on.
        for (const Round round : {Round::bid, Round::nineGrid}) {
            viewModel->choosePrintMode(LivePrintMode::Automatic);
            QVERIFY(drawn());
            if (!isOn(round))
                flipChip(page, chipKey(round));
            QVERIFY(isOn(round));
            QVERIFY(drawn());
            QVERIFY(workspace->showsAutoSummary());
            verifyCard(page, workspace);
            viewModel->choosePrintMode(LivePrintMode::Manual);
            QTRY_VERIFY(!workspace->showsAutoSummary());
            QVERIFY(drawn());
            verifyCard(page, workspace);
            viewModel->choosePrintMode(LivePrintMode::Automatic);
            QTRY_VERIFY(workspace->showsAutoSummary());
            QVERIFY(drawn());
            verifyCard(page, workspace);
        }
        // Whatever came and went, the tiles are the ones the page was built with.
        const QList<QQuickItem *> now = allNamed(card, u"autoSummaryMetric"_s);
        QCOMPARE(now.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(tiles.at(i));
            QCOMPARE(now.at(i), tiles.at(i).data());
        }
    }

    // Clicks or Space presses on the switches one after the other, each with the page drawn in
    // between as a merchant's would be: every one flips its switch exactly once (the three round
    // modes exclude each other), and the chips stay the items the page was built with.
    void everyPressOnASwitchFlipsItOnce_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<bool>("keyboard");
        const QStringList bidSix{u"bid"_s, u"bid"_s, u"bid"_s, u"bid"_s, u"bid"_s, u"bid"_s};
        const QStringList nineGridSix{u"nineGrid"_s, u"nineGrid"_s, u"nineGrid"_s,
                                      u"nineGrid"_s, u"nineGrid"_s, u"nineGrid"_s};
        const QStringList uniqueSix{u"unique"_s, u"unique"_s, u"unique"_s, u"unique"_s, u"unique"_s, u"unique"_s};
        const QStringList across{u"bid"_s, u"nineGrid"_s, u"bid"_s, u"nineGrid"_s, u"unique"_s,
                                 u"bid"_s, u"bid"_s, u"unique"_s, u"unique"_s};
        for (const bool keyboard : {false, true}) {
            const char *how = keyboard ? "Space" : "click";
            QTest::addRow("%s: bid six times", how) << bidSix << keyboard;
            QTest::addRow("%s: nine grid six times", how) << nineGridSix << keyboard;
            QTest::addRow("%s: unique six times", how) << uniqueSix << keyboard;
            QTest::addRow("%s: bid, nine grid, bid, unique", how) << across << keyboard;
        }
    }
    void everyPressOnASwitchFlipsItOnce()
    {
        QFETCH(QStringList, presses);
        QFETCH(bool, keyboard);
        QTest::failOnWarning(QRegularExpression(u".*"_s));

        LivePrintPreferences stored;
        stored.printMode = LivePrintPreferences::automaticPrintMode;
        stored.bidWaitSeconds = 17;
        QQuickItem *page = openPage(stored, true);
        QVERIFY(page);
        LivePrintPreferencesController *preferences =
            page->property("workspace").value<LiveWorkspacePresenter *>()->preferences();
        QVERIFY(drawn());
        if (keyboard) {
            m_window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        }

        QMap<QString, QPointer<QQuickItem>> chips;
        for (const Round round : {Round::unique, Round::bid, Round::nineGrid}) {
            QQuickItem *chip = findNamed(page, u"modeChip_"_s + chipKey(round));
            QVERIFY(chip && chip->isVisible());
            chips.insert(chipKey(round), chip);
        }
        const auto values = [preferences] {
            const LivePrintPreferences &now = preferences->preferences();
            return QMap<QString, bool>{{u"unique"_s, now.uniqueMode},
                                       {u"bid"_s, now.bidModeEnabled},
                                       {u"nineGrid"_s, now.nineGridModeEnabled}};
        };
        QMap<QString, bool> expected{{u"unique"_s, false}, {u"bid"_s, false}, {u"nineGrid"_s, false}};
        QCOMPARE(values(), expected);

        for (int i = 0; i < presses.size(); ++i) {
            const QString &key = presses.at(i);
            const QString press = u"press %1 on %2"_s.arg(i + 1).arg(key);
            QQuickItem *chip = findNamed(page, u"modeChip_"_s + key);
            QVERIFY2(chip && chip->isVisible(), qPrintable(press));
            if (keyboard) {
                // Tab brings the keyboard to another chip; on the same chip it stays where it was.
                if (i == 0 || presses.at(i - 1) != key)
                    chip->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(m_window.get(), Qt::Key_Space);
            } else {
                QVERIFY(scrolledIntoView(chip));
                clickAtCentre(chip);
            }
            expected[key] = !expected.value(key);
            if (expected.value(key))
                for (auto other = expected.begin(); other != expected.end(); ++other)
                    if (other.key() != key)
                        other.value() = false;
            QVERIFY2(values() == expected, qPrintable(press));
            QVERIFY(drawn());
            QVERIFY2(values() == expected, qPrintable(press + u", drawn"_s));
            // The chip is still the one the page was built with, its knob showing the value (at the
            // track's trailing end while on), and it keeps the keyboard.
            QVERIFY2(chips.value(key) && chips.value(key) == findNamed(page, u"modeChip_"_s + key),
                     qPrintable(press + u": the chip was made anew"_s));
            QCOMPARE(findNamed(chips.value(key), u"modeChipKnob"_s)->x(), expected.value(key) ? 16.0 : 2.0);
            if (keyboard)
                QCOMPARE(m_window->activeFocusItem(), chips.value(key).data());
        }
    }

    // A chip that holds the keyboard when printing turns manual keeps it without a word, but
    // neither Space nor a click changes it; Tab then leaves it for good, and once printing is
    // automatic again the chip takes Tab and Space as before.
    void aFocusedSwitchTurnedOffStaysInert()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        LivePrintPreferences stored;
        stored.printMode = LivePrintPreferences::automaticPrintMode;
        stored.bidWaitSeconds = 17;
        QQuickItem *page = openPage(stored, true);
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<LiveRoomViewModel *>();
        LivePrintPreferencesController *preferences =
            page->property("workspace").value<LiveWorkspacePresenter *>()->preferences();
        QVERIFY(drawn());
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

        QPointer<QQuickItem> bid = findNamed(page, u"modeChip_bid"_s);
        QVERIFY(bid);
        bid->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(m_window->activeFocusItem(), bid.data());
        QVERIFY(findNamed(bid, u"rowFocusRing"_s)->isVisible());

        viewModel->choosePrintMode(LivePrintMode::Manual);
        QTRY_VERIFY(bid && bid->property("disabled").toBool());
        QVERIFY(drawn());
        QCOMPARE(m_window->activeFocusItem(), bid.data());
        QVERIFY(!findNamed(bid, u"rowFocusRing"_s)->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QVERIFY(scrolledIntoView(bid));
        clickAtCentre(bid);
        QVERIFY(drawn());
        QVERIFY(!preferences->preferences().bidModeEnabled);

        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QTRY_VERIFY(m_window->activeFocusItem() != bid.data());
        QVERIFY(!bid->activeFocusOnTab());

        viewModel->choosePrintMode(LivePrintMode::Automatic);
        QTRY_VERIFY(!bid->property("disabled").toBool());
        QVERIFY(bid->activeFocusOnTab());
        bid->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QVERIFY(preferences->preferences().bidModeEnabled);
        QVERIFY(drawn());
        QCOMPARE(findNamed(page, u"modeChip_bid"_s), bid.data());
    }
};

NIMBREL_TEST_MAIN(LiveModesTest)

} // namespace tst_livemodes

#include "tst_livemodes.moc"
