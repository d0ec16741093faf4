// The open and save file dialog over the platform's pickers.
#include "FileOpenDialog.h"

#include <cstring>
#include <cwchar>

// The dialog structure points into this object's own buffers, and the extension and filter are
// kept as bare pointers, so those strings must stay valid until DoModal has run.
CFileOpenDialog::CFileOpenDialog(BOOL open, const wchar_t* defaultExtension, const wchar_t* fileName, DWORD flags,
                                 const wchar_t* filter, HWND owner) {
  std::memset(&m_openFileName, 0, sizeof(m_openFileName));
  m_titleBuffer[0] = L'\0';
  m_fileBuffer[0] = L'\0';
  m_bOpen = open;
  m_openFileName.lStructSize = sizeof(OPENFILENAMEW);
  m_openFileName.lpstrFile = m_fileBuffer;
  m_openFileName.nMaxFile = 260;
  m_openFileName.lpstrDefExt = defaultExtension;
  m_openFileName.lpstrFileTitle = m_titleBuffer;
  m_openFileName.nMaxFileTitle = 256;
  m_openFileName.lpstrFilter = filter;
  m_openFileName.hwndOwner = owner;
  m_openFileName.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (fileName) {
    // Leaves room for the NUL within the 260 characters given as nMaxFile; a longer name is cut.
    size_t n = std::min<size_t>(std::wcslen(fileName), 259);
    std::wmemcpy(m_fileBuffer, fileName, n);
    m_fileBuffer[n] = L'\0';
  }
}

INT_PTR CFileOpenDialog::DoModal(HWND parent) {
  // An owner given to the constructor wins over the parent passed here.
  if (!m_openFileName.hwndOwner) m_openFileName.hwndOwner = parent;
  return m_bOpen ? GetOpenFileNameW(&m_openFileName) : GetSaveFileNameW(&m_openFileName);
}

// Walks the selection: position starts at the buffer's beginning and becomes null after the last
// name. With multiple selection the buffer holds the folder, then the names: "/home", "a.txt",
// "b.txt" yields "/home/a.txt", then "/home/b.txt".
CString CFileOpenDialog::GetNextPathName(wchar_t*& position) const {
  const wchar_t* buf = m_openFileName.lpstrFile;
  if (!position || !buf) {
    position = nullptr;
    return CString();
  }
  const wchar_t sep = (m_openFileName.Flags & OFN_EXPLORER) ? L'\0' : L' ';
  if (position == buf) {
    if (!(m_openFileName.Flags & OFN_ALLOWMULTISELECT)) {
      position = nullptr;
      return CString(buf);
    }
    // Past the folder: nothing more means one file, given as a full path.
    const wchar_t* p = buf;
    while (*p && *p != sep) ++p;
    if (*p == sep) ++p;
    if (*p == L'\0') {
      position = nullptr;
      return CString(buf);
    }
    position = const_cast<wchar_t*>(p);
  }
  std::wstring folder;
  for (const wchar_t* p = buf; *p && *p != sep; ++p) folder += *p;
  std::wstring name;
  const wchar_t* p = position;
  while (*p && *p != sep) name += *p++;
  // An empty string after the separator marks the end of the list.
  if (*p == sep && p[1] != L'\0') position = const_cast<wchar_t*>(p + 1);
  else position = nullptr;
  // A name with a folder part of its own stands as it is.
  if (!name.empty() && (name[0] == L'/' || name.find(L'/') != std::wstring::npos)) return CString(name.c_str());
  // A root folder already ends in "/", so no second one is added.
  if (folder.empty() || folder.back() != L'/') folder += L'/';
  std::wstring full = folder + name;
  if (full.size() >= 260) full.resize(259);
  return CString(full.c_str());
}
