// Conversions and Windows-style formatting behind the MFC string classes.
#include "mfc.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace vt {

// Encodes each wchar_t as one whole code point, with surrogate pairs not joined. The length alone
// ends the text, so an embedded NUL is encoded like any other character; null text gives an empty
// string.
std::string WideToUtf8(const wchar_t* text, size_t len) {
  std::string out;
  if (!text) return out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    // Surrogates have no valid UTF-8 form, so they are replaced like values above 0x10FFFF. The
    // replacement then goes through the three-byte branch below and comes out as EF BF BD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // The lead byte holds the top four bits and each following byte six more. U+20AC gives E2,
      // 82, AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes strictly: a sequence counts only if it is complete, as short as possible and a real code
// point. Otherwise one U+FFFD stands for its first byte alone and decoding resumes at the next
// byte.
std::wstring Utf8ToWide(const char* text, size_t len) {
  std::wstring out;
  if (!text) return out;
  out.reserve(len);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < len) {
    unsigned char b = p[i];
    uint32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { out += L'\xFFFD'; ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      // The bound is tested before the byte is read, so a sequence cut off by the end of the text
      // never reads past len.
      if (i + k >= len || (p[i + k] & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Smallest code point that needs each number of continuation bytes; a smaller value is an
    // overlong form. C0 80 decodes to 0, below 0x80, so it is refused and gives two U+FFFD, one
    // for each byte.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += L'\xFFFD';
      // Skips one byte only, so a good character right after a broken sequence survives: E2 41
      // gives U+FFFD and then "A".
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += extra + 1;
  }
  return out;
}

namespace {

// One formatter for both string families.  The C library's printf is used
// for numbers only; strings and characters are converted here, so the result
// does not depend on the process locale.  `wide` says which family the format
// belongs to: for wide formats %s/%c are wide and %S/%C narrow, for narrow
// formats the other way round; "l" forces wide, "h" narrow.
template <typename C>
std::basic_string<C> FormatAny(const C* f, va_list args, bool wide) {
  std::basic_string<C> out;
  if (!f) return out;
  // Number output from snprintf is plain bytes; going through unsigned char keeps a byte above
  // 0x7F from being sign-extended when C is wchar_t.
  auto appendAscii = [&out](const char* t, int n) {
    for (int k = 0; k < n; ++k) out += static_cast<C>(static_cast<unsigned char>(t[k]));
  };
  for (size_t i = 0; f[i];) {
    if (f[i] != '%') { out += f[i++]; continue; }
    if (f[i + 1] == '%') { out += static_cast<C>('%'); i += 2; continue; }
    // j scans the directive while i stays on the '%'; i moves on only once a conversion character
    // has been found.
    size_t j = i + 1;
    std::string flags;
    while (f[j] == '-' || f[j] == '+' || f[j] == ' ' || f[j] == '#' || f[j] == '0') flags += static_cast<char>(f[j++]);
    int width = -1, prec = -1;
    // As in C, a negative "*" width means left alignment with the positive width.
    if (f[j] == '*') { width = va_arg(args, int); ++j; if (width < 0) { flags += '-'; width = -width; } }
    else if (f[j] >= '0' && f[j] <= '9') { width = 0; while (f[j] >= '0' && f[j] <= '9') width = width * 10 + (f[j++] - '0'); }
    if (f[j] == '.') {
      ++j;
      // A '.' without digits means precision 0, so "%.s" prints nothing. A negative "*" precision
      // stays negative and counts as not given in the tests for prec >= 0 below.
      prec = 0;
      if (f[j] == '*') { prec = va_arg(args, int); ++j; }
      else while (f[j] >= '0' && f[j] <= '9') prec = prec * 10 + (f[j++] - '0');
    }
    std::string len;
    if (f[j] == 'I' && f[j + 1] == '6' && f[j + 2] == '4') { len = "ll"; j += 3; }
    else if (f[j] == 'I' && f[j + 1] == '3' && f[j + 2] == '2') { j += 3; }
    else if (f[j] == 'I') { len = "z"; ++j; }
    while (f[j] == 'l' || f[j] == 'h' || f[j] == 'L' || f[j] == 'z' || f[j] == 'j' || f[j] == 't' || f[j] == 'q')
      len += static_cast<char>(f[j++]);
    C conv = f[j];
    // The format ended inside a directive. The unfinished part is dropped, so "abc%5" gives "abc".
    if (!conv) break;
    // Set before any branch runs, because several of them leave with continue and rely on i
    // already being past the directive.
    i = j + 1;
    bool left = flags.find('-') != std::string::npos;
    if (conv == 's' || conv == 'S' || conv == 'c' || conv == 'C') {
      // An explicit prefix wins over the letter. Without one, lower case means the format's own
      // family and upper case the other one.
      bool argWide = len.find('l') != std::string::npos ? true
                     : len.find('h') != std::string::npos ? false
                     : (conv == 's' || conv == 'c') ? wide : !wide;
      std::basic_string<C> text;
      if (conv == 's' || conv == 'S') {
        if (argWide) {
          const wchar_t* w = va_arg(args, const wchar_t*);
          if (!w) w = L"(null)";
          size_t n = wcslen(w);
          // The argument may be cut before copying only when it has the result's character type.
          // Otherwise its length is in other units, so it is converted whole and cut afterwards.
          if (prec >= 0 && static_cast<size_t>(prec) < n && std::is_same_v<C, wchar_t>) n = prec;
          if constexpr (std::is_same_v<C, wchar_t>) text.assign(w, n);
          else text = WideToUtf8(w, n);
        } else {
          const char* a = va_arg(args, const char*);
          if (!a) a = "(null)";
          size_t n = strlen(a);
          if (prec >= 0 && static_cast<size_t>(prec) < n && std::is_same_v<C, char>) n = prec;
          if constexpr (std::is_same_v<C, wchar_t>) text = Utf8ToWide(a, n);
          else text.assign(a, n);
        }
        // Precision counts units of the result: wchar_t in a wide string, UTF-8 bytes in a narrow
        // one.
        if (prec >= 0 && static_cast<size_t>(prec) < text.size()) text.resize(prec);
      } else {
        // Characters passed through "..." are promoted to int, so int is the type to read for both
        // families.
        int ch = va_arg(args, int);
        if (argWide) {
          wchar_t w = static_cast<wchar_t>(ch);
          if constexpr (std::is_same_v<C, wchar_t>) text.assign(1, w);
          else text = WideToUtf8(&w, 1);
        } else {
          text.assign(1, static_cast<C>(static_cast<unsigned char>(ch)));
        }
      }
      // Width is a minimum: width 5 with "ab" adds three blanks, and longer text is never cut.
      // Text is padded with blanks even when the 0 flag is given.
      size_t pad = width > 0 && static_cast<size_t>(width) > text.size() ? width - text.size() : 0;
      if (!left) out.append(pad, static_cast<C>(' '));
      out += text;
      if (left) out.append(pad, static_cast<C>(' '));
      continue;
    }
    // The directive is rebuilt in narrow characters for snprintf, with "*" values already filled
    // in: "%08I64x" becomes "%08llx".
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (prec >= 0) spec += "." + std::to_string(prec);
    char buf[512];
    int n = 0;
    switch (conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
        spec += len;
        spec += static_cast<char>(conv);
        // The type given to va_arg must match the size the prefix promises, or this argument and
        // those after it would be misread. "h" and "hh" values arrive promoted and are read as
        // int.
        bool isLL = len == "ll" || len == "q" || len == "j";
        bool isL = len == "l" || len == "z" || len == "t";
        if (isLL) n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long long));
        else if (isL) n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long));
        else n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, int));
        break;
      }
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (len == "L") { spec += "L"; spec += static_cast<char>(conv); n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long double)); }
        else { spec += static_cast<char>(conv); n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, double)); }
        break;
      case 'p':
        spec += 'p';
        n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, void*));
        break;
      // The pointer is still taken from the list so that the arguments after it stay in step;
      // nothing is printed.
      case 'n':
        (void)va_arg(args, void*);  // never written through
        continue;
      // An unknown letter is printed after a '%' without its flags or width, and no argument is
      // consumed: "%5y" gives "%y".
      default:
        out += static_cast<C>('%');
        out += conv;
        continue;
    }
    // snprintf returns the length the full text would have had, which can exceed the buffer. The
    // limit keeps the copy to the 511 characters really written; a negative error result adds
    // nothing.
    if (n > 0) appendAscii(buf, std::min<int>(n, sizeof buf - 1));
  }
  return out;
}

}  // namespace

// Formats from a copy of the list, so the caller's args is not advanced and the caller still has
// to end it.
std::wstring VFormatWide(const wchar_t* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  std::wstring r = FormatAny<wchar_t>(format, ap, true);
  va_end(ap);
  return r;
}

std::string VFormatNarrow(const char* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  std::string r = FormatAny<char>(format, ap, false);
  va_end(ap);
  return r;
}

}  // namespace vt
