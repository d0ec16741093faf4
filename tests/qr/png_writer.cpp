/*
 * Builds a whole PNG in memory, then writes it in one go: rows are packed into one zlib stream,
 * and each chunk is framed with its length and checksum.
 */
#include "png_writer.h"

#include <zlib.h>

#include <cstdio>

namespace {

// Big-endian, as PNG requires: 258 becomes 00 00 01 02.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The type must have four characters; the checksum covers type and data but not the length, hence
// the start mark after it.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  Put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels, bool rgba) {
  const size_t bpp = rgba ? 4 : 1;
  if (width <= 0 || height <= 0 || pixels.size() != bpp * width * height) return false;
  std::vector<uint8_t> raw;
  raw.reserve((bpp * width + 1) * height);
  for (int y = 0; y < height; ++y) {
    // Each row needs its own filter byte, so a 2 by 2 RGBA image gives (8 + 1) * 2 = 18 raw bytes.
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), pixels.begin() + bpp * width * y, pixels.begin() + bpp * width * (y + 1));
  }
  // Worst-case size going in; compress2 replaces it with the real one, to which the buffer is then
  // cut.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
  packed.resize(packedSize);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(rgba ? 6 : 0), 0, 0, 0});
  Chunk(file, "IHDR", ihdr);
  Chunk(file, "IDAT", packed);
  Chunk(file, "IEND", {});

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // Closing flushes buffered bytes and can itself fail, so it runs even after a short write and
  // counts in the result.
  return std::fclose(f) == 0 && ok;
}
