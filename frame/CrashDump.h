// Crash dumps: a fatal signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL)
// writes "TCP_%04d%02d%02d-%02d%02d%02d-%ld-%ld.dmp" (local date and time,
// process id, thread id) into the current folder, then the process ends with
// that signal.  The handler only uses async-signal-safe calls: the local
// time offset is taken when the handler is installed.
//
// The dump is text: the signal, the fault address, the process and thread
// ids, a backtrace and the process's memory map.
#pragma once

#include <cstddef>

// Installs the handler for the fatal signals, on an alternate stack so that
// a stack overflow is dumped too.  Safe to call more than once.
void InstallCrashDumpHandler();

// Writes the dump file name for the local time `localSeconds` (seconds since
// 1970 in local time), the process id and the thread id into `out`.  Returns
// the length, or 0 when it does not fit.  Async-signal-safe.
size_t MakeCrashDumpName(char* out, size_t capacity, long long localSeconds, long pid, long tid);
