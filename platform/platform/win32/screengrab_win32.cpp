// Screen grabs by a blit from the screen's device context into a 32-bit DIB
// section. Under per-monitor DPI awareness the coordinates and pixels are the
// monitors' physical ones.
#include "platform/screengrab.h"
#include "platform/win32/backend_win32.h"

#include <windows.h>
#include <dwmapi.h>

#include <algorithm>
#include <cstring>

namespace win32 {

namespace {

class gdigrabber : public ScreenGrabber {
public:
    ~gdigrabber() override { Release(); }

    ScreenPixels Grab(int x, int y, int width, int height) override
    {
        if (width <= 0 || height <= 0 || !Prepare(width, height))
            return {};
        const size_t stride = static_cast<size_t>(m_width) * 4;
        std::memset(m_bits, 0, stride * static_cast<size_t>(m_height));
        // Only the part on the virtual screen is copied; the rest stays black.
        const int left = std::max(x, GetSystemMetrics(SM_XVIRTUALSCREEN));
        const int top = std::max(y, GetSystemMetrics(SM_YVIRTUALSCREEN));
        const int right = std::min(x + width, GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN));
        const int bottom = std::min(y + height, GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN));
        if (right > left && bottom > top) {
            HDC screen = GetDC(nullptr);
            // CAPTUREBLT: layered windows (the overlay, the control window) are
            // on the screen as the user sees it.
            const BOOL ok = BitBlt(m_dc, left - x, top - y, right - left, bottom - top, screen, left, top, SRCCOPY | CAPTUREBLT);
            ReleaseDC(nullptr, screen);
            if (!ok)
                return {};
            GdiFlush();
        }
        ScreenPixels pixels;
        pixels.width = width;
        pixels.height = height;
        pixels.stride = stride;
        pixels.data = static_cast<uint8_t*>(m_bits);
        return pixels;
    }

private:
    bool Prepare(int width, int height)
    {
        if (m_bitmap && width == m_width && height == m_height)
            return true;
        Release();
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // rows top first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        m_dc = CreateCompatibleDC(screen);
        m_bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        ReleaseDC(nullptr, screen);
        if (!m_dc || !m_bitmap || !m_bits) {
            Release();
            return false;
        }
        m_old = SelectObject(m_dc, m_bitmap);
        m_width = width;
        m_height = height;
        return true;
    }

    void Release()
    {
        if (m_dc && m_old)
            SelectObject(m_dc, m_old);
        if (m_bitmap)
            DeleteObject(m_bitmap);
        if (m_dc)
            DeleteDC(m_dc);
        m_dc = nullptr;
        m_bitmap = nullptr;
        m_old = nullptr;
        m_bits = nullptr;
        m_width = m_height = 0;
    }

    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    void* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace

std::unique_ptr<ScreenGrabber> CreateScreenGrabber()
{
    return std::make_unique<gdigrabber>();
}

void WaitForScreenToSettle()
{
    GdiFlush();
    // With the desktop composited, a hidden window leaves the screen at the
    // next composition; without composition there is nothing to wait for.
    BOOL composited = FALSE;
    if (SUCCEEDED(DwmIsCompositionEnabled(&composited)) && composited)
        DwmFlush();
}

// BitBlt reads the desktop as it is, still or not.
bool GrabsWaitForNewFrame()
{
    return false;
}

}  // namespace win32
