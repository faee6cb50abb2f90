// GIF89a writer: checks the whole frame list first (a refused list writes nothing), then
// header, screen descriptor, global table, optional loop and comment extensions, per frame a
// control extension, descriptor and LZW data in sub-blocks of at most 254 bytes, trailer.
#include "kit/gif/gifwriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/iofile.h"

namespace {

// The rules of clearing a full string table that AddFrameShortest tries after clearing at
// once, in this order (LzwEncoder::SetClearRule): kept a little longer, for ever, longer;
// cleared one code sooner. Measured on bench_size's recordings; none wins on every frame.
struct ClearRule {
    uint32_t rule;
    uint32_t tableEnd;
};
constexpr ClearRule GIF_LZW_CLEAR_RULES[] = {{12, GIF_LZW_TABLE_SIZE}, {UINT32_MAX, GIF_LZW_TABLE_SIZE}, {32, GIF_LZW_TABLE_SIZE},
                                             {0, GIF_LZW_TABLE_SIZE - 1}};
// Output bytes coded again at most, per frame (three tries of a 750x530 photo-like frame).
constexpr size_t GIF_LZW_RETRY_BYTES = 256 * 1024;
// The flexible parse (LzwEncoder::PixelsFlexible): the lengths it may cut the longest string
// to, the strings it follows after a cut to judge it, and how many pixels further than the
// longest's they must reach (a cut spends a code on a string the table has already). A
// flexible coding takes about FLEX_COST greedy codings' time out of the retry budget.
// Measured on bench_size's recordings.
constexpr size_t GIF_LZW_FLEX_LENGTHS = 8;
constexpr int GIF_LZW_FLEX_STEPS = 4;
constexpr size_t GIF_LZW_FLEX_MARGIN = 2;
constexpr size_t GIF_LZW_FLEX_COST = 4;

// The one way bytes reach the stream: small blocks are assembled field by field and handed
// over whole; image sub-blocks go straight through.
class GifSink {
public:
    explicit GifSink(CxFile* file) : m_file(file) {}

    void U8(uint8_t v) { m_block.push_back(v); }
    void U16(uint32_t v)  // little-endian, low 16 bits
    {
        m_block.push_back(static_cast<uint8_t>(v));
        m_block.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Text(const void* bytes, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(bytes);
        m_block.insert(m_block.end(), p, p + n);
    }
    void Rgb(const RgbQuad& c)
    {
        U8(c.red);
        U8(c.green);
        U8(c.blue);
    }
    void EndBlock()
    {
        Raw(m_block.data(), m_block.size());
        m_block.clear();
    }
    void Raw(const uint8_t* bytes, size_t n)
    {
        if (n == 0)
            return;
        if (m_capture)
            m_capture->insert(m_capture->end(), bytes, bytes + n);
        else
            m_file->Write(bytes, 1, n);  // errors are looked at once per frame, not per write
    }
    // While set, Raw bytes go into capture instead of the stream (to weigh a coding first).
    void Capture(std::vector<uint8_t>* capture) { m_capture = capture; }
    // True when everything so far reached the stream without an error.
    bool FlushAndCheck()
    {
        const bool flushed = m_file->Flush();
        return flushed && !m_file->Error();
    }

private:
    CxFile* m_file;
    std::vector<uint8_t> m_block;
    std::vector<uint8_t>* m_capture = nullptr;
};

// Variable-length-code LZW over palette indices, codes packed LSB first into sub-blocks.
// The string table is a direct [pixel][prefix] -> code array (2 MB): one load per pixel and
// no probing (a 32 KiB hash, tried, was slower on both contents). Pixel-major, because the
// strings of a run of one colour get consecutive codes, so their entries share cache lines.
// A clear resets only the entries that were made, which m_keyOf remembers. Runs of one
// colour skip the lookups altogether (Pixels).
class LzwEncoder {
public:
    LzwEncoder() : m_codeOf(GIF_LZW_TABLE_SIZE * 256, 0), m_keyOf(GIF_LZW_TABLE_SIZE, 0) {}

    void Begin(GifSink* sink, int minCodeSize)
    {
        m_sink = sink;
        m_minCodeSize = minCodeSize;
        m_clearCode = 1u << minCodeSize;
        m_eoiCode = m_clearCode + 1;
        m_firstFree = m_clearCode + 2;
        m_nextFree = m_firstFree;
        SetWidth(minCodeSize + 1);
        m_acc = 0;
        m_accBits = 0;
        m_count = 0;
        m_hasPrefix = false;
        m_fed = 0;
        m_bits = 0;
        m_filled = false;
        m_frozen = false;
        m_freshFrom = 0;
        m_freshBits = 0;
        ResetRuns();
        Put(m_clearCode);
    }

    // When the table is full: 0 clears it at once (the plain rule, and the full-frame mode's
    // bytes); otherwise the table is kept, and cleared only when the last CLEAR_WINDOW codes
    // cost more bits a pixel than the table took while it filled, times rule / 16 (a fresh
    // table pays for its learning; a kept one is worth keeping while the picture repeats it).
    // tableEnd: the table counts as full at this code (4096, or 4095 as some coders do:
    // every clear then comes one code sooner, which shifts them all).
    void SetClearRule(uint32_t rule, uint32_t tableEnd = GIF_LZW_TABLE_SIZE)
    {
        m_clearRule = rule;
        m_tableEnd = tableEnd;
    }
    // Whether the table came to be full in the last frame (only then can the rules differ).
    bool Filled() const { return m_filled; }

    void Pixels(const uint8_t* px, size_t n)
    {
        size_t i = 0;
        if (!m_hasPrefix) {
            if (n == 0)
                return;
            m_prefix = px[i++];
            m_hasPrefix = true;
        }
        uint32_t prefix = m_prefix;
        while (i < n) {
            const uint32_t pixel = px[i];
            uint32_t slot = 0;
            const uint32_t code = Find(prefix, pixel, &slot);
            ++i;
            if (code != 0) {  // 0 is never a string code: those start at the first free code
                prefix = code;
                continue;
            }
            Put(prefix);
            if (m_nextFree < m_tableEnd)
                Enter(slot, prefix, pixel);
            else if (ClearNow(m_fed + i - 1)) {
                Put(m_clearCode);
                ClearTable();
            }
            prefix = pixel;
            // A new string that starts a run of its colour (eight more pixels alike: rare on
            // photo-like content, so the branch is predictable, and looked at only here, once
            // a string): the table holds that colour's strings of every length up to the
            // longest, so the string jumps along the run as the single steps would have.
            if (i + 8 <= n && Word64(px + i) == pixel * 0x0101010101010101ull) {
                const size_t room = m_longestRun[pixel] - 1u;  // pixels the table can follow
                const size_t run = RunLength(px + i, std::min(n - i, room + 1), pixel);
                if (run <= room) {
                    prefix = m_runCode[pixel][1 + run];
                    i += run;
                } else if (room > 0) {
                    prefix = m_runCode[pixel][1 + room];  // the next pixel, still this colour, misses
                    i += room;
                }
            }
        }
        m_prefix = prefix;
        m_fed += n;
    }

    // As Pixels, but where optional[i] is not 0 the pixel may be coded as trans instead of
    // px[i] (both show the same). Greedy: the string goes on with whichever of the two the
    // table has, the one that repeats the last symbol first; a new string starts with the
    // last symbol when it may, else with trans.
    void PixelsChoosing(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t n)
    {
        size_t i = 0;
        if (!m_hasPrefix) {
            if (n == 0)
                return;
            m_prefix = optional[0] ? trans : px[0];
            m_last = m_prefix;
            m_hasPrefix = true;
            i = 1;
        }
        uint32_t prefix = m_prefix;
        uint32_t last = m_last;
        uint32_t slot = 0;
        for (; i < n; ++i) {
            const uint32_t value = px[i];
            uint32_t symbol = value;
            if (optional[i] && value != trans) {
                const uint32_t first = value == last ? value : trans;
                const uint32_t second = first == value ? trans : value;
                if (Find(prefix, first, &slot) != 0)
                    symbol = first;
                else if (Find(prefix, second, &slot) != 0)
                    symbol = second;
                else
                    symbol = first;
            }
            const uint32_t code = Find(prefix, symbol, &slot);
            last = symbol;
            if (code != 0) {
                prefix = code;
                continue;
            }
            Put(prefix);
            if (m_nextFree < m_tableEnd)
                Enter(slot, prefix, symbol);
            else if (ClearNow(m_fed + i)) {
                Put(m_clearCode);
                ClearTable();
            }
            prefix = symbol;
        }
        m_prefix = prefix;
        m_last = last;
        m_fed += n;
    }

    // A whole frame's pixels (px, n of them, top row first, after Begin; optional and trans as
    // PixelsChoosing's, or optional null) parsed flexibly. The decoder enters one string a
    // code, the one before plus the first pixel of this one, whatever the strings are, so the
    // string coded need not be the longest the table has: the longest, of length L, may be cut
    // to one of the last few lengths (L - FLEX_LENGTHS < l <= L) when the strings after the cut
    // (FLEX_STEPS of them, each the longest) reach more than FLEX_MARGIN pixels further than
    // after the longest; the longest cut of those that reach furthest. A cut's entry is a string
    // the table has already (its next length): the decoder spends a code on it all the same,
    // and so does the coder, the older code standing for the string. With the table kept full
    // no entry is made, and a cut needs only to reach further.
    void PixelsFlexible(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t n)
    {
        if (m_memo.empty())
            m_memo.resize(MEMO_SIZE);
        if (optional)
            Flexible<true>(px, optional, trans, n);
        else
            Flexible<false>(px, nullptr, 0, n);
    }

    // Pending prefix, end of information, last partial byte, last sub-block. The caller
    // writes the terminator.
    void End()
    {
        if (m_hasPrefix)
            Put(m_prefix);
        Put(m_eoiCode);
        for (; m_accBits > 0; m_accBits -= std::min(m_accBits, 8), m_acc >>= 8)
            m_bytes[m_count++] = static_cast<uint8_t>(m_acc);  // the last one padded with zero bits
        m_acc = 0;
        m_accBits = 0;
        EmitBlocks(true);
        ClearTable();
    }

private:
    void SetWidth(int bits)
    {
        m_width = bits;
        m_widthLimit = (1u << bits) - 1;
    }

    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RunLength reads eight pixels as one word");
    static uint64_t Word64(const uint8_t* px)
    {
        uint64_t word;
        std::memcpy(&word, px, 8);
        return word;
    }
    // How many of px[0..limit-1] are pixel, from the first on (px[0] is), eight at a time.
    static size_t RunLength(const uint8_t* px, size_t limit, uint32_t pixel)
    {
        const uint64_t all = 0x0101010101010101ull * pixel;
        size_t run = 1;
        while (run + 8 <= limit) {
            if (const uint64_t differ = Word64(px + run) ^ all)  // little-endian: the first pixel is the low byte
                return run + static_cast<size_t>(__builtin_ctzll(differ)) / 8;
            run += 8;
        }
        while (run < limit && px[run] == pixel)
            ++run;
        return run;
    }

    // The symbol that starts a string at j: the pixel, or where it may be trans, the pixel
    // when it repeats the symbol before (last), else trans (PixelsChoosing's rule).
    template <bool Choosing>
    static uint32_t StartSymbol(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t j, uint32_t last)
    {
        const uint32_t value = px[j];
        if (!Choosing || !optional[j] || value == trans)
            return value;
        return value == last ? value : trans;
    }

    // The symbol at j after the string prefix whose last symbol is last: the pixel, or where it
    // may be trans, whichever of the two the table goes on with, StartSymbol's first. *code:
    // the longer string's code, 0 when the table has neither.
    template <bool Choosing>
    uint32_t NextSymbol(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t j, uint32_t prefix, uint32_t last,
                        uint32_t* code) const
    {
        uint32_t slot = 0;
        const uint32_t value = px[j];
        if (!Choosing || !optional[j] || value == trans) {
            *code = Find(prefix, value, &slot);
            return value;
        }
        const uint32_t first = value == last ? value : trans;
        const uint32_t second = first == value ? trans : value;
        if ((*code = Find(prefix, first, &slot)) != 0)
            return first;
        if ((*code = Find(prefix, second, &slot)) != 0)
            return second;
        return first;
    }

    // The length of the longest string the table has from j on, started with the symbol
    // start. With Record, each length's code and last symbol go to m_chain and m_chainSymbol
    // (the lengths of a run taken in one step, as Pixels does, are m_runCode's: ChainCode).
    template <bool Choosing, bool Record>
    size_t Longest(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t n, size_t j, uint32_t start)
    {
        uint32_t code = start;
        uint32_t last = start;
        size_t length = 1;
        if (Record) {
            m_chainRun = 1;
            m_chainColour = start;
            m_chainSymbol[1] = static_cast<uint8_t>(start);
        }
        if (!Choosing && j + 9 <= n && Word64(px + j + 1) == start * 0x0101010101010101ull) {
            const size_t run = RunLength(px + j, std::min<size_t>(n - j, m_longestRun[start]), start);
            code = run == 1 ? start : m_runCode[start][run];
            length = run;
            if (Record) {
                m_chainRun = run;
                std::memset(m_chainSymbol + 2, static_cast<int>(start), run - 1);
            }
        }
        while (j + length < n) {
            uint32_t next = 0;
            const uint32_t symbol = NextSymbol<Choosing>(px, optional, trans, j + length, code, last, &next);
            if (next == 0)
                break;
            code = next;
            last = symbol;
            ++length;
            if (Record) {
                m_chain[length] = static_cast<uint16_t>(code);
                m_chainSymbol[length] = static_cast<uint8_t>(symbol);
            }
        }
        return length;
    }

    // Longest's length at j from start, remembered while the table stays as it is (the
    // strings a cut is judged by meet those of the other cuts).
    template <bool Choosing>
    size_t LongestAt(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t n, size_t j, uint32_t start)
    {
        Memo& m = m_memo[j & (MEMO_SIZE - 1)];
        if (m.pos != j || m.stamp != m_stamp || m.start != start) {
            m.pos = j;
            m.stamp = m_stamp;
            m.start = start;
            m.length = static_cast<uint32_t>(Longest<Choosing, false>(px, optional, trans, n, j, start));
        }
        return m.length;
    }

    // The table changed: what LongestAt remembers is stale.
    void Forget()
    {
        if (++m_stamp == 0) {
            std::fill(m_memo.begin(), m_memo.end(), Memo{});
            m_stamp = 1;
        }
    }

    // The code of the first length symbols of the string Longest recorded.
    uint32_t ChainCode(size_t length) const
    {
        if (length <= m_chainRun)
            return length == 1 ? m_chainColour : m_runCode[m_chainColour][length];
        return m_chain[length];
    }

    template <bool Choosing>
    void Flexible(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t n)
    {
        if (n == 0)
            return;
        Forget();
        uint32_t start = Choosing && optional[0] ? trans : px[0];
        for (size_t i = 0;;) {
            const size_t longest = Longest<Choosing, true>(px, optional, trans, n, i, start);
            size_t take = longest;
            if (i + longest < n && longest > 1) {
                // Where the strings after a cut to l end, the first started as the coder will.
                auto reach = [&](size_t l) {
                    size_t end = i + l;
                    end += LongestAt<Choosing>(px, optional, trans, n, end, StartSymbol<Choosing>(px, optional, trans, end, m_chainSymbol[l]));
                    for (int step = 1; step < GIF_LZW_FLEX_STEPS && end < n; ++step)
                        end += LongestAt<Choosing>(px, optional, trans, n, end, StartSymbol<Choosing>(px, optional, trans, end, px[end]));
                    return end;
                };
                size_t furthest = reach(longest) + (m_nextFree < m_tableEnd ? GIF_LZW_FLEX_MARGIN : 0);
                const size_t shortest = longest > GIF_LZW_FLEX_LENGTHS ? longest - GIF_LZW_FLEX_LENGTHS + 1 : 1;
                for (size_t l = longest - 1; l >= shortest; --l) {
                    const size_t end = reach(l);
                    if (end > furthest) {
                        furthest = end;
                        take = l;
                    }
                }
            }
            const uint32_t code = ChainCode(take);
            Put(code);
            const size_t next = i + take;
            if (next == n)
                break;
            start = StartSymbol<Choosing>(px, optional, trans, next, m_chainSymbol[take]);
            if (m_nextFree < m_tableEnd) {
                uint32_t slot = 0;
                if (Find(code, start, &slot) == 0)
                    Enter(slot, code, start);
                else
                    m_keyOf[m_nextFree++] = slot;  // a cut's entry, the table's already: the code is spent
                Forget();
            } else if (ClearNow(m_fed + next)) {
                Put(m_clearCode);
                ClearTable();
                Forget();
            }
            i = next;
        }
        m_hasPrefix = false;
        m_fed += n;
    }

    // The code of prefix + pixel, or 0 when the table has no such string (no string's code
    // is 0); *slot is then where it goes.
    uint32_t Find(uint32_t prefix, uint32_t pixel, uint32_t* slot) const
    {
        *slot = (pixel << 12) | prefix;  // pixel-major: a run's codes sit side by side
        return m_codeOf[*slot];
    }

    // Enters prefix + pixel, found missing at slot, as the next free code.
    void Enter(uint32_t slot, uint32_t prefix, uint32_t pixel)
    {
        const uint32_t code = m_nextFree++;
        m_codeOf[slot] = static_cast<uint16_t>(code);
        m_keyOf[code] = slot;
        // Only the next length of a colour's run can be new: the shorter ones are its prefixes.
        if (m_runLength[prefix] != 0 && m_runColour[prefix] == pixel) {
            const uint32_t length = m_runLength[prefix] + 1u;
            m_runLength[code] = static_cast<uint16_t>(length);
            m_runColour[code] = static_cast<uint8_t>(pixel);
            m_runCode[pixel][length] = static_cast<uint16_t>(code);
            m_longestRun[pixel] = static_cast<uint16_t>(length);
        } else {
            m_runLength[code] = 0;
        }
    }

    // The table is full after the code that ended at pixel pos: whether to clear it now.
    bool ClearNow(uint64_t pos)
    {
        m_filled = true;
        if (m_clearRule == 0 || !m_frozen) {
            if (m_clearRule == 0)
                return StartFresh(pos);
            m_frozen = true;
            m_freshRate = static_cast<double>(m_bits - m_freshBits) / static_cast<double>(std::max<uint64_t>(1, pos - m_freshFrom));
            m_windowFrom = pos;
            m_windowCodes = 0;
            return false;
        }
        if (++m_windowCodes < CLEAR_WINDOW)
            return false;
        const double rate = static_cast<double>(CLEAR_WINDOW * GIF_LZW_MAX_BITS) / static_cast<double>(std::max<uint64_t>(1, pos - m_windowFrom));
        m_windowFrom = pos;
        m_windowCodes = 0;
        if (rate * 16.0 <= m_freshRate * m_clearRule)
            return false;
        return StartFresh(pos);
    }

    bool StartFresh(uint64_t pos)
    {
        m_frozen = false;
        m_freshFrom = pos;
        m_freshBits = m_bits;
        return true;
    }

    void ClearTable()
    {
        for (uint32_t c = m_firstFree; c < m_nextFree; ++c)
            m_codeOf[m_keyOf[c]] = 0;
        m_nextFree = m_firstFree;
        SetWidth(m_minCodeSize + 1);
        ResetRuns();
    }

    // Every colour's run is the colour alone again; codes of the roots are runs of length 1.
    void ResetRuns()
    {
        for (uint32_t c = 0; c < 256; ++c) {
            m_runLength[c] = c < m_clearCode ? 1 : 0;
            m_runColour[c] = static_cast<uint8_t>(c);
            m_longestRun[c] = 1;  // lengths from 2 up are looked up in m_runCode
        }
        for (uint32_t c = 256; c < m_firstFree; ++c)
            m_runLength[c] = 0;  // clear and end of information
    }

    void Put(uint32_t code)
    {
        m_acc |= static_cast<uint64_t>(code) << m_accBits;
        m_accBits += m_width;
        m_bits += static_cast<uint64_t>(m_width);
        // Four bytes at a time into the staging buffer, cut into sub-blocks later: one
        // predictable branch per code instead of one per byte.
        if (m_accBits >= 32) {
            uint8_t* out = m_bytes + m_count;
            out[0] = static_cast<uint8_t>(m_acc);
            out[1] = static_cast<uint8_t>(m_acc >> 8);
            out[2] = static_cast<uint8_t>(m_acc >> 16);
            out[3] = static_cast<uint8_t>(m_acc >> 24);
            m_count += 4;
            m_acc >>= 32;
            m_accBits -= 32;
            if (m_count >= STAGING_BYTES)
                EmitBlocks(false);
        }
        // Checked before the new string is entered, so a decoder, which enters it one code
        // later, widens at the same code.
        if (m_nextFree > m_widthLimit && m_width < GIF_LZW_MAX_BITS)
            SetWidth(m_width + 1);
    }

    // The staged bytes as sub-blocks of GIF_SUBBLOCK_MAX bytes, each after its length; the
    // bytes of a block not yet full stay staged, unless this is the end.
    void EmitBlocks(bool end)
    {
        size_t done = 0;
        m_framed.clear();
        while (m_count - done >= GIF_SUBBLOCK_MAX || (end && done < m_count)) {
            const size_t n = std::min<size_t>(GIF_SUBBLOCK_MAX, m_count - done);
            m_framed.push_back(static_cast<uint8_t>(n));
            m_framed.insert(m_framed.end(), m_bytes + done, m_bytes + done + n);
            done += n;
        }
        m_sink->Raw(m_framed.data(), m_framed.size());
        std::memmove(m_bytes, m_bytes + done, m_count - done);
        m_count -= done;
    }

    std::vector<uint16_t> m_codeOf;  // [pixel << 12 | prefix] -> code, 0 = not in the table
    std::vector<uint32_t> m_keyOf;   // code -> its key, to undo the table on a clear
    // Strings of one colour repeated: a code's length when it is one (else 0) and its colour,
    // and per colour the code of each length up to the longest in the table.
    uint16_t m_runLength[GIF_LZW_TABLE_SIZE] = {};
    uint8_t m_runColour[GIF_LZW_TABLE_SIZE] = {};
    uint16_t m_runCode[256][GIF_LZW_TABLE_SIZE] = {};
    uint16_t m_longestRun[256] = {};
    GifSink* m_sink = nullptr;
    int m_minCodeSize = 8;
    uint32_t m_clearCode = 256;
    uint32_t m_eoiCode = 257;
    uint32_t m_firstFree = 258;
    uint32_t m_nextFree = 258;
    int m_width = 9;
    uint32_t m_widthLimit = 511;
    uint64_t m_acc = 0;
    int m_accBits = 0;
    uint32_t m_prefix = 0;
    uint32_t m_last = 0;  // the last symbol coded, for PixelsChoosing
    bool m_hasPrefix = false;
    // The clearing rule's state (ClearNow).
    static constexpr uint32_t CLEAR_WINDOW = 256;
    uint32_t m_clearRule = 0;
    uint32_t m_tableEnd = GIF_LZW_TABLE_SIZE;  // the first code not entered
    uint64_t m_fed = 0;      // pixels coded since Begin
    uint64_t m_bits = 0;     // bits of code since Begin
    bool m_filled = false;
    bool m_frozen = false;   // full and kept
    uint64_t m_freshFrom = 0, m_freshBits = 0;  // pixel and bits at the last clear
    double m_freshRate = 0;  // bits a pixel while the table filled
    uint64_t m_windowFrom = 0;
    uint32_t m_windowCodes = 0;
    // The string Longest recorded: codes and last symbols by length, the first m_chainRun
    // lengths a run of m_chainColour.
    uint16_t m_chain[GIF_LZW_TABLE_SIZE + 1] = {};
    uint8_t m_chainSymbol[GIF_LZW_TABLE_SIZE + 1] = {};
    size_t m_chainRun = 0;
    uint32_t m_chainColour = 0;
    // LongestAt's lengths by position (the positions a cut is judged by lie within a few
    // strings of 4096 pixels at most), valid while m_stamp is theirs.
    struct Memo {
        size_t pos = SIZE_MAX;
        uint32_t stamp = 0;
        uint32_t start = 0;
        uint32_t length = 0;
    };
    static constexpr size_t MEMO_SIZE = size_t{1} << 16;
    std::vector<Memo> m_memo;  // allocated on the first flexible coding
    uint32_t m_stamp = 1;
    static constexpr size_t STAGING_BYTES = 64 * 1024;
    uint8_t m_bytes[STAGING_BYTES + 8] = {};  // codes packed, not yet in sub-blocks
    size_t m_count = 0;
    std::vector<uint8_t> m_framed;  // sub-blocks on their way to the sink
};

// Palette entries 0..2^bpp-1 as red, green, blue; missing entries are black.
void PutColorTable(GifSink* sink, const CxImage& image)
{
    const uint32_t entries = 1u << image.GetBpp();
    const RgbQuad* palette = image.GetPalette();
    for (uint32_t i = 0; i < entries; ++i)
        sink->Rgb(i < image.GetNumColors() ? palette[i] : RgbQuad{0, 0, 0, 0});
}

// One frame's indices into the coder: top row of the picture first (the last stored row),
// left to right.
void CompressFrame(LzwEncoder* lzw, const CxImage& image)
{
    const uint32_t width = image.GetWidth();
    const uint32_t bpp = image.GetBpp();
    std::vector<uint8_t> unpacked(bpp == 8 ? 0 : width);
    for (uint32_t r = image.GetHeight(); r-- > 0;) {
        const uint8_t* row = image.GetBits(r);
        if (bpp == 8) {
            lzw->Pixels(row, width);
            continue;
        }
        // 1 and 4 bits: the leftmost pixel sits in the high bits of its byte.
        const uint32_t perByte = 8 / bpp;
        const uint32_t mask = (1u << bpp) - 1;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t shift = (perByte - 1 - x % perByte) * bpp;
            unpacked[x] = static_cast<uint8_t>((row[x / perByte] >> shift) & mask);
        }
        lzw->Pixels(unpacked.data(), width);
    }
}

// The same for an 8-bit frame whose pixels marked in optional (a byte per pixel, rows as
// stored, width apart) may be coded as trans.
void CompressFrameChoosing(LzwEncoder* lzw, const CxImage& image, const uint8_t* optional, uint32_t trans)
{
    const uint32_t width = image.GetWidth();
    for (uint32_t r = image.GetHeight(); r-- > 0;)
        lzw->PixelsChoosing(image.GetBits(r), optional + static_cast<size_t>(r) * width, trans, width);
}

// An 8-bit frame's rows top first into one run of indices, and its optional bytes (rows as
// stored, width apart), when given, likewise: the flexible parse looks across rows.
void FlattenFrame(const CxImage& image, const uint8_t* optional, std::vector<uint8_t>* px, std::vector<uint8_t>* opt)
{
    const size_t width = image.GetWidth();
    const uint32_t height = image.GetHeight();
    px->resize(width * height);
    opt->resize(optional ? width * height : 0);
    size_t at = 0;
    for (uint32_t r = height; r-- > 0; at += width) {
        std::memcpy(px->data() + at, image.GetBits(r), width);
        if (optional)
            std::memcpy(opt->data() + at, optional + r * width, width);
    }
}

}  // namespace

std::vector<uint8_t> GifLzwData(const uint8_t* px, const uint8_t* optional, uint32_t trans, size_t n, int minCodeSize,
                                bool keepFullTable, bool flexible)
{
    std::vector<uint8_t> data;
    GifSink sink(nullptr);
    sink.Capture(&data);
    auto lzw = std::make_unique<LzwEncoder>();
    lzw->SetClearRule(keepFullTable ? UINT32_MAX : 0);
    lzw->Begin(&sink, minCodeSize);
    if (flexible)
        lzw->PixelsFlexible(px, optional, trans, n);
    else if (optional)
        lzw->PixelsChoosing(px, optional, trans, n);
    else
        lzw->Pixels(px, n);
    lzw->End();
    return data;
}

void CxImageGIF::SetComment(const char* text)
{
    m_comment.assign(text ? text : "");
    if (m_comment.size() > GIF_COMMENT_MAX)
        m_comment.resize(GIF_COMMENT_MAX);
}

void CxImageGIF::SetLastError(const char* text)
{
    CopyErrorText(m_lastError, text);
}

struct CxImageGIF::Coder {
    explicit Coder(CxFile* stream) : sink(stream) {}
    GifSink sink;
    LzwEncoder lzw;
    std::vector<uint8_t> plain, chosen;  // a frame's two codings, weighed before one is written
    std::vector<uint8_t> pixels, optional;  // a frame's rows top first, for the flexible parse
};

CxImageGIF::CxImageGIF() = default;
CxImageGIF::~CxImageGIF() = default;

bool CxImageGIF::CheckFrame(const CxImage* frame)
{
    if (!frame) {
        SetLastError("Bad image pointer");
        return false;
    }
    if (!frame->IsValid()) {
        SetLastError("Empty image");
        return false;
    }
    if (!frame->GetPalette()) {
        SetLastError("CxImageGIF::Encode cannot create animated GIFs with a true color frame. Use DecreaseBpp before");
        return false;
    }
    return true;
}

bool CxImageGIF::Encode(CxFile* stream, CxImage** frames, int count, bool localColorTables, bool localDispMeth)
{
    // Every check comes before the first byte, so a refused list leaves the stream as it was.
    if (!stream) {
        SetLastError("invalid file pointer");
        return false;
    }
    if (!frames || count <= 0 || !frames[0]) {
        SetLastError("multipage GIF, no images!");
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (!CheckFrame(frames[i]))
            return false;

    Open(stream, localColorTables, localDispMeth);
    for (int i = 0; i < count; ++i)
        AddFrame(frames[i]);
    return Finish();
}

bool CxImageGIF::Open(CxFile* stream, bool localColorTables, bool localDispMeth)
{
    m_stream = nullptr;
    if (!stream) {
        SetLastError("invalid file pointer");
        return false;
    }
    m_stream = stream;
    m_localColorTables = localColorTables;
    m_localDispMeth = localDispMeth;
    m_framesAdded = 0;
    m_writeFailed = false;
    m_globalTable.clear();
    m_headerAt = -1;
    m_headerChanged = false;
    if (!m_coder)
        m_coder = std::make_unique<Coder>(stream);
    else
        m_coder->sink = GifSink(stream);
    return true;
}

bool CxImageGIF::AddFrame(const CxImage* frame)
{
    return AddFrame(frame, nullptr);
}

bool CxImageGIF::AddFrame(const CxImage* frame, const uint8_t* mayBeTransparent)
{
    if (!m_stream) {
        SetLastError("invalid file pointer");
        return false;
    }
    if (!CheckFrame(frame))
        return false;
    if (mayBeTransparent && (frame->GetBpp() != 8 || frame->GetTransIndex() < 0 || frame->GetTransIndex() > 255)) {
        SetLastError("AddFrame: a choice of transparent pixels needs an 8-bit frame with a transparent index");
        return false;
    }
    if (m_framesAdded == 0)
        PutHeader(*frame);
    SyncChangedHeader();
    PutFrame(*frame, mayBeTransparent);
    ++m_framesAdded;
    if (!m_coder->sink.FlushAndCheck()) {
        m_writeFailed = true;
        SetLastError("Write Error in GIF file");  // noted; the rest is still written
    }
    return true;
}

bool CxImageGIF::Finish()
{
    if (!m_stream) {
        SetLastError("invalid file pointer");
        return false;
    }
    m_stream = nullptr;
    if (m_framesAdded == 0) {
        SetLastError("multipage GIF, no images!");
        return false;
    }
    GifSink& sink = m_coder->sink;
    sink.U8(0x3B);                                                          // trailer
    sink.EndBlock();
    if (!sink.FlushAndCheck())
        m_writeFailed = true;
    return true;
}

void CxImageGIF::SetGlobalTable(const RgbQuad* colours, uint32_t bits)
{
    if (!colours || bits == 0 || bits > 8)
        m_globalTable.clear();
    else
        m_globalTable.assign(colours, colours + (size_t{1} << bits));
}

bool CxImageGIF::AddFrameShortest(const Coding* codings, size_t count)
{
    if (!m_stream) {
        SetLastError("invalid file pointer");
        return false;
    }
    if (!codings || count == 0) {
        SetLastError("Bad image pointer");
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const Coding& c = codings[i];
        if (!CheckFrame(c.frame))
            return false;
        if (c.frame->GetBpp() != 8 || c.minCodeSize < 2 || c.minCodeSize > 8 || (c.localTable && (c.tableBits < 1 || c.tableBits > 8)) ||
            (c.mayBeTransparent && (c.frame->GetTransIndex() < 0 || c.frame->GetTransIndex() > 255))) {
            SetLastError("AddFrameShortest: a coding needs an 8-bit frame, a code size of 2 to 8 and a table of 2 to 256 colours");
            return false;
        }
    }
    if (m_framesAdded == 0)
        PutHeader(*codings[0].frame);

    GifSink& sink = m_coder->sink;
    LzwEncoder& lzw = m_coder->lzw;
    std::vector<uint8_t>& best = m_coder->plain;
    std::vector<uint8_t>& trial = m_coder->chosen;
    size_t bestIndex = count, bestSize = 0;
    int bestChoosing = 0;
    bool bestFilled = false;
    auto code = [&](const Coding& c, int choosing, ClearRule rule, bool flexible = false) {
        trial.clear();
        sink.Capture(&trial);
        lzw.SetClearRule(rule.rule, rule.tableEnd);
        lzw.Begin(&sink, c.minCodeSize);
        const uint32_t trans = static_cast<uint32_t>(c.frame->GetTransIndex());
        if (flexible) {
            FlattenFrame(*c.frame, choosing ? c.mayBeTransparent : nullptr, &m_coder->pixels, &m_coder->optional);
            lzw.PixelsFlexible(m_coder->pixels.data(), choosing ? m_coder->optional.data() : nullptr, trans, m_coder->pixels.size());
        } else if (choosing) {
            CompressFrameChoosing(&lzw, *c.frame, c.mayBeTransparent, trans);
        } else {
            CompressFrame(&lzw, *c.frame);
        }
        lzw.End();
        sink.Capture(nullptr);
        lzw.SetClearRule(0);
        return trial.size();
    };
    // LZW's length per code size and choice, once known: [minCodeSize][choosing].
    size_t known[9][2] = {};
    for (size_t i = 0; i < count; ++i) {
        const Coding& c = codings[i];
        const size_t table = c.localTable ? size_t{3} << c.tableBits : 0;
        for (int choosing = 0; choosing < (c.mayBeTransparent ? 2 : 1); ++choosing) {
            size_t& length = known[c.minCodeSize][choosing];
            if (length != 0 && (bestIndex < count && length + table >= bestSize))
                continue;  // coded already at this size: it cannot win with this table
            length = code(c, choosing, ClearRule{0, GIF_LZW_TABLE_SIZE});
            if (bestIndex == count || trial.size() + table < bestSize) {
                bestIndex = i;
                bestSize = trial.size() + table;
                bestChoosing = choosing;
                bestFilled = lzw.Filled();
                best.swap(trial);
            }
        }
    }
    // The winner again with the string table kept when full, where it filled: clearing at
    // once is not always shortest, nor is any one rule (GIF_LZW_CLEAR_RULES). The tries stop
    // at a budget of output bytes, which follows the coding's time, so a large photo-like
    // frame is coded once.
    ClearRule bestRule{0, GIF_LZW_TABLE_SIZE};
    size_t spent = 0;
    if (bestFilled) {
        for (const ClearRule& rule : GIF_LZW_CLEAR_RULES) {
            spent += best.size();
            if (spent > GIF_LZW_RETRY_BYTES)
                break;
            if (code(codings[bestIndex], bestChoosing, rule) < best.size()) {
                best.swap(trial);
                bestRule = rule;
            }
        }
    }
    // Last, the winner with its rule parsed flexibly, where the budget has room for its time.
    if (spent + GIF_LZW_FLEX_COST * best.size() <= GIF_LZW_RETRY_BYTES &&
        code(codings[bestIndex], bestChoosing, bestRule, true) < best.size())
        best.swap(trial);
    SyncChangedHeader();
    PutCodedFrame(codings[bestIndex], best);
    ++m_framesAdded;
    if (!sink.FlushAndCheck()) {
        m_writeFailed = true;
        SetLastError("Write Error in GIF file");
    }
    return true;
}

// A frame's graphic control, the file's comment before the first frame, and
// the image descriptor up to the table flags.
void CxImageGIF::PutFrameHead(const CxImage& frame)
{
    GifSink& sink = m_coder->sink;
    const int32_t trans = frame.GetTransIndex();
    const uint8_t disposal = m_localDispMeth ? frame.GetDisposalMethod() : m_disposal;

    sink.U8(0x21);                                                      // extension
    sink.U8(0xF9);                                                      // graphic control
    sink.U8(0x04);                                                      // block size
    sink.U8(static_cast<uint8_t>((disposal & 7) << 2 | (trans != -1 ? 1 : 0)));  // disposal, transparency flag
    sink.U16(frame.GetFrameDelay());                                    // delay, 1/100 s
    sink.U8(static_cast<uint8_t>(trans));                               // transparent index
    sink.U8(0x00);                                                      // terminator

    if (m_framesAdded == 0 && !m_comment.empty()) {
        sink.U8(0x21);                                                  // extension
        sink.U8(0xFE);                                                  // comment
        sink.U8(static_cast<uint8_t>(m_comment.size()));
        sink.Text(m_comment.data(), m_comment.size());
        sink.U8(0x00);                                                  // terminator
    }

    sink.U8(0x2C);                                                      // image separator
    sink.U16(static_cast<uint32_t>(frame.GetXOffset()));                // left
    sink.U16(static_cast<uint32_t>(frame.GetYOffset()));                // top
    sink.U16(frame.GetWidth());
    sink.U16(frame.GetHeight());
}

void CxImageGIF::PutCodedFrame(const Coding& coding, const std::vector<uint8_t>& data)
{
    GifSink& sink = m_coder->sink;
    const CxImage& frame = *coding.frame;
    PutFrameHead(frame);
    if (coding.localTable) {
        sink.U8(static_cast<uint8_t>(0x80 | (coding.tableBits - 1)));  // local table, size
        for (uint32_t i = 0; i < (1u << coding.tableBits); ++i)
            sink.Rgb(coding.localTable[i]);
    } else {
        sink.U8(0x00);                                                  // no local table, not interlaced
    }
    sink.U8(static_cast<uint8_t>(coding.minCodeSize));                  // LZW minimum code size
    sink.EndBlock();
    sink.Raw(data.data(), data.size());
    sink.U8(0x00);                                                      // block terminator
    sink.EndBlock();
}

bool CxImageGIF::SetGlobalEntry(uint32_t index, const RgbQuad& colour)
{
    if (!m_stream || m_framesAdded == 0 || m_globalTable.empty() || index >= m_globalTable.size() || m_headerAt < 0)
        return false;
    const int64_t end = m_stream->Tell();
    constexpr int64_t TABLE_AT = 13;  // after the signature and the screen descriptor
    if (end < 0 || !m_stream->Seek(m_headerAt + TABLE_AT + 3 * int64_t{index}, SEEK_SET))
        return false;
    const uint8_t rgb[3] = {colour.red, colour.green, colour.blue};
    const bool written = m_stream->Write(rgb, 1, 3) == 3;
    // Back to the end whatever happened: the frames go on there.
    if (!m_stream->Seek(end, SEEK_SET) || !written) {
        m_writeFailed = true;
        SetLastError("Write Error in GIF file");
        return false;
    }
    m_globalTable[index] = colour;
    m_headerChanged = true;
    return true;
}

void CxImageGIF::SyncChangedHeader()
{
    if (!m_headerChanged)
        return;
    m_headerChanged = false;
    if (!m_stream->Sync()) {
        m_writeFailed = true;
        SetLastError("Write Error in GIF file");
    }
}

void CxImageGIF::PutHeader(const CxImage& first)
{
    GifSink& sink = m_coder->sink;
    m_headerAt = m_stream->Tell();
    if (!m_globalTable.empty()) {
        uint32_t bits = 1;
        while ((1u << bits) < m_globalTable.size())
            ++bits;
        sink.Text("GIF89a", 6);                                              // header
        sink.U16(first.GetWidth());                                          // screen width
        sink.U16(first.GetHeight());                                         // screen height
        sink.U8(static_cast<uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1)));   // global table, resolution, size
        sink.U8(0);                                                          // background colour index
        sink.U8(0);                                                          // pixel aspect ratio
        for (const RgbQuad& c : m_globalTable)                               // global colour table
            sink.Rgb(c);
        sink.EndBlock();
        PutLoop();
        return;
    }
    const uint32_t firstBpp = first.GetBpp();

    sink.Text("GIF89a", 6);                                                  // header
    sink.U16(first.GetWidth());                                              // screen width
    sink.U16(first.GetHeight());                                             // screen height
    sink.U8(static_cast<uint8_t>(0x80 | (firstBpp - 1) << 4 | (firstBpp - 1)));  // global table, resolution, size
    sink.U8(0);                                                              // background colour index
    sink.U8(0);                                                              // pixel aspect ratio
    PutColorTable(&sink, first);                                             // global colour table
    sink.EndBlock();
    PutLoop();
}

void CxImageGIF::PutLoop()
{
    GifSink& sink = m_coder->sink;
    if (m_loops != 1) {
        sink.U8(0x21);                                      // extension
        sink.U8(0xFF);                                      // application
        sink.U8(0x0B);                                      // identifier length
        sink.Text("NETSCAPE2.0", 11);
        sink.U8(0x03);                                      // sub-block length
        sink.U8(0x01);                                      // loop sub-block id
        sink.U16(m_loops > 1 ? static_cast<uint32_t>(m_loops - 1) : 0);  // repeat count, 0 = for ever
        sink.U8(0x00);                                      // terminator
        sink.EndBlock();
    }
}

void CxImageGIF::PutFrame(const CxImage& frame, const uint8_t* mayBeTransparent)
{
    GifSink& sink = m_coder->sink;
    const uint32_t bpp = frame.GetBpp();
    PutFrameHead(frame);
    if (m_localColorTables) {
        sink.U8(static_cast<uint8_t>(0x80 | (bpp - 1)));                // local table, size
        PutColorTable(&sink, frame);
    } else {
        sink.U8(0x00);                                                  // no local table, not interlaced
    }

    const int minCodeSize = bpp == 1 ? 2 : static_cast<int>(bpp);       // GIF has no 1-bit code size
    sink.U8(static_cast<uint8_t>(minCodeSize));                         // LZW minimum code size
    sink.EndBlock();

    LzwEncoder& lzw = m_coder->lzw;
    if (!mayBeTransparent) {
        lzw.Begin(&sink, minCodeSize);
        CompressFrame(&lzw, frame);
        lzw.End();
    } else {
        // Coded both ways into memory; the shorter goes to the stream. Both decode alike.
        std::vector<uint8_t>& plain = m_coder->plain;
        std::vector<uint8_t>& chosen = m_coder->chosen;
        plain.clear();
        chosen.clear();
        sink.Capture(&plain);
        lzw.Begin(&sink, minCodeSize);
        CompressFrame(&lzw, frame);
        lzw.End();
        sink.Capture(&chosen);
        lzw.Begin(&sink, minCodeSize);
        CompressFrameChoosing(&lzw, frame, mayBeTransparent, static_cast<uint32_t>(frame.GetTransIndex()));
        lzw.End();
        sink.Capture(nullptr);
        const std::vector<uint8_t>& shorter = chosen.size() < plain.size() ? chosen : plain;
        sink.Raw(shorter.data(), shorter.size());
    }
    sink.U8(0x00);                                                      // block terminator
    sink.EndBlock();
}
