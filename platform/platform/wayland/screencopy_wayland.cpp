// Screencopy into one reused shared-memory buffer per output region, then
// assembled into one picture of screen pixels. Every wait has a deadline: a
// compositor that stops answering must not hang the GUI thread.
#include "platform/wayland/screencopy_wayland.h"

#include "platform/wayland/state_wayland.h"
#include "wlr-screencopy-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <list>

namespace {

// Limits one Dispatch, not a whole Grab: an output captured afresh has two waits, for the buffer
// offer and for the copy, so up to 4000 ms, after a possible wait for the prefetched frame.
const int ANSWER_MS = 2000;

// One wl_output with what xdg-output says of it.
struct output_entry {
    // The registry's number for the output, the only thing GlobalRemoved is given to find it by.
    uint32_t globalName = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    wayland_output info;
};

// A shared-memory buffer, kept while the size and format stay the same.
struct shm_buffer {
    wl_buffer* buffer = nullptr;
    // MAP_FAILED, not null, marks "nothing mapped", as mmap reports it.
    void* data = MAP_FAILED;
    size_t size = 0;
    uint32_t format = 0;
    int width = 0;
    int height = 0;
    int stride = 0;

    // There is no destructor, so whoever drops a shm_buffer must call this first. It resets every
    // field, which makes a second call harmless and forces MakeBuffer to allocate anew.
    void Release()
    {
        if (buffer != nullptr)
            wl_buffer_destroy(buffer);
        if (data != MAP_FAILED)
            munmap(data, size);
        *this = shm_buffer();
    }
};

// What one screencopy frame told.
struct frame_state {
    // Set by any offer, haveShm only by one with a usable format. Before version 3 the wait ends
    // on anyBuffer, and haveShm still false then means that the format cannot be used.
    bool anyBuffer = false;
    bool haveShm = false;
    uint32_t format = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool bufferDone = false;  // version 3: every buffer type announced
    bool yInvert = false;
    bool ready = false;
    bool failed = false;
};

// In memory these are blue, green, red and a fourth byte, the order of the finished picture, so
// rows can be copied unchanged.
bool IsBgrx(uint32_t format)
{
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888;
}

// Red and blue stand the other way round here; Grab swaps them pixel by pixel.
bool IsRgbx(uint32_t format)
{
    return format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

}  // namespace

// Told of the globals by the backend's connection (wayland::g_wl), binding
// them on its own queue.
struct screencopy::state : wayland::global_watch {
    // Borrowed from the shared connection: the destructor destroys what was made on it but does
    // not disconnect it.
    wl_display* display = nullptr;
    // Its own queue, so that waiting here runs only this object's handlers and not those of the
    // toolkit on the same connection.
    wl_event_queue* queue = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    // The version bound, at most 3; it decides which event ends the list of buffer offers.
    uint32_t managerVersion = 0;
    zxdg_output_manager_v1* xdgManager = nullptr;
    std::list<output_entry> outputs;  // stable addresses for the listeners
    std::vector<shm_buffer> buffers;  // one per output a grab touched, reused
    std::vector<uint8_t> picture;

    // A recording's next frame, asked for at the end of a tick so that the
    // compositor fills it while the program waits for the next tick: the
    // wait for the output's next frame (up to a refresh) leaves the tick.
    struct prefetch {
        // Non-null exactly while a prefetched frame is outstanding.
        zwlr_screencopy_frame_v1* frame = nullptr;
        frame_state f;
        shm_buffer buffer;
        const output_entry* entry = nullptr;
        // The region asked for, as left, top, right, bottom in the output's logical units; a later
        // grab may use the frame only if all four match.
        int logical[4] = {0, 0, 0, 0};
    } next;

    // Gives up the frame but keeps f and buffer: Grab still reads both after dropping a frame that
    // arrived, and the buffer serves the next prefetch.
    void DropPrefetch()
    {
        if (next.frame)
            zwlr_screencopy_frame_v1_destroy(next.frame);
        next.frame = nullptr;
    }

    void AddXdgOutput(output_entry& entry);
    void GlobalAdded(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) override;
    void GlobalRemoved(uint32_t name) override;
    bool Dispatch(const std::function<bool()>& done, std::string& error);
};

namespace {

void OnXdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
{
    auto* entry = static_cast<output_entry*>(data);
    entry->info.logicalX = x;
    entry->info.logicalY = y;
}

void OnXdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
{
    auto* entry = static_cast<output_entry*>(data);
    entry->info.logicalWidth = width;
    entry->info.logicalHeight = height;
}

void OnXdgDone(void*, zxdg_output_v1*) {}

void OnXdgName(void* data, zxdg_output_v1*, const char* name)
{
    static_cast<output_entry*>(data)->info.name = name;
}

void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener XDG_OUTPUT_LISTENER = {OnXdgPosition, OnXdgSize, OnXdgDone, OnXdgName, OnXdgDescription};

// Position and size come from xdg-output in logical units, and the buffer's size from the frame
// itself, so the output's own geometry and mode are not needed.
void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}
void OnOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OnOutputDone(void*, wl_output*) {}

void OnOutputScale(void* data, wl_output*, int32_t factor)
{
    // Integer scale only, and never below 1, since the picture's scale is the largest of these.
    static_cast<output_entry*>(data)->info.scale = std::max(1, factor);
}

// The output is bound at version 2 at most, which does not send name or description; the name
// comes from xdg-output.
void OnOutputName(void*, wl_output*, const char*) {}
void OnOutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener OUTPUT_LISTENER = {OnOutputGeometry, OnOutputMode, OnOutputDone, OnOutputScale, OnOutputName, OnOutputDescription};

}  // namespace

// Globals can come in any order, so an output and the xdg-output manager are joined by whichever
// arrives second. Each bind caps the version at what the listeners here can handle.
void screencopy::state::GlobalAdded(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    state* s = this;
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        s->managerVersion = std::min(version, 3u);
        s->manager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, s->managerVersion));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        s->xdgManager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        // Outputs announced before the manager get their xdg-output now.
        for (output_entry& entry : s->outputs)
            s->AddXdgOutput(entry);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        s->outputs.emplace_back();
        output_entry& entry = s->outputs.back();
        entry.globalName = name;
        entry.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        // The entry's address is the listener's data; that is why outputs is a list, where adding
        // or erasing others does not move it.
        wl_output_add_listener(entry.output, &OUTPUT_LISTENER, &entry);
        if (s->xdgManager != nullptr)
            s->AddXdgOutput(entry);
    }
}

void screencopy::state::GlobalRemoved(uint32_t name)
{
    state* s = this;
    for (auto it = s->outputs.begin(); it != s->outputs.end(); ++it) {
        if (it->globalName != name)
            continue;
        // The xdg-output goes before the wl_output it describes, and both before the entry their
        // listeners point to.
        if (it->xdg != nullptr)
            zxdg_output_v1_destroy(it->xdg);
        wl_output_destroy(it->output);
        s->outputs.erase(it);
        return;
    }
}

namespace {

void OnFrameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride)
{
    auto* f = static_cast<frame_state*>(data);
    f->anyBuffer = true;
    // Of the shared-memory formats offered, one the picture takes as it is
    // (or with red and blue swapped) is kept.
    if (!IsBgrx(format) && !IsRgbx(format))
        return;
    // A blue-first format, once found, is kept because it allows plain row copies; a red-first one
    // is replaced by a later offer. XBGR followed by XRGB ends as XRGB, and so does the reverse
    // order.
    if (f->haveShm && IsBgrx(f->format))
        return;
    f->haveShm = true;
    f->format = format;
    f->width = static_cast<int>(width);
    f->height = static_cast<int>(height);
    f->stride = static_cast<int>(stride);
}

// Arrives before ready, so yInvert is settled by the time the rows are read.
void OnFrameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags)
{
    static_cast<frame_state*>(data)->yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void OnFrameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
{
    static_cast<frame_state*>(data)->ready = true;
}

void OnFrameFailed(void* data, zwlr_screencopy_frame_v1*)
{
    static_cast<frame_state*>(data)->failed = true;
}

void OnFrameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnFrameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}

void OnFrameBufferDone(void* data, zwlr_screencopy_frame_v1*)
{
    static_cast<frame_state*>(data)->bufferDone = true;
}

const zwlr_screencopy_frame_v1_listener FRAME_LISTENER = {
    OnFrameBuffer, OnFrameFlags, OnFrameReady, OnFrameFailed, OnFrameDamage, OnFrameDmabuf, OnFrameBufferDone,
};

// A shared-memory buffer of exactly the frame's size and format.
bool MakeBuffer(wl_shm* shm, const frame_state& f, shm_buffer& b)
{
    // Stride is compared too: a buffer of equal width but other row length would not match what
    // the compositor announced.
    if (b.buffer != nullptr && b.format == f.format && b.width == f.width && b.height == f.height && b.stride == f.stride)
        return true;
    b.Release();
    // For example 1920 by 1080 with a stride of 7680 takes 8,294,400 bytes.
    const size_t size = static_cast<size_t>(f.stride) * static_cast<size_t>(f.height);
    // An anonymous file, shared with the compositor by descriptor and gone once nobody holds or
    // maps it.
    const int fd = memfd_create("tarnwick-screencopy", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return false;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, f.width, f.height, f.stride, f.format);
    // The buffer keeps the pool's memory alive, and the mapping needs no open descriptor, so pool
    // and descriptor can both go at once.
    wl_shm_pool_destroy(pool);
    close(fd);
    // The fields are written only on success; after a failure b is empty and the next call tries
    // again.
    b.data = data;
    b.size = size;
    b.format = f.format;
    b.width = f.width;
    b.height = f.height;
    b.stride = f.stride;
    return true;
}

}  // namespace

void screencopy::state::AddXdgOutput(output_entry& entry)
{
    // GlobalAdded can come here from both of its branches; an output keeps its first xdg-output.
    if (entry.xdg != nullptr)
        return;
    entry.xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager, entry.output);
    zxdg_output_v1_add_listener(entry.xdg, &XDG_OUTPUT_LISTENER, &entry);
}

// Runs the private queue until done turns true; false on a deadline or a lost
// connection.
bool screencopy::state::Dispatch(const std::function<bool()>& done, std::string& error)
{
    // Fixed once for the whole wait, so a stream of unrelated events cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_MS);
    for (;;) {
        // Events already queued are handled before done is asked and before any blocking: what is
        // waited for may have been read earlier, and poll would not report it again.
        if (wl_display_dispatch_queue_pending(display, queue) < 0) {
            error = "the Wayland connection broke";
            return false;
        }
        // Lets outputs that come or go during the wait be noticed as well.
        wayland::g_wl.connection.DispatchRegistry();
        if (done())
            break;
        // A read can be prepared only while the queue is empty, so what arrived in between is
        // dispatched until it is. Afterwards each way out must either read or cancel, or other
        // readers of this display would wait for ever.
        while (wl_display_prepare_read_queue(display, queue) != 0)
            wl_display_dispatch_queue_pending(display, queue);
        // The request being waited for may still sit in the client's buffer; without the flush the
        // compositor would not see it.
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            wl_display_cancel_read(display);
            error = "the compositor did not answer";
            return false;
        }
        pollfd p = {wl_display_get_fd(display), POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n <= 0) {
            wl_display_cancel_read(display);
            // A signal only interrupts the wait: the loop starts over with whatever time is left.
            if (n < 0 && errno == EINTR)
                continue;
            error = n == 0 ? "the compositor did not answer" : "the Wayland connection broke";
            return false;
        }
        if (wl_display_read_events(display) < 0) {
            error = "the Wayland connection broke";
            return false;
        }
    }
    return true;
}

// Does not throw: any failure leaves its reason in m_error. With no display nothing else has been
// created, which is the case the destructor checks first.
screencopy::screencopy() : m_state(std::make_unique<state>())
{
    state& s = *m_state;
    s.display = wayland::g_wl.connection.Open();
    if (s.display == nullptr) {
        m_error = "no Wayland display";
        return;
    }
    s.queue = wl_display_create_queue(s.display);
    // The globals the connection knows, then what the outputs and
    // xdg-outputs say of themselves.
    wayland::g_wl.connection.Watch(&s, s.queue);
    // Sends the requests made so far and waits until the compositor has answered them, so the
    // outputs' first events are in before the checks below.
    if (wl_display_roundtrip_queue(s.display, s.queue) < 0) {
        m_error = "the Wayland connection broke";
        return;
    }
    wayland::g_wl.connection.DispatchRegistry();
    if (s.manager == nullptr)
        m_error = "the compositor offers no screencopy (zwlr_screencopy_manager_v1)";
    else if (s.shm == nullptr)
        m_error = "the compositor offers no shared memory (wl_shm)";
    else if (s.xdgManager == nullptr)
        m_error = "the compositor offers no output layout (zxdg_output_manager_v1)";
}

screencopy::~screencopy()
{
    state& s = *m_state;
    if (s.display == nullptr)
        return;
    // A frame goes before the buffer it was to fill, every proxy before the queue its events go
    // to, and the watch ends before the queue is destroyed.
    s.DropPrefetch();
    s.next.buffer.Release();
    for (shm_buffer& b : s.buffers)
        b.Release();
    for (output_entry& entry : s.outputs) {
        if (entry.xdg != nullptr)
            zxdg_output_v1_destroy(entry.xdg);
        wl_output_destroy(entry.output);
    }
    if (s.xdgManager != nullptr)
        zxdg_output_manager_v1_destroy(s.xdgManager);
    if (s.manager != nullptr)
        zwlr_screencopy_manager_v1_destroy(s.manager);
    if (s.shm != nullptr)
        wl_shm_destroy(s.shm);
    wayland::g_wl.connection.Unwatch(&s);
    wl_event_queue_destroy(s.queue);
}

std::vector<wayland_output> screencopy::Outputs()
{
    std::vector<wayland_output> result;
    if (m_state->display == nullptr)
        return result;
    // Outputs come, go and change scale: ask again, without blocking long.
    wl_display_roundtrip_queue(m_state->display, m_state->queue);
    wayland::g_wl.connection.DispatchRegistry();
    for (const output_entry& entry : m_state->outputs) {
        // An output whose xdg-output has not told its size yet cannot be placed, so it is left
        // out.
        if (entry.info.logicalWidth > 0 && entry.info.logicalHeight > 0)
            result.push_back(entry.info);
    }
    return result;
}

// One scale for the whole screen, the largest of any output: outputs at 1 and 2 give 2, and no
// output at all gives 1.
int screencopy::PixelsPerLogical()
{
    int scale = 1;
    for (const wayland_output& o : Outputs())
        scale = std::max(scale, o.scale);
    return scale;
}

// The rectangle around all outputs, in screen pixels. With 1920x1080 at 0,0 (scale 1) and 1280x720
// at 1920,0 (scale 2), the logical 3200x1080 becomes 6400x2160. The left and top edges can be
// negative.
wayland_area screencopy::Layout()
{
    const std::vector<wayland_output> outputs = Outputs();
    if (outputs.empty())
        return wayland_area();
    int scale = 1;
    int left = outputs[0].logicalX, top = outputs[0].logicalY;
    int right = left, bottom = top;
    for (const wayland_output& o : outputs) {
        scale = std::max(scale, o.scale);
        left = std::min(left, o.logicalX);
        top = std::min(top, o.logicalY);
        right = std::max(right, o.logicalX + o.logicalWidth);
        bottom = std::max(bottom, o.logicalY + o.logicalHeight);
    }
    return wayland_area{left * scale, top * scale, (right - left) * scale, (bottom - top) * scale};
}

// Captures each output the rectangle touches and joins the parts. On success pixels points into
// the state's picture, so it holds until the next Grab; on failure it is empty, even if some
// outputs had already been copied.
bool screencopy::Grab(int x, int y, int width, int height, bool withCursor, ScreenPixels& pixels)
{
    pixels = ScreenPixels();
    if (!IsReady() || width <= 0 || height <= 0)
        return false;
    state& s = *m_state;
    const std::vector<wayland_output> outputs = Outputs();
    int scale = 1;
    for (const wayland_output& o : outputs)
        scale = std::max(scale, o.scale);

    const size_t stride = static_cast<size_t>(width) * 4;
    // Zeroed first, so parts of the rectangle that no output covers stay black.
    s.picture.assign(stride * static_cast<size_t>(height), 0);
    // Never made smaller: dropping an element would lose its mapping and wl_buffer, which only
    // Release frees.
    s.buffers.resize(std::max(s.buffers.size(), outputs.size()));

    size_t index = 0;
    for (const output_entry& entry : s.outputs) {
        const wayland_output& o = entry.info;
        if (o.logicalWidth <= 0 || o.logicalHeight <= 0)
            continue;
        // The slot is taken before the overlap test, so an output keeps the same buffer wherever
        // the rectangle lies, as long as the set of outputs stays the same.
        shm_buffer& buffer = s.buffers[index++];
        // The part of the rectangle on this output, in screen pixels.
        const int ox = o.logicalX * scale, oy = o.logicalY * scale;
        // With an output at logical 1920, scale 2, and a rectangle from x 3843, 100 wide: ox is
        // 3840, x0 3843 and x1 3943.
        const int x0 = std::max(x, ox), y0 = std::max(y, oy);
        const int x1 = std::min(x + width, ox + o.logicalWidth * scale);
        const int y1 = std::min(y + height, oy + o.logicalHeight * scale);
        if (x0 >= x1 || y0 >= y1)
            continue;
        // Screencopy takes whole logical pixels of the output: round outwards.
        const int lx0 = (x0 - ox) / scale, ly0 = (y0 - oy) / scale;
        // Continuing that example, lx0 is 3 / 2 = 1 and lx1 is (103 + 1) / 2 = 52: 51 units, or
        // pixels 3842 to 3943, which include the part asked for.
        const int lx1 = (x1 - ox + scale - 1) / scale, ly1 = (y1 - oy + scale - 1) / scale;

        frame_state f;
        const int logical[4] = {lx0, ly0, lx1, ly1};
        // True when this output alone holds the whole rectangle. Only then is a frame prefetched,
        // as there is room for just one.
        const bool wholly = x0 == x && y0 == y && x1 == x + width && y1 == y + height;
        state::prefetch& next = s.next;
        if (next.frame && withCursor && wholly && next.entry == &entry && std::equal(logical, logical + 4, next.logical)) {
            // The frame asked for at the end of the last tick: ready by now, as a rule.
            const bool got = s.Dispatch([&] { return next.f.ready || next.f.failed; }, m_error) && next.f.ready;
            // Dropped whether it came or not. If it failed or was late, f stays untouched and the
            // normal capture below takes over.
            s.DropPrefetch();
            if (got) {
                f = next.f;
                // The filled buffer becomes this output's, and the previous one goes to the next
                // prefetch, so two buffers alternate and the compositor does not write into the
                // one being read.
                std::swap(buffer, next.buffer);
            }
        }
        // A prefetch that did not match, because the region moved or the cursor is not wanted, is
        // useless now.
        s.DropPrefetch();

        bool ok = true;
        zwlr_screencopy_frame_v1* frame = nullptr;
        // After a used prefetch f is already ready; frame then stays null and the capture steps
        // below are skipped.
        if (!f.ready) {
            frame = zwlr_screencopy_manager_v1_capture_output_region(s.manager, withCursor ? 1 : 0, entry.output, lx0, ly0, lx1 - lx0,
                                                                     ly1 - ly0);
            wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(frame), s.queue);
            zwlr_screencopy_frame_v1_add_listener(frame, &FRAME_LISTENER, &f);
        }

        // Version 3 lists every buffer type and ends with buffer_done; before
        // it, one buffer event comes.
        const bool v3 = s.managerVersion >= 3;
        if (frame)
            ok = s.Dispatch([&] { return f.failed || (v3 ? f.bufferDone : f.anyBuffer); }, m_error);
        if (ok && (f.failed || !f.haveShm)) {
            m_error = f.failed ? "the compositor refused the grab" : "the compositor offers no usable pixel format";
            ok = false;
        }
        // The buffer must match the announced format, size and stride, so it can be made only
        // after the offers are in.
        if (frame && ok && !MakeBuffer(s.shm, f, buffer)) {
            m_error = "no shared memory for the grab";
            ok = false;
        }
        if (frame && ok) {
            zwlr_screencopy_frame_v1_copy(frame, buffer.buffer);
            ok = s.Dispatch([&] { return f.ready || f.failed; }, m_error);
            if (ok && f.failed) {
                m_error = "the compositor refused the grab";
                ok = false;
            }
        }
        // Destroyed on failure too, and before f goes out of scope, because the frame's listener
        // writes into f.
        if (frame)
            zwlr_screencopy_frame_v1_destroy(frame);
        if (!ok)
            return false;
        // A recording's tick: the next frame is asked for now (the buffer's
        // format and size stay those of this one, as the region does).
        if (withCursor && wholly && MakeBuffer(s.shm, f, next.buffer)) {
            // Cleared before the listener is attached, so that the last frame's ready is not taken
            // for this one's.
            next.f = frame_state();
            next.entry = &entry;
            std::copy(logical, logical + 4, next.logical);
            next.frame = zwlr_screencopy_manager_v1_capture_output_region(s.manager, 1, entry.output, lx0, ly0, lx1 - lx0, ly1 - ly0);
            wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(next.frame), s.queue);
            zwlr_screencopy_frame_v1_add_listener(next.frame, &FRAME_LISTENER, &next.f);
            zwlr_screencopy_frame_v1_copy(next.frame, next.buffer.buffer);
            // Nothing else here sends these requests before the next tick; unflushed, they would
            // lose the head start they are made for.
            wl_display_flush(s.display);
        }

        // Into the picture: each screen pixel of the part takes the buffer
        // pixel under it (the same pixel when the output's scale is the
        // picture's; nearest otherwise).
        const int logicalW = lx1 - lx0, logicalH = ly1 - ly0;
        const auto* src = static_cast<const uint8_t*>(buffer.data);
        const bool swap = IsRgbx(buffer.format);
        for (int py = y0; py < y1; ++py) {
            // Scales the row to the buffer's height; the product is taken in long long so it
            // cannot overflow an int. py stays below the region's rounded-up end, so sy stays
            // below buffer.height.
            int sy = static_cast<int>(static_cast<long long>(py - oy - ly0 * scale) * buffer.height / (logicalH * scale));
            if (f.yInvert)
                sy = buffer.height - 1 - sy;
            const uint8_t* row = src + static_cast<size_t>(sy) * static_cast<size_t>(buffer.stride);
            uint8_t* out = s.picture.data() + static_cast<size_t>(py - y) * stride + static_cast<size_t>(x0 - x) * 4;
            // The buffer has one pixel per screen pixel across and the right byte order, so the
            // row is copied whole. In the example above the copy skips 3843 - 3840 - 2 = 1 pixel
            // on the left.
            if (buffer.width == logicalW * scale && !swap) {
                std::memcpy(out, row + static_cast<size_t>(x0 - ox - lx0 * scale) * 4, static_cast<size_t>(x1 - x0) * 4);
                continue;
            }
            for (int px = x0; px < x1; ++px, out += 4) {
                // For an output of scale 1 in a picture of scale 2 the same region gives a buffer
                // 51 wide for 102 screen pixels: offset 1 takes column 1 * 51 / 102 = 0, and
                // offsets 2 and 3 take column 1.
                const int sx = static_cast<int>(static_cast<long long>(px - ox - lx0 * scale) * buffer.width / (logicalW * scale));
                const uint8_t* p = row + static_cast<size_t>(sx) * 4;
                out[0] = swap ? p[2] : p[0];
                out[1] = p[1];
                out[2] = swap ? p[0] : p[2];
                out[3] = 0;
            }
        }
    }
    // Filled in only now, once every output touched has delivered its part.
    pixels.width = width;
    pixels.height = height;
    pixels.stride = stride;
    pixels.data = s.picture.data();
    return true;
}
