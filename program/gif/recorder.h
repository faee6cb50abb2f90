// The GIF recording's parts that need no window: the constants, the frame
// list's bookkeeping under a memory budget, and the cursor drawn into a grab.
// The steps themselves are proframe's BeginRecording, OnTimer and FinishRecording,
// declared in capture/controlframe.h and defined in gif/recorder.cpp.
#pragma once

#include "kit/ximage.h"
#include "platform/cursor.h"
#include "platform/screengrab.h"

#include <cstdint>
#include <string>

constexpr int GIF_FRAME_INTERVAL = 80;    // milliseconds between ticks, repeating
constexpr uint32_t GIF_FRAME_DELAY = 22;  // hundredths of a second written for every frame
constexpr int GIF_FRAME_LIMIT = 19999;    // a recording ends by itself at this many frames

// The save dialog's filter list in the GIF mode.
extern const char* const GIF_WILDCARD;

// Draws cursor into pixels, whose top-left pixel shows the screen point
// (originX, originY): the picture's top-left corner goes to the pointer
// position minus the hot spot, and every pixel becomes
// out = cursor + pixel * (255 - alpha) / 255 per channel (the cursor is
// premultiplied). What falls outside pixels is left out.
void BlendCursor(ScreenPixels& pixels, const CursorImage& cursor, int originX, int originY);

// What one stored frame costs in memory: the image object and its blocks.
uint64_t FrameMemoryBytes(const CxImage& frame);

// MemAvailable of a /proc/meminfo text, in bytes; 0 when it is missing.
uint64_t ParseMemAvailable(const std::string& meminfo);

// The memory the frames of a recording may take: half of what the system has
// available now, lowered (never raised) by TARNWICK_GIF_MEMORY_BUDGET in bytes.
uint64_t FrameMemoryBudget();

enum class FrameStore {
    STORED,         // stored; more may follow
    LIMIT_REACHED,  // stored, and the list now holds GIF_FRAME_LIMIT frames
    OVER_BUDGET,    // not stored: it would have taken the frames past the budget
    OUT_OF_MEMORY,  // not stored: the copy could not be made
    LIST_FULL,      // not stored: the list already holds GIF_FRAME_LIMIT frames
    SIZE_CHANGED,   // not stored: its size differs from the first frame's (the
                    // region was dragged anew); a GIF's frames share one size
    NOT_REDUCED,    // not stored: it could not be reduced to 8 bits
};

// Deletes every frame held and nulls its entry. g_frameCount keeps its value
// (Done leaves it); the frames' memory account goes back to zero.
void ReleaseFrames();
// Empties the list (count 0) and opens a memory account of budget bytes.
void ResetFrames(uint64_t budget);
// Appends a full copy of frame at g_frameCount, unless one of the reasons
// above keeps it out.
FrameStore StoreFrame(const CxImage& frame);
// Reduces work to the fixed palette in place, gives it the frame settings
// (delay GIF_FRAME_DELAY, disposal 0) and stores a copy with StoreFrame. A frame
// left in true colour would make the writer refuse the whole recording, so it
// is not stored.
FrameStore StoreReducedFrame(CxImage& work);
