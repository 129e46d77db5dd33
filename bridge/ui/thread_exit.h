// The end of a process that ran Qt's windows.
#pragma once

namespace veltar {

// Qt paints on the threads of its pool. The application's end waits for
// them, but each system thread is still on its way out for a moment after
// that, holding the last of its thread data; a process that ends meanwhile
// cuts that short, and a leak checker finds a thread's last object that
// looks lost. Waits (at most two seconds) until the calling thread is the
// process's only one. Call it after the QApplication is gone.
void WaitForOtherThreadsToLeave();

}  // namespace veltar
