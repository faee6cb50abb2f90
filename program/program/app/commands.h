// The command line's verbs, run without the tray program's windows. Each
// returns the process's exit status: 0 done, 1 the work failed (one line on
// stderr says why), 2 bad usage.
#pragma once

#include "program/app/commandline.h"

#include <string>

// The lock's and the channel's name: one instance per user and display.
constexpr const char* INSTANCE_NAME = "capture";

// Before the toolkit starts. --select: opens the running instance's overlay,
// starting an instance first when none runs.
int RunSelect();
// Before the toolkit starts. --quit: ends the running instance as its Quit does.
int RunQuit();

// With the toolkit started (wxEntryStart), no window shown.
int RunGrab(const CommandLine& command);
int RunRecord(const CommandLine& command);

// The running instance's answer to a message from a later start: "select"
// opens the overlay, "quit" ends the program, "started" (a second plain start)
// brings the help window back where no tray shows the icon.
std::string AnswerMessage(const std::string& message, bool* keepOpen);
