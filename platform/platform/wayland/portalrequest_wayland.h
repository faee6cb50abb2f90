// One call of a desktop portal's method that answers later: the portal makes
// a Request object and sends its Response signal once it has the answer
// (perhaps after asking the user). Private to the Wayland backend.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

// The answer: response 0 (done, results hold what was asked for), 1 (the
// user cancelled), 2 (ended otherwise); failure says why when the portal did
// not answer at all (then response is 2 and results empty).
using portal_answer = std::function<void(uint32_t response, GVariant* results, const std::string& failure)>;

// Calls interface.method on org.freedesktop.portal.Desktop with the arguments
// made by args from the handle token (which goes into the call's options as
// "handle_token"), and calls answered exactly once, from the GLib main context
// that is the thread's default at the call; at most waitMs later, then as a
// failure (the Request withdrawn).
void CallPortal(const char* interface, const char* method, const std::function<GVariant*(const std::string& token)>& args,
                int waitMs, portal_answer answered);

// For methods that answer at once (no Request): the reply of type replyType
// (unreffed by the caller), or null with failure set. outFds, when given,
// receives the file descriptors the reply carries (OpenPipeWireRemote).
GVariant* CallPortalNow(const char* interface, const char* method, GVariant* args, const char* replyType,
                        GUnixFDList** outFds, std::string& failure);

// Runs the thread's default main context until every CallPortal made on it
// has let go of its resources; for a private context about to be dropped.
void DrainPortalCalls(GMainContext* context);

// A fresh token for a Request or Session object's path.
std::string PortalToken();

// The session bus (a new reference), or null.
GDBusConnection* PortalBus();

extern const char* const PORTAL_NAME;
extern const char* const PORTAL_PATH;
