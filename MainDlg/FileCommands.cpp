// The pure helpers of the file commands and the download-queue seam.
#include "FileCommands.h"

#include <filesystem>

#include "DataPaths.h"
#include "FileKind.h"
#include "ShellHelpers.h"

namespace filecmd {

namespace {
bool HasBadChar(const CString& s, bool allowSlash) {
  // Runs over the stored length rather than to the first NUL, so an embedded NUL is met and
  // refused as a control character.
  for (int i = 0; i < s.GetLength(); ++i) {
    wchar_t c = s[i];
    if (c < 0x20 || c == 0x7f) return true;
    if (c == L'\\' || c == L'|') return true;
    if (!allowSlash && c == L'/') return true;
  }
  return false;
}

// Every "/"-separated component of `path` is safe (empty ones, from a
// trailing "/", are allowed only at the end).
bool ComponentsSafe(const CString& path) {
  int start = 0;
  const int n = path.GetLength();
  // An empty path takes one pass and counts as safe, so callers rule it out themselves:
  // BoxFolderText by the "MyFiles" prefix, IsStorageFolder by the length.
  while (start <= n) {
    int slash = path.Find(L'/', start);
    int end = slash < 0 ? n : slash;
    CString part = path.Mid(start, end - start);
    if (part.IsEmpty()) {
      if (slash >= 0) return false;  // "a//b" or a leading "/"
    } else if (!IsSafeComponent(part)) {
      return false;
    }
    if (slash < 0) break;
    start = slash + 1;
    if (start == n) break;  // one trailing "/"
  }
  return true;
}
}  // namespace

bool IsSafeComponent(const CString& name) {
  // Only the exact names "." and ".." are refused; ".download" passes.
  if (name.IsEmpty() || name == L"." || name == L"..") return false;
  return !HasBadChar(name, false);
}

bool BoxFolderText(const char* storageRoot, const char* user, const CString& folder, std::string* out) {
  out->clear();
  std::string root = storageRoot ? storageRoot : "";
  // Only one leading "/" is dropped: "/sda1" becomes "sda1", while "/sda1/x" keeps an inner "/"
  // and fails the component test below.
  if (!root.empty() && root[0] == '/') root.erase(0, 1);
  CString wroot = CharToCStringW(root.c_str(), 1);
  CString wuser = CharToCStringW(user ? user : "", 1);
  if (!IsSafeComponent(wroot) || !IsSafeComponent(wuser)) return false;
  // The "/" in the prefix matters: "MyFiles/a" passes, "MyFiles2" does not.
  if (folder != L"MyFiles" && folder.Find(L"MyFiles/") != 0) return false;
  if (!ComponentsSafe(folder)) return false;
  // `user` cannot be null here, since a null became an empty component and was refused above.
  std::string text = root + "/Ftp/" + user + "/" + CStringWToChar(folder, 1).GetString();
  if (text.size() > 254) return false;
  *out = std::move(text);
  return true;
}

bool LocalChild(const CString& base, const CString& name, CString* out) {
  if (base.IsEmpty() || !IsSafeComponent(name)) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  // Resolves links and dots in the part of the base that exists, and accepts a base whose tail
  // does not exist yet.
  fs::path b = fs::weakly_canonical(fs::path(CStringWToChar(base, 1).GetString()), ec);
  if (ec) return false;
  fs::path child = (b / CStringWToChar(name, 1).GetString()).lexically_normal();
  // The result must lie exactly one level below the base: "/tmp/in" with "a.txt" has the parent
  // "/tmp/in". On failure `out` keeps its old value, unlike in BoxFolderText.
  if (child.parent_path() != b.lexically_normal()) return false;
  *out = CharToCStringW(child.string().c_str(), 1);
  return true;
}

// Folders are listed too, unlike in FileNamesOf, so the two lists do not run in parallel when a
// folder is among the rows.
std::vector<std::string> FileListOf(const std::vector<FileItem>& rows) {
  std::vector<std::string> out;
  for (const FileItem& r : rows) out.emplace_back(CStringWToChar(RemoveMyFilesPrefix(r.remotePath), 1).GetString());
  return out;
}

std::vector<std::string> FileNamesOf(const std::vector<FileItem>& rows) {
  std::vector<std::string> out;
  for (const FileItem& r : rows)
    if (r.isDirectory != 1) out.emplace_back(CStringWToChar(r.name, 1).GetString());
  return out;
}

bool TouchesShares(const std::vector<FileItem>& items, const std::vector<FileItem>& shares) {
  for (const FileItem& s : shares)
    for (const FileItem& it : items) {
      if (it.remotePath == s.remotePath && it.name == s.name) return true;
      const int n = s.remotePath.GetLength();
      // With the shared folder "MyFiles/a", the item "MyFiles/a/b" is inside and "MyFiles/ab" is
      // not. The length test comes before the index, so `n` is within the item's path.
      if (s.isDirectory == 1 && n > 0 && it.remotePath.GetLength() > n && it.remotePath.Left(n) == s.remotePath &&
          it.remotePath[n] == L'/')
        return true;
    }
  return false;
}

int StorageCategoryOf(const CString& name) {
  int kind = GetFileKind(CStringWToChar(name, 1).GetString());
  // Kinds outside 0 to 3 go to 3, so the result can index the four name lists of StorageCopyPlan.
  return kind >= 0 && kind <= 3 ? kind : 3;
}

const char* StorageCategoryName(int category) {
  static const char* const kNames[] = {"Video", "Audio", "Image", "Doc"};
  return category >= 0 && category <= 3 ? kNames[category] : "Doc";
}

bool IsStorageFolder(const CString& folder) {
  // A lone "/" names no disk and is refused. "/disk1/Films" is checked as "disk1/Films"; "//x"
  // fails because its rest begins with "/".
  if (folder.GetLength() < 2 || folder[0] != L'/') return false;
  return ComponentsSafe(folder.Mid(1));
}

namespace {
DownloadQueueOpener& Opener() {
  // Built at first use, so an opener can be installed even while other globals are still being
  // initialised.
  static DownloadQueueOpener opener;
  return opener;
}
}  // namespace

void SetDownloadQueueOpener(DownloadQueueOpener opener) { Opener() = std::move(opener); }

std::vector<DownloadHandoff>& RecordedDownloads() {
  static std::vector<DownloadHandoff> recorded;
  return recorded;
}

void OpenDownloadQueue(HWND owner, const DownloadHandoff& handoff) {
  if (Opener()) Opener()(owner, handoff);
  else RecordedDownloads().push_back(handoff);
}

std::function<CString()> s_pickLocalFolder = [] { return SelectFolder(); };

}  // namespace filecmd
