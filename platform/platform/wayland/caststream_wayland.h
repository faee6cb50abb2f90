// A screen cast's PipeWire stream: connected on the descriptor the portal
// gives, it runs on its own thread, where each buffer that comes replaces the
// kept frame (shared memory or memfd, mapped by PipeWire), and the pointer
// where it comes beside the frames. Private to the Wayland backend.
#pragma once

#include "platform/wayland/portalpicture_wayland.h"

#include <pipewire/pipewire.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct cast_stream {
    // Guards what the PipeWire thread writes: the frame and the cursor.
    std::mutex mutex;
    std::vector<uint8_t> frame;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    portal_pixel_layout layout;
    bool haveFrame = false;
    cast_cursor cursor;
    std::string streamError;

    // Whether the pointer comes beside the frames (set before Connect).
    bool metadataCursor = false;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    uint32_t format = 0;

    // Connects to the portal's node on the PipeWire descriptor fd (taken);
    // false with why when it cannot.
    bool Connect(int fd, uint32_t node, std::string& why);
    // Ends the stream and its thread; the kept frame stays.
    void Close();
};
