// Thumbnails of the box's pictures and videos, on the box and in the local
// thumbnail folder (GetUploadingThuDir), and the thumbnail file of an
// uploaded picture.
//
// A local thumbnail is keyed by the entry's path, never by its name alone:
// the box's Thumbnails/<folder>/ is mirrored below the local folder, so two
// files of one name in different folders keep two thumbnails.  The file-list
// model's thumbnail-or-icon choice, the thumbnail queue, the upload queue and
// the backup all find a thumbnail through GetThumbnailPaths, so they agree.
//
//   own file MyFiles/S/n   box  Thumbnails/S/thumbnail_n
//                          here <thumbnails>/MyFiles/S/thumbnail_n
//   private file n         box  /Thumbnails/private_file/thumbnail_n
//                          here <thumbnails>/private_file/thumbnail_n
//   file of owner u        box  ../u/Thumbnails/S/thumbnail_n
//   (shared)               here <thumbnails>/shared/u/S/thumbnail_n
//
// Names come from the box: an entry with an empty, "." or ".." part, a "\",
// a "|" (the tunnel's separator) or a control character, or a local path of
// more than 1023 bytes, has no thumbnail (it would leave the thumbnail
// folder or name another file).  Any thread; no state.
#pragma once

#include <optional>

#include "FileItem.h"
#include "mfc.h"

enum ThumbnailForm {
  kThumbnailOwn = 0,      // the signed-in user's files (folder views, recycle bin)
  kThumbnailPrivate = 1,  // the private space
  kThumbnailShared = 2,   // another user's shared files (owner in FileItem::userId)
};

struct ThumbnailPaths {
  CString boxEntry;   // relative to the box's database folder
  CString localPath;  // absolute, below the local thumbnail folder
};

// The form a row's thumbnail takes: private for rows under "private_file",
// shared for rows with an owner, else own.
ThumbnailForm ThumbnailFormOf(const FileItem& row);
// Both paths of a row's thumbnail in the given form (or its own form); none
// for a folder row or an entry refused as above.
std::optional<ThumbnailPaths> GetThumbnailPaths(const FileItem& row, ThumbnailForm form);
std::optional<ThumbnailPaths> GetThumbnailPaths(const FileItem& row);
// The local thumbnail path of a row, or empty.
CString GetLocalThumbnailPath(const FileItem& row);
// The local thumbnail path of an own file at `remotePath` ("MyFiles/..."),
// for the upload queue and the backup; empty when refused.
CString GetLocalThumbnailPathOf(const CString& remotePath);
// Creates the folders that hold `localPath` below the thumbnail folder.
bool MakeThumbnailFolder(const CString& localPath);

// False when a file already exists at thumbnailPath (it is left alone), when
// no thumbnail can be had of sourcePath, or when the file cannot be written.
// The folders of thumbnailPath below the thumbnail folder are created.
bool zuutilcpp_createThuFile_other(const CString& thumbnailPath, const CString& sourcePath);
