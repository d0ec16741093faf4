// Shared services: encoders, list files, file helpers, addresses, version.
#include "Utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DataPaths.h"
#include "FileKind.h"
#include "win32.h"
#include "zusafe.h"

namespace {

// These limits count bytes of UTF-8, not characters, and a text of exactly the limit is accepted.
constexpr size_t kMaxUrlPathBytes = 2511;
constexpr size_t kMaxLocalPathBytes = 255;
constexpr size_t kMaxCachedPathBytes = 279;
constexpr size_t kMaxListLineBytes = 254;

// The value 0 to 15 of a hex digit in either case, or -1, which UrlDecodePath takes as a damaged
// escape.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsFolder(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when some "/"- or "\"-separated segment of `path` is "..".
bool HasParentSegment(const CString& path) {
  int start = 0;
  const int n = path.GetLength();
  // The loop runs one step past the end so that the last segment is tested too: for "a/.." the end
  // at 4 closes a segment that began at 2. "a..b" is a single segment of four and passes.
  for (int i = 0; i <= n; ++i) {
    if (i == n || path[i] == L'/' || path[i] == L'\\') {
      if (i - start == 2 && path[start] == L'.' && path[start + 1] == L'.') return true;
      start = i + 1;
    }
  }
  return false;
}

bool HasNul(const CString& s) { return s.str().find(L'\0') != std::wstring::npos; }

// Bytes are written one by one, low byte first, so the BMP header does not depend on the machine's
// byte order.
void PutLe16(std::string& b, uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void PutLe32(std::string& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}

}  // namespace

CString UrlEncodePath(CString path) {
  CStringA utf8 = CStringWToChar(path, 1);
  if (static_cast<size_t>(utf8.GetLength()) > kMaxUrlPathBytes) return CString();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.GetLength() * 3);
  // Letters and digits are escaped as well, so no table of allowed characters is needed: "a/é"
  // becomes "%61/%c3%a9".
  for (unsigned char c : utf8.str()) {
    if (c == '/') {
      out += '/';
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return CString(out.c_str());
}

bool UrlDecodePath(const char* text, size_t length, std::string* out) {
  if (!out) return false;
  out->clear();
  if (!text) return false;
  // The text is built aside and handed over only at the end, so a damaged escape leaves `out`
  // empty instead of half decoded.
  std::string r;
  r.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '%') {
      r += text[i];
      continue;
    }
    // Both digits must lie inside `length`: "a%2" has its "%" at 1, and 1 + 2 reaches the length
    // 3, so it is refused.
    if (i + 2 >= length) return false;
    int hi = HexValue(static_cast<unsigned char>(text[i + 1]));
    int lo = HexValue(static_cast<unsigned char>(text[i + 2]));
    if (hi < 0 || lo < 0) return false;
    r += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  *out = std::move(r);
  return true;
}

bool LoadStringListFile(CStringArray& list, const char* path, bool existingOnly) {
  if (!path) return false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  // Emptied only once the file is open, so a failed open keeps the caller's list.
  list.RemoveAll();
  std::string line;
  bool tooLong = false;
  int c;
  // Ends one line: adds it if it qualifies, then resets both the text and the too-long mark for
  // the next.
  auto flush = [&] {
    if (!tooLong && !line.empty()) {
      CString entry = CharToCStringW(line.c_str(), 1);
      // A one-character line is kept: a box file may be called "a".
      if (!existingOnly || IsPathExist(entry)) list.Add(entry);
    }
    line.clear();
    tooLong = false;
  };
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') {
      flush();
    } else if (line.size() >= kMaxListLineBytes) {
      // The rest of the line is read and dropped up to its line feed, so its tail is not taken for
      // an entry of its own.
      tooLong = true;
    } else {
      line += static_cast<char>(c);
    }
  }
  // Takes in a last line without a line feed; after a closing line feed the line is empty and
  // nothing is added.
  flush();
  fclose(f);
  return true;
}

bool SaveStringListFile(const CStringArray& list, const char* path) {
  if (!path) return false;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  std::string text;
  for (const CString& entry : list) {
    if (!text.empty()) text += '\n';
    text += CStringWToChar(entry, 1).str();
  }
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk only at fclose, so its failure counts too. It stands first
  // in the expression so that the file is closed even after a short write.
  ok = (fclose(f) == 0) && ok;
  return ok;
}

// Works on the text alone and touches no disk: "/d" with "a\b.txt" gives "/d/a/b.txt". `out` is
// emptied first, so any refusal leaves it empty.
bool JoinBoxNameToFolder(const CString& folder, const CString& boxName, CString* out) {
  if (!out) return false;
  out->Empty();
  if (boxName.IsEmpty() || HasNul(boxName) || HasParentSegment(boxName)) return false;
  if (boxName[0] == L'/' || boxName[0] == L'\\') return false;
  if (boxName.GetLength() >= 2 && boxName[1] == L':') return false;  // a drive letter
  CString name = boxName;
  name.Replace(L'\\', L'/');
  CString joined = folder;
  if (joined.IsEmpty() || joined[joined.GetLength() - 1] != L'/') joined += L'/';
  joined += name;
  if (static_cast<size_t>(CStringWToChar(joined, 1).GetLength()) > kMaxLocalPathBytes) return false;
  *out = joined;
  return true;
}

namespace {

// Creates the folder named by every "/"-ended beginning of p (a run of "/"
// ends one name).
bool MakeFolders(const std::string& p) {
  // Starting at 1 skips a leading "/", which names no folder to make. "/a//b/c.txt" makes "/a" and
  // "/a//b"; the part after the last "/" is left to the caller.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '/' || p[i - 1] == '/') continue;
    std::string dir = p.substr(0, i);
    // EEXIST is accepted because another thread or program may make the folder between the test
    // and mkdir.
    if (!IsFolder(dir) && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The callers want only that the file or folder was made, so the descriptor is closed at once; a
// negative one means the open failed.
bool CloseNewFile(int fd) {
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

bool CreateFileWithDirs(CString path) {
  // Separators are unified first, since MakeFolders and the test for a closing separator look only
  // for "/".
  path.Replace(L'\\', L'/');
  if (path.IsEmpty() || HasNul(path) || HasParentSegment(path)) return false;
  std::string p = CStringWToChar(path, 1).str();
  if (p.size() > kMaxLocalPathBytes) return false;
  if (!MakeFolders(p)) return false;
  if (p.back() == '/') return true;  // names a folder: the folders are all
  // A link standing at the name is refused, never emptied through.
  return CloseNewFile(zusafe_open_nofollow(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
}

bool CreateFileWithDirs(CString folder, CString boxName) {
  CString joined;
  // `joined` serves only for its checks of name and length; the opening below uses the folder and
  // the relative name separately.
  if (!JoinBoxNameToFolder(folder, boxName, &joined)) return false;
  boxName.Replace(L'\\', L'/');
  const std::string name = CStringWToChar(boxName, 1).str();
  const bool folderOnly = name.back() == '/';  // names a folder: no file is made
  // The names below the folder; runs of "/" and "." names say nothing.
  std::string rel;
  // "a//./b.txt" becomes "a/b.txt". The loop ends because the last segment moves `start` one past
  // the size.
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string seg = name.substr(start, end - start);
    if (!seg.empty() && seg != ".") rel += (rel.empty() ? "" : "/") + seg;
    start = end + 1;
  }
  const std::string root = CStringWToChar(folder, 1).str();
  // A name such as "./" leaves nothing below the folder and is refused. The added "/" makes
  // MakeFolders create the root itself as well.
  if (rel.empty() || root.empty() || !MakeFolders(root + "/")) return false;
  // The folder is the program's own; below it nothing planted as a link is
  // followed, neither a folder on the way nor the file itself.
  if (folderOnly) return CloseNewFile(zusafe_open_folder_under(root.c_str(), rel.c_str(), 1));
  return CloseNewFile(zusafe_open_under(root.c_str(), rel.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
}

bool OpenCachedFile(const char* remotePath) {
  if (!remotePath || !*remotePath) return false;
  // Only the last name of the box path is kept, so the file is looked for directly in the cache
  // folder.
  CString name = GetFileNameFromPath(CharToCStringW(remotePath, 1));
  if (name.IsEmpty() || name == L"." || name == L"..") return false;
  if (GetFileKind(CStringWToChar(name, 1)) == kFileKindOther) return false;
  std::string path = std::string(GetCacheDir()) + "/" + CStringWToChar(name, 1).str();
  if (!GetCacheDir()[0] || path.size() > kMaxCachedPathBytes) return false;
  struct stat st;
  // lstat looks at the name itself, so a symbolic link fails the regular-file test whatever it
  // points to.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  CString wide = CharToCStringW(path.c_str(), 1);
  SetFileAttributesW(wide, FILE_ATTRIBUTE_READONLY);
  HINSTANCE r = ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success as a value above 32; smaller ones are error codes.
  return reinterpret_cast<intptr_t>(r) > 32;
}

bool SaveBitmapToFile(HBITMAP bitmap, CString path) {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  if (!vt::GetBitmapPixels(bitmap, &width, &height, &px)) return false;
  int depth = vt::GetDisplayBitsPerPixel();
  // Palette depths (1, 4, 8) are not offered by this display layer: any
  // deeper display writes 24 bits.
  if (depth <= 8) return false;
  const uint32_t bits = 24;
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 120 bits, so (120 + 31) / 32 = 4
  // words, or 16 bytes for 15 bytes of colour.
  const uint32_t rowSize = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  const uint32_t imageSize = rowSize * static_cast<uint32_t>(height);
  // The pixels begin after the 14-byte file header and the 40-byte info header, at byte 54.
  const uint32_t offset = 14 + 40;
  std::string b;
  b.reserve(offset + imageSize);
  // Low byte first, this gives the letters "BM" that open a BMP file.
  PutLe16(b, 0x4D42);
  PutLe32(b, offset + imageSize);
  PutLe16(b, 0);
  PutLe16(b, 0);
  PutLe32(b, offset);
  PutLe32(b, 40);
  PutLe32(b, static_cast<uint32_t>(width));
  // A positive height tells readers that the bottom row comes first, which the loop over y below
  // must match.
  PutLe32(b, static_cast<uint32_t>(height));
  PutLe16(b, 1);
  PutLe16(b, bits);
  // Six zeros of 4 bytes complete the 40-byte info header; 0 as compression means plain pixels.
  for (int i = 0; i < 6; ++i) PutLe32(b, 0);  // compression, image size, resolutions, colours
  for (int y = height - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < width; ++x) {
      uint32_t p = px[static_cast<size_t>(y) * width + x];
      b += static_cast<char>(p & 0xFF);          // blue
      b += static_cast<char>((p >> 8) & 0xFF);   // green
      b += static_cast<char>((p >> 16) & 0xFF);  // red
    }
    // Fills the row up to rowSize, one zero byte for width 5, so the next row starts where readers
    // expect it.
    b.append(rowSize - (b.size() - start), '\0');
  }
  FILE* f = fopen(CStringWToChar(path, 1), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  ok = (fclose(f) == 0) && ok;
  return ok;
}

std::vector<CString> GetLocalIpList() {
  std::vector<CString> out;
  for (const auto& a : vt::GetLocalIPv4Addresses()) out.push_back(CString(a.c_str()));
  return out;
}

// The order is that of vt::GetLocalIPv4Addresses; with no address the result is empty.
CString GetLocalIp() {
  auto all = GetLocalIpList();
  return all.empty() ? CString() : all.front();
}

CString GetAppFileVersion() {
  unsigned parts[4] = {0, 0, 0, 0};
  const char* v = vt::GetVersionText();
  int n = sscanf(v, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  if (n < 1) return CString();
  CString out;
  // Each part is cut to 16 bits, so 65537 would show as 1.
  out.Format(L"%d.%d.%d.%d", parts[0] & 0xFFFF, parts[1] & 0xFFFF, parts[2] & 0xFFFF, parts[3] & 0xFFFF);
  return out;
}
