#include "sellercenter/MerchantRemarkUnavailableExecutor.h"

#include "core/AppText.h"
#include "platform/NotificationCenter.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {
const QString kPreparingText = QStringLiteral("正在通过 Seller Center 更新订单备注");
const QString kConfirmedByReadingText = QStringLiteral("已回读确认");
const QString kCompletedText = QStringLiteral("订单备注已完成");
const QString kPartialText = QStringLiteral("部分订单备注未完成，请在 Seller Center 核对");
const QString kCompleted = QStringLiteral("completed");
const QString kPartial = QStringLiteral("partial");
const QString kCancelled = QStringLiteral("cancelled");
const QString kEmptyBuyerStatus = QStringLiteral("empty_buyer_id");
const QString kEmptyBuyerReason = QStringLiteral("买家编号为空，已跳过");
const QString kOtherShopText =
    QStringLiteral("写入前后 Seller Center 切换到了店铺“{0}”：这位买家的备注可能写入了该店铺，请在商家后台核对，再决定是否重试");
const QString kOtherShopUnnamedText =
    QStringLiteral("写入前后 Seller Center 切换到了其他店铺：这位买家的备注可能写入了其他店铺，请在商家后台核对，再决定是否重试");

bool isUnknownOutcome(const QString &status)
{
    return status == QLatin1String("waiting") || status == QLatin1String("result_unknown") || status.isEmpty();
}

void postReadiness(const MerchantRemarkSessionKey &key)
{
    NotificationCenter::defaultCenter().post(MerchantSellerCenterNotifications::workbenchReadinessDidChange, QVariant::fromValue(key));
}
} // namespace

QString MerchantRemarkUnavailableExecutor::processedText(qint64 done, qint64 total)
{
    return AppText::fill(QStringLiteral("已处理 {0}/{1} 个买家"), {QString::number(done), QString::number(total)});
}

QString MerchantRemarkUnavailableExecutor::signedOutText(qint64 done, qint64 total)
{
    return AppText::fill(QStringLiteral("Seller Center 已退出登录，任务已停止：已处理 {0}/{1} 位买家，其余未处理；请重新登录 Seller Center"),
                         {QString::number(done), QString::number(total)});
}

QString MerchantRemarkUnavailableExecutor::shopChangedText(qint64 done, qint64 total)
{
    return AppText::fill(QStringLiteral("Seller Center 已切换到其他店铺，任务已停止：已处理 {0}/{1} 位买家，其余未处理；请切回绑定的店铺"),
                         {QString::number(done), QString::number(total)});
}

QString MerchantRemarkUnavailableExecutor::otherShopReason(const QString &shopName)
{
    const QString name = shopName.trimmed();
    return name.isEmpty() ? kOtherShopUnnamedText : AppText::fill(kOtherShopText, {AppText::verbatim(name)});
}

bool MerchantRemarkUnavailableExecutor::explainsUnknownOutcome(const QString &reason)
{
    static const QString otherShopLead = kOtherShopText.left(kOtherShopText.indexOf(QLatin1String("{0}")));
    return reason == interruptedReason || reason == resentReason || reason == signedOutAfterWriteReason || reason == waitedOutReason
        || reason == withoutTaskReason || reason == kOtherShopUnnamedText || reason.startsWith(otherShopLead);
}

QString MerchantRemarkUnavailableExecutor::waitingText(const QString &buyer, qint64 seconds)
{
    return AppText::fill(QStringLiteral("正在等待买家“{0}”的答复，已等待 {1} 秒"), {AppText::verbatim(buyer), QString::number(seconds)});
}

MerchantRemarkUnavailableExecutor::MerchantRemarkUnavailableExecutor(MerchantRemarkSessionRegistry *sessionRegistry,
                                                                     MerchantSellerCenterSessionStore *browser,
                                                                     std::shared_ptr<SellerCenterClock> clock, QObject *parent)
    : QObject(parent), m_registry(sessionRegistry ? *sessionRegistry : MerchantRemarkSessionRegistry::shared()),
      m_browser(browser ? *browser : MerchantSellerCenterSessionStore::shared()),
      m_clock(clock ? std::move(clock) : SellerCenterClock::system())
{
}

MerchantRemarkUnavailableExecutor::~MerchantRemarkUnavailableExecutor()
{
    // A watch or a run waiting on the page must not outlive its owner until its next wake-up
    // (seconds of wall clock later, or never once the application has quit): both end now.
    cancelReadiness();
    if (m_runToken)
        m_runToken->cancel();
}

void MerchantRemarkUnavailableExecutor::cancelReadiness()
{
    if (m_readinessToken)
        m_readinessToken->cancel();
    m_readinessToken.reset();
}

void MerchantRemarkUnavailableExecutor::openWorkbench(const QString &userId, OrderRemarkPlatform platform)
{
    if (userId.trimmed().isEmpty())
        throw MerchantRemarkSessionError::missingUser();
    const MerchantRemarkSessionKey key = m_registry.activeKey(userId, platform);
    m_browser.open(userId, platform, key.localSessionID, m_registry.region(key));
    m_activeKey = key;
    cancelReadiness();
    m_readinessToken = CancellationToken();
    m_watch = watchReadiness(key, *m_readinessToken);
}

QCoro::Task<void> MerchantRemarkUnavailableExecutor::watchReadiness(MerchantRemarkSessionKey key, CancellationToken token)
{
    QPointer<MerchantRemarkUnavailableExecutor> self(this);
    MerchantSellerCenterSessionStore *browser = &m_browser;
    const std::shared_ptr<SellerCenterClock> clock = m_clock;
    for (int round = 0; round < readinessRounds; ++round) {
        if (token.isCancelled())
            co_return;
        bool answered = false;
        SellerCenterStatus status;
        try {
            auto asking = browser->status(key.userId, key.platform, key.localSessionID, token);
            status = co_await std::move(asking);
            answered = true;
        } catch (...) {
        }
        if (!self || token.isCancelled())
            co_return;
        if (answered) {
            if (!m_activeKey || *m_activeKey != key)
                co_return;
            if (!status.authenticated) {
                takeSignedOut(key, status);
            } else if (!status.shopKey.isEmpty()) {
                bool ready = false;
                try {
                    bindShown(key, status);
                    ready = true;
                } catch (const MerchantRemarkSessionError &error) {
                    // Another shop than the bound one: said, and watched until the bound one shows.
                    if (error.kind() != MerchantRemarkSessionError::Kind::shopMismatch) {
                        postReadiness(key);
                        co_return;
                    }
                } catch (...) {
                    postReadiness(key);
                    co_return;
                }
                if (ready) {
                    postReadiness(key);
                    co_return;
                }
            }
        }
        if (round + 1 == readinessRounds)
            break;
        try {
            auto waiting = clock->sleep(readinessInterval, token);
            co_await std::move(waiting);
        } catch (const CancellationError &) {
            co_return;
        }
        if (!self)
            co_return;
    }
}

void MerchantRemarkUnavailableExecutor::takeSignedOut(const MerchantRemarkSessionKey &key, const SellerCenterStatus &status)
{
    if (status.answeredByPage())
        m_registry.markExpired(key);
    if (m_currentShopIdentity || m_problemKey) {
        m_currentShopIdentity.reset();
        m_problemKey.reset();
        m_workbenchProblem.clear();
        postReadiness(key);
    }
}

void MerchantRemarkUnavailableExecutor::takeRefusedLogin(const MerchantRemarkSessionKey &key)
{
    m_registry.markExpired(key);
    m_currentShopIdentity.reset();
    m_problemKey.reset();
    m_workbenchProblem.clear();
    postReadiness(key);
    watchAgain(key);
}

void MerchantRemarkUnavailableExecutor::watchAgain(const MerchantRemarkSessionKey &key)
{
    // Only a workbench this executor has open; a closed one has nothing to watch.
    if (!m_activeKey || *m_activeKey != key || !m_browser.hasSession(key))
        return;
    cancelReadiness();
    m_readinessToken = CancellationToken();
    m_watch = watchReadiness(key, *m_readinessToken);
}

void MerchantRemarkUnavailableExecutor::bindShown(const MerchantRemarkSessionKey &key, const SellerCenterStatus &status)
{
    const MerchantRemarkShopIdentity identity{status.shopName.trimmed(), status.shopKey.trimmed()};
    try {
        m_registry.validateAndBind(identity, key);
    } catch (const MerchantRemarkSessionError &error) {
        if (error.kind() == MerchantRemarkSessionError::Kind::shopMismatch) {
            const bool changed = m_currentShopIdentity || m_problemKey != key || m_workbenchProblem != error.userMessage();
            m_currentShopIdentity.reset();
            m_problemKey = key;
            m_workbenchProblem = error.userMessage();
            if (changed)
                postReadiness(key);
        }
        throw;
    }
    if (!status.region.isEmpty() && m_registry.region(key) != MerchantRemarkSessionRegistry::normalizeRegion(status.region))
        m_registry.setRegion(status.region, key);
    m_currentShopIdentity = identity;
    m_problemKey.reset();
    m_workbenchProblem.clear();
}

QString MerchantRemarkUnavailableExecutor::workbenchProblem(const QString &userId, OrderRemarkPlatform platform) const
{
    if (!m_problemKey || *m_problemKey != m_registry.activeKey(userId, platform))
        return {};
    return m_workbenchProblem;
}

void MerchantRemarkUnavailableExecutor::closeWorkbench(const QString &userId, OrderRemarkPlatform platform)
{
    cancelReadiness();
    const MerchantRemarkSessionKey key = m_activeKey.value_or(m_registry.activeKey(userId, platform));
    m_browser.close(userId, platform, key.localSessionID);
    m_activeKey.reset();
    m_currentShopIdentity.reset();
    m_problemKey.reset();
    m_workbenchProblem.clear();
    postReadiness(key);
}

QCoro::Task<void> MerchantRemarkUnavailableExecutor::clearWorkbench(QString userId, OrderRemarkPlatform platform)
{
    cancelReadiness();
    const MerchantRemarkSessionKey key = m_activeKey.value_or(m_registry.activeKey(userId, platform));
    QPointer<MerchantRemarkUnavailableExecutor> self(this);
    auto clearing = m_browser.clear(userId, platform, key.localSessionID);
    co_await std::move(clearing);
    if (!self)
        co_return;
    m_activeKey.reset();
    m_currentShopIdentity.reset();
    m_problemKey.reset();
    m_workbenchProblem.clear();
    postReadiness(key);
}

QCoro::Task<void> MerchantRemarkUnavailableExecutor::endWatching()
{
    cancelReadiness();
    if (!m_watch)
        co_return;
    QCoro::Task<void> watch = std::move(*m_watch);
    m_watch.reset();
    co_await std::move(watch);
}

void MerchantRemarkUnavailableExecutor::requestCancellation()
{
    m_cancelled = true;
    if (m_runToken)
        m_runToken->cancel();
}

std::optional<MerchantRemarkShopIdentity> MerchantRemarkUnavailableExecutor::workbenchShopIdentity(const QString &,
                                                                                                   OrderRemarkPlatform) const
{
    return m_currentShopIdentity;
}

QCoro::Task<MerchantRemarkExecutionResult> MerchantRemarkUnavailableExecutor::execute(MerchantRemarkExecutionSnapshot snapshot,
                                                                                     MerchantRemarkProgressHandler onProgress)
{
    m_cancelled = false;
    const CancellationToken stop;
    m_runToken = stop;
    QPointer<MerchantRemarkUnavailableExecutor> self(this);
    const MerchantRemarkSessionKey key = m_registry.activeKey(snapshot.userId, snapshot.platform);
    cancelReadiness();
    SellerCenterStatus status;
    try {
        auto asking = m_browser.status(snapshot.userId, snapshot.platform, key.localSessionID);
        status = co_await std::move(asking);
    } catch (...) {
        if (self)
            watchAgain(key);
        throw;
    }
    if (!self)
        throw MerchantRemarkExecutorError::cancelled();
    if (!status.authenticated) {
        takeSignedOut(key, status);
        watchAgain(key);
        throw MerchantRemarkExecutorError::executionFailed(
            AppText::fill(QStringLiteral("请先打开 {0} Seller Center 并完成登录"), {OrderRemarkPlatforms::displayWord(snapshot.platform)}));
    }
    try {
        bindShown(key, status);
    } catch (...) {
        watchAgain(key);
        throw;
    }
    m_activeKey = key;
    // Every write is checked against this shop where it goes out.
    const QString boundShop = m_currentShopIdentity ? m_currentShopIdentity->shopKey : QString();

    const qint64 n = snapshot.remarkMap.size();
    MerchantRemarkExecutionSummary summary;
    summary.buyers = 0;
    MerchantRemarkFailureReasons reasons;
    if (onProgress)
        onProgress({MerchantRemarkExecutionStage::preparing, n, 0, 0, kPreparingText, summary, reasons});
    summary.buyers = n;
    QList<MerchantRemarkItemResult> items;
    // How the run ended before its last buyer, if it did.
    QString endedEarly;
    // The item of the last write that went out after a check found the bound shop: the shop may
    // change between that check and the write, so the write is sure only once the next check
    // finds the bound shop again. A check that finds another shop makes it to check.
    std::optional<qsizetype> uncheckedWrite;
    const auto mayHaveReached = [&](const QString &shopName) {
        if (!uncheckedWrite)
            return;
        MerchantRemarkItemResult &item = items[*uncheckedWrite];
        uncheckedWrite.reset();
        const QString s = item.status.value_or(QString());
        const qint64 m = item.matchedOrders.value_or(0);
        const qint64 u = item.updatedOrders.value_or(0);
        if (s == QLatin1String("updated") && m >= 1 && u >= m) {
            // Counted done for the bound shop: it is not known to be.
            summary.failedBuyers += 1;
            summary.unknownOrders += 1;
            summary.matchedOrders -= m;
            summary.updatedOrders -= u;
        } else if (!isUnknownOutcome(s) && s != QLatin1String("result_unknown")) {
            // A refusal wrote nothing, whichever shop it came from.
            return;
        }
        item = MerchantRemarkItemResult{item.buyer, item.buyerName, QStringLiteral("result_unknown"), otherShopReason(shopName),
                                        std::nullopt, std::nullopt, std::nullopt};
    };
    for (qint64 i = 1; i <= n; ++i) {
        if (!self)
            throw MerchantRemarkExecutorError::cancelled();
        // A stopped run keeps what it knows: the buyers so far, as a finished run lists them.
        if (m_cancelled) {
            endedEarly = kCancelled;
            break;
        }
        const OrderRemarkEntry &entry = snapshot.remarkMap[i - 1];
        QString message;
        if (entry.buyer.trimmed().isEmpty()) {
            // An empty buyer could match every order on the page: never sent.
            summary.failedBuyers += 1;
            reasons.emptyBuyerId += 1;
            items << MerchantRemarkItemResult{entry.buyer, entry.buyerName, kEmptyBuyerStatus, kEmptyBuyerReason, std::nullopt,
                                              std::nullopt, std::nullopt};
            message = processedText(i, n);
        } else {
            // A write the page holds: after a few seconds the run says whom it waits for.
            QElapsedTimer waited;
            waited.start();
            QTimer notice;
            notice.setInterval(1000);
            const QString waitedFor = entry.buyerName.trimmed().isEmpty() ? entry.buyer : entry.buyerName;
            QObject::connect(&notice, &QTimer::timeout, &notice, [&, i, n] {
                const qint64 seconds = waited.elapsed() / 1000;
                if (seconds >= waitNoticeAfter.count() && onProgress)
                    onProgress({MerchantRemarkExecutionStage::executing, n, i - 1, i, waitingText(waitedFor, seconds), summary, reasons});
            });
            notice.start();
            std::optional<SellerCenterRemarkResult> answer;
            QString failure;
            bool interrupted = false;
            bool notSent = false;
            // The application stopped waiting at its own limit: what the seller centre shows after
            // that says nothing of this write's outcome.
            bool gaveUp = false;
            try {
                auto writing = m_browser.updateRemark(snapshot.userId, snapshot.platform, key.localSessionID, entry.buyer,
                                                      entry.buyerName, entry.remark, stop, boundShop);
                answer = co_await std::move(writing);
            } catch (const SellerCenterWriteNotSent &) {
                // Stopped while the page still checked the shop: the write never left.
                notSent = true;
            } catch (const CancellationError &) {
                // Stopped while the page wrote: the write may have reached the seller centre.
                interrupted = true;
                failure = interruptedReason;
            } catch (const MerchantRemarkExecutorError &error) {
                gaveUp = error.kind() == MerchantRemarkExecutorError::Kind::notAnswering;
                failure = error.userMessage();
            } catch (const AppError &error) {
                failure = error.userMessage();
            } catch (const std::exception &error) {
                failure = QString::fromUtf8(error.what());
            }
            if (!self)
                throw MerchantRemarkExecutorError::cancelled();
            if (notSent) {
                // This buyer and the rest are not processed.
                endedEarly = kCancelled;
                break;
            }
            const QString said = answer ? answer->status.trimmed().toLower() : QString();
            if (said == signedOutStatus && answer->taken) {
                // The seller centre took the write, then forgot the login: only the write's own
                // answer could tell, so the buyer is to check; the run still ends signed out.
                summary.failedBuyers += 1;
                summary.unknownOrders += 1;
                items << MerchantRemarkItemResult{entry.buyer, entry.buyerName, QStringLiteral("result_unknown"),
                                                  signedOutAfterWriteReason, std::nullopt, std::nullopt, std::nullopt};
                endedEarly = said;
                break;
            }
            if (said == shopChangedStatus)
                mayHaveReached(answer->shownShop);
            if (said == signedOutStatus || said == shopChangedStatus) {
                // Nothing was written for this buyer: it and the rest are not processed.
                endedEarly = said;
                break;
            }
            // The check before this write found the bound shop: the write before it stands.
            uncheckedWrite.reset();
            // The page's repeated questions ran out while it still answered "waiting", or there was
            // no task to ask.
            const bool waitedOut = answer && said == QLatin1String("waiting");
            const bool mayHaveResent = answer && answer->resendPossible;
            if (mayHaveResent)
                answer->reason = resentReason;
            if (waitedOut)
                answer->reason = answer->withoutTask ? withoutTaskReason : waitedOutReason;
            if (!interrupted && !gaveUp && !waitedOut && !mayHaveResent && (!answer || isUnknownOutcome(said))) {
                // Nobody can tell whether the write took: what the seller centre now shows decides,
                // unless the merchant stops meanwhile. Not after the application gave up or the
                // browser may have sent the write again: the remark shown may come from a write
                // the run never saw answered, so the buyer stays to check.
                std::optional<QStringList> shown;
                try {
                    auto reading = m_browser.readRemarks(snapshot.userId, snapshot.platform, key.localSessionID, entry.buyer, stop);
                    shown = co_await std::move(reading);
                } catch (...) {
                }
                if (!self)
                    throw MerchantRemarkExecutorError::cancelled();
                if (shown && !shown->isEmpty() && std::all_of(shown->cbegin(), shown->cend(), [&entry](const QString &remark) {
                        return remark == entry.remark;
                    }))
                    answer = SellerCenterRemarkResult{QStringLiteral("updated"), kConfirmedByReadingText, shown->size(), shown->size()};
            }
            notice.stop();
            if (!answer) {
                summary.failedBuyers += 1;
                summary.unknownOrders += 1;
                items << MerchantRemarkItemResult{entry.buyer, entry.buyerName, QStringLiteral("result_unknown"), failure,
                                                  std::nullopt, std::nullopt, std::nullopt};
            } else {
                const qint64 m = answer->matchedOrders;
                const qint64 u = answer->updatedOrders;
                summary.matchedOrders += m;
                summary.updatedOrders += u;
                const QString s = answer->status.trimmed().toLower();
                const bool success = s == QLatin1String("updated") && m >= 1 && u >= m;
                if (!success) {
                    summary.failedBuyers += 1;
                    // The reasons break down the failed ones: an unknown outcome is counted to check only.
                    if (isUnknownOutcome(s))
                        summary.unknownOrders += 1;
                    else if (s == QLatin1String("not_found"))
                        reasons.notFound += 1;
                    else
                        reasons.other += 1;
                    if (m - u > 0)
                        summary.failedOrders += m - u;
                }
                items << MerchantRemarkItemResult{entry.buyer, entry.buyerName, s, answer->reason, m, u, std::nullopt};
            }
            uncheckedWrite = items.size() - 1;
            // Counted, whatever the outcome: an outcome to check is no failed update.
            message = processedText(i, n);
        }
        if (onProgress)
            onProgress({MerchantRemarkExecutionStage::executing, n, i, i, message, summary, reasons});
    }
    if (self)
        m_runToken.reset();
    // The last write has no next buyer's check: the seller centre is asked once more.
    bool closingCheckFoundOtherShop = false;
    if (endedEarly.isEmpty() && uncheckedWrite) {
        try {
            auto asking = m_browser.status(snapshot.userId, snapshot.platform, key.localSessionID);
            const SellerCenterStatus shown = co_await std::move(asking);
            if (self && shown.authenticated && !shown.shopKey.trimmed().isEmpty() && shown.shopKey.trimmed() != boundShop) {
                mayHaveReached(shown.shopName);
                closingCheckFoundOtherShop = true;
            }
        } catch (...) {
        }
        if (!self)
            throw MerchantRemarkExecutorError::cancelled();
    }
    if (endedEarly == signedOutStatus)
        takeRefusedLogin(key);
    if (endedEarly == shopChangedStatus || closingCheckFoundOtherShop) {
        // What the window shows now, in the registry's words on the page; watched until the bound
        // shop is back.
        try {
            auto asking = m_browser.status(snapshot.userId, snapshot.platform, key.localSessionID);
            const SellerCenterStatus shown = co_await std::move(asking);
            if (self && shown.authenticated && !shown.shopKey.isEmpty())
                bindShown(key, shown);
        } catch (...) {
        }
        if (!self)
            throw MerchantRemarkExecutorError::cancelled();
        if (m_currentShopIdentity && m_currentShopIdentity->shopKey == boundShop) {
            // The check saw another shop, the seller centre now shows the bound one again.
        } else {
            m_currentShopIdentity.reset();
            postReadiness(key);
        }
        watchAgain(key);
    }
    MerchantRemarkExecutionResult result;
    const bool completed = summary.failedBuyers == 0 && summary.failedOrders == 0;
    if (!endedEarly.isEmpty()) {
        // The buyers it reached are its outcome; the others are listed as never tried, so that
        // the run names every buyer it was given.
        const qint64 reached = items.size();
        summary.buyers = reached;
        for (qint64 j = reached; j < n; ++j)
            items << MerchantRemarkItemResult{snapshot.remarkMap[j].buyer, snapshot.remarkMap[j].buyerName, notTriedStatus, QString(),
                                              std::nullopt, std::nullopt, std::nullopt};
        result.status = endedEarly;
        if (endedEarly == signedOutStatus)
            result.message = signedOutText(reached, n);
        else if (endedEarly == shopChangedStatus)
            result.message = shopChangedText(reached, n);
        else
            result.message = completed ? QString() : kPartialText;
    } else {
        result.status = completed ? kCompleted : kPartial;
        result.message = completed ? kCompletedText : kPartialText;
    }
    result.summary = summary;
    result.failureReasons = reasons;
    result.results = items;
    MerchantRemarkExecutionMetrics metrics;
    metrics.remarkUpdateRequests = summary.updatedOrders;
    metrics.totalPlatformRequests = summary.matchedOrders;
    result.metrics = metrics;
    co_return result;
}
