/*
 * Text checks answer yes or no on the narrow byte form of the input, while the box-name check
 * walks the wide text itself and converts only to measure its length. The scan-login builders
 * assemble a bounded text and fall back on the selected device's base64 text when they get a null
 * text or an empty list. The file-view checks take the name out of a local path and scan the rows
 * for an equal one, some adding the remote path or size. Nothing is kept between calls except the
 * two compiled patterns, so the functions can be called in any order.
 */
#include "Validators.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <regex>
#include <string>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "FileKind.h"
#include "Utils.h"

namespace {

std::string Narrow(const CString& text) { return std::string(CStringWToChar(text, 0).GetString()); }

// False for an empty string, which is what gives the callers the "one or more" of their patterns.
// Bytes go in as unsigned, so those of a non-ASCII character arrive as 0x80 or above and fail the
// ASCII ranges.
bool AllOf(const std::string& s, bool (*accept)(unsigned char)) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!accept(c)) return false;
  return true;
}

bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bounds checked before a regular expression runs: the library's matcher
// recurses per character, so unbounded input could exhaust the stack.
constexpr size_t kMaxEmailBytes = 254;
// These repeat the {8,16} of the password pattern and must change together with it.
constexpr size_t kMinPasswordBytes = 8;
constexpr size_t kMaxPasswordBytes = 16;

}  // namespace

// ---- validators ----

// "^[0-9]+$" and "^[A-Za-z0-9]+$" are plain character tests, written as such.
bool IsNumber(const CString& text) { return AllOf(Narrow(text), IsAsciiDigit); }

bool IsAlphaNumeric(const CString& text) { return AllOf(Narrow(text), IsAsciiAlnum); }

bool IsEmailAddress(const CString& text) {
  static const std::regex pattern(R"(([0-9A-Za-z\-_\.]+)@([0-9a-z]+\.[a-z]{2,3}(\.[a-z]{2})?))",
                                  std::regex::ECMAScript);
  std::string s = Narrow(text);
  if (s.size() > kMaxEmailBytes) return false;
  return std::regex_match(s, pattern);
}

bool IsStrongPassword(const CString& text) {
  // Each lookahead scans from the start and consumes nothing, so the three kinds of character may
  // come in any order, as in "Passw0rd".
  static const std::regex pattern(R"(^(?:(?=.*[A-Z])(?=.*[a-z])(?=.*[0-9])).{8,16}$)", std::regex::ECMAScript);
  std::string s = Narrow(text);
  if (s.size() < kMinPasswordBytes || s.size() > kMaxPasswordBytes) return false;
  return std::regex_match(s, pattern);
}

bool HasIllegalFileNameChar(const CString& text) { return text.FindOneOf(L"\\/:*?\"<>|") >= 0; }

bool IsThumbnailName(const CString& text) { return !text.IsEmpty() && text.Find(L"thumbnail_") >= 0; }

// ---- text utilities ----

char* WideToAnsiAlloc(const wchar_t* text, int minSize) {
  CStringA narrow = CStringWToChar(text, 0);
  size_t need = static_cast<size_t>(narrow.GetLength()) + 1;
  // minSize is tested for being positive before the cast, since a negative value would turn into a
  // huge size. For "abc", need is 4: a minSize of 10 gives 11 bytes, a minSize of 2 gives 4.
  size_t size = minSize > 0 && static_cast<size_t>(minSize) + 1 > need ? static_cast<size_t>(minSize) + 1 : need;
  char* buffer = static_cast<char*>(calloc(size, 1));
  if (buffer) memcpy(buffer, narrow.GetString(), need - 1);
  return buffer;
}

bool IsFileExist(const wchar_t* path) { return IsPathExist(path); }

int CountSubString(const char* text, const char* pattern) {
  // The empty pattern must be refused here: strstr finds it at every position, and hit + 1 would
  // step past the terminating NUL.
  if (!text || !pattern || !*pattern) return 0;
  int count = 0;
  for (const char* hit = strstr(text, pattern); hit; hit = strstr(hit + 1, pattern)) ++count;
  return count;
}

void SplitCString(const CString& text, const CString& separator, CStringArray& out) {
  if (separator.IsEmpty()) {
    if (!text.IsEmpty()) out.Add(text);
    return;
  }
  int start = 0;
  for (int hit = text.Find(separator, 0); hit >= 0; hit = text.Find(separator, start)) {
    // Skips empty pieces. "a,,b" split at "," adds "a" at hit 1, nothing at hit 2 where start is
    // also 2, and "b" after the loop.
    if (hit > start) out.Add(text.Mid(start, hit - start));
    start = hit + separator.GetLength();
  }
  if (start < text.GetLength()) out.Add(text.Mid(start));
}

CString readfilecontent(const CString& path) {
  constexpr int kLineBuffer = 1024000;
  CString result;
  char* line = static_cast<char*>(malloc(kLineBuffer));
  if (!line) return result;
  CStringA narrow = CStringWToChar(path, 0);
  FILE* f = narrow.IsEmpty() ? nullptr : fopen(narrow, "rb");
  if (!f) {
    free(line);
    return result;
  }
  for (;;) {
    // One line by hand: fgets would hide NUL bytes inside a line.
    int length = 0, c = 0;
    while (length < kLineBuffer - 1 && (c = getc_unlocked(f)) != EOF && c != '\n') line[length++] = static_cast<char>(c);
    bool tooLong = false;
    // The buffer is full, so c is still the last stored byte. One more byte tells a line that ends
    // exactly here from one that goes on.
    if (length == kLineBuffer - 1 && c != '\n' && c != EOF) {
      c = getc_unlocked(f);
      tooLong = c != '\n' && c != EOF;  // 1,024,000 bytes or more: the read fails here
    }
    // Appended before the end test, so a last line without a line feed is kept. Splitting at line
    // feeds cannot cut a character, as no multi-byte UTF-8 sequence contains that byte.
    result += CString(vt::Utf8ToWide(line, length));
    if (c == EOF || tooLong) break;
  }
  fclose(f);
  free(line);
  return result;
}

// ---- scan-login and device texts ----

// The device-information text of the selected box: base64 of its MAC
// address, room id and name.
static CString SelectedDeviceText() {
  DeviceRecord d = zunet_get_selected_device();
  return MakeDeviceInfoText(d.mac, d.roomId, d.deviceName);
}

CString MakeScanLoginText(const char* text, int n) {
  if (!text) return SelectedDeviceText();
  char buffer[kScanLoginTextCapacity];
  int length = snprintf(buffer, sizeof buffer, "%s/%s/%d", "login_by_scan", text, n);
  // snprintf returns the length the full text needs, so 256 already means a cut text and 255 is
  // the longest accepted.
  if (length < 0 || length >= static_cast<int>(sizeof buffer)) return CString();
  return CharToCStringW(buffer, 0);
}

CString MakeScanLoginListText(const std::vector<CString>& list, int n) {
  if (list.empty()) return SelectedDeviceText();
  char head[64];
  snprintf(head, sizeof head, "%s/%d/[", "login_by_scan", n);
  std::string text = head;
  bool first = true;
  for (const CString& entry : list) {
    CStringA utf8 = CStringWToChar(entry, 1);
    // room for the separator, the entry and the closing "]"
    size_t grown = text.size() + (first ? 0 : 1) + utf8.GetLength() + 1;
    // With n = 1 the head takes 17 bytes, so a first entry of 237 bytes reaches exactly 255 and
    // one of 238 is skipped. The loop goes on because a later, shorter entry may still fit.
    if (grown > kScanLoginTextCapacity - 1) continue;
    if (!first) text += ',';
    text += utf8.GetString();
    first = false;
  }
  text += ']';
  return CharToCStringW(text.c_str(), 0);
}

CString MakeDeviceInfoText(const char* mac, const char* roomId, const char* deviceName) {
  if (!mac || !roomId || !deviceName) return CString();
  char buffer[kDeviceTextCapacity];
  int length = snprintf(buffer, sizeof buffer, "%s/%s/%s", mac, roomId, deviceName);
  if (length <= 0 || length >= static_cast<int>(sizeof buffer)) return CString();
  char* encoded = Base64EncodeAlloc(reinterpret_cast<const unsigned char*>(buffer), static_cast<size_t>(length));
  if (!encoded) return CString();
  CString result = CharToCStringW(encoded, 0);
  free(encoded);
  return result;
}

// ---- checks against the rows of a file view ----

namespace {

// A whole decimal number of at most 64 bits, nothing else.
bool ParseDecimal64(const CString& text, uint64_t* value) {
  const std::wstring& s = text.str();
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (wchar_t c : s) {
    if (c < L'0' || c > L'9') return false;
    uint64_t digit = static_cast<uint64_t>(c - L'0');
    // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 gives the largest
    // 64-bit value and passes; a digit 6 lowers the limit to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

}  // namespace

bool IsFileNameInList(const std::vector<FileItem>& list, const CString& localPath) {
  CString name = GetFileNameFromPath(localPath);
  for (const FileItem& row : list)
    if (row.name == name) return true;
  return false;
}

bool IsFileInListDir(const std::vector<FileItem>& list, const CString& localPath, const CString& remoteFolder) {
  CString name = GetFileNameFromPath(localPath);
  CString remote = remoteFolder + L"/" + name;
  for (const FileItem& row : list)
    if (row.name == name && row.remotePath == remote) return true;
  return false;
}

bool IsFileInListSize(const std::vector<FileItem>& list, const CString& localPath) {
  CString name = GetFileNameFromPath(localPath);
  uint64_t localSize = GetFIleSize(localPath);
  for (const FileItem& row : list) {
    uint64_t size = 0;
    // A row with the right name but another size does not end the search; a later row of the same
    // name can still match.
    if (row.name == name && ParseDecimal64(row.size, &size) && size == localSize) return true;
  }
  return false;
}

// ---- names typed for a file or folder on the box ----

bool IsValidBoxFileName(const CString& name) {
  const std::wstring& s = name.str();  // may hold a NUL the C string would hide
  if (s.empty() || s == L"." || s == L"..") return false;
  bool onlyBlanks = true;
  for (wchar_t c : s) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return false;
    if (c != L' ' && c != 0xA0 && c != 0x3000) onlyBlanks = false;
  }
  if (onlyBlanks || HasIllegalFileNameChar(name)) return false;
  // Measured in bytes, not characters: 85 three-byte characters make 255 and fit, 86 do not.
  return static_cast<int>(vt::WideToUtf8(s.data(), s.size()).size()) <= kMaxBoxNameBytes;
}
