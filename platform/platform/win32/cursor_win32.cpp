// The cursor as the screen shows it, drawn by the system itself (DrawIconEx)
// over black and over white: the two pictures give colour and alpha for
// every kind of cursor (colour with alpha, colour with a mask, monochrome).
#include "platform/cursor.h"
#include "platform/win32/backend_win32.h"

#include <windows.h>

#include <algorithm>

namespace win32 {

namespace {

// A 32-bit top-down DIB section, cleared to one colour, with the cursor drawn in.
bool DrawOnto(HICON cursor, int width, int height, uint8_t background, std::vector<uint32_t>& pixels)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    bool ok = false;
    if (dc && bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        std::fill_n(static_cast<uint32_t*>(bits), count, background * 0x010101u);
        ok = DrawIconEx(dc, 0, 0, cursor, width, height, 0, nullptr, DI_NORMAL) != 0;
        GdiFlush();
        pixels.assign(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + count);
        SelectObject(dc, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    return ok;
}

bool Fail(CursorImage& cursor)
{
    cursor.hotX = cursor.hotY = cursor.width = cursor.height = 0;
    cursor.argb.clear();
    return false;
}

}  // namespace

bool QueryCursorImage(CursorImage& cursor)
{
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    const bool known = GetCursorInfo(&info) != 0;
    // Hidden by the program in front (a game, a video player).
    if (known && !(info.flags & CURSOR_SHOWING))
        return Fail(cursor);
    // Wine answers only about its own windows: over any other (or when this
    // process has none, as in tarnwick --record) it gives no handle, or fails
    // and leaves the position out. On Windows the handle is always there.
    if (!known && !GetCursorPos(&info.ptScreenPos))
        return Fail(cursor);
    HCURSOR handle = known ? info.hCursor : nullptr;
    if (!handle)
        handle = GetCursor();
    // The pointer is on the screen all the same: show the arrow, the shape
    // it has over the desktop and most windows, rather than nothing.
    if (!handle)
        handle = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    if (!handle)
        return Fail(cursor);

    ICONINFO icon = {};
    if (!GetIconInfo(handle, &icon))
        return Fail(cursor);
    BITMAP bm = {};
    const bool measured = GetObjectW(icon.hbmColor ? icon.hbmColor : icon.hbmMask, sizeof bm, &bm) != 0;
    if (icon.hbmColor)
        DeleteObject(icon.hbmColor);
    if (icon.hbmMask)
        DeleteObject(icon.hbmMask);
    if (!measured)
        return Fail(cursor);
    const int width = bm.bmWidth;
    // A monochrome cursor keeps its AND and XOR masks one above the other.
    const int height = icon.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
    if (width <= 0 || height <= 0)
        return Fail(cursor);

    static std::vector<uint32_t> overBlack, overWhite;
    if (!DrawOnto(handle, width, height, 0, overBlack) || !DrawOnto(handle, width, height, 255, overWhite))
        return Fail(cursor);

    cursor.x = info.ptScreenPos.x;
    cursor.y = info.ptScreenPos.y;
    cursor.hotX = static_cast<int>(icon.xHotspot);
    cursor.hotY = static_cast<int>(icon.yHotspot);
    cursor.width = width;
    cursor.height = height;
    cursor.argb.resize(overBlack.size());
    for (size_t i = 0; i < overBlack.size(); ++i) {
        // Over black a pixel shows a*c; over white a*c + (255 - a). Inverting
        // pixels (white over black, black over white) come out opaque white.
        uint32_t argb = 0;
        int alpha = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int b = static_cast<int>((overBlack[i] >> shift) & 0xFF);
            const int w = static_cast<int>((overWhite[i] >> shift) & 0xFF);
            alpha = std::max(alpha, 255 - std::max(0, w - b));
            argb |= static_cast<uint32_t>(b) << shift;
        }
        cursor.argb[i] = argb | static_cast<uint32_t>(alpha) << 24;
    }
    return true;
}

}  // namespace win32
