#pragma once

#include "core/CancellationToken.h"
#include "sellercenter/MerchantRemarkRunRecords.h"
#include "sellercenter/SellerCenterBridge.h"

#include <QObject>
#include <memory>
#include <optional>

class MerchantSellerCenterSessionStore;

// Works the seller centre for a remark run: opens the shop session's page, watches it until a
// shop is signed in and bound, and writes one remark per buyer through the page. UI thread only.
class MerchantRemarkUnavailableExecutor : public QObject,
                                          public MerchantRemarkExecutor,
                                          public MerchantRemarkWorkbenchStatusProviding,
                                          public MerchantRemarkSessionClearing {
    Q_OBJECT
public:
    MerchantRemarkUnavailableExecutor(MerchantRemarkSessionRegistry *sessionRegistry = nullptr,
                                      MerchantSellerCenterSessionStore *browser = nullptr,
                                      std::shared_ptr<SellerCenterClock> clock = nullptr, QObject *parent = nullptr);
    // The readiness watch and a run's waits end with the executor.
    ~MerchantRemarkUnavailableExecutor() override;

    QString executorName() const override { return QStringLiteral("seller-center-page"); }
    void openWorkbench(const QString &userId, OrderRemarkPlatform platform) override;
    QCoro::Task<MerchantRemarkExecutionResult> execute(MerchantRemarkExecutionSnapshot snapshot,
                                                       MerchantRemarkProgressHandler onProgress) override;
    void closeWorkbench(const QString &userId, OrderRemarkPlatform platform) override;
    // Stops the run: a write in flight is no longer waited for and stays to check; no other buyer
    // is tried.
    void requestCancellation() override;
    QCoro::Task<void> endWatching() override;
    std::optional<MerchantRemarkShopIdentity> workbenchShopIdentity(const QString &userId, OrderRemarkPlatform platform) const override;
    QString workbenchProblem(const QString &userId, OrderRemarkPlatform platform) const override;
    QCoro::Task<void> clearWorkbench(QString userId, OrderRemarkPlatform platform) override;

    static constexpr int readinessRounds = 90;
    static constexpr std::chrono::milliseconds readinessInterval{2000};
    // How long a write may wait before the run says whom it waits for.
    static constexpr std::chrono::seconds waitNoticeAfter{3};
    // The progress texts of a run: buyers done, and the buyer a held write waits for.
    static QString processedText(qint64 done, qint64 total);
    static QString waitingText(const QString &buyer, qint64 seconds);

    // A run that ends before its last buyer still lists every buyer: those it never reached
    // carry this status.
    inline static const QString notTriedStatus = QStringLiteral("not_tried");
    // The result statuses of a run the seller centre ended: the login it ran on is gone, or the
    // window shows another shop than the bound one.
    inline static const QString signedOutStatus = QStringLiteral("signed_out");
    inline static const QString shopChangedStatus = QStringLiteral("shop_changed");
    // The buyer whose write was in flight when the run was stopped: it may have reached the
    // seller centre, and the application, not the seller centre, stopped waiting.
    inline static const QString interruptedReason = QStringLiteral("停止时正在写入，结果未知：请先在商家后台核对，再决定是否重试");
    // The buyer whose write lost its connection before any answer: the browser may have sent it
    // again on its own, so even a remark the seller centre shows is no answer to this write.
    inline static const QString resentReason =
        QStringLiteral("连接在答复前中断，浏览器可能已自行重发这次写入：结果未知，请先在商家后台核对，再决定是否重试");
    // The buyer whose write the seller centre took (answered with a task) before the login
    // expired: the expiry says nothing of the write.
    inline static const QString signedOutAfterWriteReason =
        QStringLiteral("Seller Center 已接收这次写入，随后登录失效，结果未知：请重新登录后在商家后台核对，再决定是否重试");
    // The buyer whose write the seller centre still answered "waiting" when the application stopped
    // asking: it took the write, and its task may still end either way.
    inline static const QString waitedOutReason =
        QStringLiteral("Seller Center 仍在处理这次写入，已停止询问，结果未知：请先在商家后台核对，再决定是否重试");
    // The buyer whose write the seller centre answered "waiting" without a task to ask about: it
    // was not written again to learn how it ended.
    inline static const QString withoutTaskReason =
        QStringLiteral("Seller Center 答复这次写入仍在处理，但没有给出可查询的任务，结果未知：请先在商家后台核对，再决定是否重试");
    // The buyer written since the last check that found the bound shop, once a check finds another
    // shop: its write may have reached that shop.
    static QString otherShopReason(const QString &shopName);
    // Whether an unknown outcome's reason is the executor's own account of why it is unknown.
    static bool explainsUnknownOutcome(const QString &reason);
    static QString signedOutText(qint64 done, qint64 total);
    static QString shopChangedText(qint64 done, qint64 total);

private:
    QCoro::Task<void> watchReadiness(MerchantRemarkSessionKey key, CancellationToken token);
    void cancelReadiness();
    // The seller centre shows nobody signed in: the workbench shows no shop, and a page's word
    // marks the session's shop for a new login.
    void takeSignedOut(const MerchantRemarkSessionKey &key, const SellerCenterStatus &status);
    // The seller centre shows a signed-in shop: bound to the session, the workbench is ready;
    // refused (thrown on), a shop of another session is the workbench's problem, said on the page.
    void bindShown(const MerchantRemarkSessionKey &key, const SellerCenterStatus &status);
    // The seller centre refused a write for the login: the shop needs signing in again, and the
    // workbench is watched until it is.
    void takeRefusedLogin(const MerchantRemarkSessionKey &key);
    // A run ended with the workbench not ready: watched again, so that what the page says follows
    // the seller centre.
    void watchAgain(const MerchantRemarkSessionKey &key);

    MerchantRemarkSessionRegistry &m_registry;
    MerchantSellerCenterSessionStore &m_browser;
    std::shared_ptr<SellerCenterClock> m_clock;
    bool m_cancelled = false;
    // The running run's: cancelled by a stop request, it ends the wait for the page at once.
    std::optional<CancellationToken> m_runToken;
    std::optional<MerchantRemarkSessionKey> m_activeKey;
    std::optional<CancellationToken> m_readinessToken;
    // The running readiness watch, awaited when the application quits.
    std::optional<QCoro::Task<void>> m_watch;
    std::optional<MerchantRemarkShopIdentity> m_currentShopIdentity;
    // The registry's refusal of the shop the workbench of `m_problemKey` shows.
    std::optional<MerchantRemarkSessionKey> m_problemKey;
    QString m_workbenchProblem;
};
