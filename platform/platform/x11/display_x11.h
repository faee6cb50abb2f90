// The X connection: GDK's, owned in one place, with errors trapped so that
// no X error ends the process.
#pragma once

#include <X11/Xlib.h>

// GDK's connection to the X server, or null when GDK does not run on X11.
Display* XDisplayOfToolkit();

// Runs the calls between Begin and End under GDK's error trap.
// End flushes and returns the X error code (0 when all went well).
void BeginXErrorTrap();
int EndXErrorTrap();
