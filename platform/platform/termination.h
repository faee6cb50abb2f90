// A request to end the process (a session logging out, Ctrl+C in a terminal),
// turned into a call on the GUI thread so the program can finish its work first.
#pragma once

// From now on, SIGTERM and SIGINT no longer end the process at once: each calls
// onRequest from the GUI thread's event loop (never from the signal handler).
void WatchTerminationRequests(void (*onRequest)());
