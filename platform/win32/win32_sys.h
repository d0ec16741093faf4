// System services of the Win32 stand-in: special folders, the executable's
// path, the UI language, profile (INI) files, shell open, the computer's IPv4
// addresses and the product version.  Included from win32.h.
//
// Linux forms: CSIDL_APPDATA is $XDG_CONFIG_HOME (default ~/.config);
// CSIDL_PERSONAL is the XDG documents folder (XDG_DOCUMENTS_DIR of
// user-dirs.dirs), else ~/Documents.  Paths use "/".  Narrow text is UTF-8.
#pragma once

#include <string>
#include <vector>

using HRESULT = int32_t;
using LANGID = WORD;

#ifndef S_OK
#define S_OK 0
#endif
#ifndef E_FAIL
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#endif

// Special folders (SHGetFolderPathW).
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0

// Writes the folder into `path` (room for MAX_PATH wide characters).  Fails
// (E_FAIL, empty `path`) for an unknown folder or one that does not fit.
// With CSIDL_FLAG_CREATE in `csidl` the folder is created when missing.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

// The executable's full path (/proc/self/exe).  Returns its length; 0 with an
// empty buffer when it cannot be read or does not fit `size` (NUL included).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The Windows language id of the user's locale: LC_ALL, else LC_MESSAGES,
// else LANG (zh_CN 2052, zh_TW 1028, zh_HK 3076, vi 1066, en_US 1033...);
// an unknown or missing locale gives 1033.
LANGID GetUserDefaultUILanguage();

// Profile (INI) files with the Windows rules: section and key names compare
// without regard to case, keys and values are trimmed of blanks, a value in
// matching quotes loses them; writing creates the file, the section and the
// key when missing.  Files are UTF-8 (a leading BOM is skipped).  Calls are
// serialised process-wide; a write replaces the file atomically.
//
// GetPrivateProfileStringW: a null `section` lists the section names, a null
// `key` the section's keys, each NUL-terminated with one more NUL at the end.
// Otherwise copies the value, or `def` (trailing blanks trimmed) when the
// file, section or key is missing.  Returns the characters copied without
// the final NUL; a value cut to fit returns size - 1 (a list: size - 2).
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR buffer, DWORD size,
                               LPCWSTR file);
// A null `key` removes the section, a null `value` the key.  FALSE when the
// file cannot be written.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
// The value as a decimal number (leading digits, an optional "-"; "0x" hex);
// `def` when the key is missing; 0 when the value has no number.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file);

// Shell open: with the verb "open" (or none) hands the file or URL to the
// desktop's default application (GIO).  Returns a value above 32 on success,
// SE_ERR_FNF for a missing file, SE_ERR_NOASSOC when nothing can open it.
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show);

// File attributes (only read-only is kept on Linux: it clears the write
// and execute bits).
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
DWORD GetFileAttributesW(LPCWSTR path);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// One folder (its parent must exist); FALSE when it exists already or
// cannot be made.  `security` is ignored.
BOOL CreateDirectoryW(LPCWSTR path, void* security);
// Removes a file (not a folder).
BOOL DeleteFileW(LPCWSTR path);

// Code-page conversions.  The ANSI code page is UTF-8 here, so CP_ACP and
// CP_UTF8 convert alike; invalid input becomes U+FFFD (or its UTF-8).  A
// length of -1 converts through the NUL, which is then counted.  With a
// zero output size the call returns the size needed; an output that is too
// small gets nothing and the call returns 0 (a text is never cut).
#define CP_ACP 0
#define CP_UTF8 65001
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outSize,
                        LPCSTR defaultChar, BOOL* usedDefault);

// Bitmaps: an opaque handle to width x height pixels (0xAARRGGBB, rows top
// down), made by vt::CreateBitmapFromPixels and freed by DeleteObject.
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
BOOL DeleteObject(HBITMAP bitmap);

namespace vt {
HBITMAP CreateBitmapFromPixels(int width, int height, const uint32_t* pixels);
// False for a null handle.
bool GetBitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* pixels);
// Colour depth of the display (bits per pixel times planes): 32 here.
int GetDisplayBitsPerPixel();

// The folders above as UTF-8 text without a length limit; empty for an
// unknown CSIDL.  Read from the environment on every call.
std::string GetSpecialFolderUtf8(int csidl);
// XDG_DOCUMENTS_DIR from the text of a user-dirs.dirs file, "$HOME" expanded
// with `home`; empty when the file does not set it.
std::string ParseUserDirsDocuments(const std::string& text, const std::string& home);
// The executable's path as UTF-8 (empty when it cannot be read).
std::string GetExePathUtf8();
// Language id of a locale name such as "zh_TW.UTF-8" (1033 when unknown).
LANGID LanguageIdFromLocale(const char* locale);
// IPv4 addresses of the interfaces that are up and not loopback, dotted
// decimal, in the order getifaddrs gives them.
std::vector<std::string> GetLocalIPv4Addresses();
// The product version compiled in ("a.b.c.d").
const char* GetVersionText();
// Profile text operations on a whole INI text (UTF-8), pure: the profile
// functions read and write files with them.  Names compare without regard
// to ASCII case; keys and values are trimmed; lines starting with ";" or "#"
// are comments.  The first matching section and key decide.
std::string IniGet(const std::string& text, const std::string& section, const std::string& key, bool* found);
std::vector<std::string> IniSections(const std::string& text);
std::vector<std::string> IniKeys(const std::string& text, const std::string& section);
// The text after a write: a null `key` removes the section, a null `value`
// the key; otherwise the key is set, made at the end of its section (and the
// section at the end of the text) when missing.  Other lines are kept.
std::string IniSet(const std::string& text, const char* section, const char* key, const char* value);

// mkdir -p of a UTF-8 path; true when it is a folder afterwards.
bool MakeDirs(const std::string& path);
}  // namespace vt
