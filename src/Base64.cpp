/*
 * Converts bytes to base64 text and back, three bytes to four characters of six bits each.
 * Encoding works on whole groups and fills the last with "="; decoding strips the padding first,
 * then collects bits and emits a byte whenever eight are ready.
 */
#include "Base64.h"

#include <cstdint>
#include <cstdlib>

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

char* Base64EncodeAlloc(const unsigned char* data, size_t length) {
  if (!data || length == 0) return nullptr;
  // Rounds up to whole groups: 4 bytes give 4 * (6 / 3) = 8 characters.
  size_t outLen = 4 * ((length + 2) / 3);
  char* out = static_cast<char*>(malloc(outLen + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < length; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < length) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < length) v |= data[i + 2];
    out[o++] = kBase64[(v >> 18) & 63];
    out[o++] = kBase64[(v >> 12) & 63];
    out[o++] = i + 1 < length ? kBase64[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < length ? kBase64[v & 63] : '=';
  }
  out[o] = 0;
  return out;
}

bool Base64Decode(const char* text, size_t length, std::string* out) {
  if (!out) return false;
  out->clear();
  if (!text) return false;
  size_t pad = 0;
  while (pad < 2 && length > 0 && text[length - 1] == '=') {
    --length;
    ++pad;
  }
  // One character left over holds 6 bits, too few for a byte.
  if (length % 4 == 1) return false;
  if (pad && (length + pad) % 4 != 0) return false;
  std::string r;
  r.reserve(length * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    int v = Base64Value(static_cast<unsigned char>(text[i]));
    if (v < 0) return false;
    // Older bits fall off the top of acc; at most 6 unread bits remain before each step.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      r += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  *out = std::move(r);
  return true;
}

