/*
 * Drives the order-remark page from its text and layout rules up to the drawn QML, with a fake
 * backend serving the batch and tag reads and a scripted executor standing where the seller centre
 * would write. One backend and one signed-in session serve the whole class, while preferences,
 * session registry, executor and view model are made anew for each row. A run goes from
 * makeExecutionDraft through startExecution and the tag reads into ScriptedExecutor::execute,
 * whose result or exception comes back as stage, message, notice and a freed gate. The model works
 * on raw pointers to the registry and the executor, so it must go before they do.
 */
#include "core/CoroutineLambda.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeRemarkRoutes.h"
#include "support/FocusRingReading.h"
#include "support/ChineseFixtures.h"
#include "support/LayoutFit.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/ExecutionGates.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "ui/CatalogTranslator.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"
#include "ui/shell/AppShellController.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/SellerCenterBridge.h"
#include "ui/pages/orderremark/OrderRemarkViewModel.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Has to stand at global scope, before the first use: Q_DECLARE_METATYPE specialises a template of
// Qt's own and cannot sit inside tst_orderremark. resultTable_data stores the stage in a test
// column, which needs it.
Q_DECLARE_METATYPE(MerchantRemarkExecutionResult)
Q_DECLARE_METATYPE(MerchantRemarkExecutionStage)

namespace tst_orderremark {

namespace {
// Reads the JSON a recorded request carried, so a test can check what was asked and not just how
// often.
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

// The tag route serves the preview pages, the buyer count and the run's own reads alike. A test
// that counts or scripts its calls must therefore first settle the ones activation makes.
const QByteArray kTagPath = "/app/cvLiveTag/getCvLiveTagPage";
const QByteArray kBatchPath = "/app/cvSortBatch/getAllCvSortBatchList";

// Makes one tag whose values follow from the row number, so that a composed remark can be
// foretold: row 1 gives "买家1", "#1", "x2" and "@A1", depending on the fields chosen.
QJsonObject tagRow(const QString &batch, int i, const QString &updated)
{
    // The two buyer ids differ on purpose: a run must address "rb-1" (remarkBuyerId), and
    // "buyer-1" turning up in an entry would show that the wrong one was taken. The order number
    // is a JSON number here, though the client holds it as text.
    return {{u"id"_s, u"%1-row-%2"_s.arg(batch).arg(i)},
            {u"sortBatchId"_s, batch},
            {u"orderName"_s, u"买家%1"_s.arg(i)},
            {u"orderNameId"_s, u"buyer-%1"_s.arg(i)},
            {u"remarkBuyerId"_s, u"rb-%1"_s.arg(i)},
            {u"orderNumber"_s, i},
            {u"orderIndex"_s, u"A%1"_s.arg(i)},
            {u"orderCount"_s, 2},
            {u"orderAmounts"_s, u"19.8"_s},
            {u"orderAmountDetails"_s, u"9.9, 9.9"_s},
            {u"updatedTime"_s, updated}};
}

} // namespace

// Lets a held executor go on.
class ExecutionRelease : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // A signal is not kept for later listeners, so emit it once execute waits (entered is true);
    // earlier, it is lost and the run stays held.
    void released();
};

// A seller-centre executor whose answers the test scripts.
class ScriptedExecutor : public MerchantRemarkExecutor, public MerchantRemarkWorkbenchStatusProviding, public MerchantRemarkSessionClearing {
public:
    // A fixed name; the tests here do not check it.
    QString executorName() const override { return u"scripted"_s; }
    // Notes the call as "user/platform", the same form closed and cleared use, so a test can
    // compare the lists with plain strings.
    void openWorkbench(const QString &userId, OrderRemarkPlatform platform) override
    {
        // Refuses a blank user before noting anything, so a refused call leaves no trace in
        // opened.
        if (userId.trimmed().isEmpty())
            throw MerchantRemarkSessionError::missingUser();
        opened << userId + u'/' + OrderRemarkPlatforms::toString(platform);
    }
    // Plays one run: notes the snapshot, reports one progress step, waits if held, then ends by
    // cancellation, scripted error or scripted result, in that order of precedence. The arguments
    // are taken by value because the coroutine can outlive the caller's expression while it is
    // suspended.
    QCoro::Task<MerchantRemarkExecutionResult> execute(MerchantRemarkExecutionSnapshot snapshot,
                                                       MerchantRemarkProgressHandler onProgress) override
    {
        // Clears what an earlier run left behind, so that a stop counts here only if it arrives
        // after this hand-over.
        cancelRequested = false;
        // Noted before any way out, so an empty list proves that the run was never handed over,
        // even where a later step would have thrown.
        snapshots << snapshot;
        // Reports one buyer done out of those handed over, 1 of 12 for the TikTok batch, so the
        // page has a step to show while the run is held.
        onProgress({MerchantRemarkExecutionStage::executing, snapshot.remarkMap.size(), 1, 1, u"写入中"_s, {}, {}});
        // hold is looked at once. Clearing it later does not wake a run that already waits; that
        // takes the signal.
        if (hold) {
            entered = true;
            auto releasing = qCoro(&release, &ExecutionRelease::released);
            co_await std::move(releasing);
        }
        // Comes before the scripted error, so a stopped run ends as cancelled even when an error
        // is set as well.
        if (cancelRequested)
            throw MerchantRemarkExecutorError::cancelled();
        if (error)
            throw MerchantRemarkExecutorError::executionFailed(*error);
        // The member itself stays as it was, so several runs in one test can end with the same
        // answer.
        co_return result;
    }
    // Notes the call and leaves shown alone, so closing does not by itself make the shop look
    // signed out here.
    void closeWorkbench(const QString &userId, OrderRemarkPlatform platform) override
    {
        closed << userId + u'/' + OrderRemarkPlatforms::toString(platform);
    }
    // Raises the flag and no more: a held run still needs release.released() before it can see the
    // flag and end.
    void requestCancellation() override { cancelRequested = true; }
    // Gives the same identity for any user and platform; readiness then rests on whether it
    // matches the binding in the registry.
    std::optional<MerchantRemarkShopIdentity> workbenchShopIdentity(const QString &, OrderRemarkPlatform) const override { return shown; }
    // Notes the clearing of an open workbench. It is kept apart from m_removedData, which gathers
    // the logins deleted for shops that are not open, so a test can tell which of the two ways was
    // taken.
    QCoro::Task<void> clearWorkbench(QString userId, OrderRemarkPlatform platform) override
    {
        cleared << userId + u'/' + OrderRemarkPlatforms::toString(platform);
        co_return;
    }

    // Lives in the executor, which therefore has to outlast a held run.
    ExecutionRelease release;
    bool hold = false;
    // Set when a held run reaches its wait and not reset by execute, so a test that polls it for a
    // later run must clear it first.
    bool entered = false;
    bool cancelRequested = false;
    // When set, execute throws it as the failure text instead of returning result.
    std::optional<QString> error;
    // A plain success by default. Its summary counts no buyers, which the model reads for a
    // completed run as the whole batch done.
    MerchantRemarkExecutionResult result{u"completed"_s, {}, {}, u"订单备注已完成"_s, {}, std::nullopt, std::nullopt};
    // The shop the workbench is said to show. Empty means no shop, and a key other than the bound
    // one makes the page not ready.
    std::optional<MerchantRemarkShopIdentity> shown;
    QList<MerchantRemarkExecutionSnapshot> snapshots;
    // Calls in the order they came, as "user/platform".
    QStringList opened, closed, cleared;
};

// Holds what the tests share. The order of the members matters: they are destroyed from the last
// to the first, so the model goes before the executor and registry it points to, and the app goes
// before the backend it talks to.
class TestOrderRemark : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // One server for the whole class. Routes scripted or switched by a test stay so for the next
    // one unless they are used up or set back.
    FakeBackend m_backend;
    // Stays signed in from initTestCase on. A test that ends a session needs an AppState of its
    // own.
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<MerchantRemarkSessionRegistry> m_registry;
    std::unique_ptr<ScriptedExecutor> m_executor;
    // Stands after the registry and the executor so that it is destroyed first.
    std::unique_ptr<OrderRemarkViewModel> m_model;
    QStringList m_notices; // "kind:text"
    // The sessions whose website data the model asked to delete, in order.
    QList<MerchantRemarkSessionKey> m_removedData;
    // Numbers the preference files, so no two rows share one.
    int m_defaultsFile = 0;
    // Serves both as the binding and as what the workbench shows, since a shop counts as ready
    // when the two agree.
    const MerchantRemarkShopIdentity m_shop{u"Nimbrel Shop"_s, u"shop-key-1"_s};

    QString user() const { return m_app->currentUserId(); }

    // Builds a model on the current registry, executor and preferences. Calling it again within a
    // test acts as a restart of the page: the stored choices stay, the state in memory goes.
    OrderRemarkViewModel &makeModel()
    {
        // Drops the old model before the new one is built. With the assignment alone both would
        // exist for a moment on the same registry and executor.
        m_model.reset();
        m_model = std::make_unique<OrderRemarkViewModel>(OrderRemarkPreferenceStore(UserDefaults::standard()), m_registry.get(),
                                                         m_executor.get(), nullptr);
        // Notes the key in place of deleting website data and finishes at once, so a removal can
        // be checked without a browser profile.
        m_model->setWebsiteDataRemover(coroutineLambda([this](MerchantRemarkSessionKey key) -> QCoro::Task<void> {
            m_removedData << key;
            co_return;
        }));
        // The model is the connection's context, so the connection ends with it. The list belongs
        // to the test and keeps earlier notices after a second makeModel.
        connect(m_model.get(), &OrderRemarkViewModel::noticePosted, m_model.get(),
                [this](const QString &text, const QString &kind) { m_notices << kind + u':' + text; });
        return *m_model;
    }

    // Returns once the activation task has ended, so the batches and the first preview are in
    // place for the next line. During a run the task ends with the switch merely put off.
    void activate(const QString &userId)
    {
        waitForTask(m_model->activate(userId, m_app->makeAPIClient()));
    }

    // The active shop is bound and its workbench shows it.
    void makeReady()
    {
        // Taken for the platform active right now, so call this after activate and after any
        // setPlatform; before them the binding would land on another session.
        const MerchantRemarkSessionKey key = m_registry->activeKey(user(), m_model->activePlatform());
        m_registry->saveBinding(m_shop, key);
        m_executor->shown = m_shop;
        // Has to follow both the binding and shown, because the model compares the two here.
        m_model->refreshBoundShopIdentity();
        // A failing check in a helper returns from the helper alone; the calling test goes on and
        // shows further failures after this one.
        QVERIFY(m_model->readyShopIdentity().has_value());
    }

    // Starts a run and waits for its end, whatever the end is. The model must be ready, and the
    // executor must not hold, or the wait runs out.
    void runToEnd()
    {
        const auto draft = m_model->makeExecutionDraft();
        QVERIFY(draft);
        // Listens before the start, so an end that comes early is still caught.
        QSignalSpy ended(m_model.get(), &OrderRemarkViewModel::executionEnded);
        m_model->startExecution(*draft);
        // The mark is set within startExecution itself. If the start was refused, this fails at
        // once instead of after the whole wait.
        QVERIFY(m_model->run()->isExecuting);
        QVERIFY(ended.wait(scaledWaitMs(5000)));
    }

    // What has to be true after any end of a run. The gate is shared by the whole process, so one
    // left occupied would make the following tests fail as well.
    void verifyReleased()
    {
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
        QVERIFY(!m_registry->isBusy(user(), m_model->activePlatform()));
        QVERIFY(!m_model->run()->isExecuting);
    }

    // Counts since the last clearRequests, which init calls before each row.
    qsizetype requestsTo(const QByteArray &path) const { return m_backend.requestsTo(path).size(); }

private Q_SLOTS:
    // Builds the data once. Many expected numbers below come from it: 12 TikTok buyers, half of
    // them recent, 1001 Shopee buyers and 25 batches in TikTok's history.
    void initTestCase()
    {
        // The fixture's own names, drawn on the English page.
        ChineseFixtures::allowOnEnglishPages({u"Alpha 旗舰店"_s, u"买家"_s, u"今晚直播"_s, u"号"_s, u"写入中"_s, u"一家名字非常非常长的东南亚跨境电商旗舰店铺第"_s});
        QVERIFY(m_home.isValid());
        // Done before the AppState exists, so that the login does not write into the preferences
        // of whoever runs the tests.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults-0.ini"_s));
        QJsonObject fixture = FakeBackend::defaultFixture();
        // One hour and five days ago lie clearly on either side of the 3-day filter, so the time
        // the tests take cannot move a row across.
        const QString recent = QDateTime::currentDateTime().addSecs(-3600).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        const QString older = QDateTime::currentDateTime().addDays(-5).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        // The first name carries spaces around it to show that the page trims it. With one open
        // batch per platform, it is plain which one activation has to select.
        QJsonArray batches{QJsonObject{{u"id"_s, u"rb-open"_s}, {u"batchName"_s, u"  今晚直播 "_s}, {u"sortStatus"_s, u"0"_s},
                                       {u"liveType"_s, u"0"_s}, {u"createdTime"_s, recent}},
                           QJsonObject{{u"id"_s, u"rb-shopee"_s}, {u"batchName"_s, u"Shopee 大场"_s}, {u"sortStatus"_s, u"0"_s},
                                       {u"liveType"_s, u"6"_s}, {u"createdTime"_s, recent}},
                           QJsonObject{{u"id"_s, u"rb-empty"_s}, {u"batchName"_s, u"空批次"_s}, {u"sortStatus"_s, u"1"_s},
                                       {u"liveType"_s, u"0"_s}, {u"createdTime"_s, older}}};
        // With the empty batch above these make 25 in TikTok's history, three pages of ten with
        // five on the last. The times start seven days back, so they stay older than the batch
        // above.
        for (int i = 1; i <= 24; ++i)
            batches.append(QJsonObject{{u"id"_s, u"rb-h-%1"_s.arg(i)}, {u"batchName"_s, u"历史 %1"_s.arg(i)}, {u"sortStatus"_s, u"1"_s},
                                       {u"liveType"_s, u"0"_s}, {u"createdTime"_s, QDateTime::currentDateTime().addDays(-i - 6).toString(u"yyyy-MM-dd HH:mm:ss"_s)}});
        QJsonArray tags;
        // Twelve rows overflow a preview page of ten by two. Rows 1 to 6 are recent, so the 3-day
        // filter leaves six buyers.
        for (int i = 1; i <= 12; ++i)
            tags.append(tagRow(u"rb-open"_s, i, i <= 6 ? recent : older));
        // One more than two full pages of 500, so a reader that stops after the second page loses
        // exactly one row.
        for (int i = 1; i <= 1001; ++i)
            tags.append(tagRow(u"rb-shopee"_s, i, recent));
        // Put in place of the default fixture's own batches and tags, so that the counts below
        // hold.
        fixture.insert(u"sortBatches"_s, batches);
        fixture.insert(u"liveTags"_s, tags);
        QVERIFY(m_backend.start(fixture));
        // Set before the AppState is made, so that its API clients find the fake server's address.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(!m_app->currentUserId().isEmpty());
    }

    // Qt Test calls this before each test function and, where there is a data table, before each
    // of its rows, so rows do not see one another's choices.
    void init()
    {
        // Must come before the registry and the model are built, as both read the preferences.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults-%1.ini"_s.arg(++m_defaultsFile)));
        // The registry and the executor come first because makeModel passes their addresses on.
        // The old model is already gone by now, dropped in cleanup.
        m_registry = std::make_unique<MerchantRemarkSessionRegistry>(UserDefaults::standard());
        m_executor = std::make_unique<ScriptedExecutor>();
        m_notices.clear();
        m_removedData.clear();
        makeModel();
        // Last, so that a count in a test starts at zero.
        m_backend.clearRequests();
    }

    // Ends a run that a failed test left open. Without it the next init would replace the executor
    // under a suspended coroutine, and the shared gate would stay occupied.
    void cleanup()
    {
        if (m_model && m_model->run()->isExecuting) {
            // Both lines are needed: the signal wakes a run that waits already, and the cleared
            // flag lets one that has not reached the executor pass straight through.
            m_executor->hold = false;
            Q_EMIT m_executor->release.released();
            QTRY_VERIFY(!m_model->run()->isExecuting);
        }
        // While the registry and the executor still exist.
        m_model.reset();
    }

    // ---- rules ----

    void columnWidths_data()
    {
        // Qt Test pairs this table with columnWidths by name; the function that reads it stands
        // further down, after another test.
        QTest::addColumn<double>("total");
        QTest::addColumn<QList<double>>("widths");
        // The base widths add up to 924 and a further 84 is kept free, so 1060 leaves 52 to share.
        // The first text column gets 0.18 of it: 150 + 9.36 = 159.36. The 44 and 58 columns take
        // no share.
        QTest::newRow("minimum table") << 1060.0 << QList<double>{44, 159.36, 117.2, 148.76, 58, 79.56, 162.48, 206.64};
        // 1008 is 924 + 84, the width at which nothing is left to share.
        QTest::newRow("narrower keeps the bases") << 1008.0 << QList<double>{44, 150, 112, 142, 58, 78, 150, 190};
        // Below the bases the space to share would be negative. The columns then keep their base
        // widths and do not shrink.
        QTest::newRow("far narrower") << 300.0 << QList<double>{44, 150, 112, 142, 58, 78, 150, 190};
    }
    // Quit while the run still writes (it did not end in time): what is known now is kept, every
    // buyer listed, and the buyer after the last one counted may have its write out: to check.
    void keptWhileWritingListsEveryBuyer_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QStringList>("statuses");
        const QString unknown = u"result_unknown"_s;
        const QString notTried = MerchantRemarkUnavailableExecutor::notTriedStatus;
        // Two buyers are counted and the third may be on its way, so three are unknown and the
        // fourth was not tried.
        QTest::newRow("writing the third") << int(MerchantRemarkExecutionStage::executing) << QStringList{unknown, unknown, unknown, notTried};
        // No write is under way in this stage, so the buyer after the last one counted stays
        // untried.
        QTest::newRow("still preparing") << int(MerchantRemarkExecutionStage::preparing) << QStringList{unknown, unknown, notTried, notTried};
    }
    void keptWhileWritingListsEveryBuyer()
    {
        QFETCH(int, stage);
        QFETCH(QStringList, statuses);
        OrderRemarkRunState run;
        run.isExecuting = true;
        // Four buyers with ids b1 to b4. The kept result has to name them all, although the
        // progress below knows only counts.
        for (int n = 1; n <= 4; ++n)
            run.handedEntries << OrderRemarkEntry{u"b%1"_s.arg(n), u"B%1"_s.arg(n), u"r"_s, u"tiktok"_s, u"b%1"_s.arg(n), {}, {}};
        MerchantRemarkExecutionProgress progress;
        progress.stage = MerchantRemarkExecutionStage(stage);
        progress.totalBuyers = 4;
        progress.completedBuyers = 2;
        progress.currentBuyer = 2;
        run.progress = progress;
        // Works from the run's state alone, without an answer from the executor, which may still
        // be writing.
        const MerchantRemarkExecutionResult kept = run.keptResult(OrderRemarkRunState::keptMessage);
        QStringList got;
        for (const MerchantRemarkItemResult &item : kept.results)
            got << item.status.value_or(QString());
        QCOMPARE(got, statuses);
        // The third buyer is the doubtful one: its reason says the write was interrupted, and the
        // summary counts it with the first two, making 3 and not the 2 reported as completed.
        if (stage == int(MerchantRemarkExecutionStage::executing)) {
            QCOMPARE(kept.results[2].reason, MerchantRemarkUnavailableExecutor::interruptedReason);
            QCOMPARE(kept.summary.buyers, 3);
        }
    }

    void columnWidths()
    {
        QFETCH(double, total);
        QFETCH(QList<double>, widths);
        const QList<double> got = OrderRemarkRules::previewColumnWidths(total);
        QCOMPARE(got.size(), widths.size());
        // Compared within a small tolerance, since products such as 52 × 0.18 are not exact in
        // binary. The message names the column that is off.
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(qAbs(got[i] - widths[i]) < 1e-9, qPrintable(u"column %1: %2"_s.arg(i).arg(got[i])));
    }

    void pageMetrics_data()
    {
        QTest::addColumn<double>("viewportWidth");
        QTest::addColumn<double>("viewportHeight");
        QTest::addColumn<double>("column");
        QTest::addColumn<double>("content");
        // The column stays at 248 in a narrow window. In the next row 279.36 equals 0.18 × (1600 −
        // 48), and at 1800 the width stops at 280.
        QTest::newRow("small window") << 1000.0 << 700.0 << 248.0 << 760.0;
        QTest::newRow("wide") << 1600.0 << 808.0 << 279.36 << 760.0;
        // 852 is the viewport height less 48. At 808 the same sum gives just 760, the least
        // height, which the 700 row keeps as well.
        QTest::newRow("capped") << 1800.0 << 900.0 << 280.0 << 852.0;
    }
    void pageMetrics()
    {
        QFETCH(double, viewportWidth);
        QFETCH(double, viewportHeight);
        QFETCH(double, column);
        QFETCH(double, content);
        QVERIFY(qAbs(OrderRemarkRules::batchColumnWidth(viewportWidth) - column) < 1e-9);
        QCOMPARE(OrderRemarkRules::contentHeight(viewportHeight), content);
    }

    void ordinals_data()
    {
        QTest::addColumn<bool>("history");
        QTest::addColumn<qint64>("page");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("ordinal");
        // Two full pages come before: (3 − 1) × 20 + 1 + 1 = 42. The position counts from 0, the
        // ordinal from 1.
        QTest::newRow("history page 3 of 20, second row") << true << qint64(3) << qint64(20) << qint64(1) << qint64(42);
        // The current tab is shown unpaged, so the row's position alone gives its number.
        QTest::newRow("current tab ignores paging") << false << qint64(3) << qint64(20) << qint64(0) << qint64(1);
        QTest::newRow("page 0 counts as 1") << true << qint64(0) << qint64(20) << qint64(0) << qint64(1);
        // With the size raised to 1, three rows come before page 4: (4 − 1) × 1 + 0 + 1 = 4.
        QTest::newRow("size 0 counts as 1") << true << qint64(4) << qint64(0) << qint64(0) << qint64(4);
    }
    void ordinals()
    {
        QFETCH(bool, history);
        QFETCH(qint64, page);
        QFETCH(qint64, size);
        QFETCH(qint64, position);
        QFETCH(qint64, ordinal);
        QCOMPARE(OrderRemarkRules::batchOrdinal(history, page, size, position), ordinal);
        // The preview keeps the offset apart from the row: page 2 of 20 starts after 20 rows.
        QCOMPARE(OrderRemarkRules::previewSequenceOffset(2, 20), qint64(20));
    }

    void statusLines_data()
    {
        QTest::addColumn<bool>("executing");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<int>("days");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QString>("text");
        QTest::newRow("running with counts") << true << qint64(3) << qint64(40) << true << true << 0 << qint64(0) << u"M · 3/40 位买家"_s;
        // A total of 0 would read "0/0", so the message stands alone.
        QTest::newRow("running without total") << true << qint64(0) << qint64(0) << true << true << 0 << qint64(0) << u"M"_s;
        // Neither a shop nor a batch is there. The shop is asked for first, as it is the earlier
        // step.
        QTest::newRow("shop first") << false << qint64(0) << qint64(0) << false << false << 0 << qint64(0) << u"完成步骤 1 后即可执行"_s;
        QTest::newRow("no batch") << false << qint64(0) << qint64(0) << true << false << 0 << qint64(0) << u"请先从左侧选择批次"_s;
        // The day filter and the buyer count go into one sentence.
        QTest::newRow("3 days, 12 buyers") << false << qint64(0) << qint64(0) << true << true << 3 << qint64(12)
                                           << u"预计处理最近 3 天扣数的 12 位买家"_s;
        // A count of 0 stands for unknown here, so no number is promised.
        QTest::newRow("no count") << false << qint64(0) << qint64(0) << true << true << 0 << qint64(0) << u"将读取所选批次的全部买家"_s;
    }
    void statusLines()
    {
        QFETCH(bool, executing);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(bool, ready);
        QFETCH(bool, batch);
        QFETCH(int, days);
        QFETCH(qint64, expected);
        QFETCH(QString, text);
        OrderRemarkRules::StepInputs in;
        in.isExecuting = executing;
        // Progress is set only for a running row; otherwise the optional stays empty, as it does
        // on the page before a run.
        if (executing)
            in.progress = MerchantRemarkExecutionProgress{MerchantRemarkExecutionStage::executing, total, done, done, u"M"_s, {}, {}};
        in.ready = ready;
        in.hasSelectedBatch = batch;
        // 0 in the table means no day filter, which the rules know as an empty optional and not as
        // the number 0.
        if (days)
            in.updatedWithinDays = days;
        in.expectedCount = expected;
        QCOMPARE(OrderRemarkRules::executionStepStatusText(in), text);
        // Does not depend on the row: the button names the count when there is one and drops it at
        // 0.
        QCOMPARE(OrderRemarkRules::executionButtonTitle(12), u"一键备注 12 位买家"_s);
        QCOMPARE(OrderRemarkRules::executionButtonTitle(0), u"一键备注"_s);
    }

    void confirmationAndDialogTexts()
    {
        MerchantRemarkExecutionDraft draft;
        draft.batchName = u"B1"_s;
        draft.fields = {RemarkField::orderName, RemarkField::orderAmounts};
        // The batch name stands between U+2068 and U+2069, invisible marks that set it apart from
        // the words around it. They let the catalog tell the merchant's own name from text to
        // translate.
        QCOMPARE(OrderRemarkRules::confirmationMessage(draft),
                 u"平台：TikTok\n批次：\u2068B1\u2069\n筛选：全部扣数用户\n范围：该批次全部买家\n规则：下单昵称、总金额\n\n执行后将直接更新商家后台中的订单备注。"_s);
        // The marks serve the lookup alone; the shown line comes without them.
        QCOMPARE(LocalizationCatalog::shared().text(OrderRemarkRules::confirmationMessage(draft), u"zh-Hans"_s).section(u'\n', 1, 1),
                 u"批次：B1"_s);
        // Shown in another language, the confirmation translates line by line and item by item;
        // the batch's own name stays as the merchant wrote it, also when it reads like one of the
        // system's own texts.
        draft.batchName = u"今晚直播"_s;
        // With a count and a day span the filter and scope lines change: "buyers ordering in the
        // last 3 days" and "12 buyers" take the place of the two lines for the whole batch.
        draft.expectedCount = 12;
        draft.updatedWithinDays = 3;
        QCOMPARE(LocalizationCatalog::shared().text(OrderRemarkRules::confirmationMessage(draft), u"en"_s),
                 u"Platform: TikTok\nBatch: 今晚直播\nFilter: buyers ordering in the last 3 days\nScope: 12 buyers\n"
                 "Fields: Nickname, Total\n\nThe run updates the order remarks in the seller centre directly."_s);
        // Matches Chinese characters, to find words that a translation left behind.
        static const QRegularExpression ideograph(u"[\\x{4e00}-\\x{9fff}]"_s);
        // Each name is one the catalog might take for its own text; the last is word for word the
        // scope line of a confirmation without a count.
        for (const QString &name : {u"今晚直播"_s, u"今晚 40 位买家"_s, u"范围：该批次全部买家"_s}) {
            draft.batchName = name;
            for (const QString &code : LocalizationCatalog::languages()) {
                const QString shown = LocalizationCatalog::shared().text(OrderRemarkRules::confirmationMessage(draft), code);
                // Six breaks make seven lines: five fields, an empty line and the closing note.
                // Another count would mean that a line was lost or split.
                QCOMPARE(shown.count(u'\n'), 6);
                // The heading is translated and the name goes in untouched, the same as filling
                // the translated pattern by hand.
                QCOMPARE(shown.section(u'\n', 1, 1),
                         AppText::fill(LocalizationCatalog::shared().text(u"批次：{0}"_s, code), {name}));
                // Only the characters of the name may remain. Simplified Chinese and Japanese are
                // left out because their own words use the same characters.
                if (code != u"zh-Hans" && code != u"ja")
                    QCOMPARE(shown.count(ideograph), name.count(ideograph));
            }
        }
        // Failed and unknown counts are set and the rest stays at zero, which gives both a tile
        // that warns and one that is muted.
        MerchantRemarkExecutionSummary summary;
        summary.failedBuyers = 1;
        summary.failedOrders = 2;
        summary.unknownOrders = 5;
        const QVariantList tiles = OrderRemarkRules::summaryTiles(summary);
        QCOMPARE(tiles.at(4).toMap().value(u"tone"_s).toString(), u"warning"_s);
        QCOMPARE(tiles.at(5).toMap().value(u"value"_s).toString(), u"0"_s);
        QCOMPARE(tiles.at(5).toMap().value(u"tone"_s).toString(), u"muted"_s);
        // A shop without a name is shown by its key, so the texts below read K9 and not an empty
        // place.
        const MerchantRemarkShopIdentity keyOnly{QString(), u"K9"_s};
        QCOMPARE(OrderRemarkRules::workbenchStatusText(false, keyOnly, keyOnly), u"已登录并就绪：K9"_s);
        // Clearing goes before readiness: the same matching shop that read as ready above is now
        // said to be cleaned up.
        QCOMPARE(OrderRemarkRules::workbenchStatusText(true, keyOnly, keyOnly), u"正在清理当前店铺会话"_s);
        QCOMPARE(OrderRemarkRules::shopStatusText(false, keyOnly), u"已绑定店铺：K9"_s);
        QCOMPARE(OrderRemarkRules::shopStatusTone(true, std::nullopt, keyOnly), u"success"_s);
        QCOMPARE(OrderRemarkRules::shopStatusTone(false, std::nullopt, std::nullopt), u"muted"_s);
    }

    // ---- data service and preferences ----

    void pageArithmetic_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<qint64>("pages");
        // 25 rows at 10 a page need three pages, the last one half full.
        QTest::newRow("total only") << QByteArray(R"({"total":25})") << qint64(10) << qint64(3);
        // The rows alone would give 3. The server's larger page count is followed, so no page it
        // knows of is left out.
        QTest::newRow("server says more") << QByteArray(R"({"total":25,"pages":5})") << qint64(10) << qint64(5);
        // Without any total there is still one page to read, not none.
        QTest::newRow("list only") << QByteArray(R"({"list":[]})") << qint64(10) << qint64(1);
        // Numbers may come as text and under other names: "41" at 20 a page gives 3, and a null
        // page count is passed over.
        QTest::newRow("lenient text keys") << QByteArray(R"({"totalCount":"41","pageTotal":null})") << qint64(20) << qint64(3);
        // A null total does not end the search for a count: 11 at 5 a page gives 3.
        QTest::newRow("count after null total") << QByteArray(R"({"total":null,"count":11})") << qint64(5) << qint64(3);
        // A size of 0 would divide by zero; it is raised to 1, so 4 rows make 4 pages.
        QTest::newRow("size 0 counts as 1") << QByteArray(R"({"total":4})") << qint64(0) << qint64(4);
    }
    void pageArithmetic()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(qint64, pageSize);
        QFETCH(qint64, pages);
        const auto page = PageResponse<LiveTagItem>::fromJson(QJsonDocument::fromJson(envelope).object());
        QCOMPARE(OrderRemarkDataService::totalPages(page, pageSize), pages);
    }

    void storedFields_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("fields");
        const QStringList defaults{u"orderName"_s, u"orderNumber"_s};
        // The leading space is trimmed, the name then repeated is dropped and the unknown one
        // skipped. The stored order stays, so orderIndex comes before orderName.
        QTest::newRow("cleaned") << QVariant(QStringList{u" orderIndex"_s, u"orderIndex"_s, u"nope"_s, u"orderName"_s})
                                 << QStringList{u"orderIndex"_s, u"orderName"_s};
        QTest::newRow("empty") << QVariant(QStringList{}) << defaults;
        // Names are matched with their capitals, so nothing valid is left here and the defaults
        // step in.
        QTest::newRow("nothing valid") << QVariant(QStringList{u"OrderName"_s}) << defaults;
        QTest::newRow("not a list") << QVariant(7) << defaults;
        // A list of one has its own row because a settings file may give it back as plain text
        // instead of a list.
        QTest::newRow("one name") << QVariant(QStringList{u"orderCount"_s}) << QStringList{u"orderCount"_s};
    }
    void storedFields()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, fields);
        // Written straight to the key, past the store, so that values the store itself would not
        // write can be tried too.
        UserDefaults::standard().setValue(u"nimbrel.remark-fields.u1"_s, stored);
        UserDefaults::standard().sync();
        QStringList names;
        // The user id is trimmed before it goes into the key, so " u1\n" reads what was written
        // for u1.
        for (RemarkField field : OrderRemarkPreferenceStore(UserDefaults::standard()).fields(u" u1\n"_s))
            names << RemarkFields::toString(field);
        QCOMPARE(names, fields);
    }

    void preferencesPerUser()
    {
        const OrderRemarkPreferenceStore store(UserDefaults::standard());
        // Choosing no field at all stores the defaults, so a later run cannot compose empty
        // remarks from an empty list.
        store.saveFields({}, u"a"_s);
        QCOMPARE(UserDefaults::standard().value(u"nimbrel.remark-fields.a"_s).toStringList(), (QStringList{u"orderName"_s, u"orderNumber"_s}));
        // Saved for " a " and read for "a": the id is trimmed on both ways. User b is untouched
        // and gets TikTok.
        store.savePlatform(OrderRemarkPlatform::shopee, u" a "_s);
        QCOMPARE(store.platform(u"a"_s), OrderRemarkPlatform::shopee);
        QCOMPARE(store.platform(u"b"_s), OrderRemarkPlatform::tiktok);
        // A blank user is not stored. Otherwise the choice would land on a key with no id at its
        // end.
        store.savePlatform(OrderRemarkPlatform::shopee, u"   "_s);
        QVERIFY(!UserDefaults::standard().contains(u"nimbrel.remark-platform."_s));
        // Unlike the field names, a stored platform must match exactly: the capital and the space
        // make it unknown, and TikTok is used.
        UserDefaults::standard().setValue(u"nimbrel.remark-platform.c"_s, u"Shopee "_s);
        QCOMPARE(store.platform(u"c"_s), OrderRemarkPlatform::tiktok);
    }

    void allTagsInPagesOf500()
    {
        OrderRemarkDataService service{PickService(m_app->makeAPIClient())};
        const auto rows = waitForTask(service.fetchAllTags(user(), u"rb-shopee"_s, OrderRemarkPlatform::shopee, 500, std::nullopt,
                                                           CancellationToken::none()));
        // Two pages of 500 and one row on a third; the last row is 1001, so neither end was cut
        // off.
        QCOMPARE(rows.size(), 1001);
        QCOMPARE(rows.last().orderNumber, u"1001"_s);
        const auto requests = m_backend.requestsTo(kTagPath);
        QCOMPARE(requests.size(), 3);
        // The requests must walk the pages from 1 upward under one sort key; with changing orders
        // a row could slip from one page to another between reads.
        for (int i = 0; i < 3; ++i) {
            const QJsonObject body = bodyOf(requests.at(i));
            QCOMPARE(body.value(u"pageIndex"_s).toInt(), i + 1);
            QCOMPARE(body.value(u"pageSize"_s).toInt(), 500);
            QCOMPARE(body.value(u"remarkPlatform"_s).toString(), u"shopee"_s);
            QCOMPARE(body.value(u"orderColumnKey"_s).toString(), u"orderNumber"_s);
            // Without a day filter the key is left out altogether and not sent as 0 or null.
            QVERIFY(!body.contains(u"updatedWithinDays"_s));
        }
    }

    // A total beyond reason has to stop the run at the first answer, not send it through the
    // pages.
    void hugeTotalRefusedBeforeAnyWrite()
    {
        activate(user());
        makeReady();
        // Activation has read tags already; cleared here so that the count below is the run's
        // alone.
        m_backend.clearRequests();
        // At 500 a page this total would mean two thousand million requests.
        m_backend.script(kTagPath, FakeBackend::ok(QJsonObject{{u"list"_s, QJsonArray{}}, {u"total"_s, 1e12}}));
        runToEnd();
        QCOMPARE(requestsTo(kTagPath), 1);
        // Nothing reached the executor, so no remark was written before the refusal.
        QVERIFY(m_executor->snapshots.isEmpty());
        QCOMPARE(m_model->run()->error, OrderRemarkDataService::tooLargeMessage);
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::failed);
        verifyReleased();
    }

    // The service caps its pages: every row is read, however it names its totals.
    void cappedPagesReadEveryRow_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("totalKey");
        QTest::addColumn<QString>("pagesKey");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<int>("requests");
        // The server gives what was asked, 500 a page, so 1001 rows take 3 requests.
        QTest::newRow("no cap below the asked size") << qint64(500) << u"total"_s << u"pages"_s << false << 3;
        // Asked for 500 but given 200: 1001 / 200 is a little over 5, hence 6 requests. A reader
        // that trusted its own page size would stop after 3.
        QTest::newRow("cap 200 with its page count") << qint64(200) << u"total"_s << u"pages"_s << false << 6;
        // No page count is sent, so the reader has to draw the real size from the pages it gets.
        QTest::newRow("cap 200, total only") << qint64(200) << u"total"_s << QString() << false << 6;
        QTest::newRow("cap 200, counts as text") << qint64(200) << u"totalCount"_s << u"pageCount"_s << true << 6;
        // 1001 / 300 is 3.3, hence 4 requests.
        QTest::newRow("cap 300, count only") << qint64(300) << u"count"_s << QString() << false << 4;
    }
    void cappedPagesReadEveryRow()
    {
        QFETCH(qint64, cap);
        QFETCH(QString, totalKey);
        QFETCH(QString, pagesKey);
        QFETCH(bool, asText);
        QFETCH(int, requests);
        FakeRemarkRouteOptions options;
        options.pageSizeCap = cap;
        options.totalKey = totalKey;
        options.pagesKey = pagesKey;
        options.numbersAsText = asText;
        // The options stay with the shared backend, so they have to be taken back after the test.
        setRemarkRouteOptions(m_backend, options);
        // Runs on the early return of a failed check too, so the cap does not reach later tests.
        const auto restore = qScopeGuard([this] { setRemarkRouteOptions(m_backend, {}); });
        OrderRemarkDataService service{PickService(m_app->makeAPIClient())};
        const auto rows = waitForTask(service.fetchAllTags(user(), u"rb-shopee"_s, OrderRemarkPlatform::shopee, 500, std::nullopt,
                                                           CancellationToken::none()));
        QCOMPARE(rows.size(), 1001);
        // Compares each row's number with its place, which finds skipped and repeated rows that
        // the count alone could let through together.
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).orderNumber, QString::number(i + 1));
        QCOMPARE(requestsTo(kTagPath), requests);
    }

    // A session the service refuses on the remark reads ends the session once; the page's load
    // and a run end quietly, releasing the gate and the busy mark, and nothing is written.
    void refusedSessionEndsQuietly_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("HTTP 401") << 401;
        QTest::newRow("business code 5001") << 5001;
    }
    void refusedSessionEndsQuietly()
    {
        QFETCH(int, code);
        QStringList toasts;
        // A session of its own, since this test ends it and m_app must stay signed in for the
        // others. The toasts are gathered in a list that outlives the app.
        AppState app(std::make_shared<MemoryTokenStore>(), nullptr, [&toasts](const QString &text) { toasts << text; });
        waitForTask(app.loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(app.isSignedIn());
        // Both sessions belong to the same demo account, so the shop key that makeReady takes from
        // user() fits this model too.
        waitForTask(m_model->activate(app.currentUserId(), app.makeAPIClient()));
        QCOMPARE(m_model->batches().size(), 1);
        makeReady();
        FakeRemarkRouteOptions options;
        options.rejectWith = code;
        // Switched on after the load and the binding, so the run is what first meets the refusal.
        setRemarkRouteOptions(m_backend, options);
        const auto restore = qScopeGuard([this] { setRemarkRouteOptions(m_backend, {}); });
        // From here on any notice would come from the run or from the reload.
        m_notices.clear();
        runToEnd();
        // Ends as cancelled and not as failed: the lost session is told once by the app's toast,
        // and the run adds neither an error nor a notice.
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::cancelled);
        QCOMPARE(m_model->run()->progress->message, OrderRemarkViewModel::cancelledMessage);
        QVERIFY(m_model->run()->error.isEmpty());
        QVERIFY(m_executor->snapshots.isEmpty());
        QVERIFY(m_notices.isEmpty());
        verifyReleased();
        QVERIFY(!app.isSignedIn());
        // Exactly one toast, however many reads were refused.
        QCOMPARE(toasts, QStringList{AppState::sessionExpiredMessage});
        // A reload with the refused session shows nothing either.
        waitForTask(m_model->loadBatches(true));
        QVERIFY(m_notices.isEmpty());
        QCOMPARE(toasts.size(), 1);
    }

    // The batch list's history page through the same cap and key names.
    void historyPageWithLenientKeys()
    {
        FakeRemarkRouteOptions options;
        options.totalKey = u"totalCount"_s;
        options.pagesKey = u"totalPages"_s;
        options.numbersAsText = true;
        setRemarkRouteOptions(m_backend, options);
        const auto restore = qScopeGuard([this] { setRemarkRouteOptions(m_backend, {}); });
        OrderRemarkDataService service{PickService(m_app->makeAPIClient())};
        // 25 batches at 10 a page: the third page holds the last 5. The totals come as text under
        // other names and still have to be numbers.
        const OrderRemarkBatchPage page = waitForTask(service.fetchBatchPage(user(), OrderRemarkPlatform::tiktok, OrderRemarkBatchTab::history,
                                                                             3, 10, CancellationToken::none()));
        QCOMPARE(page.total, 25);
        QCOMPARE(page.totalPages, 3);
        QCOMPARE(page.batches.size(), 5);
    }

    // ---- page model ----

    void activationLoadsOpenBatchAndPreview()
    {
        // Before any activation the model already offers the default fields and one local shop,
        // "legacy".
        QCOMPARE(m_model->selectedFields(), RemarkFields::defaultSelection);
        QCOMPARE(m_model->shops()->activeShopID(), u"legacy"_s);
        // The id is trimmed, which matters because it goes into preference and session keys.
        activate(u"  "_s + user() + u"\n"_s);
        QCOMPARE(m_model->currentUserId(), user());
        QCOMPARE(m_model->batches().size(), 1);
        QCOMPARE(m_model->selectedBatchName(), u"今晚直播"_s);
        // The page shows 10 of the 12; the total and the buyer count for the run still speak of
        // 12.
        QCOMPARE(m_model->previewRows().size(), 10);
        QCOMPARE(m_model->previewTotal(), 12);
        QCOMPARE(m_model->previewTotalPages(), 2);
        QCOMPARE(m_model->executionExpectedBuyerCount(), 12);
        QCOMPARE(m_model->previewRows().first().remark, u"买家1 #1"_s);
        // The preview takes the id that a run will write to, not the other buyer id in the row.
        QCOMPARE(m_model->previewRows().first().buyerId, u"rb-1"_s);
        // Count and index are switched on and the number off. The remark is composed again from
        // the rows at hand, so nothing is waited for before the next check.
        m_model->toggleField(RemarkField::orderCount);
        m_model->toggleField(RemarkField::orderIndex);
        m_model->toggleField(RemarkField::orderNumber);
        QCOMPARE(m_model->previewRows().first().remark, u"买家1 x2 @A1"_s);
        waitForTask(m_model->changePreviewPage(2));
        // Numbers run on over pages: the first row of page 2 is 11.
        QCOMPARE(m_model->previewTableRows().first().toMap().value(u"number"_s).toString(), u"11"_s);
        const qsizetype before = requestsTo(kTagPath);
        activate(user()); // same user: selection kept, no reset
        QCOMPARE(m_model->selectedBatch()->id, u"rb-open"_s);
        QCOMPARE(m_model->previewPageIndex(), 2);
        // Exactly one more request, for the page being shown; the known count is not asked for
        // again.
        QCOMPARE(requestsTo(kTagPath), before + 1);
    }

    void fieldsAndPlatformSurviveRestart()
    {
        activate(user());
        m_model->toggleField(RemarkField::orderAmountDetails);
        // A change of platform picks that platform's batch and closes the workbench of the one
        // left.
        waitForTask(m_model->setPlatform(OrderRemarkPlatform::shopee));
        QCOMPARE(m_model->selectedBatch()->id, u"rb-shopee"_s);
        QCOMPARE(m_executor->closed, QStringList{user() + u"/tiktok"_s});
        // Stands for a restart: the new model has just the stored preferences to go by.
        makeModel();
        activate(user());
        QCOMPARE(m_model->activePlatform(), OrderRemarkPlatform::shopee);
        QCOMPARE(m_model->selectedFields(),
                 (QList<RemarkField>{RemarkField::orderName, RemarkField::orderNumber, RemarkField::orderAmountDetails}));
        // The amounts come as "9.9, 9.9" and are joined in the remark by the full-width comma
        // without a space.
        QCOMPARE(m_model->previewRows().first().remark, u"买家1 #1 9.9，9.9"_s);
    }

    void dayFilterWithCountRequest()
    {
        activate(user());
        // Four names begin with 买家1. The search narrows the preview, while the run still takes the
        // whole batch.
        m_model->setPreviewSearchInput(u"买家1"_s);
        waitForTask(m_model->applyPreviewSearch());
        QCOMPARE(m_model->previewTotal(), 4); // 1, 10, 11, 12
        QCOMPARE(m_model->executionExpectedBuyerCount(), 12); // a searched page keeps the count
        m_backend.clearRequests();
        waitForTask(m_model->toggleUpdatedWithinDays(3));
        const auto requests = m_backend.requestsTo(kTagPath);
        // With a search on, the page's total does not tell the size of the run. A second request
        // with one row and an empty search asks for it.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(bodyOf(requests.at(0)).value(u"updatedWithinDays"_s).toInt(), 3);
        QCOMPARE(bodyOf(requests.at(1)).value(u"pageSize"_s).toInt(), 1);
        QCOMPARE(bodyOf(requests.at(1)).value(u"searchKey"_s).toString(), QString());
        // Of the four names found, row 1 alone is recent, while without the search six rows are.
        QCOMPARE(m_model->previewTotal(), 1);
        QCOMPARE(m_model->executionExpectedBuyerCount(), 6);
        // 2 is not among the spans the page offers, so the filter stays at 3.
        waitForTask(m_model->toggleUpdatedWithinDays(2)); // refused
        QCOMPARE(m_model->updatedWithinDays(), std::optional<qint64>(3));
        // The same span again takes the filter off.
        waitForTask(m_model->toggleUpdatedWithinDays(3));
        QVERIFY(!m_model->updatedWithinDays());
    }

    void staleAnswersDropped_data()
    {
        QTest::addColumn<bool>("history");
        QTest::newRow("preview page 2 after page 3") << false;
        QTest::newRow("history page 2 after page 3") << true;
    }
    void staleAnswersDropped()
    {
        QFETCH(bool, history);
        activate(user());
        // A page size of 4 splits the 12 buyers into three pages, so the preview has a page 3 as
        // the history does.
        if (history)
            waitForTask(m_model->setTab(OrderRemarkBatchTab::history));
        else
            waitForTask(m_model->changePreviewPageSize(4));
        // Holds back the next answer on the route, the one for page 2, so that it arrives after
        // the answer for page 3.
        m_backend.scriptCall(history ? kBatchPath : kTagPath, {{}, std::nullopt, 400});
        // Both are started before either is waited for, as when a user clicks twice in a row. The
        // slow one then ends last and would overwrite page 3 if its answer were taken.
        auto slow = history ? m_model->changeHistoryPage(2) : m_model->changePreviewPage(2);
        auto fast = history ? m_model->changeHistoryPage(3) : m_model->changePreviewPage(3);
        waitForTask(std::move(fast));
        waitForTask(std::move(slow));
        if (history) {
            QCOMPARE(m_model->historyPageIndex(), 3);
            // 21 opens the third page of ten. The loading mark must be off too, although one of
            // the two answers was thrown away.
            QCOMPARE(m_model->shownBatches().first().toMap().value(u"number"_s).toString(), u"21"_s);
            QVERIFY(!m_model->isLoadingBatches());
        } else {
            QCOMPARE(m_model->previewPageIndex(), 3);
            // 9 opens the third page of four.
            QCOMPARE(m_model->previewRows().first().orderNumber, u"9"_s);
            QVERIFY(!m_model->isLoadingPreview());
        }
    }

    // ---- the run ----

    void runWritesComposedRemarks()
    {
        activate(user());
        makeReady();
        // Adds the count to the default fields, so the written remark shows the choice made on the
        // page.
        m_model->toggleField(RemarkField::orderCount);
        runToEnd();
        QCOMPARE(m_executor->snapshots.size(), 1);
        const auto &entries = m_executor->snapshots.first().remarkMap;
        // The whole batch is handed over, not just the 10 rows of the preview page.
        QCOMPARE(entries.size(), 12);
        QCOMPARE(entries.first().remark, u"买家1 #1 x2"_s);
        // Name, remark and address of one entry together: the wrong id here would write to nobody
        // or to someone else.
        QCOMPARE(entries.first().buyer, u"rb-1"_s);
        QCOMPARE(entries.first().platform, u"tiktok"_s);
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::finished);
        QVERIFY(m_notices.contains(u"success:订单备注执行完成"_s));
        QVERIFY(m_model->run()->isPresented);
        verifyReleased();
    }

    void resultTable_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("buyers");
        QTest::addColumn<qint64>("unknown");
        QTest::addColumn<QStringList>("itemStatuses");
        QTest::addColumn<QString>("message");
        QTest::addColumn<MerchantRemarkExecutionStage>("stage");
        QTest::addColumn<qint64>("processed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reasons"); // empty/notFound/other
        const auto finished = MerchantRemarkExecutionStage::finished;
        const auto failed = MerchantRemarkExecutionStage::failed;
        // The status is matched without regard to capitals and outer spaces. A completed run that
        // counts no buyers means all 12, and a missing message is built from the numbers.
        QTest::newRow("capitals and blank") << u"COMPLETED "_s << qint64(0) << qint64(0) << QStringList() << QString() << finished
                                            << qint64(12) << u"已处理 12/12 位买家"_s << u"0/0/0"_s;
        // More buyers than were handed over is cut to 12, so a dialog does not read 15/12.
        QTest::newRow("buyers above entries") << u"completed"_s << qint64(15) << qint64(0) << QStringList() << u"好"_s << finished
                                              << qint64(12) << u"好"_s << u"0/0/0"_s;
        // Below zero counts as 0, unlike a plain 0, which means the whole batch for a completed
        // run.
        QTest::newRow("negative buyers") << u"completed"_s << qint64(-1) << qint64(0) << QStringList() << QString() << finished
                                         << qint64(0) << u"已处理 0/12 位买家"_s << u"0/0/0"_s;
        // One order of unknown outcome is enough to turn a completed run into a failed one, and
        // the message asks for a check in place of the executor's cheerful one.
        QTest::newRow("unknown orders") << u"completed"_s << qint64(12) << qint64(1) << QStringList() << u"好"_s << failed
                                        << qint64(12) << OrderRemarkViewModel::unconfirmedMessage << u"0/0/0"_s;
        // The item statuses are matched without regard to capitals too, and one unknown item
        // weighs as much as the count in the summary.
        QTest::newRow("unknown item") << u"completed"_s << qint64(12) << qint64(0) << QStringList{u"RESULT_UNKNOWN"_s} << u"好"_s
                                      << failed << qint64(12) << OrderRemarkViewModel::unconfirmedMessage << u"0/0/0"_s;
        // The reasons are counted from the items: one without id, one not found and one other. The
        // updated item adds to none of them.
        QTest::newRow("partial without message") << u"partial"_s << qint64(12) << qint64(0)
                                                 << QStringList{u"not_found"_s, u"empty_buyer_id"_s, u"update_error"_s, u"updated"_s}
                                                 << QString() << failed << qint64(12)
                                                 << u"商家平台返回未知终态“partial”，请先核对订单备注结果"_s << u"1/1/1"_s;
        // The unknown outcome speaks louder than the executor's own message, which is replaced.
        QTest::newRow("partial with an unknown outcome") << u"partial"_s << qint64(12) << qint64(1) << QStringList{u"result_unknown"_s}
                                                         << u"部分订单备注未完成，请在 Seller Center 核对"_s << failed << qint64(12)
                                                         << OrderRemarkViewModel::unconfirmedMessage << u"0/0/0"_s;
        // A stopped run gets a text with its numbers, whatever the executor sent along.
        QTest::newRow("stopped") << u"cancelled"_s << qint64(5) << qint64(0) << QStringList() << u"x"_s
                                 << MerchantRemarkExecutionStage::cancelled << qint64(5) << u"已按请求停止，已处理 5/12 位买家"_s << u"0/0/0"_s;
        // The seller centre stopped the run: headed as stopped, its reason under the title.
        QTest::newRow("seller centre signed out") << u"signed_out"_s << qint64(3) << qint64(0) << QStringList() << QString()
                                                  << MerchantRemarkExecutionStage::cancelled << qint64(3)
                                                  << MerchantRemarkUnavailableExecutor::signedOutText(3, 12) << u"0/0/0"_s;
        // An unknown item would make other runs fail. Here the stop stays the heading, since the
        // reason for it is known.
        QTest::newRow("seller centre shows another shop") << u"shop_changed"_s << qint64(4) << qint64(1) << QStringList{u"result_unknown"_s}
                                                          << MerchantRemarkUnavailableExecutor::shopChangedText(4, 12)
                                                          << MerchantRemarkExecutionStage::cancelled << qint64(4)
                                                          << MerchantRemarkUnavailableExecutor::shopChangedText(4, 12) << u"0/0/0"_s;
        QTest::newRow("risk") << u"risk_blocked"_s << qint64(2) << qint64(0) << QStringList() << QString() << failed << qint64(2)
                              << u"商家平台触发风险控制，任务已停止；已处理 2/12 位买家"_s << u"0/0/0"_s;
    }
    void resultTable()
    {
        QFETCH(QString, status);
        QFETCH(qint64, buyers);
        QFETCH(qint64, unknown);
        QFETCH(QStringList, itemStatuses);
        QFETCH(QString, message);
        QFETCH(MerchantRemarkExecutionStage, stage);
        QFETCH(qint64, processed);
        QFETCH(QString, text);
        QFETCH(QString, reasons);
        activate(user());
        makeReady();
        MerchantRemarkExecutionResult result{status, {}, {}, message, {}, std::nullopt, std::nullopt};
        result.summary.buyers = buyers;
        result.summary.unknownOrders = unknown;
        // All items share the buyer "b" because the counting looks at the statuses alone.
        for (const QString &s : itemStatuses)
            result.results << MerchantRemarkItemResult{u"b"_s, std::nullopt, s, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        m_executor->result = result;
        runToEnd();
        const MerchantRemarkExecutionProgress &p = *m_model->run()->progress;
        QCOMPARE(p.stage, stage);
        QCOMPARE(p.completedBuyers, processed);
        // The total stays at the 12 handed over, whatever number the result claims.
        QCOMPARE(p.totalBuyers, qint64(12));
        QCOMPARE(p.message, text);
        QCOMPARE(u"%1/%2/%3"_s.arg(p.failureReasons.emptyBuyerId).arg(p.failureReasons.notFound).arg(p.failureReasons.other), reasons);
        // error is filled for a failed stage alone, so a stopped or finished run leaves no red
        // line.
        QCOMPARE(m_model->run()->error, stage == MerchantRemarkExecutionStage::failed ? text : QString());
        const QVariantMap dialog = m_model->run()->dialog();
        QCOMPARE(dialog.value(u"title"_s).toString(), OrderRemarkRules::stageHeader(p).title);
        if (stage == MerchantRemarkExecutionStage::cancelled) {
            QCOMPARE(dialog.value(u"title"_s).toString(), u"订单备注已停止"_s);
            QCOMPARE(dialog.value(u"message"_s).toString(), text);
        }
        verifyReleased();
    }

    // The executor's step message is a text of its own inside the step line, looked up as such;
    // a message that already counts the buyers stands alone, never "2/40 buyers done · 2/40 buyers".
    void stepLineIsLookedUpPartByPart_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("english");
        // The text already holds "2/40", so no second count is added.
        QTest::newRow("buyers done") << MerchantRemarkUnavailableExecutor::processedText(2, 40) << u"已处理 2/40 个买家"_s
                                     << u"2/40 buyers done"_s;
        // This one carries just the seconds, so the count is put behind it. In another language
        // the two parts are looked up apart and joined again.
        const QString waiting = MerchantRemarkUnavailableExecutor::waitingText(u"小美"_s, 5);
        QTest::newRow("waiting for a buyer") << waiting << waiting + u" · 2/40 位买家"_s
                                             << u"Waiting for the answer for buyer “小美”: 5 s so far · 2/40 buyers"_s;
    }
    void stepLineIsLookedUpPartByPart()
    {
        QFETCH(QString, message);
        QFETCH(QString, line);
        QFETCH(QString, english);
        OrderRemarkRules::StepInputs in;
        in.isExecuting = true;
        in.progress = MerchantRemarkExecutionProgress{MerchantRemarkExecutionStage::executing, 40, 2, 2, message, {}, {}};
        const QString shown = OrderRemarkRules::executionStepStatusText(in);
        QCOMPARE(shown, line);
        QCOMPARE(LocalizationCatalog::shared().text(shown, u"en"_s), english);
        // Japanese is included although it shares characters with Chinese: this very word must not
        // remain there either.
        for (const QString &language : {u"th"_s, u"en"_s, u"ja"_s})
            QVERIFY(!LocalizationCatalog::shared().text(shown, language).contains(u"等待"_s));
        QVERIFY(!LocalizationCatalog::shared().text(shown, u"th"_s).contains(u"已处理"_s));
    }

    // A failed run says its failure once, and names the buyers it did not complete with the
    // seller centre's own words.
    void runDialogSaysEachLineOnceAndNamesRefusedBuyers()
    {
        activate(user());
        makeReady();
        // A mixed run with a reason tally to go with it. The last number marks an outcome not
        // known, in line with Bo below.
        MerchantRemarkExecutionSummary summary{12, 3, 1, 0, 3, 0, 1};
        const auto item = [](const QString &name, const QString &status, const std::optional<QString> &reason,
                             std::optional<qint64> matched, std::optional<qint64> updated) {
            return MerchantRemarkItemResult{name, name, status, reason, matched, updated, std::nullopt};
        };
        // One buyer of each kind: written, not found, refused in the seller centre's words, and
        // unknown. The name with tags in it must come through as plain characters.
        m_executor->result = MerchantRemarkExecutionResult{
            u"partial"_s, summary, {0, 1, 2}, u"部分订单备注未完成，请在 Seller Center 核对"_s,
            {item(u"小美"_s, u"updated"_s, u""_s, 1, 1), item(u"<b>阿强</b>"_s, u"not_found"_s, u""_s, 0, 0),
             item(u"Lina"_s, u"update_error"_s, u"Remark too long for this order"_s, 1, 0),
             item(u"Bo"_s, u"result_unknown"_s, u"业务服务返回了无法识别的订单备注结果"_s, std::nullopt, std::nullopt)},
            std::nullopt, std::nullopt};
        runToEnd();
        const QVariantMap dialog = m_model->run()->dialog();
        // Bo's unknown outcome decides the error line. The message stays empty so that the same
        // sentence does not stand there twice, and the executor's own text has a field to itself.
        QCOMPARE(dialog.value(u"error"_s).toString(), OrderRemarkViewModel::unconfirmedMessage);
        QCOMPARE(dialog.value(u"message"_s).toString(), QString());
        QCOMPARE(dialog.value(u"resultMessage"_s).toString(), u"部分订单备注未完成，请在 Seller Center 核对"_s);
        QStringList rows;
        // Flattened to "buyer|reason|own", where own tells a reason in the app's words from one
        // passed on as received.
        for (const QVariant &row : dialog.value(u"unfinished"_s).toList()) {
            const QVariantMap map = row.toMap();
            rows << map.value(u"buyer"_s).toString() + u'|' + map.value(u"reason"_s).toString() + u'|'
                        + (map.value(u"own"_s).toBool() ? u"own"_s : u"theirs"_s);
        }
        // The outcome to check first, then the refusals in run order.
        QCOMPARE(rows, (QStringList{u"Bo|"_s + OrderRemarkRules::unknownOutcomeReason + u"|own"_s, u"<b>阿强</b>|未找到订单|own"_s,
                                    u"Lina|Remark too long for this order|theirs"_s}));
        QCOMPARE(dialog.value(u"unfinishedMore"_s).toString(), QString());
        // The one buyer to check after many refusals is listed, not folded into "more".
        int more = 0;
        // Eleven refusals and then two to check make 13, more than the 8 places asked for.
        QList<MerchantRemarkItemResult> many(11, item(u"x"_s, u"not_found"_s, std::nullopt, 0, 0));
        many << item(u"late"_s, u"result_unknown"_s, std::nullopt, std::nullopt, std::nullopt)
             << item(u"later"_s, u"waiting"_s, std::nullopt, 0, 0);
        const QVariantList listed = OrderRemarkRules::unfinishedBuyers(many, 8, &more);
        QCOMPARE(listed.size(), 8);
        QCOMPARE(listed.at(0).toMap().value(u"buyer"_s).toString(), u"late"_s);
        // "waiting" belongs with the outcomes to check and so moves up with "late", both before
        // the refusals and in their own order.
        QCOMPARE(listed.at(1).toMap().value(u"buyer"_s).toString(), u"later"_s);
        QCOMPARE(listed.at(2).toMap().value(u"buyer"_s).toString(), u"x"_s);
        // 13 less the 8 listed.
        QCOMPARE(more, 5);
        verifyReleased();
    }

    // A write whose answer never came is said to be unknown, whatever the browser said; a refusal
    // keeps the seller centre's words. A run that wrote some orders ended with some not done.
    void unknownOutcomesAndPartialRunsSayWhatHappened()
    {
        // Four cases side by side: unknown with a browser's error, unknown without any reason,
        // waited out with the app's reason, and refused with a server's words.
        const QList<MerchantRemarkItemResult> results{
            {u"b5"_s, u"Budi5"_s, u"result_unknown"_s, u"Failed to fetch"_s, 0, 0, std::nullopt},
            {u"b6"_s, u"Bo6"_s, u"result_unknown"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            {u"b7"_s, u"Wan7"_s, u"waiting"_s, MerchantRemarkUnavailableExecutor::waitedOutReason, 0, 0, std::nullopt},
            {u"b29"_s, u"Budi29"_s, u"failed"_s, u"HTTP 500"_s, 0, 0, std::nullopt}};
        QStringList rows;
        // Passing no counter is allowed; the rest is then simply not told.
        for (const QVariant &row : OrderRemarkRules::unfinishedBuyers(results, OrderRemarkViewModel::unfinishedBuyerRows, nullptr)) {
            const QVariantMap map = row.toMap();
            rows << map.value(u"buyer"_s).toString() + u'|' + map.value(u"reason"_s).toString() + u'|'
                        + (map.value(u"own"_s).toBool() ? u"own"_s : u"theirs"_s);
        }
        const QString unknown = OrderRemarkRules::unknownOutcomeReason;
        QCOMPARE(rows, (QStringList{u"Budi5|"_s + unknown + u"|own"_s, u"Bo6|"_s + unknown + u"|own"_s,
                                    u"Wan7|"_s + MerchantRemarkUnavailableExecutor::waitedOutReason + u"|own"_s, u"Budi29|HTTP 500|theirs"_s}));

        // Failed with nothing written so far, hence the plain failure title in the danger colour.
        MerchantRemarkExecutionProgress progress{MerchantRemarkExecutionStage::failed, 40, 40, 40, QString(), {}, {}};
        progress.summary.unknownOrders = 1;
        QCOMPARE(OrderRemarkRules::stageHeader(progress).title, u"订单备注执行失败"_s);
        QCOMPARE(OrderRemarkRules::stageHeader(progress).tint, u"danger"_s);
        // Once orders were written, the same failed stage is headed as partly done and only warns.
        progress.summary.updatedOrders = 111;
        QCOMPARE(OrderRemarkRules::stageHeader(progress).title, OrderRemarkRules::partialTitle);
        QCOMPARE(OrderRemarkRules::stageHeader(progress).tint, u"warning"_s);
        // The stage goes first: a finished run is titled as done even with an unknown order in its
        // summary.
        progress.stage = MerchantRemarkExecutionStage::finished;
        QCOMPARE(OrderRemarkRules::stageHeader(progress).title, u"订单备注已完成"_s);
    }

    // The seller centre has one name in each language: every text that names it uses the name
    // its page goes by, never an English one beside it nor another word ("workbench").
    void sellerCentreHasOneNameInEachLanguage_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages()) {
            // Simplified Chinese is the language the keys are written in, so there is no
            // translation to check.
            if (code != u"zh-Hans")
                QTest::newRow(qPrintable(code)) << code;
        }
    }
    void sellerCentreHasOneNameInEachLanguage()
    {
        QFETCH(QString, code);
        const LocalizationCatalog &catalog = LocalizationCatalog::shared();
        // What this language calls the seller centre becomes the measure for the other texts.
        const QString name = catalog.text(u"商家后台"_s, code);
        const QHash<QString, QString> &texts = catalog.catalog(code);
        QStringList named;
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            // "工作台" is the seller centre too: the shop binding's note, the comment-cookie test's.
            if (it.key().contains(u"Seller Center"_s) || it.key().contains(u"商家后台"_s) || it.key().contains(u"工作台"_s)
                || it.key().startsWith(u"请打开后台"_s) || it.key() == u"查看后台"_s)
                named << it.key();
        }
        // Keeps the loop below from passing on an empty list, should the keys be worded
        // differently one day.
        QVERIFY(named.size() > 30);
        for (const QString &key : std::as_const(named)) {
            const QString shown = catalog.text(key, code);
            // Capitals are ignored, as the name may stand inside a sentence.
            QVERIFY2(shown.contains(name, Qt::CaseInsensitive), qPrintable(key + u" → "_s + shown));
        }
        // Goes over all texts of the language, including those whose key does not name the seller
        // centre, unless the English name is the language's own.
        for (const QString &shown : texts) {
            if (!name.contains(u"Seller Center"_s, Qt::CaseInsensitive))
                QVERIFY2(!shown.contains(u"Seller Center"_s, Qt::CaseInsensitive), qPrintable(shown));
        }
    }

    void runOutcomeTextsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void runOutcomeTextsInEveryLanguage()
    {
        QFETCH(QString, code);
        static const QRegularExpression ideograph(u"[\\x{4e00}-\\x{9fff}]"_s);
        const LocalizationCatalog &catalog = LocalizationCatalog::shared();
        // Where the language has its own word for the seller centre, a buyer's reason names it so,
        // not half in English.
        const bool ownWord = !catalog.text(u"商家后台"_s, code).contains(u"seller"_s, Qt::CaseInsensitive);
        // Any text that tells how a write ended belongs here. The other shop's reason comes twice,
        // without and with a name, because the two are looked up differently.
        for (const QString &key : {OrderRemarkRules::unknownOutcomeReason, OrderRemarkRules::partialTitle,
                                   MerchantRemarkUnavailableExecutor::signedOutAfterWriteReason,
                                   MerchantRemarkUnavailableExecutor::otherShopReason(QString()),
                                   MerchantRemarkUnavailableExecutor::otherShopReason(u"店铺 A"_s),
                                   MerchantRemarkUnavailableExecutor::interruptedReason,
                                   MerchantRemarkUnavailableExecutor::resentReason,
                                   MerchantRemarkUnavailableExecutor::waitedOutReason,
                                   MerchantRemarkUnavailableExecutor::withoutTaskReason}) {
            const QString shown = catalog.text(key, code);
            QVERIFY(!shown.isEmpty());
            // The source language shows the key itself.
            if (code == u"zh-Hans") {
                // The shop's name comes without the marks that keep it apart from the words around it.
                QCOMPARE(shown, QString(key).remove(QChar(0x2068)).remove(QChar(0x2069)));
                continue;
            }
            // The same text back would mean that the catalog has no entry for it.
            QVERIFY2(shown != key, qPrintable(key));
            // The shop's own name is taken out first, since its characters are meant to stay.
            // Japanese is left out for its shared characters.
            QVERIFY2(code == u"ja" || !QString(shown).remove(u"店铺 A"_s).contains(ideograph), qPrintable(shown));
            // An outcome to check or a run partly done must not read like a plain failure.
            QVERIFY(shown != catalog.text(u"订单备注执行失败"_s, code));
            QVERIFY2(!ownWord || !shown.contains(u"seller centre"_s, Qt::CaseInsensitive), qPrintable(shown));
        }
        // The exact words are held for two languages; the others have just to pass the general
        // checks above.
        if (code == u"en") {
            QCOMPARE(catalog.text(OrderRemarkRules::unknownOutcomeReason, code), u"The answer never came: check in the seller centre before any retry"_s);
            QCOMPARE(catalog.text(OrderRemarkRules::partialTitle, code), u"Order remarks finished, some not done"_s);
            // The shop's name as the seller centre gave it, inside the translated words.
            QCOMPARE(catalog.text(MerchantRemarkUnavailableExecutor::otherShopReason(u"店铺 A"_s), code),
                     u"The seller centre switched to the shop “店铺 A” around this write: the remark may have gone to that shop; "
                     "check in the seller centre before any retry"_s);
        }
        if (code == u"th")
            QCOMPARE(catalog.text(OrderRemarkRules::partialTitle, code), u"เขียนหมายเหตุเสร็จแล้ว บางรายการยังไม่สำเร็จ"_s);
    }

    void releasedOnEveryFailure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The three rows fail at different points: after an empty read, during the read, and after
        // the hand-over. The same release has to follow each.
        QTest::newRow("empty batch") << u"empty"_s << OrderRemarkViewModel::emptyBatchMessage;
        QTest::newRow("fetch error") << u"fetch"_s << u"服务器开小差"_s;
        QTest::newRow("executor error") << u"executor"_s << u"请先打开 TikTok Seller Center 并完成登录"_s;
    }
    void releasedOnEveryFailure()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        activate(user());
        makeReady();
        // Scripted after activation and makeReady, so the answer meets the run's read and not the
        // preview's.
        if (kind == u"empty")
            m_backend.script(kTagPath, FakeBackend::ok(QJsonObject{{u"list"_s, QJsonArray{}}, {u"total"_s, 0}}));
        else if (kind == u"fetch")
            m_backend.script(kTagPath, FakeBackend::fail(500, message));
        else
            m_executor->error = message;
        runToEnd();
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::failed);
        QCOMPARE(m_model->run()->error, message);
        // The error in the dialog and the notice carry the same text.
        QCOMPARE(m_notices.last(), u"error:"_s + message);
        verifyReleased();
    }

    // Goes through the reasons a start is turned down, one after the other, and checks that a
    // refused start leaves neither gate nor busy mark behind.
    void startRefusals()
    {
        activate(user());
        // A draft needs no ready shop. Readiness is checked at the start, since the shop may
        // change in between.
        auto draft = m_model->makeExecutionDraft();
        QVERIFY(draft);
        m_model->startExecution(*draft); // no ready shop
        QCOMPARE(m_notices.last(), u"error:"_s + OrderRemarkViewModel::staleShopMessage);
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
        makeReady();
        // The same name under another key is another shop, so readiness must be lost.
        m_executor->shown = MerchantRemarkShopIdentity{u"Nimbrel Shop"_s, u"another-key"_s};
        m_model->refreshWorkbenchReadiness();
        QVERIFY(!m_model->readyShopIdentity());
        makeReady();
        draft->updatedWithinDays = 3; // stale: silently ignored
        m_notices.clear();
        m_model->startExecution(*draft);
        QVERIFY(!m_model->run()->isExecuting);
        QVERIFY(m_notices.isEmpty());
        // Occupies the shared gate as a login or logout would.
        const auto transition = MerchantRemarkExecutionGate::shared().beginAccountTransition();
        QVERIFY(transition);
        m_model->startExecution(*m_model->makeExecutionDraft());
        // Given back before the checks, so that a failing one cannot leave the gate shut for later
        // tests.
        MerchantRemarkExecutionGate::shared().finish(*transition);
        QCOMPARE(m_notices.last(), u"error:"_s + OrderRemarkViewModel::gateBusyMessage);
        QVERIFY(!m_registry->isBusy(user(), OrderRemarkPlatform::tiktok));
    }

    void runHoldsGateAndBusyMark()
    {
        activate(user());
        makeReady();
        m_executor->hold = true;
        m_model->startExecution(*m_model->makeExecutionDraft());
        // Waits until the run is past its reads and inside the executor; the stop below then goes
        // to the executor and not to the preparation.
        QTRY_VERIFY(m_executor->entered);
        QVERIFY(MerchantRemarkExecutionGate::shared().isRemarkExecutionActive());
        QVERIFY(m_registry->isBusy(user(), OrderRemarkPlatform::tiktok));
        // Another page's shop change is refused while the run works the session.
        QVERIFY_THROWS_EXCEPTION(MerchantRemarkSessionError, m_registry->createSession(user(), OrderRemarkPlatform::tiktok));
        // The page refuses by returning false and a notice, while the registry above throws.
        QVERIFY(!m_model->selectShop(u"legacy"_s));
        QCOMPARE(m_notices.last(), u"info:"_s + OrderRemarkViewModel::waitForTaskMessage);
        // Logging out is refused by the gate with its message.
        const int toasts = AppToastCenter::shared().shownCount();
        waitForTask(m_app->logout());
        QVERIFY(m_app->isSignedIn());
        QCOMPARE(AppToastCenter::shared().shownCount(), toasts + 1);
        QCOMPARE(AppToastCenter::shared().text(), u"订单一键备注任务正在进行，请先停止并等待任务结束后再退出登录"_s);
        // A stop after the hand-over goes to the executor.
        m_model->cancelExecution();
        QVERIFY(m_executor->cancelRequested);
        // Set up after the stop and still in time, as the held run cannot end before the release.
        QSignalSpy ended(m_model.get(), &OrderRemarkViewModel::executionEnded);
        Q_EMIT m_executor->release.released();
        QVERIFY(ended.wait(scaledWaitMs(5000)));
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::cancelled);
        QCOMPARE(m_model->run()->progress->message, OrderRemarkViewModel::cancelledMessage);
        verifyReleased();
    }

    void stopBeforeHandOver()
    {
        activate(user());
        makeReady();
        // Delays the run's first tag read, so the stop falls while the buyers are still being
        // read.
        m_backend.scriptCall(kTagPath, {{}, std::nullopt, 300});
        QSignalSpy ended(m_model.get(), &OrderRemarkViewModel::executionEnded);
        m_model->startExecution(*m_model->makeExecutionDraft());
        // Follows the start at once, with no turn of the event loop between them.
        m_model->cancelExecution();
        QVERIFY(ended.wait(scaledWaitMs(5000)));
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::cancelled);
        QCOMPARE(m_model->run()->progress->message, OrderRemarkViewModel::cancelledMessage);
        // The stop's own notice is the last; the quiet end adds none.
        QCOMPARE(m_notices.last(), u"info:正在取消备注数据准备"_s);
        QVERIFY(m_executor->snapshots.isEmpty());
        verifyReleased();
    }

    void twoDeferredSwitchesLeaveTheLast()
    {
        activate(user());
        makeReady();
        m_executor->hold = true;
        m_model->startExecution(*m_model->makeExecutionDraft());
        QTRY_VERIFY(m_executor->entered);
        // With a run under way the activation ends at once, keeping the user and noting the new
        // one. A second call replaces the first, so other-1 is skipped.
        waitForTask(m_model->activate(u"other-1"_s, m_app->makeAPIClient()));
        waitForTask(m_model->activate(u"other-2"_s, m_app->makeAPIClient()));
        QCOMPARE(m_notices.last(), u"info:"_s + OrderRemarkViewModel::stoppingBeforeSwitchMessage);
        QCOMPARE(m_model->currentUserId(), user());
        QCOMPARE(m_model->pendingUserId(), u"other-2"_s);
        // Looks at the gate at the moment the new user appears. It must still be held then, so
        // that no other task starts between the end of the run and the switch.
        bool gateHeldAtSwitch = false;
        connect(m_model.get(), &OrderRemarkViewModel::changed, m_model.get(), [&] {
            if (m_model->currentUserId() == u"other-2"_s && !gateHeldAtSwitch)
                gateHeldAtSwitch = MerchantRemarkExecutionGate::shared().isOccupied();
        });
        QSignalSpy ended(m_model.get(), &OrderRemarkViewModel::executionEnded);
        Q_EMIT m_executor->release.released();
        QVERIFY(ended.wait(scaledWaitMs(5000)));
        QCOMPARE(m_model->currentUserId(), u"other-2"_s);
        QVERIFY(gateHeldAtSwitch);
        // The result belongs to the former user, so its dialog is not shown to the next one.
        QVERIFY(!m_model->run()->isPresented);
        QVERIFY(!m_model->hasPendingAccountActivation());
        // Held through the switch and freed after it, by the time executionEnded is seen.
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
    }

    // ---- shops ----

    void removingAShopDeletesItsLogin()
    {
        activate(user());
        const MerchantRemarkSessionKey first = m_registry->activeKey(user(), OrderRemarkPlatform::tiktok);
        m_registry->saveBinding(m_shop, first);
        // Two bound shops, with the first selected again, so that the removed one is not the one
        // open.
        const MerchantRemarkSessionKey second = m_registry->createSession(user(), OrderRemarkPlatform::tiktok);
        m_registry->saveBinding(MerchantRemarkShopIdentity{u"Second"_s, u"k2"_s}, second);
        QVERIFY(m_model->selectShop(first.localSessionID));
        waitForTask(m_model->removeShop(second.localSessionID));
        // The login goes by the key of the removed shop's own session.
        QCOMPARE(m_removedData, QList<MerchantRemarkSessionKey>{second});
        QCOMPARE(m_notices.last(), u"success:已移除本机店铺及其登录信息"_s);
        QVERIFY(m_executor->cleared.isEmpty()); // the open shop keeps its login
        QVERIFY(!m_model->shops()->isWorking());
    }

    void reauthorizeClearsOnlyAfterSelection()
    {
        activate(user());
        makeReady();
        // An unknown id has to fail before anything is closed or cleared, or the active shop would
        // lose its login to a mistaken call.
        waitForTask(m_model->reauthorizeShop(u"no-such-shop"_s));
        QVERIFY(m_executor->cleared.isEmpty());
        QVERIFY(m_executor->closed.isEmpty());
        QCOMPARE(m_notices.last(), u"error:本机店铺记录不存在，请重新添加店铺"_s);
        // The binding is still there after the refusal.
        QVERIFY(m_registry->identity(m_registry->activeKey(user(), OrderRemarkPlatform::tiktok)));
        waitForTask(m_model->reauthorizeShop(u"legacy"_s));
        QCOMPARE(m_executor->cleared, QStringList{user() + u"/tiktok"_s});
        QCOMPARE(m_notices.last(), u"info:已清除当前店铺会话，请重新登录"_s);
        // The shop stays in the list, marked for a new login.
        QVERIFY(m_model->shops()->savedShops().first().requiresLogin);
    }

    void regionChangeClearsTheChangedShopsLogin_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("another shop") << false;
        QTest::newRow("the active shop") << true;
    }
    // The changed shop's login goes; the shop stays, under its name, marked for a new login, also
    // once the merchant switches to another shop before signing in. The selected one's seller
    // centre opens for that login.
    void regionChangeClearsTheChangedShopsLogin()
    {
        QFETCH(bool, active);
        activate(user());
        // The region is changed on a Shopee session, so the keys below are taken after this
        // switch.
        waitForTask(m_model->setPlatform(OrderRemarkPlatform::shopee));
        const MerchantRemarkSessionKey first = m_registry->activeKey(user(), OrderRemarkPlatform::shopee);
        m_registry->saveBinding(m_shop, first);
        const MerchantRemarkSessionKey second = m_registry->createSession(user(), OrderRemarkPlatform::shopee);
        m_registry->saveBinding(MerchantRemarkShopIdentity{u"Second"_s, u"k2"_s}, second);
        QVERIFY(m_model->selectShop(first.localSessionID));
        // The switch of platform has closed TikTok's workbench; emptied so that the check further
        // down sees this change alone.
        m_executor->closed.clear();
        const MerchantRemarkSessionKey changed = active ? first : second;
        const qsizetype opened = m_executor->opened.size();
        // Trimmed and put in capitals, " my " is stored as "MY".
        m_model->setShopRegion(changed.localSessionID, u" my "_s);
        // The change goes on in the background after the call returns.
        QTRY_VERIFY(!m_model->shops()->isRegionChangeRunning());
        QCOMPARE(m_registry->region(changed), u"MY"_s);
        // Looks the shop up afresh at each call, as its mark changes during the test. An empty
        // result means that the shop is gone.
        const auto profileOf = [this](const MerchantRemarkSessionKey &key) {
            for (const MerchantShopProfile &profile : m_registry->shops(user(), OrderRemarkPlatform::shopee)) {
                if (profile.id == key.localSessionID)
                    return std::optional<MerchantShopProfile>(profile);
            }
            return std::optional<MerchantShopProfile>();
        };
        QCOMPARE(profileOf(changed)->identity.shopName, active ? m_shop.shopName : u"Second"_s);
        QVERIFY(profileOf(changed)->requiresLogin);
        if (active) {
            // The active shop's login is cleared through the executor, which has it open.
            QCOMPARE(m_executor->cleared, QStringList{user() + u"/shopee"_s});
            QCOMPARE(m_notices.last(), u"info:已切换到 MY 站点，请完成商家登录"_s);
            QCOMPARE(m_executor->opened.size(), opened + 1);
            QCOMPARE(m_executor->opened.last(), user() + u"/shopee"_s);
            // Another shop before signing in: the changed one stays with its login marked.
            QVERIFY(m_model->selectShop(second.localSessionID));
            // Switching away must not count the shop as given up and queue it for removal.
            QCOMPARE(m_registry->pendingRemovals(), 0);
            QVERIFY(profileOf(changed) && profileOf(changed)->requiresLogin);
            QVERIFY(m_model->selectShop(first.localSessionID));
        } else {
            // The other shop is not open, so its website data is deleted by key and the executor
            // stays untouched.
            QCOMPARE(m_removedData, QList<MerchantRemarkSessionKey>{second});
            QVERIFY(m_executor->cleared.isEmpty());
            QVERIFY(m_executor->closed.isEmpty());
            QVERIFY(m_registry->identity(first)); // the open shop stays bound
        }
        // The two ways of clearing added up, so the check after the repeated call fits both rows.
        const qsizetype cleared = m_executor->cleared.size() + m_removedData.size();
        m_model->setShopRegion(changed.localSessionID, u"My"_s); // same region: nothing
        QVERIFY(!m_model->shops()->isRegionChangeRunning());
        QCOMPARE(m_executor->cleared.size() + m_removedData.size(), cleared);
    }
    // ---- reaching the page ----

    void developmentMenuOnly_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("opens");
        QTest::newRow("development") << u"development"_s << true;
        QTest::newRow("production") << u"production"_s << false;
    }
    void developmentMenuOnly()
    {
        QFETCH(QString, environment);
        QFETCH(bool, opens);
        // Acts on the whole process, which is why it is taken off again at the end.
        BundleInfo::setOverrideForTesting(QVariantMap{{u"NimbrelEnvironment"_s, environment}});
        NavigationState navigation;
        navigation.navigate(AppRoute::orderRemark); // the ordinary navigation always refuses
        QCOMPARE(navigation.selectedRoute(), AppRoute::dashboard);
        AppShellController shell;
        shell.setNavigationState(&navigation);
        shell.navigate(u"orderRemark"_s);
        // The shell is the way in, and only in development. In production the route stays where
        // the refused call above left it.
        QCOMPARE(navigation.selectedRoute(), opens ? AppRoute::orderRemark : AppRoute::dashboard);
        // A way in that works must also be listed, and a closed one must not show in the sidebar.
        bool listed = false;
        for (const QVariant &element : shell.sidebarElementList())
            listed = listed || element.toMap().value(u"route"_s).toString() == u"orderRemark"_s;
        QCOMPARE(listed, opens);
        BundleInfo::setOverrideForTesting(std::nullopt);
    }

    // ---- the page drawn ----

    void pageDrawnInEveryLanguage()
    {
        // Qt wants the style chosen before the first Controls type is loaded, so this comes before
        // the component.
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        NavigationState navigation;
        PageActivationState activation;
        m_model->setAppState(m_app.get());
        m_model->setPageActivation(&activation);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/orderremark/OrderRemarkView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The properties are given at creation, so that the first bindings already see them.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())},
             {u"navigationState"_s, QVariant::fromValue(&navigation)},
             {u"activation"_s, QVariant::fromValue(&activation)},
             {u"viewModel"_s, QVariant::fromValue(m_model.get())}}));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(page);
        QQuickWindow window;
        window.setColor(QColor(245, 246, 248));
        // This makes the page part of the scene and no more; the unique_ptr above still owns it.
        page->setParentItem(window.contentItem());
        const QSize size = ShellArea::page(ShellArea::defaultWindow);
        window.resize(size);
        page->setSize(size);
        window.show();
        // Becoming active is what makes the page load. The lines that follow wait for the rows and
        // for both loading marks to go off.
        activation.setActive(true);
        QTRY_VERIFY(m_model->previewRows().size() == 10 && !m_model->isLoadingPreview() && !m_model->isLoadingBatches());
        makeReady();

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/orderremark"_s;
        QVERIFY(QDir().mkpath(folder));
        // Faults are gathered and judged at the end, so the pictures of all states and languages
        // are saved even when one does not fit.
        QStringList faults;
        // With the dialog up, its own card is what must fit.
        auto drawAll = [&](const QString &state) {
            QQuickItem *checked = page;
            if (m_model->run()->isPresented)
                checked = page->findChild<QQuickItem *>(u"orderRemarkExecutionDialog"_s);
            QVERIFY(checked);
            // Drawn once the overlay and the run button have finished fading.
            auto *modal = page->findChild<QQuickItem *>(u"orderRemarkExecutionModal"_s);
            auto *run = page->findChild<QQuickItem *>(u"orderRemarkRunButton"_s);
            QVERIFY(modal && run);
            // A picture taken during a fade would differ from run to run.
            QTRY_COMPARE(modal->opacity(), m_model->run()->isPresented ? 1.0 : 0.0);
            QTRY_VERIFY(!run->isEnabled() || run->opacity() == 1.0);
            // At the smallest window and at a large one; the rest of the test goes on at the large one.
            for (const QSize shown : {ShellArea::page(ShellArea::smallestWindow), size}) {
                window.resize(shown);
                page->setSize(shown);
                // Switches the language live on the same page. The last code stays set, so later
                // steps that need a certain language set it themselves.
                for (const QString &code : LocalizationCatalog::languages()) {
                    AppLocalization::shared().setCode(code);
                    const QImage picture = window.grabWindow();
                    QVERIFY(picture.save(folder + u"/orderremark-%1-%2x%3-%4.png"_s.arg(state).arg(shown.width()).arg(shown.height()).arg(code)));
                    for (const QString &fault : LayoutFit::faults(checked))
                        faults.append(u"%1 %2 %3x%4: %5"_s.arg(state, code).arg(shown.width()).arg(shown.height()).arg(fault));
                }
            }
        };
        drawAll(u"batches"_s);
        // A failed check inside the lambda leaves just the lambda, so the test has to ask here
        // whether to go on.
        if (QTest::currentTestFailed())
            return;

        // The confirmation, in the application's overlay above the page.
        QQmlComponent overlayComponent(&engine);
        // Built from a line of QML, as the overlay belongs to the application and not to the page.
        overlayComponent.setData("import QtQuick\nimport Nimbrel\nAppConfirmationOverlay { }", QUrl(u"qrc:/Nimbrel/RemarkConfirmation.qml"_s));
        std::unique_ptr<QObject> overlayObject(overlayComponent.create());
        auto *overlay = qobject_cast<QQuickItem *>(overlayObject.get());
        QVERIFY2(overlay, qPrintable(overlayComponent.errorString()));
        // Added after the page under the same parent, so it is painted above it.
        overlay->setParentItem(window.contentItem());
        overlay->setSize(size);
        m_model->confirmExecution();
        QTRY_VERIFY(AppConfirmationCenter::shared().hasRequest());
        auto *presentation = overlay->findChild<QQuickItem *>(u"confirmationPresentation"_s);
        auto *card = overlay->findChild<QQuickItem *>(u"confirmationCard"_s);
        QVERIFY(presentation && card);
        QTRY_COMPARE(presentation->opacity(), 1.0);
        // It opens with no button holding the keyboard; Tab walks the close mark, cancel and
        // "Start remarks" in reading order, and the ring on the filled button reads.
        QTRY_COMPARE(window.activeFocusItem(), overlay);
        for (const QString &name : {u"confirmationCloseButton"_s, u"confirmationCancelButton"_s, u"confirmationConfirmButton"_s}) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QVERIFY(window.activeFocusItem());
            QCOMPARE(window.activeFocusItem()->objectName(), name);
        }
        QCOMPARE(AppConfirmationCenter::shared().confirmTitle(), u"开始备注"_s);
        // Reads the drawn picture: the focus ring needs a contrast of at least 2 against both the
        // button's fill and the card around it.
        const FocusRingReading::Reading ring = FocusRingReading::read(&window, window.activeFocusItem());
        QVERIFY2(ring.againstFill >= 2.0 && ring.againstAround >= 2.0,
                 qPrintable(u"ring %1 beside fill %2 (%3) and card %4 (%5)"_s.arg(ring.ring.name(), ring.fill.name())
                                .arg(ring.againstFill)
                                .arg(ring.around.name())
                                .arg(ring.againstAround)));
        // A fourth Tab comes back to the close mark, so the focus does not leave the card for the
        // page underneath.
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem()->objectName(), u"confirmationCloseButton"_s);
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            QVERIFY(window.grabWindow().save(folder + u"/orderremark-confirmation-%1.png"_s.arg(code)));
            for (const QString &fault : LayoutFit::faults(card))
                faults.append(u"confirmation %1: %2"_s.arg(code, fault));
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        // Answers with no, so that no run starts from here; the runs below are started directly.
        AppConfirmationCenter::shared().cancel();
        QTRY_COMPARE(presentation->opacity(), 0.0);
        // Taken away before the next pictures, which show the page alone.
        overlayObject.reset();

        m_executor->hold = true;
        m_model->startExecution(*m_model->makeExecutionDraft());
        QTRY_VERIFY(m_executor->entered);
        drawAll(u"running"_s);
        QSignalSpy ended(m_model.get(), &OrderRemarkViewModel::executionEnded);
        // Cleared before the release, so that the later runs in this test pass through the
        // executor without waiting.
        m_executor->hold = false;
        MerchantRemarkExecutionSummary summary{12, 12, 12, 0, 0, 0, 0};
        m_executor->result = MerchantRemarkExecutionResult{u"completed"_s, summary, {}, u"订单备注已完成"_s, {}, std::nullopt, std::nullopt};
        Q_EMIT m_executor->release.released();
        QVERIFY(ended.wait(scaledWaitMs(5000)));
        drawAll(u"finished"_s);

        m_model->closeExecutionDialog();
        auto *runCard = page->findChild<QQuickItem *>(u"orderRemarkExecutionModal"_s)->findChild<QQuickItem *>(u"modalCard"_s);
        QVERIFY(runCard);
        // The height with little content, taken as the measure for the tall dialog below.
        const qreal shortCard = runCard->height();
        // The longest the dialog gets: 24 buyers not done, each with the seller centre's own words.
        MerchantRemarkExecutionSummary partial{30, 10, 9, 0, 24, 1, 0};
        MerchantRemarkFailureReasons reasons{0, 12, 12};
        // Filled up with dots to exactly 110 characters, long enough to wrap in the dialog.
        const QString refusal = u"The seller centre refused the remark: this order can no longer be edited as it was handed over."_s
                                    .leftJustified(110, u'.');
        QCOMPARE(refusal.size(), 110);
        QList<MerchantRemarkItemResult> notDone;
        // Odd buyers carry the long refusal; even ones carry no reason, so the app's text for an
        // order not found is shown instead.
        for (int i = 0; i < 24; ++i) {
            MerchantRemarkItemResult item;
            item.buyer = u"buyer_%1"_s.arg(i);
            item.buyerName = u"Nguyễn Thị Minh Khai %1"_s.arg(i);
            item.status = i % 2 ? u"failed"_s : u"not_found"_s;
            item.reason = i % 2 ? refusal : QString();
            item.matchedOrders = 1;
            item.updatedOrders = 0;
            notDone.append(item);
        }
        m_executor->result = MerchantRemarkExecutionResult{u"partial"_s, partial, reasons,
                                                           u"部分订单备注未完成，请在 Seller Center 核对"_s, notDone, std::nullopt, std::nullopt};
        m_executor->entered = false;
        runToEnd();
        QVERIFY(m_model->run()->dialog().value(u"hasReasons"_s).toBool());
        QVERIFY(!m_model->run()->dialog().value(u"unfinished"_s).toList().isEmpty());
        drawAll(u"failed"_s);
        // In the smallest window every buyer not done is named, each with the whole reason.
        const QSize smallest = ShellArea::page(ShellArea::smallestWindow);
        window.resize(smallest);
        page->setSize(smallest);
        for (const QString &code : {u"en"_s, u"th"_s, u"my"_s}) {
            AppLocalization::shared().setCode(code);
            // Grabbing draws the window, which brings the layout up to date with the new size and
            // language before the rows are measured.
            QVERIFY(!window.grabWindow().isNull());
            QList<QQuickItem *> rows;
            // Walks the visual tree, since items made by a delegate need not be QObject children
            // of the page. It is a std::function so that it can call itself.
            const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
                for (QQuickItem *child : item->childItems()) {
                    if (child->objectName() == u"orderRemarkUnfinishedBuyer"_s && child->isVisible())
                        rows << child;
                    collect(child);
                }
            };
            collect(page);
            QCOMPARE(rows.size(), 24);
            const QString notFound = LocalizationCatalog::shared().text(u"未找到订单"_s, code);
            // No outcome here is unknown, so the rows keep the order of the result, and odd and
            // even still tell which reason to expect.
            for (int i = 0; i < rows.size(); ++i) {
                const QString text = rows[i]->property("text").toString();
                QVERIFY2(!rows[i]->property("truncated").toBool(), qPrintable(code + u": "_s + text));
                QVERIFY(text.startsWith(u"Nguyễn Thị Minh Khai "_s));
                QVERIFY2(text.endsWith(i % 2 ? refusal : notFound), qPrintable(text));
                // A row lower than its text wants to be would cut off lines without being marked
                // as truncated.
                QVERIFY(rows[i]->height() >= rows[i]->implicitHeight());
            }
            QCOMPARE(m_model->run()->dialog().value(u"unfinishedMore"_s).toString(), QString());
        }
        window.resize(size);
        page->setSize(size);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        const qreal tallCard = runCard->height();
        // Proves that the card really grew; otherwise the check on its shrinking below would say
        // nothing.
        QVERIFY(tallCard > shortCard);
        m_model->closeExecutionDialog();
        // The next run's dialog is as small as its own content again.
        m_executor->result = MerchantRemarkExecutionResult{u"completed"_s, summary, {}, u"订单备注已完成"_s, {}, std::nullopt, std::nullopt};
        m_executor->entered = false;
        runToEnd();
        auto *dialog = page->findChild<QQuickItem *>(u"orderRemarkExecutionDialog"_s);
        // Waits for the layout to settle. The card must take its height from the present content
        // and not keep the tallest it had.
        QTRY_COMPARE(runCard->height(), dialog->implicitHeight());
        QVERIFY(runCard->height() < tallCard);
        m_model->closeExecutionDialog();
        // The page goes before the objects it is bound to, the engine and the activation among
        // them.
        object.reset();
        // Shows at most 30 faults, as one bad layout repeats over languages and sizes.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestOrderRemark)

} // namespace tst_orderremark

#include "tst_orderremark.moc"
