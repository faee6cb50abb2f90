// The screen's pixels as the video encoders take them: BT.709 studio-range
// Y'CbCr 4:2:0 in three planes.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts width x height pixels of bgrx (4 bytes a pixel: blue, green, red,
// unused; rows of stride bytes, top first) into planes[0] (Y, codedWidth x
// codedHeight), planes[1] (Cb) and planes[2] (Cr), each half as wide and high,
// rounded up; lines[] are the planes' row lengths in bytes. A coded size larger
// than the picture repeats its last column and row. Each chroma sample is the
// mean of its 2x2 pixels; each luma sample is fitted to the chroma a player
// shows at its pixel (equal to BT.709's luma where the colour is flat).
void BgrxToI420(const uint8_t* bgrx, size_t stride, int width, int height, uint8_t* const planes[3],
                const int lines[3], int codedWidth, int codedHeight);
