// Bitmaps of the Win32 stand-in: pixels in memory behind an opaque handle.
#include <cstring>

#include "win32.h"

// Keeps each bitmap as a heap object whose address is the handle. Creation allocates it,
// GetBitmapPixels copies its contents out, and DeleteObject frees it, after which the handle must
// not be used.
struct HBITMAP__ {
  int width;
  int height;
  std::vector<uint32_t> pixels;
};

BOOL DeleteObject(HBITMAP bitmap) {
  if (!bitmap) return FALSE;
  delete bitmap;
  return TRUE;
}

namespace vt {

HBITMAP CreateBitmapFromPixels(int width, int height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return nullptr;
  // Width is widened before the multiplication because 65535 * 65535 would overflow a 32-bit int.
  // Without source pixels the vector stays zero-filled.
  auto* b = new HBITMAP__{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  if (pixels) memcpy(b->pixels.data(), pixels, b->pixels.size() * sizeof(uint32_t));
  return b;
}

bool GetBitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* pixels) {
  if (!bitmap) return false;
  if (width) *width = bitmap->width;
  if (height) *height = bitmap->height;
  if (pixels) *pixels = bitmap->pixels;
  return true;
}

int GetDisplayBitsPerPixel() { return 32; }

}  // namespace vt
