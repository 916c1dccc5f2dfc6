/*
 * Reports print stages to an observer and, when timing is on, to the log; it also holds the
 * lock-guarded cancel flag. make() starts the clock and fixes the timing switch for that trace,
 * and mark() then reports the time since that start, not since the previous stage.
 */
#include "PrintTrace.h"

#include <QUuid>
#include <QDebug>

const char *const PrintTrace::timingVariable = "CORVANE_PRINT_TIMING";

std::optional<PrintTrace> PrintTrace::make(const QString &source, Observer observer)
{
    PrintTrace trace;
    trace.m_id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    trace.m_started.start();
    // Exactly "1"; "true" or "01" leave timing off.
    trace.m_timingEnabled = qgetenv(timingVariable) == "1";
    if (!observer && !trace.m_timingEnabled)
        return std::nullopt;
    trace.m_source = source;
    trace.m_observer = std::move(observer);
    return trace;
}

QString PrintTrace::timingLine(const QString &id, const QString &source, const QString &stage, double elapsedMs,
                                     qint64 bytes)
{
    // One arg() call fills all five places in a single pass, so a "%1" inside source or stage is
    // not replaced again.
    return QStringLiteral("[OrderPrintTiming] trace=%1 source=%2 stage=%3 elapsed_ms=%4 bytes=%5")
        .arg(id, source, stage, QString::number(elapsedMs, 'f', 2), QString::number(bytes));
}

void PrintTrace::mark(const QString &stage, qint64 bytes) const
{
    if (m_observer)
        m_observer(stage);
    if (!m_timingEnabled)
        return;
    // 1234567 ns becomes 1.234567 ms and is logged as 1.23; the observer's own running time is
    // included.
    const double elapsed = double(m_started.nsecsElapsed()) / 1e6;
    // Qt's log goes to standard error (and the journal) unless the application routes it elsewhere.
    qInfo().noquote() << timingLine(m_id, m_source, stage, elapsed, bytes);
}

void PrintCancellation::cancel()
{
    std::lock_guard guard(m_lock);
    m_cancelled = true;
}

bool PrintCancellation::isCancelled() const
{
    std::lock_guard guard(m_lock);
    return m_cancelled;
}
