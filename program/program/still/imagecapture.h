// The image mode's save dialog filters and the format each one selects. The
// branch itself, proframe::CaptureToImageFile (declared in capture/controlframe.h),
// is defined in still/imagecapture.cpp.
#pragma once

// "BMP files (*.bmp)|*.bmp|JPEG files ...": the filters in dialog order.
extern const char* const IMAGE_FILE_FILTERS;

// The file format of the filter at filterIndex (FORMAT_BMP ... FORMAT_TGA),
// or 0 for an index outside the list. The typed extension never matters.
int ImageFormatForFilter(int filterIndex);
