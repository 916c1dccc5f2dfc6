#pragma once

#include <QString>

// The closed set of results of one live print submission.
enum class LivePrintSubmissionOutcome { sent, rejectedBeforeBusiness, deferred, resolvedNotSent, unknown };
QString toString(LivePrintSubmissionOutcome outcome);
