// The backup paths file "backconfig.ini" (and any other INI file) read and
// written through the profile functions.  One reader per file; UI thread.
#pragma once

#include "mfc.h"

class CBFIniFileReader {
 public:
  explicit CBFIniFileReader(const CString& path) : m_path(path) {}
  virtual ~CBFIniFileReader() = default;

  // The value of `key` in `section`, or `def` when the file, the section or
  // the key is missing.  A value of any length is read whole: the buffer
  // starts at 260 characters and doubles until the value fits.
  CString ReadString(const CString& section, const CString& key, const CString& def) const;
  // Writes the value, creating the file, section or key when missing.  False
  // when the value cannot be stored (a line break in the value, a file that
  // cannot be written): the file then keeps its old setting.  A value that
  // begins or ends with a space, a tab or a quote is stored in quotes, so it
  // reads back unchanged.
  bool WriteString(const CString& section, const CString& key, const CString& value) const;

  const CString& Path() const { return m_path; }

 private:
  CString m_path;
  unsigned m_bufferSize = 260;
};
