// The merchant's remark road for real: the page model over the back-end double's 40-buyer batch,
// the application's seller-centre executor driving the double's pages in Qt WebEngine under Xvfb,
// the shared session registry, gate and session store. The steps run in order.

#include "FakeBackend.h"
#include "FakeRemarkRoutes.h"
#include "FakeSellerCenter.h"
#include "support/SellerCenterRoad.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppState.h"
#include "app/ExecutionGates.h"
#include "app/Localization.h"
#include "platform/AppPaths.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantOrderUnavailableMonitor.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "ui/ApplicationKeys.h"
#include "ui/CatalogTranslator.h"
#include "ui/SystemSymbols.h"
#include "ui/pages/orderremark/OrderRemarkKeptRun.h"
#include "ui/pages/orderremark/OrderRemarkRules.h"
#include "ui/pages/orderremark/OrderRemarkViewModel.h"
#include "ui/shell/AppShellController.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tst_orderremarkroad {

namespace {
constexpr int kWait = 60000;
const QByteArray kRoadTagPath = "/app/cvLiveTag/getCvLiveTagPage";
QString droppedBuyer() { return FakeRemarkDemo::buyerId(5); }
QString unsettledBuyer() { return FakeRemarkDemo::buyerId(11); }
QString heldBuyer() { return FakeRemarkDemo::buyerId(20); }

// The seller centre holds its answer to the held buyer's write while this lives; at its end the
// script goes and any held answer is let through, so later steps run unheld.
struct HeldRemarkWrite {
    FakeSellerCenter &sellerCenter;
    const QString buyer = heldBuyer();

    explicit HeldRemarkWrite(FakeSellerCenter &center) : sellerCenter(center)
    {
        FakeSellerCenter::RemarkScript holding;
        holding.hold = true;
        sellerCenter.scriptRemark(buyer, holding);
    }
    ~HeldRemarkWrite()
    {
        sellerCenter.scriptRemark(buyer, {});
        sellerCenter.releaseHeldAnswers();
    }
    Q_DISABLE_COPY_MOVE(HeldRemarkWrite)
};

QStringList unfinishedRows(const QVariantMap &dialog)
{
    QStringList rows;
    for (const QVariant &row : dialog.value(u"unfinished"_s).toList())
        rows << row.toMap().value(u"buyer"_s).toString() + u'|' + row.toMap().value(u"reason"_s).toString();
    return rows;
}
} // namespace

class TestOrderRemarkRoad : public QObject {
    Q_OBJECT
public:
    explicit TestOrderRemarkRoad(FakeSellerCenter &sellerCenter) : m_sellerCenter(sellerCenter) {}

private:
    FakeSellerCenter &m_sellerCenter;
    FakeBackend m_backend;
    QTemporaryDir m_home;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<OrderRemarkViewModel> m_model;
    QStringList m_notices; // "kind:text"
    QHash<QString, QString> m_composed; // buyer → remark the page composed
    bool m_failedStep = false;
    // Who holds the seller-centre clock before the page exists: the session store alone.
    long m_clockHolders = 0;

    QString user() const { return m_app->currentUserId(); }
    MerchantRemarkSessionRegistry &registry() { return MerchantRemarkSessionRegistry::shared(); }
    MerchantRemarkSessionKey selected() { return registry().activeKey(user(), OrderRemarkPlatform::tiktok); }

    QVariant evaluate(const QString &script)
    {
        MerchantSellerCenterSessionStore &store = MerchantSellerCenterSessionStore::shared();
        return waitForTask(store.scriptRunner().evaluate(store.webView(selected()), script));
    }

    QList<int> writes() const
    {
        QList<int> counts;
        for (int n = 1; n <= FakeRemarkDemo::buyerCount; ++n)
            counts << m_sellerCenter.remarkWrites(FakeRemarkDemo::buyerId(n));
        return counts;
    }

    // Starts a run and waits for its clean-up.
    bool runToEnd(const std::function<void()> &start)
    {
        QSignalSpy ended(m_model.get(), &OrderRemarkViewModel::executionEnded);
        start();
        return ended.wait(scaledWaitMs(kWait * 2)) || !ended.isEmpty();
    }

    // The selected shop's state line in the shop picker.
    QString pickerState()
    {
        for (const QVariant &row : m_model->shops()->picker()->rows())
            if (row.toMap().value(u"selected"_s).toBool())
                return row.toMap().value(u"stateText"_s).toString();
        return {};
    }

    void restoreShop() { m_sellerCenter.setShop(u"tiktok"_s, u"7495110000123"_s, u"Nimbrel Demo Store"_s, u"MY"_s); }

    // Signs the merchant in on the session's page once it shows the sign-in form.
    bool signInOnThePage()
    {
        const bool formShown = QTest::qWaitFor([&] {
            try {
                return evaluate(u"document.readyState + (document.querySelector('input[name=user]') ? ' form' : '')"_s).toString()
                    == u"complete form"_s;
            } catch (...) {
                return false;
            }
        }, scaledWaitMs(kWait));
        if (!formShown)
            return false;
        evaluate(u"document.querySelector('input[name=user]').value='merchant';"
                 "document.querySelector('input[name=password]').value='secret';"
                 "document.querySelector('form').submit(); true"_s);
        return true;
    }

    // Opens the workbench and waits until it is ready again.
    bool reopenWorkbench()
    {
        m_model->openWorkbenchFromCard();
        return QTest::qWaitFor([this] { return m_model->readyShopIdentity().has_value(); }, scaledWaitMs(kWait));
    }

    void verifyReleased()
    {
        QVERIFY(!m_model->run()->isExecuting);
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
        QVERIFY(!registry().isBusy(user(), OrderRemarkPlatform::tiktok));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(u"support"_s));
        QJsonObject fixture = FakeBackend::defaultFixture();
        FakeRemarkDemo::seed(fixture, QDateTime::currentDateTime());
        QVERIFY(m_backend.start(fixture));
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        FakeRemarkDemo::scriptOutcomes(m_sellerCenter);
        // The seller centre writes this buyer's remark, but its answer never arrives.
        FakeSellerCenter::RemarkScript dropped;
        dropped.outcome = u"drop"_s;
        m_sellerCenter.scriptRemark(droppedBuyer(), dropped);
        // The page cannot tell how this buyer's write ended, and the seller centre shows no remark.
        FakeSellerCenter::RemarkScript unsettled;
        unsettled.outcome = u"result_unknown"_s;
        m_sellerCenter.scriptRemark(unsettledBuyer(), unsettled);
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(m_app->isSignedIn());
        (void)MerchantSellerCenterSessionStore::shared();
        m_clockHolders = SellerCenterClock::system().use_count();
        // The page's own executor: the seller-centre pages of the shared session store.
        m_model = std::make_unique<OrderRemarkViewModel>(OrderRemarkPreferenceStore(UserDefaults::standard()), nullptr, nullptr, nullptr);
        connect(m_model.get(), &OrderRemarkViewModel::noticePosted, this,
                [this](const QString &text, const QString &kind) { m_notices << kind + u':' + text; });
    }

    void init()
    {
        if (m_failedStep)
            QSKIP("an earlier step failed");
        m_notices.clear();
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_failedStep = true;
    }
    // The page goes with its executor: the readiness watch the last steps left polling a signed-out
    // seller centre ends with it, holding nothing of the seller-centre work (its clock among it)
    // past its owner, instead of waiting seconds for its next round or forever once the program ends.
    void cleanupTestCase()
    {
        m_model.reset();
        QTRY_COMPARE_WITH_TIMEOUT(SellerCenterClock::system().use_count(), m_clockHolders, kWait);
    }

    // The page opens on the live's open batch with its 40 buyers and their composed remarks.
    void pageShowsTheLivesBatch()
    {
        waitForTask(m_model->activate(user(), m_app->makeAPIClient()));
        QCOMPARE(m_model->batches().size(), 1);
        QCOMPARE(m_model->selectedBatchName(), FakeRemarkDemo::batchName);
        m_model->toggleField(RemarkField::orderCount);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->isLoadingPreview() && m_model->executionExpectedBuyerCount() == 40, kWait);
        QCOMPARE(m_model->previewRows().first().remark, u"Alice1 #1 x2"_s);
        QCOMPARE(m_model->previewRows().first().buyerId, FakeRemarkDemo::buyerId(1));
        QCOMPARE(m_model->runButtonTitle(), u"登录后可用"_s);
    }

    // Step 1: the seller centre opens for the shop session; the merchant signs in there.
    void signsInOnTheWorkbench()
    {
        m_model->openWorkbenchFromCard();
        QVERIFY(MerchantSellerCenterSessionStore::shared().hasVisibleWindow(selected()));
        QVERIFY(signInOnThePage());
        QTRY_VERIFY_WITH_TIMEOUT(m_model->readyShopIdentity().has_value(), kWait);
        QCOMPARE(m_model->readyShopIdentity()->shopName, u"Nimbrel Demo Store"_s);
        QCOMPARE(m_model->workbenchStatusText(), u"已登录并就绪：Nimbrel Demo Store"_s);
        QVERIFY2(pickerState().startsWith(u"上次确认已连接 · "_s), qPrintable(pickerState()));
        QCOMPARE(m_model->runButtonTitle(), u"一键备注 40 位买家"_s);
        QVERIFY(m_model->runButtonEnabled());
    }

    // The seller-centre window is made by an engine of its own; its refresh button and tool tip
    // follow a language switch as the application's views do.
    void sellerCentreWindowFollowsTheLanguage()
    {
        QQmlEngine views;
        CatalogTranslator::installLiveTranslation(views);
        QQuickWindow *window = MerchantSellerCenterSessionStore::shared().window(selected());
        QVERIFY(window);
        auto *reload = window->findChild<QQuickItem *>(u"sellerCenterReload"_s);
        auto *tip = window->findChild<QObject *>(u"sellerCenterReloadTip"_s);
        QVERIFY(reload && tip);
        QCOMPARE(reload->property("text").toString(), u"刷新"_s);
        auto restore = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        AppLocalization::shared().setCode(u"en"_s);
        QCOMPARE(reload->property("text").toString(), u"Refresh"_s);
        QCOMPARE(tip->property("text").toString(), u"Reload the page (F5 / Ctrl+R)"_s);
        AppLocalization::shared().setCode(u"th"_s);
        QCOMPARE(reload->property("text").toString(), u"รีเฟรช"_s);
    }

    // Step 2: confirmed, every composed remark is written once; the scripted not-found buyer and
    // the failing write come back as failure reasons and in the final message.
    void confirmedRunWritesEachRemarkOnce()
    {
        const OrderRemarkDataService service{PickService(m_app->makeAPIClient())};
        const auto rows = waitForTask(service.fetchAllTags(user(), FakeRemarkDemo::batchId, OrderRemarkPlatform::tiktok, 500,
                                                           std::nullopt, CancellationToken::none()));
        QCOMPARE(rows.size(), FakeRemarkDemo::buyerCount);
        for (const OrderRemarkSourceRow &row : rows)
            m_composed.insert(row.remarkBuyerId, RemarkComposer::compose(row, m_model->selectedFields()));

        m_model->confirmExecution();
        QTRY_VERIFY(AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(AppConfirmationCenter::shared().title(), u"确认一键备注"_s);
        QVERIFY(AppConfirmationCenter::shared().message().contains(u"\n范围：40 位买家\n规则：下单昵称、用户唯一编号、数量\n"_s));
        QVERIFY(runToEnd([] { AppConfirmationCenter::shared().confirm(); }));

        QCOMPARE(writes(), QList<int>(FakeRemarkDemo::buyerCount, 1));
        for (int n = 1; n <= FakeRemarkDemo::buyerCount; ++n) {
            const QString buyer = FakeRemarkDemo::buyerId(n);
            const QStringList remarks = m_sellerCenter.remarksOf(buyer);
            QVERIFY(!remarks.isEmpty());
            const bool written = buyer != FakeRemarkDemo::notFoundBuyer() && buyer != FakeRemarkDemo::failingBuyer()
                              && buyer != unsettledBuyer();
            QCOMPARE(remarks, QStringList(remarks.size(), written ? m_composed.value(buyer) : QString()));
        }
        QCOMPARE(m_sellerCenter.remarksOf(FakeRemarkDemo::buyerId(1)).first(), u"Alice1 #1 x2"_s);

        const MerchantRemarkExecutionProgress progress = *m_model->run()->progress;
        QCOMPARE(progress.stage, MerchantRemarkExecutionStage::failed);
        QCOMPARE(progress.completedBuyers, 40);
        // The dropped answer is to check, not a failure: the reasons break down the failed ones.
        QCOMPARE(progress.failureReasons, (MerchantRemarkFailureReasons{0, 1, 1}));
        QCOMPARE(progress.summary.buyers, 40);
        QCOMPARE(progress.summary.failedBuyers, 3);
        QCOMPARE(progress.summary.unknownOrders, 1);
        QVERIFY(progress.summary.updatedOrders > 0);
        // A write that may have reached the seller centre leads to checking first, never a retry.
        QCOMPARE(m_model->run()->error, OrderRemarkViewModel::unconfirmedMessage);
        QCOMPARE(m_notices.last(), u"error:"_s + OrderRemarkViewModel::unconfirmedMessage);
        QHash<QString, QString> statuses;
        for (const MerchantRemarkItemResult &item : m_model->run()->result->results)
            statuses.insert(item.buyer.value_or(QString()), item.status.value_or(QString()) + u' ' + item.reason.value_or(QString()));
        QCOMPARE(statuses.value(FakeRemarkDemo::notFoundBuyer()), u"not_found scripted not_found"_s);
        QCOMPARE(statuses.value(FakeRemarkDemo::failingBuyer()), u"failed HTTP 500"_s);
        QCOMPARE(statuses.value(FakeRemarkDemo::buyerId(2)), u"updated "_s);
        // The dropped answer is settled by what the seller centre shows; the other stays to check.
        QCOMPARE(statuses.value(droppedBuyer()), u"updated 已回读确认"_s);
        QVERIFY(statuses.value(unsettledBuyer()).startsWith(u"result_unknown"_s));

        const QVariantMap dialog = m_model->run()->dialog();
        // 37 of 40 buyers written: the run ended with some not done, it did not fail.
        QCOMPARE(dialog.value(u"title"_s).toString(), OrderRemarkRules::partialTitle);
        QCOMPARE(dialog.value(u"tint"_s).toString(), u"warning"_s);
        QVERIFY(dialog.value(u"hasReasons"_s).toBool());
        QCOMPARE(dialog.value(u"reasons"_s).toStringList(), (QStringList{u"缺少买家编号 0"_s, u"未找到订单 1"_s, u"其他 1"_s}));
        // The tiles and the reasons agree: "failed" is what the reasons add up to, the dropped
        // answer stands on "to check" alone.
        QHash<QString, qint64> tiles;
        for (const QVariant &tile : dialog.value(u"tiles"_s).toList())
            tiles.insert(tile.toMap().value(u"title"_s).toString(), tile.toMap().value(u"value"_s).toLongLong());
        const MerchantRemarkFailureReasons &r = progress.failureReasons;
        QCOMPARE(tiles.value(u"失败"_s), r.emptyBuyerId + r.notFound + r.other);
        QCOMPARE(tiles.value(u"待确认"_s), 1);
        QStringList unfinished;
        for (const QVariant &row : dialog.value(u"unfinished"_s).toList())
            unfinished << row.toMap().value(u"buyer"_s).toString() + u'|' + row.toMap().value(u"reason"_s).toString();
        QCOMPARE(unfinished, (QStringList{FakeRemarkDemo::buyerName(11) + u'|' + OrderRemarkRules::unknownOutcomeReason,
                                    FakeRemarkDemo::buyerName(17) + u"|scripted not_found"_s,
                                    FakeRemarkDemo::buyerName(29) + u"|HTTP 500"_s}));
        QCOMPARE(dialog.value(u"error"_s).toString(), OrderRemarkViewModel::unconfirmedMessage);
        QCOMPARE(dialog.value(u"completed"_s).toString(), u"40"_s);
        verifyReleased();
        m_model->closeExecutionDialog();
        QVERIFY(!m_model->run()->isPresented);
    }

    // A stop after the hand-over ends after the buyer in hand, with its counts; meanwhile the
    // busy mark refuses the other page's shop changes.
    void stopAfterTheHandOverEndsAfterTheCurrentBuyer()
    {
        const QList<int> before = writes();
        bool stopped = false;
        bool shopChangeRefused = false;
        const auto connection = connect(m_model.get(), &OrderRemarkViewModel::changed, this, [&] {
            const auto &progress = m_model->run()->progress;
            if (stopped || !progress || progress->stage != MerchantRemarkExecutionStage::executing || progress->completedBuyers != 3)
                return;
            stopped = true;
            try {
                registry().createSession(user(), OrderRemarkPlatform::tiktok);
            } catch (const MerchantRemarkSessionError &) {
                shopChangeRefused = true;
            }
            m_model->stopExecution();
        });
        QVERIFY(runToEnd([this] { m_model->startExecution(*m_model->makeExecutionDraft()); }));
        disconnect(connection);
        QVERIFY(stopped);
        QVERIFY(shopChangeRefused);
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::cancelled);
        QCOMPARE(m_model->run()->progress->completedBuyers, 3);
        QCOMPARE(m_model->run()->progress->totalBuyers, 40);
        QVERIFY(m_notices.contains(u"info:"_s + OrderRemarkViewModel::stoppingMessage));
        const QList<int> after = writes();
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(after.at(i) - before.at(i), i < 3 ? 1 : 0);
        verifyReleased();
    }

    // Stop while the seller centre holds a write: the run ends at once, without that answer, and
    // lists what it knows as a finished run does: the buyers to check (the held one among them)
    // and the refusals so far; nobody after the held buyer is tried.
    void stopDuringAHeldWriteListsWhatTheRunKnows()
    {
        const QList<int> before = writes();
        const HeldRemarkWrite held(m_sellerCenter);
        QElapsedTimer sinceStop;
        const auto connection = connect(&m_sellerCenter, &FakeSellerCenter::remarkHeld, this, [&] {
            sinceStop.start();
            m_model->stopExecution();
        });
        QVERIFY(runToEnd([this] { m_model->startExecution(*m_model->makeExecutionDraft()); }));
        disconnect(connection);
        const qint64 took = sinceStop.elapsed();
        QCOMPARE(m_sellerCenter.heldAnswers(), 1);
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        // What the stop said is what it did: the write in flight ended to check, nobody else tried.
        QVERIFY(m_notices.contains(u"info:"_s + OrderRemarkViewModel::stoppingMessage));

        const MerchantRemarkExecutionProgress progress = *m_model->run()->progress;
        QCOMPARE(progress.stage, MerchantRemarkExecutionStage::cancelled);
        QCOMPARE(progress.totalBuyers, 40);
        QCOMPARE(progress.completedBuyers, 20);
        const QVariantMap dialog = m_model->run()->dialog();
        QCOMPARE(dialog.value(u"title"_s).toString(), u"订单备注已停止"_s);
        QVERIFY(!SystemSymbols::glyph(dialog.value(u"icon"_s).toString()).isEmpty());
        QHash<QString, QString> tiles;
        for (const QVariant &tile : dialog.value(u"tiles"_s).toList())
            tiles.insert(tile.toMap().value(u"title"_s).toString(), tile.toMap().value(u"value"_s).toString());
        QCOMPARE(tiles.value(u"待确认"_s), u"2"_s);
        QCOMPARE(dialog.value(u"reasons"_s).toStringList(), (QStringList{u"缺少买家编号 0"_s, u"未找到订单 1"_s, u"其他 0"_s}));
        QCOMPARE(dialog.value(u"message"_s).toString(), u"已按请求停止，已处理 20/40 位买家"_s);
        // Every buyer of the batch: those it never reached too.
        QStringList expected{FakeRemarkDemo::buyerName(11) + u'|' + OrderRemarkRules::unknownOutcomeReason,
                             FakeRemarkDemo::buyerName(20) + u'|' + MerchantRemarkUnavailableExecutor::interruptedReason,
                             FakeRemarkDemo::buyerName(17) + u"|scripted not_found"_s};
        for (int n = 21; n <= 40; ++n)
            expected << FakeRemarkDemo::buyerName(n) + u'|' + OrderRemarkRules::notTriedReason;
        QCOMPARE(unfinishedRows(dialog), expected);
        const QList<int> after = writes();
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(after.at(i) - before.at(i), i < 20 ? 1 : 0);
        verifyReleased();
        m_model->closeExecutionDialog();
    }

    // Ctrl+Q in the seller centre's window during a run asks first; declined, the run goes on.
    // Quitting anyway stops the run and keeps what it knows, which the page shows at the next start:
    // the buyers to check (the write in flight among them), the refusal, and those never tried.
    void quitDuringARunAsksAndKeepsTheRun()
    {
        QWindow *sellerCentre = MerchantSellerCenterSessionStore::shared().window(selected());
        QVERIFY(sellerCentre);
        ApplicationKeys::install(nullptr);
        const HeldRemarkWrite held(m_sellerCenter);
        QSignalSpy heldSpy(&m_sellerCenter, &FakeSellerCenter::remarkHeld);
        QSignalSpy ended(m_model.get(), &OrderRemarkViewModel::executionEnded);
        m_model->startExecution(*m_model->makeExecutionDraft());
        QVERIFY(heldSpy.wait(scaledWaitMs(kWait * 2)));

        AppConfirmationCenter &questions = AppConfirmationCenter::shared();
        QTest::keyClick(sellerCentre, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(questions.hasRequest());
        QCOMPARE(questions.title(), OrderRemarkViewModel::quitTitle);
        questions.cancel();
        QVERIFY(m_model->run()->isExecuting);

        bool quitting = false;
        AppQuitPreparation::shared().requestQuit([&quitting] { quitting = true; });
        QTRY_VERIFY(questions.hasRequest());
        questions.confirm();
        QVERIFY(quitting);
        // What the application runs once the event loop has ended.
        QVERIFY(AppQuitPreparation::shared().runBeforeQuit());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(m_sellerCenter.heldAnswers(), 1);
        const QString kept = OrderRemarkKeptRun::path(user());
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(QFileInfo(kept).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        QVERIFY(PrivateFiles::isPrivateFolder(QFileInfo(kept).path()));

        // The next start: a new page for the same account shows the run it kept.
        OrderRemarkViewModel next(OrderRemarkPreferenceStore(UserDefaults::standard()), nullptr, nullptr, nullptr);
        waitForTask(next.activate(user(), m_app->makeAPIClient()));
        QVERIFY(next.run()->isPresented);
        QCOMPARE(next.run()->progress->stage, MerchantRemarkExecutionStage::cancelled);
        QCOMPARE(next.run()->progress->completedBuyers, 20);
        QCOMPARE(next.run()->progress->totalBuyers, 40);
        const QVariantMap dialog = next.run()->dialog();
        QCOMPARE(dialog.value(u"resultMessage"_s).toString(), OrderRemarkRunState::keptMessage);
        QCOMPARE(dialog.value(u"message"_s).toString(), u"应用退出时已停止，已处理 20/40 位买家"_s);
        QStringList expected{FakeRemarkDemo::buyerName(11) + u'|' + OrderRemarkRules::unknownOutcomeReason,
                             FakeRemarkDemo::buyerName(20) + u'|' + MerchantRemarkUnavailableExecutor::interruptedReason,
                             FakeRemarkDemo::buyerName(17) + u"|scripted not_found"_s};
        for (int n = 21; n <= 40; ++n)
            expected << FakeRemarkDemo::buyerName(n) + u'|' + OrderRemarkRules::notTriedReason;
        QCOMPARE(unfinishedRows(dialog), expected);
        QCOMPARE(dialog.value(u"unfinishedMore"_s).toString(), QString());
        // Seen once it is closed.
        next.closeExecutionDialog();
        QVERIFY(!QFileInfo::exists(kept));
    }

    // The seller centre signed in to another shop when the workbench opens: the page says so in
    // the registry's words, as the order page does, is not ready, and the shop needs a new login;
    // the watch goes on, and once the bound shop shows again the workbench is ready.
    void anotherShopSignedInOnTheWorkbenchIsSaid()
    {
        const QString mismatch = u"当前店铺“Another Store”与本账号已绑定店铺“Nimbrel Demo Store”不一致，请先切换店铺"_s;
        m_sellerCenter.setShop(u"tiktok"_s, u"7495110000999"_s, u"Another Store"_s, u"MY"_s);
        auto restore = qScopeGuard([this] { restoreShop(); });
        m_model->openWorkbenchFromCard();
        QTRY_COMPARE_WITH_TIMEOUT(m_model->workbenchStatusText(), mismatch, kWait);
        QVERIFY(!m_model->readyShopIdentity());
        QVERIFY(m_model->workbenchWarns());
        QVERIFY(!m_model->runButtonEnabled());
        QCOMPARE(pickerState(), u"需要重新授权"_s);

        restoreShop();
        QTRY_VERIFY_WITH_TIMEOUT(m_model->readyShopIdentity().has_value(), kWait);
        QCOMPARE(m_model->workbenchStatusText(), u"已登录并就绪：Nimbrel Demo Store"_s);
        QVERIFY(!m_model->workbenchWarns());
        QVERIFY2(pickerState().startsWith(u"上次确认已连接 · "_s), qPrintable(pickerState()));
    }

    // The workbench now shows another shop: the run is refused before any write, and the page
    // says why until the workbench shows the bound shop again.
    void anotherShopOnTheWorkbenchRefusesTheRun()
    {
        const QString mismatch = u"当前店铺“Another Store”与本账号已绑定店铺“Nimbrel Demo Store”不一致，请先切换店铺"_s;
        const QList<int> before = writes();
        m_sellerCenter.setShop(u"tiktok"_s, u"7495110000999"_s, u"Another Store"_s, u"MY"_s);
        auto restore = qScopeGuard([this] { restoreShop(); });
        QVERIFY(runToEnd([this] { m_model->startExecution(*m_model->makeExecutionDraft()); }));
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::failed);
        QCOMPARE(m_model->run()->error, mismatch);
        QCOMPARE(writes(), before);
        verifyReleased();
        QCOMPARE(m_model->workbenchStatusText(), mismatch);
        QVERIFY(!m_model->readyShopIdentity());
        QCOMPARE(pickerState(), u"需要重新授权"_s);
        m_model->closeExecutionDialog();

        restoreShop();
        QVERIFY(reopenWorkbench());
        QVERIFY2(pickerState().startsWith(u"上次确认已连接 · "_s), qPrintable(pickerState()));
    }

    // Signing out while a run writes asks one question, the run's, which says the shell's too;
    // declined, the run goes on. Agreed, the run stops at once (the write in flight to check),
    // keeps what it knows for the account and then the account signs out, which the lock no longer
    // refuses; signed in again, the page shows the run it kept.
    void signOutDuringARunAsksAndKeepsTheRun()
    {
        AppShellController shell;
        shell.setAppState(m_app.get());
        const HeldRemarkWrite held(m_sellerCenter);
        QSignalSpy heldSpy(&m_sellerCenter, &FakeSellerCenter::remarkHeld);
        QSignalSpy ended(m_model.get(), &OrderRemarkViewModel::executionEnded);
        const QString account = user();
        m_model->startExecution(*m_model->makeExecutionDraft());
        QVERIFY(heldSpy.wait(scaledWaitMs(kWait * 2)));

        AppConfirmationCenter &questions = AppConfirmationCenter::shared();
        shell.logout();
        QTRY_VERIFY(questions.hasRequest());
        QCOMPARE(questions.title(), OrderRemarkViewModel::quitTitle);
        QCOMPARE(questions.message(), OrderRemarkViewModel::signOutMessage + u'\n' + AppShellController::logoutMessage);
        questions.cancel();
        QVERIFY(!questions.hasRequest());
        QVERIFY(m_model->run()->isExecuting);
        QVERIFY(m_app->isSignedIn());

        shell.logout();
        QTRY_VERIFY(questions.hasRequest());
        QCOMPARE(questions.title(), OrderRemarkViewModel::quitTitle);
        questions.confirm();
        // Agreed once, nothing more is asked.
        QVERIFY(!questions.hasRequest());
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->isSignedIn(), kWait);
        QCOMPARE(ended.size(), 1);
        // The stop's notice says what stopped it, as the kept run does.
        QVERIFY2(m_notices.contains(u"info:退出登录时已停止，已处理 20/40 位买家"_s), qPrintable(m_notices.join(u'\n')));
        QCOMPARE(m_sellerCenter.heldAnswers(), 1);
        QVERIFY(!MerchantRemarkExecutionGate::shared().isOccupied());
        QVERIFY(QFileInfo::exists(OrderRemarkKeptRun::path(account)));
        // The page follows the account out, and in again.
        waitForTask(m_model->activate(QString(), std::nullopt));
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QCOMPARE(user(), account);
        waitForTask(m_model->activate(user(), m_app->makeAPIClient()));
        QVERIFY(m_model->run()->isPresented);
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::cancelled);
        const QVariantMap dialog = m_model->run()->dialog();
        QCOMPARE(dialog.value(u"resultMessage"_s).toString(), OrderRemarkRunState::keptAtSignOutMessage);
        const QStringList rows = unfinishedRows(dialog);
        QCOMPARE(dialog.value(u"message"_s).toString(), u"退出登录时已停止，已处理 20/40 位买家"_s);
        QVERIFY(rows.contains(FakeRemarkDemo::buyerName(20) + u'|' + MerchantRemarkUnavailableExecutor::interruptedReason));
        QVERIFY(rows.contains(FakeRemarkDemo::buyerName(21) + u'|' + OrderRemarkRules::notTriedReason));
        m_model->closeExecutionDialog();
        QVERIFY(!QFileInfo::exists(OrderRemarkKeptRun::path(account)));
        // The steps after need the workbench ready again.
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->isLoadingPreview() && m_model->executionExpectedBuyerCount() == 40, kWait);
        QVERIFY(reopenWorkbench());
    }

    // The seller centre's login expires while a run writes: nothing more is written, the run ends
    // at once, headed as stopped with why under the title, naming every buyer (the rest not
    // processed, and why), and the page and the shop picker say the shop needs signing in until it
    // is signed in again.
    void loginExpiringMidRunEndsTheRun()
    {
        const QList<int> before = writes();
        bool expired = false;
        const auto connection = connect(m_model.get(), &OrderRemarkViewModel::changed, this, [&] {
            const auto &progress = m_model->run()->progress;
            if (expired || !progress || progress->stage != MerchantRemarkExecutionStage::executing || progress->completedBuyers != 3)
                return;
            expired = true;
            m_sellerCenter.expireLogins();
        });
        QVERIFY(runToEnd([this] { m_model->startExecution(*m_model->makeExecutionDraft()); }));
        disconnect(connection);
        QVERIFY2(expired, qPrintable(m_notices.join(u'\n')));
        const QList<int> after = writes();
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(after.at(i) - before.at(i), i < 3 ? 1 : 0);
        const QString said = MerchantRemarkUnavailableExecutor::signedOutText(3, 40);
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::cancelled);
        const QVariantMap dialog = m_model->run()->dialog();
        QCOMPARE(dialog.value(u"title"_s).toString(), u"订单备注已停止"_s);
        QCOMPARE(dialog.value(u"message"_s).toString(), said);
        QCOMPARE(dialog.value(u"error"_s).toString(), QString());
        QCOMPARE(m_notices.last(), u"error:"_s + said);
        QStringList expected;
        for (int n = 4; n <= 40; ++n)
            expected << FakeRemarkDemo::buyerName(n) + u'|' + OrderRemarkRules::notTriedReason;
        QCOMPARE(unfinishedRows(dialog), expected);
        verifyReleased();
        QVERIFY(!m_model->readyShopIdentity());
        QCOMPARE(m_model->workbenchStatusText(), u"请打开后台并完成登录；已绑定 Nimbrel Demo Store"_s);
        QCOMPARE(pickerState(), u"需要重新授权"_s);
        m_model->closeExecutionDialog();

        // Signed in again in the same window: the page follows on its own.
        evaluate(u"location.reload(); true"_s);
        QVERIFY(signInOnThePage());
        QTRY_VERIFY_WITH_TIMEOUT(m_model->readyShopIdentity().has_value(), kWait);
        QVERIFY2(pickerState().startsWith(u"上次确认已连接 · "_s), qPrintable(pickerState()));
    }

    // The seller centre shows another shop while a run writes: no write goes out after the check
    // that finds it, the run ends naming every buyer (the one written since the last check that
    // found the bound shop to check, naming the shop it may have reached), the page says which
    // shop the window shows, and says it no longer once the bound shop is back.
    void shopChangeMidRunStopsTheWrites()
    {
        const QString mismatch = u"当前店铺“Another Store”与本账号已绑定店铺“Nimbrel Demo Store”不一致，请先切换店铺"_s;
        const QList<int> before = writes();
        auto restore = qScopeGuard([this] { restoreShop(); });
        bool changedShop = false;
        const auto connection = connect(m_model.get(), &OrderRemarkViewModel::changed, this, [&] {
            const auto &progress = m_model->run()->progress;
            if (changedShop || !progress || progress->stage != MerchantRemarkExecutionStage::executing || progress->completedBuyers != 3)
                return;
            changedShop = true;
            m_sellerCenter.setShop(u"tiktok"_s, u"7495110000999"_s, u"Another Store"_s, u"MY"_s);
        });
        QVERIFY(runToEnd([this] { m_model->startExecution(*m_model->makeExecutionDraft()); }));
        disconnect(connection);
        QVERIFY(changedShop);
        const QList<int> after = writes();
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(after.at(i) - before.at(i), i < 3 ? 1 : 0);
        const QVariantMap dialog = m_model->run()->dialog();
        QCOMPARE(dialog.value(u"title"_s).toString(), u"订单备注已停止"_s);
        QCOMPARE(dialog.value(u"message"_s).toString(), MerchantRemarkUnavailableExecutor::shopChangedText(3, 40));
        const QStringList rows = unfinishedRows(dialog);
        QCOMPARE(rows.size(), 38);
        QCOMPARE(rows.first(), FakeRemarkDemo::buyerName(3) + u'|' + MerchantRemarkUnavailableExecutor::otherShopReason(u"Another Store"_s));
        verifyReleased();
        QCOMPARE(m_model->workbenchStatusText(), mismatch);
        QVERIFY(!m_model->readyShopIdentity());
        m_model->closeExecutionDialog();

        restoreShop();
        QTRY_VERIFY_WITH_TIMEOUT(m_model->readyShopIdentity().has_value(), kWait);
        QCOMPARE(m_model->workbenchStatusText(), u"已登录并就绪：Nimbrel Demo Store"_s);
    }

    // Signing in again to the shop and landing on another shop: the page keeps saying which shop is
    // bound throughout, says the window shows another one, and is ready once the bound one is back.
    void wrongShopSignInKeepsTheBoundShopSaid()
    {
        const QString bound = u"已绑定店铺：Nimbrel Demo Store"_s;
        QStringList shopLines;
        const auto connection = connect(m_model.get(), &OrderRemarkViewModel::changed, this, [&] {
            if (shopLines.isEmpty() || shopLines.last() != m_model->shopStatusText())
                shopLines << m_model->shopStatusText();
        });
        auto restore = qScopeGuard([this] { restoreShop(); });
        waitForTask(m_model->reauthorizeShop(selected().localSessionID));
        QCOMPARE(m_model->shopStatusText(), bound);
        QVERIFY(QTest::qWaitFor([&] {
            try {
                return evaluate(u"document.readyState + (document.querySelector('input[name=user]') ? ' form' : '')"_s).toString()
                    == u"complete form"_s;
            } catch (...) {
                return false;
            }
        }, scaledWaitMs(kWait)));
        m_sellerCenter.setShop(u"tiktok"_s, u"7495110000999"_s, u"Another Store"_s, u"MY"_s);
        evaluate(u"document.querySelector('input[name=user]').value='merchant';"
                 "document.querySelector('input[name=password]').value='secret';"
                 "document.querySelector('form').submit(); true"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->workbenchStatusText(),
                                  u"当前店铺“Another Store”与本账号已绑定店铺“Nimbrel Demo Store”不一致，请先切换店铺"_s, kWait);
        restoreShop();
        QTRY_VERIFY_WITH_TIMEOUT(m_model->readyShopIdentity().has_value(), kWait);
        disconnect(connection);
        QVERIFY2(!shopLines.contains(u"尚未绑定店铺"_s), qPrintable(shopLines.join(u'\n')));
        QCOMPARE(m_model->shopStatusText(), bound);
    }

    // A failed read and a signed-out seller centre end the run with their messages; the gate and
    // the busy mark are released each time.
    void failuresReleaseTheGateAndTheBusyMark()
    {
        const QList<int> before = writes();
        m_backend.script(kRoadTagPath, FakeBackend::fail(500, u"服务器开小差"_s));
        QVERIFY(runToEnd([this] { m_model->startExecution(*m_model->makeExecutionDraft()); }));
        QCOMPARE(m_model->run()->error, u"服务器开小差"_s);
        verifyReleased();

        QVERIFY2(pickerState().startsWith(u"上次确认已连接 · "_s), qPrintable(pickerState()));
        m_sellerCenter.expireLogins();
        QVERIFY(runToEnd([this] { m_model->startExecution(*m_model->makeExecutionDraft()); }));
        QCOMPARE(m_model->run()->error, u"请先打开 TikTok Seller Center 并完成登录"_s);
        QCOMPARE(m_model->run()->progress->stage, MerchantRemarkExecutionStage::failed);
        QCOMPARE(writes(), before);
        verifyReleased();
        // The seller centre said nobody is signed in: the picker no longer calls the shop connected,
        // and the workbench is not ready.
        QCOMPARE(pickerState(), u"需要重新授权"_s);
        QVERIFY(!m_model->readyShopIdentity());
    }

    // Signed in again through Order Printing's seller-centre button, a remark page that never
    // opened the seller centre says the shop is ready at once, without being clicked.
    void signInThroughOrderPrintingReachesTheRemarkPage()
    {
        OrderRemarkViewModel page(OrderRemarkPreferenceStore(UserDefaults::standard()), nullptr, nullptr, nullptr);
        waitForTask(page.activate(user(), m_app->makeAPIClient()));
        QVERIFY(!page.readyShopIdentity());
        QCOMPARE(page.workbenchStatusText(), u"请打开后台并完成登录；已绑定 Nimbrel Demo Store"_s);

        // As the button does: the watching starts and the session's window shows.
        MerchantOrderUnavailableMonitor orderPrinting;
        const auto ignore = [](const MerchantOrderMonitorEvent &) {};
        orderPrinting.start(user(), OrderRemarkPlatform::tiktok, ignore);
        orderPrinting.showWorkbench(user(), OrderRemarkPlatform::tiktok, ignore);
        evaluate(u"location.reload(); true"_s);
        QVERIFY(signInOnThePage());
        QTRY_VERIFY_WITH_TIMEOUT(page.readyShopIdentity().has_value(), kWait);
        QCOMPARE(page.workbenchStatusText(), u"已登录并就绪：Nimbrel Demo Store"_s);
        orderPrinting.shutdown();
    }
};

static int runOrderRemarkRoad(int argc, char **argv)
{
    return runSellerCenterRoad<TestOrderRemarkRoad>(argc, argv, "tst_orderremarkroad");
}
NIMBREL_TEST_OWN_MAIN(runOrderRemarkRoad)

} // namespace tst_orderremarkroad

#include "tst_orderremarkroad.moc"
