// A build without the video libraries: GIF recordings only.
#include "kit/video/videoencoder.h"
#include "kit/video/videorecover.h"

#include <cerrno>

// Gives fixed answers without video libraries: no path matches, no format is available, the
// encoder is null, and recovery returns ENOSYS without touching either file or the frame count.
bool VideoFormatOfPath(const std::string&, VideoFormat&)
{
    return false;
}

const char* VideoFormatName(VideoFormat format)
{
    return format == VideoFormat::WEBM ? "WebM" : format == VideoFormat::MP4 ? "MP4" : "WebP";
}

std::unique_ptr<CxVideoEncoder> CreateVideoEncoder(VideoFormat)
{
    return nullptr;
}

bool VideoFormatAvailable(VideoFormat)
{
    return false;
}

int RecoverVideoFile(const char*, const char*, int*)
{
    return ENOSYS;
}
