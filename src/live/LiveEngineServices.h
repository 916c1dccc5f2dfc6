#pragma once

// What the decision engine needs of its neighbours, each as a narrow interface holding exactly
// the operations the engine calls: the print history controller, the live print pipeline, the
// live session (commenter context, connection) and the shell (toasts, dialog, update gate, log).

#include "live/LiveComment.h"
#include "models/LiveModels.h"
#include "models/SettingsModels.h"
#include "printing/history/LivePrintHistoryModels.h"
#include "printing/history/LivePrintHistoryRecording.h"
#include "printing/pipeline/LivePrintSubmissionOutcome.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"
#include "printing/pipeline/PrintWithdrawal.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// ---- print history ----

// The engine records through LivePrintHistoryRecording (printing/history), which the history
// controller implements.

// ---- live print pipeline ----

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
    // What helps a label that was made and kept but not sent (a resolvedNotSent print failure):
    // starting the stopped print queue, connecting the printer again, restoring what the label was
    // made for (the text names it), or only clicking the row again.
    enum class KeptAction { clickAgain, startQueue, reconnectPrinter, restoreSettings };
    KeptAction keptAction = KeptAction::clickAgain;
};
Q_DECLARE_METATYPE(LivePrintPipelineError::Kind)
Q_DECLARE_METATYPE(LivePrintPipelineError::KeptAction)

class LivePrintSubmitting {
public:
    virtual ~LivePrintSubmitting() = default;
    // Prints one live comment; nullopt when the label was sent. The signed-in account's API client
    // is the implementation's to supply. `withdrawal` is the caller's "don't print", honoured until
    // the label is handed to the printer (which it is told, on the caller's thread).
    virtual QCoro::Task<std::optional<LivePrintPipelineError>>
    submit(PrintLiveTagV3Request request, QString printerId, QString printerName, QString templateInstructionType,
           qint64 templateDpi, PrinterOutputMode templateOutputMode, QString candidateID,
           LivePrintHistoryRecording::StageObserver onStage, PrintWithdrawalPtr withdrawal) = 0;
    // The failure submit would report at once, for the same arguments, because the label kept for
    // the attempt was made for another printer, other printer settings or another label size; asked
    // before a click is recorded. None when it would not, or when nothing can be kept.
    virtual QCoro::Task<std::optional<LivePrintPipelineError>>
    keptLabelRefusal(PrintLiveTagV3Request /*request*/, QString /*printerId*/, QString /*printerName*/,
                     QString /*templateInstructionType*/, qint64 /*templateDpi*/,
                     PrinterOutputMode /*templateOutputMode*/, QString /*candidateID*/)
    {
        co_return std::nullopt;
    }
};

// ---- live session ----

class LiveSessionServices {
public:
    virtual ~LiveSessionServices() = default;
    // Starts or joins the lookup of a commenter's context; nothing when an id is missing, the
    // lookup fails or the listed comment already carries its context.
    virtual QCoro::Task<std::optional<LiveCommentUserContextResponse>>
    refreshLiveCommentUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                std::optional<QString> sortBatchId) = 0;
    virtual void closeSocket(bool clearLiveState, bool preserveReconnectState) = 0;
    // Cancels and forgets the pending reconnect.
    virtual void cancelReconnectTask() = 0;
};

// ---- shell ----

// A question open while the live goes on behind it. `retitle` says what is true now; `settle`
// closes it as the merchant's confirmation would, for when what it asked about is gone. Both do
// nothing once the question was answered or replaced; either may be empty.
struct LiveFollowedQuestion {
    std::function<void(const QString &)> retitle;
    std::function<void()> settle;
};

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
    // The same question, whose title may change while it is open and which may be settled by
    // what happens meanwhile.
    virtual LiveFollowedQuestion askToConfirmFollowing(const QString &title, const QString &message,
                                                       const QString &confirmTitle, const QString &icon,
                                                       std::function<void()> onConfirm)
    {
        askToConfirm(title, message, confirmTitle, icon, std::move(onConfirm));
        return {};
    }
    virtual void setUpdateBusy(bool busy, const QString &source) = 0;
    virtual void recordPrintDiagnostics(const QString &candidateId, const QString &stage) = 0;
    // A catalog text (its Chinese source) in the merchant's language, for what a label prints.
    virtual QString interfaceText(const QString &catalogText) const = 0;
};
