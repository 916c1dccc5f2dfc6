#pragma once

#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>

class QObject;

// Waits `milliseconds` on the thread of `context`, ending at once when `token` fires, whichever
// comes first. True when the time ran out; false when the token was cancelled. The clocks of the
// live and of the captures measure their interruptible waits with it.
QCoro::Task<bool> timedWait(qint64 milliseconds, CancellationToken token, QObject *context);
