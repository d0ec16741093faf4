// File kinds by extension, the icon skins of the file views, and fixed
// transformations of file names and box paths.  Pure functions, apart from
// GetFIleSize, which asks the file system.
#pragma once

#include <cstdint>

#include "mfc.h"

// File kinds (GetFileKind) and document sub-kinds (GetDocumentKind).
enum FileKindValue {
  kFileKindVideo = 0,
  kFileKindAudio = 1,
  kFileKindImage = 2,
  kFileKindDocument = 3,
  kFileKindOther = 9,
};
enum DocumentKindValue {
  kDocKindWord = 3,
  kDocKindSlides = 4,
  kDocKindText = 5,
  kDocKindSheet = 6,
  kDocKindPdf = 7,
  kDocKindArchive = 8,
  kDocKindOther = 9,
};

// Room of GetFileExtension's output: 99 bytes and a NUL.
constexpr int kFileExtensionCapacity = 100;

// Writes the extension of `name` with its dot (the text from the last "."
// to the end, not across "/" or "\") into `extension`, or an empty text; an
// extension longer than 99 bytes counts as none.
void GetFileExtension(const char* name, char* extension);
int GetFileKind(const char* name);      // 0 video, 1 audio, 2 image, 3 document, 9 other
int GetDocumentKind(const char* name);  // 3-8 as DocumentKindValue, 9 other

CString GetBigFileIconSkin(CString name);
CString GetSmallFileIconSkin(CString name);

// The text after the last "/", else after the last "\", else the whole path.
CString GetFileNameFromPath(CString path);
// With "MyFiles/" in the path: the text after its first "/"; else empty.
CString GetPathAfterMyFiles(CString path);
// With "MyFiles/" in the path: the text after its first "/"; else the path.
CString RemoveMyFilesPrefix(CString path);
// "/thumbnail_" + the file name; appended to a thumbnail folder.
CString MakeThumbnailName(CString path);
// Size of the local file; 0 for an empty path or one that cannot be read.
uint64_t GetFIleSize(CString path);
