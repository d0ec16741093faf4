// Validators of user input, the scan-login code texts, checks of a local file
// against the rows of a file view, and a few text utilities.
//
// Free functions without state: any thread may call them (in practice the
// UI thread).  They show nothing; the caller picks and shows the message.
// The "ANSI code page" of the validators is UTF-8 here: a length counts
// UTF-8 bytes, and no non-ASCII character matches an ASCII class.
#pragma once

#include <cstddef>
#include <vector>

#include "FileItem.h"
#include "mfc.h"

// ---- validators (whole-text tests of the UTF-8 form) ----

bool IsNumber(const CString& text);            // one or more ASCII digits
// ([0-9A-Za-z\-_\.]+)@([0-9a-z]+\.[a-z]{2,3}(\.[a-z]{2})?) over the whole
// text; a text longer than 254 bytes (no address is) is refused unread.
bool IsEmailAddress(const CString& text);
// Any of \ / : * ? " < > |
bool HasIllegalFileNameChar(const CString& text);
bool IsAlphaNumeric(const CString& text);      // one or more ASCII letters or digits
// 8 to 16 bytes with an ASCII upper-case letter, a lower-case letter and a
// digit (line breaks are not allowed: the pattern's "." refuses them).
bool IsStrongPassword(const CString& text);
bool IsThumbnailName(const CString& text);     // non-empty and contains "thumbnail_"

// ---- text utilities ----

// A new zeroed buffer of at least minSize + 1 bytes holding the UTF-8 form of
// `text` and its NUL (larger when the text needs it).  The caller frees it
// with free().  Null only when memory runs out; a null text gives "".
char* WideToAnsiAlloc(const wchar_t* text, int minSize);
// The path is not null, not empty, and names an existing file or folder.
bool IsFileExist(const wchar_t* path);
// Occurrences of `pattern` in `text`, overlapping ones included ("aa" in
// "aaaa" is 3).  0 for a null or empty pattern or a null text.
int CountSubString(const char* text, const char* pattern);
// Appends to `out`, in order, every non-empty piece of `text` between
// occurrences of `separator` (exact match).  `out` is not cleared.  An empty
// separator appends the whole text (when not empty).
void SplitCString(const CString& text, const CString& separator, CStringArray& out);
// The whole file as wide text: its lines (split at line feeds, which are
// dropped; a carriage return stays) read as UTF-8 and joined.  Empty when the
// file cannot be opened.  Reading stops after a line of 1,024,000 bytes or
// more; the first 1,023,999 bytes of that line stay in the result.
CString readfilecontent(const CString& path);

// ---- scan-login and device texts (shown as QR codes) ----

// Room of the scan-login texts: at most 255 bytes.
constexpr int kScanLoginTextCapacity = 256;
// Room of the device text before it is base64-encoded: at most 1023 bytes.
constexpr int kDeviceTextCapacity = 1024;

// "login_by_scan/<text>/<n>".  Empty when the result would pass 255 bytes
// (it is never cut: a cut address would send the phone elsewhere) or the
// text is null.
CString MakeScanLoginText(const char* text, int n);
// "login_by_scan/<n>/[a,b,...]" of the UTF-8 entries.  Entries that do not
// fit in 255 bytes are left out (the others keep their order).  An empty list
// gives an empty text.
CString MakeScanLoginListText(const std::vector<CString>& list, int n);
// The device-information code of a box: the standard base64 of
// "<mac>/<roomId>/<deviceName>".  Empty for a null field or when the joined
// text would pass 1023 bytes.
CString MakeDeviceInfoText(const char* mac, const char* roomId, const char* deviceName);

// ---- checks of a local file against the rows of a file view ----
// The file name of `localPath` is GetFileNameFromPath's; names and paths
// compare exactly; the first matching row decides.

// Some row's name equals the file name.
bool IsFileNameInList(const std::vector<FileItem>& list, const CString& localPath);
// Some row's name equals the file name and its remote path is
// remoteFolder + "/" + that name.
bool IsFileInListDir(const std::vector<FileItem>& list, const CString& localPath, const CString& remoteFolder);
// Some row's name equals the file name and its size text, a decimal number,
// equals the local file's size.  A size text that is no decimal number
// never matches.
bool IsFileInListSize(const std::vector<FileItem>& list, const CString& localPath);

// ---- names typed for a file or folder on the box (rename, new folder) ----

// The longest name the box's file system takes, in UTF-8 bytes.
constexpr int kMaxBoxNameBytes = 255;
// A name the box can hold as one path component: not empty, not "." or "..",
// not only blanks (spaces, no-break and ideographic spaces), no NUL or other
// control character (C0, DEL, C1), none of HasIllegalFileNameChar's
// characters, and at most kMaxBoxNameBytes UTF-8 bytes.
bool IsValidBoxFileName(const CString& name);
