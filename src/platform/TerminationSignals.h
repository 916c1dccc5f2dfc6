#pragma once

// SIGTERM and SIGINT end the application through its normal quit: the signal handler only writes
// a byte to a pipe (all a handler may safely do), and the event loop reads it and asks the
// application to quit, so every quit preparation and destructor runs as on the menu's quit. A second
// signal while that quit runs ends the process at once, as the signal's default does.

namespace TerminationSignals {
// Installs the handlers for this process; call once, after the QCoreApplication exists. False when
// the pipe or the handlers could not be set up (the signals then keep their default action).
bool install();
// How many termination signals were received (the first asked for the quit).
int received();
} // namespace TerminationSignals
