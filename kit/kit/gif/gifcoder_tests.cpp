// Tests of CxGifCoder: the file is Encode's, the queue stays within its depth whatever the
// stream does, and a failed write, a failed close or no frame at all is told, never hidden.
#include "kit/gif/gifcoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "kit/gif/palette.h"
#include "kit/iofile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pixels come from a generator seeded with seed, so the same seed gives the same frame every time.
// Each value is seed * 10 plus 0 to 6, cut to a byte: seed 2 gives 20 to 26, seed 39 gives 390 to
// 396, stored as 134 to 140. Neighbouring seeds are 10 apart and the band is 7 wide, so no pixel
// keeps its value from one frame to the next and a swapped or lost frame changes the file.
std::unique_ptr<CxImage> NoisyFrame(uint32_t w, uint32_t h, uint32_t seed)
{
    auto img = std::make_unique<CxImage>();
    img->Create(w, h, 8);
    img->SetPalette(FixedPalette256Quads.data(), 256);
    img->SetFrameDelay(22);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            img->GetBits(y)[x] = static_cast<uint8_t>(rng() % 7 + seed * 10);
    return img;
}

// The reference file, coded in one call from all the frames. Loops and disposal must equal those
// the Coder fixture sets, since the tests compare byte for byte. The list borrows the pointers;
// the caller keeps the frames.
Bytes EncodeWhole(const std::vector<std::unique_ptr<CxImage>>& frames)
{
    std::vector<CxImage*> list;
    for (const auto& f : frames)
        list.push_back(f.get());
    CxImageGIF gif;
    gif.SetLoops(1);
    gif.SetDisposalMethod(2);
    CxMemFile mem;
    EXPECT_TRUE(gif.Encode(&mem, list.data(), static_cast<int>(list.size()), false, false));
    return mem.Data();
}

// Holds every write until Open() is called: a disk that stalls.
class StalledFile : public CxMemFile {
public:
    size_t Write(const void* buffer, size_t size, size_t count) override
    {
        {
            // The count goes up before the wait, under the same mutex, so WaitForAWriter cannot
            // miss a writer that got here first. Both sides share one condition variable, hence
            // notify_all.
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            --m_waiting;
        }
        return CxMemFile::Write(buffer, size, count);
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Never set back, so every later write passes straight through.
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until the coding thread is held inside a write.
    void WaitForAWriter()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// Holds the writer outside the test body, so it outlives the coder declared there. The plain
// members are written on the coding thread and need no lock because the tests read them after Wait
// has joined it.
class Coder : public ::testing::Test {
protected:
    Coder()
    {
        m_writer.SetLoops(1);
        m_writer.SetDisposalMethod(2);
    }
    // Starts coder, recording what the close step was told and on which thread the end ran.
    void Start(CxGifCoder& coder, int closeError = 0)
    {
        ASSERT_TRUE(coder.Start(
            [this, closeError](bool written) {
                m_closeCalls++;
                m_closeToldWritten = written;
                // The simulated close error is returned just when all writes succeeded; after a
                // failed write the close reports 0 and the write's own error stays in the result.
                return written ? closeError : 0;
            },
            [this] { m_finishedOn = std::this_thread::get_id(); }, [this] { ++m_framesWritten; }));
    }

    CxImageGIF m_writer;
    int m_closeCalls = 0;
    bool m_closeToldWritten = false;
    std::thread::id m_finishedOn;
    std::atomic<int> m_framesWritten{0};
};

TEST_F(Coder, WritesTheFramesInOrderAsEncodeWouldAndEndsOnItsOwnThread)
{
    std::vector<std::unique_ptr<CxImage>> frames;
    for (uint32_t i = 0; i < 12; ++i)
        frames.push_back(NoisyFrame(57, 31, i));
    // Declared before the coder, so it is destroyed after it: the coder's destructor still
    // finishes and joins a thread that uses the stream.
    CxMemFile file;
    CxGifCoder coder(&m_writer, &file, 3);
    Start(coder);
    for (const auto& f : frames) {
        // A full queue refuses; the test waits as a patient caller would.
        while (!coder.HasRoom())
            std::this_thread::yield();
        // Add takes ownership, so it gets a copy and the original stays for EncodeWhole. It must
        // succeed here: this thread alone adds frames, so the room seen above can only grow.
        ASSERT_TRUE(coder.Add(std::make_unique<CxImage>(*f)));
    }
    coder.Finish();
    const CxGifCoder::Result& result = coder.Wait();
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.reason, "");
    EXPECT_EQ(result.frames, 12);
    EXPECT_EQ(m_framesWritten, 12) << "told after every frame";
    EXPECT_TRUE(coder.Done());
    EXPECT_TRUE(file.Data() == EncodeWhole(frames));
    EXPECT_EQ(m_closeCalls, 1);
    EXPECT_TRUE(m_closeToldWritten);
    // A default id would mean the last step never ran.
    EXPECT_NE(m_finishedOn, std::thread::id());
    EXPECT_NE(m_finishedOn, std::this_thread::get_id());
    // An upper bound, since how full the queue gets depends on how fast the thread codes.
    EXPECT_LE(coder.MostHeld(), 3u);
}

TEST_F(Coder, AStalledStreamFillsTheQueueToItsDepthAndNoFurther)
{
    StalledFile file;
    CxGifCoder coder(&m_writer, &file, 4);
    Start(coder);
    std::vector<std::unique_ptr<CxImage>> kept;
    int taken = 0, refused = 0;
    for (uint32_t i = 0; i < 40; ++i) {
        auto frame = NoisyFrame(16, 16, i);
        // Copied before Add, which consumes the frame even when it refuses it; the copy is dropped
        // again on refusal, so kept matches what the coder took.
        kept.push_back(std::make_unique<CxImage>(*frame));
        if (coder.Add(std::move(frame))) {
            ++taken;
            if (taken == 1)
                file.WaitForAWriter();  // the first frame is being coded, held in its write
        } else {
            kept.pop_back();
            ++refused;
        }
        // The frame held in its write still counts, as m_held falls only after coding. Frames 0 to
        // 3 fill the depth of 4, and the other 36 are refused.
        ASSERT_EQ(coder.HasRoom(), taken < 4) << i;
    }
    EXPECT_EQ(taken, 4) << "one being coded and three waiting";
    EXPECT_EQ(refused, 36);
    EXPECT_EQ(coder.MostHeld(), 4u);

    coder.Finish();
    EXPECT_FALSE(coder.Add(NoisyFrame(16, 16, 99))) << "nothing is taken after Finish";
    // Must come before Wait, which would otherwise join a thread still held in its write. The
    // three queued frames are then coded although Finish was already called.
    file.Open();
    const CxGifCoder::Result& result = coder.Wait();
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.frames, 4);
    EXPECT_TRUE(file.Data() == EncodeWhole(kept)) << "the frames taken, in order";
}

TEST_F(Coder, AFailedWriteIsToldRefusesLaterFramesAndTheCloseHearsOfIt)
{
    CxMemFile file;
    // Noise of seven values needs about 2.8 bits a pixel, so 64 x 64 pixels take some 1.4 KB and
    // the limit is passed by the second frame at the latest.
    file.SetWriteLimit(2000);  // the header and a little more
    CxGifCoder coder(&m_writer, &file, 2);
    Start(coder);
    int taken = 0;
    for (uint32_t i = 0; i < 50 && !coder.Failed(); ++i) {
        // Failed is tested too because HasRoom stays false after a failure, and waiting for room
        // alone would never end.
        while (!coder.HasRoom() && !coder.Failed())
            std::this_thread::yield();
        // Not asserted: the write may fail between the check above and this call, and the refusal
        // then adds 0.
        taken += coder.Add(NoisyFrame(64, 64, i));
    }
    while (!coder.Failed())
        std::this_thread::yield();
    EXPECT_LT(taken, 50);
    EXPECT_FALSE(coder.HasRoom());
    // Finish has not been called yet, so it is the failure that causes this refusal.
    EXPECT_FALSE(coder.Add(NoisyFrame(64, 64, 1)));
    coder.Finish();
    const CxGifCoder::Result& result = coder.Wait();
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, EIO) << "the memory stream sets no errno: EIO stands in";
    EXPECT_EQ(result.reason, std::strerror(EIO));
    EXPECT_EQ(m_closeCalls, 1);
    EXPECT_FALSE(m_closeToldWritten) << "a file with a failed write must not replace anything";
    EXPECT_LT(m_framesWritten, taken) << "the frame that failed is not told as written";
    EXPECT_LE(file.Data().size(), 2000u);
}

TEST_F(Coder, NoFrameIsToldInTheWritersWordsAndWritesNothing)
{
    CxMemFile file;
    CxGifCoder coder(&m_writer, &file, 2);
    Start(coder);
    coder.Finish();
    // The loop in Run ends at once and the sequencer's Finish returns false. With error left at 0,
    // the reason stays the writer's text instead of being replaced by strerror's.
    const CxGifCoder::Result& result = coder.Wait();
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.reason, "multipage GIF, no images!");
    EXPECT_TRUE(file.Data().empty());
    EXPECT_FALSE(m_closeToldWritten);
}

TEST_F(Coder, AFailedCloseMakesTheRecordingUnwritten)
{
    CxMemFile file;
    CxGifCoder coder(&m_writer, &file, 2);
    Start(coder, ENOSPC);
    ASSERT_TRUE(coder.Add(NoisyFrame(8, 8, 1)));
    coder.Finish();
    const CxGifCoder::Result& result = coder.Wait();
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(result.reason, std::strerror(ENOSPC));
    // The close was told of success, then failed itself; Run clears written afterwards.
    EXPECT_TRUE(m_closeToldWritten);
}

TEST_F(Coder, ACodedFrameComesBackForReuseUntilTheEnd)
{
    CxMemFile file;
    CxGifCoder coder(&m_writer, &file, 2);
    Start(coder);
    std::vector<std::unique_ptr<CxImage>> frames;
    frames.push_back(NoisyFrame(9, 7, 1));
    frames.push_back(NoisyFrame(9, 7, 2));
    ASSERT_TRUE(coder.Add(std::make_unique<CxImage>(*frames[0])));
    std::unique_ptr<CxImage> spare;
    // Polls for at least five seconds at most instead of hanging. Finish has to wait until a spare
    // is in hand, because Run keeps none once finishing is set.
    for (int i = 0; i < 5000 && !spare; ++i) {
        spare = coder.TakeSpare();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(spare) << "the first frame, once coded";
    EXPECT_FALSE(coder.TakeSpare()) << "handed out once";
    *spare = *frames[1];
    ASSERT_TRUE(coder.Add(std::move(spare)));
    coder.Finish();
    EXPECT_TRUE(coder.Wait().written);
    EXPECT_TRUE(file.Data() == EncodeWhole(frames));
    EXPECT_FALSE(coder.TakeSpare()) << "nothing is kept after the end";
}

TEST_F(Coder, WithoutAStreamNothingStarts)
{
    CxGifCoder coder(&m_writer, nullptr, 2);
    // The fixture's Start asserts success, so the coder is started directly. Empty callbacks are
    // allowed, as Run checks each before calling it.
    EXPECT_FALSE(coder.Start(nullptr, nullptr));
    EXPECT_STREQ(m_writer.GetLastError(), "invalid file pointer");
    // HasRoom is still true here; Add refuses because no thread is running to take the frame.
    EXPECT_FALSE(coder.Add(NoisyFrame(8, 8, 1)));
}

}  // namespace
