// The clipboard as this program left it.
#pragma once

// Whether the clipboard still holds what this program put there (no other
// program has copied since).
bool ClipboardHeldHere();
