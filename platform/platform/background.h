// A command that must outlive its own return, as a clipboard tool does on X11:
// the clipboard is served by the program that copied, for as long as it holds it.
#pragma once

// Splits the command in two before any display is opened. The caller's copy
// waits until the background copy calls AnswerForeground, then ends with the
// status given there (it never returns from here); the background copy
// returns true and goes on. False when no background copy could be made:
// the command then goes on in the foreground.
bool ContinueInBackground();

// In the background copy: lets the waiting caller end with status, and
// detaches this copy from the caller's terminal and output.
void AnswerForeground(int status);
