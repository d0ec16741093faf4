// Profile (INI) files with the Windows rules.
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "mfc.h"
#include "win32.h"

namespace vt {
namespace {

std::mutex g_profileLock;  // one writer or reader of any profile file at a time

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Compares byte by byte, so texts of different byte length differ at once. The unsigned char casts
// matter: tolower is undefined for negative values, which UTF-8 bytes above 0x7F would be where
// char is signed.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && tolower(x) != tolower(y)) return false;
  }
  return true;
}

// A line end closes a line rather than opening another: "a\r\nb\n" gives two lines, "a\n\n" gives
// "a" and an empty one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string l = text.substr(start, nl - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    start = nl + 1;
  }
  return lines;
}

// Gives each line a plain "\n", the last one too, so a write turns CRLF files into LF and, as
// SplitLines drops it, leaves out the BOM.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

// Both outputs may be null and are set only for the kinds that have them. A header ends at its
// first "]", or at the line's end without one: in "[ab] x", close is 3 and the name takes 2
// characters.
LineKind Classify(const std::string& line, std::string* name, std::string* value) {
  std::string t = Trim(line);
  if (t.empty()) return LineKind::kBlank;
  if (t[0] == ';' || t[0] == '#') return LineKind::kComment;
  if (t[0] == '[') {
    size_t close = t.find(']');
    if (name) *name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return LineKind::kSection;
  }
  // Only the first "=" splits, so "a=b=c" is key "a" with value "b=c".
  size_t eq = t.find('=');
  if (eq == std::string::npos) return LineKind::kOther;
  if (name) *name = Trim(t.substr(0, eq));
  if (value) *value = Trim(t.substr(eq + 1));
  return LineKind::kKey;
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Calls fn(lineIndex, key, value) for each key line of the first section
// named `section`; fn returns false to stop.
template <typename Fn>
void ForEachKey(const std::vector<std::string>& lines, const std::string& section, Fn fn) {
  bool in = false, seen = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, value;
    LineKind k = Classify(lines[i], &name, &value);
    if (k == LineKind::kSection) {
      if (in) return;  // the first matching section decides
      in = !seen && SameName(name, section);
      seen = seen || in;
      continue;
    }
    if (in && k == LineKind::kKey && !fn(i, name, value)) return;
  }
}

}  // namespace

// An empty result can mean an empty value or no key; only `found` tells them apart, and it may be
// null.
std::string IniGet(const std::string& text, const std::string& section, const std::string& key, bool* found) {
  std::string result;
  bool hit = false;
  const std::string wanted = Trim(key);
  ForEachKey(SplitLines(text), Trim(section), [&](size_t, const std::string& k, const std::string& v) {
    if (!SameName(k, wanted)) return true;
    result = Unquote(v);
    hit = true;
    return false;
  });
  if (found) *found = hit;
  return result;
}

std::vector<std::string> IniSections(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : SplitLines(text)) {
    std::string name;
    if (Classify(l, &name, nullptr) != LineKind::kSection) continue;
    bool dup = false;
    for (const auto& o : out) dup = dup || SameName(o, name);
    if (!dup) out.push_back(name);
  }
  return out;
}

std::vector<std::string> IniKeys(const std::string& text, const std::string& section) {
  std::vector<std::string> out;
  ForEachKey(SplitLines(text), Trim(section), [&](size_t, const std::string& k, const std::string&) {
    out.push_back(k);
    return true;
  });
  return out;
}

std::string IniSet(const std::string& text, const char* section, const char* key, const char* value) {
  std::vector<std::string> lines = SplitLines(text);
  if (!section) return JoinLines(lines);
  std::string sec = Trim(section);
  // Find the first matching section: its header and the end of its lines.
  size_t header = std::string::npos, end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (Classify(lines[i], &name, nullptr) != LineKind::kSection) continue;
    // The next header, whatever its name, ends the section, so lines [header, end) are its whole
    // extent.
    if (header != std::string::npos) {
      end = i;
      break;
    }
    if (SameName(name, sec)) header = i;
  }
  if (!key) {
    // Takes the section's comments and blank lines with it.
    if (header != std::string::npos) lines.erase(lines.begin() + header, lines.begin() + end);
    return JoinLines(lines);
  }
  std::string k = Trim(key);
  // lastKey starts at the header, so a section without keys gets its first one right below it.
  // With the header at 0, keys at 1 and 2 and a blank line at 3, a new key goes in at 3, above the
  // blank.
  size_t at = std::string::npos, lastKey = header;
  // Needed because npos + 1 wraps to 0, and the loop would then scan the whole text when no
  // section matches.
  if (header != std::string::npos) {
    for (size_t i = header + 1; i < end; ++i) {
      std::string name;
      if (Classify(lines[i], &name, nullptr) != LineKind::kKey) continue;
      lastKey = i;
      // The first of repeated keys is the one changed, matching what IniGet reads.
      if (at == std::string::npos && SameName(name, k)) at = i;
    }
  }
  if (!value) {
    if (at != std::string::npos) lines.erase(lines.begin() + at);
    return JoinLines(lines);
  }
  std::string line = k + "=" + std::string(value);
  if (at != std::string::npos) {
    lines[at] = line;
  } else if (header != std::string::npos) {
    lines.insert(lines.begin() + lastKey + 1, line);
  } else {
    lines.push_back("[" + sec + "]");
    lines.push_back(line);
  }
  return JoinLines(lines);
}

}  // namespace vt

namespace {

std::string Utf8(LPCWSTR w) { return w ? vt::WideToUtf8(w, wcslen(w)) : std::string(); }

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

// Writes a list of names, each NUL-terminated, with a final NUL; cut to fit
// as Windows does (the result then counts size - 2).
DWORD CopyList(const std::vector<std::string>& names, LPWSTR buffer, DWORD size) {
  std::wstring all;
  for (const auto& n : names) {
    all += vt::Utf8ToWide(n.data(), n.size());
    all += L'\0';
  }
  // Two NULs are the shortest cut list, and size - 2 would wrap round in the unsigned DWORD.
  if (size < 2) {
    if (size == 1) buffer[0] = 0;
    return 0;
  }
  // `all` already holds a NUL after each name, so one more ends the list. "a" and "bc" make 5
  // characters: size 6 takes them and returns 5; size 5 keeps "a", NUL, "b" and two NULs, and
  // returns 3.
  if (all.size() + 1 <= size) {
    memcpy(buffer, all.data(), all.size() * sizeof(wchar_t));
    buffer[all.size()] = 0;
    return static_cast<DWORD>(all.empty() ? 0 : all.size());
  }
  memcpy(buffer, all.data(), (size - 2) * sizeof(wchar_t));
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

// Cuts to leave room for the NUL: "abcd" with size 4 stores "abc" and returns 3.
DWORD CopyValue(const std::wstring& v, LPWSTR buffer, DWORD size) {
  if (size == 0) return 0;
  size_t n = v.size() < size ? v.size() : size - 1;
  memcpy(buffer, v.data(), n * sizeof(wchar_t));
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR buffer, DWORD size,
                               LPCWSTR file) {
  if (!buffer) return 0;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(vt::g_profileLock);
    if (!file || !ReadWhole(Utf8(file), &text)) text.clear();
  }
  if (!section) return CopyList(vt::IniSections(text), buffer, size);
  if (!key) return CopyList(vt::IniKeys(text, Utf8(section)), buffer, size);
  // A key with an empty value counts as found, so it gives an empty text and not `def`.
  bool found = false;
  std::string v = vt::IniGet(text, Utf8(section), Utf8(key), &found);
  if (found) return CopyValue(vt::Utf8ToWide(v.data(), v.size()), buffer, size);
  std::wstring d = def ? def : L"";
  while (!d.empty() && (d.back() == L' ' || d.back() == L'\t')) d.pop_back();
  return CopyValue(d, buffer, size);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
  if (!file || !*file || !section) return FALSE;
  // A line break (or a "=" in a key) would make other lines of the file.
  for (LPCWSTR t : {section, key, value})
    if (t && wcspbrk(t, L"\r\n")) return FALSE;
  if (key && (wcschr(key, L'=') || !*key)) return FALSE;
  if (wcschr(section, L']')) return FALSE;
  std::string path = Utf8(file);
  // Held from the read to the rename: otherwise two threads could start from the same text and the
  // later rename would drop the other's change. It also keeps threads off one temporary file,
  // whose name differs only by process.
  std::lock_guard<std::mutex> lock(vt::g_profileLock);
  std::string text;
  ReadWhole(path, &text);
  std::string k = Utf8(key), v = Utf8(value);
  // Utf8 turns null into an empty string, but IniSet takes null as a removal, so null is passed on
  // separately.
  std::string out = vt::IniSet(text, Utf8(section).c_str(), key ? k.c_str() : nullptr, value ? v.c_str() : nullptr);
  // Replace the file whole, so a reader never sees half of it.
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return FALSE;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first in the expression so that it runs even after a short write; buffered data
  // may fail only here.
  ok = (fclose(f) == 0) && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return FALSE;
  }
  return TRUE;
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) {
  wchar_t buf[64];
  wchar_t marker[] = L"\x1\x2\x3";  // a default no file holds, to tell "missing"
  GetPrivateProfileStringW(section, key, marker, buf, 64, file);
  if (wcscmp(buf, marker) == 0) return static_cast<UINT>(def);
  std::string v = vt::WideToUtf8(buf, wcslen(buf));
  const char* p = v.c_str();
  bool neg = false;
  if (*p == '-') {
    neg = true;
    ++p;
  }
  unsigned long r = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    r = strtoul(p + 2, nullptr, 16);
  } else {
    while (*p >= '0' && *p <= '9') r = r * 10 + static_cast<unsigned long>(*p++ - '0');
  }
  // A negative number wraps into UINT: "-5" gives 4294967291, which is -5 again as an INT.
  return static_cast<UINT>(neg ? -static_cast<long>(r) : static_cast<long>(r));
}
