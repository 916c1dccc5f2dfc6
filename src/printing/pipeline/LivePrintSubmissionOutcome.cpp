/*
 * Gives each outcome of a live print submission the text that equals its enumerator's name. A
 * value cast from outside the enumeration matches no case and reads "unknown" as well.
 */
#include "LivePrintSubmissionOutcome.h"

QString toString(LivePrintSubmissionOutcome outcome)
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
