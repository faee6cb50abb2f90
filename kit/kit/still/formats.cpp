/*
 * Keeps one row per still format and answers questions by scanning the rows: by type code, by file
 * name, or as one filter string. Lookups return pointers into the table, so callers free nothing
 * and may compare results by address. Row order is the order of the filter string.
 */
#include "kit/still/formats.h"

#include "kit/still/bmp.h"
#include "kit/still/jpeg.h"
#include "kit/still/png.h"
#include "kit/still/tga.h"
#include "kit/still/tiff.h"

#include <cctype>

const StillFormat STILL_FORMATS[] = {
    {FORMAT_BMP, "bmp", "", "BMP files", still::EncodeBmp},
    {FORMAT_JPEG, "jpeg", "jpg", "JPEG files", still::EncodeJpeg},
    {FORMAT_PNG, "png", "", "PNG files", still::EncodePng},
    {FORMAT_TIFF, "tif", "tiff", "TIF files", still::EncodeTiff},
    {FORMAT_TGA, "tga", "", "TGA files", still::EncodeTga},
};
const size_t STILL_FORMAT_COUNT = sizeof STILL_FORMATS / sizeof STILL_FORMATS[0];

const StillFormat* StillFormatOfType(uint32_t type)
{
    for (const StillFormat& format : STILL_FORMATS)
        if (format.type == type)
            return &format;
    return nullptr;
}

const StillFormat* StillFormatOfPath(const std::string& path)
{
    const std::string::size_type dot = path.rfind('.');
    const std::string::size_type slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "folder.png/file" has its dot at 6 and
    // its slash at 10, so it has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return nullptr;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Rows without an alternative are matched by extension alone; otherwise "s." would match them.
    for (const StillFormat& format : STILL_FORMATS)
        if (extension == format.extension || (*format.alternative && extension == format.alternative))
            return &format;
    return nullptr;
}

std::string StillFormatFilters()
{
    std::string filters;
    for (const StillFormat& format : STILL_FORMATS) {
        if (!filters.empty())
            filters += '|';
        filters += std::string(format.label) + " (*." + format.extension + ")|*." + format.extension;
    }
    return filters;
}
