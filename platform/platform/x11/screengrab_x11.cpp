// Screen grabs straight from the X server: XShmGetImage into a shared segment
// where MIT-SHM is offered (about 0.7 ms for 1920x1080), XGetImage otherwise.
#include "platform/screengrab.h"
#include "platform/x11/backend_x11.h"
#include "platform/x11/display_x11.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class X11ScreenGrabber : public ScreenGrabber {
public:
    ~X11ScreenGrabber() override { ReleaseShm(); }

    ScreenPixels Grab(int x, int y, int width, int height) override
    {
        Display* display = XDisplayOfToolkit();
        if (!display || width <= 0 || height <= 0)
            return {};
        Window root = DefaultRootWindow(display);
        int screenWidth = DisplayWidth(display, DefaultScreen(display));
        int screenHeight = DisplayHeight(display, DefaultScreen(display));

        // The usual case, a region wholly on the screen: hand out the shared
        // segment itself, without a copy.
        bool onScreen = x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight;
        if (onScreen && GrabShm(display, root, x, y, width, height) && IsBgrx(m_shmImage)) {
            ScreenPixels shared;
            shared.width = width;
            shared.height = height;
            shared.stride = static_cast<size_t>(m_shmImage->bytes_per_line);
            shared.data = reinterpret_cast<uint8_t*>(m_shmImage->data);
            return shared;
        }

        size_t stride = static_cast<size_t>(width) * 4;
        m_pixels.assign(stride * static_cast<size_t>(height), 0);

        // Only the part on the screen can be read; the rest stays black.
        int left = std::max(x, 0), top = std::max(y, 0);
        int right = std::min(x + width, screenWidth), bottom = std::min(y + height, screenHeight);
        if (left < right && top < bottom) {
            int w = right - left, h = bottom - top;
            BeginXErrorTrap();
            XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
            EndXErrorTrap();
            if (image) {
                CopyRows(image, w, h, (left - x) * 4, top - y, stride);
                XDestroyImage(image);
            }
        }

        ScreenPixels result;
        result.width = width;
        result.height = height;
        result.stride = stride;
        result.data = m_pixels.data();
        return result;
    }

private:
    // 32-bit pixels whose bytes already read blue, green, red, unused.
    static bool IsBgrx(const XImage* image)
    {
        return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
               image->green_mask == 0xff00 && image->blue_mask == 0xff;
    }

    void CopyRows(XImage* image, int w, int h, int dstX, int dstY, size_t stride)
    {
        const auto* rows = reinterpret_cast<const uint8_t*>(image->data);
        const auto rowBytes = static_cast<size_t>(image->bytes_per_line);
        if (IsBgrx(image)) {
            for (int j = 0; j < h; ++j)
                std::memcpy(&m_pixels[static_cast<size_t>(dstY + j) * stride + static_cast<size_t>(dstX)], rows + static_cast<size_t>(j) * rowBytes,
                            static_cast<size_t>(w) * 4);
            return;
        }
        // Other pixel layouts are rare on today's servers: go through XGetPixel.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                unsigned long pixel = XGetPixel(image, i, j);
                uint8_t* out = &m_pixels[static_cast<size_t>(dstY + j) * stride + static_cast<size_t>(dstX) + static_cast<size_t>(i) * 4];
                out[0] = Channel(pixel, image->blue_mask);
                out[1] = Channel(pixel, image->green_mask);
                out[2] = Channel(pixel, image->red_mask);
            }
    }

    static uint8_t Channel(unsigned long pixel, unsigned long mask)
    {
        if (!mask)
            return 0;
        int shift = 0;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        unsigned long value = (pixel >> shift) & mask;
        return static_cast<uint8_t>(value * 255 / mask);
    }

    bool GrabShm(Display* display, Window root, int x, int y, int w, int h)
    {
        if (m_shmBroken || !XShmQueryExtension(display))
            return false;
        // The server packs rows for the size asked for, so the image matches it exactly.
        if (!m_shmImage || m_shmImage->width != w || m_shmImage->height != h) {
            ReleaseShm();
            if (!CreateShm(display, w, h)) {
                m_shmBroken = true;
                return false;
            }
        }
        BeginXErrorTrap();
        Bool ok = XShmGetImage(display, root, m_shmImage, x, y, AllPlanes);
        int error = EndXErrorTrap();
        if (!ok || error) {
            ReleaseShm();
            m_shmBroken = true;
            return false;
        }
        return true;
    }

    bool CreateShm(Display* display, int w, int h)
    {
        int screen = DefaultScreen(display);
        m_display = display;
        m_shmImage = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                                     &m_shmInfo, static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (!m_shmImage)
            return false;
        m_shmInfo.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(m_shmImage->bytes_per_line) * static_cast<size_t>(h), IPC_CREAT | 0600);
        if (m_shmInfo.shmid < 0) {
            XDestroyImage(m_shmImage);
            m_shmImage = nullptr;
            return false;
        }
        void* address = shmat(m_shmInfo.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            // Out of segments or address space: the plain grab still works.
            shmctl(m_shmInfo.shmid, IPC_RMID, nullptr);
            XDestroyImage(m_shmImage);
            m_shmImage = nullptr;
            return false;
        }
        m_shmInfo.shmaddr = m_shmImage->data = static_cast<char*>(address);
        m_shmInfo.readOnly = False;
        BeginXErrorTrap();
        Bool attached = XShmAttach(display, &m_shmInfo);
        XSync(display, False);
        int error = EndXErrorTrap();
        // Marked for removal now, so the segment goes with the process whatever happens.
        shmctl(m_shmInfo.shmid, IPC_RMID, nullptr);
        if (!attached || error) {
            shmdt(m_shmInfo.shmaddr);
            m_shmImage->data = nullptr;
            XDestroyImage(m_shmImage);
            m_shmImage = nullptr;
            return false;
        }
        return true;
    }

    void ReleaseShm()
    {
        if (!m_shmImage)
            return;
        XShmDetach(m_display, &m_shmInfo);
        shmdt(m_shmInfo.shmaddr);
        m_shmImage->data = nullptr;
        XDestroyImage(m_shmImage);
        m_shmImage = nullptr;
    }

    std::vector<uint8_t> m_pixels;
    Display* m_display = nullptr;
    XImage* m_shmImage = nullptr;
    XShmSegmentInfo m_shmInfo = {};
    bool m_shmBroken = false;
};

}  // namespace

namespace x11 {

std::unique_ptr<ScreenGrabber> CreateScreenGrabber()
{
    return std::make_unique<X11ScreenGrabber>();
}

void WaitForScreenToSettle()
{
    if (Display* display = XDisplayOfToolkit())
        XSync(display, False);
    // Other clients repaint what the hidden window uncovered in their own time,
    // and a compositor paints at its next frame.
    usleep(100 * 1000);
}

}  // namespace x11
