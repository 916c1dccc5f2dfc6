#pragma once

// What the decision engine needs of its neighbours, each as a narrow interface holding exactly
// the operations the engine calls: the print history controller, the live print pipeline, the
// live session (commenter context, connection) and the shell (toasts, dialog, update gate, log).

#include "live/LiveDanmuComment.h"
#include "models/LiveModels.h"
#include "models/NativeSettingsModels.h"
#include "printing/history/LivePrintHistoryModels.h"
#include "printing/pipeline/LivePrintSubmissionOutcome.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// ---- print history ----

// The first form of a comment's history record, before any event.
struct LiveHistorySeed {
    QString id;
    QString sessionID;
    QDateTime received;
    QString user;
    QString content;
    bool fan = false;
    QString roomID;
    QString roomName;
    bool hasSent = false;
    std::optional<QString> relatedRecordID;
    bool operator==(const LiveHistorySeed &) const = default;
};

class LivePrintHistoryRecording {
public:
    using Recorder = std::function<void(LivePrintHistoryState state, const QString &reason, const QString &message,
                                        const std::optional<QString> &errorType)>;
    using StageObserver = std::function<void(const QString &stage)>;

    virtual ~LivePrintHistoryRecording() = default;

    virtual QString account() const = 0;
    virtual QString runID() const = 0;
    virtual void configure(const QString &account) = 0;
    // A seed exists under the history key in this run.
    virtual bool contains(const QString &historyKey) const = 0;
    // The record whose state the comment's row shows.
    virtual std::optional<QString> visibleRecordID(const QString &commentId) const = 0;
    // Stores the seed, the comment id and the attempt id of the key and marks its session active;
    // `forgetLatestEvent` drops the key's last event (a new manual click).
    virtual void openRecord(const QString &historyKey, const QString &commentId, const LiveHistorySeed &seed,
                            const std::optional<QString> &attemptID, bool forgetLatestEvent) = 0;
    virtual void setAttemptID(const QString &historyKey, const std::optional<QString> &attemptID) = 0;
    // The state the row of a comment shows, when it has one.
    virtual std::optional<LivePrintHistoryState> rowState(const QString &commentId) const = 0;
    // Marks a row sent without writing the stored history ("此条弹幕此前已发送。").
    virtual void markRowSentBefore(const QString &commentId, const QString &message,
                                   const LivePrintHistorySnapshot &snapshot) = 0;
    virtual void transition(const QString &id, LivePrintHistoryState state, const QString &reason,
                            const QString &message, const LivePrintHistorySnapshot &snapshot,
                            std::optional<QDateTime> deadline = std::nullopt,
                            std::optional<QString> related = std::nullopt,
                            std::optional<QString> errorType = std::nullopt, bool manual = false) = 0;
    virtual Recorder recorder(const QString &commentId, const LivePrintHistorySnapshot &snapshot) = 0;
    virtual StageObserver transportObserver(const QString &commentId, const LivePrintHistorySnapshot &snapshot) = 0;
    virtual QString recordID(const QString &commentId) const = 0;
    virtual void noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                              const QString &normalized) = 0;
    virtual std::optional<QString> related(const QString &key, std::optional<qint64> seconds) const = 0;
    virtual void markWaiting(const QString &reason, const QString &message, const LivePrintHistorySnapshot &snapshot,
                             const QSet<QString> &excluding) = 0;
    virtual void cancelRecordIDs(const QStringList &keys, const QString &message,
                                 const LivePrintHistorySnapshot &snapshot) = 0;
    // The keys of comments of one sorting batch whose label may exist, kept with the history so a
    // restart knows them; the flag says a manual print made the label.
    virtual void rememberLabels(const QString &batch, const QStringList &keys, bool manual) = 0;
    virtual void forgetLabels(const QString &batch, const QStringList &keys) = 0;
    virtual QCoro::Task<QHash<QString, bool>> storedLabels(QString batch) = 0;
};

// ---- live print pipeline ----

struct LiveTagPrintOrder {
    QString orderNameId;
    QString shortId;
    QString orderName;
    QString amount;
    qint64 amountCount = 0;
    std::optional<QString> danmuUserName;
    bool operator==(const LiveTagPrintOrder &) const = default;
};

// The live print request as the live room fills it.
struct LiveTagPrintRequest {
    QString userId;
    QString userRoomId;
    QString liveRecordId;
    QString sortBatchId;
    QList<LiveTagPrintOrder> orderTagList;
    qint64 tagSizeWidth = 0;
    qint64 tagSizeHeight = 0;
    QString dyRoomId;
    QString printEngineVersion;
    std::optional<QJsonObject> facebookSource;
    bool operator==(const LiveTagPrintRequest &) const = default;
};

// What a failed pipeline call reports, told apart in this order: a print failure carrying its
// outcome, a cancellation, the printer's uncertain driver submission, a stopped transfer, anything else.
struct LivePrintPipelineError {
    enum class Kind { printFailure, cancellation, driverSubmissionUncertain, transportFailed, other };
    Kind kind = Kind::other;
    LivePrintSubmissionOutcome outcome = LivePrintSubmissionOutcome::unknown; // printFailure only
    QString text;        // the error's description (the underlying error's for a print failure)
    QString userMessage; // the user-facing text of the (underlying) error, empty when none
    QString typeName;    // the (underlying) error's type, module-qualified
    QString message;     // the printer error's own message
    qint64 written = 0;
    qint64 total = 0;
};

class LivePrintSubmitting {
public:
    virtual ~LivePrintSubmitting() = default;
    // Prints one live comment; nullopt when the label was sent. The signed-in account's API client
    // is the implementation's to supply.
    virtual QCoro::Task<std::optional<LivePrintPipelineError>>
    submit(LiveTagPrintRequest request, QString printerId, QString printerName, QString templateInstructionType,
           qint64 templateDpi, NativePrinterOutputMode templateOutputMode, QString candidateID,
           LivePrintHistoryRecording::StageObserver onStage) = 0;
};

// ---- live session ----

class LiveSessionServices {
public:
    virtual ~LiveSessionServices() = default;
    // Starts or joins the lookup of a commenter's context; nothing when an id is missing, the
    // lookup fails or the listed comment already carries its context.
    virtual QCoro::Task<std::optional<LiveDanmuUserContextResponse>>
    refreshLiveDanmuUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                std::optional<QString> sortBatchId) = 0;
    virtual void closeSocket(bool clearLiveState, bool preserveReconnectState) = 0;
    // Cancels and forgets the pending reconnect.
    virtual void cancelReconnectTask() = 0;
};

// ---- shell ----

class LiveEngineFeedback {
public:
    virtual ~LiveEngineFeedback() = default;
    // Shown with the kind the toast policy derives from the text; not shown when it gives none.
    virtual void showToast(const QString &text) = 0;
    virtual void presentConfirmation(const QString &title, const QString &message, const QString &confirmTitle,
                                     const QString &icon) = 0;
    // Asks the merchant; `onConfirm` runs only when the merchant confirms.
    virtual void askToConfirm(const QString &title, const QString &message, const QString &confirmTitle,
                              const QString &icon, std::function<void()> onConfirm) = 0;
    virtual void setUpdateBusy(bool busy, const QString &source) = 0;
    virtual void recordPrintDiagnostics(const QString &candidateId, const QString &stage) = 0;
};
