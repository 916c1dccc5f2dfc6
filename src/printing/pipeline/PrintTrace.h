#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Follows one print request through its stages: tells an observer each stage name and, with
// CORVANE_PRINT_TIMING=1 in the environment, logs one timing line per stage. Copies share the observer.
class PrintTrace {
public:
    using Observer = std::function<void(const QString &stage)>; // called from any thread

    // None when there is no observer and timing is off. Reads the environment afresh.
    static std::optional<PrintTrace> make(const QString &source, Observer observer = {});

    void mark(const QString &stage, qint64 bytes = 0) const;

    QString id() const { return m_id; }
    QString source() const { return m_source; }
    bool timingEnabled() const { return m_timingEnabled; }

    // The timing line of one stage, as it is logged.
    static QString timingLine(const QString &id, const QString &source, const QString &stage, double elapsedMs,
                              qint64 bytes);

    static const char *const timingVariable;

private:
    PrintTrace() = default;
    QString m_id;
    QElapsedTimer m_started;
    QString m_source;
    Observer m_observer;
    bool m_timingEnabled = false;
};

// The thread-safe cancel flag shared by a caller, the print queue and the printer service for one
// batch or hand-over. Once set it stays set; make a new one for the next batch.
class PrintCancellation {
public:
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

using PrintCancellationPtr = std::shared_ptr<PrintCancellation>;

// Stage names of the trace.
namespace PrintStage {
inline const QString click = QStringLiteral("click");
inline const QString pipelineEnter = QStringLiteral("pipeline_enter");
inline const QString pipelineAcquired = QStringLiteral("pipeline_acquired");
inline const QString apiStarted = QStringLiteral("api_started");
inline const QString apiCompleted = QStringLiteral("api_completed");
inline const QString queueEnter = QStringLiteral("queue_enter");
inline const QString queueAcquired = QStringLiteral("queue_acquired");
inline const QString encodeStarted = QStringLiteral("encode_started");
inline const QString encoded = QStringLiteral("encoded");
inline const QString usbSendStarted = QStringLiteral("usb_send_started");
inline const QString usbSent = QStringLiteral("usb_sent");
inline const QString driverSent = QStringLiteral("driver_sent");
inline const QString batchComplete = QStringLiteral("batch_complete");
} // namespace PrintStage
