// Walks the GIF's blocks as a decoder would and stops at the first one that
// does not end inside the data. Preserve this property: a file is read forward
// through a window of fixed size, so an orphan of any length recovers in bounded
// memory.
#include "kit/gif/gifrecover.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "kit/iofile.h"

namespace {

// The bytes being walked, asked for in increasing order (a little back is fine).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The byte at offset at, or -1 past the end (or where it could not be read).
    virtual int At(uint64_t at) = 0;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int At(uint64_t at) override { return at < m_size ? m_data[at] : -1; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// A window over a file: one megabyte, whatever the file's length.
constexpr size_t WINDOW_BYTES = 1 << 20;

class FileSource : public ByteSource {
public:
    explicit FileSource(CxFile& file) : m_file(file), m_window(WINDOW_BYTES) {}
    int At(uint64_t at) override
    {
        if (at < m_base || at - m_base >= m_length) {
            if (m_failed || !m_file.Seek(static_cast<int64_t>(at), SEEK_SET)) {
                m_failed = true;
                return -1;
            }
            m_base = at;
            m_length = m_file.Read(m_window.data(), 1, m_window.size());
            if (m_length == 0) {
                m_failed = m_file.Error();
                return -1;
            }
        }
        return m_window[static_cast<size_t>(at - m_base)];
    }
    // Whether the walk stopped at a read error rather than at the end.
    bool Failed() const { return m_failed; }

private:
    CxFile& m_file;
    std::vector<uint8_t> m_window;
    uint64_t m_base = 0;
    size_t m_length = 0;
    bool m_failed = false;
};

// The offset just past a run of data sub-blocks starting at at (ending with a
// zero-length block), or 0 when the run does not end inside the data.
uint64_t SkipSubBlocks(ByteSource& data, uint64_t at)
{
    for (;;) {
        const int length = data.At(at);
        if (length < 0)
            return 0;
        if (length == 0)
            return at + 1;
        at += 1 + static_cast<uint64_t>(length);
    }
}

uint64_t WholeLength(ByteSource& data, int* frames)
{
    if (frames)
        *frames = 0;
    // "GIF87a"/"GIF89a", then the 7-byte logical screen descriptor.
    if (data.At(0) != 'G' || data.At(1) != 'I' || data.At(2) != 'F' || data.At(12) < 0)
        return 0;
    const int screen = data.At(10);
    uint64_t at = 13;
    if (screen & 0x80)
        at += 3u << ((screen & 0x07) + 1);  // global colour table
    uint64_t whole = 0;
    int count = 0;
    for (;;) {
        const int block = data.At(at);
        if (block == 0x21) {  // extension: label, then sub-blocks
            if (data.At(at + 1) < 0)
                break;
            const uint64_t end = SkipSubBlocks(data, at + 2);
            if (end == 0)
                break;
            at = end;
        } else if (block == 0x2C) {  // image: descriptor, local table, code size, sub-blocks
            const int flags = data.At(at + 9);
            if (flags < 0)
                break;
            uint64_t next = at + 10;
            if (flags & 0x80)
                next += 3u << ((flags & 0x07) + 1);
            if (data.At(next) < 0)
                break;
            const uint64_t end = SkipSubBlocks(data, next + 1);
            if (end == 0)
                break;
            at = end;
            whole = at;
            ++count;
        } else {
            break;  // the trailer, bytes that are no block, or the end
        }
    }
    if (frames)
        *frames = count;
    return count > 0 ? whole : 0;
}

}  // namespace

size_t CompleteGifLength(const uint8_t* data, size_t size, int* frames)
{
    MemorySource source(data, size);
    return static_cast<size_t>(WholeLength(source, frames));
}

int RecoverGif(CxFile& in, CxReplacingFile& out, int* frames)
{
    if (frames)
        *frames = 0;
    int count = 0;
    uint64_t length = 0;
    {
        FileSource source(in);
        length = WholeLength(source, &count);
        if (source.Failed())
            return EIO;
    }
    if (length == 0)
        return EINVAL;
    if (!in.Seek(0, SEEK_SET))
        return EIO;
    std::vector<uint8_t> buffer(WINDOW_BYTES);
    for (uint64_t done = 0; done < length;) {
        const size_t want = length - done < buffer.size() ? static_cast<size_t>(length - done) : buffer.size();
        if (in.Read(buffer.data(), 1, want) != want)
            return EIO;
        if (out.Write(buffer.data(), 1, want) != want)
            return errno ? errno : EIO;
        done += want;
    }
    const uint8_t trailer = 0x3B;
    if (out.Write(&trailer, 1, 1) != 1)
        return errno ? errno : EIO;
    if (frames)
        *frames = count;
    return 0;
}

int RecoverGifFile(CxFile& in, const char* to, int* frames)
{
    if (frames)
        *frames = 0;
    CxReplacingFile out;
    if (!out.OpenReplacing(to))
        return out.ErrorNumber() ? out.ErrorNumber() : EIO;
    int count = 0;
    if (const int err = RecoverGif(in, out, &count)) {
        out.Discard();
        return err;
    }
    if (!out.CommitAsNew()) {
        const int err = out.ErrorNumber() ? out.ErrorNumber() : EIO;
        out.Discard();
        return err;
    }
    if (frames)
        *frames = count;
    return 0;
}

int RecoverGifFile(const char* from, const char* to, int* frames)
{
    CxIOFile in;
    if (!in.Open(from, "rb"))
        return errno ? errno : EIO;
    return RecoverGifFile(in, to, frames);
}
