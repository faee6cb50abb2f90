// The recording's frames in time, and in the smaller mode only their changes: a frame waits
// for the next one (its delay), then goes to the writer whole, or as the rectangle that
// changed over the frame a decoder shows before it.
#include "kit/gif/gifsequencer.h"

#include <algorithm>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "kit/gif/palette.h"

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
    m_first.reset();
    m_held.clear();
    m_heldPixels = 0;
    m_heldHundredths = 0;
    std::fill(m_census, m_census + 256, 0u);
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
    Release();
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
    if (m_canvas && Comparable(*m_canvas, frame))
        WriteChange(first);
    else
        WriteWhole(first);
    // Longer than one delay can say: frames that change nothing carry the rest.
    for (delay -= first; delay > 0;) {
        const uint32_t part = std::min(delay, GIF_DELAY_MAX);
        WriteStill(part);
        delay -= part;
    }
    return true;
}

namespace {

// The smaller mode's global table holds the colours of the first moments, up to this long.
constexpr uint32_t GIF_CENSUS_HUNDREDTHS = 300;

// Bits for indices 0..count-1, at least 1.
uint32_t BitsFor(uint32_t count)
{
    uint32_t bits = 1;
    while ((1u << bits) < count)
        ++bits;
    return bits;
}

// Palette indices by how often they occur, the commonest first (ties: the lower index).
std::vector<uint8_t> ByCount(const uint32_t* counts)
{
    std::vector<uint8_t> order;
    for (uint32_t v = 0; v < 256; ++v)
        if (counts[v] != 0)
            order.push_back(static_cast<uint8_t>(v));
    std::stable_sort(order.begin(), order.end(), [counts](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
    return order;
}

}  // namespace

void CxGifSequencer::WriteWhole(uint32_t delay)
{
    const CxImage& frame = *m_pending;
    if (m_written == 0 && !m_first) {
        // The first frame waits, with the changes after it, until the colours of the first
        // moments are known: the global table is written before it.
        m_first = std::make_unique<CxImage>(frame);
        m_first->SetFrameDelay(delay);
        m_heldHundredths = delay;
        const uint32_t width = frame.GetWidth();
        for (uint32_t r = 0; r < frame.GetHeight(); ++r) {
            const uint8_t* row = frame.GetBits(r);
            for (uint32_t x = 0; x < width; ++x)
                ++m_census[row[x]];
        }
        return;
    }
    Release();
    WriteWholeNow(frame, delay, false);
}

void CxGifSequencer::WriteWholeNow(const CxImage& frame, uint32_t delay, bool global)
{
    const uint32_t width = frame.GetWidth(), height = frame.GetHeight();
    uint32_t counts[256] = {};
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* row = frame.GetBits(r);
        for (uint32_t x = 0; x < width; ++x)
            ++counts[row[x]];
    }
    const std::vector<uint8_t> used = ByCount(global ? m_census : counts);
    const RgbQuad* palette = frame.GetPalette();
    const uint32_t paletteSize = frame.GetNumColors();
    m_palette.assign(palette, palette + paletteSize);  // the changes drawn over it share it
    const uint32_t bits = BitsFor(static_cast<uint32_t>(used.size()));

    // The colours in use, the commonest at the lowest indices, so that a later frame that
    // uses only those codes with short codes.
    std::vector<RgbQuad> table(size_t{1} << bits, RgbQuad{0, 0, 0, 0});
    int16_t indexOf[256];
    std::fill(indexOf, indexOf + 256, int16_t{-1});
    for (size_t i = 0; i < used.size(); ++i) {
        table[i] = palette[used[i]];
        indexOf[used[i]] = static_cast<int16_t>(i);
    }
    if (global) {
        // Free places hold the colours that text and edges drawn later are likely to bring:
        // the palette's nearest to blends of the commonest colour (the page) with the next
        // three, the one that differs most from it (the ink) first.
        std::vector<uint8_t> others(used.begin() + 1, used.begin() + static_cast<ptrdiff_t>(std::min<size_t>(used.size(), 4)));
        const RgbQuad page = palette[used[0]];
        auto distance = [&](uint8_t v) {
            const RgbQuad c = palette[v];
            return std::abs(c.red - page.red) + std::abs(c.green - page.green) + std::abs(c.blue - page.blue);
        };
        std::stable_sort(others.begin(), others.end(), [&](uint8_t a, uint8_t b) { return distance(a) > distance(b); });
        size_t next = used.size();
        for (const uint8_t other : others)
            for (const int weight : {128, 64, 192, 96, 160, 32, 224, 48, 80, 112, 144, 176, 208, 16, 240})
                if (next < table.size()) {
                    const RgbQuad ink = palette[other];
                    auto mix = [weight](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x + (y - x) * weight / 256); };
                    const uint8_t v = PlainClosestIndex(palette, paletteSize,
                                                        RgbQuad{mix(page.blue, ink.blue), mix(page.green, ink.green), mix(page.red, ink.red), 0});
                    if (indexOf[v] < 0) {
                        table[next] = palette[v];
                        indexOf[v] = static_cast<int16_t>(next++);
                    }
                }
        // Then the palette's colours nearest to those in use: a picture that moves brings
        // its neighbours.
        if (next < table.size()) {
            std::vector<std::pair<int, uint8_t>> near;
            for (uint32_t v = 0; v < paletteSize; ++v) {
                if (indexOf[v] >= 0)
                    continue;
                int closest = INT_MAX;
                for (const uint8_t u : used) {
                    const RgbQuad a = palette[u], b = palette[v];
                    closest = std::min(closest, std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue));
                }
                near.emplace_back(closest, static_cast<uint8_t>(v));
            }
            std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < near.size() && next < table.size(); ++i) {
                table[next] = palette[near[i].second];
                indexOf[near[i].second] = static_cast<int16_t>(next++);
            }
        }
        m_writer->SetGlobalTable(table.data(), bits);
        std::copy(indexOf, indexOf + 256, m_globalIndex);
        // The guesses after the colours in use stay free until a frame shows them.
        std::fill(m_globalShown, m_globalShown + 256, false);
        std::fill(m_globalShown, m_globalShown + used.size(), true);
        m_globalPalette = m_palette;
        m_globalBits = bits;
    }
    if (m_patch.GetWidth() != width || m_patch.GetHeight() != height || m_patch.GetBpp() != 8)
        m_patch.Create(width, height, 8);
    m_patch.SetPalette(palette, paletteSize);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* in = frame.GetBits(r);
        uint8_t* out = m_patch.GetBits(r);
        for (uint32_t x = 0; x < width; ++x)
            out[x] = static_cast<uint8_t>(indexOf[in[x]]);
    }
    m_patch.SetFrameDelay(delay);
    m_patch.SetDisposalMethod(1);  // stays for the next frame to be drawn over
    m_patch.SetTransIndex(-1);
    m_patch.SetOffset(0, 0);
    CxImageGIF::Coding coding;
    coding.frame = &m_patch;
    coding.localTable = global ? nullptr : table.data();
    coding.tableBits = bits;
    coding.minCodeSize = static_cast<int>(std::max(2u, bits));
    m_writer->AddFrameShortest(&coding, 1);
    ++m_written;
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
    const size_t area = static_cast<size_t>(width) * height;
    Patch& patch = m_current;
    patch.left = left;
    patch.top = static_cast<int32_t>(after.GetHeight() - 1 - high);  // GIF rows count from the top
    patch.width = width;
    patch.height = height;
    patch.delay = delay;
    patch.still = false;
    patch.optional.resize(area);
    patch.pixels.resize(area);

    // Which pixels stay as they were (those may be transparent instead).
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* a = before.GetBits(low + r) + left;
        const uint8_t* b = after.GetBits(low + r) + left;
        uint8_t* optional = patch.optional.data() + static_cast<size_t>(r) * width;
        std::memcpy(patch.pixels.data() + static_cast<size_t>(r) * width, b, width);
        for (uint32_t x = 0; x < width; ++x) {
            const bool same = a[x] == b[x];
            optional[x] = same;
        }
    }
    if (m_first) {
        Hold(patch);
        return;
    }
    CodePatch(patch);
}

void CxGifSequencer::Hold(const Patch& patch)
{
    bool present[256] = {};
    for (size_t i = 0; i < patch.pixels.size(); ++i) {
        m_census[patch.pixels[i]] += patch.optional[i] == 0;
        present[patch.pixels[i]] |= patch.optional[i] == 0;
    }
    if (getenv("GIFW")) {
        const uint32_t w = static_cast<uint32_t>(atoi(getenv("GIFW")));
        for (int v = 0; v < 256; ++v) m_census[v] += present[v] ? w : 0;
    }
    m_held.push_back(patch);
    m_heldPixels += patch.pixels.size();
    m_heldHundredths += patch.delay;
    // Memory stays within one frame more, and the file lags the recording by a few seconds
    // at most.
    if (m_heldPixels > static_cast<size_t>(m_first->GetWidth()) * m_first->GetHeight() || m_heldHundredths >= GIF_CENSUS_HUNDREDTHS)
        Release();
}

void CxGifSequencer::Release()
{
    if (!m_first)
        return;
    WriteWholeNow(*m_first, m_first->GetFrameDelay(), true);
    m_first.reset();
    for (const Patch& patch : m_held)
        CodePatch(patch);
    m_held.clear();
    m_heldPixels = 0;
    std::fill(m_census, m_census + 256, 0u);
}

void CxGifSequencer::CodePatch(const Patch& patch)
{
    if (patch.still) {
        WriteStillNow(patch.delay);
        return;
    }
    const uint32_t width = patch.width, height = patch.height, left = patch.left, delay = patch.delay;
    const int32_t top = patch.top;
    const RgbQuad* palette = m_palette.data();
    // How often each value is changed to, and how often it stays as it was.
    uint32_t changedCount[256] = {};
    uint32_t unchangedCount[256] = {};
    size_t unchanged = 0;
    for (size_t i = 0; i < patch.pixels.size(); ++i) {
        if (patch.optional[i]) {
            ++unchangedCount[patch.pixels[i]];
            ++unchanged;
        } else {
            ++changedCount[patch.pixels[i]];
        }
    }
    m_coding = &patch;
    CxImageGIF::Coding codings[2];
    size_t count = 0;

    // In the global table, when it has every changed colour: the transparent index as low as
    // may be, on the commonest unchanged colour there, so that those pixels read alike either way.
    // (Its indices are those of the palette it was made from.)
    bool inGlobal = m_palette.size() == m_globalPalette.size() &&
                    std::memcmp(m_palette.data(), m_globalPalette.data(), m_palette.size() * sizeof(RgbQuad)) == 0;
    if (inGlobal)
        TakeFreeEntries(changedCount);
    uint32_t highest = 0;
    for (uint32_t v = 0; v < 256 && inGlobal; ++v)
        if (changedCount[v] != 0) {
            if (m_globalIndex[v] < 0)
                inGlobal = false;
            else
                highest = std::max(highest, static_cast<uint32_t>(m_globalIndex[v]));
        }
    if (inGlobal) {
        uint32_t bits = BitsFor(highest + 1);
        int trans = -1;
        if (unchanged > 0) {
            bool usedByChange[256] = {};
            int16_t colourAt[256];
            std::fill(colourAt, colourAt + 256, int16_t{-1});
            for (uint32_t v = 0; v < 256; ++v)
                if (m_globalIndex[v] >= 0) {
                    colourAt[m_globalIndex[v]] = static_cast<int16_t>(v);
                    usedByChange[m_globalIndex[v]] = changedCount[v] != 0;
                }
            for (; bits <= m_globalBits && trans < 0; ++bits) {
                uint32_t most = 0;
                for (uint32_t i = 0; i < (1u << bits); ++i)
                    if (!usedByChange[i]) {
                        const uint32_t n = colourAt[i] >= 0 ? unchangedCount[colourAt[i]] : 0;
                        if (trans < 0 || n > most) {
                            trans = static_cast<int>(i);
                            most = n;
                        }
                    }
                if (trans >= 0)
                    break;
            }
        }
        if (trans < 0 && unchanged > 0) {
            // No place left for the transparent index: the unchanged pixels as they are, if
            // the table has their colours.
            bool all = true;
            for (uint32_t v = 0; v < 256; ++v)
                if (unchangedCount[v] != 0) {
                    if (m_globalIndex[v] < 0)
                        all = false;
                    else
                        highest = std::max(highest, static_cast<uint32_t>(m_globalIndex[v]));
                }
            if (all) {
                bits = BitsFor(highest + 1);
                PrepareCoding(&codings[count], &m_patch, width, height, left, top, delay, -1,
                              [&](uint8_t v, bool) { return static_cast<uint8_t>(m_globalIndex[v]); });
                codings[count].minCodeSize = static_cast<int>(std::max(2u, bits));
                ++count;
            }
        } else {
            const uint32_t limit = 1u << bits;
            PrepareCoding(&codings[count], &m_patch, width, height, left, top, delay, trans, [&](uint8_t v, bool same) {
                const int16_t g = m_globalIndex[v];
                return same && (g < 0 || static_cast<uint32_t>(g) >= limit) ? static_cast<uint8_t>(trans) : static_cast<uint8_t>(g);
            });
            codings[count].minCodeSize = static_cast<int>(std::max(2u, bits));
            ++count;
        }
    }

    // Whatever the global coding shows may be written: those entries are taken.
    if (count > 0)
        for (uint32_t v = 0; v < 256; ++v)
            if ((changedCount[v] != 0 || unchangedCount[v] != 0) && m_globalIndex[v] >= 0)
                m_globalShown[m_globalIndex[v]] = true;

    // A table of the frame's own: the changed colours, the commonest first, and a place for
    // the transparent index (the commonest unchanged colour that the change does not use);
    // places left over take the next commonest unchanged colours.
    {
        const std::vector<uint8_t> changedColours = ByCount(changedCount);
        const std::vector<uint8_t> unchangedColours = ByCount(unchangedCount);
        const uint32_t needed = static_cast<uint32_t>(changedColours.size()) + (unchanged > 0 ? 1 : 0);
        const uint32_t bits = BitsFor(needed);
        const int minCodeSize = static_cast<int>(std::max(2u, bits));
        if (count == 0 || minCodeSize < codings[0].minCodeSize) {
            int16_t localOf[256];
            std::fill(localOf, localOf + 256, int16_t{-1});
            std::fill(m_local, m_local + 256, RgbQuad{0, 0, 0, 0});
            uint32_t next = 0;
            for (const uint8_t v : changedColours) {
                m_local[next] = palette[v];
                localOf[v] = static_cast<int16_t>(next++);
            }
            int trans = -1;
            if (unchanged > 0) {
                trans = static_cast<int>(next);
                for (const uint8_t v : unchangedColours) {
                    if (next >= (1u << bits))
                        break;
                    if (localOf[v] >= 0)
                        continue;
                    m_local[next] = palette[v];
                    localOf[v] = static_cast<int16_t>(next++);
                }
                next = std::max(next, static_cast<uint32_t>(trans) + 1);
            }
            PrepareCoding(&codings[count], &m_localPatch, width, height, left, top, delay, trans, [&](uint8_t v, bool same) {
                return same && localOf[v] < 0 ? static_cast<uint8_t>(trans) : static_cast<uint8_t>(localOf[v]);
            });
            codings[count].localTable = m_local;
            codings[count].tableBits = bits;
            codings[count].minCodeSize = minCodeSize;
            ++count;
        }
    }
    m_writer->AddFrameShortest(codings, count);
    ++m_written;
}

void CxGifSequencer::TakeFreeEntries(const uint32_t* changedCount)
{
    uint32_t missing[256];
    uint32_t counts[256] = {};
    size_t n = 0;
    for (uint32_t v = 0; v < 256; ++v)
        if (changedCount[v] != 0 && m_globalIndex[v] < 0)
            counts[v] = changedCount[v];
    for (const uint8_t v : ByCount(counts))
        missing[n++] = v;
    if (n == 0)
        return;
    const uint32_t entries = 1u << m_globalBits;
    std::vector<uint32_t> free;
    for (uint32_t i = 0; i < entries && free.size() < n; ++i)
        if (!m_globalShown[i])
            free.push_back(i);
    if (free.size() < n)
        return;  // a table of the frame's own then; a part would not spare it
    int16_t colourAt[256];
    std::fill(colourAt, colourAt + 256, int16_t{-1});
    for (uint32_t v = 0; v < 256; ++v)
        if (m_globalIndex[v] >= 0)
            colourAt[m_globalIndex[v]] = static_cast<int16_t>(v);
    // The commonest new colour at the lowest free entry: a frame that shows few of them keeps
    // short codes.
    for (size_t k = 0; k < n; ++k) {
        const uint32_t entry = free[k];
        if (!m_writer->SetGlobalEntry(entry, m_palette[missing[k]]))
            return;  // the stream cannot seek: the colours not placed come in a table of their own
        if (colourAt[entry] >= 0)
            m_globalIndex[colourAt[entry]] = -1;  // the guess it held
        m_globalIndex[missing[k]] = static_cast<int16_t>(entry);
        colourAt[entry] = static_cast<int16_t>(missing[k]);
    }
}

template <typename Map>
void CxGifSequencer::PrepareCoding(CxImageGIF::Coding* coding, CxImage* patch, uint32_t width, uint32_t height, uint32_t left,
                                   int32_t top, uint32_t delay, int trans, Map map)
{
    if (patch->GetWidth() != width || patch->GetHeight() != height || patch->GetBpp() != 8)
        patch->Create(width, height, 8);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* in = m_coding->pixels.data() + static_cast<size_t>(r) * width;
        const uint8_t* optional = m_coding->optional.data() + static_cast<size_t>(r) * width;
        uint8_t* out = patch->GetBits(r);
        for (uint32_t x = 0; x < width; ++x)
            out[x] = map(in[x], optional[x] != 0);
    }
    patch->SetFrameDelay(delay);
    patch->SetDisposalMethod(1);
    patch->SetTransIndex(trans);
    patch->SetOffset(static_cast<int32_t>(left), top);
    coding->frame = patch;
    coding->mayBeTransparent = trans >= 0 ? m_coding->optional.data() : nullptr;
    coding->localTable = nullptr;
}

void CxGifSequencer::WriteStill(uint32_t delay)
{
    if (m_first) {
        Patch still;
        still.still = true;
        still.delay = delay;
        Hold(still);
        return;
    }
    WriteStillNow(delay);
}

void CxGifSequencer::WriteStillNow(uint32_t delay)
{
    CxImage still;
    still.Create(1, 1, 8);
    still.SetPalette(m_palette.data(), static_cast<uint32_t>(m_palette.size()));
    still.GetBits(0)[0] = 0;
    still.SetTransIndex(0);  // its one pixel lets the frame below show
    still.SetDisposalMethod(1);
    still.SetFrameDelay(delay);
    CxImageGIF::Coding coding;
    coding.frame = &still;
    coding.minCodeSize = 2;
    m_writer->AddFrameShortest(&coding, 1);
    ++m_written;
}
