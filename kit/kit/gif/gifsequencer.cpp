// The recording's frames in time, and in the smaller mode only their changes: a frame waits
// for the next one (its delay), then goes to the writer whole, or as the rectangle that
// changed over the frame a decoder shows before it.
#include "kit/gif/gifsequencer.h"

#include <algorithm>
#include <cstring>

namespace {

bool SamePalette(const CxImage& a, const CxImage& b)
{
    return a.GetNumColors() == b.GetNumColors() &&
           std::memcmp(a.GetPalette(), b.GetPalette(), a.GetNumColors() * sizeof(RgbQuad)) == 0;
}

// Two frames whose changes can be coded one over the other.
bool Comparable(const CxImage& a, const CxImage& b)
{
    return a.GetBpp() == 8 && b.GetBpp() == 8 && a.GetWidth() == b.GetWidth() &&
           a.GetHeight() == b.GetHeight() && a.GetPalette() && b.GetPalette() && SamePalette(a, b);
}

bool SamePixels(const CxImage& a, const CxImage& b)
{
    const size_t width = a.GetWidth();
    for (uint32_t r = 0; r < a.GetHeight(); ++r)
        if (std::memcmp(a.GetBits(r), b.GetBits(r), width) != 0)
            return false;
    return true;
}

// The rectangle in which two comparable frames differ, in stored rows (bottom first) and
// columns, inclusive; false when they do not differ.
bool ChangedRect(const CxImage& before, const CxImage& after, uint32_t* left, uint32_t* right,
                 uint32_t* low, uint32_t* high)
{
    const uint32_t width = after.GetWidth();
    bool any = false;
    for (uint32_t r = 0; r < after.GetHeight(); ++r) {
        const uint8_t* a = before.GetBits(r);
        const uint8_t* b = after.GetBits(r);
        // Only the columns outside the rectangle so far need a look.
        if (any && std::memcmp(a, b, *left) == 0 && std::memcmp(a + *right + 1, b + *right + 1, width - *right - 1) == 0) {
            if (std::memcmp(a + *left, b + *left, *right - *left + 1) != 0)
                *high = r;
            continue;
        }
        if (!any && std::memcmp(a, b, width) == 0)
            continue;
        uint32_t x0 = 0;
        while (a[x0] == b[x0])
            ++x0;
        uint32_t x1 = width - 1;
        while (a[x1] == b[x1])
            --x1;
        if (!any) {
            *left = x0;
            *right = x1;
            *low = r;
            any = true;
        } else {
            *left = std::min(*left, x0);
            *right = std::max(*right, x1);
        }
        *high = r;
    }
    return any;
}

}  // namespace

CxGifSequencer::CxGifSequencer(CxImageGIF* writer, bool smaller, uint32_t lastFrameMs)
    : m_writer(writer), m_smaller(smaller), m_lastFrameMs(lastFrameMs)
{
}

bool CxGifSequencer::Open(CxFile* stream)
{
    m_pending.reset();
    m_canvas.reset();
    m_started = false;
    m_shownUntil = 0;
    m_sameUntil = 0;
    m_taken = 0;
    m_written = 0;
    return m_writer->Open(stream, false, m_smaller);
}

std::unique_ptr<CxImage> CxGifSequencer::Add(std::unique_ptr<CxImage> frame, int64_t timeMs)
{
    if (!frame)
        return nullptr;
    const bool timed = timeMs >= 0;
    int64_t time;
    if (!m_started) {
        time = timed ? timeMs : 0;
        m_origin = time;
        m_started = true;
    } else if (timed) {
        time = std::max(timeMs, m_lastTime);
    } else {
        time = m_lastTime + (m_lastTimed ? m_lastFrameMs : int64_t{10} * m_lastOwnDelay);
    }
    m_lastTime = time;
    m_lastTimed = timed;
    m_lastOwnDelay = frame->GetFrameDelay();
    ++m_taken;

    // Full frames that bring their own delay are written at once: nothing later changes them.
    if (!m_smaller && !timed) {
        if (m_pending)
            WritePending(time, false);
        m_pending = std::move(frame);
        WritePending(time + int64_t{10} * m_lastOwnDelay, false);
        return std::move(m_pending);
    }

    // Nothing changed: the frame shown goes on for longer. The full mode would have written
    // this frame as one of its own where it lasts long enough, so it is noted where it began.
    if (m_smaller && m_pending && Comparable(*m_pending, *frame) && SamePixels(*m_pending, *frame)) {
        const uint64_t at = Hundredths(time);
        if (at >= m_sameUntil + GIF_DELAY_MIN)
            m_sameUntil = at;
        return frame;
    }

    std::unique_ptr<CxImage> done;
    if (!m_pending) {
        m_pending = std::move(frame);
        return nullptr;
    }
    if (!WritePending(time, true)) {
        done = std::move(m_pending);  // too short to be shown: its time goes to this frame
    } else if (m_smaller) {
        done = std::move(m_canvas);
        m_canvas = std::move(m_pending);
    } else {
        done = std::move(m_pending);
    }
    m_pending = std::move(frame);
    return done;
}

bool CxGifSequencer::Finish()
{
    if (m_pending)
        WritePending(m_lastTime + (m_lastTimed ? m_lastFrameMs : int64_t{10} * m_lastOwnDelay), false);
    m_pending.reset();
    m_canvas.reset();
    return m_writer->Finish();
}

uint64_t CxGifSequencer::Hundredths(int64_t timeMs) const
{
    return static_cast<uint64_t>(timeMs - m_origin + 5) / 10;
}

bool CxGifSequencer::WritePending(int64_t endMs, bool mayMerge)
{
    uint64_t end = Hundredths(endMs);
    // Where the full mode would have merged the last of the frames alike into the next one.
    if (mayMerge && end < m_sameUntil + GIF_DELAY_MIN)
        end = m_sameUntil;
    const uint64_t length = end > m_shownUntil ? end - m_shownUntil : 0;
    uint32_t delay = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
    // Viewers show a delay under 2 hundredths as 10: ticks that came in a burst would stretch
    // the file. The time not counted here goes to the next frame, so the total stays exact.
    if (mayMerge && delay < GIF_DELAY_MIN)
        return false;
    m_shownUntil += delay;
    m_sameUntil = m_shownUntil;
    CxImage& frame = *m_pending;
    if (!m_smaller) {
        frame.SetFrameDelay(std::min(delay, GIF_DELAY_MAX));
        m_writer->AddFrame(&frame);
        ++m_written;
        return true;
    }
    const uint32_t first = std::min(delay, GIF_DELAY_MAX);
    if (m_canvas && Comparable(*m_canvas, frame)) {
        WriteChange(first);
    } else {
        frame.SetFrameDelay(first);
        frame.SetDisposalMethod(1);  // stays for the next frame to be drawn over
        frame.SetTransIndex(-1);
        frame.SetOffset(0, 0);
        m_writer->AddFrame(&frame);
        ++m_written;
    }
    // Longer than one delay can say: frames that change nothing carry the rest.
    for (delay -= first; delay > 0;) {
        const uint32_t part = std::min(delay, GIF_DELAY_MAX);
        WriteStill(part);
        delay -= part;
    }
    return true;
}

void CxGifSequencer::WriteChange(uint32_t delay)
{
    const CxImage& before = *m_canvas;
    const CxImage& after = *m_pending;
    uint32_t left = 0, right = 0, low = 0, high = 0;
    if (!ChangedRect(before, after, &left, &right, &low, &high)) {
        WriteStill(delay);  // a frame too short to be shown came between two alike
        return;
    }
    const uint32_t width = right - left + 1;
    const uint32_t height = high - low + 1;
    if (m_patch.GetWidth() != width || m_patch.GetHeight() != height || m_patch.GetBpp() != 8)
        m_patch.Create(width, height, 8);
    m_patch.SetPalette(after.GetPalette(), after.GetNumColors());
    m_optional.resize(static_cast<size_t>(width) * height);

    // Which values the changed pixels use (they may not be the transparent index), and how
    // often each value stays as it was.
    bool usedByChange[256] = {};
    uint32_t unchangedCount[256] = {};
    size_t unchanged = 0;
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* a = before.GetBits(low + r) + left;
        const uint8_t* b = after.GetBits(low + r) + left;
        uint8_t* out = m_patch.GetBits(r);
        uint8_t* optional = m_optional.data() + static_cast<size_t>(r) * width;
        std::memcpy(out, b, width);
        for (uint32_t x = 0; x < width; ++x) {
            const bool same = a[x] == b[x];
            optional[x] = same;
            if (same)
                ++unchangedCount[b[x]];
            else
                usedByChange[b[x]] = true;
            unchanged += same;
        }
    }
    // The transparent index: the commonest unchanged value the change does not use, so that
    // most unchanged pixels read the same either way; else any value it does not use.
    int trans = -1;
    uint32_t most = 0;
    for (int v = 0; v < 256; ++v)
        if (!usedByChange[v] && (trans < 0 || unchangedCount[v] > most)) {
            trans = v;
            most = unchangedCount[v];
        }

    m_patch.SetFrameDelay(delay);
    m_patch.SetDisposalMethod(1);
    m_patch.SetTransIndex(unchanged > 0 ? trans : -1);
    // GIF positions count rows from the top; stored rows count from the bottom.
    m_patch.SetOffset(static_cast<int32_t>(left), static_cast<int32_t>(after.GetHeight() - 1 - high));
    const bool choose = unchanged > 0 && trans >= 0;
    m_writer->AddFrame(&m_patch, choose ? m_optional.data() : nullptr);
    ++m_written;
}

void CxGifSequencer::WriteStill(uint32_t delay)
{
    CxImage still;
    still.Create(1, 1, 8);
    still.SetPalette(m_pending->GetPalette(), m_pending->GetNumColors());
    still.GetBits(0)[0] = 0;
    still.SetTransIndex(0);  // its one pixel lets the frame below show
    still.SetDisposalMethod(1);
    still.SetFrameDelay(delay);
    m_writer->AddFrame(&still);
    ++m_written;
}
