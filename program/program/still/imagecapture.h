// The format each of the image mode's save dialog filters (kit/still/formats.h) selects. The
// branch itself, proframe::CaptureToImageFile (declared in capture/controlframe.h),
// is defined in still/imagecapture.cpp.
#pragma once

// The file format of the filter at filterIndex (FORMAT_BMP ... FORMAT_TGA),
// or 0 for an index outside the list. The typed extension never matters.
int ImageFormatForFilter(int filterIndex);
