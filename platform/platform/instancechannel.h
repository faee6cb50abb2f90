// Messages from a later start (tarnwick --select, --quit) to the instance
// that runs, private to the user and the display: no other user, and no
// instance of another display, can send or receive them.
#pragma once

#include <string>

// In the running instance, after AcquireInstanceLock took the lock of the
// same name: takes messages from now on. onMessage gets each one (a line
// without its line feed) on the GUI thread; its answer goes back to the
// sender. With *keepOpen set, the channel to that sender stays open until
// this process ends, so the sender learns when it has. Garbage, oversized messages, senders of another user and
// senders without a whole line within 2 s are dropped with one line on stderr; eight are served at once, the
// next ones wait their turn. Returns false (and says why on stderr)
// when the channel cannot be opened; the program runs on without it.
bool ListenForMessages(const char* name, std::string (*onMessage)(const std::string& message, bool* keepOpen));

enum class Delivery {
    ANSWERED,     // the instance took the message; *answer holds its reply
    NO_INSTANCE,  // no instance of this user runs on this display
    FAILED,       // an instance is there but did not answer (*answer says why)
};

// Sends message (one line) to the running instance and waits for its reply.
// The answer comes within 10 s (or timeoutSeconds, if less), or FAILED says why:
// a stopped or hung instance cannot hold the sender. With untilGone, returns
// only once the instance has also closed the channel (has ended), at most
// timeoutSeconds in all.
Delivery SendToInstance(const char* name, const std::string& message, bool untilGone, int timeoutSeconds,
                     std::string* answer);

// Starts this program again with no arguments, detached from this process
// (its own session; no terminal, its output dropped). False and a reason
// when it could not be started.
bool StartInstance(std::string* reason);
