// A cut-off WebM has no duration or index and may end inside a cluster; a cut-off
// fragmented MP4 may end inside a fragment. libavformat reads both up to the cut;
// the packets are copied (not coded again) into a file of the same format. A
// WebP is cut back to its last whole frame (webprecover.cpp).
#include "kit/video/videorecover.h"

#include "kit/iofile.h"
#include "kit/video/webprecover.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::wstring Widen(const char* utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

// Takes the name, failing when it is there already: 0 or an errno.
int CreateNew(const char* path)
{
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
               : error == ERROR_ACCESS_DENIED                           ? EACCES
               : error == ERROR_PATH_NOT_FOUND                          ? ENOENT
                                                                         : EIO;
    }
    CloseHandle(file);
    return 0;
}

void RemoveFile(const char* path)
{
    DeleteFileW(Widen(path).c_str());
}
#else
int CreateNew(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

void RemoveFile(const char* path)
{
    unlink(path);
}
#endif

}  // namespace

int RecoverVideoFile(const char* from, const char* to, int* frames)
{
    if (frames)
        *frames = 0;
    {
        CxIOFile file;
        if (file.Open(from, "rb") && LooksLikeWebp(file))
            return RecoverWebpFile(file, to, frames);
    }
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, from, nullptr, nullptr) < 0)
        return EINVAL;
    if (avformat_find_stream_info(in, nullptr) < 0 || in->nb_streams < 1) {
        avformat_close_input(&in);
        return EINVAL;
    }
    const int video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        avformat_close_input(&in);
        return EINVAL;
    }
    // Never over a file: the name is taken first, exclusively.
    const int created = CreateNew(to);
    if (created != 0) {
        avformat_close_input(&in);
        return created;
    }
    AVFormatContext* out = nullptr;
    int result = 0;
    int copied = 0;
    AVPacket* packet = av_packet_alloc();
    const bool mp4 = in->iformat && std::string(in->iformat->name).find("mp4") != std::string::npos;
    if (avformat_alloc_output_context2(&out, nullptr, mp4 ? "mp4" : "webm", to) < 0 || !packet) {
        result = ENOMEM;
    } else {
        AVStream* stream = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(stream->codecpar, in->streams[video]->codecpar);
        stream->codecpar->codec_tag = 0;
        stream->time_base = in->streams[video]->time_base;
        AVDictionary* options = nullptr;
        if (mp4)
            av_dict_set(&options, "movflags", "faststart", 0);
        if (avio_open(&out->pb, to, AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, &options) < 0) {
            result = EIO;
        } else {
            // Up to the first packet that cannot be read whole: the cut.
            while (av_read_frame(in, packet) >= 0) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                    av_packet_unref(packet);
                    break;
                }
                if (packet->stream_index == video && packet->size > 0) {
                    packet->stream_index = 0;
                    av_packet_rescale_ts(packet, in->streams[video]->time_base, stream->time_base);
                    if (av_interleaved_write_frame(out, packet) < 0) {
                        result = EIO;
                        break;
                    }
                    ++copied;
                }
                av_packet_unref(packet);
            }
            if (av_write_trailer(out) < 0 && result == 0)
                result = EIO;
        }
        av_dict_free(&options);
        if (out->pb)
            avio_closep(&out->pb);
    }
    av_packet_free(&packet);
    avformat_free_context(out);
    avformat_close_input(&in);
    if (result == 0 && copied == 0)
        result = EINVAL;
    if (result != 0)
        RemoveFile(to);
    else if (frames)
        *frames = copied;
    return result;
}
