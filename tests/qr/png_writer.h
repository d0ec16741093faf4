// A tiny PNG writer for the tests: 8-bit grey or 8-bit RGBA images, one
// zlib stream, no filtering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// pixels: width * height bytes (grey) or width * height * 4 bytes (RGBA),
// rows top to bottom.  True when the file was written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels, bool rgba);
