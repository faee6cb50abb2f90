// An image on the Windows clipboard: CF_DIB first (the system makes CF_BITMAP
// from it for older programs), then the registered "PNG" that Office and
// browsers prefer.
#include "platform/clipboardformats.h"

std::vector<ClipboardImageFormat> ClipboardImageFormats()
{
    return {
        {wxDataFormat(wxDF_DIB), ClipboardEncoding::DIB},
        {wxDataFormat("PNG"), ClipboardEncoding::PNG},
    };
}
