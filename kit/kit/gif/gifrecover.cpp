// Walks the GIF's blocks as a decoder would and stops at the first one that
// does not end inside the data.
#include "kit/gif/gifrecover.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "kit/iofile.h"

namespace {

// The offset just past a run of data sub-blocks starting at at (ending with a
// zero-length block), or 0 when the run does not end inside the data.
size_t SkipSubBlocks(const uint8_t* data, size_t size, size_t at)
{
    while (at < size) {
        const size_t length = data[at];
        if (length == 0)
            return at + 1;
        at += 1 + length;
    }
    return 0;
}

}  // namespace

size_t CompleteGifLength(const uint8_t* data, size_t size, int* frames)
{
    if (frames)
        *frames = 0;
    // "GIF87a"/"GIF89a", then the 7-byte logical screen descriptor.
    if (size < 13 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F')
        return 0;
    size_t at = 13;
    if (data[10] & 0x80)
        at += 3u << ((data[10] & 0x07) + 1);  // global colour table
    size_t whole = 0;
    int count = 0;
    while (at < size) {
        const uint8_t block = data[at];
        if (block == 0x21) {  // extension: label, then sub-blocks
            if (at + 2 > size)
                break;
            const size_t end = SkipSubBlocks(data, size, at + 2);
            if (end == 0)
                break;
            at = end;
        } else if (block == 0x2C) {  // image: descriptor, local table, code size, sub-blocks
            if (at + 10 > size)
                break;
            size_t next = at + 10;
            if (data[at + 9] & 0x80)
                next += 3u << ((data[at + 9] & 0x07) + 1);
            if (next + 1 > size)
                break;
            const size_t end = SkipSubBlocks(data, size, next + 1);
            if (end == 0)
                break;
            at = end;
            whole = at;
            ++count;
        } else {
            break;  // the trailer, or bytes that are no block
        }
    }
    if (frames)
        *frames = count;
    return count > 0 ? whole : 0;
}

int RecoverGifFile(const char* from, const char* to, int* frames)
{
    if (frames)
        *frames = 0;
    std::vector<uint8_t> data;
    {
        CxIOFile in;
        if (!in.Open(from, "rb"))
            return errno ? errno : EIO;
        uint8_t buffer[1 << 16];
        size_t got;
        while ((got = in.Read(buffer, 1, sizeof buffer)) > 0)
            data.insert(data.end(), buffer, buffer + got);
        if (in.Error() && !in.Eof())
            return EIO;
    }
    int count = 0;
    const size_t length = CompleteGifLength(data.data(), data.size(), &count);
    if (length == 0)
        return EINVAL;
    CxReplacingFile out;
    if (!out.OpenReplacing(to))
        return out.ErrorNumber() ? out.ErrorNumber() : EIO;
    const uint8_t trailer = 0x3B;
    if (out.Write(data.data(), 1, length) != length || out.Write(&trailer, 1, 1) != 1) {
        const int err = errno ? errno : EIO;
        out.Discard();
        return err;
    }
    if (!out.Commit()) {
        const int err = out.ErrorNumber() ? out.ErrorNumber() : EIO;
        out.Discard();
        return err;
    }
    if (frames)
        *frames = count;
    return 0;
}
