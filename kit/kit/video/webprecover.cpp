// Walks the chunks CxWebpEncoder writes (the header, then ANMF after ANMF) and
// stops at the first one that does not end inside the file or is not what the
// encoder writes (a tail the system filled with zeros after a power cut). The
// copy goes through a buffer of fixed size, whatever the file's length.
#include "kit/video/webprecover.h"

#include "kit/iofile.h"
#include "kit/littleendian.h"
#include "kit/video/webpencoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The replacing file's failure as an errno, as the WebM and MP4 recovery gives it.
#ifdef _WIN32
int ErrnoOf(const CxReplacingFile& out)
{
    switch (out.ErrorNumber()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}
#else
int ErrnoOf(const CxReplacingFile& out)
{
    return out.ErrorNumber() ? out.ErrorNumber() : EIO;
}
#endif

// Reads size bytes at offset at: false past the end.
bool ReadAt(CxFile& in, uint64_t at, uint8_t* out, size_t size)
{
    return in.Seek(static_cast<int64_t>(at), SEEK_SET) && in.Read(out, 1, size) == size;
}

constexpr size_t COPY_BYTES = 1 << 20;

}  // namespace

bool LooksLikeWebp(CxFile& in)
{
    uint8_t start[12];
    return ReadAt(in, 0, start, sizeof start) && std::memcmp(start, "RIFF", 4) == 0 &&
           std::memcmp(start + 8, "WEBP", 4) == 0;
}

uint64_t CompleteWebpLength(CxFile& in, int* frames)
{
    if (frames)
        *frames = 0;
    const int64_t size = in.Size();
    uint8_t header[WEBP_HEADER_BYTES];
    if (size < 0 || !ReadAt(in, 0, header, sizeof header))
        return 0;
    // RIFF, VP8X of an animation, ANIM: the header the encoder writes.
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WEBP", 4) != 0 ||
        std::memcmp(header + 12, "VP8X", 4) != 0 || GetLE32(header + 16) != 10 || !(header[20] & 0x02) ||
        std::memcmp(header + 30, "ANIM", 4) != 0 || GetLE32(header + 34) != 6)
        return 0;
    const uint64_t canvasWidth = GetLE24(header + 24) + 1ull, canvasHeight = GetLE24(header + 27) + 1ull;
    uint64_t at = WEBP_HEADER_BYTES, whole = 0;
    int count = 0;
    for (;;) {
        // The ANMF chunk's header and frame fields, and the header of the frame's own chunk.
        uint8_t anmf[WEBP_ANMF_HEADER_BYTES + 8];
        if (!ReadAt(in, at, anmf, sizeof anmf) || std::memcmp(anmf, "ANMF", 4) != 0)
            break;
        const uint64_t payload = GetLE32(anmf + 4);
        const uint64_t x = 2ull * GetLE24(anmf + 8), y = 2ull * GetLE24(anmf + 11);
        const uint64_t w = GetLE24(anmf + 14) + 1ull, h = GetLE24(anmf + 17) + 1ull;
        if (x + w > canvasWidth || y + h > canvasHeight || payload % 2 != 0)
            break;
        // The frame's chunks fill the rest: its alpha (ALPH) where it has one, then its bitstream.
        uint8_t frame[8];
        std::memcpy(frame, anmf + WEBP_ANMF_HEADER_BYTES, sizeof frame);
        uint64_t inside = 16;
        if (std::memcmp(frame, "ALPH", 4) == 0) {
            const uint64_t alpha = GetLE32(frame + 4);
            inside += 8 + alpha + (alpha & 1);
            if (inside + 8 > payload || !ReadAt(in, at + 8 + inside, frame, sizeof frame))
                break;
        }
        const uint64_t frameBytes = GetLE32(frame + 4);
        const bool bitstream = std::memcmp(frame, "VP8 ", 4) == 0 || std::memcmp(frame, "VP8L", 4) == 0;
        if (!bitstream || payload != inside + 8 + frameBytes + (frameBytes & 1))
            break;
        const uint64_t end = at + 8 + payload;
        if (end > static_cast<uint64_t>(size))
            break;
        at = whole = end;
        ++count;
    }
    if (frames)
        *frames = count;
    return count > 0 ? whole : 0;
}

int RecoverWebpFile(CxFile& in, const char* to, int* frames)
{
    if (frames)
        *frames = 0;
    int count = 0;
    const uint64_t length = CompleteWebpLength(in, &count);
    if (in.Error())
        return EIO;
    if (length == 0)
        return EINVAL;
    if (length - 8 > 0xFFFFFFFFu)
        return EINVAL;  // no encoder of ours writes past this
    CxReplacingFile out;
    if (!out.OpenReplacing(to))
        return ErrnoOf(out);
    std::vector<uint8_t> buffer(COPY_BYTES);
    int error = in.Seek(0, SEEK_SET) ? 0 : EIO;
    for (uint64_t done = 0; error == 0 && done < length;) {
        const size_t want = length - done < buffer.size() ? static_cast<size_t>(length - done) : buffer.size();
        if (in.Read(buffer.data(), 1, want) != want) {
            error = EIO;
            break;
        }
        if (done == 0)
            PutLE32(buffer.data() + 4, static_cast<uint32_t>(length - 8));  // the RIFF size, up to the cut
        if (out.Write(buffer.data(), 1, want) != want)
            error = EIO;
        done += want;
    }
    if (error == 0 && !out.CommitAsNew())
        error = ErrnoOf(out);
    if (error != 0) {
        out.Discard();
        return error;
    }
    if (frames)
        *frames = count;
    return 0;
}
