// The none backend: no display at all. Tests and headless builds run the
// program's logic on it: a grab returns a picture the test gave, the hot key
// fires only when told, the tray records what it was asked.
#pragma once

#include "platform/display_backend.h"
#include "platform/screengrab.h"

#include <cstdint>
#include <string>
#include <vector>

namespace none {

// Fills backend; never fails.
bool Connect(DisplayBackend& backend, std::string* reason);

// The display functions on memory: nothing is drawn, the hot key is the one
// PressHotKey sends, the screen is the one SetScreen gave.
TARNWICK_DISPLAY_BACKEND_FUNCTIONS

// The screen every grab reads from: width * height pixels, rows top first, as
// blue, green, red, unused. Grabs outside it come back black.
void SetScreen(int width, int height, std::vector<uint8_t> bgrx);

// Sends the registered hot key's event, as a key press would; false when
// nothing is registered.
bool PressHotKey();

// How often SystemTrayPresent was asked, and what it answers.
void SetTrayPresent(bool present);
int TrayQueries();

}  // namespace none
