// Full-colour recordings: WebM (VP9), MP4 (H.264) and animated WebP. An encoder
// takes a recording's frames in order, each with the time it was on the screen,
// and writes one file through a CxFile. Preserve this property: frames go in as
// the screen gave them (blue, green, red, unused; rows top first), never through
// the GIF's fixed palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CxFile;

enum class VideoFormat {
    WEBM,  // VP9 in WebM (libvpx), written as it goes
    MP4,   // H.264 in fragmented MP4 (libavcodec), written as it goes
    WEBP,  // animated WebP (libwebp), written as it goes
};

// The format a file name's extension asks for (.webm, .mp4, .webp, any case);
// false for any other name.
bool VideoFormatOfPath(const std::string& path, VideoFormat& format);
// "WebM", "MP4", "WebP".
const char* VideoFormatName(VideoFormat format);

class CxVideoEncoder {
public:
    virtual ~CxVideoEncoder() = default;
    // Starts the file on out (which outlives the encoder) for frames of
    // width x height. False on failure, with LastError() saying why.
    virtual bool Open(CxFile* out, int width, int height) = 0;
    // Codes one frame shown from timeMs (milliseconds from the first frame,
    // rising) until the next frame's time. bgrx: 4 bytes a pixel, rows top first.
    virtual bool Add(const uint8_t* bgrx, size_t stride, int64_t timeMs) = 0;
    // Ends the file: the last frame lasts until endMs. False on failure.
    virtual bool Finish(int64_t endMs) = 0;
    // Frames in the file so far.
    virtual int Frames() const = 0;
    const std::string& LastError() const { return m_error; }

protected:
    bool Fail(const std::string& error)
    {
        if (m_error.empty())
            m_error = error;
        return false;
    }
    std::string m_error;
};

std::unique_ptr<CxVideoEncoder> CreateVideoEncoder(VideoFormat format);

// Whether this build can write format (the libraries were found).
bool VideoFormatAvailable(VideoFormat format);
