#pragma once

#include "core/AppError.h"
#include "core/CancellationToken.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

// The getStatus answer of the page script. Every key is required with its JSON type.
struct SellerCenterStatus {
    qint64 protocolVersion = 1;
    QString platform;
    QString region;
    bool authenticated = false;
    QString shopName;
    QString shopKey;
    QString shopId;
    QString href;

    static SellerCenterStatus fromJsonText(const QByteArray &utf8); // throws MerchantRemarkExecutorError
    static SellerCenterStatus signedOut(const QString &platform);
    // Whether a page gave it: a page always says where it is, the stand-in for a session without
    // one (signedOut) says nothing. Only a page's "not signed in" speaks of the login.
    bool answeredByPage() const { return !href.isEmpty(); }
    QJsonObject toJson() const;
    bool operator==(const SellerCenterStatus &) const = default;
};

// The updateRemark answer of the page script. Every key is required with its JSON type.
struct SellerCenterRemarkResult {
    QString status;
    QString reason;
    qint64 matchedOrders = 0;
    qint64 updatedOrders = 0;
    // Optional in the answer: the connection broke before any answer byte, which the browser
    // answers by sending the same request again on its own, unseen by the page.
    bool resendPossible = false;
    // Optional: the seller centre had taken the write (answered it with a task) before this
    // answer, so even a refusal now leaves its outcome unknown.
    bool taken = false;
    // Optional, with "shop_changed": the name of the shop the seller centre answers for now.
    QString shownShop;
    // Optional, with "waiting": the seller centre's task for the write, by which it is asked again.
    QString taskId;
    // Never in the page's answer: the store's word that the seller centre answered the write
    // "waiting" without a task, so that nothing could ask how it ended without writing again.
    bool withoutTask = false;

    static SellerCenterRemarkResult fromJsonText(const QByteArray &utf8); // throws MerchantRemarkExecutorError
    QJsonObject toJson() const;
    bool operator==(const SellerCenterRemarkResult &) const = default;
};

// The errors of the seller-centre page work.
class MerchantRemarkExecutorError : public AppError {
public:
    enum class Kind { executionFailed, invalidBridgeMessage, cancelled, notAnswering };
    static MerchantRemarkExecutorError executionFailed(const QString &message);
    static MerchantRemarkExecutorError invalidBridgeMessage();
    static MerchantRemarkExecutorError cancelled();
    // The page did not answer within the call's limit: the application stopped waiting.
    static MerchantRemarkExecutorError notAnswering();
    Kind kind() const { return m_kind; }

private:
    MerchantRemarkExecutorError(Kind kind, const QString &message) : AppError(message), m_kind(kind) {}
    Kind m_kind;
};

// The application stopped waiting for a remark write that the page was still checking the shop
// for: the write request never left, so nothing was written.
class SellerCenterWriteNotSent : public CancellationError {
};

// A script that failed inside the page (an exception, a rejected promise, a missing bridge):
// its message as the page raised it.
class SellerCenterScriptError : public AppError {
public:
    explicit SellerCenterScriptError(const QString &message) : AppError(message) {}
};

// A call whose document went before it answered (a reload, or the page moved on): the document
// shown now knows nothing of it, and whether its request left is unknown.
class SellerCenterCallLost : public SellerCenterScriptError {
public:
    SellerCenterCallLost();
};

class OrderRemarkSharedResourceError : public AppError {
public:
    static OrderRemarkSharedResourceError missingResource(const QString &fileName);

private:
    using AppError::AppError;
};

namespace OrderRemarkSharedResources {
// The page script's full text (UTF-8); throws OrderRemarkSharedResourceError when it is missing.
QString loadSellerCenterBridgeScript();
// Where the script is looked up (tests point it elsewhere).
void setBridgeScriptPathForTesting(const QString &path);
} // namespace OrderRemarkSharedResources

// The five lines the application runs in the page for one bridge call, with `method` and
// `argument` as local names.
extern const QString kSellerCenterBridgeCallBody;
// Thrown inside the page when the bridge is missing.
extern const QString kSellerCenterBridgeMissingText;
// The longest answer the application reads (UTF-8 bytes).
inline constexpr qint64 kSellerCenterMaxAnswerBytes = 16 * 1024 * 1024;

// The waits of the seller-centre work. Tests inject one that does not wait on wall time.
class SellerCenterClock {
public:
    virtual ~SellerCenterClock() = default;
    // Ends after `duration`; throws CancellationError when `cancellation` fires first.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken cancellation) = 0;
    static std::shared_ptr<SellerCenterClock> system();
};

class SellerCenterClockWaker : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void woke();
};
