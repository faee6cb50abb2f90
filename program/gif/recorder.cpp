// The GIF recording: Start opens the file and starts the timer, every tick
// stores a frame, Done writes them all.
#include "gif/recorder.h"

#include "capture/controlframe.h"
#include "capture/filedialog.h"
#include "capture/state.h"
#include "gif/palette.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <string>

// Turns timer ticks into a GIF. BeginRecording asks for the file, empties the frame list, sets a
// memory budget and starts the timer; a tick grabs the region, draws the cursor in, reduces the
// picture to 8 bits and appends a copy to g_frames. A tick that finds the list or the memory full
// stops the timer and posts a click to the Done button. FinishRecording encodes the whole list,
// then frees it. ResetFrames must come before the first StoreFrame: the budget starts at 0, which
// refuses any frame.
const char* const GIF_WILDCARD = "GIF files (*.gif)|*.gif";

namespace {

uint64_t g_frameBytes = 0;   // what the frames held now take
uint64_t g_frameBudget = 0;  // what they may take in this recording

// Cursor 100 with alpha 128 over pixel 200 gives 100 + 200 * 127 / 255 = 199. The cap matters when
// a colour exceeds its alpha: 255 over 10 with keep 255 is 265, which would wrap to 9.
uint8_t Over(uint32_t cursor, uint8_t pixel, uint32_t keep)
{
    return static_cast<uint8_t>(std::min<uint32_t>(255, cursor + pixel * keep / 255));
}

}  // namespace

void BlendCursor(ScreenPixels& pixels, const CursorImage& cursor, int originX, int originY)
{
    if (pixels.IsEmpty() || cursor.IsEmpty())
        return;
    // The picture's top-left corner, in the grab's coordinates (64-bit: no overflow at the edges).
    const int64_t left = int64_t{cursor.x} - cursor.hotX - originX;
    const int64_t top = int64_t{cursor.y} - cursor.hotY - originY;
    // Clips in the cursor's own coordinates. With left = -3 the columns start at 3, which lands on
    // pixel column 0; a cursor wholly outside gives last <= first, so the loops do nothing.
    const int64_t firstRow = std::max<int64_t>(0, -top);
    const int64_t lastRow = std::min<int64_t>(cursor.height, pixels.height - top);
    const int64_t firstColumn = std::max<int64_t>(0, -left);
    const int64_t lastColumn = std::min<int64_t>(cursor.width, pixels.width - left);
    for (int64_t j = firstRow; j < lastRow; ++j) {
        const uint32_t* src = &cursor.argb[static_cast<size_t>(j * cursor.width)];
        uint8_t* row = pixels.data + static_cast<size_t>(top + j) * pixels.stride;
        for (int64_t i = firstColumn; i < lastColumn; ++i) {
            const uint32_t argb = src[i];
            const uint32_t keep = 255 - (argb >> 24);
            uint8_t* out = row + static_cast<size_t>(left + i) * 4;  // blue, green, red, unused
            out[0] = Over(argb & 0xFF, out[0], keep);
            out[1] = Over((argb >> 8) & 0xFF, out[1], keep);
            out[2] = Over((argb >> 16) & 0xFF, out[2], keep);
        }
    }
}

uint64_t FrameMemoryBytes(const CxImage& frame)
{
    // Widened before multiplying, so a large picture cannot overflow 32 bits. Alpha and selection
    // each count one byte per pixel.
    const uint64_t pixels = uint64_t{frame.GetWidth()} * frame.GetHeight();
    return sizeof(CxImage) + frame.GetDIBSize() + (frame.HasAlpha() ? pixels : 0) + (frame.HasSelection() ? pixels : 0);
}

uint64_t ParseMemAvailable(const std::string& meminfo)
{
    static const char key[] = "MemAvailable:";
    size_t at = meminfo.find(key);
    // The key counts only at the start of a line, not as the tail of a longer name.
    if (at == std::string::npos || (at > 0 && meminfo[at - 1] != '\n'))
        return 0;
    // sizeof counts the terminating zero, hence the - 1; strtoull skips the blanks before the
    // number.
    const char* text = meminfo.c_str() + at + sizeof(key) - 1;
    char* end = nullptr;
    const unsigned long long kib = std::strtoull(text, &end, 10);
    if (end == text)
        return 0;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (std::strncmp(end, "kB", 2) != 0)
        return 0;
    // Saturates instead of wrapping; normally 2048 kB becomes 2097152 bytes.
    if (kib > std::numeric_limits<uint64_t>::max() / 1024)
        return std::numeric_limits<uint64_t>::max();
    return kib * 1024;
}

uint64_t FrameMemoryBudget()
{
    std::ifstream file("/proc/meminfo");
    const std::string meminfo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    uint64_t available = ParseMemAvailable(meminfo);
    // Zero also covers an unreadable file: fall back to the free physical pages. sysconf gives -1
    // on failure, hence the sign checks.
    if (available == 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0)
            available = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    }
    // With no figure at all the budget is unlimited, and the frame limit or a failed allocation
    // ends the recording.
    uint64_t budget = available > 0 ? available / 2 : std::numeric_limits<uint64_t>::max();

    if (const char* lowered = std::getenv("TARNWICK_GIF_MEMORY_BUDGET")) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(lowered, &end, 10);
        // The whole value must be a number, so 500M is ignored. A leading minus is refused because
        // strtoull would accept it and wrap.
        if (end != lowered && *end == '\0' && lowered[0] != '-')
            budget = std::min<uint64_t>(budget, bytes);
    }
    return budget;
}

void ReleaseFrames()
{
    // The count outlives the frames, so a second call walks the same entries; nulling them keeps
    // it from deleting a frame twice.
    for (int32_t i = 0; i < g_frameCount && i < FRAME_CAPACITY; ++i) {
        delete g_frames[i];
        g_frames[i] = nullptr;
    }
    g_frameBytes = 0;
}

void ResetFrames(uint64_t budget)
{
    // Must precede clearing the count, which tells ReleaseFrames how many entries to free.
    ReleaseFrames();
    g_frameCount = 0;
    g_frameBudget = budget;
}

FrameStore StoreFrame(const CxImage& frame)
{
    if (g_frameCount < 0 || g_frameCount >= GIF_FRAME_LIMIT)
        return FrameStore::LIST_FULL;
    if (g_frameCount > 0 && g_frames[0] &&
        (g_frames[0]->GetWidth() != frame.GetWidth() || g_frames[0]->GetHeight() != frame.GetHeight()))
        return FrameStore::SIZE_CHANGED;
    const uint64_t bytes = FrameMemoryBytes(frame);
    // The first test keeps the subtraction from wrapping below zero. With a budget of 100 and 70
    // held, a frame of 30 fits exactly and one of 31 is refused.
    if (bytes > g_frameBudget || g_frameBytes > g_frameBudget - bytes)
        return FrameStore::OVER_BUDGET;
    CxImage* copy = nullptr;
    try {
        copy = new CxImage(frame);
    } catch (const std::bad_alloc&) {
        return FrameStore::OUT_OF_MEMORY;
    }
    // Count and account change only once the copy exists, so a failed allocation leaves both as
    // they were. The list owns the copy until ReleaseFrames.
    g_frames[g_frameCount++] = copy;
    g_frameBytes += bytes;
    return g_frameCount == GIF_FRAME_LIMIT ? FrameStore::LIMIT_REACHED : FrameStore::STORED;
}

FrameStore StoreReducedFrame(CxImage& work)
{
    if (!work.DecreaseBpp(8, false, nullptr, 0) || work.GetBpp() != 8)
        return FrameStore::NOT_REDUCED;
    // Set before storing, since StoreFrame copies the image together with its settings.
    work.SetFrameDelay(GIF_FRAME_DELAY);
    work.SetDisposalMethod(0);
    return StoreFrame(work);
}

void proframe::BeginRecording()
{
    // The reduction's colour table takes a moment to build: start it now, off this thread.
    WarmUpFixedPaletteTable();

    // A recording already running pauses while the dialog is up, and goes on if it is cancelled.
    const bool wasRunning = m_timer.IsRunning();
    m_timer.Stop();
    SaveChoice choice;
    if (!RunSaveDialog(*m_fileDialog, GIF_WILDCARD, choice)) {
        if (wasRunning)
            m_timer.Start(GIF_FRAME_INTERVAL, wxTIMER_CONTINUOUS);
        return;
    }

    // Only after the dialog is accepted: a cancelled one must leave the running recording's frames
    // in place.
    ResetFrames(FrameMemoryBudget());
    g_outputPath = choice.path;
    // An unfinished recording's file is closed as it is (empty); the new one goes to the new file.
    g_gifStream.Close();
    g_gifStream.Open(g_outputPath.fn_str(), "wb");

    g_startTime = wxDateTime::Now();
    m_clockStart->SetLabel(g_startTime.Format("%X"));
    m_timer.Start(GIF_FRAME_INTERVAL, wxTIMER_CONTINUOUS);
}

void proframe::OnTimer(wxTimerEvent& /*event*/)
{
    if (g_captureMode != MODE_GIF)
        return;
    g_tickTime = wxDateTime::Now();
    m_clockNow->SetLabel(g_tickTime.Format("%X"));

    QueryCursorImage(g_cursorInfo);
    // The cursor is blended into the raw grab, before the bitmap is made; the region's corner is
    // the origin that turns screen positions into grab positions.
    GrabRegion([](ScreenPixels& pixels) { BlendCursor(pixels, g_cursorInfo, g_region.x, g_region.y); });
    // A grab that gave nothing is not a frame.
    if (!g_workImage.CreateFromBitmap(CapturedBitmap()))
        return;

    // The first three outcomes cost at most this one frame and the timer runs on; the others mean
    // that later ticks could not store either, or that the list has just become full.
    switch (StoreReducedFrame(g_workImage)) {
    case FrameStore::STORED:
    case FrameStore::SIZE_CHANGED:
    case FrameStore::NOT_REDUCED:
        return;
    case FrameStore::LIMIT_REACHED:
    case FrameStore::OVER_BUDGET:
    case FrameStore::OUT_OF_MEMORY:
    case FrameStore::LIST_FULL:
        break;
    }
    // Done runs from the event loop once this tick has returned, as if pressed.
    m_timer.Stop();
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, 0);
    m_buttonDone->GetEventHandler()->AddPendingEvent(click);
}

void proframe::FinishRecording()
{
    // Stopped first, so no further tick appends to the list while it is encoded and freed.
    m_timer.Stop();
    g_gifWriter.SetLoops(1);
    g_gifWriter.SetDisposalMethod(2);
    // Needs both the open stream and the frames, so closing and releasing come after it.
    g_gifWriter.Encode(&g_gifStream, g_frames, g_frameCount, false, false);
    g_gifStream.Close();
    ReleaseFrames();
}
