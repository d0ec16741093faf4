// What several benchmarks share: CPU-time and peak-memory readings, SQL
// literals, and one sqlite3 shell run of a list of statements timed by the
// shell itself (".timer on", user + sys of each statement).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchutil {

// The fastest run: on a shared machine the other runs measure its load.
inline double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// CPU time of the calling thread in ms.  The shell's figures are its user +
// sys time per statement, so both sides count work done, not time spent
// waiting for a core of this shared machine.
inline double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

inline double TimeMs(const std::function<void()>& fn) {
  double t0 = ThreadCpuMs();
  fn();
  return ThreadCpuMs() - t0;
}

// A "Key:  N kB" line of /proc/self/status (VmRSS:, VmHWM:), in KB.
inline long ProcStatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// Resets the process's peak resident size to its current size.
inline void ResetPeakKb() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

struct ShellStep {
  std::string name;  // measurement the statement belongs to
  const char* sql;
  std::vector<std::string> params;  // ?1, ?2, ... as SQL literals
};

// Runs the steps once in a fresh sqlite3 shell with ".timer on" (the shell's
// own start-up is not timed) and returns, per measurement, the summed
// statement CPU times in ms (`each`, when given, gets every statement's);
// `shellPeakKb` is raised to the shell's peak RSS.  Exits on a failed run.
inline std::map<std::string, double> RunShellOnce(const std::string& db, const std::vector<ShellStep>& steps,
                                                  const std::string& scriptPath, long& shellPeakKb,
                                                  std::vector<double>* each = nullptr) {
  {
    std::ofstream s(scriptPath);
    s << ".output /dev/null\n.timer on\n";
    for (const auto& st : steps) {
      s << ".parameter clear\n";
      for (size_t i = 0; i < st.params.size(); ++i) s << ".parameter set ?" << i + 1 << " " << st.params[i] << "\n";
      s << st.sql << ";\n";
    }
  }
  std::string out = scriptPath + ".out";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(scriptPath.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout)) _exit(126);
    execlp("sqlite3", "sqlite3", "-readonly", db.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  shellPeakKb = std::max<long>(shellPeakKb, ru.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the sqlite3 shell failed\n");
    std::exit(1);
  }
  std::vector<double> times;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    double real = 0, user = 0, sys = 0;
    if (std::sscanf(line.c_str(), "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) == 3)
      times.push_back((user + sys) * 1000.0);
  }
  if (times.size() != steps.size()) {
    std::fprintf(stderr, "expected %zu sqlite3 shell timings, got %zu\n", steps.size(), times.size());
    std::exit(1);
  }
  std::map<std::string, double> sum;
  for (size_t i = 0; i < steps.size(); ++i) sum[steps[i].name] += times[i];
  if (each) *each = times;
  return sum;
}

}  // namespace benchutil
