// Code-page conversions of the Win32 stand-in (every code page is UTF-8).
#include <cstring>
#include <cwchar>

#include "mfc.h"
#include "win32.h"

namespace {

// Both conversions ignore the code page and flags, convert the whole input into a temporary
// string, and let this helper report or copy the result. A zero outSize asks for the needed
// length; a short buffer gets nothing and returns 0.
template <typename Out>
int Deliver(const Out& converted, typename Out::value_type* out, int outSize) {
  int need = static_cast<int>(converted.size());
  if (outSize == 0) return need;
  if (!out || outSize < need) return 0;
  memcpy(out, converted.data(), converted.size() * sizeof(typename Out::value_type));
  return need;
}

}  // namespace

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, LPWSTR out, int outSize) {
  if (!text || length == 0 || length < -1 || outSize < 0) return 0;
  // For -1 the terminator counts as input: "abc" gives n = 4. An explicit length adds no
  // terminator.
  size_t n = length == -1 ? strlen(text) + 1 : static_cast<size_t>(length);
  std::wstring w = vt::Utf8ToWide(text, n);
  return Deliver(w, out, outSize);
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR text, int length, LPSTR out, int outSize, LPCSTR, BOOL* usedDefault) {
  if (usedDefault) *usedDefault = FALSE;
  if (!text || length == 0 || length < -1 || outSize < 0) return 0;
  size_t n = length == -1 ? wcslen(text) + 1 : static_cast<size_t>(length);
  std::string s = vt::WideToUtf8(text, n);
  return Deliver(s, out, outSize);
}
