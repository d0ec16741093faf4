// The platform's file and folder pickers, run by the toolkit (Qt's own
// dialogs, not the desktop's, so that an initial folder is honoured), in the
// Win32 shapes the program calls: GetOpenFileNameW / GetSaveFileNameW over
// OPENFILENAMEW, and SHBrowseForFolderW with its callback.  Local paths use
// "/".  Tests answer every picker through SetFileDialogHook without a window.
#pragma once

#include <functional>
#include <vector>

#include "SDef.h"

namespace SOUI {

// What a picker was asked for.
struct SFileDialogRequest {
  enum Kind { OpenFile, OpenFiles, SaveFile, Folder } kind = OpenFile;
  HWND owner = nullptr;
  SStringW title;
  SStringW initialDir;  // empty: the dialog's own choice
  SStringW selectPath;  // a file name or folder preselected
  SStringW defaultExt;
  // Name filters as pairs (description, "*.a;*.b").
  std::vector<std::pair<SStringW, SStringW>> filters;
};

// Runs a picker; false when it was cancelled.  `paths` gets the chosen
// absolute paths.  The process's working folder is left as it was.
bool RunFileDialog(const SFileDialogRequest& req, std::vector<SStringW>& paths);
// Installed by tests: answers every picker (return false to cancel).
using FileDialogHook = std::function<bool(const SFileDialogRequest& req, std::vector<SStringW>& paths)>;
void SetFileDialogHook(FileDialogHook hook);

}  // namespace SOUI

// ---- Win32 shapes ---------------------------------------------------------------

#ifndef OFN_READONLY
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
#define OFN_ENABLESIZING 0x00800000
#endif

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  void* hInstance;
  const wchar_t* lpstrFilter;  // pairs of NUL-ended texts, ended by an empty one
  wchar_t* lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  wchar_t* lpstrFile;  // in: preset name; out: path, or folder NUL names NUL NUL
  DWORD nMaxFile;      // wide characters
  wchar_t* lpstrFileTitle;
  DWORD nMaxFileTitle;
  const wchar_t* lpstrInitialDir;
  const wchar_t* lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  const wchar_t* lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  const wchar_t* lpTemplateName;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;

// Nonzero when the user chose; 0 on cancel, or when the choice does not fit
// lpstrFile (nMaxFile), as the real dialog fails then.
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);

using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
#ifndef BFFM_INITIALIZED
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSELECTIONW (WM_USER + 103)
#endif
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
struct BROWSEINFOW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;
  wchar_t* pszDisplayName;  // MAX_PATH characters: the chosen folder's name
  const wchar_t* lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;  // BFFM_INITIALIZED before the dialog shows
  LPARAM lParam;
  int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;
// Runs the folder picker; null on cancel.  While lpfn runs for
// BFFM_INITIALIZED, SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, path)
// preselects a folder.  Free the result with CoTaskMemFree.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi);
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, wchar_t* pszPath);  // MAX_PATH characters
void CoTaskMemFree(void* p);

namespace SOUI {
// The folder picker's answer to messages sent to its handle (the select
// request); false for a handle that is no folder picker.
bool BrowseDialogMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
}  // namespace SOUI
