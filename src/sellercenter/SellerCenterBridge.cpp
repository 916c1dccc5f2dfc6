/*
 * Forms the application's side of the calls into the Seller Center page script. It loads the
 * script text, supplies the JavaScript body that runs one bridge method, and turns the JSON
 * answers into SellerCenterStatus and SellerCenterRemarkResult. An answer passes first through
 * answerObject and then through a typed reader for each key; a mismatch at either stage ends in
 * the same invalidBridgeMessage error, so callers never see a half-filled result. The error
 * factories and the system clock used for cancellable waits are here as well.
 */
#include "sellercenter/SellerCenterBridge.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <cmath>

const QString kSellerCenterBridgeMissingText = QStringLiteral("Seller Center 本地适配脚本尚未加载");
// The page's error carries the same text, quoted as a JSON string literal.
const QString kSellerCenterBridgeCallBody =
    QStringLiteral("const bridge = window.__nimbrelSellerCenter;\n"
                   "if (!bridge || typeof bridge[method] !== 'function') {\n"
                   "    throw new Error(")
    + QString::fromUtf8(QJsonDocument(QJsonArray{kSellerCenterBridgeMissingText}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)
    + QStringLiteral(");\n"
                     "}\n"
                     "return JSON.stringify(await bridge[method](argument));");

namespace {
const QString kInvalidBridgeMessageText = QStringLiteral("业务服务返回了无法识别的订单备注结果");
const QString kCancelledText = QStringLiteral("已取消订单备注");
const QString kPageNotAnsweringText = QStringLiteral("Seller Center 页面没有响应，请稍后重试");
const QString kMissingResourcePrefix = QStringLiteral("Missing order remark shared resource: ");
const QString kBridgeScriptName = QStringLiteral("seller-center-bridge");
const QString kBridgeScriptExtension = QStringLiteral("js");
const QString kBridgeScriptResource = QStringLiteral(":/sellercenter/seller-center-bridge.js");

// Holds the one changeable path behind a reference, so that the test setter and the loader share
// it. It starts as the embedded resource.
QString &bridgeScriptPath()
{
    static QString path = kBridgeScriptResource;
    return path;
}

// Strict readers: the key must be there with exactly this JSON type, else the answer is refused.
QJsonObject answerObject(const QByteArray &utf8)
{
    // Bytes that are not valid UTF-8 are refused here, before parsing, so that replacement
    // characters cannot slip into a shop name or an id unnoticed.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is refused as well, because the readers
    // look values up by key.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    return document.object();
}

QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    return value.toString();
}

bool requiredBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    return value.toBool();
}

// JSON has one number type, so whole numbers are checked by value: 3 and 3.0 pass, 2.5 does not.
// Up to the limit of 9007199254740991 in either direction a double holds each integer exactly, so
// the cast loses nothing. Negative numbers pass; a caller that needs a count must check the sign
// itself.
qint64 requiredInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9007199254740991.0)
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    return static_cast<qint64>(number);
}
} // namespace

// The protocol version is read but not compared with anything here, so a caller that depends on it
// has to check it.
SellerCenterStatus SellerCenterStatus::fromJsonText(const QByteArray &utf8)
{
    const QJsonObject object = answerObject(utf8);
    SellerCenterStatus status;
    status.protocolVersion = requiredInteger(object, QStringLiteral("protocolVersion"));
    status.platform = requiredString(object, QStringLiteral("platform"));
    status.region = requiredString(object, QStringLiteral("region"));
    status.authenticated = requiredBool(object, QStringLiteral("authenticated"));
    status.shopName = requiredString(object, QStringLiteral("shopName"));
    status.shopKey = requiredString(object, QStringLiteral("shopKey"));
    status.shopId = requiredString(object, QStringLiteral("shopId"));
    status.href = requiredString(object, QStringLiteral("href"));
    return status;
}

// Leaves href empty, which is how answeredByPage tells this value from one that a page gave.
// authenticated keeps its default of false.
SellerCenterStatus SellerCenterStatus::signedOut(const QString &platform)
{
    SellerCenterStatus status;
    status.platform = platform;
    return status;
}

QJsonObject SellerCenterStatus::toJson() const
{
    return {{QStringLiteral("protocolVersion"), protocolVersion}, {QStringLiteral("platform"), platform},
            {QStringLiteral("region"), region}, {QStringLiteral("authenticated"), authenticated},
            {QStringLiteral("shopName"), shopName}, {QStringLiteral("shopKey"), shopKey},
            {QStringLiteral("shopId"), shopId}, {QStringLiteral("href"), href}};
}

SellerCenterRemarkResult SellerCenterRemarkResult::fromJsonText(const QByteArray &utf8)
{
    const QJsonObject object = answerObject(utf8);
    SellerCenterRemarkResult result;
    result.status = requiredString(object, QStringLiteral("status"));
    result.reason = requiredString(object, QStringLiteral("reason"));
    result.matchedOrders = requiredInteger(object, QStringLiteral("matchedOrders"));
    result.updatedOrders = requiredInteger(object, QStringLiteral("updatedOrders"));
    // An optional key may be absent, which reads as undefined and then as false or an empty text.
    // When present it must have the right type, so an explicit null is refused. The three keys
    // below follow the same rule.
    const QJsonValue resend = object.value(QStringLiteral("resendPossible"));
    if (!resend.isUndefined() && !resend.isBool())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    result.resendPossible = resend.toBool();
    const QJsonValue taken = object.value(QStringLiteral("taken"));
    if (!taken.isUndefined() && !taken.isBool())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    result.taken = taken.toBool();
    const QJsonValue shown = object.value(QStringLiteral("shownShop"));
    if (!shown.isUndefined() && !shown.isString())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    result.shownShop = shown.toString();
    const QJsonValue task = object.value(QStringLiteral("taskId"));
    if (!task.isUndefined() && !task.isString())
        throw MerchantRemarkExecutorError::invalidBridgeMessage();
    result.taskId = task.toString();
    return result;
}

// The optional keys are written only when they differ from their defaults, and fromJsonText turns
// their absence back into those defaults. withoutTask is not written, so it does not survive a
// round trip.
QJsonObject SellerCenterRemarkResult::toJson() const
{
    QJsonObject object{{QStringLiteral("status"), status}, {QStringLiteral("reason"), reason},
                       {QStringLiteral("matchedOrders"), matchedOrders}, {QStringLiteral("updatedOrders"), updatedOrders}};
    if (resendPossible)
        object.insert(QStringLiteral("resendPossible"), true);
    if (taken)
        object.insert(QStringLiteral("taken"), true);
    if (!shownShop.isEmpty())
        object.insert(QStringLiteral("shownShop"), shownShop);
    if (!taskId.isEmpty())
        object.insert(QStringLiteral("taskId"), taskId);
    return object;
}

// Carries the same text as the error for a missing bridge, so code that must tell a lost call
// apart has to go by the type. As a subclass of SellerCenterScriptError it needs its catch clause
// before that of the base.
SellerCenterCallLost::SellerCenterCallLost() : SellerCenterScriptError(kSellerCenterBridgeMissingText) {}

MerchantRemarkExecutorError MerchantRemarkExecutorError::executionFailed(const QString &message)
{
    return MerchantRemarkExecutorError(Kind::executionFailed, message);
}

MerchantRemarkExecutorError MerchantRemarkExecutorError::invalidBridgeMessage()
{
    return MerchantRemarkExecutorError(Kind::invalidBridgeMessage, kInvalidBridgeMessageText);
}

MerchantRemarkExecutorError MerchantRemarkExecutorError::cancelled()
{
    return MerchantRemarkExecutorError(Kind::cancelled, kCancelledText);
}

MerchantRemarkExecutorError MerchantRemarkExecutorError::notAnswering()
{
    return MerchantRemarkExecutorError(Kind::notAnswering, kPageNotAnsweringText);
}

OrderRemarkSharedResourceError OrderRemarkSharedResourceError::missingResource(const QString &fileName)
{
    return OrderRemarkSharedResourceError(kMissingResourcePrefix + fileName);
}

namespace OrderRemarkSharedResources {
// Reads the file anew on each call. A missing file, one that cannot be opened and one that is not
// valid UTF-8 all raise the same error, which names the standard script file even when the path
// was changed.
QString loadSellerCenterBridgeScript()
{
    QFile file(bridgeScriptPath());
    if (!file.exists())
        throw OrderRemarkSharedResourceError::missingResource(kBridgeScriptName + QLatin1Char('.') + kBridgeScriptExtension);
    if (!file.open(QIODevice::ReadOnly))
        throw OrderRemarkSharedResourceError::missingResource(kBridgeScriptName + QLatin1Char('.') + kBridgeScriptExtension);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        throw OrderRemarkSharedResourceError::missingResource(kBridgeScriptName + QLatin1Char('.') + kBridgeScriptExtension);
    return text;
}

// An empty path restores the embedded resource. Since the loader caches nothing, the change takes
// effect at the next load.
void setBridgeScriptPathForTesting(const QString &path) { bridgeScriptPath() = path.isEmpty() ? kBridgeScriptResource : path; }
} // namespace OrderRemarkSharedResources

namespace {
class SystemSellerCenterClock final : public SellerCenterClock {
public:
    // Waits on a single signal that either the timer or the cancellation raises, whichever comes
    // first. The locals live in the coroutine frame while it is suspended, and the registration,
    // declared last, is destroyed before the timer and the waker.
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken cancellation) override
    {
        cancellation.throwIfCancelled();
        SellerCenterClockWaker waker;
        QPointer<SellerCenterClockWaker> guard(&waker);
        QTimer timer;
        timer.setSingleShot(true);
        // Qt's default coarse timers may be off by about five percent, which would show on long
        // waits.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &waker, &SellerCenterClockWaker::woke);
        timer.start(duration);
        // The wake-up is queued, so it is delivered through the waker's event loop and not from
        // inside the cancelling call. The guard is tested again on delivery, because the sleep may
        // have ended between the posting and the delivery.
        const auto registration = cancellation.onCancel([guard] {
            QMetaObject::invokeMethod(
                guard, [guard] { if (guard) Q_EMIT guard->woke(); }, Qt::QueuedConnection);
        });
        co_await qCoro(&waker, &SellerCenterClockWaker::woke);
        // The signal does not say who raised it, so the token is asked again: it throws if
        // cancelled, and otherwise the time has run out. A cancellation that arrives just as the
        // timer fires therefore still counts as one.
        cancellation.throwIfCancelled();
    }
};
} // namespace

std::shared_ptr<SellerCenterClock> SellerCenterClock::system()
{
    // The clock has no state of its own, so all callers can share one instance, created at the
    // first use.
    static const std::shared_ptr<SellerCenterClock> clock = std::make_shared<SystemSellerCenterClock>();
    return clock;
}
