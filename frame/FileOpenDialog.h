// CFileOpenDialog: the open and save file dialog with one or many files.
// Callers build it on the stack, may adjust m_openFileName (filter, initial
// folder, a larger file buffer) and walk the chosen paths:
//   for (wchar_t* pos = dlg.GetStartPosition(); pos;) path = dlg.GetNextPathName(pos);
// UI thread only.
#pragma once

#include "mfc.h"
#include "soui.h"

class CFileOpenDialog {
 public:
  // Each text may be null.  OFN_EXPLORER, OFN_ENABLESIZING and
  // OFN_NOCHANGEDIR are always added to `flags`.  A preset name of 260
  // characters or more is cut to 259.
  CFileOpenDialog(BOOL open, const wchar_t* defaultExtension = nullptr, const wchar_t* fileName = nullptr,
                  DWORD flags = 0, const wchar_t* filter = nullptr, HWND owner = nullptr);
  CFileOpenDialog(const CFileOpenDialog&) = delete;
  CFileOpenDialog& operator=(const CFileOpenDialog&) = delete;

  // Nonzero when the user confirmed; 0 on cancel or failure.
  INT_PTR DoModal(HWND parent = nullptr);
  wchar_t* GetStartPosition() { return m_openFileName.lpstrFile; }
  // The full path at `position`; moves it to the next name, or to null after
  // the last one.
  CString GetNextPathName(wchar_t*& position) const;

  OPENFILENAMEW m_openFileName;
  BOOL m_bOpen;
  wchar_t m_titleBuffer[256];
  wchar_t m_fileBuffer[260];
};
