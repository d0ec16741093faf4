// The MFC string and array classes the program uses: CString (wide), CStringA
// (narrow, UTF-8), CStringArray and CArray.  Written on the standard library.
//
// Format() takes Windows-style format strings: in a wide format "%s" and "%c"
// are wide, "%S" and "%C" narrow; in a narrow format the other way round.
// "%I64d"/"%I64u" are 64-bit integers.  Strings are converted without the C
// locale, so the result is the same whatever the process locale is.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "win32.h"

namespace vt {
// Wide <-> UTF-8 conversions used by the string classes.  Invalid UTF-8 bytes
// become U+FFFD; a wide character outside Unicode becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text, size_t len);
std::wstring Utf8ToWide(const char* text, size_t len);
// printf-style formatting with the Windows rules for %s/%S/%c/%C and %I64.
std::wstring VFormatWide(const wchar_t* format, va_list args);
std::string VFormatNarrow(const char* format, va_list args);
}  // namespace vt

// A value type over one std::basic_string, its only state. C is the string's own character type
// and YCHAR that of the other family; text crossing between them is converted between wide and
// UTF-8. Null text counts as empty in constructors, assignments, appends and comparisons. Lengths
// and indexes count units of C, so in a CStringA they are UTF-8 bytes, not characters.
template <typename C>
class CStringT {
 public:
  using XCHAR = C;
  using YCHAR = std::conditional_t<std::is_same_v<C, wchar_t>, char, wchar_t>;
  using PCXSTR = const C*;
  using string_type = std::basic_string<C>;

  CStringT() = default;
  CStringT(const C* text) { if (text) s_ = text; }
  // Takes exactly length units, so the text needs no NUL and embedded NULs are kept. A length of
  // zero or less gives an empty string.
  CStringT(const C* text, int length) { if (text && length > 0) s_.assign(text, length); }
  CStringT(C ch, int repeat = 1) { if (repeat > 0) s_.assign(repeat, ch); }
  CStringT(const YCHAR* text) { if (text) s_ = Convert(text); }
  CStringT(const string_type& text) : s_(text) {}
  // Goes through a C string, so the conversion stops at the first embedded NUL, whereas a copy
  // within the same family keeps everything.
  CStringT(const CStringT<YCHAR>& other) { s_ = Convert(other.GetString()); }
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  // Both arms of the conditional yield a string_type, so the text is copied to a temporary first.
  // Assigning a pointer into this string's own buffer therefore works.
  CStringT& operator=(const C* text) { s_ = text ? text : string_type(); return *this; }
  CStringT& operator=(const YCHAR* text) { s_ = text ? Convert(text) : string_type(); return *this; }
  CStringT& operator=(C ch) { s_.assign(1, ch); return *this; }
  CStringT& operator=(const CStringT<YCHAR>& other) { s_ = Convert(other.GetString()); return *this; }

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const C* GetString() const { return s_.c_str(); }
  // The pointer belongs to the string and is good only until the string is changed or destroyed.
  operator const C*() const { return s_.c_str(); }
  const string_type& str() const { return s_; }

  // at() checks the index: a negative one turns into a huge size_t, and like any index from
  // GetLength() up it throws std::out_of_range.
  C GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
  void SetAt(int i, C ch) { s_.at(static_cast<size_t>(i)) = ch; }
  C operator[](int i) const { return GetAt(i); }

  // GetBuffer returns writable room for at least `minLength` characters and a
  // NUL; ReleaseBuffer(-1) takes the length up to the first NUL.
  C* GetBuffer(int minLength = 0) {
    // Never shrinks, so the current text stays in the buffer. The added room is filled with NULs
    // and counts as length until ReleaseBuffer: with 3 characters, GetBuffer(10) makes GetLength()
    // 10, and ReleaseBuffer() without a write brings back 3.
    size_t want = std::max<size_t>(s_.size(), minLength > 0 ? minLength : 0);
    s_.resize(want);
    return s_.data();
  }
  C* GetBufferSetLength(int length) { s_.resize(length > 0 ? length : 0); return s_.data(); }
  void ReleaseBuffer(int newLength = -1) {
    if (newLength < 0) {
      // The search ends even if the caller filled the whole buffer, because std::basic_string
      // keeps a NUL after its last character.
      size_t n = std::char_traits<C>::length(s_.c_str());
      s_.resize(n);
    } else {
      // A length beyond the buffer is limited to its size, so releasing can cut the string but
      // never grow it.
      s_.resize(std::min<size_t>(newLength, s_.size()));
    }
  }

  CStringT& operator+=(const CStringT& other) { s_ += other.s_; return *this; }
  CStringT& operator+=(const C* text) { if (text) s_ += text; return *this; }
  CStringT& operator+=(C ch) { s_ += ch; return *this; }
  CStringT& operator+=(const YCHAR* text) { if (text) s_ += Convert(text); return *this; }
  void Append(const C* text) { *this += text; }
  void Append(const C* text, int length) { if (text && length > 0) s_.append(text, length); }
  void AppendChar(C ch) { s_ += ch; }

  // Orders by code unit, without locale rules. Only the sign of the result has a meaning.
  int Compare(const C* other) const { return s_.compare(other ? other : EmptyText()); }
  // Compares lowered copies, so case is ignored for A to Z only; accented letters still differ.
  int CompareNoCase(const C* other) const {
    string_type a = Lower(s_), b = Lower(other ? string_type(other) : string_type());
    return a.compare(b);
  }

  // Returns an index from the start of the string, not from start. A start equal to the length is
  // allowed, and an empty sub is then found right there.
  int Find(const C* sub, int start = 0) const {
    if (!sub || start < 0 || start > GetLength()) return -1;
    auto p = s_.find(sub, static_cast<size_t>(start));
    return p == string_type::npos ? -1 : static_cast<int>(p);
  }
  int Find(C ch, int start = 0) const {
    if (start < 0 || start > GetLength()) return -1;
    auto p = s_.find(ch, static_cast<size_t>(start));
    return p == string_type::npos ? -1 : static_cast<int>(p);
  }
  int ReverseFind(C ch) const {
    auto p = s_.rfind(ch);
    return p == string_type::npos ? -1 : static_cast<int>(p);
  }
  int FindOneOf(const C* set) const {
    if (!set) return -1;
    auto p = s_.find_first_of(set);
    return p == string_type::npos ? -1 : static_cast<int>(p);
  }

  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  // Out-of-range arguments are clamped: a negative first becomes 0 and count may run past the end,
  // so "abcdef".Mid(4, 10) is "ef".
  CStringT Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    // substr throws when its position is past the end, so this case is answered here with an empty
    // string.
    if (first >= GetLength()) return CStringT();
    return CStringT(s_.substr(first, count));
  }
  CStringT Left(int count) const { return Mid(0, count); }
  // Takes the last count units: Right(4) of "setup.exe" is ".exe". A count beyond the length gives
  // the whole string.
  CStringT Right(int count) const {
    if (count <= 0) return CStringT();
    if (count >= GetLength()) return *this;
    return CStringT(s_.substr(s_.size() - count));
  }

  // Replaces every occurrence, left to right; returns how many were replaced.
  int Replace(const C* from, const C* to) {
    // An empty from would match at every position, and the loop below could then go on without
    // end.
    if (!from || !*from) return 0;
    // Working on copies lets from and to point into this string, whose buffer changes during the
    // loop.
    string_type f(from), t(to ? to : EmptyText());
    int n = 0;
    size_t pos = 0;
    while ((pos = s_.find(f, pos)) != string_type::npos) {
      s_.replace(pos, f.size(), t);
      // Steps over the inserted text so that it is not searched again. Replacing "a" by "aa" in
      // "aba" gives "aabaa" and returns 2, where a rescan would never finish.
      pos += t.size();
      ++n;
    }
    return n;
  }
  int Replace(C from, C to) {
    int n = 0;
    for (auto& c : s_) if (c == from) { c = to; ++n; }
    return n;
  }
  int Remove(C ch) {
    auto old = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(old - s_.size());
  }
  // The index is clamped to the string, so a large one appends and a negative one inserts in
  // front. Returns the new length, unchanged when text is null.
  int Insert(int index, const C* text) {
    if (index < 0) index = 0;
    if (index > GetLength()) index = GetLength();
    if (text) s_.insert(static_cast<size_t>(index), text);
    return GetLength();
  }
  int Insert(int index, C ch) { C t[2] = {ch, 0}; return Insert(index, t); }
  // An index outside the string removes nothing, and a count past the end removes up to the end.
  // Returns the length that is left.
  int Delete(int index, int count = 1) {
    if (index >= 0 && index < GetLength() && count > 0) s_.erase(index, count);
    return GetLength();
  }

  CStringT& TrimLeft() { return TrimLeft(Blanks()); }
  CStringT& TrimRight() { return TrimRight(Blanks()); }
  CStringT& Trim() { TrimRight(); return TrimLeft(); }
  // If the string holds only characters of the set, the search returns npos, which erase takes as
  // "to the end", so the string becomes empty.
  CStringT& TrimLeft(const C* set) { s_.erase(0, s_.find_first_not_of(set)); return *this; }
  CStringT& TrimRight(const C* set) {
    auto p = s_.find_last_not_of(set);
    // npos means nothing is to be kept, so everything goes; otherwise the erase starts just after
    // the last character that stays.
    s_.erase(p == string_type::npos ? 0 : p + 1);
    return *this;
  }
  CStringT& TrimLeft(C ch) { C t[2] = {ch, 0}; return TrimLeft(t); }
  CStringT& TrimRight(C ch) { C t[2] = {ch, 0}; return TrimRight(t); }
  CStringT& Trim(C ch) { TrimRight(ch); return TrimLeft(ch); }
  CStringT& Trim(const C* set) { TrimRight(set); return TrimLeft(set); }

  CStringT& MakeLower() { s_ = Lower(s_); return *this; }
  CStringT& MakeUpper() {
    for (auto& c : s_) if (c >= 'a' && c <= 'z') c = static_cast<C>(c - 'a' + 'A');
    return *this;
  }
  CStringT& MakeReverse() { std::reverse(s_.begin(), s_.end()); return *this; }

  // Splits at any of `delims`, skipping empty tokens; `pos` is advanced, and
  // is -1 (with an empty result) after the last token.
  CStringT Tokenize(const C* delims, int& pos) const {
    // A finished search stays finished: calling again with pos -1 gives -1 and an empty string.
    if (pos < 0 || !delims) { pos = -1; return CStringT(); }
    size_t start = s_.find_first_not_of(delims, static_cast<size_t>(pos));
    if (start == string_type::npos) { pos = -1; return CStringT(); }
    size_t end = s_.find_first_of(delims, start);
    if (end == string_type::npos) end = s_.size();
    // Moves past the delimiter, or to the length after a last token that ends the string. For
    // "a,,b" split at ",", the calls from pos 0 give "a" with pos 2, "b" with pos 4, then an empty
    // string with pos -1. Callers should therefore test pos after each call, before using the
    // token.
    pos = static_cast<int>(end < s_.size() ? end + 1 : end);
    return CStringT(s_.substr(start, end - start));
  }

  // The result is built completely before it replaces the old text, so an argument may point into
  // this same string. The implicit conversion to const C* does not apply to "..." arguments; pass
  // GetString() or a cast for a string object.
  void Format(const C* format, ...) {
    va_list ap;
    va_start(ap, format);
    FormatV(format, ap);
    va_end(ap);
  }
  void AppendFormat(const C* format, ...) {
    va_list ap;
    va_start(ap, format);
    // Formats into a separate string, so arguments pointing into this one remain good until the
    // final append.
    CStringT t;
    t.FormatV(format, ap);
    va_end(ap);
    s_ += t.s_;
  }
  void FormatV(const C* format, va_list ap) {
    if (!format) { s_.clear(); return; }
    if constexpr (std::is_same_v<C, wchar_t>) s_ = vt::VFormatWide(format, ap);
    else s_ = vt::VFormatNarrow(format, ap);
  }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CStringT& a, const C* b) { CStringT r(a); r += b; return r; }
  // A null a counts as empty, through the constructor.
  friend CStringT operator+(const C* a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CStringT& a, C b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(C a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  // Compare treats null as empty text, so an empty string equals a null pointer.
  friend bool operator==(const CStringT& a, const C* b) { return a.Compare(b) == 0; }
  friend bool operator==(const C* a, const CStringT& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CStringT& a, const C* b) { return a.Compare(b) != 0; }
  friend bool operator!=(const C* a, const CStringT& b) { return b.Compare(a) != 0; }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }

 private:
  // Spelled as an array because a literal would have to be "" or L"" depending on C.
  static const C* EmptyText() { static const C e[1] = {0}; return e; }
  static const C* Blanks() { static const C b[] = {' ', '\t', '\r', '\n', '\v', '\f', 0}; return b; }
  // Changes only A to Z, independent of the locale. Bytes of multi-byte UTF-8 characters lie above
  // 0x7F and are left alone.
  static string_type Lower(string_type t) {
    for (auto& c : t) if (c >= 'A' && c <= 'Z') c = static_cast<C>(c - 'A' + 'a');
    return t;
  }
  // Needs NUL-terminated text that is not null, since the length is measured here; callers with a
  // pointer test it first.
  static string_type Convert(const YCHAR* text) {
    if constexpr (std::is_same_v<C, wchar_t>) return vt::Utf8ToWide(text, std::char_traits<char>::length(text));
    else return vt::WideToUtf8(text, std::char_traits<wchar_t>::length(text));
  }
  string_type s_;
};

using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;

// CArray: a growable array with MFC's index calls.  ARG is accepted for
// source compatibility and ignored.
template <typename T, typename ARG = const T&>
class CArray {
 public:
  INT_PTR GetSize() const { return static_cast<INT_PTR>(v_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  // Is -1 for an empty array, so a loop running up to and including it does nothing.
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return v_.empty(); }
  // Growing adds default-valued elements, shrinking drops those at the end, and a negative size
  // counts as 0.
  void SetSize(INT_PTR n) { v_.resize(n > 0 ? n : 0); }
  INT_PTR Add(const T& item) { v_.push_back(item); return GetSize() - 1; }
  // Returns the index at which the first appended element lands, which is the old size.
  INT_PTR Append(const CArray& other) {
    INT_PTR first = GetSize();
    v_.insert(v_.end(), other.v_.begin(), other.v_.end());
    return first;
  }
  void Copy(const CArray& other) { v_ = other.v_; }
  const T& GetAt(INT_PTR i) const { return v_.at(i); }
  T& GetAt(INT_PTR i) { return v_.at(i); }
  T& ElementAt(INT_PTR i) { return v_.at(i); }
  void SetAt(INT_PTR i, const T& item) { v_.at(i) = item; }
  // An index past the end grows the array first: setting index 5 in an array of 2 makes the size
  // 6, with default values at 2 to 4.
  void SetAtGrow(INT_PTR i, const T& item) {
    if (i >= GetSize()) v_.resize(i + 1);
    v_.at(i) = item;
  }
  // Unlike std::vector's operator, this checks the index and throws std::out_of_range when it is
  // outside the array.
  const T& operator[](INT_PTR i) const { return v_.at(i); }
  T& operator[](INT_PTR i) { return v_.at(i); }
  void InsertAt(INT_PTR i, const T& item, INT_PTR count = 1) {
    // Fills the gap up to i with default values. Inserting two items at 4 in an array of 3 first
    // makes the size 4, then puts them at 4 and 5.
    if (i > GetSize()) v_.resize(i);
    v_.insert(v_.begin() + i, count, item);
  }
  void RemoveAt(INT_PTR i, INT_PTR count = 1) {
    if (i < 0 || i >= GetSize() || count <= 0) return;
    // The end is limited to the size: RemoveAt(3, 10) on five elements removes those at 3 and 4.
    v_.erase(v_.begin() + i, v_.begin() + std::min<INT_PTR>(GetSize(), i + count));
  }
  void RemoveAll() { v_.clear(); }
  // The pointer goes stale when the array reallocates, so fetch it again after adding elements.
  T* GetData() { return v_.data(); }
  const T* GetData() const { return v_.data(); }
  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 private:
  std::vector<T> v_;
};

using CStringArray = CArray<CString>;

// ---- The application object (start-up) ------------------------------------
// One global CWinApp-derived object; AfxWinMain (called by main) runs its
// InitInstance once on the main thread.  When InitInstance returns false the
// program ends with ExitInstance's code (0 by default) without a message loop
// of its own; otherwise Run() follows, which the program does not use.
class CWinApp {
 public:
  explicit CWinApp(const wchar_t* appName = nullptr);
  virtual ~CWinApp();
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  // The base version has no message loop; it returns ExitInstance's code at once, so an override
  // of ExitInstance decides the result here too.
  virtual int Run() { return ExitInstance(); }
  const wchar_t* m_pszAppName = nullptr;
  DWORD m_dwRestartManagerSupportFlags = 0;
};
#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01
CWinApp* AfxGetApp();
int AfxWinMain();
