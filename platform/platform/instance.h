// One instance of the program per user and display.
#pragma once

// Takes the instance lock named after `name` and the current display, kept
// where only the user reaches it. Returns false when another living process
// holds it; a lock left by a killed process is taken
// over (the kernel releases it with the process). Without a trustworthy folder
// the program starts unguarded and says so on stderr. The lock is held until
// the process ends.
bool AcquireInstanceLock(const char* name);
