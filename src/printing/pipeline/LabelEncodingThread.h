#pragma once

#include "core/ThreadHandoff.h"
#include "printing/PrintEngine.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <memory>

// Encodes labels on a thread of its own and resumes the caller on its own thread, ahead of the
// ordinary events waiting there: a label with much text takes milliseconds to draw into dots, and
// neither the window's drawing nor the comment intake should wait for it, nor it for them. One
// label at a time, in the order handed over.
class LabelEncodingThread {
public:
    // The encoded job, or the engine's PrintEngineError. The engine is copied: the caller may go
    // away meanwhile, and its result is then dropped.
    static QCoro::Task<EncodedPrintJob> encode(PrintEngine engine, ResolvedPrintJobV3 job, PrinterProfile profile);

    // The thread's lane, for tests that hold it busy.
    static QThreadPool &lane();
    // How long a quit waits for the label being encoded.
    static constexpr int quitWaitMs = 2000;
    // Blocks until the labels handed over so far are encoded.
    static void waitForIdle();
};
