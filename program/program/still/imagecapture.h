// The image branch: the format each save dialog filter selects, and the save
// of a grab that the image mode and `tarnwick --grab` share. The mode itself,
// proframe::CaptureToImageFile (declared in capture/controlframe.h), is
// defined in still/imagecapture.cpp.
#pragma once

#include <wx/string.h>

#include <cstdint>

// The file format of the filter at filterIndex (FORMAT_BMP ... FORMAT_TGA),
// or 0 for an index outside the list. The typed extension never matters.
int ImageFormatForFilter(int filterIndex);

// Converts the last grab into the work image and saves it as path (UTF-8
// there) in format; the old file is replaced only by a whole one. False and
// the system's (or the kit's) reason when it could not be saved.
bool SaveCapturedImage(const wxString& path, uint32_t format, wxString* reason);
