// The clipboard on Windows: wxTheClipboard serves every format of one offer.
#include "platform/clipboard.h"
#include "platform/win32/backend_win32.h"

#include <windows.h>

namespace win32 {

bool ClipboardHeldHere()
{
    DWORD owner = 0;
    HWND window = GetClipboardOwner();
    return window && GetWindowThreadProcessId(window, &owner) && owner == GetCurrentProcessId();
}

ClipboardOffer OfferOnClipboard(const std::vector<std::string>& /*types*/, ClipboardBytes /*bytes*/, std::string* /*refusal*/)
{
    return ClipboardOffer::USE_TOOLKIT;
}

}  // namespace win32
