// The system's channel for a program's diagnostics beside stderr.
#pragma once

#include <string>

// Hands line (UTF-8, one line) to the system's debugger output: on Windows,
// where a GUI program's stderr usually goes nowhere, OutputDebugString (seen
// by DebugView or an attached debugger); elsewhere stderr is that channel and
// nothing more is done.
void WriteToDebugger(const std::string& line);
