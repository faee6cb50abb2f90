// Tests of CxImageGIF, whole (Encode) and a frame at a time: exact bytes of small files,
// refusals, write errors, and round trips through giflib and Pillow.
#include "kit/gif/gifwriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit/gif/palette.h"
#include "kit/iofile.h"
#include "test_support.h"

namespace {

using testsupport::HavePillow;
using testsupport::PillowImage;
using testsupport::ReadWithPillow;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using Bytes = std::vector<uint8_t>;

// A frame as the recorder stores it: 8 bits, FixedPalette256, no transparency, delay 22,
// disposal 0. indices are top row first.
std::unique_ptr<CxImage> MakeFrame(uint32_t w, uint32_t h, const Bytes& indices)
{
    auto img = std::make_unique<CxImage>();
    EXPECT_NE(img->Create(w, h, 8), nullptr);
    img->SetPalette(FixedPalette256Quads.data(), 256);
    img->SetTransIndex(-1);
    img->SetFrameDelay(22);
    img->SetDisposalMethod(0);
    // The frame stores its rows bottom-up while indices come top row first, so row y goes to
    // stored row h - 1 - y: with h = 2, the first w indices land in row 1 and the next w in row 0.
    // Copying a row at a time also leaves any padding between stored rows alone. indices must hold
    // at least w * h bytes.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(img->GetBits(h - 1 - y), indices.data() + static_cast<size_t>(y) * w, w);
    return img;
}

// The values come straight from mt19937 with a modulo, not through a distribution class, because
// the standard fixes the engine's sequence but not what a distribution makes of it. The same seed
// therefore gives the same pixels on each platform. Values lie in 0..colours-1, and colours must
// not be 0.
Bytes RandomIndices(size_t n, uint32_t seed, uint32_t colours = 256)
{
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng() % colours);
    return v;
}

// n pixels of 48 "words" of 24 pixels over 16 colours, in random order: the
// string table learns them while it fills and is worth keeping afterwards.
Bytes RepeatedWords(size_t n, std::mt19937& rng)
{
    // The generator is passed by reference and moves on, so the words and their order depend on
    // what the caller drew before. Reordering the calls that share one generator changes the test
    // data.
    std::vector<Bytes> words(48);
    for (Bytes& w : words)
        for (int i = 0; i < 24; ++i)
            w.push_back(static_cast<uint8_t>(rng() % 16));
    Bytes px;
    while (px.size() < n) {
        const Bytes& w = words[rng() % words.size()];
        px.insert(px.end(), w.begin(), w.end());
    }
    // Whole words are appended until n is reached, which overshoots by up to 23 pixels; the last
    // word is cut here so that the result fits a frame of exactly n pixels.
    px.resize(n);
    return px;
}

// Turns the palette's 0xRRGGBB values into a GIF colour table's order, red, green, blue: 256
// entries give 768 bytes. The tests compare global and local tables against it.
Bytes FixedTableBytes()
{
    Bytes t;
    for (uint32_t c : FixedPalette256) {
        t.push_back(static_cast<uint8_t>(c >> 16));
        t.push_back(static_cast<uint8_t>(c >> 8));
        t.push_back(static_cast<uint8_t>(c));
    }
    return t;
}

// The recorder's writer: loop count 1, disposal 2.
struct Writer {
    CxImageGIF gif;
    // These defaults decide fixed offsets used throughout the tests: with loop count 1 there is no
    // loop block, so the first control extension starts at 6 + 7 + 768 = 781, and disposal 2 makes
    // its packed byte 0x08.
    Writer(int loops = 1, uint8_t disposal = 2)
    {
        gif.SetLoops(loops);
        gif.SetDisposalMethod(disposal);
    }
    // The list is taken by value because Encode wants a pointer to non-const image pointers, which
    // a braced temporary could not give. A refusal is reported with EXPECT, since ASSERT needs a
    // void function, and the bytes written so far are returned for the caller's own checks.
    Bytes Encode(std::vector<CxImage*> frames, bool localTables = false, bool localDisposal = false)
    {
        CxMemFile mem;
        EXPECT_TRUE(gif.Encode(&mem, frames.data(), static_cast<int>(frames.size()), localTables, localDisposal))
            << gif.GetLastError();
        return mem.Data();
    }
};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Clamped at both ends: a start past the end gives an empty result and a length past the end gives
// what is left. A file that came out too short then fails a comparison instead of being read
// beyond its last byte. It also lets a test ask for one byte too many to show that nothing
// follows.
Bytes Slice(const Bytes& b, size_t from, size_t n)
{
    if (from > b.size())
        return {};
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(std::min(b.size(), from + n)));
}

// ---- An independent walk over the file's blocks ------------------------------------

struct WalkedImage {
    // Offset of the 0x2C byte itself, so the control extension of the same frame, when nothing
    // stands between them, begins 8 bytes earlier.
    size_t descriptorOffset = 0;
    int minCodeSize = 0;
    Bytes data;  // LZW bytes, sub-blocks joined
    // Length bytes in file order, without the zero that ends the chain; the sizes add up to
    // data.size().
    std::vector<size_t> subBlockSizes;
};

struct Walk {
    // Set at one place, when the trailer is reached and is the last byte of the file. On any other
    // way out error holds the reason, and the vectors keep what was found up to that point.
    bool ok = false;
    std::string error;
    size_t globalTableEntries = 0;
    std::vector<size_t> controlOffsets;    // of each 0x21 0xF9
    std::vector<size_t> commentOffsets;    // of each 0x21 0xFE
    std::vector<size_t> appOffsets;        // of each 0x21 0xFF
    std::vector<WalkedImage> images;
    std::vector<size_t> allSubBlockSizes;  // every data sub-block in the file
};

// Steps from block to block using nothing but the lengths stored in the file, so a wrong length or
// a stray byte from the writer shows up as an unknown block, a truncation or a missing trailer. It
// does not look inside the LZW data; WalkCodes does that.
Walk WalkGif(const Bytes& f)
{
    Walk w;
    // Fills in the reason and returns a copy of the walk, so that each check can leave the
    // function in one statement.
    auto fail = [&](const std::string& why) { w.error = why; return w; };
    if (f.size() < 13 || std::memcmp(f.data(), "GIF89a", 6) != 0)
        return fail("no GIF89a header");
    // 6 bytes of signature and version plus 7 of screen descriptor; the descriptor's packed byte
    // is the fifth of those 7, at offset 10.
    size_t p = 13;
    if (f[10] & 0x80) {
        // The low three bits hold the table size as a power of two less one: 0xF7 gives 7, hence 1
        // << 8 = 256 entries and 768 bytes to step over, while 0x80 gives 2 entries and 6 bytes.
        w.globalTableEntries = size_t{1} << ((f[10] & 7) + 1);
        p += 3 * w.globalTableEntries;
    }
    // Reads one chain of sub-blocks from p and leaves p just after its zero terminator. Returns
    // false if the file ends first, be it within a sub-block or where the next length byte should
    // be. Either output may be null, which is how extensions are skipped.
    auto subBlocks = [&](Bytes* joined, std::vector<size_t>* sizes) {
        while (p < f.size()) {
            const size_t n = f[p++];
            if (n == 0)
                return true;
            if (p + n > f.size())
                return false;
            if (sizes)
                sizes->push_back(n);
            w.allSubBlockSizes.push_back(n);
            if (joined)
                joined->insert(joined->end(), f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p + n));
            p += n;
        }
        return false;
    };
    while (p < f.size()) {
        // Remembered before p moves on, so that the recorded offsets point at the block's
        // introducer byte and can be handed to Slice as they are.
        const size_t at = p;
        const uint8_t kind = f[p++];
        if (kind == 0x3B) {
            // The trailer must be the last byte. This catches a second trailer, or a frame
            // appended after the file was finished, which a decoder that stops at the trailer
            // would not notice.
            if (p != f.size())
                return fail("bytes after the trailer");
            w.ok = true;
            return w;
        }
        if (kind == 0x21) {
            if (p >= f.size())
                return fail("truncated extension");
            const uint8_t label = f[p++];
            if (label == 0xF9)
                w.controlOffsets.push_back(at);
            else if (label == 0xFE)
                w.commentOffsets.push_back(at);
            else if (label == 0xFF)
                w.appOffsets.push_back(at);
            // An extension's payload, the control extension's included, is an ordinary chain of
            // sub-blocks: after 0x21 0xF9 come the length 4, four bytes and a zero. Labels not
            // listed above are skipped in the same way rather than refused.
            if (!subBlocks(nullptr, nullptr))
                return fail("truncated extension data");
            continue;
        }
        if (kind == 0x2C) {
            if (p + 10 > f.size())
                return fail("truncated descriptor");
            WalkedImage img;
            img.descriptorOffset = at;
            // The last of the nine descriptor bytes that follow 0x2C. A value of 0x87 means a
            // local table of 256 entries, so 768 bytes are stepped over before the minimum code
            // size is read.
            const uint8_t packed = f[p + 8];
            p += 9;
            if (packed & 0x80)
                p += 3 * (size_t{1} << ((packed & 7) + 1));
            img.minCodeSize = f[p++];
            if (!subBlocks(&img.data, &img.subBlockSizes))
                return fail("truncated image data");
            w.images.push_back(img);
            continue;
        }
        return fail("unknown block " + std::to_string(kind) + " at " + std::to_string(at));
    }
    // Reached when the blocks end exactly at the end of the file, that is when the writer was
    // never finished or its last byte was lost.
    return fail("no trailer");
}

// Reads the code stream the way a decoder sizes its codes, without building strings: counts
// the clear codes inside the data and, at each, how many codes the table held.
struct CodeWalk {
    bool ok = false;
    // Counts each code read, the clear and end codes too: a single pixel coded as 256, 0, 257
    // counts 3.
    int codes = 0;
    // For each clear, the decoder's next free code at that moment; 4096 means that the table had
    // been filled to its last entry. The clear that opens the data is left out, since the table is
    // empty there.
    std::vector<uint32_t> tableSizeAtClear;  // clears after the first code
};

// Tracks only the size of a decoder's table, not its strings, as that alone decides the width of
// each code. This is enough to tell a stream whose widths have slipped, that refers to a code not
// yet defined, or that carries bytes after its end code.
CodeWalk WalkCodes(const WalkedImage& img)
{
    CodeWalk cw;
    const uint32_t clear = 1u << img.minCodeSize;
    const uint32_t eoi = clear + 1;
    // The code the decoder will define next. The two values after the literals are taken by clear
    // and end, so strings start at clear + 2: 258 for 8-bit codes, 6 for a minimum code size of 2.
    uint32_t next = clear + 2;
    int width = img.minCodeSize + 1;
    bool firstAfterClear = true;
    uint64_t acc = 0;
    int bits = 0;
    size_t pos = 0;
    for (;;) {
        // Codes are packed lowest bit first. Bytes are taken just until one code fits, so fewer
        // than 8 bits are left over after a code; the end check below depends on this.
        while (bits < width && pos < img.data.size()) {
            acc |= static_cast<uint64_t>(img.data[pos++]) << bits;
            bits += 8;
        }
        if (bits < width)
            return cw;  // ran out before end of information
        const auto code = static_cast<uint32_t>(acc & ((1u << width) - 1));
        acc >>= width;
        bits -= width;
        ++cw.codes;
        if (code == clear) {
            // Codes are counted before this test, so a count of 1 means the opening clear, which
            // says nothing about a full table.
            if (cw.codes > 1)
                cw.tableSizeAtClear.push_back(next);
            next = clear + 2;
            width = img.minCodeSize + 1;
            firstAfterClear = true;
            continue;
        }
        if (code == eoi) {
            // As fewer than 8 bits can be buffered here, having consumed the last byte means that
            // only padding bits remain. A whole extra byte after the end code would leave pos
            // short of the size.
            cw.ok = pos == img.data.size();  // nothing but padding after it
            return cw;
        }
        // A code equal to next is legal: it is the string being defined by this very code, as 258
        // is in 256, 249, 258, 249, 257. Anything above it is not. The first code after a clear
        // has no string before it to build on, so it must be a plain index.
        if (code > next || (firstAfterClear && code >= clear))
            return cw;  // a code the decoder could not know
        // Each code but the first after a clear defines one string, the previous one plus a pixel.
        // At 4096 the table stays as it is until a clear arrives, which lets a stream that keeps
        // its full table pass as well.
        if (!firstAfterClear && next < 4096)
            ++next;
        firstAfterClear = false;
        // The width grows as soon as the next free code no longer fits. With a minimum code size
        // of 2, next starts at 6 and reaches 8 after the third index code, so the fourth is read
        // with 4 bits. At 12 bits the width stays put.
        if (next == (1u << width) && width < 12)
            ++width;
    }
}

// ---- giflib as the reference decoder ---------------------------------------------------

using Decoded = testsupport::GifRead;

Decoded DecodeWithGiflib(const Bytes& file) { return testsupport::ReadGif(file); }

// ---- Exact bytes ---------------------------------------------------------------------

TEST(GifEncode, OneByOneFrameOfIndexZeroIsThe807ByteFile)
{
    auto frame = MakeFrame(1, 1, {0});
    Writer w;
    const Bytes file = w.Encode({frame.get()});
    // The three codes take 27 bits, lowest first: 256 sets bit 8, 0 sets none, and 257 starting at
    // bit 18 sets bits 18 and 26. That gives 0x00, 0x01, 0x04, 0x04, with five bits of padding at
    // the top.
    const Bytes expected = Concat({
        {0x47, 0x49, 0x46, 0x38, 0x39, 0x61},                   // GIF89a
        {0x01, 0x00, 0x01, 0x00, 0xF7, 0x00, 0x00},             // screen 1x1, global table of 256
        FixedTableBytes(),                                      // 768 bytes
        {0x21, 0xF9, 0x04, 0x08, 0x16, 0x00, 0xFF, 0x00},       // disposal 2, delay 22, no transparency
        {0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00},
        {0x08},                                                 // minimum code size
        {0x04, 0x00, 0x01, 0x04, 0x04},                         // codes 256, 0, 257 at 9 bits
        {0x00},
        {0x3B},
    });
    // Checks the expectation itself before it is used: 6 + 7 + 768 + 8 + 10 + 1 + 5 + 1 + 1 = 807.
    // Other tests build on this size.
    ASSERT_EQ(expected.size(), 807u);
    EXPECT_EQ(file, expected);
    EXPECT_STREQ(w.gif.GetLastError(), "");
}

TEST(GifEncode, TwoByTwoFrameOfIndex249)
{
    auto frame = MakeFrame(2, 2, {249, 249, 249, 249});
    const Bytes file = Writer().Encode({frame.get()});
    // The 9 is the code size byte, the sub-block length, 6 data bytes and the terminator: five
    // codes of 9 bits are 45 bits, hence 6 bytes. The slice from 799 below asks for 11 bytes where
    // 10 remain, so it would also show anything written after the trailer.
    ASSERT_EQ(file.size(), 6u + 7 + 768 + 8 + 10 + 9 + 1);
    EXPECT_EQ(Slice(file, 6, 7), Bytes({0x02, 0x00, 0x02, 0x00, 0xF7, 0x00, 0x00}));
    // codes 256, 249, 258, 249, 257
    EXPECT_EQ(Slice(file, 799, 11), Bytes({0x08, 0x06, 0x00, 0xF3, 0x09, 0xCC, 0x17, 0x10, 0x00, 0x3B}));
}

TEST(GifEncode, TwoFramesShareOneTableAndHaveNoLoopBlock)
{
    auto a = MakeFrame(2, 2, {249, 249, 249, 249});
    auto b = MakeFrame(2, 2, {0, 0, 0, 0});
    const Bytes file = Writer().Encode({a.get(), b.get()});
    const Walk w = WalkGif(file);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.globalTableEntries, 256u);
    EXPECT_TRUE(w.appOffsets.empty());
    ASSERT_EQ(w.controlOffsets.size(), 2u);
    ASSERT_EQ(w.images.size(), 2u);
    // 13 bytes of header and 768 of table put the first control extension at 781, and its 8 bytes
    // put the descriptor at 789. No loop block or comment lies between them.
    EXPECT_EQ(w.controlOffsets[0], 781u);
    EXPECT_EQ(w.images[0].descriptorOffset, 789u);
    // Second frame: control extension right after the first frame's data, same bytes.
    EXPECT_EQ(w.controlOffsets[1], 789u + 10 + 1 + 7 + 1);
    EXPECT_EQ(Slice(file, w.controlOffsets[1], 8), Bytes({0x21, 0xF9, 0x04, 0x08, 0x16, 0x00, 0xFF, 0x00}));
    // Code 258 stood for two pixels of 249 in the first frame and stands for two of 0 here. The
    // writer object is shared by both frames, so this shows that strings learnt in one are gone
    // when the next begins.
    EXPECT_EQ(w.images[1].data, Bytes({0x00, 0x01, 0x08, 0x04, 0x10, 0x10}));  // 256, 0, 258, 0, 257
    const Decoded d = DecodeWithGiflib(file);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.frames[0].indices, Bytes(4, 249));
    EXPECT_EQ(d.frames[1].indices, Bytes(4, 0));
}

// The stored number is the count of repeats after the first play, so 3 plays are stored as 2 and
// 65536 as 65535, the largest 16-bit value. Zero and negative counts are stored as 0, and for a
// single play no block is written.
TEST(GifEncode, LoopCountDecidesTheNetscapeBlock)
{
    const struct {
        int loops;
        bool block;
        uint16_t repeat;
    } cases[] = {{1, false, 0}, {0, true, 0}, {3, true, 2}, {2, true, 1}, {-4, true, 0}, {65536, true, 65535}};
    for (const auto& c : cases) {
        auto frame = MakeFrame(1, 1, {0});
        const Bytes file = Writer(c.loops).Encode({frame.get()});
        const Bytes loopBlock = Concat({{0x21, 0xFF, 0x0B},
                                        {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'},
                                        {0x03, 0x01, static_cast<uint8_t>(c.repeat), static_cast<uint8_t>(c.repeat >> 8), 0x00}});
        if (c.block) {
            // The block takes 3 bytes of introducer, label and length, 11 of identifier and 5 of
            // data: 19 in all. It goes between the global table, which ends at 781, and the first
            // control extension, which therefore moves to 800.
            EXPECT_EQ(file.size(), 807u + 19) << "loops " << c.loops;
            EXPECT_EQ(Slice(file, 781, 19), loopBlock) << "loops " << c.loops;
            EXPECT_EQ(file[800], 0x21) << "control extension follows, loops " << c.loops;
        } else {
            EXPECT_EQ(file.size(), 807u);
            EXPECT_EQ(file[781], 0x21);
            EXPECT_EQ(file[782], 0xF9);
        }
        const Decoded d = DecodeWithGiflib(file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.loopCount, c.block ? c.repeat : -1) << "loops " << c.loops;
    }
}

TEST(GifEncode, CommentFollowsTheFirstControlExtensionOnly)
{
    auto a = MakeFrame(1, 1, {0});
    auto b = MakeFrame(1, 1, {0});
    Writer w;
    w.gif.SetComment("tarn");
    const Bytes file = w.Encode({a.get(), b.get()});
    // The control extension fills bytes 781 to 788, so the comment starts at 789. Its 8 bytes are
    // introducer, label, length, four characters and a zero, which puts the image descriptor at
    // 797.
    EXPECT_EQ(Slice(file, 789, 8), Bytes({0x21, 0xFE, 0x04, 't', 'a', 'r', 'n', 0x00}));
    EXPECT_EQ(file[797], 0x2C);
    const Walk walk = WalkGif(file);
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_EQ(walk.commentOffsets, std::vector<size_t>{789});
    EXPECT_EQ(DecodeWithGiflib(file).comment, "tarn");
}

TEST(GifEncode, CommentIsCutAt255Bytes)
{
    CxImageGIF gif;
    // The string is a temporary that is gone after this statement, so the writer has to hold its
    // own copy of the text. 255 is the longest length a single length byte can state.
    gif.SetComment(std::string(300, 'x').c_str());
    EXPECT_EQ(gif.GetComment(), std::string(255, 'x'));
    auto frame = MakeFrame(1, 1, {0});
    CxImage* frames[] = {frame.get()};
    CxMemFile mem;
    gif.SetLoops(1);
    ASSERT_TRUE(gif.Encode(&mem, frames, 1, false, false));
    EXPECT_EQ(Slice(mem.Data(), 789, 3), Bytes({0x21, 0xFE, 0xFF}));
    EXPECT_EQ(DecodeWithGiflib(mem.Data()).comment, std::string(255, 'x'));
}

TEST(GifEncode, ControlExtensionCarriesTransparencyDelayAndDisposal)
{
    // The fourth byte is the disposal method times 4, plus 1 when a transparent index is given: 2
    // gives 0x08, or 0x09 with transparency, and 3 with transparency gives 0x0D. The delay follows
    // low byte first, 300 being 0x2C 0x01. The last case keeps index 0 apart from no transparency
    // (-1), which is written as 0xFF with the flag clear.
    const struct {
        int32_t trans;
        uint32_t delay;
        uint8_t frameDisposal;
        bool localDisposal;
        Bytes expected;
    } cases[] = {
        {-1, 22, 0, false, {0x21, 0xF9, 0x04, 0x08, 0x16, 0x00, 0xFF, 0x00}},
        {5, 22, 0, false, {0x21, 0xF9, 0x04, 0x09, 0x16, 0x00, 0x05, 0x00}},
        {-1, 300, 0, false, {0x21, 0xF9, 0x04, 0x08, 0x2C, 0x01, 0xFF, 0x00}},
        {-1, 22, 1, true, {0x21, 0xF9, 0x04, 0x04, 0x16, 0x00, 0xFF, 0x00}},
        {0, 0, 3, true, {0x21, 0xF9, 0x04, 0x0D, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        auto frame = MakeFrame(1, 1, {0});
        frame->SetTransIndex(c.trans);
        frame->SetFrameDelay(c.delay);
        frame->SetDisposalMethod(c.frameDisposal);
        const Bytes file = Writer().Encode({frame.get()}, false, c.localDisposal);
        EXPECT_EQ(Slice(file, 781, 8), c.expected) << "trans " << c.trans << " delay " << c.delay;
    }
}

TEST(GifEncode, DescriptorCarriesPositionAndLocalTable)
{
    auto frame = MakeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    // An offset above 255 makes the byte order visible: 258 is stored as 0x02 0x01. The packed
    // byte 0x87 announces a local table of 256 colours, which must start straight after the
    // descriptor, at 789 + 10 = 799.
    frame->SetOffset(258, 3);
    const Bytes file = Writer().Encode({frame.get()}, true, false);
    EXPECT_EQ(Slice(file, 789, 10), Bytes({0x2C, 0x02, 0x01, 0x03, 0x00, 0x03, 0x00, 0x02, 0x00, 0x87}));
    EXPECT_EQ(Slice(file, 799, 768), FixedTableBytes());
    const Decoded d = DecodeWithGiflib(file);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].left, 258);
    EXPECT_EQ(d.frames[0].top, 3);
    EXPECT_EQ(d.frames[0].localTable, FixedTableBytes());
    EXPECT_EQ(d.frames[0].indices, Bytes({1, 2, 3, 4, 5, 6}));
}

// ---- Refusals and write errors ----------------------------------------------------------

TEST(GifEncode, RefusedListsWriteNothing)
{
    auto good = MakeFrame(2, 2, {1, 2, 3, 4});
    CxImage empty;
    CxImage trueColor;
    trueColor.Create(2, 2, 24);
    const char* kTrueColor = "CxImageGIF::Encode cannot create animated GIFs with a true color frame. Use DecreaseBpp before";
    // Several cases hold two faults at once and so pin down the order of the checks: the stream
    // before the list, an empty first entry with a text of its own, then the frames one by one. In
    // the last case the true colour frame is reported, as it comes before the empty one.
    const struct {
        const char* name;
        bool stream;
        bool nullArray;
        std::vector<CxImage*> frames;
        int count;  // -1: frames.size()
        const char* text;
    } cases[] = {
        {"no stream", false, false, {good.get()}, -1, "invalid file pointer"},
        {"no stream wins over no frames", false, true, {}, 0, "invalid file pointer"},
        {"no array", true, true, {}, 1, "multipage GIF, no images!"},
        {"count 0", true, false, {good.get()}, 0, "multipage GIF, no images!"},
        {"count -1", true, false, {good.get()}, -3, "multipage GIF, no images!"},
        {"first entry empty", true, false, {nullptr, good.get()}, -1, "multipage GIF, no images!"},
        {"later entry empty", true, false, {good.get(), nullptr}, -1, "Bad image pointer"},
        {"frame without pixels", true, false, {good.get(), &empty}, -1, "Empty image"},
        {"first frame without pixels", true, false, {&empty}, -1, "Empty image"},
        {"true colour last", true, false, {good.get(), good.get(), &trueColor}, -1, kTrueColor},
        {"true colour first", true, false, {&trueColor, good.get()}, -1, kTrueColor},
        {"frames checked in order", true, false, {good.get(), &trueColor, &empty}, -1, kTrueColor},
    };
    for (const auto& c : cases) {
        CxMemFile mem;
        mem.Write("abc", 1, 3);  // what was there stays, nothing is added
        CxImageGIF gif;
        gif.SetLoops(1);
        std::vector<CxImage*> frames = c.frames;
        // -1 stands for the length of the list, so the case that tries a negative count passes -3
        // instead.
        const int count = c.count == -1 ? static_cast<int>(frames.size()) : c.count;
        EXPECT_FALSE(gif.Encode(c.stream ? &mem : nullptr, c.nullArray ? nullptr : frames.data(), count, false, false))
            << c.name;
        EXPECT_STREQ(gif.GetLastError(), c.text) << c.name;
        EXPECT_EQ(mem.Data(), Bytes({'a', 'b', 'c'})) << c.name;
    }
}

TEST(GifEncode, WriteErrorIsRecordedAndTheCallStillSucceeds)
{
    auto a = MakeFrame(40, 40, RandomIndices(1600, 1));
    auto b = MakeFrame(40, 40, RandomIndices(1600, 2));
    // The limits cut the file at different places: before the first byte, inside the global table
    // (bytes 13 to 780), and twice after byte 800, where the first frame's codes begin. In each
    // case the call returns true, so a caller learns of the loss from GetLastError() alone.
    for (size_t limit : {size_t{0}, size_t{100}, size_t{900}, size_t{2000}}) {
        CxMemFile mem;
        mem.SetWriteLimit(limit);
        CxImageGIF gif;
        gif.SetLoops(1);
        CxImage* frames[] = {a.get(), b.get()};
        EXPECT_TRUE(gif.Encode(&mem, frames, 2, false, false)) << limit;
        EXPECT_STREQ(gif.GetLastError(), "Write Error in GIF file") << limit;
        EXPECT_LE(mem.Data().size(), limit);
    }
}

TEST(GifEncode, StreamWithoutFileProducesNothingAndSucceeds)
{
    auto frame = MakeFrame(1, 1, {0});
    CxIOFile noFile;
    CxImageGIF gif;
    CxImage* frames[] = {frame.get()};
    EXPECT_TRUE(gif.Encode(&noFile, frames, 1, false, false));
    EXPECT_STREQ(gif.GetLastError(), "Write Error in GIF file");
}

TEST(GifEncode, WritesThroughACFile)
{
    FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    auto frame = MakeFrame(1, 1, {0});
    {
        // fp is measured and closed below, after the stream object has gone, so that object must
        // not close it.
        CxIOFile stream(fp);
        CxImageGIF gif;
        gif.SetLoops(1);
        gif.SetDisposalMethod(2);
        CxImage* frames[] = {frame.get()};
        ASSERT_TRUE(gif.Encode(&stream, frames, 1, false, false));
        EXPECT_STREQ(gif.GetLastError(), "");
    }
    std::fseek(fp, 0, SEEK_END);
    EXPECT_EQ(std::ftell(fp), 807);
    std::fclose(fp);
}

// ---- Round trips ---------------------------------------------------------------------

// Indices of w x h, top row first, in several shapes of content.
Bytes Pattern(const std::string& kind, uint32_t w, uint32_t h, uint32_t seed)
{
    Bytes v(static_cast<size_t>(w) * h);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // stripes gives the four values 0, 60, 120 and 180; gradient rises by one every four
            // columns or two rows, plus 0 to 2 of noise, and wraps past 255. Any kind not named
            // here falls through to gradient. The seed has no effect on flat and stripes.
            uint8_t& px = v[static_cast<size_t>(y) * w + x];
            if (kind == "random")
                px = static_cast<uint8_t>(rng());
            else if (kind == "flat")
                px = 249;
            else if (kind == "stripes")
                px = static_cast<uint8_t>((x / 3 + y / 5) % 4 * 60);
            else  // gradient with noise
                px = static_cast<uint8_t>((x + 2 * y) / 4 + rng() % 3);
        }
    return v;
}

// Fails the first flush only, then behaves: shows that writing goes on after an error.
class FirstFlushFails : public CxMemFile {
public:
    // Writes still reach the memory file, so only the report of failure is simulated. Error() is
    // true from the first flush until the second, which matches a writer that flushes after each
    // frame and then asks for the error.
    bool Flush() override { return m_flushes++ != 0; }
    bool Error() override { return m_flushes == 1; }

private:
    int m_flushes = 0;
};

TEST(GifEncode, WritingGoesOnAfterAWriteError)
{
    auto a = MakeFrame(3, 3, Pattern("random", 3, 3, 1));
    auto b = MakeFrame(3, 3, Pattern("random", 3, 3, 2));
    FirstFlushFails file;
    CxImageGIF gif;
    gif.SetLoops(1);
    CxImage* frames[] = {a.get(), b.get()};
    EXPECT_TRUE(gif.Encode(&file, frames, 2, false, false));
    // The second frame went through without an error, yet the text from the first is still there:
    // success later on does not wipe out a recorded write error.
    EXPECT_STREQ(gif.GetLastError(), "Write Error in GIF file");
    const Decoded d = DecodeWithGiflib(file.Data());
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_TRUE(d.frames[1].indices == Pattern("random", 3, 3, 2));
}

TEST(GifRoundTrip, RandomFrameFillsTheTableAndDecodesExactly)
{
    const Bytes indices = Pattern("random", 200, 200, 7);
    auto frame = MakeFrame(200, 200, indices);
    const Bytes file = Writer().Encode({frame.get()});

    const Walk w = WalkGif(file);
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_EQ(w.images.size(), 1u);
    const CodeWalk cw = WalkCodes(w.images[0]);
    ASSERT_TRUE(cw.ok);
    // A table takes 4096 - 258 = 3838 new strings before it is full, and random pixels seldom form
    // strings longer than two. So 40,000 of them fill it well over five times, and the check below
    // sees enough clears to mean something.
    ASSERT_GE(cw.tableSizeAtClear.size(), 5u);
    // The table is used up to code 4095 before the clear code goes out.
    for (uint32_t size : cw.tableSizeAtClear)
        EXPECT_EQ(size, 4096u);

    const Decoded d = DecodeWithGiflib(file);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].width, 200);
    EXPECT_EQ(d.frames[0].height, 200);
    EXPECT_TRUE(d.frames[0].indices == indices);
}

TEST(GifRoundTrip, SizesAndContentThroughGiflib)
{
    // Single pixels, rows and columns, and odd widths, where padding bytes taken for pixels would
    // show up as wrong indices. The larger sizes also take the codes past 9 bits.
    const struct {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {1, 300}, {300, 1}, {3, 5}, {5, 3}, {7, 7}, {13, 2}, {257, 3}, {333, 71}};
    for (const char* kind : {"random", "flat", "stripes", "gradient"})
        for (const auto& s : sizes) {
            const Bytes indices = Pattern(kind, s.w, s.h, s.w * 1000 + s.h);
            auto frame = MakeFrame(s.w, s.h, indices);
            const Bytes file = Writer().Encode({frame.get()});
            const Walk w = WalkGif(file);
            ASSERT_TRUE(w.ok) << w.error;
            ASSERT_TRUE(WalkCodes(w.images[0]).ok) << kind << " " << s.w << "x" << s.h;
            const Decoded d = DecodeWithGiflib(file);
            ASSERT_TRUE(d.ok) << kind << " " << s.w << "x" << s.h;
            EXPECT_EQ(d.width, static_cast<int>(s.w));
            EXPECT_EQ(d.height, static_cast<int>(s.h));
            EXPECT_TRUE(d.frames[0].indices == indices) << kind << " " << s.w << "x" << s.h;
        }
}

TEST(GifRoundTrip, ManyFramesInOrder)
{
    // owned keeps the images alive, as frames holds bare pointers to them. The contents alternate
    // between stripes and noise so that frames written in the wrong order could not pass.
    std::vector<std::unique_ptr<CxImage>> owned;
    std::vector<CxImage*> frames;
    std::vector<Bytes> expected;
    for (uint32_t i = 0; i < 5; ++i) {
        expected.push_back(Pattern(i % 2 ? "random" : "stripes", 31, 17, i));
        owned.push_back(MakeFrame(31, 17, expected.back()));
        frames.push_back(owned.back().get());
    }
    const Decoded d = DecodeWithGiflib(Writer().Encode(frames));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 5u);
    EXPECT_EQ(d.globalTable, FixedTableBytes());
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(d.frames[i].indices == expected[i]) << "frame " << i;
        EXPECT_EQ(d.frames[i].disposal, 2);
        EXPECT_EQ(d.frames[i].delay, 22);
        EXPECT_EQ(d.frames[i].transparent, -1);
    }
}

TEST(GifRoundTrip, OneAndFourBitFrames)
{
    // Below 8 bits the rows are packed, high bits first; 1-bit frames use code size 2.
    for (uint32_t bpp : {1u, 4u}) {
        const uint32_t w = 13, h = 5;
        const Bytes indices = RandomIndices(w * h, bpp, 1u << bpp);
        CxImage img;
        ASSERT_NE(img.Create(w, h, bpp), nullptr);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = img.GetBits(h - 1 - y);
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t perByte = 8 / bpp;
                // With 4 bits the first pixel goes to the high half of the byte (shift 4) and the
                // second to the low half; with 1 bit the shifts run from 7 down to 0. The bits are
                // or-ed in, so the rows must start out as zeros. A width of 13 leaves the last
                // byte partly used in both cases.
                row[x / perByte] |= static_cast<uint8_t>(indices[y * w + x] << ((perByte - 1 - x % perByte) * bpp));
            }
        }
        const Bytes file = Writer().Encode({&img});
        // 0xB3 is a global table of 2^(3+1) = 16 colours with the same value repeated as the
        // colour resolution; 0x80 is a table of two. The minimum code size does not follow down to
        // 1, as GIF has none below 2.
        EXPECT_EQ(file[10], bpp == 1 ? 0x80 : 0xB3);
        const Walk walk = WalkGif(file);
        ASSERT_TRUE(walk.ok) << walk.error;
        EXPECT_EQ(walk.globalTableEntries, size_t{1} << bpp);
        EXPECT_EQ(walk.images[0].minCodeSize, bpp == 1 ? 2 : 4);
        const Decoded d = DecodeWithGiflib(file);
        ASSERT_TRUE(d.ok) << bpp;
        EXPECT_TRUE(d.frames[0].indices == indices) << bpp;
    }
}

TEST(GifRoundTrip, ReducedTrueColourFrameShowsItsColours)
{
    // The recorder's path: 24-bit grab, DecreaseBpp, then the writer.
    const uint32_t w = 6, h = 4;
    CxImage img;
    img.Create(w, h, 24);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.GetBits(h - 1 - y) + 3 * x;
            // Pixel i gets palette entry i * 9 % 256, so the 24 pixels use the distinct entries 0,
            // 9, 18 up to 207. Each colour is an exact palette colour, which is why the test can
            // demand the very index back and not just a near one. True colour pixels are stored
            // blue first.
            const uint32_t rgb = FixedPalette256[(y * w + x) * 9 % 256];
            p[0] = static_cast<uint8_t>(rgb);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb >> 16);
        }
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    img.SetFrameDelay(22);
    const Decoded d = DecodeWithGiflib(Writer().Encode({&img}));
    ASSERT_TRUE(d.ok);
    for (uint32_t i = 0; i < w * h; ++i) {
        const uint8_t index = d.frames[0].indices[i];
        const uint32_t rgb = FixedPalette256[i * 9 % 256];
        EXPECT_EQ(index, i * 9 % 256);
        EXPECT_EQ(d.globalTable[3 * index], static_cast<uint8_t>(rgb >> 16));
    }
}

TEST(GifEncode, NoSubBlockIsLongerThan254Bytes)
{
    auto a = MakeFrame(200, 200, Pattern("random", 200, 200, 3));
    auto b = MakeFrame(97, 61, Pattern("gradient", 97, 61, 4));
    Writer w(0);
    w.gif.SetComment(std::string(255, 'c').c_str());
    const Walk walk = WalkGif(w.Encode({a.get(), b.get()}));
    ASSERT_TRUE(walk.ok) << walk.error;
    size_t full = 0;
    // Only image data is held to 254. The comment set above fills a sub-block of 255, so the file
    // holds both limits side by side.
    for (const auto& img : walk.images)
        for (size_t n : img.subBlockSizes) {
            EXPECT_LE(n, 254u);
            full += n == 254;
        }
    EXPECT_GT(full, 100u);  // the limit is reached, not undercut
    // Every image sub-block but the last of each frame is full.
    for (const auto& img : walk.images)
        for (size_t i = 0; i + 1 < img.subBlockSizes.size(); ++i)
            ASSERT_EQ(img.subBlockSizes[i], 254u);
}

// The coding rules written out plainly, one pixel at a time with a map for the string table:
// the codes packed LSB first, before sub-blocks. Any faster coder must give these bytes.
Bytes ReferenceLzw(const Bytes& px)
{
    // Four pixels of 249 run like this: 256 goes out, 249 goes out and the pair becomes 258, the
    // next two pixels match 258, which goes out at the fourth, and the last 249 is followed by
    // 257. These are the codes of the exact-bytes test above. px must not be empty, as the first
    // pixel is read unconditionally.
    Bytes out;
    uint64_t acc = 0;
    int bits = 0, width = 9;
    uint32_t next = 258;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> table;
    // The width is adjusted after a code is written but before the new string is added. At that
    // moment next equals what a decoder has after reading the same code, so both sides switch
    // width at the same place. Adding the string first would widen one code too early.
    auto put = [&](uint32_t code) {
        acc |= uint64_t{code} << bits;
        for (bits += width; bits >= 8; bits -= 8, acc >>= 8)
            out.push_back(static_cast<uint8_t>(acc));
        if (next > (1u << width) - 1 && width < 12)
            ++width;
    };
    put(256);
    uint32_t prefix = px[0];
    for (size_t i = 1; i < px.size(); ++i) {
        const auto found = table.find({prefix, px[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            table[{prefix, px[i]}] = next++;
        } else {
            // The clear goes out while the width is still 12, since the decoder reads it at that
            // width; only then are table, next and width reset. The pixel that broke the match is
            // not part of any code yet and starts the first string of the new table.
            put(256);
            table.clear();
            next = 258;
            width = 9;
        }
        prefix = px[i];
    }
    put(prefix);
    put(257);
    if (bits > 0)
        out.push_back(static_cast<uint8_t>(acc));
    return out;
}

// Runs longer than the table can hold (clears inside a run), runs broken after every length,
// runs of many colours, and screen-like rows: the coder's run steps must code as the rules do.
TEST(GifEncode, RunsOfOneColourCodeAsThePlainRulesDo)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        Bytes px;
    };
    std::vector<Case> cases;
    // In a run of one colour the k-th code covers k pixels. The 3838 codes that fill the table
    // cover 3838 * 3839 / 2 = 7,367,041 pixels, and one more of 3839 comes before the clear. Nine
    // million pixels therefore force a clear in the middle of the run, which a smaller frame would
    // not.
    cases.push_back({"one colour, 9 million pixels", 3000, 3000, Bytes(9000000, 7)});
    Bytes broken;
    // Lengths run from 2 to 700 and then start over at 1; the lengths 1 to 700 add up to 245,350
    // pixels, so each of them occurs before 400,000 is reached. Neighbouring runs differ in
    // colour, as len % 3 changes at each step.
    for (uint32_t len = 1; broken.size() < 400000; ++len)
        broken.insert(broken.end(), len % 700 + 1, static_cast<uint8_t>(len % 3));
    broken.resize(400000);
    cases.push_back({"runs of every length", 800, 500, broken});
    Bytes colours;
    std::mt19937 rng(5);
    while (colours.size() < 640000)
        colours.insert(colours.end(), rng() % 300 + 1, static_cast<uint8_t>(rng() % 256));
    colours.resize(640000);
    cases.push_back({"runs of many colours", 800, 800, colours});
    // 11 rows of every 17 carry marks on about one pixel in five, over a background of 255; the
    // other 6 rows are plain. This mixes short strings with long runs.
    Bytes screen(640 * 480, 255);
    for (size_t i = 0; i < screen.size(); ++i)
        if ((i / 640) % 17 < 11 && (rng() % 5 == 0))
            screen[i] = static_cast<uint8_t>(226 + rng() % 20);
    cases.push_back({"text-like rows", 640, 480, screen});
    for (const Case& c : cases) {
        auto frame = MakeFrame(c.w, c.h, c.px);
        Writer w;
        const Walk walk = WalkGif(w.Encode({frame.get()}));
        ASSERT_TRUE(walk.ok) << walk.error;
        ASSERT_EQ(walk.images.size(), 1u);
        EXPECT_TRUE(walk.images[0].data == ReferenceLzw(c.px)) << c.name;
    }
}

// ---- A second decoder: Pillow -----------------------------------------------------------

TEST(GifRoundTrip, DecodesThroughPillow)
{
    if (!HavePillow())
        GTEST_SKIP() << "Pillow (python3-pil) not installed; second decoder skipped";

    const struct {
        const char* kind;
        uint32_t w, h;
    } cases[] = {{"random", 200, 200}, {"random", 1, 37}, {"random", 37, 1}, {"gradient", 333, 71},
                 {"stripes", 5, 3},    {"flat", 640, 48}};
    // The files must exist until Pillow has read them, so the directory is held for the whole
    // test. paths and expected grow together, one entry per case, and the results are matched to
    // them by position.
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<Bytes> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        expected.push_back(Pattern(cases[i].kind, cases[i].w, cases[i].h, static_cast<uint32_t>(i)));
        auto frame = MakeFrame(cases[i].w, cases[i].h, expected.back());
        paths.push_back(dir.File(std::to_string(i) + ".gif"));
        WriteFileBytes(paths.back(), Writer().Encode({frame.get()}));
    }
    // As stored: the palette indices themselves.
    const std::vector<PillowImage> decoded = ReadWithPillow(paths, nullptr);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const PillowImage& image = decoded[i];
        ASSERT_TRUE(image.ok) << "case " << i << ": " << image.error;
        // Mode P means that the bytes are palette indices and not colours, so they can be compared
        // with the pattern directly.
        EXPECT_EQ(image.mode, "P");
        EXPECT_EQ(image.width, cases[i].w);
        EXPECT_EQ(image.height, cases[i].h);
        EXPECT_TRUE(image.bytes == expected[i])
            << "case " << i << " (" << cases[i].kind << " " << image.width << "x" << image.height << ")";
    }
}

// ---- The incremental form: Open, AddFrame, Finish ----------------------------------------

// Six 211 x 97 frames of random and noisy-gradient indices (the table fills and clears),
// with three transparency, delay and disposal settings among them.
std::vector<std::unique_ptr<CxImage>> GoldenFrames()
{
    // The sizes and digests in kSettings are those of files made from exactly these frames. Any
    // change here, be it a seed, a size, a delay or the order in which random numbers are drawn,
    // makes them out of date.
    std::vector<std::unique_ptr<CxImage>> frames;
    for (uint32_t i = 0; i < 6; ++i) {
        const int kind = static_cast<int>(i % 3);
        auto img = std::make_unique<CxImage>();
        img->Create(211, 97, 8);
        img->SetPalette(FixedPalette256Quads.data(), 256);
        img->SetTransIndex(kind == 2 ? 7 : -1);
        img->SetFrameDelay(static_cast<uint32_t>(22 + kind));
        img->SetDisposalMethod(static_cast<uint8_t>(kind));
        std::mt19937 rng(i);
        for (uint32_t y = 0; y < 97; ++y)
            for (uint32_t x = 0; x < 211; ++x)
                img->GetBits(96 - y)[x] = kind == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>((x + 2 * y) / 4 + rng() % 3);
        frames.push_back(std::move(img));
    }
    return frames;
}

uint64_t Fnv1a(const Bytes& bytes)
{
    // The digests in kSettings match only with the start value and multiplier used here, so
    // neither can be altered without new digests.
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

struct WriterSettings {
    const char* name;
    int loops;
    uint8_t disposal;
    const char* comment;
    bool localTables, localDisposal;
    size_t size;     // of the file Encode wrote before the incremental form existed
    uint64_t digest;  // its FNV-1a
};

// The three sizes check one another. The second file is 4636 bytes longer than the first: six
// local tables of 768, a loop block of 19 and a comment of 9. The third is 24 bytes longer: the
// loop block and a comment of 5. The LZW data is the same length in each.
const WriterSettings kSettings[] = {
    {"recorder", 1, 2, "", false, false, 102552, 0x6df5827cdbbf4610ull},
    {"loop for ever, comment, local tables and disposal", 0, 1, "hello", true, true, 107188, 0x726df9bb714285baull},
    {"three loops, local disposal", 3, 2, "x", false, true, 102576, 0x62e4fa1f4e856eccull},
};

TEST(GifIncremental, WritesTheBytesOfEncodeAndOfEncodeBeforeIt)
{
    const auto owned = GoldenFrames();
    std::vector<CxImage*> frames;
    for (const auto& f : owned)
        frames.push_back(f.get());
    for (const WriterSettings& s : kSettings) {
        SCOPED_TRACE(s.name);
        CxImageGIF gif;
        gif.SetLoops(s.loops);
        gif.SetDisposalMethod(s.disposal);
        gif.SetComment(s.comment);
        CxMemFile whole;
        ASSERT_TRUE(gif.Encode(&whole, frames.data(), static_cast<int>(frames.size()), s.localTables, s.localDisposal));
        EXPECT_EQ(whole.Data().size(), s.size);
        EXPECT_EQ(Fnv1a(whole.Data()), s.digest) << "Encode's bytes changed";

        // The same writer object again, a frame at a time, with the stream looked at in between.
        CxMemFile stepwise;
        // Encode has just used the same object, so this also shows that the frame count and header
        // state of one file do not leak into the next.
        ASSERT_TRUE(gif.Open(&stepwise, s.localTables, s.localDisposal));
        EXPECT_TRUE(stepwise.Data().empty()) << "Open writes nothing";
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(gif.AddFrame(frames[i])) << gif.GetLastError();
            ASSERT_TRUE(gif.IsOpen());
            EXPECT_EQ(gif.FramesAdded(), static_cast<int>(i + 1));
            // What is on the stream after each frame is a prefix of the whole file.
            const Bytes& so_far = stepwise.Data();
            // Strictly shorter, as the trailer is still to come after the last frame too. It is an
            // ASSERT because the comparison below reads as many bytes of the whole file as the
            // partial one has.
            ASSERT_LT(so_far.size(), whole.Data().size());
            ASSERT_TRUE(std::equal(so_far.begin(), so_far.end(), whole.Data().begin())) << "after frame " << i;
        }
        ASSERT_TRUE(gif.Finish());
        EXPECT_FALSE(gif.IsOpen());
        EXPECT_FALSE(gif.WriteFailed());
        EXPECT_TRUE(stepwise.Data() == whole.Data());
    }
}

TEST(GifIncremental, EachFrameIsCheckedWhereItIsAddedAndARefusedOneWritesNothing)
{
    auto good = MakeFrame(2, 2, {1, 2, 3, 4});
    CxImage empty;
    CxImage trueColor;
    trueColor.Create(2, 2, 24);
    const struct {
        const CxImage* frame;
        const char* text;
    } refused[] = {
        {nullptr, "Bad image pointer"},
        {&empty, "Empty image"},
        {&trueColor, "CxImageGIF::Encode cannot create animated GIFs with a true color frame. Use DecreaseBpp before"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.text);
        CxImageGIF gif;
        // Set to what Writer uses by default, so that the finished file can be compared byte for
        // byte with the one Encode makes from the good frame alone.
        gif.SetLoops(1);
        gif.SetDisposalMethod(2);
        CxMemFile mem;
        ASSERT_TRUE(gif.Open(&mem, false, false));
        EXPECT_FALSE(gif.AddFrame(r.frame));
        EXPECT_STREQ(gif.GetLastError(), r.text);
        EXPECT_TRUE(mem.Data().empty()) << "refused as the first frame: no header either";
        ASSERT_TRUE(gif.AddFrame(good.get()));
        // The good frame is accepted although it follows a refused one, and it is this frame that
        // supplies the header. A refusal before it must leave the writer still waiting for its
        // first frame.
        const size_t afterGood = mem.Data().size();
        EXPECT_FALSE(gif.AddFrame(r.frame));
        EXPECT_EQ(mem.Data().size(), afterGood) << "refused later: nothing added";
        EXPECT_EQ(gif.FramesAdded(), 1);
        ASSERT_TRUE(gif.Finish());
        EXPECT_TRUE(mem.Data() == Writer().Encode({good.get()})) << "the file holds the good frame alone";
    }
}

TEST(GifIncremental, NoStreamOrNoFrameWritesNothing)
{
    auto good = MakeFrame(1, 1, {0});
    CxImageGIF gif;
    EXPECT_FALSE(gif.Open(nullptr, false, false));
    EXPECT_STREQ(gif.GetLastError(), "invalid file pointer");
    EXPECT_FALSE(gif.AddFrame(good.get())) << "nothing is open";
    EXPECT_STREQ(gif.GetLastError(), "invalid file pointer");
    EXPECT_FALSE(gif.Finish());

    CxMemFile mem;
    mem.Write("abc", 1, 3);
    ASSERT_TRUE(gif.Open(&mem, false, false));
    EXPECT_FALSE(gif.Finish()) << "a GIF needs a frame";
    EXPECT_STREQ(gif.GetLastError(), "multipage GIF, no images!");
    EXPECT_EQ(mem.Data(), Bytes({'a', 'b', 'c'}));
    // A Finish that fails still ends the file, so the writer no longer refers to the stream and
    // the next Open can take another.
    EXPECT_FALSE(gif.IsOpen());
}

TEST(GifIncremental, AWriteErrorIsToldAfterTheFrameItHitAndWritingGoesOn)
{
    auto a = MakeFrame(40, 40, RandomIndices(1600, 1));
    const size_t oneFrameFile = Writer().Encode({a.get()}).size();
    CxMemFile mem;
    // The size includes the trailer, which is not written until Finish, so 101 bytes are left when
    // the second frame begins. That is enough for its control extension and descriptor but not for
    // 1600 random pixels.
    mem.SetWriteLimit(oneFrameFile + 100);  // room for the first frame, not the second
    CxImageGIF gif;
    gif.SetLoops(1);
    ASSERT_TRUE(gif.Open(&mem, false, false));
    ASSERT_TRUE(gif.AddFrame(a.get()));
    EXPECT_FALSE(gif.WriteFailed());
    EXPECT_TRUE(gif.AddFrame(a.get())) << "the frame is accepted; the stream failed";
    EXPECT_TRUE(gif.WriteFailed());
    EXPECT_STREQ(gif.GetLastError(), "Write Error in GIF file");
    // Finish reports success even though bytes were lost. Whoever needs to know that the file is
    // whole has to ask WriteFailed() as well.
    EXPECT_TRUE(gif.Finish());
    EXPECT_TRUE(gif.WriteFailed());

    // A new Open starts clean.
    CxMemFile fresh;
    ASSERT_TRUE(gif.Open(&fresh, false, false));
    EXPECT_FALSE(gif.WriteFailed());
    EXPECT_EQ(gif.FramesAdded(), 0);
}

}  // namespace

namespace {

// Four colours at indices 0..3 of a table of their own, or at 200..203 of the fixed palette.
TEST(GifShortest, KeepsTheShorterCodingAndItsTableAndRefusesBadCodingsWithoutAByte)
{
    // Both frames show the same picture: index v in the small table and 200 + v in the global one
    // are the same colour. The writer may thus choose freely between them, and the test can
    // compare colours at the end.
    const Bytes small = RandomIndices(64 * 64, 7, 4);
    Bytes high(small);
    for (auto& v : high)
        v = static_cast<uint8_t>(200 + v);
    auto global = MakeFrame(64, 64, high);  // its indices into the global (fixed) table
    auto local = MakeFrame(64, 64, small);  // into a table of four
    RgbQuad four[4];
    for (int i = 0; i < 4; ++i)
        four[i] = FixedPalette256Quads[200 + i];

    CxImageGIF::Coding codings[2];
    codings[0].frame = global.get();
    codings[0].minCodeSize = 8;
    codings[1].frame = local.get();
    codings[1].localTable = four;
    codings[1].tableBits = 2;
    codings[1].minCodeSize = 2;

    CxMemFile mem;
    CxImageGIF gif;
    gif.SetLoops(1);
    ASSERT_TRUE(gif.Open(&mem, false, false));
    gif.SetGlobalTable(FixedPalette256Quads.data(), 8);
    // The copy is good but for a minimum code size one above the limit of 8. As it is tried before
    // any frame, the refusal must hold back the header too.
    CxImageGIF::Coding bad = codings[1];
    bad.minCodeSize = 9;
    EXPECT_FALSE(gif.AddFrameShortest(&bad, 1));
    EXPECT_TRUE(mem.Data().empty()) << "a refused coding writes nothing";
    ASSERT_TRUE(gif.AddFrameShortest(codings, 2));
    ASSERT_TRUE(gif.Finish());

    const testsupport::GifRead read = DecodeWithGiflib(mem.Data());
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames[0].localTable.size(), 12u) << "2-bit codes and 12 table bytes beat 8-bit codes";
    // Positive control: the global coding alone decodes to the same colours, without a table.
    CxMemFile alone;
    // The table set for the first file does not carry over: it has to be given again after each
    // Open and before the first frame.
    ASSERT_TRUE(gif.Open(&alone, false, false));
    gif.SetGlobalTable(FixedPalette256Quads.data(), 8);
    ASSERT_TRUE(gif.AddFrameShortest(codings, 1));
    ASSERT_TRUE(gif.Finish());
    const testsupport::GifRead other = DecodeWithGiflib(alone.Data());
    ASSERT_TRUE(other.ok);
    EXPECT_TRUE(other.frames.at(0).localTable.empty());
    EXPECT_GT(alone.Data().size(), mem.Data().size());
    EXPECT_EQ(other.Rgb(0), read.Rgb(0));
}

}  // namespace

namespace {

// A frame that fills the string table, coded once clearing it at once (AddFrame) and once
// as AddFrameShortest, which also tries keeping it when full: never longer, shorter where
// the picture goes on repeating what the table learnt, and every pixel decodes alike through
// giflib and Pillow.
TEST(GifShortest, KeepingAFullStringTableNeverCodesLongerAndDecodesAlike)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        Bytes px;
        bool shorter;  // the table kept must win here
    };
    std::vector<Case> cases;
    std::mt19937 rng(11);
    cases.push_back({"words repeated", 320, 240, RepeatedWords(320 * 240, rng), true});
    {
        // Noise of 16 colours, then of 16 others: what the table learnt stops paying.
        Bytes px = RandomIndices(256 * 256, 12, 16);
        // The second half uses indices 16 to 31, so none of the strings learnt from 0 to 15 can
        // match there. A coder that kept its full table to the end would pay for it, and the
        // choice between the modes has to go the other way.
        for (size_t i = px.size() / 2; i < px.size(); ++i)
            px[i] = static_cast<uint8_t>(16 + rng() % 16);
        cases.push_back({"noise that changes colours", 256, 256, px, false});
    }
    cases.push_back({"noise of 256 colours", 300, 200, RandomIndices(300 * 200, 13), false});
    // 1200 pixels make at most 1200 codes, far fewer than the 3838 strings it takes to fill the
    // table. Keeping and clearing it then come to the same thing.
    cases.push_back({"too small to fill the table", 40, 30, RandomIndices(40 * 30, 14, 8), false});

    TempDir dir;
    std::vector<std::string> paths;
    std::vector<Bytes> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = MakeFrame(c.w, c.h, c.px);
        // Loop count, disposal, palette and code size are the same in both files, so any
        // difference in size comes from the LZW data and its sub-block lengths.
        const Bytes plain = Writer().Encode({frame.get()});
        CxImageGIF::Coding coding;
        coding.frame = frame.get();
        coding.minCodeSize = 8;
        CxMemFile mem;
        CxImageGIF gif;
        gif.SetLoops(1);
        gif.SetDisposalMethod(2);
        ASSERT_TRUE(gif.Open(&mem, false, false));
        ASSERT_TRUE(gif.AddFrameShortest(&coding, 1));
        ASSERT_TRUE(gif.Finish());
        // Elsewhere equal sizes are allowed, as the plain coding may itself be the shortest one
        // found.
        if (c.shorter)
            EXPECT_LT(mem.Data().size(), plain.size());
        else
            EXPECT_LE(mem.Data().size(), plain.size());
        const Decoded a = DecodeWithGiflib(plain);
        const Decoded b = DecodeWithGiflib(mem.Data());
        ASSERT_TRUE(a.ok);
        ASSERT_TRUE(b.ok) << "giflib error " << b.error;
        ASSERT_EQ(b.frames.size(), 1u);
        EXPECT_TRUE(a.frames[0].indices == c.px) << "positive control: the plain file holds the pixels";
        EXPECT_TRUE(b.frames[0].indices == c.px);
        paths.push_back(dir.File(std::to_string(paths.size()) + ".gif"));
        WriteFileBytes(paths.back(), mem.Data());
        expected.push_back(c.px);
    }
    // The giflib half has run by this point, so skipping here leaves out the second decoder and
    // nothing else.
    if (!HavePillow())
        GTEST_SKIP() << "Pillow (python3-pil) not installed; second decoder skipped";
    const std::vector<PillowImage> decoded = ReadWithPillow(paths, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(decoded[i].ok) << cases[i].name << ": " << decoded[i].error;
        EXPECT_TRUE(decoded[i].bytes == expected[i]) << cases[i].name;
    }
}

}  // namespace

namespace {

// A 4 x 4 frame of index 1 and a global table of four, its last two places free to set.
struct FreePlacesFixture {
    FreePlacesFixture()
    {
        // The members below are initialised before this body runs, in the order in which they are
        // declared, so the frame exists when its address is taken. coding holds a bare pointer, so
        // the fixture must outlive each use of it.
        coding.frame = frame.get();
        coding.minCodeSize = 2;
    }
    std::unique_ptr<CxImage> frame = MakeFrame(4, 4, Bytes(16, 1));
    RgbQuad table[4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}};
    CxImageGIF::Coding coding;
};

// A colour put into the global table after the first frame lands in the header already
// written, at its entry, wherever the file began in the stream; the writing goes on at the
// end. Refused before the header, for an entry past the table and without SetGlobalTable.
TEST(GifShortest, AGlobalEntrySetLaterIsWrittenInPlaceInTheHeader)
{
    FreePlacesFixture f;
    // These names bind to the fixture's members by position, and they must be as many as the
    // members. Adding a member, or changing their order, means changing this line in both tests
    // that use it.
    auto& [frame, table, coding] = f;

    CxMemFile mem;
    mem.Write("abc", 1, 3);  // the GIF starts three bytes into the stream
    CxImageGIF gif;
    gif.SetLoops(1);
    ASSERT_TRUE(gif.Open(&mem, false, false));
    gif.SetGlobalTable(table, 2);
    const RgbQuad red{0, 0, 255, 0};  // blue, green, red
    EXPECT_FALSE(gif.SetGlobalEntry(3, red)) << "no header yet";
    ASSERT_TRUE(gif.AddFrameShortest(&coding, 1));
    const size_t afterFrame = mem.Data().size();
    EXPECT_FALSE(gif.SetGlobalEntry(4, red)) << "past the table of four";
    // The entry lies 3 + 13 + 3 * 3 = 25 bytes into the stream: the bytes before the GIF, the
    // header and descriptor, and three earlier entries. An offset counted from the start of the
    // stream instead of the GIF would damage an entry before it.
    ASSERT_TRUE(gif.SetGlobalEntry(3, red));
    EXPECT_EQ(mem.Data().size(), afterFrame) << "nothing appended";
    // The position matters as much as the size: the next frame is written wherever the stream
    // stands, and from inside the header it would overwrite the table and the first frame.
    EXPECT_EQ(mem.Tell(), static_cast<int64_t>(afterFrame)) << "back at the end";
    ASSERT_TRUE(gif.AddFrameShortest(&coding, 1));
    ASSERT_TRUE(gif.Finish());
    EXPECT_FALSE(gif.WriteFailed());

    const Bytes file(mem.Data().begin() + 3, mem.Data().end());
    const Decoded d = DecodeWithGiflib(file);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.globalTable.size(), 12u);
    // The colour was given as blue, green, red and is stored as red, green, blue, so red reads
    // 255, 0, 0 and the untouched entry {1, 2, 3} reads 3, 2, 1.
    EXPECT_EQ(Bytes(d.globalTable.begin() + 9, d.globalTable.end()), Bytes({255, 0, 0}));
    EXPECT_EQ(Bytes(d.globalTable.begin() + 6, d.globalTable.begin() + 9), Bytes({3, 2, 1})) << "the others as they were";
    EXPECT_EQ(d.frames.size(), 2u);

    // The first frame's palette as the table (no SetGlobalTable): nothing to set.
    CxMemFile plain;
    // The same writer had a table of its own for the file before. It must not count for this one,
    // or the call below would change an entry of the frame's palette.
    ASSERT_TRUE(gif.Open(&plain, false, false));
    ASSERT_TRUE(gif.AddFrame(frame.get()));
    const Bytes before = plain.Data();
    EXPECT_FALSE(gif.SetGlobalEntry(3, red));
    EXPECT_TRUE(plain.Data() == before);
    ASSERT_TRUE(gif.Finish());
}

// A stream that notes where it stood at each sync, and can fail them.
class SyncCountingFile : public CxMemFile {
public:
    bool Sync() override
    {
        // Noted before the outcome is decided, so that failed syncs are counted too. The size
        // tells how much had been appended when the sync came, which shows whether it came before
        // or after a frame's bytes.
        syncedAt.push_back(Data().size());
        return !failSync && CxMemFile::Sync();
    }
    std::vector<size_t> syncedAt;
    bool failSync = false;
};

// Entries set in the header are synced to the disk before the frame that shows them, once per
// frame however many were set, and only for such a frame; a failed sync is a write error.
TEST(GifShortest, GlobalEntriesAreSyncedOnceBeforeTheFrameThatShowsThem)
{
    FreePlacesFixture f;
    auto& [frame, table, coding] = f;
    const RgbQuad red{0, 0, 255, 0}, green{0, 255, 0, 0};

    for (const bool fail : {false, true}) {
        SyncCountingFile mem;
        mem.failSync = fail;
        CxImageGIF gif;
        gif.SetLoops(1);
        ASSERT_TRUE(gif.Open(&mem, false, false));
        gif.SetGlobalTable(table, 2);
        ASSERT_TRUE(gif.AddFrameShortest(&coding, 1));
        ASSERT_TRUE(gif.AddFrameShortest(&coding, 1));
        EXPECT_TRUE(mem.syncedAt.empty()) << "no entry set: no sync";
        const size_t beforeThird = mem.Data().size();
        ASSERT_TRUE(gif.SetGlobalEntry(2, red));
        ASSERT_TRUE(gif.SetGlobalEntry(3, green));
        EXPECT_TRUE(mem.syncedAt.empty()) << "not per entry";
        ASSERT_TRUE(gif.AddFrameShortest(&coding, 1));
        // A single entry equal to the size before the frame proves two things at once: two changed
        // entries led to one sync, and not a byte of the frame had been written by then.
        EXPECT_EQ(mem.syncedAt, std::vector<size_t>{beforeThird}) << "once, before the frame's first byte";
        EXPECT_EQ(gif.WriteFailed(), fail);
        ASSERT_TRUE(gif.SetGlobalEntry(3, red));
        ASSERT_TRUE(gif.AddFrame(frame.get()));
        EXPECT_EQ(mem.syncedAt.size(), 2u) << "AddFrame syncs as well";
        ASSERT_TRUE(gif.AddFrameShortest(&coding, 1));
        ASSERT_TRUE(gif.Finish());
        // This holds in the failing round as well: a sync that failed is not tried again before
        // the next frame, but stays on record as a write error.
        EXPECT_EQ(mem.syncedAt.size(), 2u) << "the flag is cleared by the sync";
        EXPECT_EQ(gif.WriteFailed(), fail);
        if (!fail) {
            EXPECT_TRUE(DecodeWithGiflib(Bytes(mem.Data().begin(), mem.Data().end())).ok);
        }
    }
}

}  // namespace

namespace {

// ---- The flexible parse --------------------------------------------------------------

// A one-image GIF around LZW data (sub-blocks, as GifLzwData gives them), with a global table
// of the first 2^minCodeSize colours of the fixed palette.
Bytes WrapLzw(uint32_t w, uint32_t h, int minCodeSize, const Bytes& data)
{
    // The packed byte holds the table size and colour resolution, both as minCodeSize - 1: a code
    // size of 4 gives 0xB3 and 16 colours. The descriptor carries the code size as an extra last
    // byte, and the terminator, which GifLzwData leaves out, comes before the trailer. No control
    // extension is written, so an optional pixel coded as trans comes back as that plain index.
    const uint8_t bits = static_cast<uint8_t>(minCodeSize - 1);
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
               static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(0x80 | bits << 4 | bits), 0, 0};
    const Bytes table = FixedTableBytes();
    f.insert(f.end(), table.begin(), table.begin() + 3 * (1 << minCodeSize));
    const Bytes descriptor = {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                              static_cast<uint8_t>(h >> 8), 0, static_cast<uint8_t>(minCodeSize)};
    return Concat({f, descriptor, data, Bytes{0x00, 0x3B}});
}

// Frames of every kind the coder meets (noise, photo-like, runs, text, repeated words, pixels
// free to be transparent), coded flexibly with the table cleared when full and kept: giflib
// and Pillow decode every one to the pixels (or, where a pixel may be, the transparent index),
// as they do the greedy coding; and the flexible parse does cut strings (its data differs
// from the greedy one's) on all but noise of 256 colours, whose strings are too short.
TEST(GifFlexible, EveryKindOfFrameDecodesToItsPixelsThroughGiflibAndPillow)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        int minCodeSize;
        Bytes px;
        Bytes optional;  // empty: none
        uint32_t trans;
        bool cuts = true;  // strings long enough to be cut
    };
    std::vector<Case> cases;
    std::mt19937 rng(21);
    cases.push_back({"noise of 256 colours", 300, 200, 8, RandomIndices(300 * 200, 22), {}, 0, false});
    cases.push_back({"noise of 4 colours", 256, 256, 2, RandomIndices(256 * 256, 23, 4), {}, 0});
    {
        Bytes px(400 * 300);
        for (uint32_t y = 0; y < 300; ++y)
            for (uint32_t x = 0; x < 400; ++x)
                px[y * 400 + x] = static_cast<uint8_t>(((x + 2 * y) / 5 + rng() % 3) % 64);
        cases.push_back({"photo-like gradient of 64 colours", 400, 300, 6, px, {}, 0});
    }
    {
        Bytes px(640 * 480, 255);
        for (size_t i = 0; i < px.size(); ++i)
            if ((i / 640) % 17 < 11 && rng() % 5 == 0)
                px[i] = static_cast<uint8_t>(226 + rng() % 20);
        cases.push_back({"text-like rows", 640, 480, 8, px, {}, 0});
    }
    {
        Bytes px;
        for (uint32_t len = 1; px.size() < 800 * 500; ++len)
            px.insert(px.end(), len % 700 + 1, static_cast<uint8_t>(len % 3));
        px.resize(800 * 500);
        cases.push_back({"runs of every length", 800, 500, 2, px, {}, 0});
    }
    cases.push_back({"words repeated", 320, 240, 4, RepeatedWords(320 * 240, rng), {}, 0});
    {
        // The transparent index 15 is also one of the 16 noise colours. A pixel whose own value is
        // 15 therefore does not count as a choice taken when the results are checked.
        Bytes optional(256 * 256);
        for (auto& o : optional)
            o = static_cast<uint8_t>(rng() % 2);
        cases.push_back({"noise, half of it free to be transparent", 256, 256, 4, RandomIndices(256 * 256, 24, 16), optional, 15});
    }
    {
        // Text on a page, with blocks of it unchanged (free to be transparent, index 0).
        Bytes px(480 * 320, 255), optional(480 * 320, 0);
        for (size_t i = 0; i < px.size(); ++i) {
            const size_t x = i % 480, y = i / 480;
            if (y % 17 < 11 && rng() % 4 == 0)
                px[i] = static_cast<uint8_t>(226 + rng() % 20);
            // Blocks of 60 x 40 pixels, two of every three in a row free to be transparent. Index
            // 0 does not occur among the pixels (255 and 226 to 245), so any 0 that comes back was
            // chosen by the coder.
            optional[i] = (x / 60 + y / 40) % 3 != 0;
        }
        cases.push_back({"text with unchanged blocks", 480, 320, 8, px, optional, 0});
    }

    TempDir dir;
    std::vector<std::string> paths;
    std::vector<const Case*> pathCase;
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", table kept when full" : ", table cleared when full"));
            const uint8_t* optional = c.optional.empty() ? nullptr : c.optional.data();
            // Both codings are made from the same input and table mode and differ in the parse
            // alone. A string cut short needs nothing new from a decoder, which takes whatever
            // known code arrives and extends the one before it.
            const Bytes greedy = GifLzwData(c.px.data(), optional, c.trans, c.px.size(), c.minCodeSize, keep, false);
            const Bytes flexible = GifLzwData(c.px.data(), optional, c.trans, c.px.size(), c.minCodeSize, keep, true);
            if (c.cuts) {
                EXPECT_NE(flexible, greedy) << "no string was cut";
            }
            for (const Bytes* data : {&greedy, &flexible}) {
                const Bytes file = WrapLzw(c.w, c.h, c.minCodeSize, *data);
                const Decoded d = DecodeWithGiflib(file);
                ASSERT_TRUE(d.ok) << (data == &greedy ? "greedy" : "flexible") << ": giflib error " << d.error;
                ASSERT_EQ(d.frames.size(), 1u);
                const Bytes& got = d.frames[0].indices;
                ASSERT_EQ(got.size(), c.px.size());
                size_t wrong = 0, transparent = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    // The transparent index passes only where it was allowed and is not the
                    // pixel's own value; anywhere else the decoded index must be equal. A
                    // transparent index at a pixel that was not free therefore counts as wrong.
                    if (optional && optional[i] && got[i] == c.trans && c.px[i] != c.trans)
                        ++transparent;
                    else
                        wrong += got[i] != c.px[i];
                }
                EXPECT_EQ(wrong, 0u) << (data == &greedy ? "greedy" : "flexible");
                if (optional) {
                    EXPECT_GT(transparent, 0u) << "the choice is taken somewhere";
                }
            }
            paths.push_back(dir.File(std::to_string(paths.size()) + ".gif"));
            WriteFileBytes(paths.back(), WrapLzw(c.w, c.h, c.minCodeSize, flexible));
            // The pointers stay valid because cases no longer grows from here on. There are two
            // files for each case, one per table mode, so the position of a file is not that of
            // its case.
            pathCase.push_back(&c);
        }
    }
    if (!HavePillow())
        GTEST_SKIP() << "Pillow (python3-pil) not installed; second decoder skipped";
    const std::vector<PillowImage> decoded = ReadWithPillow(paths, nullptr);
    for (size_t i = 0; i < paths.size(); ++i) {
        const Case& c = *pathCase[i];
        ASSERT_TRUE(decoded[i].ok) << c.name << ": " << decoded[i].error;
        ASSERT_EQ(decoded[i].bytes.size(), c.px.size()) << c.name;
        size_t wrong = 0;
        for (size_t j = 0; j < c.px.size(); ++j)
            wrong += decoded[i].bytes[j] != c.px[j] && !(!c.optional.empty() && c.optional[j] && decoded[i].bytes[j] == c.trans);
        EXPECT_EQ(wrong, 0u) << c.name;
    }
}

// Eighteen pixels of two colours where the longest string is not the best: cut short, the
// strings after it reach further, and the frame takes fewer codes than the greedy parse's.
// The smaller mode writes that coding, and it decodes to the pixels.
TEST(GifFlexible, AStringCutShortCodesShorterWhereTheGreedyParseLoses)
{
    // The greedy parse gives clear, 1, 1, 0, 8, 6, 8, 0, 7, 12, 12, 7, end: 13 codes by the count
    // of WalkCodes, for strings of 1, 1, 1, 2, 2, 2, 1, 2, 2, 2 and 2 pixels. The flexible parse
    // has to do with fewer.
    const Bytes px = {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    const Bytes greedy = GifLzwData(px.data(), nullptr, 0, px.size(), 2, false, false);
    const Bytes flexible = GifLzwData(px.data(), nullptr, 0, px.size(), 2, false, true);
    WalkedImage g, f;
    g.minCodeSize = f.minCodeSize = 2;
    g.data = Slice(greedy, 1, greedy.size() - 1);  // one sub-block: its length, then the bytes
    f.data = Slice(flexible, 1, flexible.size() - 1);
    // The length byte equals all that follows it, so the data is a single sub-block and dropping
    // the first byte was enough to get the bare codes.
    ASSERT_EQ(greedy[0], g.data.size());
    ASSERT_EQ(flexible[0], f.data.size());
    const CodeWalk gc = WalkCodes(g), fc = WalkCodes(f);
    ASSERT_TRUE(gc.ok);
    ASSERT_TRUE(fc.ok);
    EXPECT_LT(fc.codes, gc.codes);
    EXPECT_LT(flexible.size(), greedy.size());
    // Positive control: the greedy parse is the plain rules' (a decoder's view of the same codes).
    for (const Bytes* data : {&greedy, &flexible}) {
        const Decoded d = DecodeWithGiflib(WrapLzw(6, 3, 2, *data));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.frames.at(0).indices, px);
    }

    auto frame = MakeFrame(6, 3, px);
    CxImageGIF::Coding coding;
    coding.frame = frame.get();
    coding.minCodeSize = 2;
    CxMemFile mem;
    CxImageGIF gif;
    gif.SetLoops(1);
    ASSERT_TRUE(gif.Open(&mem, false, false));
    // Two bits give the four colours that a minimum code size of 2 can address, in place of the
    // frame's own palette of 256.
    gif.SetGlobalTable(FixedPalette256Quads.data(), 2);
    ASSERT_TRUE(gif.AddFrameShortest(&coding, 1));
    ASSERT_TRUE(gif.Finish());
    const Walk walk = WalkGif(mem.Data());
    ASSERT_TRUE(walk.ok) << walk.error;
    ASSERT_EQ(walk.images.size(), 1u);
    EXPECT_EQ(walk.images[0].data, f.data) << "the smaller mode keeps the flexible coding";
    const Decoded d = DecodeWithGiflib(mem.Data());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frames.at(0).indices, px);
}

}  // namespace
