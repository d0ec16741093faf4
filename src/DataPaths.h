// Where the program keeps its data, text conversions between the wide text of
// the user interface and narrow UTF-8, and the UI language number.
//
// InitDataPaths() runs once on the UI thread at start-up, before any worker
// thread exists; afterwards the getters return process-wide UTF-8 texts that
// stay valid for the whole run (never null; empty before InitDataPaths).
// Only the download folder changes later (SetDownloadDir, UI thread); a
// reader on another thread always sees either the old or the new folder,
// never a half-written one.
//
// Linux layout: the application data folder is $XDG_CONFIG_HOME/Vostrel
// (default ~/.config/Vostrel) with "config" inside it; the default download
// folder is <documents>/Vostrel and the cache folder <documents>/Vostrel-cache,
// <documents> being the XDG documents folder, else ~/Documents.
#pragma once

#include <cstddef>

#include "mfc.h"

// Room of each process-wide folder text: at most 255 bytes of UTF-8.  A path
// that would not fit is refused whole, never cut.
constexpr int kDataPathCapacity = 256;

// Builds every folder text and creates the folders that must exist.  False
// when the user's folders cannot be found or a path does not fit the texts;
// the texts are then left empty and the program cannot keep its data.
bool InitDataPaths();
// The download and cache part of InitDataPaths: reads "download-path" in the
// configuration folder (writes the default folder there when the file is
// missing) and creates the default download folder and the cache folder.
bool InitDownloadPath();

// The application data folder; created when it is not a folder.
CString GetAppDataDir();
const char* GetConfigDir();
// An owned copy of the configuration folder (UTF-8 either way on Linux,
// where the ANSI code page is UTF-8).
CStringA GetConfigDirAnsi(bool utf8);
const char* GetDownloadDir();
// Makes `folder` the download folder (does not write "download-path").  False,
// with the old folder kept, for an empty folder or one longer than 255 bytes.
bool SetDownloadDir(CString folder);
const char* GetCacheDir();
const char* GetCmdResultFile();     // <cache>/vostrel_cmd_resualt.txt
const char* GetP2pHomeArg();        // "<download>|<cache>" as it was at start-up
const char* GetVirtualRemoteDir();  // <cache>/VirtualRemoteDir (not created here)
const char* GetUploadingThuDir();   // <cache>/UploadingThu

// The working folder: <executable's folder>/../Vostrel (uires, settings.ini).
CStringA GetWorkDir();

// UI language number: 1 Simplified Chinese, 2 English, 3 Traditional
// Chinese, 4 Vietnamese; 0 until start-up has chosen.  Any thread may read it.
int GetLanguage();
void SetLanguage(int language);

// Conversions; `utf8` zero means the ANSI code page, which is UTF-8 here.
// Invalid UTF-8 bytes become U+FFFD.  A null text gives an empty string.
CString CharToCStringW(const char* text, int utf8);
CStringA CStringWToChar(const wchar_t* text, int utf8);

// Reads the first line of the file (up to a line feed, which is not stored;
// every other byte, a carriage return included, is kept) into `buffer`.
// Returns the length stored.  A file that cannot be opened, or a first line
// longer than capacity - 1 bytes, gives an empty buffer and 0.
int ReadFirstLine(const char* path, char* buffer, int capacity);

// The path is non-null, non-empty and names an existing file or folder.
bool IsPathExist(const wchar_t* path);

// Copies `text` into a fixed buffer of `capacity` bytes when it fits whole
// (NUL included); otherwise stores an empty text and returns false.
bool CopyTextFitting(char* buffer, size_t capacity, const char* text);
