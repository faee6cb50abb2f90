// The command line: start in the tray, reach the running instance (--select,
// --quit), or capture once without a window (--grab, --record).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Screen pixels; x and y are the top-left corner (negative left of or above
// the primary monitor), width and height at least 1.
struct RegionArg {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct CommandLine {
    enum Action { RUN, HELP, VERSION, SELECT, QUIT, GRAB, RECORD, BAD_USAGE } action = RUN;
    RegionArg region;          // GRAB, RECORD
    std::string output;        // GRAB to a file, RECORD: the file (-o), as given
    uint32_t stillFormat = 0;  // GRAB to a file: the format its extension names
    bool clipboard = false;    // GRAB: to the clipboard instead of a file
    int seconds = 0;           // RECORD: stop after this long; 0 = until a signal or the frame limit
    bool small = false;        // RECORD: the smaller GIF mode
    std::string error;         // BAD_USAGE: what is wrong, in one line
};

// Reads argv[1..]. --help and --version answer whatever follows them; anything
// not understood, missing or contradictory gives BAD_USAGE with a reason.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// "X,Y,W,H": four decimal integers, width and height at least 1, the
// rectangle within the 32-bit coordinate range. Nothing when malformed.
std::optional<RegionArg> ParseRegion(const std::string& text);

// The part of region on the screen (x, y, width, height); nothing when none
// of it is. clipped tells whether anything was cut off.
std::optional<RegionArg> ClipRegion(const RegionArg& region, const RegionArg& screen, bool* clipped);

// The usage text, ending in a line feed.
std::string UsageText();
