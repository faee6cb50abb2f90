// The GUI thread's main loop, as the POSIX parts of the platform layer see
// it: a descriptor to watch. Implemented by the toolkit's backend (GLib).
#pragma once

// Calls onReadable(fd, data) on the GUI thread each time fd can be read
// (or has hung up) until it returns false; then the watch ends.
void WatchReadable(int fd, bool (*onReadable)(int fd, void* data), void* data);
