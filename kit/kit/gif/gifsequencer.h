// CxGifSequencer: turns a recording's frames, each with the time it was grabbed, into the
// GIF's frames through a CxImageGIF. A frame is written once the next one tells how long it
// was on the screen; the delays carry their rounding, so they add up to the recording's length,
// and a frame shorter than GIF_DELAY_MIN merges into the next.
// In the smaller mode each frame after the first holds only the rectangle that changed, drawn
// over the frame before (disposal 1), its unchanged pixels transparent where that codes
// shorter, and a frame without any change only lengthens the one before. Its colour tables
// hold only colours in use: the global one those of the first three seconds (the first frame
// waits for them, with the changes after it, at most one frame's pixels more); a colour that
// comes later takes a place of the global table that no frame has shown yet (rewritten in the
// header before the frame that shows it), else the frame has a table of its own, as it has
// where that codes shorter; the LZW code size follows the highest index a frame writes. Preserve this property: every frame of either mode decodes to exactly
// the colours it was given.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/gif/gifwriter.h"
#include "kit/ximage.h"

class CxFile;

constexpr uint32_t GIF_DELAY_MAX = 65535;  // hundredths: the 16-bit field of a control extension
constexpr uint32_t GIF_DELAY_MIN = 2;      // hundredths: browsers play anything shorter as 10

class CxGifSequencer {
public:
    // writer must outlive the sequencer. lastFrameMs: how long the last timed frame lasts,
    // since no later frame measures it (the interval between grabs).
    CxGifSequencer(CxImageGIF* writer, bool smaller, uint32_t lastFrameMs);
    CxGifSequencer(const CxGifSequencer&) = delete;
    CxGifSequencer& operator=(const CxGifSequencer&) = delete;

    // Opens the writer on the stream (per-frame disposal in the smaller mode). False when the
    // writer refuses the stream.
    bool Open(CxFile* stream);
    // Takes the next frame: 8 bits, all of the recording's size, sharing the first's palette
    // (a frame that does not is written whole). timeMs: when it was grabbed, in milliseconds
    // of a steady clock, never before the frame before (an earlier time counts as that one's);
    // negative: untimed, the frame lasts its own delay. The frame before is written now, when
    // it is known how long it lasted (an untimed full frame is written at once). Returns a
    // frame the sequencer is through with, to be filled anew, or null.
    std::unique_ptr<CxImage> Add(std::unique_ptr<CxImage> frame, int64_t timeMs = -1);
    // Writes the frame still held and the trailer. False (nothing written) without any frame.
    bool Finish();

    bool Smaller() const { return m_smaller; }
    // Frames taken, and frames that reached the writer (filler frames of long stills included).
    int FramesTaken() const { return m_taken; }
    int FramesWritten() const { return m_written; }

private:
    // Writes the held frame, lasting until endMs; with mayMerge, a frame that would last less
    // than GIF_DELAY_MIN is not written (false) and its time is left to the next one.
    bool WritePending(int64_t endMs, bool mayMerge);
    // A frame's change: its rectangle's pixels (palette indices, stored rows) and which of
    // them stay as they were; or a frame that changes nothing.
    struct Patch {
        uint32_t left = 0, width = 0, height = 0;
        int32_t top = 0;  // GIF rows count from the top
        uint32_t delay = 0;
        bool still = false;
        std::vector<uint8_t> pixels, optional;
    };

    // The held frame whole; the very first is held with the changes after it (Hold) until
    // their colours make the global table (Release).
    void WriteWhole(uint32_t delay);
    void WriteWholeNow(const CxImage& frame, uint32_t delay, bool global);
    void WriteChange(uint32_t delay);
    void Hold(const Patch& patch);
    void Release();
    // Writes the change in whichever table codes it shorter.
    void CodePatch(const Patch& patch);
    // Puts the changed colours that the global table lacks into its free entries, when they
    // all fit.
    void TakeFreeEntries(const uint32_t* changedCount);
    void WriteStillNow(uint32_t delay);
    // Fills patch with the changed rectangle's pixels through map(value, unchanged), and
    // coding with it.
    template <typename Map>
    void PrepareCoding(CxImageGIF::Coding* coding, CxImage* patch, uint32_t width, uint32_t height, uint32_t left, int32_t top,
                       uint32_t delay, int trans, Map map);
    void WriteStill(uint32_t delay);
    // Hundredths from the origin to timeMs, rounded.
    uint64_t Hundredths(int64_t timeMs) const;

    CxImageGIF* m_writer;
    const bool m_smaller;
    const uint32_t m_lastFrameMs;

    std::unique_ptr<CxImage> m_pending;  // taken, not yet written: its end is not known
    std::unique_ptr<CxImage> m_canvas;   // smaller mode: what a decoder shows before m_pending
    bool m_started = false;
    int64_t m_origin = 0;       // time of the first frame
    int64_t m_lastTime = 0;     // time of the last frame taken (kept or not)
    bool m_lastTimed = false;
    uint32_t m_lastOwnDelay = 0;
    uint64_t m_shownUntil = 0;  // hundredths after the origin that the written frames cover
    uint64_t m_sameUntil = 0;   // smaller mode: where the last frame alike to m_pending began
    int m_taken = 0;
    int m_written = 0;

    // The smaller mode's global table: each palette index's place in it (-1: not there).
    int16_t m_globalIndex[256] = {};
    uint32_t m_globalBits = 0;
    // Which of its entries a frame written may show; the others are free to take a colour
    // that comes later (CxImageGIF::SetGlobalEntry) instead of a table of the frame's own.
    bool m_globalShown[256] = {};
    std::vector<RgbQuad> m_palette;   // of the last whole frame, which the changes share
    std::vector<RgbQuad> m_globalPalette;  // the one m_globalIndex is of
    Patch m_current;                  // the change being written
    const Patch* m_coding = nullptr;  // the change being coded
    // Until the global table is written: the first frame, the changes after it, and how
    // often each colour occurs in them.
    std::unique_ptr<CxImage> m_first;
    std::vector<Patch> m_held;
    size_t m_heldPixels = 0;
    uint32_t m_heldHundredths = 0;
    uint32_t m_census[256] = {};
    CxImage m_patch;                  // the rectangle in the global table's indices
    CxImage m_localPatch;             // in its own table's
    RgbQuad m_local[256] = {};        // that table
};
