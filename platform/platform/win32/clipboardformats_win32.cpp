// An image on the Windows clipboard: the registered "PNG" that Office and
// browsers prefer, and a device-independent bitmap (CF_DIB; the system makes
// CF_BITMAP from it for older programs). PNG comes first: wx takes an offer
// that prefers a DIB for its own bitmap object and would read ours as one.
#include "platform/clipboardformats.h"

std::vector<ClipboardImageFormat> ClipboardImageFormats()
{
    return {
        {wxDataFormat("PNG"), ClipboardEncoding::PNG, "PNG"},
        {wxDataFormat(wxDF_DIB), ClipboardEncoding::DIB, "CF_DIB"},
    };
}
