#pragma once

// Ending the program from outside on Linux: the session's end (systemd stops
// what is left of a session with SIGTERM), the terminal's Ctrl+C (SIGINT) or
// its closing (SIGHUP). Each quits as the window's closing does, so the last
// write is made and the lock let go. Nothing on Windows, where log-off and
// shutdown come as messages Qt turns into commitDataRequest and aboutToQuit.

class QCoreApplication;

namespace nabri {

// From the first of those signals on, `app` quits once; a second signal ends
// the process at once, as it would without this. A signal the program was
// started with ignored (nohup) stays ignored.
void quit_on_end_signals(QCoreApplication& app);

}  // namespace nabri
