// Fixtures, temporary folders, independent decoders and golden helpers shared
// by every test folder.
#include "test_support.h"

#include "test_support_os.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
#include <png.h>
#include <tiffio.h>

#include "kit/iofile.h"

namespace testsupport {

namespace {

// Builds small test images, decodes image files by other means than the code under test, and
// compares the results. Most decoders hand back a width, a height and RGB bytes with the top row
// first, while CxImage counts rows from the bottom and stores blue first, so MakeImage and
// TopDownRgb turn rows and channels round. Pillow and ImageMagick run as shell commands; giflib,
// libpng, libjpeg and libtiff read from memory. Decoders report trouble in their result, whereas
// fixtures throw. Helpers for folders, files, goldens and environment variables complete the set.
void LetterColor(char c, uint8_t* bgr)
{
    uint8_t r = 0, g = 0, b = 0;
    switch (c) {
    case 'R': r = 255; break;
    case 'G': g = 255; break;
    case 'B': b = 255; break;
    case 'W': r = g = b = 255; break;
    case 'Y': r = g = 255; break;
    case 'K': break;
    default: throw std::invalid_argument("unknown fixture letter");
    }
    bgr[0] = b;
    bgr[1] = g;
    bgr[2] = r;
}

std::string Quote(const std::string& s)
{
    // Inside single quotes the shell treats no character specially except the quote itself. That
    // one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

const char* const PYTHON = "/usr/bin/python3";
const char* const MAGICK = "/usr/bin/convert";

}  // namespace

CxImage MakeImage(const std::vector<std::string>& rowsTopFirst)
{
    CxImage image;
    const auto h = static_cast<uint32_t>(rowsTopFirst.size());
    // The first row sets the width. An empty list throws here and a shorter row throws at its
    // missing letter, while extra letters in a longer row are ignored.
    const auto w = static_cast<uint32_t>(rowsTopFirst.at(0).size());
    if (!image.Create(w, h, 24))
        throw std::runtime_error("Create failed");
    for (uint32_t y = 0; y < h; ++y) {
        // Row 0 of the image is the bottom one, so the first string goes to row h - 1.
        uint8_t* row = image.GetBits(h - 1 - y);
        for (uint32_t x = 0; x < w; ++x)
            LetterColor(rowsTopFirst[y].at(x), row + 3 * x);
    }
    return image;
}

std::vector<std::string> RedFOnBlueRows()
{
    // An F differs from its mirror images and from itself upside down, so a wrong row or column
    // order shows. Red on blue does the same for swapped channels.
    return {
        "BRRRRB",
        "BRBBBB",
        "BRRRBB",
        "BRBBBB",
        "BRBBBB",
    };
}

CxImage MakeRedFOnBlue() { return MakeImage(RedFOnBlueRows()); }

CxImage MakeQuadrants(uint32_t width, uint32_t height)
{
    std::vector<std::string> rows(height, std::string(width, 'K'));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Halves round down: with a width of 5, columns 0 and 1 are left and 2 to 4 are right.
            // A width of 1 has no left half.
            bool left = x < width / 2;
            bool top = y < height / 2;
            rows[y][x] = top ? (left ? 'R' : 'B') : (left ? 'G' : 'W');
        }
    return MakeImage(rows);
}

CxImage MakeNoise(uint32_t width, uint32_t height, uint32_t seed)
{
    CxImage image;
    if (!image.Create(width, height, 24))
        throw std::runtime_error("Create failed");
    // The arithmetic wraps at 32 bits, so a seed gives the same bytes on each run.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image.GetBits(y);
        for (uint32_t i = 0; i < width * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a sequence repeat after a short
            // period.
            row[i] = static_cast<uint8_t>(state >> 24);
        }
    }
    return image;
}

std::vector<uint8_t> TopDownRgb(const CxImage& image)
{
    const uint32_t w = image.GetWidth();
    const uint32_t h = image.GetHeight();
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(w) * h * 3);
    // y is unsigned, so it is tested before it is lowered: the loop runs from h - 1 to 0 and not
    // at all when h is 0.
    for (uint32_t y = h; y-- > 0;) {
        // Three bytes are read for each pixel without a check, so the image must have 24 bits.
        const uint8_t* p = image.GetBits(y);
        for (uint32_t x = 0; x < w; ++x, p += 3) {
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
    }
    return out;
}

std::vector<uint8_t> EncodeToMemory(CxImage& image, uint32_t format, bool* ok)
{
    CxMemFile mem;
    // A failed encode still returns whatever reached the memory file, so callers who care must
    // pass ok.
    bool result = image.Encode(&mem, format);
    if (ok)
        *ok = result;
    return mem.Data();
}

bool HavePillow()
{
    // Python has to run before its import of Pillow can be tried. The answer isn't kept, so each
    // call pays for starting the tools again.
    if (!os::ToolRuns(PYTHON))
        return false;
    return std::system((std::string(PYTHON) + " -c 'import PIL.Image' >/dev/null 2>&1").c_str()) == 0;
}

bool HaveImageMagick() { return os::ToolRuns(MAGICK); }

std::vector<PillowImage> ReadWithPillow(const std::vector<std::string>& paths, const char* convertTo)
{
    // One entry for each path in the same order, whatever happens, so callers can match results by
    // index.
    std::vector<PillowImage> images(paths.size());
    if (!HavePillow()) {
        for (auto& image : images)
            image.error = "missing";
        return images;
    }
    // One line per file: "mode width height hex-of-bytes".
    std::string command = std::string(PYTHON) +
                          " -c 'import sys\nfrom PIL import Image\nfor p in sys.argv[2:]:\n"
                          "    im = Image.open(p)\n    im.load()\n"
                          "    im = im.convert(sys.argv[1]) if sys.argv[1] else im\n"
                          "    print(im.mode, im.size[0], im.size[1], im.tobytes().hex())' " +
                          Quote(convertTo ? convertTo : "");
    // All paths go to a single Python process, which saves a start for each file. The conversion
    // mode is passed even when convertTo is null, so that the paths begin at argv[2].
    for (const auto& path : paths)
        command += " " + Quote(path);
    // Joins the error stream to the output, so that Python's own message can end up in
    // image.error.
    command += " 2>&1";
    bool ok = false;
    std::string out = os::ReadPipe(command, &ok);
    // ok speaks for the whole command, so one failure marks all images with the same text, even
    // those printed before it.
    if (!ok) {
        for (auto& image : images)
            image.error = out;
        return images;
    }
    size_t pos = 0;
    for (auto& image : images) {
        const size_t eol = out.find('\n', pos);
        // Output that ends early leaves a message in this entry only; later entries stay as they
        // were constructed.
        if (eol == std::string::npos) {
            image.error = "no line from Pillow";
            break;
        }
        const std::string line = out.substr(pos, eol - pos);
        pos = eol + 1;
        char mode[8] = {};
        unsigned w = 0, h = 0;
        int consumed = 0;
        // %n stores how far the scan got and isn't counted, hence 3. For "RGB 2 1 ff0000" with
        // more digits after it, consumed is 8, where the hex starts. %7s leaves room for the
        // terminator in mode.
        if (std::sscanf(line.c_str(), "%7s %u %u %n", mode, &w, &h, &consumed) != 3) {
            image.error = line.substr(0, 200);
            continue;
        }
        std::string digits = line.substr(static_cast<size_t>(consumed));
        // A line end of two characters leaves a '\r' behind, which would make the count of digits
        // odd.
        while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' '))
            digits.pop_back();
        if (digits.size() % 2 != 0) {
            image.error = "odd hex output from Pillow";
            continue;
        }
        image.bytes.resize(digits.size() / 2);
        char hex[3] = {};
        // Two digits make one byte, so "ff" becomes 255. hex[2] stays zero and ends the string for
        // strtoul.
        for (size_t i = 0; i < image.bytes.size(); ++i) {
            hex[0] = digits[2 * i];
            hex[1] = digits[2 * i + 1];
            image.bytes[i] = static_cast<uint8_t>(std::strtoul(hex, nullptr, 16));
        }
        image.mode = mode;
        image.width = w;
        image.height = h;
        image.ok = true;
    }
    return images;
}

Decoded DecodeWithPillow(const std::string& path)
{
    Decoded d;
    // One path gives exactly one entry, even on failure, so front() has something to return.
    PillowImage image = ReadWithPillow({path}, "RGB").front();
    if (!image.ok) {
        d.error = image.error;
        return d;
    }
    // Guards the promise that rgb holds three bytes for each pixel, which users of Decoded index
    // by.
    if (image.bytes.size() != static_cast<size_t>(image.width) * image.height * 3) {
        d.error = "unexpected Pillow output size";
        return d;
    }
    d.rgb = std::move(image.bytes);
    d.width = image.width;
    d.height = image.height;
    d.ok = true;
    return d;
}

Decoded DecodeWithImageMagick(const std::string& path, const std::string& magick)
{
    // ImageMagick 6 hands out a TGA's rows in file order and keeps "BottomLeft"
    // as the orientation; -auto-orient applies what the header says.
    Decoded d;
    if (!HaveImageMagick()) {
        d.error = "missing";
        return d;
    }
    bool ok = false;
    // The prefix before the colon tells ImageMagick which format to read, whatever the file's name
    // says. This first run fetches only the size.
    std::string size = os::ReadPipe(std::string(MAGICK) + " " + Quote(magick + ":" + path) +
                                    " -format '%w %h' info: 2>/dev/null",
                                &ok);
    unsigned w = 0, h = 0;
    if (!ok || std::sscanf(size.c_str(), "%u %u", &w, &h) != 2) {
        d.error = "identify failed: " + size;
        return d;
    }
    std::string raw = os::ReadPipe(std::string(MAGICK) + " " + Quote(magick + ":" + path) +
                                   " -auto-orient -depth 8 rgb:- 2>/dev/null", &ok);
    // Raw rgb output has no header, so its length is the one check against the size read before: 6
    // by 5 pixels must give 90 bytes.
    if (!ok || raw.size() != static_cast<size_t>(w) * h * 3) {
        d.error = "convert failed";
        return d;
    }
    d.rgb.assign(raw.begin(), raw.end());
    d.width = w;
    d.height = h;
    d.ok = true;
    return d;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width,
                  bool (*keep)(uint32_t x, uint32_t y, uint32_t w, uint32_t h), uint32_t height)
{
    // 256 is more than two bytes can differ by, so a wrong size fails any tolerance a test may
    // set.
    if (a.size() != b.size() || a.size() != static_cast<size_t>(width) * height * 3)
        return 256;
    int worst = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Pixels refused by keep don't count at all; a null keep compares the whole image. If
            // keep refuses every pixel the result is 0.
            if (keep && !keep(x, y, width, height))
                continue;
            for (int c = 0; c < 3; ++c) {
                size_t i = (static_cast<size_t>(y) * width + x) * 3 + static_cast<size_t>(c);
                int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
                if (diff > worst)
                    worst = diff;
            }
        }
    return worst;
}

bool AwayFromQuadrantEdges(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    auto away = [](uint32_t v, uint32_t size) {
        uint32_t half = size / 2;
        // Distance to the middle line, counted from 1 on both sides. For size 64, v of 31 and 32
        // both give 1, while 23 and 40 give 9. The columns 24 to 39 are left out, and the outer
        // border of the image isn't.
        uint32_t d = v < half ? half - v : v - half + 1;
        return d > 8;
    };
    return away(x, w) && away(y, h);
}

TempDir::~TempDir()
{
    namespace fs = std::filesystem;
    // The calls here take an error code instead of throwing, because an exception leaving a
    // destructor would end the program. The iterator enters a folder only after the loop body has
    // given back its rights.
    std::error_code ec;
    // A test may have made a folder read-only; give the owner its rights back first.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The outcome is ignored, so a folder that can't be removed stays behind without failing the
    // test.
    fs::remove_all(m_path, ec);
}

namespace {

// Borrows the file's bytes. pos never passes the end, which ReadGifBytes relies on when it
// subtracts.
struct GifSource {
    const std::vector<uint8_t>* data;
    size_t pos;
};

int ReadGifBytes(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    // Near the end fewer bytes are given than asked for, and giflib takes the short count as a
    // failed read.
    const size_t n = std::min(static_cast<size_t>(length), source->data->size() - source->pos);
    std::memcpy(buffer, source->data->data() + source->pos, n);
    source->pos += n;
    return static_cast<int>(n);
}

std::vector<uint8_t> TableBytes(const ColorMapObject* map)
{
    std::vector<uint8_t> table;
    // A null map gives an empty table, which Rgb takes to mean that the frame has no colours of
    // its own.
    for (int i = 0; map && i < map->ColorCount; ++i)
        table.insert(table.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return table;
}

}  // namespace

std::vector<uint8_t> GifRead::Rgb(size_t frame) const
{
    std::vector<uint8_t> rgb;
    const Frame& f = frames.at(frame);
    // A frame's own table replaces the global one entirely; the two are never merged.
    const std::vector<uint8_t>& table = f.localTable.empty() ? globalTable : f.localTable;
    for (uint8_t index : f.indices) {
        const size_t at = static_cast<size_t>(index) * 3;
        // An index beyond the table gives black instead of reading past its end. With four colours
        // the table has 12 bytes: index 3 starts at 9 and fits, index 4 starts at 12 and doesn't.
        // Transparency plays no part here.
        if (at + 2 < table.size())
            rgb.insert(rgb.end(), {table[at], table[at + 1], table[at + 2]});
        else
            rgb.insert(rgb.end(), {0, 0, 0});
    }
    return rgb;
}

GifRead ReadGif(const std::vector<uint8_t>& file)
{
    GifRead read;
    // Lives on this stack frame and is used by giflib through UserData, so gif must be closed
    // before the function returns.
    GifSource source{&file, 0};
    GifFileType* gif = DGifOpen(&source, ReadGifBytes, &read.error);
    if (!gif)
        return read;
    read.ok = DGifSlurp(gif) == GIF_OK;
    if (!read.ok) {
        // Copied before the close, which frees gif. The close gets its own variable so that it
        // can't overwrite this first error.
        read.error = gif->Error;
        int error = 0;
        DGifCloseFile(gif, &error);
        return read;
    }
    read.width = gif->SWidth;
    read.height = gif->SHeight;
    read.globalTable = TableBytes(gif->SColorMap);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GifRead::Frame f;
        f.left = image.ImageDesc.Left;
        f.top = image.ImageDesc.Top;
        f.width = image.ImageDesc.Width;
        f.height = image.ImageDesc.Height;
        if (image.RasterBits)
            f.indices.assign(image.RasterBits, image.RasterBits + static_cast<size_t>(f.width) * f.height);
        f.localTable = TableBytes(image.ImageDesc.ColorMap);
        GraphicsControlBlock gcb{};
        // Succeeds only for a frame that has a graphics control block; otherwise the frame keeps
        // the defaults it was made with.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            f.disposal = gcb.DisposalMode;
            f.delay = gcb.DelayTime;
            f.transparent = gcb.TransparentColor;
        }
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& x = image.ExtensionBlocks[e];
            if (x.Function == COMMENT_EXT_FUNC_CODE)
                read.comment.append(reinterpret_cast<const char*>(x.Bytes), static_cast<size_t>(x.ByteCount));
            if (x.Function == APPLICATION_EXT_FUNC_CODE && x.ByteCount == 11 &&
                std::memcmp(x.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < image.ExtensionBlockCount) {
                // The loop count stands in the block after the name, low byte first: 0x2C and 0x01
                // give 44 + 256 = 300. The test for e + 1 keeps a name without data from reading
                // past the list.
                const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
                read.loopCount = sub.Bytes[1] | sub.Bytes[2] << 8;
            }
        }
        read.frames.push_back(std::move(f));
    }
    int error = 0;
    // Frees the tables, pixels and extensions, all of which were copied above.
    DGifCloseFile(gif, &error);
    return read;
}

GifRead ReadGifFile(const std::string& path) { return ReadGif(ReadFileBytes(path)); }

std::vector<std::string> FolderEntries(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // Lists one level only. An error ends the loop and isn't reported, so a folder that can't be
    // opened looks empty.
    for (auto it = fs::directory_iterator(fs::u8path(folder), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().u8string());
    // The file system may return entries in any order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Through std::filesystem's path, so a UTF-8 name works on Windows too.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    // A file that can't be opened gives the same empty result as an empty file.
    if (!in)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Earlier contents are cut off, so a shorter write leaves no old tail.
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport

// ---- Library read-backs ------------------------------------------------------

namespace testsupport {

Decoded DecodePng(const std::vector<uint8_t>& file)
{
    Decoded d;
    png_image image;
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        d.error = image.message;
        return d;
    }
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer from the format: 6 by 5 pixels
    // at three bytes each need 90.
    image.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) {
        d.error = image.message;
        png_image_free(&image);
        return d;
    }
    d.width = image.width;
    d.height = image.height;
    d.ok = true;
    return d;
}

namespace {

// pub has to stay the first member: libjpeg knows only a pointer to it, and OnJpegReadError casts
// that pointer back to the whole structure.
struct JpegReadError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegReadError(j_common_ptr cinfo)
{
    // libjpeg requires that error_exit doesn't return. The message is formatted first, while cinfo
    // is still alive, and the jump then lands in ReadJpegInto.
    auto* err = reinterpret_cast<JpegReadError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Runs inside the setjmp frame; owns nothing that needs a destructor.
bool ReadJpegInto(const uint8_t* data, size_t size, JpegReadDepth depth, JpegInfo* info, JpegReadError* err)
{
    jpeg_decompress_struct cinfo = {};
    // The error handler is in place before jpeg_create_decompress, since that call can already
    // fail. The jump target is set before it for the same reason.
    cinfo.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = OnJpegReadError;
    // setjmp returns 0 at first and 1 after an error, so this branch cleans up for a failure in
    // any of the calls below.
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    // A tables-only stream (TIFF's JPEGTables) has no image: don't require one.
    info->tablesOnly = jpeg_read_header(&cinfo, depth != JpegReadDepth::TABLES) == JPEG_HEADER_TABLES_ONLY;
    info->sawJfif = cinfo.saw_JFIF_marker;
    info->jfifMajor = cinfo.JFIF_major_version;
    info->jfifMinor = cinfo.JFIF_minor_version;
    info->densityUnit = cinfo.density_unit;
    info->xDensity = cinfo.X_density;
    info->yDensity = cinfo.Y_density;
    info->progressive = cinfo.progressive_mode;
    info->arithmetic = cinfo.arith_code;
    info->sawAdobe = cinfo.saw_Adobe_marker;
    info->components = cinfo.num_components;
    info->restartInterval = cinfo.restart_interval;
    // A tables-only stream has no components to look at. At most three are copied, to match the
    // loop's fixed limit, so a fourth is counted but its sampling isn't kept.
    for (int c = 0; c < 3 && c < cinfo.num_components && !info->tablesOnly; ++c) {
        info->sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
        info->sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
    }
    // Only the first two table slots are looked at; a slot the file never filled is null. The
    // values are copied because destroying cinfo frees them.
    for (int t = 0; t < 2; ++t) {
        info->hasQuant[t] = cinfo.quant_tbl_ptrs[t] != nullptr;
        if (cinfo.quant_tbl_ptrs[t])
            for (int i = 0; i < 64; ++i)
                info->quant[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];  // natural order
    }
    if (depth == JpegReadDepth::PIXELS && !info->tablesOnly) {
        // The pixels belong to the caller's info, outside this frame, so a jump out of the loop
        // below leaves no buffer without an owner.
        Decoded& d = info->pixels;
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        d.width = cinfo.output_width;
        d.height = cinfo.output_height;
        d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
        // One row is asked for at a time, and libjpeg moves output_scanline on, which also picks
        // the next row's place in the buffer.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = d.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * d.width * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        d.ok = true;
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Made by OpenTiffInMemory and freed by MemTiffClose. The bytes themselves are borrowed.
struct MemTiff {
    const std::vector<uint8_t>* data;
    toff_t pos;
};

tmsize_t MemTiffRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* m = static_cast<MemTiff*>(h);
    // A seek may have put pos past the end. The difference below is unsigned and would wrap to a
    // huge count without this test.
    if (m->pos >= m->data->size())
        return 0;
    size_t n = std::min(static_cast<size_t>(size), static_cast<size_t>(m->data->size() - m->pos));
    std::memcpy(buf, m->data->data() + m->pos, n);
    m->pos += n;
    return static_cast<tmsize_t>(n);
}

// Always fails, since the bytes are borrowed as const.
tmsize_t MemTiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t MemTiffSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<MemTiff*>(h);
    // off is unsigned, so a backward step arrives as a huge number and the sum wraps to the right
    // place: pos 100 with -8 gives 92.
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->data->size();
    m->pos = base + off;
    return m->pos;
}

int MemTiffClose(thandle_t h)
{
    // TIFFClose calls this, so after a successful open nobody else may delete the source.
    delete static_cast<MemTiff*>(h);
    return 0;
}

toff_t MemTiffSize(thandle_t h) { return static_cast<MemTiff*>(h)->data->size(); }
// Zero tells libtiff that no mapping is to be had, so it uses the read and seek functions.
int MemTiffMap(thandle_t, void**, toff_t*) { return 0; }
void MemTiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

JpegInfo ReadJpeg(const uint8_t* data, size_t size, JpegReadDepth depth)
{
    JpegInfo info;
    JpegReadError err;
    if (!ReadJpegInto(data, size, depth, &info, &err)) {
        // Clears the fields filled before the error, so a failed read shows no half-read header or
        // pixels.
        info = JpegInfo();
        info.error = err.message;
        // DecodeJpeg returns only the pixels, so the message has to be there as well.
        info.pixels.error = err.message;
        return info;
    }
    info.ok = true;
    return info;
}

Decoded DecodeJpeg(const std::vector<uint8_t>& file)
{
    return ReadJpeg(file.data(), file.size(), JpegReadDepth::PIXELS).pixels;
}

TIFF* OpenTiffInMemory(const std::vector<uint8_t>& file)
{
    // Keeps a pointer to file, which must therefore outlive the returned TIFF.
    auto* m = new MemTiff{&file, 0};
    TIFF* tif = TIFFClientOpen("memory", "rm", m, MemTiffRead, MemTiffWrite, MemTiffSeek, MemTiffClose, MemTiffSize,
                               MemTiffMap, MemTiffUnmap);
    // No handle means no TIFFClose and so no MemTiffClose, so the source is freed here.
    if (!tif)
        delete m;
    return tif;
}

Decoded DecodeTiff(const std::vector<uint8_t>& file)
{
    Decoded d;
    TIFF* tif = OpenTiffInMemory(file);
    if (!tif) {
        d.error = "TIFFClientOpen failed";
        return d;
    }
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
    // Asks for the top row first, whatever orientation the file uses. The last argument, 0, lets
    // libtiff go on after an error in the image data.
    if (!TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
        d.error = "TIFFReadRGBAImageOriented failed";
        TIFFClose(tif);
        return d;
    }
    TIFFClose(tif);
    d.rgb.reserve(rgba.size() * 3);
    for (uint32_t p : rgba) {
        // The macros pick each channel out of the packed value, and alpha is dropped.
        d.rgb.push_back(static_cast<uint8_t>(TIFFGetR(p)));
        d.rgb.push_back(static_cast<uint8_t>(TIFFGetG(p)));
        d.rgb.push_back(static_cast<uint8_t>(TIFFGetB(p)));
    }
    d.width = w;
    d.height = h;
    d.ok = true;
    return d;
}

}  // namespace testsupport

// ---- Goldens -------------------------------------------------------------------

namespace testsupport {

// GoogleTest finds this by its name and argument type and prints the golden's name instead of its
// bytes.
void PrintTo(const Golden& golden, std::ostream* os) { *os << golden.name; }

::testing::AssertionResult MatchesGolden(const std::vector<uint8_t>& got, const std::vector<uint8_t>& golden)
{
    if (got == golden)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    // If one is the start of the other, the loop stops at the shorter length: 2 bytes against the
    // same 2 and one more give 2.
    while (at < got.size() && at < golden.size() && got[at] == golden[at])
        ++at;
    auto result = ::testing::AssertionFailure();
    result << "sizes " << got.size() << " and " << golden.size() << " (golden), first difference at byte " << at;
    // Only the variable's presence counts, not its value.
    if (std::getenv("TARNWICK_PRINT_GOLDENS")) {
        // The bytes as an initialiser, for review before they replace a golden.
        result << "\nproduced:";
        char hex[8];
        // Sixteen bytes to a line, each as 0x and two digits with a comma.
        for (size_t i = 0; i < got.size(); ++i) {
            std::snprintf(hex, sizeof hex, "%s0x%02X,", i % 16 ? " " : "\n", got[i]);
            result << hex;
        }
    } else {
        result << " (TARNWICK_PRINT_GOLDENS=1 prints the bytes produced)";
    }
    return result;
}

}  // namespace testsupport

namespace testsupport {

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    // The value is copied because the pointer from getenv may not survive the change below. m_had
    // tells a variable that was absent from one that was set but empty.
    if (const char* old = std::getenv(name)) {
        m_old = old;
        m_had = true;
    }
    Set(value);
}

ScopedEnv::~ScopedEnv()
{
    // Puts back the value found by the constructor, or passes null if there was none. The
    // environment belongs to the whole process, so objects for the same name must end in reverse
    // order.
    os::SetEnv(m_name.c_str(), m_had ? m_old.c_str() : nullptr);
}

void ScopedEnv::Set(const char* value)
{
    // May be called again during the object's life; m_old isn't touched, so the destructor still
    // restores the first value.
    os::SetEnv(m_name.c_str(), value);
}

}  // namespace testsupport
