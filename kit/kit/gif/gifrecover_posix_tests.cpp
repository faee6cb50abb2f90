// Recovering an orphan far larger than the memory the process may have: the
// file is read through a window, never whole.
#include "kit/gif/gifrecover.h"

#include <gtest/gtest.h>

#include "kit/gif/gifwriter.h"
#include "kit/gif/palette.h"
#include "kit/iofile.h"
#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t MIB = 1 << 20;

// Two frames of a recording and where the first ends.
Bytes TwoFrames(size_t* firstEnd)
{
    // The writer is never told to finish, so the returned bytes end after the second frame without
    // a trailer, as a killed recording's would.
    CxImageGIF gif;
    gif.SetLoops(1);
    CxMemFile mem;
    EXPECT_TRUE(gif.Open(&mem, false, false));
    for (int i = 0; i < 2; ++i) {
        CxImage frame;
        EXPECT_NE(frame.Create(16, 8, 8), nullptr);
        frame.SetPalette(FixedPalette256Quads.data(), 256);
        // The largest value is 15 * 7 + 7 * 3 + 50 = 176, so nothing wraps, and the shift of 50
        // makes the two frames differ at every pixel.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                frame.GetBits(y)[x] = static_cast<uint8_t>(x * 7 + y * 3 + i * 50);
        EXPECT_TRUE(gif.AddFrame(&frame)) << gif.GetLastError();
        if (i == 0)
            *firstEnd = mem.Data().size();
    }
    return mem.Data();
}

// The first field of statm is the total virtual size in pages, the quantity RLIMIT_AS bounds.
// Gives 0 when it cannot be read.
uint64_t AddressSpaceInUse()
{
    unsigned long pages = 0;
    if (FILE* fp = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(fp, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(fp);
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

// A long recording that was killed: the next start recovers it with 128 MiB more
// address space than it already has, whether the orphan is long in frames (a
// comment of 200 MiB between two frames) or in what follows them (a 1.5 GiB hole).
TEST(RecoverGifFile, ALargeOrphanIsRecoveredInBoundedMemory)
{
    testsupport::TempDir dir;
    size_t firstEnd = 0;
    const Bytes frames = TwoFrames(&firstEnd);
    struct Case {
        const char* what;
        uint64_t comment;  // bytes of comment sub-blocks after the first frame
        uint64_t hole;     // bytes of zeros at the end, never written
        int frames;
    } cases[] = {
        {"a long comment between the frames", 200 * MIB, 0, 2},
        {"a hole after the first frame", 0, 1536 * MIB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = dir.File(".long.gif.AbC123");
        const std::string to = dir.File("long (recovered).gif");
        // Recovery refuses a target that already exists, so none may be left here.
        std::remove(to.c_str());
        uint64_t expected = 0;
        {
            std::ofstream out(from, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(firstEnd));
            if (c.comment) {
                const uint8_t label[2] = {0x21, 0xFE};
                out.write(reinterpret_cast<const char*>(label), 2);
                std::vector<char> blocks(MIB, 0);
                // Each 256 bytes are a length byte and 255 zeros. A megabyte holds exactly 4096
                // such sub-blocks, so it can be written over and over without a length byte ever
                // falling out of step.
                for (size_t at = 0; at < blocks.size(); at += 256)
                    blocks[at] = static_cast<char>(0xFF);  // a full sub-block of 255 bytes
                for (uint64_t done = 0; done < c.comment; done += MIB)
                    out.write(blocks.data(), static_cast<std::streamsize>(blocks.size()));
                // The empty sub-block ends the comment; without it the second frame would be read
                // as more comment data.
                out.put(0);
                out.write(reinterpret_cast<const char*>(frames.data() + firstEnd),
                          static_cast<std::streamsize>(frames.size() - firstEnd));
            }
            // Taken before the hole is added: this is the length up to the last whole frame, which
            // recovery must keep.
            expected = static_cast<uint64_t>(out.tellp());
            ASSERT_TRUE(out.good());
        }
        if (c.hole) {
            // Extends the file with zeros that take up no written data. The stream is closed by
            // now, so the length is final. A zero where a block should start is neither extension
            // nor image, and the walk stops there.
            ASSERT_EQ(truncate(from.c_str(), static_cast<off_t>(expected + c.hole)), 0);
        }

        std::fflush(nullptr);
        // The limit is set in a child so that the test process keeps its own address space; a
        // lowered hard limit could not simply be raised again.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Measured in the child itself. Both the 200 MiB and the 1536 MiB file exceed the
            // extra 128 MiB, so reading either whole would fail, while the one-megabyte window and
            // copy buffer fit easily.
            const rlim_t most = static_cast<rlim_t>(AddressSpaceInUse() + 128 * MIB);
            const rlimit limit{most, most};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(10);
            int kept = 0;
            const int err = RecoverGifFile(from.c_str(), to.c_str(), &kept);
            // The codes tell the failures apart: 10 no limit set, 11 recovery failed, 12 wrong
            // frame count. _exit skips the exit handlers inherited from the parent.
            _exit(err != 0 ? 11 : kept != c.frames ? 12 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An allocation failure that nobody catches would abort the child, which shows here as a
        // signal.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), 0);

        CxIOFile recovered;
        ASSERT_TRUE(recovered.Open(to.c_str(), "rb"));
        ASSERT_EQ(recovered.Size(), static_cast<int64_t>(expected + 1)) << "every whole frame and the trailer";
        const size_t tail = frames.size() - firstEnd;
        // In the comment case this is where the second frame starts. In the other case just the
        // last byte read is checked.
        ASSERT_TRUE(recovered.Seek(static_cast<int64_t>(expected - tail), SEEK_SET));
        Bytes end(tail + 1);
        ASSERT_EQ(recovered.Read(end.data(), 1, end.size()), end.size());
        EXPECT_EQ(end.back(), 0x3B);
        if (c.comment) {
            EXPECT_TRUE(std::equal(end.begin(), end.end() - 1, frames.begin() + static_cast<long>(firstEnd)))
                << "the last frame, as written";
        }
        recovered.Close();
        // Decoded in full only in the case whose result is short; the other is over 200 MiB.
        if (!c.comment) {
            const testsupport::GifRead read = testsupport::ReadGifFile(to);
            ASSERT_TRUE(read.ok);
            EXPECT_EQ(read.frames.size(), 1u);
        }
        std::remove(from.c_str());
        std::remove(to.c_str());
    }
}
