// The thumbnail file of an uploaded picture or video: the shell's 64-pixel
// thumbnail of the local file, written as a bitmap file.  UI thread (the
// upload queue and the backup call it after a file went up).
#pragma once

#include "mfc.h"

// False when a file already exists at thumbnailPath (it is left alone), when
// no thumbnail can be had of sourcePath, or when the file cannot be written.
bool zuutilcpp_createThuFile_other(const CString& thumbnailPath, const CString& sourcePath);
