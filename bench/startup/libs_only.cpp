// The program's shared libraries and nothing else: linked like the program,
// it reports the moment main() is reached ("first-paint-ns=N", as the
// launcher reads it), which is what loading those libraries costs before any
// window exists.
#include <time.h>

#include <cstdio>

int main() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  printf("first-paint-ns=%lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  return 0;
}
