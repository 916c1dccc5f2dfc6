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

    QString executorName() const override { return QStringLiteral("seller-center-page"); }
    void openWorkbench(const QString &userId, OrderRemarkPlatform platform) override;
    QCoro::Task<MerchantRemarkExecutionResult> execute(MerchantRemarkExecutionSnapshot snapshot,
                                                       MerchantRemarkProgressHandler onProgress) override;
    void closeWorkbench(const QString &userId, OrderRemarkPlatform platform) override;
    // Stops the run: a write in flight is no longer waited for and stays to check; no other buyer
    // is tried.
    void requestCancellation() override;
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

private:
    QCoro::Task<void> watchReadiness(MerchantRemarkSessionKey key, CancellationToken token);
    void cancelReadiness();
    // The seller centre shows nobody signed in: the workbench shows no shop, and a page's word
    // marks the session's shop for a new login.
    void takeSignedOut(const MerchantRemarkSessionKey &key, const SellerCenterStatus &status);
    // The seller centre shows a signed-in shop: bound to the session, the workbench is ready;
    // refused (thrown on), a shop of another session is the workbench's problem, said on the page.
    void bindShown(const MerchantRemarkSessionKey &key, const SellerCenterStatus &status);

    MerchantRemarkSessionRegistry &m_registry;
    MerchantSellerCenterSessionStore &m_browser;
    std::shared_ptr<SellerCenterClock> m_clock;
    bool m_cancelled = false;
    // The running run's: cancelled by a stop request, it ends the wait for the page at once.
    std::optional<CancellationToken> m_runToken;
    std::optional<MerchantRemarkSessionKey> m_activeKey;
    std::optional<CancellationToken> m_readinessToken;
    std::optional<MerchantRemarkShopIdentity> m_currentShopIdentity;
    // The registry's refusal of the shop the workbench of `m_problemKey` shows.
    std::optional<MerchantRemarkSessionKey> m_problemKey;
    QString m_workbenchProblem;
};
