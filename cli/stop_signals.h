// The signals that ask a run to stop: INT, TERM, HUP, QUIT, USR1, USR2, ALRM,
// XFSZ, XCPU, VTALRM and PROF. Each raises the engine's cancel flag; the run
// then stops at its next buffer, removes what it made, and the program ends
// the way the signal would have ended it.
//
// A run blocked in a system call (a FIFO with no reader, a full pipe, a
// stalled input) notices too: from the first such signal on, the thread that
// installed the handlers is poked with a harmless signal every 50 ms, so no
// wait outlasts a cancel, however the first signal fell.
#pragma once

#include "byte_stream.h"

namespace tarvik::cli {

// Installs the handlers, for the calling thread, and has them raise `flag`,
// at once when a stop signal came already. A signal the caller chose to
// ignore (nohup, a shell's trap '') stays ignored.
void CatchStopSignals(CancelFlag* flag);

// The work is over: stops the pokes (call before writing messages), and the
// handlers let go of the flag, which may then go out of scope; a signal from
// now on is only kept for CaughtSignal.
void StopWaking();

// The first stop signal caught, or 0.
int CaughtSignal();

}  // namespace tarvik::cli
