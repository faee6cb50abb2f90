// JPEG writer over libjpeg: baseline JFIF 1.01, 4:2:0, standard tables.
#pragma once

class CxFile;
class CxImage;

namespace still {

// Writes a 24-bit image to stream as a baseline JFIF: the image's JPEG quality
// (force-baseline off), Y sampled 2x2 and Cb/Cr 1x1, density in dots per inch
// from the image's resolution, no EXIF. False with the image's last error set
// when there is no stream, no pixel memory, the image is not 24-bit, or libjpeg
// or the stream fails; bytes already written stay written.
bool EncodeJpeg(CxImage& image, CxFile* stream);

}  // namespace still
