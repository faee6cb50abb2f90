// A request to end the process (a session logging out, Ctrl+C in a terminal),
// turned into a call on the GUI thread so the program can finish its work first.
#pragma once

// From now on, SIGTERM, SIGINT and SIGHUP (the terminal or the session went away)
// no longer end the process at once: each calls onRequest from the GUI thread's
// event loop (never from the signal handler).
void WatchTerminationRequests(void (*onRequest)());

// When the connection to the display server is lost (the session's X server
// ended first), onLost runs on the GUI thread before the process ends: it may
// finish files, but must not touch a window. The process then ends with
// status 1 as the toolkit would have. Nothing where the backend cannot tell.
void WatchDisplayLoss(void (*onLost)());
