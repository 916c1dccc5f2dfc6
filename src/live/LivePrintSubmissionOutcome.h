#pragma once

#include <QString>

// The closed set of results of one live print submission, shared by the live print pipeline and
// the decision engine.
enum class LivePrintSubmissionOutcome { sent, rejectedBeforeBusiness, deferred, resolvedNotSent, unknown };

inline QString toString(LivePrintSubmissionOutcome outcome)
{
    switch (outcome) {
    case LivePrintSubmissionOutcome::sent:
        return QStringLiteral("sent");
    case LivePrintSubmissionOutcome::rejectedBeforeBusiness:
        return QStringLiteral("rejectedBeforeBusiness");
    case LivePrintSubmissionOutcome::deferred:
        return QStringLiteral("deferred");
    case LivePrintSubmissionOutcome::resolvedNotSent:
        return QStringLiteral("resolvedNotSent");
    case LivePrintSubmissionOutcome::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}
