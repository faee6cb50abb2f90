// The formats by name and extension, and the encoder for each.
#include "kit/video/videoencoder.h"

#include "kit/video/avencoder.h"
#include "kit/video/webpencoder.h"

#include <cctype>

// Turns a path's extension into a format, and a format into its display name, its encoder and
// whether it can be written here.
bool VideoFormatOfPath(const std::string& path, VideoFormat& format)
{
    // Whichever of dot and separator comes last decides: in "dir.webm/clip" that is the slash, so
    // the directory's dot is not taken for an extension.
    const size_t dot = path.find_last_of("./\\");
    if (dot == std::string::npos || path[dot] != '.')
        return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "webm")
        format = VideoFormat::WEBM;
    else if (ext == "mp4")
        format = VideoFormat::MP4;
    else if (ext == "webp")
        format = VideoFormat::WEBP;
    else
        return false;
    return true;
}

const char* VideoFormatName(VideoFormat format)
{
    switch (format) {
    case VideoFormat::WEBM:
        return "WebM";
    case VideoFormat::MP4:
        return "MP4";
    case VideoFormat::WEBP:
        // Leaves the switch for the shared return, so a value outside the enum still gets a name.
        break;
    }
    return "WebP";
}

std::unique_ptr<CxVideoEncoder> CreateVideoEncoder(VideoFormat format)
{
    if (format == VideoFormat::WEBP)
        return std::make_unique<CxWebpEncoder>();
    return std::make_unique<CxAvEncoder>(format);
}

bool VideoFormatAvailable(VideoFormat format)
{
#ifdef _WIN32
    // MP4 is coded by the system's own H.264 encoder, which not every Windows (nor Wine) has.
    if (format == VideoFormat::MP4) {
        // Probed on the first MP4 query only; later calls reuse that answer for the life of the
        // process.
        static const bool present = CxAvEncoder::CanCode(format);
        return present;
    }
#else
    (void)format;
#endif
    return true;
}
