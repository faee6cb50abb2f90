// CxImageGIF: writes 8-bit (or 1/4-bit) CxImage frames as one animated GIF89a file through a
// CxFile, appending only (but for SetGlobalEntry), either a whole list at once (Encode) or a
// frame at a time (Open, AddFrame, Finish); both give the same bytes. A refused frame writes not a single byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/ximage.h"

class CxFile;

constexpr size_t GIF_COMMENT_MAX = 255;      // one comment extension sub-block
constexpr size_t GIF_SUBBLOCK_MAX = 254;     // data bytes per image sub-block (not 255)
constexpr int GIF_LZW_MAX_BITS = 12;
constexpr uint32_t GIF_LZW_TABLE_SIZE = 4096;  // codes 0..4095

// One image's LZW data as this writer codes it: the sub-blocks, without the code size byte
// before them or the terminator after. px: n indices below 2^minCodeSize (2..8), top row
// first; where optional (n bytes, or null) is not 0 the pixel may be coded as trans instead,
// as AddFrame's choice. The string table is cleared when full, or kept for ever once full
// (keepFullTable). flexible: parsed as the smaller mode's last try is, else as AddFrame does.
// For tests and benchmarks.
std::vector<uint8_t> GifLzwData(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t n, int minCodeSize,
                                bool keepFullTable, bool flexible);

class CxImageGIF {
public:
    CxImageGIF();
    ~CxImageGIF();
    CxImageGIF(const CxImageGIF&) = delete;
    CxImageGIF& operator=(const CxImageGIF&) = delete;

    // 1 plays the animation once (no NETSCAPE2.0 block); n > 1 stores repeat count n - 1;
    // 0 or less stores repeat count 0 (for ever).
    void SetLoops(int loops) { m_loops = loops; }
    int GetLoops() const { return m_loops; }
    // Disposal method written for every frame when per-frame disposal is off (0..7).
    void SetDisposalMethod(uint8_t method) { m_disposal = method; }
    uint8_t GetDisposalMethod() const { return m_disposal; }
    // Kept to its first 255 bytes; written after the first frame's control extension when not
    // empty.
    void SetComment(const char* text);
    const std::string& GetComment() const { return m_comment; }

    // The reason of the last refused call or write error; at most 255 characters.
    const char* GetLastError() const { return m_lastError; }

    // Writes frames[0..count-1] in order. Every frame must have pixels and a palette; the
    // first frame gives the logical screen size and the global colour table. Returns false,
    // with the reason in GetLastError() and nothing written, when the stream, the list or a
    // frame is refused. Write errors do not make it fail: they are detected after each frame
    // (flush, then Error()), recorded as "Write Error in GIF file", and writing goes on.
    // localColorTables: each frame also carries its own palette.
    // localDispMeth: each frame's own disposal method instead of the writer's.
    bool Encode(CxFile* stream, CxImage** frames, int count, bool localColorTables, bool localDispMeth);

    // The same file a frame at a time. Open takes the stream (refused when missing: "invalid
    // file pointer") and writes nothing yet. AddFrame makes a frame's checks of Encode and, on
    // the first frame, writes the header, screen descriptor, global table and loop block before
    // it; a refused frame writes nothing, and later frames may still be added. Finish writes the
    // trailer and flushes; with no frame added it writes nothing and fails with "multipage GIF,
    // no images!". Loops, disposal and comment are read when the first frame is added. The
    // stream is only appended to, never opened, closed or sought, but by SetGlobalEntry.
    bool Open(CxFile* stream, bool localColorTables, bool localDispMeth);
    bool AddFrame(const CxImage* frame);
    // The same for a frame drawn over the one before, with a choice per pixel: where
    // mayBeTransparent (one byte per pixel, rows in the frame's stored order, the frame's
    // width apart) is not 0, the pixel may be written as the frame's transparent index instead
    // of its own, whichever codes shorter; both show the same. Needs an 8-bit frame with a
    // transparent index (else refused, nothing written).
    bool AddFrame(const CxImage* frame, const uint8_t* mayBeTransparent);
    bool Finish();

    // A way to code a frame whose pixels are already indices into the table it names.
    struct Coding {
        // 8 bits; position, delay, disposal and transparent index are the frame's own.
        const CxImage* frame = nullptr;
        // As AddFrame's: pixels that may be written as the transparent index instead; or null.
        const uint8_t* mayBeTransparent = nullptr;
        // The frame's own table of 2^tableBits colours, or null for the global table.
        const RgbQuad* localTable = nullptr;
        uint32_t tableBits = 0;
        // 2..8: every index the frame writes is below 2^minCodeSize.
        int minCodeSize = 8;
    };
    // After Open, before the first frame: the global table is these 2^bits colours (1..8)
    // instead of the first frame's palette. bits 0: the first frame's palette again.
    void SetGlobalTable(const RgbQuad* colours, uint32_t bits);
    // Once the header is written with SetGlobalTable's table: puts colour at its entry index
    // in place, by a positioned write into the header (then back to the end), so that a frame
    // written after it, and a file cut off after that frame, show it. For an entry that no
    // frame written so far shows. False, nothing changed, when the stream cannot seek there.
    // The next frame syncs the stream (CxFile::Sync) before any of its bytes, once however many
    // entries were set: a power loss must not keep the frame and lose the header's page.
    bool SetGlobalEntry(uint32_t index, const RgbQuad& colour);
    // Writes the frame in whichever of the codings (each with and without its choice of
    // transparent pixels) comes out shortest, its local table counted. Codings with the same
    // minimum code size and the same choice are coded once: LZW's length does not depend on
    // which index stands for which colour. Refused as AddFrame is.
    bool AddFrameShortest(const Coding* codings, size_t count);
    // Between Open and Finish.
    bool IsOpen() const { return m_stream != nullptr; }
    // Frames written since Open.
    int FramesAdded() const { return m_framesAdded; }
    // True once a write since Open failed (reported after each frame as in Encode).
    bool WriteFailed() const { return m_writeFailed; }

private:
    struct Coder;

    void SetLastError(const char* text);
    // The checks every frame passes, with Encode's texts; true when the frame can be written.
    bool CheckFrame(const CxImage* frame);
    void PutHeader(const CxImage& first);
    void PutLoop();
    void PutFrameHead(const CxImage& frame);
    void PutFrame(const CxImage& frame, const uint8_t* mayBeTransparent);
    void PutCodedFrame(const Coding& coding, const std::vector<uint8_t>& data);
    // Before a frame's first byte: the entries set for it on the disk first.
    void SyncChangedHeader();

    CxFile* m_stream = nullptr;
    bool m_localColorTables = false;
    bool m_localDispMeth = false;
    int m_framesAdded = 0;
    bool m_writeFailed = false;
    std::unique_ptr<Coder> m_coder;  // the string table, kept from frame to frame (2 MB)
    std::vector<RgbQuad> m_globalTable;  // SetGlobalTable's, empty for the first frame's palette
    int64_t m_headerAt = -1;  // where the header begins in the stream, -1 before it or unknown
    bool m_headerChanged = false;  // SetGlobalEntry wrote since the last frame: sync before the next

    int m_loops = 0;
    uint8_t m_disposal = 0;
    std::string m_comment;
    char m_lastError[CXIMAGE_ERROR_SIZE] = {};
};
