// The recording object on its own, without a toolkit: each recording starts from
// its own fresh state, its limits come from its setup, and its file is put in
// place, kept or dropped as its end says.
#include "program/gif/recording.h"

#include "kit/gif/palette.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

CxImage Frame(uint32_t width, uint32_t height, uint8_t index)
{
    CxImage image;
    image.Create(width, height, 8);
    image.SetPalette(FixedPalette256Quads.data(), 256);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.GetBits(y)[x] = static_cast<uint8_t>(index + x % 3);
    image.SetFrameDelay(8);
    return image;
}

FrameStore StorePatiently(screenrecording& recording, const CxImage& frame, int64_t timeMs = -1)
{
    FrameStore result;
    while ((result = recording.Store(frame, timeMs)) == FrameStore::QUEUE_FULL)
        std::this_thread::yield();
    return result;
}

class RecordingObject : public ::testing::Test {
protected:
    screenrecording::Setup SetupFor(const std::string& path, int32_t limit = 100) const
    {
        screenrecording::Setup setup;
        setup.chosenPath = path;
        setup.frameLimit = limit;
        setup.queueDepth = 4;
        setup.frameIntervalMs = 80;
        return setup;
    }
    static std::vector<std::string> NoPlaces(const std::string&) { return {}; }

    testsupport::TempDir m_state;
    testsupport::ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().c_str()};
    testsupport::TempDir m_dir;
    CxImageGIF m_writer;
    CxReplacingFile m_stream;
    int32_t m_frameCount = -7;  // what an earlier recording may have left
};

TEST_F(RecordingObject, ASecondRecordingStartsFromNothingOfTheFirst)
{
    // The first one ends with dropped frames, a wrong-sized frame refused and its
    // end reason set; none of it may reach the second.
    {
        screenrecording first(SetupFor(m_dir.File("a.gif"), 2), m_writer, m_stream, m_frameCount);
        EXPECT_EQ(m_frameCount, 0);
        ASSERT_EQ(first.Open(NoPlaces, nullptr), 0);
        ASSERT_EQ(StorePatiently(first, Frame(4, 3, 0)), FrameStore::STORED);
        EXPECT_EQ(first.Store(Frame(3, 4, 0), -1), FrameStore::SIZE_CHANGED);
        ASSERT_EQ(StorePatiently(first, Frame(4, 3, 9)), FrameStore::LIMIT_REACHED);
        EXPECT_EQ(first.Store(Frame(4, 3, 0), -1), FrameStore::LIST_FULL);
        first.End(RecordingEnd::FRAME_LIMIT);
        EXPECT_TRUE(first.Wait().written);
        EXPECT_EQ(first.EndReason(), RecordingEnd::FRAME_LIMIT);
    }
    EXPECT_EQ(testsupport::ReadGifFile(m_dir.File("a.gif")).frames.size(), 2u);

    screenrecording second(SetupFor(m_dir.File("b.gif"), 2), m_writer, m_stream, m_frameCount);
    EXPECT_EQ(m_frameCount, 0);
    EXPECT_EQ(second.Dropped(), 0);
    EXPECT_EQ(second.EndReason(), RecordingEnd::DONE);
    EXPECT_EQ(second.Store(Frame(3, 4, 0), -1), FrameStore::NOT_RECORDING) << "nothing before Open";
    ASSERT_EQ(second.Open(NoPlaces, nullptr), 0);
    // Another size than the first recording's frames: this recording's first frame sets its own.
    EXPECT_EQ(StorePatiently(second, Frame(3, 4, 0)), FrameStore::STORED);
    EXPECT_EQ(m_frameCount, 1);
    second.End();
    EXPECT_EQ(second.Store(Frame(3, 4, 0), -1), FrameStore::NOT_RECORDING) << "nothing after End";
    EXPECT_TRUE(second.Wait().written);
    const testsupport::GifRead gif = testsupport::ReadGifFile(m_dir.File("b.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 1u);
}

TEST_F(RecordingObject, DroppingARunningRecordingFinishesItsFile)
{
    const std::string path = m_dir.File("dropped.gif");
    {
        screenrecording recording(SetupFor(path), m_writer, m_stream, m_frameCount);
        ASSERT_EQ(recording.Open(NoPlaces, nullptr), 0);
        ASSERT_EQ(StorePatiently(recording, Frame(5, 5, 3)), FrameStore::STORED);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(testsupport::ReadGifFile(path).frames.size(), 1u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"dropped.gif"}) << "no temporary file left";
}

TEST_F(RecordingObject, AWholeRecordingThatCannotTakeItsNameIsKeptAtTheFirstPlaceThatTakesIt)
{
    // The target is a folder's name by the time the file is put in place.
    const std::string target = m_dir.File("busy.gif");
    const std::string place = m_dir.File("busy (kept).gif");
    screenrecording recording(SetupFor(target), m_writer, m_stream, m_frameCount);
    ASSERT_EQ(recording.Open([&](const std::string&) { return std::vector<std::string>{place}; }, nullptr), 0);
    ASSERT_EQ(StorePatiently(recording, Frame(4, 4, 1)), FrameStore::STORED);
    std::filesystem::create_directory(target);
    std::ofstream(target + "/inside") << "x";
    recording.End();
    const RecordingResult result = recording.Wait();
    EXPECT_FALSE(result.written);
    EXPECT_EQ(recording.KeptPath(), place);
    EXPECT_EQ(testsupport::ReadGifFile(place).frames.size(), 1u);
}

}  // namespace
