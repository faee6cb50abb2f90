// A desktop notification, for what the user must hear of when the program has
// no window left to show it in (it is ending on a signal).
#pragma once

#include <string>

// Asks the desktop's notification service to show summary and body (UTF-8).
// Waits a moment for the answer; false when no service took it.
bool NotifyDesktop(const std::string& summary, const std::string& body);
