// BMP and TGA readers written from the formats' tables, for the fuzzer's
// read-back: they share no code with the writers and accept only what the
// writers must produce (every header field checked, the length exact).
#pragma once

#include <cstdint>
#include <vector>

#include "test_support.h"

namespace fuzz {

// An uncompressed BMP with a 40-byte info header, bottom-up, 1, 4, 8 or 24
// bits per pixel.
testsupport::Decoded ReadBmp(const std::vector<uint8_t>& file);

// An uncompressed true-colour TGA: no identification field, no colour map,
// 24 bits, origin lower left, no footer.
testsupport::Decoded ReadTga(const std::vector<uint8_t>& file);

}  // namespace fuzz
