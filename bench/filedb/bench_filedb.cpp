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
#include "bench_util.h"

namespace fs = std::filesystem;
using namespace benchutil;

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
  ResetPeakKb();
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
