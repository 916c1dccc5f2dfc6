// The merchant's road through the real shell against the back-end double: the dashboard with its
// figures, chart, batches, rooms and blacklist; the pick page opened from a card; platform, tab,
// search and paging; a batch exported to a file; a buyer blacklisted ("已拉黑" in the table); the
// batch completed with the numbers reset. A buyer blacklisted on the pick page reads as the same
// kind on the blacklist page and the dashboard.

#include "fakes/FakeBackend.h"
#include "support/KeyTyping.h"
#include "support/SaveDialogDriving.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "app/Navigation.h"
#include "platform/UserDefaults.h"
#include "app/AppToastCenter.h"
#include "support/XlsxReader.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/blacklist/BlacklistViewModel.h"
#include "ui/pages/dashboard/DashboardViewModel.h"
#include "ui/ExportDestination.h"
#include "ui/pages/pick/PickViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace tst_sortingroad {

namespace {
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

// Visible texts of the items under `root` that read exactly `text`.
int visibleTexts(QQuickItem *root, const QString &text)
{
    int count = 0;
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->property("text").toString() == text)
            ++count;
        count += visibleTexts(child, text);
    }
    return count;
}
// The first visible item under `root` with this object name.
QQuickItem *visibleItem(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = visibleItem(child, name))
            return found;
    }
    return nullptr;
}

// The first visible item under `root` whose class name contains `kind` and whose text reads `text`.
QQuickItem *visibleItemWithText(QQuickItem *root, const QString &text, const QString &kind)
{
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->property("text").toString() == text &&
            QString::fromLatin1(child->metaObject()->className()).contains(kind))
            return child;
        if (QQuickItem *found = visibleItemWithText(child, text, kind))
            return found;
    }
    return nullptr;
}
} // namespace

class TestSortingRoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    FakeBackend m_backend;
    std::unique_ptr<AppState> m_app;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QQuickStyle::setStyle(u"Basic"_s);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QJsonObject fixture = FakeBackend::defaultFixture();
        addSortingDemo(fixture, 400, QDateTime::currentDateTime());
        QVERIFY(m_backend.start(fixture));
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(m_app->isSignedIn());
    }

    // The kind chosen on the pick page is the kind the blacklist page and the dashboard show,
    // and a non-payer counts as a 跑单 event.
    void blacklistKindReadsTheSameOnEveryPage_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("跑单") << u"2"_s << u"跑单"_s;
        QTest::newRow("恶意下单") << u"1"_s << u"恶意"_s;
    }

    void blacklistKindReadsTheSameOnEveryPage()
    {
        QFETCH(QString, type);
        QFETCH(QString, label);
        const QJsonValue savedBlacklist = m_backend.state().value(u"blacklist"_s);
        const QJsonValue savedTags = m_backend.state().value(u"liveTags"_s);
        m_backend.state().insert(u"blacklist"_s, QJsonArray());
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        NavigationState navigation;
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/shell/AppShellView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())}, {u"navigationState"_s, QVariant::fromValue(&navigation)}}));
        auto *shell = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(shell);
        QQuickWindow window;
        window.resize(1512, 982);
        shell->setParentItem(window.contentItem());
        shell->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        navigation.navigateTo(u"pick"_s);
        PickViewModel *pick = nullptr;
        QTRY_VERIFY((pick = shell->findChild<PickViewModel *>()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(pick->hasLoaded() && !pick->isLoadingRows() && pick->rowCount() > 0, 10000);
        int row = 0;
        while (row < pick->rows().size() && pick->rows().at(row).isBackList.value_or(false))
            ++row;
        QVERIFY(row < pick->rows().size());
        const QString buyer = pick->rows().at(row).orderName.value_or(QString());
        QVERIFY(!buyer.isEmpty());
        pick->openBlacklistDialog(row);
        pick->setDraftType(type);
        QCOMPARE(pick->draftType(), type);
        pick->setDraftRunNumber(u"0"_s);
        pick->startBlacklistSubmission();
        QTRY_VERIFY(!pick->isBlacklistDialogOpen() && !pick->isSubmittingBlacklist());
        QCOMPARE(bodyOf(m_backend.requestsTo("/app/cvBlack/addCvBlack").last()).value(u"blackType"_s).toString(), type);

        navigation.navigateTo(u"blacklist"_s);
        BlacklistViewModel *blacklist = nullptr;
        QTRY_VERIFY((blacklist = shell->findChild<BlacklistViewModel *>()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!blacklist->isLoading() && blacklist->rows().size() == 1, 10000);
        QCOMPARE(blacklist->rows().first().toMap().value(u"name"_s).toString(), buyer);
        QCOMPARE(blacklist->rows().first().toMap().value(u"typeLabel"_s).toString(), label);
        blacklist->selectRow(0);
        QTRY_VERIFY(blacklist->hasSelection() && blacklist->detailCount() == 1);
        QCOMPARE(blacklist->summary().value(u"typeLabel"_s).toString(), label);
        QCOMPARE(blacklist->runDetailCountInt(), type == u"2" ? 1 : 0);

        navigation.navigateTo(u"dashboard"_s);
        DashboardViewModel *dashboard = nullptr;
        QTRY_VERIFY((dashboard = shell->findChild<DashboardViewModel *>()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->hasLoaded() && dashboard->blacklistRows().size() == 1, 10000);
        QCOMPARE(dashboard->blacklistRows().first().toMap().value(u"name"_s).toString(), buyer);
        QCOMPARE(dashboard->blacklistRows().first().toMap().value(u"kind"_s).toString(), label);

        m_backend.state().insert(u"blacklist"_s, savedBlacklist);
        m_backend.state().insert(u"liveTags"_s, savedTags);
    }

    void dashboardToPickAndThrough()
    {
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        NavigationState navigation;
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/shell/AppShellView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())}, {u"navigationState"_s, QVariant::fromValue(&navigation)}}));
        auto *shell = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(shell);
        QQuickWindow window;
        window.resize(1512, 982);
        shell->setParentItem(window.contentItem());
        shell->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The dashboard: figures, a 30-day two-series chart with hover, batches, rooms, blacklist.
        navigation.navigateTo(u"dashboard"_s);
        DashboardViewModel *dashboard = nullptr;
        QTRY_VERIFY((dashboard = shell->findChild<DashboardViewModel *>()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->hasLoaded(), 10000);
        QVERIFY(dashboard->stats().printedTagCount != u"0");
        QCOMPARE(dashboard->trend().xAxis.value_or(QStringList()).size(), 30);
        QCOMPARE(dashboard->trend().series.value_or(QList<TrendSeries>()).size(), 2);
        QVERIFY(!dashboard->batchRows().isEmpty());
        QVERIFY(!dashboard->roomRows().isEmpty());
        QVERIFY(!dashboard->blacklistRows().isEmpty());
        auto *chart = shell->findChild<QQuickItem *>(u"trendChart"_s);
        QVERIFY(chart);
        QTRY_VERIFY(chart->isVisible() && chart->width() > 0);
        QMetaObject::invokeMethod(chart, "hoverAt", Q_ARG(double, chart->width() / 2), Q_ARG(double, 120.0));
        QVERIFY(chart->property("showsTooltip").toBool());

        // A card opens the pick page.
        dashboard->openRoute(u"pick"_s);
        QTRY_COMPARE(navigation.selectedRouteName(), u"pick"_s);
        PickViewModel *pick = nullptr;
        QTRY_VERIFY((pick = shell->findChild<PickViewModel *>()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(pick->hasLoaded() && !pick->isLoadingRows(), 10000);
        QCOMPARE(pick->liveType(), u"0"_s);
        QVERIFY(pick->hasSelectedBatch());
        const int allRows = pick->total();
        QVERIFY(allRows > 20);

        // Platform and tab, and back.
        pick->choosePlatform(u"7"_s);
        QTRY_COMPARE(pick->liveType(), u"7"_s);
        pick->chooseTab(u"history"_s);
        QTRY_COMPARE(pick->activeTabName(), u"history"_s);
        QTRY_VERIFY(!pick->isLoadingBatches());
        pick->chooseTab(u"current"_s);
        pick->choosePlatform(u"0"_s);
        QTRY_COMPARE(pick->liveType(), u"0"_s);
        QTRY_VERIFY(pick->hasSelectedBatch() && !pick->isLoadingRows() && !pick->isLoadingBatches());

        // Search, clear, then the second page.
        m_backend.clearRequests();
        pick->setSearchKey(u"买家"_s);
        pick->startSearch();
        QTRY_VERIFY(!m_backend.requestsTo("/app/cvLiveTag/getCvLiveTagPage").isEmpty());
        QTRY_VERIFY(!pick->isLoadingRows());
        QCOMPARE(bodyOf(m_backend.requestsTo("/app/cvLiveTag/getCvLiveTagPage").last()).value(u"searchKey"_s), u"买家"_s);
        pick->setSearchKey(QString());
        pick->startSearch();
        QTRY_VERIFY(!pick->isLoadingRows() && pick->total() == allRows);
        pick->goToPage(2);
        QTRY_VERIFY(pick->pageIndexInt() == 2 && !pick->isLoadingRows());
        QVERIFY(pick->rowCount() > 0);

        // Export through the real save dialog over the window: it proposes the batch's file name,
        // the file is written where the merchant saved it, and the toast says where.
        QSignalSpy asked(pick, &PickViewModel::saveLocationRequested);
        QStringList toasts;
        const auto toastConnection = QObject::connect(&AppToastCenter::shared(), &AppToastCenter::toastChanged, pick,
                                                      [&] { if (AppToastCenter::shared().hasToast()) toasts.append(AppToastCenter::shared().text()); });
        // A spreadsheet exported earlier lies where the dialog opens: the proposed name still stands.
        QFile earlier(QFileInfo(pick->proposedSaveUrl(u"x.xlsx"_s).toLocalFile()).dir().filePath(u"earlier.xlsx"_s));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        pick->startExport();
        QTRY_COMPARE(asked.size(), 1);
        const QString proposed = asked.first().first().toString();
        QVERIFY(proposed.endsWith(u".xlsx"_s));
        QQuickItem *nameField = nullptr;
        QTRY_VERIFY((nameField = visibleItem(window.contentItem(), u"fileNameTextField"_s)) != nullptr);
        QTRY_COMPARE(nameField->property("text").toString(), proposed);
        window.grabWindow().save(QStringLiteral(NIMBREL_SCREENSHOT_DIR "/pick-export-dialog.png"));
        // The merchant goes to another folder, one holding an export of its own: the proposed name
        // stays, rather than the folder's first file taking its place.
        QTemporaryDir elsewhere(QFileInfo(earlier.fileName()).dir().filePath(u"elsewhere-XXXXXX"_s));
        QVERIFY(elsewhere.isValid());
        QFile larger(elsewhere.filePath(u"a-larger-export.xlsx"_s));
        QVERIFY(larger.open(QIODevice::WriteOnly));
        larger.close();
        auto *saveDialog = shell->findChild<QObject *>(u"pickSaveDialog"_s);
        QVERIFY(saveDialog);
        // Into the folder by a double click in the dialog's own list, up with its arrow, and in
        // again: the proposed name stays each time.
        QVERIFY(SaveDialogDriving::enterFolder(window, saveDialog, elsewhere.path()));
        QTRY_COMPARE(nameField->property("text").toString(), proposed);
        QVERIFY(SaveDialogDriving::goUp(window, saveDialog));
        QTRY_COMPARE(nameField->property("text").toString(), proposed);
        QVERIFY(SaveDialogDriving::enterFolder(window, saveDialog, elsewhere.path()));
        QVERIFY(!window.grabWindow().isNull());
        QTRY_COMPARE(nameField->property("text").toString(), proposed);
        const auto clickSave = [&window] {
            QQuickItem *save = visibleItemWithText(window.contentItem(), u"导出"_s, u"Button"_s);
            if (!save)
                return false;
            const QPointF centre = save->mapToScene(QPointF(save->width() / 2, save->height() / 2));
            QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
            return true;
        };
        QVERIFY(clickSave());
        QTRY_VERIFY(!pick->isExportingBatch() && !toasts.isEmpty());
        const QString exported = QDir(elsewhere.path()).filePath(proposed);
        QVERIFY2(toasts.last().contains(exported), qPrintable(toasts.join(u" | ")));
        QVERIFY(QFile::exists(larger.fileName()));
        // The same name again: the page asks before replacing, and writes only once confirmed. The
        // new proposal carries the time of this export, so the merchant gives the earlier name.
        toasts.clear();
        pick->startExport();
        QTRY_COMPARE(asked.size(), 2);
        QTRY_VERIFY((nameField = visibleItem(window.contentItem(), u"fileNameTextField"_s)) != nullptr);
        QTRY_COMPARE(nameField->property("text").toString(), asked.last().first().toString());
        // The merchant's own name, typed before going to the folder, goes with them.
        QTRY_VERIFY(SaveDialogDriving::listShows(window, saveDialog, QFileInfo(earlier.fileName()).absolutePath()));
        QVERIFY(KeyTyping::replaceText(&window, nameField, proposed));
        QVERIFY(SaveDialogDriving::enterFolder(window, saveDialog, elsewhere.path()));
        QTRY_COMPARE(nameField->property("text").toString(), proposed);
        QVERIFY(clickSave());
        QTRY_VERIFY(AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(AppConfirmationCenter::shared().title(), ExportDestination::replaceTitle);
        QVERIFY(toasts.isEmpty());
        AppConfirmationCenter::shared().confirm();
        QTRY_VERIFY(!pick->isExportingBatch() && !toasts.isEmpty());
        QObject::disconnect(toastConnection);
        QVERIFY2(toasts.last().contains(exported), qPrintable(toasts.join(u" | ")));
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto sheet = XlsxReader::firstSheet(file.readAll());
        QVERIFY(sheet);
        QCOMPARE(sheet->texts().size(), allRows + 1); // the header, then every row of the batch
        QCOMPARE(sheet->texts().first().at(1), u"昵称"_s);

        // A buyer of the shown page blacklisted: the row then reads "已拉黑".
        const int before = visibleTexts(shell, u"已拉黑"_s);
        pick->openBlacklistDialog(0);
        QVERIFY(pick->isBlacklistDialogOpen());
        pick->setDraftRunNumber(u"12.5"_s);
        pick->startBlacklistSubmission();
        QTRY_VERIFY(!pick->isBlacklistDialogOpen() && !pick->isSubmittingBlacklist());
        QCOMPARE(m_backend.requestsTo("/app/cvBlack/addCvBlack").size(), 1);
        QTRY_VERIFY(visibleTexts(shell, u"已拉黑"_s) > before);

        // Completion with the numbers reset, after the merchant confirms.
        m_backend.clearRequests();
        if (!pick->refreshIndexNumber())
            pick->toggleRefreshIndexNumber();
        pick->requestCompletion();
        QVERIFY(AppConfirmationCenter::shared().hasRequest());
        AppConfirmationCenter::shared().confirm();
        QTRY_COMPARE(m_backend.requestsTo("/app/cvSortBatch/completeSortBatch").size(), 1);
        QCOMPARE(bodyOf(m_backend.requestsTo("/app/cvSortBatch/completeSortBatch").first())
                     .value(u"isRefreshIndexNumber"_s).toInt(), 1);
        QTRY_VERIFY(!pick->isCompletingBatch() && !pick->hasSelectedBatch());
    }

};

NIMBREL_TEST_MAIN(TestSortingRoad)

} // namespace tst_sortingroad

#include "tst_sortingroad.moc"
