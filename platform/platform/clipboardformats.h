// How the desktop's programs expect an image on the clipboard: the format
// names and the bytes under each. GTK programs read image/png and image/bmp;
// Windows programs read a device-independent bitmap and the registered "PNG".
#pragma once

#include <wx/dataobj.h>

#include <vector>

enum class ClipboardEncoding {
    PNG,       // a PNG file
    BMP_FILE,  // a BMP file, its 14-byte file header included
    DIB,       // a BMP file without its file header (CF_DIB)
};

struct ClipboardImageFormat {
    wxDataFormat format;
    ClipboardEncoding encoding;
    const char* name;  // as other programs see it: a MIME type, or Windows' name
};

// The formats an image is offered in, the preferred first.
std::vector<ClipboardImageFormat> ClipboardImageFormats();
