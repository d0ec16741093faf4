/*
 * Formats a crash report into fixed buffers and writes it with plain system calls from inside a
 * signal handler. Installation comes first, because it stores the UTC offset and warms up the
 * unwinder that the handler relies on. On a signal, the handler names the file from the clock plus
 * that offset, writes a short header, then appends the backtrace and memory map directly to the
 * descriptor. Out does the text formatting for both the name and the header.
 */
#include "CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
long g_utcOffset = 0;  // seconds east of UTC, taken at install time
// Static, because the kernel keeps using this memory after the install function has returned.
char g_altStack[64 * 1024];

// Small writers that need no allocation and no locale.
struct Out {
  char* p;
  size_t cap;
  size_t n = 0;
  // Turns false at the first dropped character and stays false, so one check at the end covers a
  // whole series of writes.
  bool ok = true;
  void Ch(char c) {
    // Keeps one byte free for a NUL, which the caller must write itself: a capacity of 64 takes 63
    // characters.
    if (n + 1 < cap) p[n++] = c;
    else ok = false;
  }
  void Str(const char* s) {
    while (*s) Ch(*s++);
  }
  // Digits come out lowest first and are then emitted in reverse. Zeros pad up to width, so Num(7,
  // 2) gives "07"; a minus sign is not counted in the width.
  void Num(long long v, int width = 0) {
    char t[24];
    int k = 0;
    bool neg = v < 0;
    // Negating as unsigned also handles the smallest long long, whose positive value does not fit
    // the signed type.
    unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      t[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (neg) Ch('-');
    for (int i = k; i < width; ++i) Ch('0');
    while (k) Ch(t[--k]);
  }
  void Hex(unsigned long long v) {
    Str("0x");
    char t[17];
    int k = 0;
    do {
      t[k++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (k) Ch(t[--k]);
  }
};

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
void CivilFromDays(long long z, int& y, int& m, int& d) {
  // Counts from 1 March of year 0, which puts the leap day at the end of a year. Day 0 becomes
  // 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence 1 January 1970.
  z += 719468;
  // Rounds down for negative day counts too, so doe stays within 0 to 146096.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  y = static_cast<int>(yy + (m <= 2));
}

// Continues after short writes and gives up on an error or a zero return, so a full disk cannot
// keep the handler looping.
void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
  }
  return "signal";
}

void CrashDumpHandler(int sig, siginfo_t* info, void*) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long pid = static_cast<long>(getpid());
  long tid = static_cast<long>(syscall(SYS_gettid));
  char name[64];
  // If the name does not fit or the file cannot be opened, the dump is skipped and the signal is
  // still raised again.
  if (MakeCrashDumpName(name, sizeof name, static_cast<long long>(now.tv_sec) + g_utcOffset, pid, tid)) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[256];
      Out o{text, sizeof text};
      o.Str("Vostrel crash dump\nsignal ");
      o.Num(sig);
      o.Str(" (");
      o.Str(SignalName(sig));
      o.Str(")\naddress ");
      o.Hex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
      o.Str("\nprocess ");
      o.Num(pid);
      o.Str("\nthread ");
      o.Num(tid);
      o.Str("\n\nbacktrace:\n");
      // The header goes out before the backtrace, so it is already in the file if unwinding a
      // damaged stack faults.
      WriteAll(fd, text, o.n);
      void* frames[64];
      int n = backtrace(frames, 64);
      backtrace_symbols_fd(frames, n, fd);
      static const char maps[] = "\nmemory map:\n";
      WriteAll(fd, maps, sizeof maps - 1);
      int mfd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
      if (mfd >= 0) {
        char buf[4096];
        ssize_t r;
        while ((r = read(mfd, buf, sizeof buf)) > 0) WriteAll(fd, buf, static_cast<size_t>(r));
        close(mfd);
      }
      close(fd);
    }
  }
  // The handler was installed with SA_RESETHAND: the signal now ends the
  // process with its default action.
  raise(sig);
}

}  // namespace

size_t MakeCrashDumpName(char* out, size_t capacity, long long localSeconds, long pid, long tid) {
  if (!out || capacity == 0) return 0;
  // Rounds down before 1970 as well: -1 gives day -1 and rest 86399, which is 23:59:59 on 31
  // December 1969.
  long long days = localSeconds >= 0 ? localSeconds / 86400 : (localSeconds - 86399) / 86400;
  long long rest = localSeconds - days * 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  Out o{out, capacity};
  o.Str("TCP_");
  o.Num(y, 4);
  o.Num(m, 2);
  o.Num(d, 2);
  o.Ch('-');
  o.Num(rest / 3600, 2);
  o.Num(rest / 60 % 60, 2);
  o.Num(rest % 60, 2);
  o.Ch('-');
  o.Num(pid);
  o.Ch('-');
  o.Num(tid);
  o.Str(".dmp");
  // A cut-off name is thrown away entirely rather than used.
  if (!o.ok) {
    out[0] = 0;
    return 0;
  }
  out[o.n] = 0;
  return o.n;
}

void InstallCrashDumpHandler() {
  time_t t = time(nullptr);
  struct tm lt{};
  localtime_r(&t, &lt);
  g_utcOffset = lt.tm_gmtoff;
  // backtrace() loads its unwinder on first use; do that now, not in the handler.
  void* warm[1];
  backtrace(warm, 1);
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  // Registered before the handlers, so that SA_ONSTACK has a stack to switch to from the first
  // signal on.
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = CrashDumpHandler;
  // Without SA_NODEFER the signal stays blocked while its handler runs, so the closing raise()
  // takes effect as the handler returns.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}
