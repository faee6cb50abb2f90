// The clipboard on Windows: wxTheClipboard serves every format of one offer.
#include "platform/clipboard.h"

#include <windows.h>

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
