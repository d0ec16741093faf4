// Small shared services: base64, percent-encoding of box paths for playback
// URLs, list files, creating a file with its folders, opening a cached copy
// of a box file, writing a bitmap as BMP, the computer's IPv4 addresses and
// the program's version.  Nothing here shows anything to the user; failures
// come back as the result.  Any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Base64.h"
#include "mfc.h"


// Splits at every "/" (empty segments kept), writes every UTF-8 byte of each
// segment as "%" and two lower-case hex digits, joins with "/".  A path of
// more than 2511 bytes of UTF-8 is refused: the result is empty.
CString UrlEncodePath(CString path);
// Decodes "%hh" escapes (either case) into bytes; every other byte is kept.
// False, with `out` empty, for a "%" not followed by two hex digits.
bool UrlDecodePath(const char* text, size_t length, std::string* out);

// Reads a list file (UTF-8, one entry a line, "\n" separated; a carriage
// return stays in its entry).  False, `list` untouched, when the file cannot
// be opened.  Otherwise empties `list` and appends every non-empty line in
// file order; with `existingOnly` only lines that name an
// existing file or folder.  A line longer than 254 bytes is skipped whole,
// never cut.
bool LoadStringListFile(CStringArray& list, const char* path, bool existingOnly);
// Writes the entries as UTF-8, "\n" between them (none after the last; no
// line feed before the first non-empty text).  False when it cannot write.
bool SaveStringListFile(const CStringArray& list, const char* path);

// A name from the box joined below a local folder: "\" becomes "/".  False
// for an empty name, an absolute one ("/...", "\...", "C:..."), one with a
// ".." segment or a NUL, or a result longer than 255 bytes of UTF-8.
bool JoinBoxNameToFolder(const CString& folder, const CString& boxName, CString* out);

// Creates the folders of `path` and then the file itself, or empties it when
// it exists; a path that ends with a separator names a folder and creates
// only the folders.  Refuses (false, nothing made) a path with a ".." segment
// or longer than 255 bytes of UTF-8; false when a symbolic link stands at the
// file's name (the file it names is never emptied).
bool CreateFileWithDirs(CString path);
// The same for a name from the box below `folder` (JoinBoxNameToFolder):
// below the folder no symbolic link is followed, so a linked folder or file
// planted in the tree makes it fail, and nothing is made or emptied outside.
bool CreateFileWithDirs(CString folder, CString boxName);

// Opens the cached copy (<cache>/<file name of remotePath>) with the
// desktop's default application, after marking it read-only.  Only regular
// files of a known media or document kind are opened; anything else (an
// executable, a desktop entry, an unknown kind) is refused with false.
bool OpenCachedFile(const char* remotePath);

// Writes the bitmap as an uncompressed BMP (24 bits on a display deeper
// than 8; rows bottom-up).  False for a null bitmap or a file that cannot be
// written.
bool SaveBitmapToFile(HBITMAP bitmap, CString path);

// The computer's IPv4 addresses (interfaces that are up, not loopback) in
// dotted decimal; the first of them, or empty.
CString GetLocalIp();
std::vector<CString> GetLocalIpList();

// The program's product version "a.b.c.d".
CString GetAppFileVersion();
