// Base64 and URL path decoding: never crash, and what decodes survives a
// round trip through the encoders.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DataPaths.h"
#include "Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);

  std::string bytes;
  if (Base64Decode(text, size, &bytes) && !bytes.empty()) {
    char* again = Base64EncodeAlloc(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string back;
    if (!again || !Base64Decode(again, strlen(again), &back) || back != bytes) abort();
    free(again);
  }
  if (size > 0) {
    char* enc = Base64EncodeAlloc(data, size);
    std::string back;
    if (!enc || !Base64Decode(enc, strlen(enc), &back) || back != std::string(text, size)) abort();
    free(enc);
  }

  std::string path;
  UrlDecodePath(text, size, &path);
  // Encoding a path and decoding it gives its UTF-8 text back.
  std::string nulFree(text, strnlen(text, size));
  CString wide = CharToCStringW(nulFree.c_str(), 1);
  CStringA utf8 = CStringWToChar(wide, 1);
  CStringA encoded = CStringWToChar(UrlEncodePath(wide), 1);
  if (utf8.GetLength() <= 2511) {
    std::string decoded;
    if (!UrlDecodePath(encoded, encoded.GetLength(), &decoded) || decoded != utf8.str()) abort();
  }
  return 0;
}
