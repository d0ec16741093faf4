// The program's shared libraries and nothing else: linked like the program
// (its start-up code is referenced, never called, so the link keeps exactly
// the libraries the program needs), it reports the moment main() is reached
// ("first-paint-ns=N", as the launcher reads it), which is what loading
// those libraries costs before any window exists.
#include <X11/Xlib.h>
#include <time.h>

#include <cstdio>

#include "Program.h"

bool (CProgram::*volatile g_start)() = &CProgram::Start;
Status (*volatile g_xinit)() = &XInitThreads;

int main() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  printf("first-paint-ns=%lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  return 0;
}
