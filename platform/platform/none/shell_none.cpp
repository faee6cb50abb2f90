// The none backend's share of the shell: no toolkit menu to tidy, no signals
// delivered through a main loop (a test calls its handler itself).
#include "platform/menuitem.h"
#include "platform/termination.h"

void DropMenuItemShortcuts(wxMenuItem& /*item*/) {}

void WatchTerminationRequests(void (* /*onRequest*/)()) {}
