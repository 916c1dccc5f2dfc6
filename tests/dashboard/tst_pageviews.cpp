// The sorting batch page and the dashboard drawn headless against the back-end double, at the
// page size of the smallest window and wider, in Chinese and English, to build/test/screenshots.

#include "fakes/FakeBackend.h"
#include "support/TaskWait.h"
#include "support/ChineseFixtures.h"
#include "support/LayoutFit.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/dashboard/DashboardViewModel.h"
#include "ui/pages/liveroom/LivePrintNotice.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/pick/PickViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_pageviews {

namespace {
// Filled by recordWarnings() while a test runs. init() empties it and cleanup() fails the test
// when anything is left in it. It sits at namespace scope because a Qt message handler is a plain
// function with no object to hold state.
QStringList warnings;
QtMessageHandler previousHandler = nullptr;
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A warning counts when its text names a compiled-in QML file or when its category is exactly
    // "qml". Messages of other severities are not recorded, even from the same file.
    if (type == QtWarningMsg && (message.contains(u"qrc:/"_s) || QByteArray(context.category) == "qml"))
        warnings.append(message);
    // Messages are passed on whether or not they were recorded, so the log still shows them.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Every visible item under `root` with this object name.
QList<QQuickItem *> visibleItemsNamed(QQuickItem *root, const QString &name)
{
    // The walk follows childItems(), the visual tree, so items made by repeaters and views are
    // found whatever their QObject parent. A hidden item ends the walk for its whole subtree, and
    // `root` itself is not tested.
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            found.append(child);
        found += visibleItemsNamed(child, name);
    }
    return found;
}

// The batch card's cells start where their headers start, in every row.
void verifyBatchColumnsUnderHeaders(QQuickItem *page)
{
    for (const QString &column : {u"platform"_s, u"name"_s, u"created"_s, u"actions"_s}) {
        const auto headers = visibleItemsNamed(page, u"dashboardBatchHeader-"_s + column);
        // Exactly one header must be visible: with none, first() below would read an empty list,
        // and with two the reference position would be ambiguous.
        QCOMPARE(headers.size(), 1);
        const double headerX = headers.first()->mapToScene(QPointF()).x();
        const auto cells = visibleItemsNamed(page, u"dashboardBatchCell-"_s + column);
        // Without this an empty table would pass, as the loop below would have nothing to compare.
        QVERIFY(!cells.isEmpty());
        // Both positions are the item's left edge in scene coordinates, so differing parents do
        // not matter. One pixel of rounding is allowed: a header at 120.0 accepts cells from 119.0
        // to 121.0. A failure here leaves only this helper; the calling test is marked failed but
        // runs on.
        for (QQuickItem *cell : cells)
            QVERIFY2(std::abs(cell->mapToScene(QPointF()).x() - headerX) <= 1.0,
                     qPrintable(u"%1: cell at %2, header at %3"_s.arg(column).arg(cell->mapToScene(QPointF()).x()).arg(headerX)));
    }
}

const QSize smallestPage = ShellArea::page(ShellArea::smallestWindow);
const QSize widePage(1500, 980);
} // namespace

class TestPageViews : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Declared before m_app, so it is destroyed after it and the app does not outlive the server
    // it talks to.
    FakeBackend m_backend;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<NavigationState> m_navigation;
    std::unique_ptr<PageActivationState> m_activation;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // The page goes before its window and engine: an image still loading when the engine goes
    // leaves Qt's shared image cache pointing at a freed request, and the next page showing the
    // same picture crashes in Qt 6.4.
    std::unique_ptr<QObject> m_view;
    // Borrowed from m_view, which owns the object. It has to be cleared whenever m_view is reset.
    QQuickItem *m_page = nullptr;

    // Builds the page in a window of its own and returns it, or null when the QML fails to load or
    // its root is not an item. It needs the engine from init(). Any earlier page must already be
    // gone, because the window, activation and navigation objects it uses are replaced here;
    // callers that show several pages in one test reset m_view and m_window first.
    QQuickItem *show(const QString &file, QSize size)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        m_window->setColor(QColor(245, 246, 248));
        m_activation = std::make_unique<PageActivationState>();
        m_navigation = std::make_unique<NavigationState>();
        QQmlComponent component(m_engine.get(), QUrl(u"qrc:/Nimbrel/"_s + file));
        // Qt 6.4 crashes when a component that failed is asked for an object.
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // The three objects go in as initial properties, so the page's bindings find them on their
        // first evaluation. They are raw pointers to members of this class, which must outlive the
        // page.
        QObject *object = component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())},
             {u"navigationState"_s, QVariant::fromValue(m_navigation.get())},
             {u"activation"_s, QVariant::fromValue(m_activation.get())}});
        if (!object)
            qWarning().noquote() << component.errorString();
        // Ownership is taken before the cast, so a root object that is not an item is still
        // deleted.
        m_view.reset(object);
        m_page = qobject_cast<QQuickItem *>(object);
        if (!m_page)
            return nullptr;
        // This sets only the visual parent, which the page needs to be drawn; m_view goes on
        // owning it.
        m_page->setParentItem(m_window->contentItem());
        m_page->setSize(size);
        m_window->show();
        // Activation comes last, when the page already has its parent, its size and a shown
        // window.
        m_activation->setActive(true);
        return m_page;
    }

    void save(const QString &name)
    {
        QTest::qWait(250); // animations settle: the picture is for a person
        // The picture is taken from the window, so it holds whatever the page shows at this
        // moment; callers bring the page to the wanted state first.
        const QImage picture = m_window->grabWindow();
        QVERIFY(!picture.isNull());
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        // The language code ends the file name so that the runs of one test in two languages do
        // not overwrite each other: "pick-rows" in English becomes pick-rows-en.png.
        QVERIFY(picture.save(folder + u'/' + name + u'-' + AppLocalization::shared().code() + u".png"_s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's own names, drawn on the English page.
        ChineseFixtures::allowOnEnglishPages({u"Shopee 今晚直播"_s, u"（演示）"_s});
        QVERIFY(m_home.isValid());
        previousHandler = qInstallMessageHandler(recordWarnings);
        // The settings go to a file in the temporary folder before the app state is created, which
        // keeps a developer's own settings out of the test.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        // Qt Quick Controls takes its style when the controls are first loaded, so it must be set
        // before any page is.
        QQuickStyle::setStyle(u"Basic"_s);
        QJsonObject fixture = FakeBackend::defaultFixture();
        addSortingDemo(fixture, 600, QDateTime::currentDateTime());
        // A room with neither name nor number: the dashboard names it in the merchant's language.
        QJsonArray rooms = fixture.value(u"rooms"_s).toArray();
        rooms.append(QJsonObject{{u"id"_s, u"room-nameless"_s}, {u"liveType"_s, u"0"_s}});
        // toArray() gave a copy, so the extended array has to be put back into the fixture.
        fixture.insert(u"rooms"_s, rooms);
        QVERIFY(m_backend.start(fixture));
        // The address is known only once the double is listening, and it is put in the environment
        // before the app state is made.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        // One sign-in serves all tests in this class; m_app is not rebuilt between them.
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(m_app->isSignedIn());
    }

    void init()
    {
        // Warnings from the set-up, or from an earlier test's end, are not charged to this test.
        warnings.clear();
        // Each test gets a new engine, so no loaded component or QML singleton carries over. The
        // translation is installed before show() loads a page with it.
        m_engine = std::make_unique<QQmlEngine>();
        CatalogTranslator::installLiveTranslation(*m_engine);
    }

    void cleanup()
    {
        // The confirmation and toast centres are shared by the whole process, so a request or
        // toast left by a test that stopped early would reach the next one.
        AppConfirmationCenter::shared().cancel();
        m_page = nullptr;
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        AppToastCenter::shared().dismiss();
        // Checked after the teardown, so warnings raised while the page is being destroyed count
        // too.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Both pages in every language at the smallest and the default window, with the layout check.
    void pagesFitEveryLanguage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("blacklistDialog");
        QTest::addColumn<QString>("printNotice");
        QTest::newRow("sorting station") << u"pages/pick/PickView.qml"_s << false << QString();
        QTest::newRow("sorting station, blacklist dialog") << u"pages/pick/PickView.qml"_s << true << QString();
        QTest::newRow("dashboard") << u"pages/dashboard/DashboardView.qml"_s << false << QString();
        // The live room's longest print notice, as the home page repeats it.
        QTest::newRow("dashboard, print notice")
            << u"pages/dashboard/DashboardView.qml"_s << false << LiveRoomViewModel::historyEndedUnmarkedNotice;
    }
    void pagesFitEveryLanguage()
    {
        QFETCH(QString, file);
        QFETCH(bool, blacklistDialog);
        QFETCH(QString, printNotice);
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        const QString name = QFileInfo(file).baseName() + (printNotice.isEmpty() ? QString() : u"-printnotice"_s);
        // The notice is published under this object's address, which withdraw() uses again. The
        // guard below also runs when a failed check returns early, so the notice does not stay for
        // later rows.
        LivePrintNotice::shared().publish(this, printNotice, QString());
        const auto withdrawn = qScopeGuard([this] { LivePrintNotice::shared().withdraw(this); });
        // Layout faults are gathered over all languages and sizes and reported together at the
        // end, while a page that fails to load or draw stops the test at once.
        QStringList faults;
        // The dialog is for the first buyer, under the longest name a platform gives.
        const QJsonArray savedTags = m_backend.state().value(u"liveTags"_s).toArray();
        // Puts the buyers back on every way out, since the renamed one would otherwise stay in the
        // back-end double for later tests.
        const auto restore = qScopeGuard([&] { m_backend.state().insert(u"liveTags"_s, savedTags); });
        const QStringList inView = blacklistDialog ? QStringList{u"pickBlacklistBuyer"_s, u"pickBlacklistClose"_s,
                                                                 u"pickBlacklistCancel"_s, u"pickBlacklistSubmit"_s}
                                                   : QStringList();
        // The shell makes a page when the merchant first opens it, in the language already chosen.
        for (const QString &code : LocalizationCatalog::languages()) {
            // The language is set before the page is built, and the old page, then its window, are
            // dropped before show() makes new ones.
            AppLocalization::shared().setCode(code);
            m_page = nullptr;
            m_view.reset();
            m_window.reset();
            QVERIFY(show(file, smallestPage));
            // Gives null on the dashboard, whose view model is of another class. The checks
            // further down use this to tell the pages apart.
            auto *pick = m_page->property("viewModel").value<PickViewModel *>();
            if (pick)
                QTRY_VERIFY_WITH_TIMEOUT(pick->hasLoaded() && !pick->isLoadingRows() && pick->rowCount() > 0, 10000);
            if (blacklistDialog) {
                const QString first = pick->rows().at(0).id.value_or(QString());
                // Each language starts from the saved list rather than the current one, so the
                // edit is the same every time. The buyer is matched by id because the stored order
                // need not be the shown order.
                QJsonArray tags = savedTags;
                for (qsizetype i = 0; i < tags.size(); ++i)
                    if (tags.at(i).toObject().value(u"id"_s).toString() == first) {
                        QJsonObject tag = tags.at(i).toObject();
                        tag.insert(u"orderName"_s, u"Nguyễn Thị Minh Khai · Thanh lý cuối mùa · Hàng chính hãng giá tốt 0123456789"_s);
                        tags.replace(i, tag);
                    }
                m_backend.state().insert(u"liveTags"_s, tags);
                waitForTask(pick->loadRows());
                // The dialog is opened by row index, so the reload must have left the renamed
                // buyer in row 0.
                QCOMPARE(pick->rows().at(0).id.value_or(QString()), first);
                pick->openBlacklistDialog(0);
                QVERIFY(pick->isBlacklistDialogOpen());
                // The dialog fades in; measuring waits until it is fully opaque.
                QTRY_COMPARE(m_page->findChild<QQuickItem *>(u"pickBlacklistModal"_s)->opacity(), 1.0);
            }
            if (auto *dashboard = m_page->property("viewModel").value<DashboardViewModel *>())
                QTRY_VERIFY_WITH_TIMEOUT(dashboard->hasLoaded() && !dashboard->isLoading(), 10000);
            if (!printNotice.isEmpty()) {
                auto *notice = m_page->findChild<QQuickItem *>(u"dashboardPrintNotice"_s);
                QVERIFY(notice && notice->isVisible());
            }
            // The routed page's area in the smallest and the default window.
            for (const QSize window : ShellArea::windows) {
                // The same page is resized instead of rebuilt, so this also covers a window that
                // changes size while the page is open. Window and page are sized separately, as
                // nothing here ties one to the other.
                const QSize size = ShellArea::page(window);
                m_window->resize(size);
                m_page->setSize(size);
                // Grabbing renders a frame and so carries out the pending layout; the positions
                // measured below belong to the new size.
                const QImage picture = m_window->grabWindow();
                QVERIFY(picture.save(folder + u"/%1-%2x%3-%4.png"_s.arg(name).arg(size.width()).arg(size.height()).arg(code)));
                // With the dialog open the page lies dimmed under it: the dialog's card is what is read.
                QQuickItem *read = m_page;
                if (blacklistDialog) {
                    read = m_page->findChild<QQuickItem *>(u"pickBlacklistModal"_s)->findChild<QQuickItem *>(u"modalCard"_s);
                    // The page fills the window from its origin, so scene coordinates can be
                    // compared directly with a rectangle from (0, 0) to the page size.
                    const QRectF card = read->mapRectToScene(QRectF(0, 0, read->width(), read->height()));
                    if (!QRectF(QPointF(0, 0), QSizeF(size)).contains(card))
                        faults.append(u"%1 %2x%3: the dialog at %4"_s.arg(code).arg(size.width()).arg(size.height()).arg(LayoutFit::rectText(card)));
                }
                for (const QString &fault : LayoutFit::faults(read))
                    faults.append(u"%1 %2x%3: %4"_s.arg(code).arg(size.width()).arg(size.height()).arg(fault));
                // The batch's completion lies in the table's card as drawn, reached without a
                // sideways scroll of the footer.
                if (pick && !blacklistDialog) {
                    auto *complete = m_page->findChild<QQuickItem *>(u"pickCompleteButton"_s);
                    auto *table = m_page->findChild<QQuickItem *>(u"pickTagTable"_s);
                    QVERIFY(complete && table && complete->isVisible());
                    const QRectF button = complete->mapRectToScene(QRectF(0, 0, complete->width(), complete->height()));
                    const QRectF card = table->mapRectToScene(QRectF(0, 0, table->width(), table->height()));
                    // Two conditions, as either can fail alone: the button may stick out of the
                    // table's card, or lie within a card that itself runs past the page's edge.
                    if (!LayoutFit::inside(button, card) || !QRectF(QPointF(0, 0), QSizeF(size)).contains(button))
                        faults.append(u"%1 %2x%3: Reset numbers at %4, outside the table at %5"_s.arg(code).arg(size.width())
                                          .arg(size.height()).arg(LayoutFit::rectText(button), LayoutFit::rectText(card)));
                }
                // The dialog's title, buyer and buttons inside the page's area.
                for (const QString &shown : inView) {
                    auto *item = m_page->findChild<QQuickItem *>(shown);
                    if (!item || !QRectF(QPointF(0, 0), QSizeF(size)).contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))) ||
                        item->property("truncated").toBool())
                        faults.append(u"%1 %2x%3: %4 not whole in view"_s.arg(code).arg(size.width()).arg(size.height()).arg(shown));
                }
            }
            if (blacklistDialog)
                pick->closeBlacklistDialog();
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        // At most the first 30 faults are printed, to keep the message readable when one cause
        // repeats in every language.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    void pickPage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh-Hans") << u"zh-Hans"_s;
        QTest::newRow("en") << u"en"_s;
    }
    void pickPage()
    {
        QFETCH(QString, language);
        AppLocalization::shared().setCode(language);
        QVERIFY(show(u"pages/pick/PickView.qml"_s, smallestPage));
        auto *viewModel = m_page->property("viewModel").value<PickViewModel *>();
        QVERIFY(viewModel);
        QTRY_VERIFY(viewModel->hasLoaded());
        QTRY_VERIFY(!viewModel->isLoadingRows());
        // The fixture holds more buyers than this; the page shows the first 10.
        QCOMPARE(viewModel->rows().size(), 10);
        save(u"pick-rows"_s);

        viewModel->openBlacklistDialog(0);
        QVERIFY(viewModel->isBlacklistDialogOpen());
        // The number only fills the draft for the picture. The dialog is closed without
        // submitting, so the second language starts with the same data.
        viewModel->setDraftRunNumber(u"12.5"_s);
        save(u"pick-dialog"_s);
        viewModel->closeBlacklistDialog();

        // The demo data leaves this live type with no batch selected, which brings up the table's
        // "noBatch" content.
        waitForTask(viewModel->setLiveType(u"7"_s));
        QVERIFY(!viewModel->hasSelectedBatch());
        QCOMPARE(viewModel->tableContent(), u"noBatch"_s);
        save(u"pick-nobatch"_s);
    }

    void dashboard_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh-Hans") << u"zh-Hans"_s;
        QTest::newRow("en") << u"en"_s;
    }
    void dashboard()
    {
        QFETCH(QString, language);
        AppLocalization::shared().setCode(language);
        // Loading: the totals answer late.
        m_backend.scriptCall("/app/cvUserStats/getCurrentUserStats", {{}, {}, 1500});
        // The late answer is scripted before the page is shown, because loading may start as soon
        // as the page becomes active.
        QVERIFY(show(u"pages/dashboard/DashboardView.qml"_s, smallestPage));
        auto *viewModel = m_page->property("viewModel").value<DashboardViewModel *>();
        QVERIFY(viewModel);
        QTRY_VERIFY(viewModel->showsLoadingBadge());
        // save() waits before it grabs, so the delay has to outlast that wait for the badge to be
        // in the picture.
        save(u"dashboard-loading"_s);
        QTRY_VERIFY_WITH_TIMEOUT(viewModel->hasLoaded(), 10000);
        save(u"dashboard-onecolumn"_s);
        // The rows may appear a little after the data has loaded, and the column check does not
        // wait for them itself.
        QTRY_VERIFY(!visibleItemsNamed(m_page, u"dashboardBatchCell-name"_s).isEmpty());
        verifyBatchColumnsUnderHeaders(m_page);

        // Two columns, and the tooltip at the chart's right edge.
        m_window->resize(widePage);
        m_page->setSize(widePage);
        auto *chart = m_page->findChild<QQuickItem *>(u"trendChart"_s);
        QVERIFY(chart);
        // Waits for the wide layout to settle, since the hover position and the tooltip check both
        // depend on the chart's final width.
        QTRY_VERIFY(chart->width() >= 700);
        QMetaObject::invokeMethod(chart, "hoverAt", Q_ARG(double, chart->width() - 9), Q_ARG(double, 120.0));
        QVERIFY(chart->property("showsTooltip").toBool());
        // The tooltip is given 178 pixels and must end within the chart. At a width of 700 the
        // pointer is at 691 and the tooltip may start no further right than 522, so it has to
        // shift left of the pointer.
        QVERIFY(chart->property("tooltipX").toDouble() + 178 <= chart->width());
        save(u"dashboard-twocolumns-tooltip"_s);
        verifyBatchColumnsUnderHeaders(m_page);

        // An empty trend.
        m_backend.script("/app/cvUserStats/getUserTagTrend",
                         FakeBackend::ok(QJsonObject{{u"xAxis"_s, QJsonArray{u"12-01"_s, u"12-02"_s}},
                                                     {u"series"_s, QJsonArray{QJsonObject{{u"data"_s, QJsonArray{0, 0}}}}}}));
        // The scripted trend is in place before the new range asks for it.
        waitForTask(viewModel->applyQuickRange(7));
        // The answer has two days and one series, but every value is 0: the chart must count that
        // as empty even though there are points to draw.
        QVERIFY(chart->property("isEmpty").toBool());
        save(u"dashboard-emptytrend"_s);
    }
};

NIMBREL_PAGE_TEST_MAIN(TestPageViews)

} // namespace tst_pageviews

#include "tst_pageviews.moc"
