// One instance of the program per user and X display.
#pragma once

// Takes the instance lock named after `name` and the current display, kept in
// the user's private runtime directory. Returns false when another living
// process holds it; a lock left by a killed process is taken over. The lock is
// held until the process ends.
bool AcquireInstanceLock(const char* name);
