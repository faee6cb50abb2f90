// Animated WebP through libwebp's WebPAnimEncoder.
#pragma once

#include "kit/video/videoencoder.h"

#include <webp/mux_types.h>

#include <cstdint>
#include <vector>

struct WebPAnimEncoder;

class CxWebpEncoder : public CxVideoEncoder {
public:
    CxWebpEncoder() = default;
    ~CxWebpEncoder() override;
    bool Open(CxFile* out, int width, int height) override;
    bool Add(const uint8_t* bgrx, size_t stride, int64_t timeMs) override;
    bool Finish(int64_t endMs) override;
    int Frames() const override { return m_frames; }
    bool WritesAsItGoes() const override { return false; }

private:
    // Replaces a still picture's file with an animation of its one frame lasting durationMs.
    static bool OneFrameAnimation(WebPData& data, int durationMs);

    CxFile* m_out = nullptr;
    WebPAnimEncoder* m_encoder = nullptr;
    int m_width = 0, m_height = 0;
    // The frame being added, as libwebp takes it (0xAARRGGBB); one buffer for the recording.
    std::vector<uint32_t> m_argb;
    int64_t m_firstMs = 0;
    int64_t m_lastMs = -1;
    int m_frames = 0;
};
