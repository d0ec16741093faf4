// Local-folder choosers, thumbnails of local files and pictures as skins.
// They keep no state and show nothing beyond the picker itself.  The
// choosers and the skin loader run on the UI thread; GetShellThumbnail on
// its caller's thread.
#pragma once

#include "mfc.h"
#include "soui.h"

// The chosen folder ending with "/" (a root "/" stays as it is), or empty
// when the user cancels.  SelectFolder opens at the download folder.
CString SelectFolder();
CString SelectFolderPlain();
// The picker's callback of SelectFolder: preselects the download folder when
// the picker starts.  Always 0.
int BrowseFolderCallback(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
// A 64-pixel thumbnail of a local file, owned by the caller (Release); null
// on any failure.
SOUI::IBitmap* GetShellThumbnail(const CString& path);
// An "apng" skin holding the picture, owned by the caller; null on failure.
SOUI::ISkinObj* LoadApngSkin(const CString& path);
