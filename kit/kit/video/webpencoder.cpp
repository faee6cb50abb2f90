// Animated WebP: WebPAnimEncoder codes each frame as the part that changed, and
// assembles the file at the end (the format keeps each frame's length before
// its data, and the encoder keeps the coded frames until then).
#include "kit/video/webpencoder.h"

#include "kit/iofile.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <new>
#include <string>

CxWebpEncoder::~CxWebpEncoder()
{
    if (m_encoder)
        WebPAnimEncoderDelete(m_encoder);
}

bool CxWebpEncoder::Open(CxFile* out, int width, int height)
{
    m_out = out;
    m_width = width;
    m_height = height;
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        return Fail("libwebp version mismatch");
    options.anim_params.loop_count = 1;  // played once, as the GIF is
    options.anim_params.bgcolor = 0xFF000000;
    options.minimize_size = 0;
    options.allow_mixed = 0;
    // No key frames but the first: the screen mostly changes in parts, and between
    // kmin and kmax the encoder codes every frame twice to choose.
    options.kmin = 0;
    options.kmax = 0;
    m_encoder = WebPAnimEncoderNew(width, height, &options);
    if (!m_encoder)
        return Fail("the WebP encoder would not start");
    return true;
}

bool CxWebpEncoder::Add(const uint8_t* bgrx, size_t stride, int64_t timeMs)
{
    if (!m_encoder)
        return Fail("not open");
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Fail("libwebp version mismatch");
    config.quality = 80;
    config.method = 0;  // the fastest: coding keeps up with the ticks
    config.thread_level = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return Fail("libwebp version mismatch");
    picture.width = m_width;
    picture.height = m_height;
    picture.use_argb = 1;
    // Filled in place rather than imported: an import allocates (and the system zeroes) a
    // new picture for every frame.
    try {
        m_argb.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* in = bgrx + stride * static_cast<size_t>(y);
        uint32_t* out = &m_argb[static_cast<size_t>(m_width) * static_cast<size_t>(y)];
        for (int x = 0; x < m_width; ++x, in += 4)
            out[x] = 0xFF000000u | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[0];
    }
    picture.argb = m_argb.data();
    picture.argb_stride = m_width;
    const int64_t ms = timeMs > m_lastMs ? timeMs : m_lastMs + 1;
    if (m_frames == 0)
        m_firstMs = ms;
    m_lastMs = ms;
    const int ok = WebPAnimEncoderAdd(m_encoder, &picture, static_cast<int>(ms), &config);
    WebPPictureFree(&picture);
    if (!ok)
        return Fail(std::string("coding a frame: ") + WebPAnimEncoderGetError(m_encoder));
    ++m_frames;
    return true;
}

bool CxWebpEncoder::OneFrameAnimation(WebPData& data, int durationMs)
{
    // libwebp writes a lone frame that covers the canvas as a still picture; a second one of
    // a single transparent pixel, blended (it changes nothing), keeps the file an animation.
    const uint8_t clear[4] = {0, 0, 0, 0};
    uint8_t* pixel = nullptr;
    const size_t pixelSize = WebPEncodeLosslessBGRA(clear, 1, 1, 4, &pixel);
    WebPMux* still = WebPMuxCreate(&data, 0);
    WebPMux* animation = WebPMuxNew();
    WebPMuxFrameInfo frame;
    bool ok = pixelSize > 0 && still && animation && WebPMuxGetFrame(still, 1, &frame) == WEBP_MUX_OK;
    if (ok) {
        frame.id = WEBP_CHUNK_ANMF;
        frame.x_offset = frame.y_offset = 0;
        frame.duration = durationMs / 2;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        WebPMuxFrameInfo dot = frame;
        dot.bitstream.bytes = pixel;
        dot.bitstream.size = pixelSize;
        dot.duration = durationMs - frame.duration;
        dot.blend_method = WEBP_MUX_BLEND;
        WebPMuxAnimParams params;
        params.bgcolor = 0xFF000000;
        params.loop_count = 1;
        WebPData assembled;
        WebPDataInit(&assembled);
        ok = WebPMuxPushFrame(animation, &frame, 1) == WEBP_MUX_OK && WebPMuxPushFrame(animation, &dot, 1) == WEBP_MUX_OK &&
             WebPMuxSetAnimationParams(animation, &params) == WEBP_MUX_OK &&
             WebPMuxAssemble(animation, &assembled) == WEBP_MUX_OK;
        WebPDataClear(&frame.bitstream);
        if (ok) {
            WebPDataClear(&data);
            data = assembled;
        }
    }
    WebPFree(pixel);
    WebPMuxDelete(still);
    WebPMuxDelete(animation);
    return ok;
}

bool CxWebpEncoder::Finish(int64_t endMs)
{
    if (!m_encoder)
        return false;
    const int64_t end = endMs > m_lastMs ? endMs : m_lastMs + 1;
    if (!WebPAnimEncoderAdd(m_encoder, nullptr, static_cast<int>(end), nullptr))
        return Fail(std::string("the last frame: ") + WebPAnimEncoderGetError(m_encoder));
    WebPData data;
    WebPDataInit(&data);
    if (m_frames > 0 && !WebPAnimEncoderAssemble(m_encoder, &data))
        return Fail(std::string("assembling the file: ") + WebPAnimEncoderGetError(m_encoder));
    // One frame comes out as a still picture, which has no length: made an animation of one frame.
    if (m_frames == 1 && !OneFrameAnimation(data, static_cast<int>(end - m_firstMs))) {
        WebPDataClear(&data);
        return Fail("assembling the file: out of memory");
    }
    const bool written = m_out->Write(data.bytes, 1, data.size) == data.size;
    WebPDataClear(&data);
    if (!written)
        return Fail("writing the file");
    return m_error.empty();
}
