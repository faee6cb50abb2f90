// Cropping and converting the portals' pictures.
#include "platform/wayland/portalpicture_wayland.h"

namespace {

// The picture's column (or row) that shows screen pixel p of an area that
// starts at origin and is span long, or -1 off the picture.
int SourceIndex(long long p, int origin, int span, int size)
{
    const long long offset = p - origin;
    if (offset < 0 || offset >= span)
        return -1;
    // Same size: the pixel itself; else the nearest one, rounding down.
    const long long index = span == size ? offset : offset * size / span;
    return index < size ? static_cast<int>(index) : -1;
}

}  // namespace

ScreenPixels CropPicture(const portal_picture& picture, const ScreenArea& shows, int x, int y, int width, int height,
                         std::vector<uint8_t>& out)
{
    if (width <= 0 || height <= 0)
        return {};
    const portal_pixel_layout& l = picture.layout;
    const bool usable = picture.data != nullptr && picture.width > 0 && picture.height > 0 && shows.width > 0 &&
                        shows.height > 0 && l.bytesPerPixel > 0 && l.red < l.bytesPerPixel &&
                        l.green < l.bytesPerPixel && l.blue < l.bytesPerPixel &&
                        picture.stride >= static_cast<size_t>(picture.width) * l.bytesPerPixel;
    if (!usable)
        return {};
    const size_t stride = static_cast<size_t>(width) * 4;
    out.assign(stride * height, 0);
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
