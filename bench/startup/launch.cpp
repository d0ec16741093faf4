// Starts a program, and prints the time from just before its start to the
// first paint it reports ("first-paint-ns=N" on its standard output, in
// CLOCK_MONOTONIC nanoseconds) and its peak resident memory:
//   vt_bench_launch program [args...]  ->  "ms=12.3 peak_kb=45678"
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: vt_bench_launch program [args...]\n");
    return 2;
  }
  int fds[2];
  if (pipe(fds) != 0) return 1;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  size_t at = out.find("first-paint-ns=");
  if (at == std::string::npos) {
    fprintf(stderr, "vt_bench_launch: %s reported no first paint (status %d)\n", argv[1], status);
    return 1;
  }
  long long painted = atoll(out.c_str() + at + 15);
  long long begun = static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec;
  printf("ms=%.2f peak_kb=%ld\n", (painted - begun) / 1e6, ru.ru_maxrss);
  return 0;
}
