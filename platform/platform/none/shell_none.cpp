// The none backend's share of the shell: no toolkit menu to tidy, no main loop
// to deliver signals or messages (a test calls the handlers itself).
#include "platform/menuitem.h"
#include "platform/posix/mainloop.h"
#include "platform/termination.h"

void DropMenuItemShortcuts(wxMenuItem& /*item*/) {}

void WatchTerminationRequests(void (* /*onRequest*/)()) {}

void WatchReadable(int /*fd*/, bool (* /*onReadable*/)(int fd, void* data), void* /*data*/) {}
