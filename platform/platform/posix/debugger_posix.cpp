// stderr is the debugger's channel here: nothing to add to it.
#include "platform/debugger.h"

void WriteToDebugger(const std::string& /*line*/) {}
