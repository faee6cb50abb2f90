// An image on the clipboard as a GTK program offers it: image/png, then
// image/bmp under its older names too.
#include "platform/clipboardformats.h"

std::vector<ClipboardImageFormat> ClipboardImageFormats()
{
    return {
        {wxDataFormat("image/png"), ClipboardEncoding::PNG, "image/png"},
        {wxDataFormat("image/bmp"), ClipboardEncoding::BMP_FILE, "image/bmp"},
        {wxDataFormat("image/x-bmp"), ClipboardEncoding::BMP_FILE, "image/x-bmp"},
        {wxDataFormat("image/x-MS-bmp"), ClipboardEncoding::BMP_FILE, "image/x-MS-bmp"},
    };
}
