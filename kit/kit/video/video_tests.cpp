// WebM, MP4 and WebP recordings read back through decoders that are not ours
// (ffprobe/ffmpeg, Pillow: tests/support/recording_probe.py): the codec, the
// size, every frame's length and the whole length, the frames against what was
// recorded (PSNR), a cut-off file recovered.
#include "kit/video/videocoder.h"
#include "kit/video/videorecover.h"
#include "kit/video/webpencoder.h"
#include "kit/video/webprecover.h"
#include "kit/video/yuv.h"

#include "kit/iofile.h"
#include "kit/littleendian.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A width x height frame whose pixels fill sets, row by row (blue, green, red, and the
// grab's unused byte).
template <typename Fill>
std::unique_ptr<VideoFrame> MakeFrame(int width, int height, Fill fill)
{
    auto frame = std::make_unique<VideoFrame>();
    frame->width = width;
    frame->height = height;
    frame->bgrx.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            fill(x, y, &frame->bgrx[(static_cast<size_t>(y) * width + x) * 4]);
    return frame;
}

// A smooth picture with fine texture, as a photograph has, panned dx pixels.
std::unique_ptr<VideoFrame> Photo(int width, int height, int dx)
{
    return MakeFrame(width, height, [dx](int x, int y, uint8_t* p) {
        const double u = x + dx, v = y;
        const uint32_t grain = (static_cast<uint32_t>(u) * 2654435761u ^ static_cast<uint32_t>(v) * 40503u) >> 28;
        for (int c = 0; c < 3; ++c) {
            const double value = 120 + 70 * std::sin(u / (15.0 + 4 * c)) * std::cos(v / 21.0) +
                                 40 * std::sin((u + v) / (37.0 + c)) + grain;
            p[c] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, value))));
        }
        p[3] = 0x5A;  // the grab's unused byte: never read as alpha
    });
}

// The frame as RGB rows, as the probe's decoders give them.
std::vector<uint8_t> Rgb(const VideoFrame& frame)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(frame.bgrx.size() / 4 * 3);
    for (size_t i = 0; i < frame.bgrx.size(); i += 4) {
        rgb.push_back(frame.bgrx[i + 2]);
        rgb.push_back(frame.bgrx[i + 1]);
        rgb.push_back(frame.bgrx[i]);
    }
    return rgb;
}

struct Probe {
    std::string json;
    bool ok = false;
    // The number after "key": in the JSON, or -1.
    double Number(const std::string& key) const
    {
        const size_t at = json.find("\"" + key + "\": ");
        return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 4);
    }
    std::string Text(const std::string& key) const
    {
        const size_t at = json.find("\"" + key + "\": \"");
        if (at == std::string::npos)
            return {};
        const size_t start = at + key.size() + 5;
        return json.substr(start, json.find('"', start) - start);
    }
    std::vector<double> List(const std::string& key) const
    {
        std::vector<double> values;
        size_t at = json.find("\"" + key + "\": [");
        if (at == std::string::npos)
            return values;
        at += key.size() + 5;
        const size_t end = json.find(']', at);
        while (at < end) {
            char* next = nullptr;
            const double value = std::strtod(json.c_str() + at, &next);
            if (next == json.c_str() + at)
                break;
            values.push_back(value);
            at = static_cast<size_t>(next - json.c_str()) + 1;
        }
        return values;
    }
};

#ifdef _WIN32
// Under Wine the probe is still Debian's python3 and ffprobe: Wine starts a Linux
// program given its path, which is handed Linux paths.
std::string UnixPath(const std::string& path)
{
    using Convert = char*(CDECL*)(LPCWSTR);
    const auto convert =
        reinterpret_cast<Convert>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!convert)
        return {};
    const std::wstring wide(path.begin(), path.end());
    char* unix = convert(wide.c_str());
    if (!unix)
        return {};
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

Probe ProbeFile(const std::string& path, const std::string& reference = {})
{
    Probe probe;
    const std::string out = path + ".json";
    std::string command = std::string("python3 ") + TARNWICK_RECORDING_PROBE + " \"" + UnixPath(path) + "\"";
    if (!reference.empty())
        command += " \"" + UnixPath(reference) + "\"";
    command += " --out \"" + UnixPath(out) + "\"";
    std::wstring line(command.begin(), command.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(L"Z:\\usr\\bin\\python3", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        probe.json = "the probe did not start (not under Wine?)";
        return probe;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine signals a Linux program's handle at once and gives no exit status: the probe's
    // JSON, renamed into place whole, says that it ended and how it went.
    for (int waited = 0; waited < 600 && GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited)
        Sleep(500);
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(out);
    probe.json.assign(bytes.begin(), bytes.end());
    probe.ok = !probe.json.empty() && probe.json.find("\"error\"") == std::string::npos;
    return probe;
}
#else
Probe ProbeFile(const std::string& path, const std::string& reference = {})
{
    Probe probe;
    std::string command = std::string("/usr/bin/python3 ") + TARNWICK_RECORDING_PROBE + " '" + path + "'";
    if (!reference.empty())
        command += " '" + reference + "'";
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return probe;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        probe.json.append(buffer, n);
    probe.ok = pclose(pipe) == 0;
    return probe;
}
#endif

// Codes frames (each with its time) through the coding thread into path; the
// frames' length goes to the file as the recording's clock says.
CxVideoCoder::Result Record(VideoFormat format, const std::string& path,
                            std::vector<std::pair<std::unique_ptr<VideoFrame>, int64_t>>& frames)
{
    CxIOFile file;
    EXPECT_TRUE(file.Open(path.c_str(), "w+b"));
    CxVideoCoder coder(format, &file, 4, 80);
    EXPECT_TRUE(coder.Start([&](bool) { return file.Close() ? 0 : 5; }, nullptr));
    // A frame is refused while the coder is full (its room shrinks once the first frame
    // is written, so room seen a moment before is no promise): offered again.
    for (auto& [frame, ms] : frames) {
        while (!coder.Add(std::make_unique<VideoFrame>(*frame), ms) && !coder.Failed())
            std::this_thread::yield();
    }
    coder.Finish();
    return coder.Wait();
}

struct FormatCase {
    VideoFormat format;
    const char* ext;
    const char* codec;
};

class VideoFile : public ::testing::TestWithParam<FormatCase> {
protected:
    testsupport::TempDir m_dir;
};

// MP4 on Windows needs the system's H.264 encoder (Wine has none); the test of that
// is the Windows end-to-end one, which also sees WebM and WebP offered.
#define SKIP_UNLESS_AVAILABLE(format)                                                       \
    if (!VideoFormatAvailable(format))                                                      \
    GTEST_SKIP() << VideoFormatName(format) << ": no encoder on this system"

TEST_P(VideoFile, FramesAndLengthsAreWhatTheScreenShowedAndWhen)
{
    const FormatCase c = GetParam();
    SKIP_UNLESS_AVAILABLE(c.format);
    const int w = 160, h = 96;
    // Twelve ticks of a panned picture, three ticks of the same screen, a late tick with a
    // new one: the unchanged ticks lengthen the frame before them.
    std::vector<std::pair<std::unique_ptr<VideoFrame>, int64_t>> frames;
    std::vector<uint8_t> reference;
    const int64_t start = 5000;  // the recording's clock does not start at 0
    for (int i = 0; i < 12; ++i) {
        frames.emplace_back(Photo(w, h, 3 * i), start + 80 * i);
        const std::vector<uint8_t> rgb = Rgb(*frames.back().first);
        reference.insert(reference.end(), rgb.begin(), rgb.end());
    }
    for (int i = 12; i < 15; ++i)
        frames.emplace_back(Photo(w, h, 33), start + 80 * i);
    frames.emplace_back(Photo(w, h, 90), start + 1500);
    const std::vector<uint8_t> last = Rgb(*frames.back().first);
    reference.insert(reference.end(), last.begin(), last.end());

    const std::string path = m_dir.File(std::string("clip") + c.ext);
    const std::string refPath = m_dir.File("reference.rgb");
    testsupport::WriteFileBytes(refPath, reference);
    const CxVideoCoder::Result result = Record(c.format, path, frames);
    ASSERT_TRUE(result.written) << result.reason;
    EXPECT_EQ(result.frames, 13);

    const Probe probe = ProbeFile(path, refPath);
    ASSERT_TRUE(probe.ok) << probe.json;
    EXPECT_EQ(probe.Text("codec"), c.codec) << probe.json;
    EXPECT_EQ(probe.Number("width"), w);
    EXPECT_EQ(probe.Number("height"), h);
    EXPECT_EQ(probe.Number("frames"), 13) << probe.json;
    // The last frame lasts one tick: 1500 + 80 ms in all.
    EXPECT_NEAR(probe.Number("duration_ms"), 1580, 1) << probe.json;
    std::vector<double> lengths = probe.List("durations_ms");
    ASSERT_EQ(lengths.size(), 13u) << probe.json;
    for (size_t i = 0; i < 11; ++i)
        EXPECT_NEAR(lengths[i], 80, 1) << i;
    EXPECT_NEAR(lengths[11], 620, 1) << "the unchanged ticks lengthen the frame before them";
    EXPECT_NEAR(lengths[12], 80, 1);
    EXPECT_EQ(probe.Text("decoder_errors"), "");
    const std::vector<double> psnr = probe.List("psnr");
    ASSERT_EQ(psnr.size(), 13u) << probe.json;
    for (size_t i = 0; i < psnr.size(); ++i)
        EXPECT_GE(psnr[i], 35.0) << "frame " << i << ": " << probe.json;
}

TEST_P(VideoFile, AScreenThatDoesNotChangeIsOneFrameAsLongAsTheRecording)
{
    const FormatCase c = GetParam();
    SKIP_UNLESS_AVAILABLE(c.format);
    std::vector<std::pair<std::unique_ptr<VideoFrame>, int64_t>> one, many;
    one.emplace_back(Photo(64, 48, 0), 0);
    for (int i = 0; i < 50; ++i)
        many.emplace_back(Photo(64, 48, 0), 80 * i);
    const std::string onePath = m_dir.File(std::string("one") + c.ext);
    const std::string manyPath = m_dir.File(std::string("many") + c.ext);
    ASSERT_TRUE(Record(c.format, onePath, one).written);
    ASSERT_TRUE(Record(c.format, manyPath, many).written);
    const Probe probe = ProbeFile(manyPath);
    ASSERT_TRUE(probe.ok) << probe.json;
    // The unchanged screen is coded again once a second (at 0, 1040, 2080, 3120 ms), each a
    // few bytes, so that a crash loses at most a second.
    EXPECT_EQ(probe.Number("frames"), 4) << probe.json;
    EXPECT_NEAR(probe.Number("duration_ms"), 4000, 1) << probe.json;
    // The 49 unchanged ticks together cost less than the one frame (three keep-alive frames,
    // which refine the picture a little, and their fragments).
    EXPECT_LT(testsupport::FileSize(manyPath), 2 * testsupport::FileSize(onePath));
    const Probe single = ProbeFile(onePath);
    EXPECT_NEAR(single.Number("duration_ms"), 80, 1) << single.json;
    // Every frame still shows the one screen.
    const std::string refPath = m_dir.File("one.rgb");
    std::vector<uint8_t> reference = Rgb(*Photo(64, 48, 0));
    const std::vector<uint8_t> once = reference;
    for (int i = 1; i < 4; ++i)
        reference.insert(reference.end(), once.begin(), once.end());
    testsupport::WriteFileBytes(refPath, reference);
    for (const double psnr : ProbeFile(manyPath, refPath).List("psnr"))
        EXPECT_GE(psnr, 35.0);
}

// The hardest photo for 4:2:0, panned 4 pixels a tick: independent grain of +-8 on
// each channel of each pixel, which chroma at half resolution cannot carry.
std::unique_ptr<VideoFrame> GrainyPhoto(int width, int height, int dx)
{
    return MakeFrame(width, height, [=](int x, int y, uint8_t* p) {
        const int u = x + dx;
        const int base[3] = {u * 255 / (2 * width), y * 255 / height, (u + y) * 255 / (2 * width + height)};
        for (int c = 0; c < 3; ++c) {
            uint32_t grain = static_cast<uint32_t>(u) * 2654435761u ^ static_cast<uint32_t>(y * 3 + c) * 40503u;
            grain = (grain ^ (grain >> 15)) * 2246822519u;
            p[2 - c] = static_cast<uint8_t>(std::clamp(base[c] + static_cast<int>((grain >> 16) % 17) - 8, 0, 255));
        }
        p[3] = 0;
    });
}

// WebM and MP4, which take the grab through our own conversion (libwebp converts itself).
class OwnConversion : public VideoFile {};

TEST_P(OwnConversion, AGrainyPhotoPannedKeepsWhatFourTwoZeroCanHold)
{
    const FormatCase c = GetParam();
    SKIP_UNLESS_AVAILABLE(c.format);
    std::vector<std::pair<std::unique_ptr<VideoFrame>, int64_t>> frames;
    std::vector<uint8_t> reference;
    for (int i = 0; i < 6; ++i) {
        frames.emplace_back(GrainyPhoto(320, 192, 4 * i), 80 * i);
        const std::vector<uint8_t> rgb = Rgb(*frames.back().first);
        reference.insert(reference.end(), rgb.begin(), rgb.end());
    }
    const std::string path = m_dir.File(std::string("grain") + c.ext);
    const std::string refPath = m_dir.File("grain.rgb");
    testsupport::WriteFileBytes(refPath, reference);
    const CxVideoCoder::Result result = Record(c.format, path, frames);
    ASSERT_TRUE(result.written) << result.reason;
    const Probe probe = ProbeFile(path, refPath);
    ASSERT_TRUE(probe.ok) << probe.json;
    const std::vector<double> psnr = probe.List("psnr");
    ASSERT_EQ(psnr.size(), 6u) << probe.json;
    // VP9 at its realtime speed loses a little more of moving grain with each frame
    // after the key frame: 34.7 dB by the sixth (34.3 with plain luma).
    const double least = c.format == VideoFormat::WEBM ? 34.5 : 35.0;
    for (size_t i = 0; i < psnr.size(); ++i)
        EXPECT_GE(psnr[i], least) << "frame " << i << ": " << probe.json;
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnConversion,
                         ::testing::Values(FormatCase{VideoFormat::WEBM, ".webm", "vp9"},
                                           FormatCase{VideoFormat::MP4, ".mp4", "h264"}),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

INSTANTIATE_TEST_SUITE_P(Formats, VideoFile,
                         ::testing::Values(FormatCase{VideoFormat::WEBM, ".webm", "vp9"},
                                           FormatCase{VideoFormat::MP4, ".mp4", "h264"},
                                           FormatCase{VideoFormat::WEBP, ".webp", "webp"}),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

class CutOff : public ::testing::TestWithParam<FormatCase> {
protected:
    testsupport::TempDir m_dir;
};

// A crash leaves the file as far as it was written; what it holds whole comes back
// as a file that plays.
TEST_P(CutOff, WhatTheFileHoldsWholeIsRecoveredIntoAFileThatPlays)
{
    const FormatCase c = GetParam();
    SKIP_UNLESS_AVAILABLE(c.format);
    std::vector<std::pair<std::unique_ptr<VideoFrame>, int64_t>> frames;
    for (int i = 0; i < 50; ++i)
        frames.emplace_back(Photo(128, 80, 2 * i), 80 * i);
    const std::string whole = m_dir.File(std::string("whole") + c.ext);
    ASSERT_TRUE(Record(c.format, whole, frames).written);
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(whole);
    bytes.resize(bytes.size() * 7 / 10);
    const std::string cut = m_dir.File("cut");
    testsupport::WriteFileBytes(cut, bytes);

    const std::string recovered = m_dir.File(std::string("recovered") + c.ext);
    int count = 0;
    ASSERT_EQ(RecoverVideoFile(cut.c_str(), recovered.c_str(), &count), 0);
    EXPECT_GE(count, 10);
    EXPECT_LT(count, 50);
    const Probe probe = ProbeFile(recovered);
    ASSERT_TRUE(probe.ok) << probe.json;
    EXPECT_EQ(probe.Text("codec"), c.codec);
    EXPECT_EQ(probe.Number("frames"), count) << probe.json;
    EXPECT_NEAR(probe.Number("duration_ms"), 80.0 * count, 81) << probe.json;
    EXPECT_EQ(probe.Text("decoder_errors"), "") << probe.json;

    // Never over a file; and a file with no frame in it gives nothing.
    EXPECT_EQ(RecoverVideoFile(cut.c_str(), recovered.c_str(), &count), EEXIST);
    testsupport::WriteFileBytes(m_dir.File("empty"), {});
    EXPECT_EQ(RecoverVideoFile(m_dir.File("empty").c_str(), m_dir.File(std::string("none") + c.ext).c_str(), &count),
              EINVAL);
    EXPECT_FALSE(testsupport::FileExists(m_dir.File(std::string("none") + c.ext)));
}

INSTANTIATE_TEST_SUITE_P(Formats, CutOff,
                         ::testing::Values(FormatCase{VideoFormat::WEBM, ".webm", "vp9"},
                                           FormatCase{VideoFormat::MP4, ".mp4", "h264"},
                                           FormatCase{VideoFormat::WEBP, ".webp", "webp"}),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

// Where each ANMF chunk of a WebP ends, read from the chunks' own sizes.
std::vector<size_t> AnmfEnds(const std::vector<uint8_t>& bytes)
{
    std::vector<size_t> ends;
    for (size_t at = WEBP_HEADER_BYTES; at + 8 <= bytes.size() && std::memcmp(&bytes[at], "ANMF", 4) == 0;) {
        at += 8 + GetLE32(&bytes[at + 4]);
        ends.push_back(at);
    }
    return ends;
}

// The first screen; a black block over x 21-36, y 13-30 (its corner on odd
// coordinates; no pixel of the photo is black); the same again (the once-a-second
// tick of an unchanged screen); two small black squares far apart, whose rectangle
// holds whole 8 x 8 blocks that did not change.
TEST(WebpFile, TheHeaderAndEachFramesFieldsAreWhereTheContainerPutsThem)
{
    testsupport::TempDir dir;
    const int w = 64, h = 48;
    const std::unique_ptr<VideoFrame> first = Photo(w, h, 0);
    std::unique_ptr<VideoFrame> changed = Photo(w, h, 0);
    for (int y = 13; y <= 30; ++y)
        for (int x = 21; x <= 36; ++x)
            std::memset(&changed->bgrx[(static_cast<size_t>(y) * w + x) * 4], 0, 3);
    std::unique_ptr<VideoFrame> squares = std::make_unique<VideoFrame>(*changed);
    for (int y = 2; y <= 45; ++y)
        for (int x = 2; x <= 57; ++x)
            if ((x <= 5 && y <= 5) || (x >= 50 && y >= 40))
                std::memset(&squares->bgrx[(static_cast<size_t>(y) * w + x) * 4], 0, 3);
    const std::string path = dir.File("fields.webp");
    {
        CxIOFile file;
        ASSERT_TRUE(file.Open(path.c_str(), "w+b"));
        CxWebpEncoder encoder;
        ASSERT_TRUE(encoder.Open(&file, w, h));
        ASSERT_TRUE(encoder.Add(first->bgrx.data(), w * 4, 0));
        ASSERT_TRUE(encoder.Add(changed->bgrx.data(), w * 4, 80));
        ASSERT_TRUE(encoder.Add(changed->bgrx.data(), w * 4, 200));
        ASSERT_TRUE(encoder.Add(squares->bgrx.data(), w * 4, 300));
        ASSERT_TRUE(encoder.Finish(1000)) << encoder.LastError();
        EXPECT_EQ(encoder.Frames(), 4);
        ASSERT_TRUE(file.Close());
    }
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    ASSERT_GT(bytes.size(), WEBP_HEADER_BYTES);
    // RIFF (the file's size less 8), VP8X (animation and alpha; the canvas's width and
    // height less one), ANIM (background opaque black as B G R A, played once).
    std::vector<uint8_t> header = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P',  // file header
                                   'V', 'P', '8', 'X', 10, 0, 0, 0, 0x12, 0, 0, 0,    // flags, reserved
                                   63, 0, 0, 47, 0, 0,                                // canvas
                                   'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0xFF, 1, 0};
    PutLE32(&header[4], static_cast<uint32_t>(bytes.size() - 8));
    ASSERT_EQ(header.size(), WEBP_HEADER_BYTES);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + WEBP_HEADER_BYTES), header);

    // Each frame: x and y halved, width and height less one, duration, flags (no disposal:
    // the decoder keeps the rest of the canvas; blending only where the frame has
    // transparent blocks), then the frame's own chunks. The block's rectangle widened to
    // even x and y: 20-36, 12-30; every 8 x 8 block of it holds a changed pixel, so it is
    // opaque. The squares' rectangle, 2-57 x 2-45, is mostly unchanged blocks: an alpha
    // chunk, blended.
    struct Fields {
        uint32_t halfX, halfY, widthLess1, heightLess1, durationMs;
        uint8_t flags;
        const char* chunk;
    };
    const Fields expected[] = {{0, 0, 63, 47, 80, 0x02, "VP8 "},
                               {10, 6, 16, 18, 120, 0x02, "VP8 "},
                               {0, 0, 0, 0, 100, 0x02, "VP8L"},
                               {1, 1, 55, 43, 700, 0x00, "ALPH"}};
    size_t at = WEBP_HEADER_BYTES;
    for (const Fields& e : expected) {
        ASSERT_LE(at + 32, bytes.size());
        const uint8_t* chunk = &bytes[at];
        EXPECT_EQ(std::string(chunk, chunk + 4), "ANMF");
        const uint32_t size = GetLE32(chunk + 4);
        EXPECT_EQ(GetLE24(chunk + 8), e.halfX);
        EXPECT_EQ(GetLE24(chunk + 11), e.halfY);
        EXPECT_EQ(GetLE24(chunk + 14), e.widthLess1);
        EXPECT_EQ(GetLE24(chunk + 17), e.heightLess1);
        EXPECT_EQ(GetLE24(chunk + 20), e.durationMs);
        EXPECT_EQ(chunk[23], e.flags);
        EXPECT_EQ(std::string(chunk + 24, chunk + 28), e.chunk);
        // The frame's chunks (ALPH, VP8) fill the ANMF, each padded to even.
        size_t inside = 16;
        while (inside < size) {
            const uint32_t inner = GetLE32(chunk + 8 + inside + 4);
            inside += 8 + inner + inner % 2;
        }
        EXPECT_EQ(inside, size);
        at += 8 + size;
    }
    EXPECT_EQ(at, bytes.size()) << "nothing after the last frame";

    // libwebp's demuxer and Pillow read the same, and the frames show the screens.
    std::vector<uint8_t> reference;
    for (const VideoFrame* frame : {first.get(), changed.get(), changed.get(), squares.get()}) {
        const std::vector<uint8_t> rgb = Rgb(*frame);
        reference.insert(reference.end(), rgb.begin(), rgb.end());
    }
    const std::string refPath = dir.File("fields.rgb");
    testsupport::WriteFileBytes(refPath, reference);
    const Probe probe = ProbeFile(path, refPath);
    ASSERT_TRUE(probe.ok) << probe.json;
    EXPECT_EQ(probe.Number("width"), w);
    EXPECT_EQ(probe.Number("height"), h);
    EXPECT_EQ(probe.List("durations_ms"), (std::vector<double>{80, 120, 100, 700})) << probe.json;
    EXPECT_EQ(probe.List("x_offsets"), (std::vector<double>{0, 20, 0, 2})) << probe.json;
    EXPECT_EQ(probe.List("y_offsets"), (std::vector<double>{0, 12, 0, 2})) << probe.json;
    EXPECT_EQ(probe.List("frame_widths"), (std::vector<double>{64, 17, 1, 56})) << probe.json;
    EXPECT_EQ(probe.List("frame_heights"), (std::vector<double>{48, 19, 1, 44})) << probe.json;
    EXPECT_EQ(probe.List("blends"), (std::vector<double>{0, 0, 0, 1})) << probe.json;
    EXPECT_EQ(probe.List("disposals"), (std::vector<double>{0, 0, 0, 0})) << probe.json;
    EXPECT_EQ(probe.List("lossless"), (std::vector<double>{0, 0, 1, 0})) << probe.json;
    const std::vector<double> psnr = probe.List("psnr");
    ASSERT_EQ(psnr.size(), 4u) << probe.json;
    for (size_t i = 0; i < psnr.size(); ++i)
        EXPECT_GE(psnr[i], 35.0) << "frame " << i << ": " << probe.json;
}

// Every pixel moves in every frame: each frame reaches the file when the next one comes,
// and what the encoder holds stays one frame's pixels and one coded frame, while the
// file grows well past that.
TEST(WebpFile, EachFrameIsInTheFileWhenTheNextComesAndTheEncoderHoldsNoMoreThanOne)
{
    const int w = 160, h = 96;
    testsupport::TempDir dir;
    const std::string path = dir.File("growing.webp");
    CxIOFile file;
    ASSERT_TRUE(file.Open(path.c_str(), "w+b"));
    CxWebpEncoder encoder;
    ASSERT_TRUE(encoder.Open(&file, w, h));
    const int count = 600;
    std::vector<size_t> held;
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<VideoFrame> frame = Photo(w, h, 3 * i);
        ASSERT_TRUE(encoder.Add(frame->bgrx.data(), w * 4, 80 * i)) << encoder.LastError();
        held.push_back(encoder.HeldBytes());
        // Read by another handle, as after a kill: nothing may wait in the writer's buffer.
        CxIOFile reader;
        ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
        int whole = -1;
        CompleteWebpLength(reader, &whole);
        ASSERT_EQ(whole, i) << "the frames before this one, whole";
    }
    ASSERT_TRUE(encoder.Finish(80 * count));
    ASSERT_TRUE(file.Close());
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    const std::vector<size_t> ends = AnmfEnds(bytes);
    ASSERT_EQ(ends.size(), static_cast<size_t>(count));
    size_t largest = ends[0] - WEBP_HEADER_BYTES;
    for (size_t i = 1; i < ends.size(); ++i)
        largest = std::max(largest, ends[i] - ends[i - 1]);
    // One frame's pixels twice (as it is, and as coded) and one coded frame (its buffer's
    // room at most twice the largest).
    const size_t bound = 2 * static_cast<size_t>(w) * h * 4 + 2 * largest;
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_LE(held[i], bound) << "after frame " << i;
    // The positive control of the bound: keeping the coded frames would pass it.
    EXPECT_GT(bytes.size(), 3 * bound);
}

// A recording cut anywhere: inside the header, inside a frame's chunk, just after one,
// with the zeros a power cut can leave after the end. What comes back holds the frames
// written whole, byte for byte with the RIFF size set, and plays.
struct CutCase {
    const char* name;
    int afterFrames;  // the cut is after this many whole chunks (-1: inside the header)...
    int plusBytes;    // ...and this many bytes further
    size_t zeros;     // zeros after the cut
    int frames;       // frames recovered; 0: EINVAL, no file
};

class WebpCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(WebpCut, TheFramesWrittenWholeComeBackAndPlay)
{
    const CutCase c = GetParam();
    testsupport::TempDir dir;
    const int w = 96, h = 64, count = 6;
    CxMemFile file;
    CxWebpEncoder encoder;
    ASSERT_TRUE(encoder.Open(&file, w, h));
    std::vector<uint8_t> reference;
    for (int i = 0; i < count; ++i) {
        // The fifth: the fourth with two black squares far apart (a frame with an alpha chunk).
        std::unique_ptr<VideoFrame> frame = Photo(w, h, 5 * (i == 4 ? 3 : i));
        if (i == 4)
            for (const int corner : {2, 80})
                for (int y = corner / 2; y < corner / 2 + 6; ++y)
                    std::memset(&frame->bgrx[(static_cast<size_t>(y) * w + corner) * 4], 0, 6 * 4);
        ASSERT_TRUE(encoder.Add(frame->bgrx.data(), w * 4, 80 * i));
        const std::vector<uint8_t> rgb = Rgb(*frame);
        reference.insert(reference.end(), rgb.begin(), rgb.end());
    }
    ASSERT_TRUE(encoder.Finish(80 * count));
    const std::vector<uint8_t>& whole = file.Data();
    const std::vector<size_t> ends = AnmfEnds(whole);
    ASSERT_EQ(ends.size(), static_cast<size_t>(count));
    ASSERT_EQ(std::memcmp(&whole[ends[3] + 24], "ALPH", 4), 0) << "the fifth frame has its alpha";
    const size_t at = (c.afterFrames < 0 ? 0 : c.afterFrames == 0 ? WEBP_HEADER_BYTES : ends[c.afterFrames - 1]) +
                      c.plusBytes;
    ASSERT_LE(at, whole.size());
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + at);
    cut.resize(cut.size() + c.zeros, 0);
    const std::string cutPath = dir.File("cut"), to = dir.File("recovered.webp");
    testsupport::WriteFileBytes(cutPath, cut);

    int frames = -1;
    const int result = RecoverVideoFile(cutPath.c_str(), to.c_str(), &frames);
    if (c.frames == 0) {
        EXPECT_EQ(result, EINVAL) << "no whole frame: as for a WebM or MP4";
        EXPECT_FALSE(testsupport::FileExists(to));
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(frames, c.frames);
    std::vector<uint8_t> expected(whole.begin(), whole.begin() + ends[c.frames - 1]);
    PutLE32(&expected[4], static_cast<uint32_t>(expected.size() - 8));
    EXPECT_EQ(testsupport::ReadFileBytes(to), expected);
    const std::string refPath = dir.File("reference.rgb");
    testsupport::WriteFileBytes(refPath, reference);
    const Probe probe = ProbeFile(to, refPath);
    ASSERT_TRUE(probe.ok) << probe.json;
    EXPECT_EQ(probe.Number("frames"), c.frames) << probe.json;
    EXPECT_EQ(probe.List("durations_ms"), std::vector<double>(c.frames, 80)) << probe.json;
    const std::vector<double> psnr = probe.List("psnr");
    ASSERT_EQ(psnr.size(), static_cast<size_t>(c.frames)) << probe.json;
    for (size_t i = 0; i < psnr.size(); ++i)
        EXPECT_GE(psnr[i], 35.0) << "frame " << i << ": " << probe.json;
    EXPECT_EQ(RecoverVideoFile(cutPath.c_str(), to.c_str(), &frames), EEXIST) << "never over a file";
}

INSTANTIATE_TEST_SUITE_P(Cuts, WebpCut,
                         ::testing::Values(CutCase{"inside_the_header", -1, 20, 0, 0},
                                           CutCase{"after_the_header", 0, 0, 0, 0},
                                           CutCase{"inside_the_first_frames_fields", 0, 13, 0, 0},
                                           CutCase{"a_byte_short_of_the_first_frame", 1, -1, 0, 0},
                                           CutCase{"after_the_first_frame", 1, 0, 0, 1},
                                           CutCase{"inside_the_second_frames_data", 1, 40, 0, 1},
                                           CutCase{"after_the_third_frame", 3, 0, 0, 3},
                                           CutCase{"zeros_after_the_third_frame", 3, 0, 4096, 3},
                                           CutCase{"inside_the_alpha_of_the_fifth_frame", 4, 30, 0, 4},
                                           CutCase{"inside_the_last_frames_header", 5, 6, 0, 5},
                                           CutCase{"the_whole_file", 6, 0, 0, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// A busy machine's ticks outrun the coder: the frames it is through with come back for
// reuse, not one only, so that no tick makes a new frame once the queue has been this deep.
TEST(VideoCoder, FramesItIsThroughWithAreKeptForReuseUpToItsDepth)
{
    testsupport::TempDir dir;
    CxIOFile file;
    ASSERT_TRUE(file.Open(dir.File("clip.webp").c_str(), "w+b"));
    const size_t depth = 4;
    CxVideoCoder coder(VideoFormat::WEBP, &file, depth, 80);
    std::atomic<int> coded{0};
    ASSERT_TRUE(coder.Start([&](bool) { return file.Close() ? 0 : 5; }, nullptr, [&] { ++coded; }));
    // Seven different frames, none taken back until all are coded.
    for (int i = 0; i < 7; ++i) {
        while (!coder.Add(Photo(64, 48, 5 * i), 80 * i))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int waited = 0; coded.load() < 7 && waited < 60000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(coded.load(), 7);
    // Six are done with (the seventh is kept to compare the next with): four come back, as
    // deep as the queue; the last is handed back just after it was written.
    std::vector<std::unique_ptr<VideoFrame>> spares;
    for (int waited = 0; spares.size() < depth && waited < 10000; ++waited) {
        if (std::unique_ptr<VideoFrame> spare = coder.TakeSpare())
            spares.push_back(std::move(spare));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(spares.size(), depth);
    EXPECT_FALSE(coder.TakeSpare()) << "no more than the queue's depth is kept";
    for (const auto& spare : spares)
        EXPECT_EQ(spare->bgrx.size(), 64u * 48u * 4u) << "a frame's memory, ready for the next";
    coder.Finish();
    EXPECT_TRUE(coder.Wait().written);
}

// The encoder's start and first key frame outlast the queue's depth of ticks at 1080p:
// until the coder has caught up once the queue holds twice its depth, then its depth.
TEST(VideoCoder, TheQueueHoldsTwiceItsDepthUntilTheCoderHasCaughtUp)
{
    testsupport::TempDir dir;
    CxIOFile file;
    ASSERT_TRUE(file.Open(dir.File("clip.webm").c_str(), "w+b"));
    const size_t depth = 3;
    CxVideoCoder coder(VideoFormat::WEBM, &file, depth, 80);
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<int> written{0};
    // Each frame's write waits while the test holds the gate: the first stands for an
    // encoder still starting, the later ones for a busy coder.
    ASSERT_TRUE(coder.Start([&](bool) { return file.Close() ? 0 : 5; }, nullptr, [&] {
        std::lock_guard<std::mutex> wait(gate);
        ++written;
    }));
    int taken = 0;
    for (int i = 0; i < 10; ++i)
        taken += coder.Add(Photo(64, 48, 5 * i), 80 * i) ? 1 : 0;
    EXPECT_EQ(taken, static_cast<int>(2 * depth));
    EXPECT_FALSE(coder.HasRoom());
    held.unlock();
    for (int waited = 0; written.load() < taken && waited < 60000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(written.load(), taken);
    for (int waited = 0; coder.Held() > 0 && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Caught up: the coder is through with every frame, and takes its depth, no more.
    held.lock();
    int more = 0;
    for (int i = 10; i < 20; ++i)
        more += coder.Add(Photo(64, 48, 5 * i), 80 * i) ? 1 : 0;
    EXPECT_EQ(more, static_cast<int>(depth));
    held.unlock();
    coder.Finish();
    EXPECT_TRUE(coder.Wait().written);
    EXPECT_EQ(coder.MostHeld(), 2 * depth);
}

// The conversion every WebM and MP4 frame goes through, against BT.709's studio-range
// values for pure colours (the tables players decode by).
struct YuvCase {
    uint8_t red, green, blue;
    int y, cb, cr;
};

class Yuv : public ::testing::TestWithParam<YuvCase> {};

TEST_P(Yuv, APureColourHasItsBt709StudioValuesEverywhereTheOddSizeIsPadded)
{
    const YuvCase c = GetParam();
    // 5 x 3 pixels, coded as 6 x 4 (H.264's even size) and as 5 x 3 (VP9's own).
    const int w = 5, h = 3;
    std::vector<uint8_t> bgrx(static_cast<size_t>(w) * h * 4 + 8, 0xEE);  // stride: a pixel more
    const size_t stride = (w + 1) * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bgrx[stride * y + 4 * x];
            p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = 0x11;
        }
    for (const auto& [cw, ch] : {std::pair{6, 4}, std::pair{5, 3}}) {
        std::vector<uint8_t> yp(8 * ch, 0), up(4 * 2, 0), vp(4 * 2, 0);
        uint8_t* planes[3] = {yp.data(), up.data(), vp.data()};
        const int lines[3] = {8, 4, 4};
        BgrxToI420(bgrx.data(), stride, w, h, planes, lines, cw, ch);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(yp[8 * y + x], x < cw ? c.y : 0) << cw << "x" << ch << " luma " << x << "," << y;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(up[4 * y + x], x < 3 ? c.cb : 0) << cw << "x" << ch << " Cb " << x << "," << y;
                EXPECT_EQ(vp[4 * y + x], x < 3 ? c.cr : 0) << cw << "x" << ch << " Cr " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, Yuv,
                         ::testing::Values(YuvCase{255, 255, 255, 235, 128, 128}, YuvCase{0, 0, 0, 16, 128, 128},
                                           YuvCase{255, 0, 0, 63, 102, 240}, YuvCase{0, 255, 0, 173, 42, 26},
                                           YuvCase{0, 0, 255, 32, 240, 118}, YuvCase{128, 128, 128, 126, 128, 128}));

TEST(YuvMix, EachChromaSampleIsTheMeanOfItsFourPixelsAndTheLastColumnAndRowRepeat)
{
    // Red over blue in the first two columns, white in the third; coded 4 x 4.
    const int w = 3, h = 3;
    const uint8_t red[4] = {0, 0, 255, 0}, blue[4] = {255, 0, 0, 0}, white[4] = {255, 255, 255, 0};
    std::vector<uint8_t> bgrx(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy(x == 2 ? white : y == 0 ? red : blue, (x == 2 ? white : y == 0 ? red : blue) + 4,
                      &bgrx[(static_cast<size_t>(y) * w + x) * 4]);
    std::vector<uint8_t> yp(16), up(4), vp(4);
    uint8_t* planes[3] = {yp.data(), up.data(), vp.data()};
    const int lines[3] = {4, 2, 2};
    BgrxToI420(bgrx.data(), static_cast<size_t>(w) * 4, w, h, planes, lines, 4, 4);
    // The padding column repeats the last one (the padding row has a chroma row of its own).
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(yp[4 * y + 3], yp[4 * y + 2]) << y;
    // (102 + 102 + 240 + 240) / 4 and (240 + 240 + 118 + 118) / 4 from the exact values;
    // the bottom row's pairs are blue twice (row 2 repeated); the right column white.
    EXPECT_EQ(up, (std::vector<uint8_t>{171, 128, 240, 128}));
    EXPECT_EQ(vp, (std::vector<uint8_t>{179, 128, 118, 128}));
}

}  // namespace

#ifndef _WIN32
// Luma fitted to the chroma as a player spreads it, seen through ffmpeg's own
// conversion back to RGB. Plain BT.709 luma gives 35.6 dB on the grain, 50.0 dB on
// the text and 23.6 dB on the coloured text here (saturated strokes a pixel wide,
// which 4:2:0 smears); the fitted luma keeps clearly more, and no less on colour.
TEST(YuvRoundTrip, WhatAPlayerShowsIsCloserThanPlainLumaGives)
{
    testsupport::TempDir dir;
    // Strokes of dark grey and grey (or, with coloured, also orange and blue) on white,
    // in lines as text is, over a blue band.
    auto text = [](bool coloured) {
        const uint8_t colours[4][3] = {{0x20, 0x20, 0x20}, {0x9A, 0x9A, 0x9A}, {0x10, 0x40, 0xC0}, {0xB0, 0x20, 0x10}};
        uint32_t seed = 3;
        return MakeFrame(320, 192, [&](int x, int y, uint8_t* p) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t* c = colours[((seed >> 12) & 1) + (coloured ? 2 * ((x / 40 + y / 18) % 2) : 0)];
            const uint8_t white[3] = {0xFF, 0xFF, 0xFF}, band[3] = {0xA5, 0x6E, 0x3A};
            if (y >= 160)
                c = band;
            else if (y % 18 >= 10 || (seed >> 8) % 3 != 0)
                c = white;
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 0xFF;
        });
    };
    const struct {
        const char* name;
        std::unique_ptr<VideoFrame> frame;
        double least;
    } cases[] = {{"grain", GrainyPhoto(320, 192, 0), 36.3}, {"text", text(false), 52.0}, {"coloured", text(true), 23.65}};
    for (const auto& c : cases) {
        const int w = c.frame->width, h = c.frame->height;
        std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3 / 2);
        uint8_t* starts[3] = {planes.data(), planes.data() + w * h, planes.data() + w * h * 5 / 4};
        const int lines[3] = {w, w / 2, w / 2};
        BgrxToI420(c.frame->bgrx.data(), static_cast<size_t>(w) * 4, w, h, starts, lines, w, h);
        const std::string in = dir.File(std::string(c.name) + ".yuv"), out = dir.File(std::string(c.name) + ".rgb");
        testsupport::WriteFileBytes(in, planes);
        const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                                    std::to_string(h) + " -i '" + in +
                                    "' -vf scale=in_color_matrix=bt709:in_range=tv -f rawvideo -pix_fmt rgb24 '" +
                                    out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<uint8_t> shown = testsupport::ReadFileBytes(out), rgb = Rgb(*c.frame);
        ASSERT_EQ(shown.size(), rgb.size()) << c.name;
        double squares = 0;
        for (size_t i = 0; i < rgb.size(); ++i)
            squares += (shown[i] - rgb[i]) * (shown[i] - rgb[i]);
        const double psnr = 10 * std::log10(255.0 * 255.0 * static_cast<double>(rgb.size()) / squares);
        EXPECT_GE(psnr, c.least) << c.name;
    }
}
#endif
