// Standard base64, shared by the frame's utilities and the device code.
#pragma once

#include <cstddef>
#include <string>

// Standard base64 (RFC 4648, "+" "/", "=" padding, no line breaks) in a new
// NUL-terminated buffer of 4 * ceil(length / 3) + 1 bytes that the caller
// frees with free().  Null for null data or a length of 0.
char* Base64EncodeAlloc(const unsigned char* data, size_t length);
// Decodes standard base64 (padding may be left out).  False, with `out`
// empty, for any other character, a misplaced "=" or an impossible length.
bool Base64Decode(const char* text, size_t length, std::string* out);
