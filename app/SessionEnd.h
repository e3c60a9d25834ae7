#pragma once

// Ends the program without closing the window when the desktop session ends
// (the session manager's request to save) or when the process is asked to end
// by a signal (SIGTERM, SIGHUP, SIGINT). The event loop then returns, and the
// window's destruction saves the settings and stops the player; no stop
// request goes to the server, since the window is not closed.
void EndProgramOnSessionEnd();

// Whether the program is ending that way: nobody is then there to answer a
// message box, so what goes wrong on the way out is logged and not shown.
[[nodiscard]] bool EndingWithoutTheUser();
