// Tests of CxGifSequencer: delays are the time each frame was on the screen, their rounding
// carried, none under 2 hundredths; the full-frame file is Encode's byte for byte but for the
// delays; the smaller file, with tables of its own, decodes, through giflib and through
// Pillow, to exactly the full file's colours at every
// moment, for every kind of generated recording.
#include "kit/gif/gifsequencer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/gif/gifrecover.h"
#include "kit/gif/palette.h"
#include "kit/iofile.h"
#include "recordings.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pixels top row first, each its colour as 0xRRGGBB.
using Colours = std::vector<uint32_t>;

uint32_t Rgb(const RgbQuad& c)
{
    return static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 | c.blue;
}

Colours TopDown(const CxImage& frame)
{
    Colours out;
    const RgbQuad* palette = frame.GetPalette();
    for (uint32_t r = frame.GetHeight(); r-- > 0;)
        for (uint32_t x = 0; x < frame.GetWidth(); ++x)
            out.push_back(Rgb(palette[frame.GetBits(r)[x]]));
    return out;
}

std::unique_ptr<CxImage> Flat(uint32_t w, uint32_t h, uint8_t index)
{
    auto img = std::make_unique<CxImage>();
    img->Create(w, h, 8);
    img->SetPalette(FixedPalette256Quads.data(), 256);
    for (uint32_t y = 0; y < h; ++y)
        std::fill(img->GetBits(y), img->GetBits(y) + w, index);
    return img;
}

// Writes frames at timesMs through a sequencer the way the recorder's coding thread does.
Bytes Sequence(const std::vector<const CxImage*>& frames, const std::vector<int64_t>& timesMs, bool smaller,
               uint32_t lastFrameMs = 80)
{
    CxImageGIF writer;
    writer.SetLoops(1);
    writer.SetDisposalMethod(2);
    CxMemFile file;
    CxGifSequencer sequencer(&writer, smaller, lastFrameMs);
    EXPECT_TRUE(sequencer.Open(&file));
    for (size_t i = 0; i < frames.size(); ++i)
        sequencer.Add(std::make_unique<CxImage>(*frames[i]), timesMs[i]);
    EXPECT_TRUE(sequencer.Finish());
    EXPECT_FALSE(writer.WriteFailed());
    return file.Data();
}

// What a viewer shows: every frame drawn over the canvas by the GIF rules, with its delay.
struct Shown {
    int delay;       // hundredths
    Colours pixels;  // the whole canvas after the frame is drawn
};
struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<Shown> frames;
    std::vector<GifImageDesc> descs;
    std::vector<GraphicsControlBlock> controls;
};

Decoded DecodeWithGiflib(const std::string& path)
{
    Decoded d;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return d;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    const ColorMapObject* global = gif->SColorMap;
    auto colour = [](const ColorMapObject* map, int v) {
        if (!map || v >= map->ColorCount)
            return 0xFF000000u;  // outside the table: never equal to a colour
        const GifColorType& c = map->Colors[v];
        return static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
    };
    Colours canvas(static_cast<size_t>(d.width) * d.height, colour(global, gif->SBackGroundColor));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const GifImageDesc& desc = image.ImageDesc;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : global;
        const Colours before = canvas;
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                const uint8_t v = image.RasterBits[y * desc.Width + x];
                if (gcb.TransparentColor != NO_TRANSPARENT_COLOR && v == gcb.TransparentColor)
                    continue;
                canvas[static_cast<size_t>(desc.Top + y) * d.width + static_cast<size_t>(desc.Left + x)] = colour(map, v);
            }
        d.frames.push_back({gcb.DelayTime, canvas});
        d.descs.push_back(desc);
        d.controls.push_back(gcb);
        if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            for (int y = 0; y < desc.Height; ++y)
                for (int x = 0; x < desc.Width; ++x)
                    canvas[static_cast<size_t>(desc.Top + y) * d.width + static_cast<size_t>(desc.Left + x)] =
                        colour(global, gif->SBackGroundColor);
        else if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            canvas = before;
    }
    DGifCloseFile(gif, &error);
    d.ok = true;
    return d;
}

// Pillow's own compositing: per frame its duration (ms) and a digest of its RGB pixels.
std::vector<std::pair<int, std::string>> ShownByPillow(const std::string& path)
{
    std::vector<std::pair<int, std::string>> shown;
    const std::string command = "/usr/bin/python3 -c 'import sys, hashlib\nfrom PIL import Image, ImageSequence\n"
                                "for f in ImageSequence.Iterator(Image.open(sys.argv[1])):\n"
                                "    print(f.info.get(\"duration\", 0), hashlib.md5(f.convert(\"RGB\").tobytes()).hexdigest())' '" +
                                path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return shown;
    int duration = 0;
    char digest[64] = {};
    while (std::fscanf(pipe, "%d %63s", &duration, digest) == 2)
        shown.emplace_back(duration, digest);
    pclose(pipe);
    return shown;
}

// The frame shown at each moment a frame of `reference` begins, and the total time.
template <typename Frame, typename Delay, typename Same>
void ExpectSameAtEveryMoment(const std::vector<Frame>& reference, const std::vector<Frame>& candidate, Delay delayOf,
                             Same samePixels, const char* decoder)
{
    ASSERT_FALSE(reference.empty()) << decoder;
    ASSERT_FALSE(candidate.empty()) << decoder;
    long long referenceTotal = 0, candidateTotal = 0;
    for (const Frame& f : reference)
        referenceTotal += delayOf(f);
    for (const Frame& f : candidate)
        candidateTotal += delayOf(f);
    EXPECT_EQ(candidateTotal, referenceTotal) << decoder << ": the same length";

    size_t c = 0;
    long long candidateStart = 0;  // when candidate[c] begins
    long long start = 0;
    for (size_t k = 0; k < reference.size(); ++k) {
        // The last candidate frame that has begun by `start`.
        while (c + 1 < candidate.size() && candidateStart + delayOf(candidate[c]) <= start) {
            candidateStart += delayOf(candidate[c]);
            ++c;
        }
        if (!samePixels(candidate[c], reference[k])) {
            ADD_FAILURE() << decoder << ": frame " << k << " at " << start << " differs";
            return;
        }
        start += delayOf(reference[k]);
    }
}

// Writes the frames in both modes and checks that the smaller file shows, through giflib and
// through Pillow, exactly the full file's colours at every moment; returns the smaller file
// as giflib reads it.
Decoded ExpectSmallerIsLossless(const std::vector<CxImage>& frames, const std::vector<int64_t>& timesMs, const std::string& name)
{
    std::vector<const CxImage*> list;
    for (const CxImage& f : frames)
        list.push_back(&f);

    testsupport::TempDir dir;
    const std::string fullPath = dir.File("full.gif"), smallPath = dir.File("small.gif");
    const Bytes full = Sequence(list, timesMs, false);
    const Bytes small = Sequence(list, timesMs, true);
    testsupport::WriteFileBytes(fullPath, full);
    testsupport::WriteFileBytes(smallPath, small);

    const Decoded a = DecodeWithGiflib(fullPath), b = DecodeWithGiflib(smallPath);
    EXPECT_TRUE(a.ok) << name;
    EXPECT_TRUE(b.ok) << name;
    if (!a.ok || !b.ok)
        return b;
    EXPECT_EQ(a.frames.size(), frames.size()) << name << ": the full file holds every frame";
    for (size_t k = 0; k < frames.size() && k < a.frames.size(); ++k)
        EXPECT_TRUE(a.frames[k].pixels == TopDown(frames[k])) << name << ": full frame " << k;
    long long total = 0;
    for (const Shown& s : a.frames)
        total += s.delay;
    EXPECT_EQ(total, (timesMs.back() + 80 - timesMs.front() + 5) / 10) << name << ": as long as the recording";
    ExpectSameAtEveryMoment(
        a.frames, b.frames, [](const Shown& s) { return s.delay; },
        [](const Shown& x, const Shown& y) { return x.pixels == y.pixels; }, "giflib");

    // A Windows build cannot start Pillow: giflib above is its independent reader.
    if (testsupport::DebianToolsReachable()) {
        EXPECT_TRUE(testsupport::HavePillow());
        const auto pa = ShownByPillow(fullPath), pb = ShownByPillow(smallPath);
        EXPECT_EQ(pa.size(), frames.size()) << name;
        using Seen = std::pair<int, std::string>;
        ExpectSameAtEveryMoment(
            pa, pb, [](const Seen& s) { return s.first; },
            [](const Seen& x, const Seen& y) { return x.second == y.second; }, "Pillow");
    }

    EXPECT_LT(b.frames.size(), a.frames.size() + 1) << name;
    EXPECT_LE(small.size(), full.size()) << name;
    std::printf("%-18s full %8zu bytes, smaller %7zu bytes, %zu of %zu frames written\n", name.c_str(), full.size(), small.size(),
                b.frames.size(), a.frames.size());
    return b;
}

class SmallerIsLossless : public ::testing::TestWithParam<recordings::Kind> {};

TEST_P(SmallerIsLossless, EveryFrameDecodesToTheFullFramesPixelsAtTheSameTime)
{
    const recordings::Recording rec = recordings::Generate(GetParam(), 240, 160, 48);
    std::vector<CxImage> frames;
    for (size_t i = 0; i < rec.grabs.size(); ++i)
        frames.push_back(rec.Frame(i));
    ExpectSmallerIsLossless(frames, rec.timesMs, recordings::Name(GetParam()));
}

// The colour tables: frames drawn index by index, 80 ms apart.
// Index of pixel (x, y) in frame f, of 32 x 24 frames.
using FramePixel = uint8_t (*)(uint32_t x, uint32_t y, int f);

// Sixteen 32 x 24 frames of pixel, intervalMs apart.
void MakeFrames(FramePixel pixel, int64_t intervalMs, std::vector<CxImage>* frames, std::vector<int64_t>* times)
{
    for (int f = 0; f < 16; ++f) {
        auto frame = Flat(32, 24, 0);
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                frame->GetBits(23 - y)[x] = pixel(x, y, f);
        frames->push_back(*frame);
        times->push_back(f * intervalMs);
    }
}

struct TableCase {
    const char* name;
    FramePixel pixel;
    int64_t intervalMs; // between frames
    int globalColours;  // the global table's size in the smaller file
    int localTables;    // frames of the smaller file with a table of their own
};

uint8_t NewColourInTheTenthFrame(uint32_t x, uint32_t y, int f)
{
    if (f >= 9 && x == 30 && y == 20)
        return 249;  // 0xFF0000
    return x / 4 == static_cast<uint32_t>(f % 8) && y < 8 ? 0 : 255;
}

// The same with a third colour (a blue) from the first frame on: the global table has four
// places, one of them free for red.
uint8_t ANewColourWithAPlaceFree(uint32_t x, uint32_t y, int f)
{
    return x == 0 && y == 23 ? 30 : NewColourInTheTenthFrame(x, y, f);
}

class Tables : public ::testing::TestWithParam<TableCase> {};

TEST_P(Tables, HoldTheColoursUsedAndEveryFrameDecodesToTheFullFramesPixels)
{
    const TableCase& c = GetParam();
    std::vector<CxImage> frames;
    std::vector<int64_t> times;
    MakeFrames(c.pixel, c.intervalMs, &frames, &times);
    const Decoded small = ExpectSmallerIsLossless(frames, times, c.name);
    ASSERT_TRUE(small.ok);
    int globalColours = 0, localTables = 0;
    {
        testsupport::TempDir dir;
        std::vector<const CxImage*> list;
        for (const CxImage& f : frames)
            list.push_back(&f);
        testsupport::WriteFileBytes(dir.File("t.gif"), Sequence(list, times, true));
        int error = 0;
        GifFileType* gif = DGifOpenFileName(dir.File("t.gif").c_str(), &error);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        globalColours = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
        for (int i = 0; i < gif->ImageCount; ++i)
            localTables += gif->SavedImages[i].ImageDesc.ColorMap != nullptr;
        DGifCloseFile(gif, &error);
    }
    EXPECT_EQ(globalColours, c.globalColours);
    EXPECT_EQ(localTables, c.localTables);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, Tables,
    ::testing::Values(
        // White with a black box moving, red first in the tenth frame: within the first
        // seconds, whose colours make the global table (white, black, red and a free place).
        TableCase{"ANewColourInTheTenthFrame", NewColourInTheTenthFrame, 80, 4, 0},
        // The same 400 ms apart: the global table is written before the tenth frame, which
        // brings red in a table of its own.
        TableCase{"ANewColourInTheTenthFrameAfterTheFirstSeconds", NewColourInTheTenthFrame, 400, 2, 1},
        // The same with a place free in the global table: red is written into it, in the
        // header, and the tenth frame needs no table of its own.
        TableCase{"ANewColourAfterTheFirstSecondsTakesAFreePlace", ANewColourWithAPlaceFree, 400, 4, 0},
        // Every index in every frame, moved along by one each frame.
        TableCase{"AllTwoHundredFiftySixColours",
                  [](uint32_t x, uint32_t y, int f) { return static_cast<uint8_t>((y * 32 + x + static_cast<uint32_t>(f)) % 256); }, 80, 256, 0},
        // Two colours: a checkerboard that moves.
        TableCase{"TwoColours",
                  [](uint32_t x, uint32_t y, int f) -> uint8_t { return ((x + y + static_cast<uint32_t>(f / 2)) % 2) ? 0 : 255; }, 80, 2, 0}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// A recording cut off at any moment (the file as it stood after each frame handed over, its
// last bytes lost) and recovered keeps its whole frames, and those show what the finished
// file shows, red included once it was written into the global table's free place.
TEST(Sequencer, ACutOffFileWithAColourWrittenIntoTheGlobalTableRecoversToTheSamePixels)
{
    std::vector<CxImage> frames;
    std::vector<int64_t> times;
    MakeFrames(ANewColourWithAPlaceFree, 400, &frames, &times);
    const Decoded finished = ExpectSmallerIsLossless(frames, times, "cut off");
    ASSERT_TRUE(finished.ok);

    CxImageGIF writer;
    writer.SetLoops(1);
    writer.SetDisposalMethod(2);
    CxMemFile file;
    CxGifSequencer sequencer(&writer, true, 80);
    ASSERT_TRUE(sequencer.Open(&file));
    std::vector<Bytes> states;
    for (size_t i = 0; i < frames.size(); ++i) {
        sequencer.Add(std::make_unique<CxImage>(frames[i]), times[i]);
        states.push_back(file.Data());
    }
    ASSERT_TRUE(sequencer.Finish());

    const uint32_t red = Rgb(FixedPalette256Quads[249]);
    testsupport::TempDir dir;
    size_t withRed = 0;
    for (size_t i = 0; i < states.size(); ++i) {
        Bytes cut = states[i];
        if (cut.size() < 2)
            continue;
        cut.pop_back();  // the last frame's terminator lost
        int whole = 0;
        const size_t length = CompleteGifLength(cut.data(), cut.size(), &whole);
        if (length == 0)
            continue;
        cut.resize(length);
        cut.push_back(0x3B);
        const std::string path = dir.File("cut" + std::to_string(i) + ".gif");
        testsupport::WriteFileBytes(path, cut);
        const Decoded d = DecodeWithGiflib(path);
        ASSERT_TRUE(d.ok) << "cut after frame " << i;
        ASSERT_EQ(d.frames.size(), static_cast<size_t>(whole));
        ASSERT_LE(d.frames.size(), finished.frames.size());
        for (size_t k = 0; k < d.frames.size(); ++k)
            EXPECT_TRUE(d.frames[k].pixels == finished.frames[k].pixels) << "cut after frame " << i << ", frame " << k;
        if (!d.frames.empty() && std::count(d.frames.back().pixels.begin(), d.frames.back().pixels.end(), red) == 1)
            ++withRed;
    }
    EXPECT_GT(withRed, 0u) << "positive control: some cut keeps a frame that shows red";
}

INSTANTIATE_TEST_SUITE_P(Generated, SmallerIsLossless, ::testing::ValuesIn(recordings::AllKinds()),
                         [](const ::testing::TestParamInfo<recordings::Kind>& info) {
                             std::string name = recordings::Name(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct DelayCase {
    const char* name;
    std::vector<int64_t> timesMs;
    std::vector<int> delays;
};

class Delays : public ::testing::TestWithParam<DelayCase> {};

TEST_P(Delays, AreTheTimeOnTheScreenWithTheRoundingCarried)
{
    const DelayCase& c = GetParam();
    std::vector<std::unique_ptr<CxImage>> owned;
    std::vector<const CxImage*> frames;
    for (size_t i = 0; i < c.timesMs.size(); ++i) {
        owned.push_back(Flat(4, 3, static_cast<uint8_t>(10 + i)));
        frames.push_back(owned.back().get());
    }
    for (const bool smaller : {false, true}) {
        testsupport::TempDir dir;
        testsupport::WriteFileBytes(dir.File("d.gif"), Sequence(frames, c.timesMs, smaller));
        const Decoded d = DecodeWithGiflib(dir.File("d.gif"));
        ASSERT_TRUE(d.ok);
        std::vector<int> delays;
        for (const Shown& s : d.frames)
            delays.push_back(s.delay);
        EXPECT_EQ(delays, c.delays) << (smaller ? "smaller" : "full");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, Delays,
    ::testing::Values(
        DelayCase{"EightyMsTicks", {0, 80, 160, 240}, {8, 8, 8, 8}},
        // 84 ms each: rounding each alone gives 8 four times (32, 2 short of 33.6 + 0.8).
        DelayCase{"RoundingCarried", {0, 84, 168, 252}, {8, 9, 8, 8}},
        DelayCase{"ALateTickLengthensTheFrameBefore", {0, 80, 250, 330}, {8, 17, 8, 8}},
        DelayCase{"ADroppedTickLengthensTheFrameBefore", {0, 160, 240}, {16, 8, 8}},
        DelayCase{"TheClockNeedNotStartAtZero", {100000, 100080}, {8, 8}},
        // Two frames of 5 ms (1 and 0 hundredths once rounded): their time goes to the next.
        DelayCase{"ABurstOfTicksMergesIntoTheNextFrame", {0, 80, 85, 90, 170}, {8, 9, 8}},
        DelayCase{"AFrameOfTwoHundredthsIsKept", {0, 80, 95, 110, 190}, {8, 2, 9, 8}},
        DelayCase{"TheFirstFrameMergesToo", {0, 5, 85}, {9, 8}},
        DelayCase{"ADelayOfZeroNeverReachesTheFile", {0, 80, 80, 80, 160}, {8, 8, 8}}),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

TEST(Sequencer, AFrameWithAnotherPaletteAndTheChangesAfterItShowTheirOwnColours)
{
    std::vector<RgbQuad> reversed(FixedPalette256Quads.rbegin(), FixedPalette256Quads.rend());
    std::vector<CxImage> frames;
    std::vector<int64_t> times;
    for (int f = 0; f < 8; ++f) {
        auto frame = Flat(16, 12, 3);
        frame->GetBits(5)[f] = 250;
        frame->GetBits(2)[15 - f] = 7;
        if (f >= 4)  // the same indices, other colours
            frame->SetPalette(reversed.data(), 256);
        frames.push_back(*frame);
        times.push_back(f * 80);
    }
    // (The full-frame file has the one global table of its fixed bytes: only the smaller
    // mode gives a frame its own.)
    std::vector<const CxImage*> list;
    for (const CxImage& f : frames)
        list.push_back(&f);
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("p.gif"), Sequence(list, times, true));
    const Decoded d = DecodeWithGiflib(dir.File("p.gif"));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_TRUE(d.frames[k].pixels == TopDown(frames[k])) << "frame " << k;
    EXPECT_FALSE(TopDown(frames[3]) == TopDown(frames[4])) << "the palettes differ";
}

TEST(Sequencer, BurstyTicksGiveNoFrameUnderTwoHundredthsAndTheExactLengthInBothModes)
{
    const recordings::Recording rec = recordings::Generate(recordings::Kind::TYPING, 120, 80, 60);
    std::vector<CxImage> frames;
    for (size_t i = 0; i < rec.grabs.size(); ++i)
        frames.push_back(rec.Frame(i));
    std::vector<const CxImage*> list;
    for (const CxImage& f : frames)
        list.push_back(&f);
    // Ticks that come two to four at a time, 0 to 9 ms apart, then a gap.
    std::vector<int64_t> times;
    int64_t t = 1000;
    for (size_t i = 0; i < frames.size(); ++i) {
        times.push_back(t);
        t += i % 3 == 2 ? 190 + static_cast<int64_t>(i % 7) * 9 : static_cast<int64_t>(i * 7 % 10);
    }
    const long long length = (times.back() + 80 - times.front() + 5) / 10;

    testsupport::TempDir dir;
    std::vector<Decoded> decoded;
    for (const bool smaller : {false, true}) {
        const std::string path = dir.File(smaller ? "small.gif" : "full.gif");
        testsupport::WriteFileBytes(path, Sequence(list, times, smaller));
        decoded.push_back(DecodeWithGiflib(path));
        const Decoded& d = decoded.back();
        ASSERT_TRUE(d.ok);
        long long total = 0;
        for (const Shown& s : d.frames) {
            EXPECT_GE(s.delay, 2) << (smaller ? "smaller" : "full");
            total += s.delay;
        }
        EXPECT_EQ(total, length) << (smaller ? "smaller" : "full");
    }
    // Positive control: the bursts are there, so frames were merged.
    EXPECT_LT(decoded[0].frames.size(), frames.size());
    EXPECT_GT(decoded[0].frames.size(), frames.size() / 4);
    ExpectSameAtEveryMoment(
        decoded[0].frames, decoded[1].frames, [](const Shown& s) { return s.delay; },
        [](const Shown& x, const Shown& y) { return x.pixels == y.pixels; }, "giflib");
    // Each frame shown is the last one grabbed before it ends (a merged frame's time went to
    // the frame after it).
    long long end = 0;
    for (const Shown& s : decoded[0].frames) {
        end += s.delay;
        size_t k = 0;
        while (k + 1 < times.size() && (times[k + 1] - times.front() + 5) / 10 < end)
            ++k;
        EXPECT_TRUE(s.pixels == TopDown(frames[k])) << "until " << end;
    }
}

TEST(Sequencer, TheFullFrameFileIsEncodesByteForByteButForTheDelays)
{
    const recordings::Recording rec = recordings::Generate(recordings::Kind::DRAGGING, 64, 48, 12);
    std::vector<CxImage> frames;
    for (size_t i = 0; i < rec.grabs.size(); ++i)
        frames.push_back(rec.Frame(i));
    std::vector<const CxImage*> list;
    for (const CxImage& f : frames)
        list.push_back(&f);
    const Bytes sequenced = Sequence(list, rec.timesMs, false);

    // The same frames through Encode, each given the delay the times say.
    std::vector<CxImage*> encodeList;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int64_t end = i + 1 < frames.size() ? rec.timesMs[i + 1] : rec.timesMs[i] + 80;
        frames[i].SetFrameDelay(static_cast<uint32_t>((end + 5) / 10 - (rec.timesMs[i] + 5) / 10));
        encodeList.push_back(&frames[i]);
    }
    CxImageGIF gif;
    gif.SetLoops(1);
    gif.SetDisposalMethod(2);
    CxMemFile expected;
    ASSERT_TRUE(gif.Encode(&expected, encodeList.data(), static_cast<int>(encodeList.size()), false, false));
    EXPECT_TRUE(sequenced == expected.Data());
}

TEST(Sequencer, ARecordingThatChangesNothingIsOneWholeFrameAsLongAsTheRecording)
{
    const auto still = Flat(30, 20, 77);
    std::vector<const CxImage*> frames(25, still.get());
    std::vector<int64_t> times;
    for (int i = 0; i < 25; ++i)
        times.push_back(i * 80);
    testsupport::TempDir dir;
    const Bytes small = Sequence(frames, times, true);
    testsupport::WriteFileBytes(dir.File("still.gif"), small);
    const Decoded d = DecodeWithGiflib(dir.File("still.gif"));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].delay, 200);
    EXPECT_EQ(d.descs[0].Width, 30);
    EXPECT_EQ(d.descs[0].Height, 20);
    EXPECT_TRUE(d.frames[0].pixels == TopDown(*still));
    // Positive control: the same frames in the full mode are 25 frames.
    testsupport::WriteFileBytes(dir.File("full.gif"), Sequence(frames, times, false));
    EXPECT_EQ(DecodeWithGiflib(dir.File("full.gif")).frames.size(), 25u);
}

TEST(Sequencer, OnePixelChangedIsAOnePixelFrameInItsPlace)
{
    const auto before = Flat(9, 7, 5);
    auto after = Flat(9, 7, 5);
    after->GetBits(1)[6] = 200;  // second row from the bottom: picture row 5
    std::vector<const CxImage*> frames = {before.get(), after.get()};
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("one.gif"), Sequence(frames, {0, 80}, true));
    const Decoded d = DecodeWithGiflib(dir.File("one.gif"));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.descs[1].Left, 6);
    EXPECT_EQ(d.descs[1].Top, 5);
    EXPECT_EQ(d.descs[1].Width, 1);
    EXPECT_EQ(d.descs[1].Height, 1);
    EXPECT_EQ(d.controls[0].DisposalMode, DISPOSE_DO_NOT);
    EXPECT_EQ(d.controls[1].DisposalMode, DISPOSE_DO_NOT);
    EXPECT_TRUE(d.frames[1].pixels == TopDown(*after));
}

TEST(Sequencer, AStillLongerThanOneDelayCanSayIsCarriedByFramesThatChangeNothing)
{
    const auto a = Flat(5, 5, 1), b = Flat(5, 5, 2);
    std::vector<const CxImage*> frames = {a.get(), a.get(), b.get()};
    const std::vector<int64_t> times = {0, 80, 1000000};  // 1000 s without a change
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("long.gif"), Sequence(frames, times, true));
    const Decoded d = DecodeWithGiflib(dir.File("long.gif"));
    ASSERT_TRUE(d.ok);
    std::vector<int> delays;
    for (const Shown& s : d.frames) {
        delays.push_back(s.delay);
        if (delays.size() < d.frames.size()) {
            EXPECT_TRUE(s.pixels == TopDown(*a));
        }
    }
    EXPECT_EQ(delays, (std::vector<int>{65535, 100000 - 65535, 8}));
    EXPECT_TRUE(d.frames.back().pixels == TopDown(*b));
}

TEST(Sequencer, UntimedFullFramesKeepTheirOwnDelaysAndAreWrittenAtOnce)
{
    CxImageGIF writer;
    CxMemFile file;
    CxGifSequencer sequencer(&writer, false, 80);
    ASSERT_TRUE(sequencer.Open(&file));
    auto frame = Flat(3, 3, 9);
    frame->SetFrameDelay(22);
    EXPECT_TRUE(sequencer.Add(std::move(frame))) << "handed back: written already";
    EXPECT_GT(file.Data().size(), 800u);
    ASSERT_TRUE(sequencer.Finish());
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("u.gif"), file.Data());
    EXPECT_EQ(DecodeWithGiflib(dir.File("u.gif")).frames.at(0).delay, 22);
}

}  // namespace
