// SIGTERM and SIGINT (systemctl stop, Ctrl+C) as an event of the program's
// own loop: the handler only writes a byte to a pipe, and the loop, at a
// point between two printer commands, ends the program its own way
// (trading=off in STARE.TXT, the port closed).
#pragma once

namespace veltar {

// Installs the handlers; the read end of the pipe that becomes readable at
// a stop signal, or -1 when the pipe cannot be made (the signals then keep
// their default action). Later calls return the same descriptor.Once per process.
int InstallStopSignals();

// True once a stop signal came: for the long waits inside a tick (a sale
// that keeps asking a printer with the paper out), which do not run the
// loop's descriptors.
bool StopSignalled();

// Empties the pipe after a wake-up.
void DrainStopSignals(int fd);

}  // namespace veltar
