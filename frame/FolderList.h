// Listing a local folder into ErgodicFileList entries: one level of files
// (the upload commands) or the whole tree (the backup of a local folder).
// Runs on the caller's thread; the caller owns the array, which is only
// appended to.  Symbolic links to folders are neither listed nor entered (no
// loops); what is neither a regular file nor a folder (sockets, pipes,
// devices, dangling links) is skipped.  A folder that cannot be read adds
// nothing.
#pragma once

#include "mfc.h"

struct ErgodicFileList {
  CString path;  // the listed folder's text followed directly by the name
  int kind = 0;  // 0 file, 1 folder
};

using ErgodicFileArray = CArray<ErgodicFileList>;

// `folder` is UTF-8 and ends with "/" (the caller's duty).  Appends one kind-0
// entry per regular file directly in it.
void ListFolderFiles(const char* folder, ErgodicFileArray& array);
// Appends every file (0) and folder (1) below `folder`, depth first, each
// folder's entry directly before its contents.
void ListFolderTree(const char* folder, ErgodicFileArray& array);
