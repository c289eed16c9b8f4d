// The removal of unfinished outputs when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends a run, shared by
// the four programs and the companions.
#pragma once

#include <cstdio>

// Installs, once, a handler for each of the four signals that is not ignored: it removes the
// files remembered below, then ends the process as the signal would have without it. An
// output a signal cuts short would otherwise look like a complete result.
void CatchEndingSignals();

// Opens `name` with fopen and `mode`, and remembers it when it is a regular file (a device, a
// pipe or a terminal is never removed). The signals are held from before the open until the
// name is entered, so that none finds a file made but not remembered; an open that may wait (a
// pipe with no reader) is made before they are held, so that it never waits deaf to Ctrl-C.
// `regular`, when given, tells whether the file was remembered. nullptr, with errno, when the
// file cannot be opened or no memory is left for its name.
FILE* OpenRemovableOutput(const char* name, const char* mode, bool* regular);

// Forgets every remembered file, leaving it in place: a destination that is done with, or the
// state between two tests.
void ForgetRemovableOutputs();
