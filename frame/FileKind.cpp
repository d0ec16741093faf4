// File kinds, icon skins and name helpers.
#include "FileKind.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

namespace {

struct KindRow {
  int kind;
  // Shorter lists leave the remaining slots null, and Lookup skips those.
  const char* extensions[12];
};

// Tested in this order; the first match decides.
const KindRow kKinds[] = {
    {kFileKindImage, {".jpg", ".png", ".gif", ".bmp", ".jpeg", ".raw", ".psd", ".heic"}},
    {kFileKindVideo, {".mp4", ".mov", ".avi", ".wmv", ".3gp", ".mkv", ".flv", ".rm", ".rmvb", ".asf"}},
    {kFileKindDocument, {".txt", ".doc", ".xls", ".ppt", ".docx", ".xlsx", ".pptx", ".pdf", ".excel", ".wps", ".rar"}},
    {kFileKindAudio, {".wma", ".mp3", ".wav", ".flac", ".aac", ".m4a"}},
};

// Splits up the document row of kKinds. SkinStem looks here only after GetFileKind has said
// document, so a new document extension needs an entry in both tables to get its own skin.
const KindRow kDocKinds[] = {
    {kDocKindWord, {".doc", ".wps", ".docx"}},
    {kDocKindText, {".txt"}},
    {kDocKindSlides, {".pptx", ".ppt"}},
    {kDocKindPdf, {".pdf"}},
    {kDocKindSheet, {".xlsx", ".excel", ".xls"}},
    {kDocKindArchive, {".rar"}},
};

// Compares the whole extension with its dot, ignoring case, so "A.JPG" matches ".jpg". A name
// without an extension gets the fallback value.
template <size_t N>
int Lookup(const KindRow (&rows)[N], const char* name, int otherwise) {
  char ext[kFileExtensionCapacity];
  GetFileExtension(name, ext);
  if (!ext[0]) return otherwise;
  for (const auto& row : rows)
    for (const char* e : row.extensions)
      if (e && strcasecmp(e, ext) == 0) return row.kind;
  return otherwise;
}

// Skin name stems by kind (0-2) and document sub-kind (3-8), 9 other.
const char* SkinStem(const CString& name) {
  CStringA narrow(name);
  int kind = GetFileKind(narrow);
  switch (kind) {
    case kFileKindVideo: return "videotype";
    case kFileKindAudio: return "musictype";
    case kFileKindImage: return "imgtype";
    case kFileKindDocument:
      switch (GetDocumentKind(narrow)) {
        case kDocKindWord: return "doctype";
        case kDocKindSlides: return "ppttype";
        case kDocKindText: return "txttype";
        case kDocKindSheet: return "xlstype";
        case kDocKindPdf: return "pdftype";
        case kDocKindArchive: return "rartype";
        default: return "othertype";
      }
    default: return "othertype";
  }
}

}  // namespace

// Scans backwards and stops at the first dot or separator: "a.tar.gz" gives ".gz", "dir.x/file"
// gives nothing, and ".txt" counts as all extension. The output is emptied first, so each early
// return leaves a valid string.
void GetFileExtension(const char* name, char* extension) {
  if (!extension) return;
  extension[0] = 0;
  if (!name) return;
  const char* dot = nullptr;
  for (const char* p = name + strlen(name); p > name;) {
    --p;
    if (*p == '/' || *p == '\\') break;
    if (*p == '.') {
      dot = p;
      break;
    }
  }
  // 99 bytes plus the NUL just fill the buffer; a longer extension is dropped, not truncated, so
  // it cannot match by its beginning.
  if (!dot || strlen(dot) >= kFileExtensionCapacity) return;
  strcpy(extension, dot);
}

int GetFileKind(const char* name) { return Lookup(kKinds, name, kFileKindOther); }

int GetDocumentKind(const char* name) { return Lookup(kDocKinds, name, kDocKindOther); }

CString GetBigFileIconSkin(CString name) { return CString(L"skin_file_icon_b_") + CString(SkinStem(name)); }

CString GetSmallFileIconSkin(CString name) { return CString(L"skin_file_icon_s_") + CString(SkinStem(name)); }

// A "/" takes precedence even if a "\" comes later: "a/b\c" gives "b\c". A path ending in its
// separator gives an empty name.
CString GetFileNameFromPath(CString path) {
  int slash = path.ReverseFind(L'/');
  if (slash < 0) slash = path.ReverseFind(L'\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

// The cut is at the first "/" of the whole path, wherever the marker stands: "MyFiles/Doc/a.txt"
// gives "Doc/a.txt", but "box/MyFiles/a.txt" gives "MyFiles/a.txt".
CString GetPathAfterMyFiles(CString path) {
  if (path.Find(L"MyFiles/") < 0) return CString();
  return path.Mid(path.Find(L'/') + 1);
}

// Differs from GetPathAfterMyFiles only for a path without the marker, which comes back unchanged.
CString RemoveMyFilesPrefix(CString path) {
  if (path.Find(L"MyFiles/") < 0) return path;
  return path.Mid(path.Find(L'/') + 1);
}

CString MakeThumbnailName(CString path) { return CString(L"/thumbnail_") + GetFileNameFromPath(path); }

uint64_t GetFIleSize(CString path) {
  if (path.IsEmpty()) return 0;
  struct stat st;
  // Folders and other non-regular files also report 0, so callers cannot tell them, or a missing
  // file, from an empty one.
  if (stat(CStringA(path), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}
