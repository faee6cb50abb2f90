// Animated WebP, written as it goes: the header at the start, then one ANMF chunk
// per frame, appended when the next frame gives its length; only the RIFF size
// is set at the end. Preserve this property: at any moment the file is a header
// and whole ANMF chunks (plus the one being written), so a recording cut off is
// recovered by cutting it back to its last whole chunk (webprecover.cpp).
#include "kit/video/webpencoder.h"

#include "kit/iofile.h"
#include "kit/littleendian.h"

#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int64_t MAX_DURATION_MS = 0xFFFFFF;  // a frame's length has 24 bits
constexpr int MAX_SIDE = 16383;                // VP8's largest frame
constexpr int BLOCK = 8;                       // libwebp flattens wholly transparent 8 x 8 blocks
constexpr uint8_t VP8X_ANIMATION = 0x02;
constexpr uint8_t VP8X_ALPHA = 0x10;
// Disposal 0 in both: the canvas keeps what the frame leaves.
constexpr uint8_t ANMF_BLEND = 0x00;  // transparent pixels show the canvas
constexpr uint8_t ANMF_NO_BLEND = 0x02;

// libwebp's output, gathered in a buffer kept for the recording.
int AppendCoded(const uint8_t* data, size_t size, const WebPPicture* picture)
{
    auto* coded = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
    try {
        coded->insert(coded->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

}  // namespace

bool CxWebpEncoder::Open(CxFile* out, int width, int height)
{
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE)
        return Fail("a WebP animation is at most 16383 pixels wide and high");
    m_out = out;
    m_width = width;
    m_height = height;
    uint8_t header[WEBP_HEADER_BYTES] = {};
    uint8_t* p = header;
    std::memcpy(p, "RIFF", 4);
    PutLE32(p + 4, WEBP_HEADER_BYTES - 8);  // the file's size less 8: set again at the end
    std::memcpy(p + 8, "WEBP", 4);
    p += 12;
    std::memcpy(p, "VP8X", 4);
    PutLE32(p + 4, 10);
    // Flags (frames after the first have transparent parts; no ICC, Exif or XMP), then 24
    // reserved bits.
    p[8] = VP8X_ANIMATION | VP8X_ALPHA;
    PutLE24(p + 12, static_cast<uint32_t>(width - 1));   // canvas width minus one
    PutLE24(p + 15, static_cast<uint32_t>(height - 1));  // canvas height minus one
    p += 18;
    std::memcpy(p, "ANIM", 4);
    PutLE32(p + 4, 6);
    PutLE32(p + 8, 0xFF000000u);  // background, B G R A: opaque black
    PutLE16(p + 12, 1);           // loop count: played once, as the GIF is
    // Handed to the system at once, as each frame is: a killed process leaves them in the file.
    if (m_out->Write(header, 1, sizeof header) != sizeof header || !m_out->Flush())
        return Fail("writing the file");
    m_written = sizeof header;
    return true;
}

bool CxWebpEncoder::Add(const uint8_t* bgrx, size_t stride, int64_t timeMs)
{
    if (!m_out)
        return Fail("not open");
    const int64_t ms = timeMs > m_lastMs ? timeMs : m_lastMs + 1;
    m_lastMs = ms;
    // The frame before now has its length: it goes to the file.
    if (m_pendingMs >= 0 && !WritePending(ms))
        return false;
    // Filled into the last frame's buffer, noting the rectangle that changed. The first
    // frame differs everywhere from the zeroed buffer (its pixels are opaque).
    try {
        m_argb.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
        m_picture.resize(m_argb.size());
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
    int left = m_width, top = -1, right = -1, bottom = -1;
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* in = bgrx + stride * static_cast<size_t>(y);
        const size_t start = static_cast<size_t>(m_width) * static_cast<size_t>(y);
        uint32_t* row = &m_argb[start];
        uint32_t* coded = &m_picture[start];
        int first = -1, last = -1;
        for (int x = 0; x < m_width; ++x, in += 4) {
            const uint32_t pixel =
                0xFF000000u | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[0];
            if (pixel != row[x]) {
                if (first < 0)
                    first = x;
                last = x;
                row[x] = pixel;
                coded[x] = pixel;
            } else {
                coded[x] = pixel & 0x00FFFFFFu;  // transparent: the canvas keeps what it shows
            }
        }
        if (first >= 0) {
            if (top < 0)
                top = y;
            bottom = y;
            left = first < left ? first : left;
            right = last > right ? last : right;
        }
    }
    bool coded;
    if (top < 0) {
        // Nothing changed: the recorder asks for this once a second, so that the frame before
        // reaches the file. One pixel, lossless, exactly as the screen has it, stands for it.
        coded = Code(0, 0, 1, 1, Coding::LOSSLESS);
    } else {
        // A frame's place is stored halved: its corner on even coordinates.
        left &= ~1;
        top &= ~1;
        const int w = right - left + 1, h = bottom - top + 1;
        UnchangedBlocksTransparent(left, top, w, h);
        coded = Code(left, top, w, h, Coding::LOSSY);
    }
    if (!coded)
        return false;
    m_pendingMs = ms;
    ++m_frames;
    return true;
}

void CxWebpEncoder::UnchangedBlocksTransparent(int x, int y, int w, int h)
{
    // Unchanged pixels one by one would make a costly alpha plane (a screen's flat areas
    // match by chance in every changed part): whole blocks only, opaque where any pixel changed.
    for (int by = y; by < y + h; by += BLOCK) {
        const int rows = by + BLOCK <= y + h ? BLOCK : y + h - by;
        for (int bx = x; bx < x + w; bx += BLOCK) {
            const int columns = bx + BLOCK <= x + w ? BLOCK : x + w - bx;
            uint32_t* corner = &m_picture[static_cast<size_t>(m_width) * static_cast<size_t>(by) + static_cast<size_t>(bx)];
            bool changed = false;
            for (int r = 0; r < rows && !changed; ++r)
                for (int c = 0; c < columns; ++c)
                    if (corner[static_cast<size_t>(m_width) * static_cast<size_t>(r) + static_cast<size_t>(c)] >> 24) {
                        changed = true;
                        break;
                    }
            if (changed)
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < columns; ++c)
                        corner[static_cast<size_t>(m_width) * static_cast<size_t>(r) + static_cast<size_t>(c)] |= 0xFF000000u;
        }
    }
}

bool CxWebpEncoder::Code(int x, int y, int w, int h, Coding coding)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return Fail("libwebp version mismatch");
    config.quality = 80;
    config.method = 0;  // the fastest: coding keeps up with the ticks
    config.thread_level = 1;
    config.lossless = coding == Coding::LOSSLESS ? 1 : 0;
    picture.use_argb = 1;
    picture.width = w;
    picture.height = h;
    // A view into the frame: libwebp reads the rectangle in place.
    std::vector<uint32_t>& pixels = coding == Coding::LOSSY ? m_picture : m_argb;
    picture.argb = &pixels[static_cast<size_t>(m_width) * static_cast<size_t>(y) + static_cast<size_t>(x)];
    picture.argb_stride = m_width;
    m_coded.clear();  // its memory is kept for the next frame
    picture.writer = AppendCoded;
    picture.custom_ptr = &m_coded;
    const int ok = WebPEncode(&config, &picture);
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!ok)
        return Fail(error == VP8_ENC_ERROR_OUT_OF_MEMORY || error == VP8_ENC_ERROR_BAD_WRITE
                        ? std::string("coding a frame: out of memory")
                        : "coding a frame: libwebp error " + std::to_string(static_cast<int>(error)));
    // libwebp writes a whole still file: its RIFF header (and a VP8X chunk where there is
    // alpha) before the frame's chunks (ALPH where there is alpha, then VP8), which are what
    // an ANMF chunk holds.
    m_codedStart = 12;
    if (m_coded.size() >= 20 && std::memcmp(&m_coded[12], "VP8X", 4) == 0)
        m_codedStart += 18;
    if (m_coded.size() < m_codedStart + 8)
        return Fail("coding a frame: libwebp wrote no frame");
    m_blend = std::memcmp(&m_coded[m_codedStart], "ALPH", 4) == 0;
    if ((m_coded.size() - m_codedStart) % 2 != 0)
        m_coded.push_back(0);  // chunks are padded to an even length
    m_x = x;
    m_y = y;
    m_w = w;
    m_h = h;
    return true;
}

bool CxWebpEncoder::WritePending(int64_t endMs)
{
    // A frame longer than its field can say (4.6 hours) goes on in frames of one pixel.
    while (endMs - m_pendingMs > MAX_DURATION_MS) {
        if (!WriteChunk(static_cast<uint32_t>(MAX_DURATION_MS)) || !Code(0, 0, 1, 1, Coding::LOSSLESS))
            return false;
        m_pendingMs += MAX_DURATION_MS;
        ++m_frames;
    }
    if (!WriteChunk(static_cast<uint32_t>(endMs - m_pendingMs)))
        return false;
    m_pendingMs = -1;
    return true;
}

bool CxWebpEncoder::WriteChunk(uint32_t durationMs)
{
    const size_t data = m_coded.size() - m_codedStart;
    const uint64_t chunk = WEBP_ANMF_HEADER_BYTES + data;
    if (m_written + chunk - 8 > 0xFFFFFFFFu)
        return Fail("the recording is larger than a WebP file can be (4 GiB)");
    uint8_t header[WEBP_ANMF_HEADER_BYTES];
    std::memcpy(header, "ANMF", 4);
    PutLE32(header + 4, static_cast<uint32_t>(16 + data));
    PutLE24(header + 8, static_cast<uint32_t>(m_x / 2));   // x, halved
    PutLE24(header + 11, static_cast<uint32_t>(m_y / 2));  // y, halved
    PutLE24(header + 14, static_cast<uint32_t>(m_w - 1));  // width minus one
    PutLE24(header + 17, static_cast<uint32_t>(m_h - 1));  // height minus one
    PutLE24(header + 20, durationMs);                      // duration, ms
    header[23] = m_blend ? ANMF_BLEND : ANMF_NO_BLEND;
    if (m_out->Write(header, 1, sizeof header) != sizeof header ||
        m_out->Write(m_coded.data() + m_codedStart, 1, data) != data || !m_out->Flush())
        return Fail("writing the file");
    m_written += chunk;
    return true;
}

bool CxWebpEncoder::Finish(int64_t endMs)
{
    if (!m_out)
        return false;
    const int64_t end = endMs > m_lastMs ? endMs : m_lastMs + 1;
    if (m_pendingMs >= 0 && !WritePending(end))
        return false;
    uint8_t size[4];
    PutLE32(size, static_cast<uint32_t>(m_written - 8));
    if (!m_out->Seek(4, SEEK_SET) || m_out->Write(size, 1, 4) != 4 || !m_out->Seek(0, SEEK_END))
        return Fail("writing the file");
    return m_error.empty();
}
