// Data paths, conversions and the UI language number.
#include "DataPaths.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32.h"

namespace {

// These texts have no lock. They are filled during start-up, before other threads exist, and the
// getters hand out the arrays themselves, so rewriting one later would change the text under a
// reader.
char g_configDir[kDataPathCapacity];
char g_cacheDir[kDataPathCapacity];
char g_cmdResultFile[kDataPathCapacity];
// Room for two folder texts of up to 255 bytes, the bar between them and the NUL: 255 + 1 + 255 +
// 1 = 512.
char g_p2pHomeArg[2 * kDataPathCapacity];
char g_virtualRemoteDir[kDataPathCapacity];
char g_uploadingThuDir[kDataPathCapacity];

// The download folder is read by worker threads while the UI thread may
// replace it: each value lives in its own buffer, kept until the process
// ends (one per folder the user picks), and the pointer is swapped
// atomically, so a reader's pointer always stays valid.
const char g_emptyText[1] = {0};
std::atomic<const char*> g_downloadDir{g_emptyText};
std::mutex g_downloadKeepLock;
// The list is allocated with new and not deleted, so its buffers outlive static destruction and a
// thread still running at exit can read the folder.
std::vector<std::unique_ptr<char[]>>* g_downloadKeep = new std::vector<std::unique_ptr<char[]>>;

std::atomic<int> g_language{0};

// stat follows links, so a link to a folder counts as one; a path that cannot be examined counts
// as no folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeFolder(const std::string& path) {
  if (!IsFolder(path)) vt::MakeDirs(path);
}

// make_unique zeroes the buffer, so copying n bytes (at most 255) without the NUL still leaves a
// terminated text.
bool SetDownloadText(const char* text) {
  size_t n = strlen(text);
  if (n >= kDataPathCapacity) return false;
  auto copy = std::make_unique<char[]>(kDataPathCapacity);
  memcpy(copy.get(), text, n);
  // Taken before the move below, which empties `copy` but leaves the heap block at the same
  // address.
  const char* current = copy.get();
  {
    std::lock_guard<std::mutex> lock(g_downloadKeepLock);
    g_downloadKeep->push_back(std::move(copy));
  }
  // Pairs with the acquire load in GetDownloadDir: a reader that gets the new pointer also sees
  // the bytes copied above.
  g_downloadDir.store(current, std::memory_order_release);
  return true;
}

std::string DocumentsDir() { return vt::GetSpecialFolderUtf8(CSIDL_PERSONAL); }

}  // namespace

bool CopyTextFitting(char* buffer, size_t capacity, const char* text) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  if (!text) return false;
  size_t n = strlen(text);
  if (n >= capacity) return false;
  memcpy(buffer, text, n + 1);
  return true;
}

CString GetAppDataDir() {
  std::string appData = vt::GetSpecialFolderUtf8(CSIDL_APPDATA);
  if (appData.empty()) return CString();
  std::string dir = appData + "/Vostrel";
  MakeFolder(dir);
  return CharToCStringW(dir.c_str(), 1);
}

// Needs g_configDir, which InitDataPaths fills first. Both lengths are tested before a folder is
// created or a text changed.
bool InitDownloadPath() {
  std::string docs = DocumentsDir();
  if (docs.empty() || !g_configDir[0]) return false;
  std::string defaultDir = docs + "/Vostrel";
  std::string cacheDir = docs + "/Vostrel-cache";
  if (defaultDir.size() >= kDataPathCapacity || cacheDir.size() >= kDataPathCapacity) return false;
  MakeFolder(defaultDir);
  MakeFolder(g_configDir);

  std::string file = std::string(g_configDir) + "/download-path";
  std::string chosen = defaultDir;
  // With an existing file, its first line counts when it is not empty and its path exists.
  // Otherwise the default serves for this run and the file stays as it is. A line over 254 bytes
  // reads as empty.
  if (FILE* f = fopen(file.c_str(), "rb")) {
    fclose(f);
    char line[255];
    ReadFirstLine(file.c_str(), line, sizeof line);
    CString wide = CharToCStringW(line, 1);
    if (line[0] && IsPathExist(wide)) chosen = line;
  } else if (FILE* out = fopen(file.c_str(), "wb")) {
    fwrite(defaultDir.data(), 1, defaultDir.size(), out);
    fclose(out);
  }
  // Cannot be refused for length: the default was tested above and a line read from the file has
  // at most 254 bytes.
  SetDownloadText(chosen.c_str());

  CopyTextFitting(g_cacheDir, sizeof g_cacheDir, cacheDir.c_str());
  MakeFolder(g_cacheDir);
  return true;
}

bool InitDataPaths() {
  CString appData = GetAppDataDir();
  if (appData.IsEmpty()) return false;
  std::string config = std::string(CStringWToChar(appData, 1)) + "/config";
  if (!CopyTextFitting(g_configDir, sizeof g_configDir, config.c_str())) return false;
  MakeFolder(g_configDir);
  if (!InitDownloadPath()) {
    // InitDownloadPath needed this text, but after a failure the getters must return empty texts.
    g_configDir[0] = 0;
    return false;
  }
  std::string cache = g_cacheDir;
  std::string cmd = cache + "/vostrel_cmd_resualt.txt";
  std::string mirror = cache + "/VirtualRemoteDir";
  std::string thumbs = cache + "/UploadingThu";
  std::string home = std::string(GetDownloadDir()) + "|" + cache;
  // A cache path that fits alone can still fail here: 240 bytes plus the 24 of
  // "/vostrel_cmd_resualt.txt" make 264, over the limit of 255. One failure empties all the texts,
  // so no half-built set remains.
  if (!CopyTextFitting(g_cmdResultFile, sizeof g_cmdResultFile, cmd.c_str()) ||
      !CopyTextFitting(g_p2pHomeArg, sizeof g_p2pHomeArg, home.c_str()) ||
      !CopyTextFitting(g_virtualRemoteDir, sizeof g_virtualRemoteDir, mirror.c_str()) ||
      !CopyTextFitting(g_uploadingThuDir, sizeof g_uploadingThuDir, thumbs.c_str())) {
    for (char* t : {g_configDir, g_cacheDir, g_cmdResultFile, g_p2pHomeArg, g_virtualRemoteDir, g_uploadingThuDir})
      t[0] = 0;
    g_downloadDir.store(g_emptyText);
    return false;
  }
  MakeFolder(g_uploadingThuDir);
  return true;
}

const char* GetConfigDir() { return g_configDir; }
CStringA GetConfigDirAnsi(bool) { return CStringA(g_configDir); }
const char* GetDownloadDir() { return g_downloadDir.load(std::memory_order_acquire); }
const char* GetCacheDir() { return g_cacheDir; }
const char* GetCmdResultFile() { return g_cmdResultFile; }
const char* GetP2pHomeArg() { return g_p2pHomeArg; }
const char* GetVirtualRemoteDir() { return g_virtualRemoteDir; }
const char* GetUploadingThuDir() { return g_uploadingThuDir; }

bool SetDownloadDir(CString folder) {
  if (folder.IsEmpty()) return false;
  CStringA utf8 = CStringWToChar(folder, 1);
  return SetDownloadText(utf8);
}

// Cuts the path text twice and does not touch the disk: "/opt/app/bin/prog" gives
// "/opt/app/Vostrel". For "/bin/prog" the parent is the root, which is left out when joining so
// that the result is "/Vostrel", not "//Vostrel".
CStringA GetWorkDir() {
  std::string exe = vt::GetExePathUtf8();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return CStringA("../Vostrel");
  std::string dir = exe.substr(0, slash);
  size_t up = dir.rfind('/');
  std::string parent = up == std::string::npos ? std::string(".") : dir.substr(0, up);
  if (parent.empty()) parent = "/";
  return CStringA((parent == "/" ? std::string() : parent) + "/Vostrel");
}

// Relaxed order is enough because the number stands alone: no other data is published through it.
int GetLanguage() { return g_language.load(std::memory_order_relaxed); }
void SetLanguage(int language) { g_language.store(language, std::memory_order_relaxed); }

CString CharToCStringW(const char* text, int) {
  if (!text) return CString();
  return CString(vt::Utf8ToWide(text, strlen(text)));
}

CStringA CStringWToChar(const wchar_t* text, int) {
  if (!text) return CStringA();
  return CStringA(vt::WideToUtf8(text, wcslen(text)));
}

int ReadFirstLine(const char* path, char* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  if (!path) return 0;
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  int n = 0;
  int c;
  bool fits = true;
  while ((c = fgetc(f)) != EOF && c != '\n') {
    // Tested before storing, to keep a byte for the NUL. With capacity 255, a line of 254 bytes
    // fits, as its line feed ends the loop first; a 255th byte refuses the line.
    if (n >= capacity - 1) {
      fits = false;
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  fclose(f);
  if (!fits) {
    buffer[0] = 0;
    return 0;
  }
  buffer[n] = 0;
  return n;
}

bool IsPathExist(const wchar_t* path) {
  if (!path || !*path) return false;
  CStringA p = CStringWToChar(path, 1);
  struct stat st;
  return stat(p, &st) == 0;
}
