#pragma once

#include "app/ExecutionGates.h"
#include "core/CancellationToken.h"
#include "sellercenter/MerchantRemarkRunRecords.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

enum class OrderRemarkNoticeKind { success, error, info };

// The remark run of the order remark page: what it shows (progress, outcome, error, whether its
// dialog is open) and what it holds while it works (its task, the gate lease, the busy shop
// session). The page model runs it; the view binds to the run's state, dialog and card bar here,
// which change whenever the page does.
class OrderRemarkRunState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(bool isExecuting READ executing NOTIFY changed)
    // The run dialog is open.
    Q_PROPERTY(bool isPresented READ presented NOTIFY changed)
    // -1 when no bar is shown, else 0…1.
    Q_PROPERTY(double cardProgress READ cardProgress NOTIFY changed)
    Q_PROPERTY(QVariantMap dialog READ dialog NOTIFY changed)
public:
    // The run dialog lists at most this many buyers the run did not complete (its middle scrolls);
    // a bound on what it draws, not on what the merchant reads.
    static constexpr int unfinishedBuyerRows = 1000;
    inline static const QString unconfirmedMessage = QStringLiteral("部分平台更新结果无法确认，请先在商家后台核对，禁止直接重试");

    struct Notice {
        QString text;
        OrderRemarkNoticeKind kind = OrderRemarkNoticeKind::info;
    };

    using QObject::QObject;
    bool executing() const { return isExecuting; }
    bool presented() const { return isPresented; }

    bool isExecuting = false;
    bool isPresented = false;
    std::optional<MerchantRemarkExecutionProgress> progress;
    std::optional<MerchantRemarkExecutionResult> result;
    QString error;
    std::optional<CancellationToken> task;
    std::optional<MerchantRemarkExecutionGate::Lease> gateLease;
    std::optional<MerchantRemarkSessionKey> sessionKey;
    // From here a stop request goes to the executor.
    bool hasEnteredMerchantExecution = false;
    // The buyers handed to the executor, in run order.
    QList<OrderRemarkEntry> handedEntries;
    // The outcome shown is that of a run the application quit in the middle of.
    bool showsKeptRun = false;
    // Why the application itself stopped the run (keptMessage at a quit, keptAtSignOutMessage at a
    // sign-out); empty while the merchant's own stop is the only one.
    QString stoppedBy;
    inline static const QString keptMessage =
        QStringLiteral("应用退出时停止了这次订单备注：待确认的买家请先在商家后台核对，未处理的买家没有写入备注");
    inline static const QString keptAtSignOutMessage =
        QStringLiteral("退出登录时停止了这次订单备注：待确认的买家请先在商家后台核对，未处理的买家没有写入备注");

    // A run of `draft` begins: its dialog opens on the preparing step, nothing of the last run shown.
    void begin(const MerchantRemarkExecutionDraft &draft);
    // The run reads the batch's whole data.
    void beginLoading(const MerchantRemarkExecutionDraft &draft);
    // The buyers the run writes: each row's buyer and its remark made of the draft's fields.
    static QList<OrderRemarkEntry> entries(const QList<OrderRemarkSourceRow> &rows, const MerchantRemarkExecutionDraft &draft);
    // The run stopped on request: the progress so far, marked cancelled with `message`.
    void cancel(const MerchantRemarkExecutionDraft &draft, const QString &message);
    // Another account: no outcome is shown any more.
    void forgetOutcome();
    // The executor's result of `entryCount` entries becomes the final error and progress; the
    // notice to show once the page has re-read its shop.
    Notice settle(const MerchantRemarkExecutionResult &result, qint64 entryCount);
    // A failed run: the message becomes the error and the progress's message, its counts stay.
    void fail(const QString &message);
    // While or after a run the application quits (or the run fails): its buyers in run order by
    // outcome (done, refused, to check, then those never tried), as far as they are known now.
    MerchantRemarkExecutionResult keptResult(const QString &message, const QString &status = QStringLiteral("cancelled")) const;
    // The result's own reasons when it has any, else counted over its items.
    static MerchantRemarkFailureReasons resolvedFailureReasons(const MerchantRemarkExecutionResult &result);
    // The action card's bar: -1 when none is shown, else 0…1.
    double cardProgress() const;
    // The run dialog's state (title, tint, message, counts, tiles, reasons, buyers not done, error).
    QVariantMap dialog() const;

Q_SIGNALS:
    void changed();
};
