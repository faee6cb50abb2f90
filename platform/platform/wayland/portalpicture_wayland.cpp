// Cropping and converting the portals' pictures.
#include "platform/wayland/portalpicture_wayland.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <algorithm>
#include <cstring>

namespace {

// The picture's column (or row) that shows screen pixel p of an area that
// starts at origin and is span long, or -1 off the picture.
int SourceIndex(long long p, int origin, int span, int size)
{
    // p arrives in 64 bits, so a region near the end of the int range cannot wrap. With origin 10,
    // span 12 and size 6, pixel 15 has offset 5 and takes index 5 * 6 / 12 = 2.
    const long long offset = p - origin;
    if (offset < 0 || offset >= span)
        return -1;
    // Same size: the pixel itself; else the nearest one, rounding down.
    const long long index = span == size ? offset : offset * size / span;
    return index < size ? static_cast<int>(index) : -1;
}

}  // namespace

// The result's data points into out, so out must outlive it and not be resized meanwhile. An early
// return leaves out as it was.
ScreenPixels CropPicture(const portal_picture& picture, const ScreenArea& shows, int x, int y, int width, int height,
                         std::vector<uint8_t>& out)
{
    if (width <= 0 || height <= 0)
        return {};
    const portal_pixel_layout& l = picture.layout;
    // A stride shorter than a row is refused, as the last columns would be read from beyond it.
    // The length of data is not known here: the caller must supply all the rows that height
    // promises.
    const bool usable = picture.data != nullptr && picture.width > 0 && picture.height > 0 && shows.width > 0 &&
                        shows.height > 0 && l.bytesPerPixel > 0 && l.red < l.bytesPerPixel &&
                        l.green < l.bytesPerPixel && l.blue < l.bytesPerPixel &&
                        picture.stride >= static_cast<size_t>(picture.width) * l.bytesPerPixel;
    if (!usable)
        return {};
    const size_t stride = static_cast<size_t>(width) * 4;
    // Zeroed first: pixels the loops skip stay black, and the unused fourth byte stays 0.
    out.assign(stride * height, 0);
    // The column mapping is the same for every row, so its division is done once per column.
    std::vector<int> columns(width);
    for (int i = 0; i < width; ++i)
        columns[i] = SourceIndex(static_cast<long long>(x) + i, shows.x, shows.width, picture.width);
    for (int row = 0; row < height; ++row) {
        const int sy = SourceIndex(static_cast<long long>(y) + row, shows.y, shows.height, picture.height);
        if (sy < 0)
            continue;
        const uint8_t* src = picture.data + static_cast<size_t>(sy) * picture.stride;
        uint8_t* dst = out.data() + static_cast<size_t>(row) * stride;
        for (int i = 0; i < width; ++i, dst += 4) {
            if (columns[i] < 0)
                continue;
            const uint8_t* p = src + static_cast<size_t>(columns[i]) * l.bytesPerPixel;
            dst[0] = p[l.blue];
            dst[1] = p[l.green];
            dst[2] = p[l.red];
        }
    }
    ScreenPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.stride = stride;
    pixels.data = out.data();
    return pixels;
}

// The layouts list bytes per pixel, then the offsets of red, green and blue. In xRGB the unused
// byte comes first, giving 1, 2, 3. An unknown format leaves layout untouched.
bool LayoutOfVideoFormat(uint32_t spaFormat, portal_pixel_layout& layout)
{
    switch (spaFormat) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
        layout = {4, 2, 1, 0};
        return true;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
        layout = {4, 0, 1, 2};
        return true;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB:
        layout = {4, 1, 2, 3};
        return true;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR:
        layout = {4, 3, 2, 1};
        return true;
    case SPA_VIDEO_FORMAT_RGB:
        layout = {3, 0, 1, 2};
        return true;
    case SPA_VIDEO_FORMAT_BGR:
        layout = {3, 2, 1, 0};
        return true;
    default:
        return false;
    }
}

void BlendCastCursor(ScreenPixels& pixels, const cast_cursor& cursor, int originX, int originY)
{
    const portal_pixel_layout& l = cursor.layout;
    // The size check keeps the loops inside cursor.pixels; four bytes are needed for one to be
    // alpha.
    if (!cursor.visible || pixels.IsEmpty() || l.bytesPerPixel != 4 || cursor.pixels.size() < size_t(cursor.width) * cursor.height * 4)
        return;
    // The offsets 0 to 3 add up to 6: RGBA leaves 6 - 0 - 1 - 2 = 3, ARGB 6 - 1 - 2 - 3 = 0.
    const int alpha = 6 - l.red - l.green - l.blue;  // the one byte left of 0..3
    // The cursor's position is that of its hot spot: x 12, hotX 1 and originX 10 put the left edge
    // at 1. A negative value means the picture starts off the pixels, and the loops skip that
    // part.
    const int left = cursor.x - cursor.hotX - originX, top = cursor.y - cursor.hotY - originY;
    for (int row = std::max(0, -top); row < cursor.height && top + row < pixels.height; ++row) {
        const uint8_t* src = cursor.pixels.data() + size_t(row) * cursor.width * 4;
        uint8_t* dst = pixels.data + size_t(top + row) * pixels.stride;
        for (int col = std::max(0, -left); col < cursor.width && left + col < pixels.width; ++col) {
            const uint8_t* p = src + col * 4;
            uint8_t* q = dst + size_t(left + col) * 4;
            const int a = p[alpha];
            // Alpha 255 replaces the pixel, 0 keeps it; white at 128 over black gives 255 * 128 /
            // 255 = 128.
            q[0] = uint8_t((p[l.blue] * a + q[0] * (255 - a)) / 255);
            q[1] = uint8_t((p[l.green] * a + q[1] * (255 - a)) / 255);
            q[2] = uint8_t((p[l.red] * a + q[2] * (255 - a)) / 255);
        }
    }
}

void ReadCastCursor(const void* meta, size_t size, int most, cast_cursor& cursor)
{
    if (!meta || size < sizeof(spa_meta_cursor))
        return;
    const auto* bytes = static_cast<const uint8_t*>(meta);
    // Checks and later use both work on this copy, so a change in the shared memory cannot come
    // between them.
    spa_meta_cursor c;
    std::memcpy(&c, bytes, sizeof c);
    if (!spa_meta_cursor_is_valid(&c)) {
        cursor.visible = false;
        return;
    }
    // Position and hot spot are stored before the bitmap is looked at, so a pointer that only
    // moved keeps its earlier picture.
    cursor.visible = true;
    cursor.x = c.position.x;
    cursor.y = c.position.y;
    cursor.hotX = c.hotspot.x;
    cursor.hotY = c.hotspot.y;
    const uint64_t bitmapAt = c.bitmap_offset;
    // An offset of 0, meaning no bitmap, ends here too.
    if (bitmapAt < sizeof(spa_meta_cursor) || bitmapAt + sizeof(spa_meta_bitmap) > size)
        return;
    spa_meta_bitmap b;
    std::memcpy(&b, bytes + bitmapAt, sizeof b);
    portal_pixel_layout layout;
    if (!spa_meta_bitmap_is_valid(&b) || !LayoutOfVideoFormat(b.format, layout) || layout.bytesPerPixel != 4)
        return;
    const uint64_t width = b.size.width, height = b.size.height;
    const uint64_t stride = b.stride > 0 ? uint64_t(b.stride) : width * 4;
    // Bounding both sides by most also keeps the products below from overflowing 64 bits.
    if (width == 0 || height == 0 || width > uint64_t(most) || height > uint64_t(most) || stride < width * 4 ||
        b.offset < sizeof(spa_meta_bitmap))
        return;
    // Two 32-bit offsets: their sum wraps in 32 bits, never in 64.
    const uint64_t pixelsAt = bitmapAt + b.offset;
    // The last row needs only its pixels, not a full stride. Testing pixelsAt first keeps the
    // subtraction from going below zero.
    if (pixelsAt > size || stride * (height - 1) + width * 4 > size - pixelsAt)
        return;
    // Written only once every check has passed, so size, layout and pixels always belong to the
    // same picture.
    cursor.width = static_cast<int>(width);
    cursor.height = static_cast<int>(height);
    cursor.layout = layout;
    cursor.pixels.resize(width * height * 4);
    // Drops the padding between rows, as BlendCastCursor expects them width * 4 bytes apart.
    for (uint64_t row = 0; row < height; ++row)
        std::memcpy(cursor.pixels.data() + row * width * 4, bytes + pixelsAt + stride * row, width * 4);
}
