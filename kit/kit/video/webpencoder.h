// Animated WebP written as it goes: each frame coded on its own (libwebp's
// WebPEncode) as the rectangle that changed, and appended as one ANMF chunk as
// soon as its length is known.
#pragma once

#include "kit/video/videoencoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The file's fixed start: RIFF header, VP8X and ANIM chunks.
constexpr size_t WEBP_HEADER_BYTES = 12 + 18 + 14;
// An ANMF chunk's header and frame fields before the frame's own chunk.
constexpr size_t WEBP_ANMF_HEADER_BYTES = 8 + 16;

class CxWebpEncoder : public CxVideoEncoder {
public:
    CxWebpEncoder() = default;
    bool Open(CxFile* out, int width, int height) override;
    bool Add(const uint8_t* bgrx, size_t stride, int64_t timeMs) override;
    bool Finish(int64_t endMs) override;
    int Frames() const override { return m_frames; }
    // What the encoder holds between frames: the last frame's pixels (as they are and
    // as coded) and the coded frame waiting for its length, never the frames before.
    size_t HeldBytes() const
    {
        return (m_argb.capacity() + m_picture.capacity()) * sizeof(uint32_t) + m_coded.capacity();
    }

private:
    enum class Coding {
        LOSSY,     // m_picture: the blocks that did not change transparent (libwebp flattens
                   // them, so they cost next to nothing, and the canvas keeps what it shows)
        LOSSLESS,  // m_argb: the frame's pixels exactly
    };
    // Makes the blocks of m_picture's rectangle x, y, w x h that hold a changed pixel opaque
    // (8 x 8 from its corner, as libwebp's own blocks); the others stay transparent.
    void UnchangedBlocksTransparent(int x, int y, int w, int h);
    // Codes the frame's rectangle at x, y, w x h into m_coded (a whole WebP file from libwebp).
    bool Code(int x, int y, int w, int h, Coding coding);
    // Appends the waiting frame as an ANMF chunk lasting until endMs.
    bool WritePending(int64_t endMs);
    // Appends the coded frame in m_coded as an ANMF chunk of that length.
    bool WriteChunk(uint32_t durationMs);

    CxFile* m_out = nullptr;
    int m_width = 0, m_height = 0;
    // The last frame added, as libwebp takes it (0xAARRGGBB): the next one is compared with it.
    std::vector<uint32_t> m_argb;
    // The same with the pixels that did not change transparent: what a lossy frame codes.
    std::vector<uint32_t> m_picture;
    // The waiting frame: what libwebp wrote (its frame chunk from m_codedStart), where it
    // goes on the canvas and when it began.
    std::vector<uint8_t> m_coded;
    size_t m_codedStart = 0;
    int m_x = 0, m_y = 0, m_w = 0, m_h = 0;
    bool m_blend = false;  // it has transparent pixels
    int64_t m_pendingMs = -1;
    int64_t m_lastMs = -1;
    uint64_t m_written = 0;  // bytes in the file
    int m_frames = 0;
};
