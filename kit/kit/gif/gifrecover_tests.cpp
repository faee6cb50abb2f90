// Recovering a GIF cut off anywhere: checked at every byte against giflib.
#include "kit/gif/gifrecover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kit/gif/gifwriter.h"
#include "kit/gif/palette.h"
#include "kit/iofile.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The pixels come straight from the generator, so a seed gives the same picture on every run.
// Noise hardly compresses: 37 by 23 is 851 indices, far more than the 255 bytes one GIF sub-block
// can hold.
std::unique_ptr<CxImage> NoiseFrame(uint32_t w, uint32_t h, uint32_t seed)
{
    auto img = std::make_unique<CxImage>();
    // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_NE(img->Create(w, h, 8), nullptr);
    img->SetPalette(FixedPalette256Quads.data(), 256);
    img->SetTransIndex(-1);
    img->SetFrameDelay(22);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            img->GetBits(y)[x] = static_cast<uint8_t>(rng());
    return img;
}

// Three frames written a frame at a time, without Finish: what a killed
// recording leaves. ends[i] is where frame i's data ends.
Bytes Unfinished(int count, const char* comment, std::vector<size_t>* ends)
{
    CxImageGIF gif;
    gif.SetLoops(1);
    gif.SetDisposalMethod(2);
    gif.SetComment(comment);
    CxMemFile mem;
    EXPECT_TRUE(gif.Open(&mem, false, false));
    for (int i = 0; i < count; ++i) {
        auto frame = NoiseFrame(37, 23, static_cast<uint32_t>(i));  // several sub-blocks each
        EXPECT_TRUE(gif.AddFrame(frame.get())) << gif.GetLastError();
        // Taking the size here relies on AddFrame having put all of the frame's bytes into the
        // stream before it returns.
        ends->push_back(mem.Data().size());
    }
    return mem.Data();
}

}  // namespace

TEST(CompleteGifLength, EveryCutKeepsTheWholeFramesBeforeIt)
{
    for (const char* comment : {"", "with a comment block"}) {
        std::vector<size_t> ends;
        const Bytes file = Unfinished(3, comment, &ends);
        int lastCount = 0;
        // The cut is a count of bytes kept, so the range runs from the empty file to the whole
        // one, both included.
        for (size_t cut = 0; cut <= file.size(); ++cut) {
            // Starts at a value no answer can have, so a call that leaves the count untouched
            // fails below.
            int frames = -1;
            const size_t length = CompleteGifLength(file.data(), cut, &frames);
            int expected = 0;
            // A frame counts once its last byte is kept: a cut at ends[0] expects one frame, a cut
            // one byte earlier none.
            while (expected < 3 && ends[static_cast<size_t>(expected)] <= cut)
                ++expected;
            ASSERT_EQ(frames, expected) << "cut at " << cut;
            // With no whole frame the length must be 0, even if the header survived; the test on
            // expected also keeps the index from going below 0.
            ASSERT_EQ(length, expected ? ends[static_cast<size_t>(expected - 1)] : 0u) << "cut at " << cut;
            ASSERT_GE(frames, lastCount);
            lastCount = frames;
            if (length == 0)
                continue;
            Bytes recovered(file.begin(), file.begin() + static_cast<long>(length));
            // The GIF trailer byte. The returned length stops before it, so a reader gets a
            // properly closed file only once it is added.
            recovered.push_back(0x3B);
            const testsupport::GifRead read = testsupport::ReadGif(recovered);
            ASSERT_TRUE(read.ok) << "cut at " << cut << ", giflib error " << read.error;
            ASSERT_EQ(read.frames.size(), static_cast<size_t>(expected));
        }
        EXPECT_EQ(lastCount, 3);
    }
}

TEST(CompleteGifLength, AFinishedFileIsWholeWithoutItsTrailerAndNoGifIsNothing)
{
    std::vector<size_t> ends;
    Bytes file = Unfinished(2, "", &ends);
    file.push_back(0x3B);
    int frames = 0;
    // The trailer is left out even when present, so a caller can append one in either case without
    // doubling it.
    EXPECT_EQ(CompleteGifLength(file.data(), file.size(), &frames), file.size() - 1);
    EXPECT_EQ(frames, 2);
    const Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // The count still holds 2 from the call above, so the next check shows that it is set to 0 for
    // such input.
    EXPECT_EQ(CompleteGifLength(png.data(), png.size(), &frames), 0u);
    EXPECT_EQ(frames, 0);
}

TEST(RecoverGifFile, WritesTheWholeFramesAndTheTrailerToANewFile)
{
    testsupport::TempDir dir;
    std::vector<size_t> ends;
    const Bytes file = Unfinished(3, "", &ends);
    // Cut inside the third frame's data, as a kill would.
    const Bytes cut(file.begin(), file.begin() + static_cast<long>(ends[1] + 40));
    testsupport::WriteFileBytes(dir.File(".clip.gif.abc123"), cut);

    int frames = 0;
    ASSERT_EQ(RecoverGifFile(dir.File(".clip.gif.abc123").c_str(), dir.File("clip (recovered).gif").c_str(), &frames), 0);
    EXPECT_EQ(frames, 2);
    const Bytes recovered = testsupport::ReadFileBytes(dir.File("clip (recovered).gif"));
    // Two whole frames and one trailer byte. It must stop the test on failure, as the comparison
    // below steps back from the end and reads as many bytes of the original.
    ASSERT_EQ(recovered.size(), ends[1] + 1);
    EXPECT_TRUE(std::equal(recovered.begin(), recovered.end() - 1, file.begin()));
    EXPECT_EQ(recovered.back(), 0x3B);
    const testsupport::GifRead read = testsupport::ReadGif(recovered);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.frames.size(), 2u);

    // A file cut before its first frame ends is no GIF: nothing is written.
    const Bytes header(file.begin(), file.begin() + static_cast<long>(ends[0] - 1));
    testsupport::WriteFileBytes(dir.File(".short.gif.abc123"), header);
    EXPECT_EQ(RecoverGifFile(dir.File(".short.gif.abc123").c_str(), dir.File("short (recovered).gif").c_str()), EINVAL);
    EXPECT_FALSE(testsupport::FileExists(dir.File("short (recovered).gif")));
}
