// The still formats, once: the code SaveToFile takes, the extension a file of
// the format gets, the save dialog's label and the writer. Everything that
// lists the formats (the save switch, the dialog, the command line, tests,
// fuzzer and benchmark) reads this table.
#pragma once

#include "kit/iofile.h"
#include "kit/ximage.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct StillFormat {
    uint32_t type;            // FORMAT_BMP ... FORMAT_TGA
    const char* extension;    // what the save dialog adds: "bmp", "jpeg", "png", "tif", "tga"
    const char* alternative;  // another usual extension of the format ("jpg", "tiff"), or ""
    const char* label;        // the save dialog's filter label: "BMP files"
    bool (*encode)(CxImage& image, CxFile* stream);
};

// In the save dialog's order: BMP, JPEG, PNG, TIFF, TGA.
extern const StillFormat STILL_FORMATS[];
extern const size_t STILL_FORMAT_COUNT;

// The format of a type code, or null.
const StillFormat* StillFormatOfType(uint32_t type);

// The format a file name's extension names (case does not matter, "jpg" and
// "tiff" count), or null when it has none of them.
const StillFormat* StillFormatOfPath(const std::string& path);

// The save dialog's filters: "BMP files (*.bmp)|*.bmp|JPEG files (*.jpeg)|...".
std::string StillFormatFilters();
