/*
 * Maps a row of the file list to the two places of its thumbnail, and writes thumbnail files for
 * local pictures. The row's form is chosen first; then its name and folder are checked part by
 * part and joined into a box path and a local path, so no part can climb out of its folder. The
 * lookups of only the local path go through the same mapping and turn a refusal into an empty
 * text. Writing makes the folders first, then takes a small picture of the source and saves it as
 * a bitmap.
 */
#include "ThumbnailFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "ShellHelpers.h"
#include "Utils.h"
#include "Validators.h"
#include "soui.h"

namespace {

constexpr size_t kMaxPathBytes = 1023;
const wchar_t kPrivateTop[] = L"private_file";

// One part of a path that stays where it is put.
bool IsSafePart(const std::wstring& part) {
  if (part.empty() || part == L"." || part == L"..") return false;
  // Both separators are refused inside a part, so a name cannot add a folder level of its own once
  // it is joined.
  for (wchar_t c : part)
    if (c < 0x20 || c == 0x7F || c == L'\\' || c == L'|' || c == L'/') return false;
  return true;
}

// The folder of a row below its "MyFiles" ("Video/2021" of
// "MyFiles/Video/2021/clip.mp4", or of "u2/MyFiles/Video/2021/clip.mp4"),
// split into parts; empty for a row directly in MyFiles or outside it.
// False when a part is unsafe.
bool SubFolder(const CString& remotePath, std::vector<std::wstring>& parts) {
  const std::wstring& p = remotePath.str();
  size_t begin;
  if (p.compare(0, 8, L"MyFiles/") == 0) {
    begin = 8;
  } else {
    size_t mf = p.find(L"/MyFiles/");
    if (mf == std::wstring::npos) return true;
    begin = mf + 9;
  }
  size_t end = p.rfind(L'/');
  // For "MyFiles/a.jpg" the last "/" is at 7, before begin 8: no folder, but still a success.
  // "MyFiles/Video/2021/clip.mp4" has it at 18, so the ten characters from 8 give "Video/2021".
  if (end == std::wstring::npos || end < begin) return true;  // directly in MyFiles
  const std::wstring folder = p.substr(begin, end - begin);
  for (size_t s = 0;;) {
    size_t e = folder.find(L'/', s);
    std::wstring part = folder.substr(s, e == std::wstring::npos ? std::wstring::npos : e - s);
    // Two "/" in a row give an empty part, so such a path is refused rather than tidied. Parts
    // already pushed stay in `parts`; the caller drops them on false.
    if (!IsSafePart(part)) return false;
    parts.push_back(std::move(part));
    if (e == std::wstring::npos) return true;
    s = e + 1;
  }
}

// Each part gets its "/", so no parts give an empty text and a file name can be appended directly
// in either case.
std::wstring Join(const std::vector<std::wstring>& parts) {
  std::wstring out;
  for (const auto& p : parts) out += p + L"/";
  return out;
}

}  // namespace

ThumbnailForm ThumbnailFormOf(const FileItem& row) {
  const std::wstring& p = row.remotePath.str();
  // The 12 characters must end the path or be followed by "/": "private_files/x" is not private.
  // This test comes before the owner test, so a private row with a userId is still private.
  if (p.compare(0, 12, kPrivateTop) == 0 && (p.size() == 12 || p[12] == L'/')) return kThumbnailPrivate;
  return row.userId.IsEmpty() ? kThumbnailOwn : kThumbnailShared;
}

std::optional<ThumbnailPaths> GetThumbnailPaths(const FileItem& row) { return GetThumbnailPaths(row, ThumbnailFormOf(row)); }

std::optional<ThumbnailPaths> GetThumbnailPaths(const FileItem& row, ThumbnailForm form) {
  // The bare name is checked before the prefix goes on: "thumbnail_.." would no longer equal "..".
  if (row.isDirectory == 1 || !IsSafePart(row.name.str())) return std::nullopt;
  const std::wstring file = L"thumbnail_" + row.name.str();
  std::vector<std::wstring> parts;
  if (form != kThumbnailPrivate && !SubFolder(row.remotePath, parts)) return std::nullopt;
  const std::wstring sub = Join(parts);
  std::wstring box, local;
  switch (form) {
    case kThumbnailOwn:
      box = L"Thumbnails/" + sub + file;
      local = L"MyFiles/" + sub + file;
      break;
    case kThumbnailPrivate:
      box = L"/Thumbnails/private_file/" + file;
      local = std::wstring(kPrivateTop) + L"/" + file;
      break;
    case kThumbnailShared:
      // The owner becomes a folder name in both paths, so it passes the same check as any other
      // part.
      if (!IsSafePart(row.userId.str())) return std::nullopt;
      box = L"../" + row.userId.str() + L"/Thumbnails/" + sub + file;
      local = L"shared/" + row.userId.str() + L"/" + sub + file;
      break;
  }
  ThumbnailPaths out;
  out.boxEntry = CString(box.c_str());
  out.localPath = CString(GetUploadingThuDir()) + L"/" + CString(local.c_str());
  // The limit counts bytes of the converted text, which can be more than its wide characters.
  if (strlen(CStringA(out.localPath).GetString()) > kMaxPathBytes) return std::nullopt;
  return out;
}

CString GetLocalThumbnailPath(const FileItem& row) {
  auto p = GetThumbnailPaths(row);
  return p ? p->localPath : CString();
}

CString GetLocalThumbnailPathOf(const CString& remotePath) {
  FileItem row;
  row.remotePath = remotePath;
  // Without a "/" ReverseFind gives -1, so Mid starts at 0 and the whole text is the name. A path
  // ending in "/" gives an empty name, which is refused.
  row.name = remotePath.Mid(remotePath.ReverseFind(L'/') + 1);
  // The own form is forced, since a row built from a path alone carries no owner.
  auto p = GetThumbnailPaths(row, kThumbnailOwn);
  return p ? p->localPath : CString();
}

bool MakeThumbnailFolder(const CString& localPath) {
  const std::string top = GetUploadingThuDir();
  const std::string path = CStringA(localPath).GetString();
  // The "/" belongs to the comparison, so a sibling folder whose name merely begins like the
  // thumbnail folder's is refused.
  if (top.empty() || path.compare(0, top.size() + 1, top + "/") != 0) return false;
  mkdir(top.c_str(), 0755);  // an existing folder is fine
  // Each "/" after the top folder ends one folder to make, parents first; the text after the last
  // "/" is the file and is not made.
  for (size_t at = path.find('/', top.size() + 1); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string dir = path.substr(0, at);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool zuutilcpp_createThuFile_other(const CString& thumbnailPath, const CString& sourcePath) {
  if (IsFileExist(thumbnailPath)) return false;
  const char* folder = GetUploadingThuDir();
  if (folder && *folder) mkdir(folder, 0755);  // an existing folder is fine
  // The result is not used: if a needed folder is missing, the save below cannot open its file and
  // returns false.
  MakeThumbnailFolder(thumbnailPath);
  SOUI::CAutoRefPtr<SOUI::IBitmap> thumb;
  // Attach takes over the caller's reference without adding one, so the thumbnail is released on
  // every return.
  thumb.Attach(GetShellThumbnail(sourcePath));
  if (!thumb) return false;
  const int w = thumb->Width(), h = thumb->Height();
  const auto* bits = static_cast<const uint32_t*>(thumb->LockPixelBits());
  if (!bits || w <= 0 || h <= 0) return false;
  // The pixels are copied so that the lock can be given back before the bitmap is made.
  std::vector<uint32_t> pixels(bits, bits + static_cast<size_t>(w) * h);
  thumb->UnlockPixelBits(const_cast<uint32_t*>(bits));
  HBITMAP bitmap = vt::CreateBitmapFromPixels(w, h, pixels.data());
  if (!bitmap) return false;
  bool ok = SaveBitmapToFile(bitmap, thumbnailPath);
  DeleteObject(bitmap);
  return ok;
}
