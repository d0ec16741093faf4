// The main window's file commands: the pure checks and path builders they
// share, and the seam through which the download command hands files to the
// download queue window.
//
// Names, owners and folders that come from the box (file.db / shared.db
// rows, listing replies) are hostile text: they become local paths only as
// single safe components, and box folder texts are built by BoxFolderText
// alone, from the storage root learnt at sign-in.
//
// UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FileItem.h"
#include "soui.h"

namespace filecmd {

// One component of a path: not empty, not "." or "..", no "/", "\", "|",
// and no control character (NUL included).
bool IsSafeComponent(const CString& name);

// The box folder text of a folder of My Space: the storage root without its
// leading "/", "/Ftp/", the user id, "/" and `folder` (which begins with
// "MyFiles"), UTF-8.  False (and `out` empty) when the root or the user is no
// safe component, the folder does not begin with "MyFiles", holds a ".."
// component, or the text would pass 254 bytes (never cut).
bool BoxFolderText(const char* storageRoot, const char* user, const CString& folder, std::string* out);

// `base` (a local folder) joined with the single component `name`; false
// when the name is no safe component or the result does not lie inside
// `base`.
bool LocalChild(const CString& base, const CString& name, CString* out);

// The request file list of rows: each remote path without "MyFiles/", UTF-8.
std::vector<std::string> FileListOf(const std::vector<FileItem>& rows);
// The names (UTF-8) of the rows that are files, in order.
std::vector<std::string> FileNamesOf(const std::vector<FileItem>& rows);

// True when one of `items` is one of the user's shares or lies inside a
// shared folder ("/" right after the folder's path).
bool TouchesShares(const std::vector<FileItem>& items, const std::vector<FileItem>& shares);

// The category (0 Video, 1 Audio, 2 Image, 3 Doc) a storage file goes to.
int StorageCategoryOf(const CString& name);
const char* StorageCategoryName(int category);

// A storage listing's "current_directory" that may become the model's
// folder: "/" + one safe disk name, then safe components (no "..").
bool IsStorageFolder(const CString& folder);

// What the download command hands to the download queue window.
struct DownloadHandoff {
  CString remoteFolder;
  CString localFolder;
  std::vector<FileItem> items;
  // Box names of the folder that were not taken (no safe local name, or a
  // path part of their own); the queue names them in its closing list.
  std::vector<CString> leftOut;
};
// The download queue window installs its opener here; until then (and when
// reset with an empty function) the handoffs are only recorded.
using DownloadQueueOpener = std::function<void(HWND owner, const DownloadHandoff&)>;
void SetDownloadQueueOpener(DownloadQueueOpener opener);
void OpenDownloadQueue(HWND owner, const DownloadHandoff& handoff);
// The handoffs made while no opener was installed (tests read and clear it).
std::vector<DownloadHandoff>& RecordedDownloads();

// How the commands ask for the local target folder (ends with "/", empty
// when cancelled); tests replace it.  Defaults to SelectFolder.
extern std::function<CString()> s_pickLocalFolder;

// The storage-copy plan: a snapshot taken when the copy starts.
struct StorageCopyPlan {
  bool awaiting = false;            // a category request is out
  CString source;                   // the storage folder the names lie in
  std::vector<std::string> names[4];
  void Clear() {
    awaiting = false;
    source.Empty();
    for (auto& n : names) n.clear();
  }
};

}  // namespace filecmd
