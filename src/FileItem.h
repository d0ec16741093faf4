// The row records of the file views, shared by every window that lists the
// box's files (main window, queues, folder chooser, backup).  Plain values
// with no toolkit dependency; copies copy every field.
#pragma once

#include "mfc.h"

// One file or folder row of the file views.
struct FileItem {
  int isDirectory = 0;   // folder flag: 0 file, 1 folder
  int depth = 0;         // number of "/" in remotePath
  CString userId;        // owner user id (rows of shared.db only)
  CString bigIcon;       // skin name, or the path of the local thumbnail
  CString name;          // file or folder name
  CString displayName;   // shown instead of name when not empty
  CString remotePath;    // path on the box from "MyFiles/" on (or the listing's own form)
  CString size;          // decimal text, as the database holds it
  CString status;        // "normal", or "inTrash" in the recycle bin
  CString addTime;
  CString createdTime;
};

// One entry of a box directory listing (external storage, private space).
struct DirEntryStrings {
  CString iconSkin;      // ignored by the file views
  CString isDirectory;   // one character whose code is the flag: U+0001 folder, U+0000 file
  CString fileName;
  CString folder;        // the folder that holds the entry
};
