// The log writer.
#include "Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "win32.h"

namespace {

// Turns a printf-style call into one line of the run's log file. WriteLog decodes the format's
// escapes, keeps the decoded form only if it reads the same arguments, formats the message, adds
// time, process and level, and hands the finished line to WriteLogFile. That takes the lock,
// builds the path if there is none yet, and opens, appends to and closes the file for each line.
// The path is shared state; the formatting works on local buffers outside the lock.
constexpr size_t kFormatCapacity = 1024;
constexpr size_t kLineCapacity = 10240;
constexpr size_t kMaxLogPath = 259;

// Not recursive: code that runs while holding it must not log or ask for the log path.
std::mutex g_fileLock;     // guards g_logPath and every write to the file
std::string g_logPath;

struct Escape {
  const char* code;
  const char* text;
};
// The order matters: "%25" comes last, so the percent sign it yields cannot start another
// replacement. "%253A" ends as "%3A", not as ":".
const Escape kEscapes[] = {
    {"%26", "&"}, {"%2B", "+"}, {"%2C", ","}, {"%2F", "/"}, {"%3A", ":"}, {"%3B", ";"},
    {"%3D", "="}, {"%3F", "?"}, {"%40", "@"}, {"%20", " "}, {"%09", "\t"}, {"%23", "#"},
    {"%3C", "<"}, {"%3E", ">"}, {"%22", "\""}, {"%0A", "\n"}, {"%25", "%"},
};

// The arguments a printf format consumes, one token per argument class
// ("*", "i", "li", "f", "s", "ls", "p", "n"...), so that two formats can be
// compared for the arguments they read.  "?" marks a conversion that cannot
// be parsed; nothing after it is read.
std::string ConversionSignature(const char* f) {
  // For example, "%5d of %-*ls" gives "i,*,ls,": flags, fixed widths and precisions are dropped
  // because they read no argument, while a star reads one.
  std::string sig;
  for (const char* p = f; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && strchr("-+ #0'I", *p)) ++p;
    if (*p == '*') { sig += "*,"; ++p; }
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') { sig += "*,"; ++p; }
      while (*p >= '0' && *p <= '9') ++p;
    }
    std::string len;
    while (*p && strchr("hlLqjzZt", *p)) len += *p++;
    char c = *p;
    // A lone percent sign at the end: stop here, or the loop's own step would run past the
    // terminator.
    if (!c) { sig += "?"; break; }
    if (strchr("diouxX", c)) sig += len + "i,";
    else if (strchr("fFeEgGaA", c)) sig += (len == "L" ? "Lf," : "f,");
    else if (c == 'c') sig += len + "c,";
    else if (c == 'C') sig += "lc,";
    else if (c == 's') sig += len + "s,";
    else if (c == 'S') sig += "ls,";
    else if (c == 'p') sig += "p,";
    else if (c == 'n') sig += "n,";
    else if (c == 'm') continue;
    else { sig += "?"; break; }
  }
  return sig;
}

const char* LevelText(int level) {
  static const char* kLevels[] = {"DEUBG", "INFO", "WARNING", "ERROR", "FATAL"};
  return (level >= 0 && level < 5) ? kLevels[level] : "DEUBG";
}

void LocalTime(struct tm* tm, int* millis) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  localtime_r(&t, tm);
  *millis = static_cast<int>(tv.tv_usec / 1000);
}

// Makes only the last part of the path, so parents must come first. EEXIST covers an entry made
// between the two calls.
bool MakeFolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// Builds the run's log path; caller holds g_fileLock.
void FixLogPath() {
  std::string docs = vt::GetSpecialFolderUtf8(CSIDL_PERSONAL);
  if (docs.empty()) return;
  char base[256];
  GetExeBaseName(base, sizeof base);
  std::string folder = docs + "/" + base;
  if (!vt::MakeDirs(docs) || !MakeFolder(folder)) return;
  folder += "/ToolVostrelLog";
  if (!MakeFolder(folder)) return;
  struct tm tm;
  int ms;
  LocalTime(&tm, &ms);
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%d-%02d-%02d_%02d.%02d.%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  std::string path = folder + "/ToolVostrelLogFile_" + stamp + ".log";
  // Giving up leaves g_logPath empty, so the next line written tries again with a new stamp.
  if (path.size() > kMaxLogPath) return;
  g_logPath = path;
}

}  // namespace

bool ReplaceAll(char* destination, size_t capacity, const char* source, const char* find,
                const char* replacement) {
  // An empty search text would match at every position without moving on, so it is refused.
  if (!destination || !source || !find || !*find || !replacement) return false;
  // The result is built apart, so that writing it cannot disturb a source that is also the
  // destination.
  std::string out;
  size_t flen = strlen(find);
  const char* p = source;
  while (const char* hit = strstr(p, find)) {
    out.append(p, hit - p);
    out += replacement;
    p = hit + flen;
  }
  out += p;
  if (out.size() >= capacity) return false;
  memcpy(destination, out.c_str(), out.size() + 1);
  return true;
}

bool DecodeLogFormat(char* text) {
  if (!text) return false;
  size_t capacity = strlen(text) + 1;  // every replacement is shorter than its escape
  for (const auto& e : kEscapes) ReplaceAll(text, capacity, text, e.code, e.text);
  return true;
}

void FormatLogTime(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  struct tm tm;
  int ms;
  LocalTime(&tm, &ms);
  snprintf(buffer, capacity, "%d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

int GetExeBaseName(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return 1;
  std::string exe = vt::GetExePathUtf8();
  std::string name = exe.substr(exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // "tool.bin" becomes "tool" and "a.b.c" becomes "a.b"; a name whose only dot comes first is kept
  // whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  if (name.size() >= capacity) name.clear();
  memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

std::string GetLogFilePath() {
  std::lock_guard<std::mutex> lock(g_fileLock);
  return g_logPath;
}

void WriteLogFile(const char* line) {
  if (!line) return;
  std::lock_guard<std::mutex> lock(g_fileLock);
  if (g_logPath.empty()) FixLogPath();
  if (g_logPath.empty()) return;
  int fd = open(g_logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t left = strlen(line);
  while (left > 0) {
    // A short write goes on with the rest and an interrupted one is retried; another failure loses
    // what is left of the line.
    ssize_t n = write(fd, line, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
}

void WriteLog(int level, const char* tag, const char* format, ...) {
  if (!tag || !format) return;
  size_t flen = strlen(format);
  if (flen >= kFormatCapacity) return;
  char decoded[kFormatCapacity];
  memcpy(decoded, format, flen + 1);
  DecodeLogFormat(decoded);
  // The compiler checked `format` against the arguments; a decoded format
  // that reads other arguments would read what was never passed.
  std::string signature = ConversionSignature(format);
  // In "%20s" decoding would turn a padded string into the plain text " s" and drop its argument;
  // the signatures "s," and "" differ, so the format stays as written.
  const char* use = (ConversionSignature(decoded) == signature) ? decoded : format;
  // A %n conversion would write through an argument, so such a format is refused.
  if (signature.find("n,") != std::string::npos) return;

  char message[kFormatCapacity];
  va_list ap;
  va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = vsnprintf(message, sizeof message, use, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  // vsnprintf returns the full length, so 1024 or more means the text was cut; 1023 characters
  // still fit.
  if (n < 0 || static_cast<size_t>(n) >= sizeof message) return;

  char stamp[64];
  FormatLogTime(stamp, sizeof stamp);
  char base[256];
  GetExeBaseName(base, sizeof base);
  auto line = std::make_unique<char[]>(kLineCapacity);
  int m = snprintf(line.get(), kLineCapacity, "%s %s[%d:%d] <%s> %s %s\n", stamp, base,
                   static_cast<int>(GetCurrentProcessId()), static_cast<int>(GetCurrentThreadId()), LevelText(level),
                   tag, message);
  if (m < 0 || static_cast<size_t>(m) >= kLineCapacity) return;
  WriteLogFile(line.get());
}
