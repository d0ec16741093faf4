// Folder choosers, thumbnails and picture skins.
#include "ShellHelpers.h"

#include "DataPaths.h"

namespace {

// Languages 1 and 3 are the numbers ChooseUiLanguage gives for "cn" and "tw"; 2 and 4 fall to the
// default.
const wchar_t* ChooserTitle() {
  switch (GetLanguage()) {
    case 1: return L"选择文件夹";
    case 3: return L"選擇文件夾";
    default: return L"select folder";  // English, and Vietnamese too
  }
}

// Shared by both choosers, which differ only in the callback. A cancelled picker gives no pidl, so
// the result stays empty.
CString RunChooser(BFFCALLBACK callback) {
  wchar_t display[MAX_PATH] = {0};
  BROWSEINFOW bi{};
  bi.pszDisplayName = display;
  bi.lpszTitle = ChooserTitle();
  bi.lpfn = callback;
  CString result;
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  if (pidl) {
    wchar_t path[MAX_PATH] = {0};
    if (SHGetPathFromIDListW(pidl, path)) result = path;
    // The caller owns the pidl, so it is freed even when it names no file-system path.
    CoTaskMemFree(pidl);
  }
  // The length test leaves both an empty result and the root "/" unchanged; "/home/a" becomes
  // "/home/a/".
  if (result.GetLength() > 1 && result.Right(1) != L"/") result += L"/";
  return result;
}

}  // namespace

int BrowseFolderCallback(HWND hwnd, UINT uMsg, LPARAM, LPARAM) {
  if (uMsg == BFFM_INITIALIZED) {
    CString dir = CharToCStringW(GetDownloadDir(), 1);
    // TRUE says the parameter is a path text, not a pidl. SendMessageW returns after handling, so
    // the local `dir` outlives its use.
    SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(dir.GetString()));
  }
  return 0;
}

CString SelectFolder() { return RunChooser(&BrowseFolderCallback); }

CString SelectFolderPlain() { return RunChooser(nullptr); }

SOUI::IBitmap* GetShellThumbnail(const CString& path) { return SOUI::CreateFileThumbnail(path.GetString(), 64); }

SOUI::ISkinObj* LoadApngSkin(const CString& path) {
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  if (!app) return nullptr;
  SOUI::ISkinObj* skin = app->CreateSkinByName(L"apng");
  if (!skin) return nullptr;
  // On success the new skin's reference passes to the caller; on a failed load it is released
  // here.
  if (skin->LoadFromFile(path.GetString())) return skin;
  skin->Release();
  return nullptr;
}
