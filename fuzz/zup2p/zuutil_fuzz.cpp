// The tunnel library's bounded decoders on texts of exactly the input's size
// (so that a read or write past the text is caught): base64 in place, URL
// decoding in form and path mode.  Checks the documented bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "zuutil.h"

namespace {

// A heap copy of the text with its NUL and nothing after it.
char* Copy(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = 0;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = Copy(data, size);
  const size_t before = strlen(text);
  if (zuutil_base64_decode(text) != text) abort();
  // At most 255 bytes out, and never longer than the text was.
  if (strlen(text) > 255 || strlen(text) > before) abort();
  free(text);

  for (int mode : {ZUUTIL_URL_FORM, ZUUTIL_URL_PATH}) {
    text = Copy(data, size);
    char* out = zuutil_url_decode(text, mode);
    if (out) {
      if (out != text || strlen(out) > before) abort();
      // A decoded path holds no "/" that was escaped: every "/" is one of the text's.
      if (mode == ZUUTIL_URL_PATH) {
        size_t slashesIn = 0, slashesOut = 0;
        for (size_t i = 0; i < before; i++) slashesIn += data[i] == '/';
        for (const char* p = out; *p; p++) slashesOut += *p == '/';
        if (slashesOut != slashesIn) abort();
      }
    } else if (mode == ZUUTIL_URL_FORM) {
      abort();  // form mode never fails
    }
    free(text);
  }
  text = Copy(data, size);
  if (zuutil_check_room_id(text) && strlen(text) > 15) abort();
  free(text);
  return 0;
}
