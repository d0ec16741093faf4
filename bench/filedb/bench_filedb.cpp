// Benchmark of the file list model over a large file.db: the first page of a
// folder of 50,000 rows, a search and the recycle bin, each timed against the
// same statements with the same bound values run in the sqlite3 shell on the
// same file, plus the model's peak memory.
//
//   bench_filedb WORKDIR [REPEATS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "DbFixture.h"
#include "FileDbReader.h"
#include "FileListModel.h"
#include "ThumbnailFile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 200000;
constexpr int kFolders = 2000;
constexpr int kBigFolderRows = 50000;
const char kBigFolder[] = "MyFiles/Video/big";
const wchar_t kSearchText[] = L"holiday";

// 200,000 rows: 2,000 folder rows, 50,000 files in the big folder and the
// rest spread over the other 1,999 folders; one file in 50 is a "holiday"
// picture, one in 40 is in the recycle bin, one in 100 has a local thumbnail.
void BuildDatabase(const std::string& path) {
  DbBuilder b(path);
  b.Add(std::string("/Ftp/u1/") + kBigFolder, 1);
  for (int f = 1; f < kFolders; ++f) b.Add("/Ftp/u1/MyFiles/Image/f" + std::to_string(f), 1);
  int bigLeft = kBigFolderRows;
  for (int i = 0; i < kRows - kFolders; ++i) {
    bool big = bigLeft > 0 && i % 4 == 0;
    std::string folder = big ? std::string("/Ftp/u1/") + kBigFolder
                             : "/Ftp/u1/MyFiles/Image/f" + std::to_string(1 + i % (kFolders - 1));
    if (big) --bigLeft;
    std::string name = (i % 50 == 7 ? "holiday_" : "file_") + std::to_string(i) + (i % 3 ? ".jpg" : ".mp4");
    b.Add(folder + "/" + name, 0, i % 40 == 3 ? "inTrash" : "normal");
    // Thumbnails already fetched for one file in 100.
    if (i % 100 == 3) {
      const CString local = GetLocalThumbnailPathOf(CString((folder.substr(folder.find("MyFiles/")) + "/" + name).c_str()));
      MakeThumbnailFolder(local);
      std::ofstream(CStringA(local).GetString()) << "BM";
    }
  }
}

// The fastest run: on a shared machine the other runs measure its load.
double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// CPU time of the calling thread in ms.  The shell's figures are its user +
// sys time per statement, so both sides count work done, not time spent
// waiting for a core of this shared machine.
double TimeMs(const std::function<void()>& fn) {
  auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
  };
  double t0 = now();
  fn();
  return now() - t0;
}

long ProcStatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

std::string Quote(const std::string& s) {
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
// statement CPU times in ms; `shellPeakKb` is raised to the shell's peak RSS.
std::map<std::string, double> RunShellOnce(const std::string& db, const std::vector<ShellStep>& steps,
                                           const std::string& scriptPath, long& shellPeakKb) {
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
    std::fprintf(stderr, "filedb: the sqlite3 shell failed\n");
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
    std::fprintf(stderr, "filedb: expected %zu shell timings, got %zu\n", steps.size(), times.size());
    std::exit(1);
  }
  std::map<std::string, double> sum;
  for (size_t i = 0; i < steps.size(); ++i) sum[steps[i].name] += times[i];
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_filedb WORKDIR [REPEATS]\n");
    return 2;
  }
  const std::string work = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;
  UseScratchHome(work);
  const std::string db = CTreeViewSpace::FileDbPath();
  fs::create_directories(fs::path(db).parent_path());
  BuildDatabase(db);
  std::printf("file.db: %d rows in %d folders, %.1f MB; %zu local thumbnails\n", kRows, kFolders,
              fs::file_size(db) / 1e6,
              static_cast<size_t>(std::distance(fs::directory_iterator(GetUploadingThuDir()), fs::directory_iterator())));

  const CString big(kBigFolder);
  const std::string child = Quote(filedb::ChildPattern(big)), deeper = Quote(filedb::DeeperPattern(big));
  const std::string rootChild = Quote(filedb::ChildPattern(L"MyFiles"));
  const std::string contains = Quote(filedb::ContainsPattern(kSearchText));
  const std::vector<ShellStep> steps = {
      {"page", filedb::kFolderCount, {child, deeper}},
      {"page", filedb::kFolderPage, {child, deeper, "0", "1000"}},
      {"search", filedb::kSearchCount, {rootChild, contains}},
      {"search", filedb::kSearchRows, {rootChild, contains, "0", "3000"}},
      {"recycle", filedb::kRecycleBin, {}},
  };

  // Peak memory from here on: the build above is not the model's.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long baseKb = ProcStatusKb("VmRSS:");

  // Model and shell take turns, so a change in the machine's load hits both.
  CTreeViewSpace model;
  model.SetCurrentFolder(big);
  model.SetDepth(3);
  model.LoadFolder(5);
  const long pagePeakKb = ProcStatusKb("VmHWM:");
  std::map<std::string, std::vector<double>> mine, shell;
  size_t pageRows = 0, searchRows = 0, recycleRows = 0;
  long shellPeakKb = 0;
  for (int r = 0; r < repeats; ++r) {
    mine["page"].push_back(TimeMs([&] {
      model.SetCurrentFolder(big);
      model.SetDepth(3);
      model.LoadFolder(5);
    }));
    pageRows = model.GetCount();
    mine["search"].push_back(TimeMs([&] {
      model.SetCurrentFolder(L"MyFiles");
      model.SetDepth(1);
      model.SearchByName(kSearchText, 5);
    }));
    searchRows = model.GetCount();
    mine["recycle"].push_back(TimeMs([&] {
      model.SetCurrentFolder(L"MyFiles");
      model.LoadFolder(CTreeViewSpace::kViewRecycleBin);
    }));
    recycleRows = model.GetCount();
    for (auto& [k, v] : RunShellOnce(db, steps, work + "/shell.sql", shellPeakKb)) shell[k].push_back(v);
  }
  const long peakKb = ProcStatusKb("VmHWM:");
  if (pageRows != 1000 || searchRows != 3000 || recycleRows == 0) {
    std::fprintf(stderr, "filedb: unexpected rows: page %zu, search %zu, recycle %zu\n", pageRows, searchRows,
                 recycleRows);
    return 1;
  }

  struct Row {
    const char* name;
    const char* key;
    size_t rows;
  } rows[] = {{"first page", "page", pageRows}, {"search", "search", searchRows}, {"recycle bin", "recycle", recycleRows}};
  double worst = 0;
  for (const auto& r : rows) {
    double m = Best(mine[r.key]), sh = Best(shell[r.key]);
    double ratio = sh > 0 ? m / sh : 99.0;
    worst = std::max(worst, ratio);
    std::printf("%-12s rows %5zu  model %8.2f ms  sqlite3 shell %8.2f ms  ratio %.2f\n", r.name, r.rows, m, sh,
                ratio);
  }
  std::printf("CPU time, best of %d runs each\n", repeats);
  std::printf("peak memory: %ld KB before loading; first page %+ld KB; all three %+ld KB; sqlite3 shell %ld KB\n",
              baseKb, pagePeakKb - baseKb, peakKb - baseKb, shellPeakKb);
  std::printf("filedb: ratio=%.2f\n", worst);
  return 0;
}
