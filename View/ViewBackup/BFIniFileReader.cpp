#include "BFIniFileReader.h"

#include <vector>

#include "win32_sys.h"

CString CBFIniFileReader::ReadString(const CString& section, const CString& key, const CString& def) const {
  DWORD size = m_bufferSize;
  for (;;) {
    std::vector<wchar_t> buf(size + 1, 0);
    DWORD got = GetPrivateProfileStringW(section, key, def, buf.data(), size, m_path);
    if (got + 1 < size) return CString(buf.data());
    size *= 2;
  }
}

bool CBFIniFileReader::WriteString(const CString& section, const CString& key, const CString& value) const {
  // A line break would end the value early and turn the rest into a line of
  // its own; the profile writer refuses it, and so does this reader.
  if (value.FindOneOf(L"\r\n") >= 0) return false;
  // The profile reader trims spaces and tabs around a value and takes one
  // pair of quotes off it; a path that begins or ends with either (a folder
  // named "Photos ") is stored in quotes so that it reads back as it was.
  const int n = value.GetLength();
  auto edge = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'"' || c == L'\''; };
  if (n > 0 && (edge(value[0]) || edge(value[n - 1])))
    return WritePrivateProfileStringW(section, key, L"\"" + value + L"\"", m_path) != FALSE;
  return WritePrivateProfileStringW(section, key, value, m_path) != FALSE;
}
