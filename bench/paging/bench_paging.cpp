// A 100,000-row folder paged in to its end: the Doc button lists the first
// page, then the harness fires the paging timer (12) until the window stops
// it, painting the window after each tick; its 500 ms period is not waited.
// The summed CPU time of the ticks (the window's thread: the page read, the
// tiles given the new rows, the painted frame) against the sqlite3 shell's
// user + sys reading the same pages with the same statement, in the same run.
//
//   bench_paging WORK_DIR
#include <algorithm>
#include <cstdio>

#include "FileDbReader.h"
#include "STileViewEx.h"
#include "bench_util.h"
#include "main_window_bench.h"

using namespace benchutil;
namespace t = SOUI::test;

namespace {
constexpr int kRows = 100000;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_paging WORK_DIR\n");
    return 2;
  }
  const std::string work = argv[1];
  auto w = mwbench::StartWithDocRows("paging", work, kRows);
  const std::string db = CTreeViewSpace::FileDbPath();
  auto* tiles = w->FindChildByName2<SOUI::STileViewEx>(L"file_tile_view");

  mwbench::ClickView(w.get(), mwbench::kDocButton);
  if (w->m_treeViewSpace.GetCount() != CTreeViewSpace::kPageRows || !w->HasTimer(kTimerPaging))
    return std::fprintf(stderr, "paging: the first page was not listed with the paging timer\n"), 1;

  // The ticks, each one page and one painted frame.  Each tick reads the
  // page GetNextPage() names (offset page * 1000) before moving on.
  std::vector<int> pages;
  std::vector<double> ticks;
  while (w->HasTimer(kTimerPaging) && ticks.size() < 1000) {
    pages.push_back(w->m_treeViewSpace.GetNextPage());
    ticks.push_back(TimeMs([&] {
      t::FireTimer(w.get(), kTimerPaging);
      t::RenderFrame(w.get());
    }));
  }
  const int rows = w->m_treeViewSpace.GetCount(), shown = tiles->GetAdapter()->getCount();
  if (rows != kRows || shown != kRows)
    return std::fprintf(stderr, "paging: %d rows in the model, %d tiles after %zu ticks\n", rows, shown, ticks.size()),
           1;

  // The shell reads the same pages.
  const CString folder(L"MyFiles/Doc");
  const std::string child = Quote(filedb::ChildPattern(folder)), deeper = Quote(filedb::DeeperPattern(folder));
  std::vector<ShellStep> steps;
  for (int page : pages)
    steps.push_back({"pages",
                     filedb::kFolderPage,
                     {child, deeper, std::to_string(page * CTreeViewSpace::kPageRows),
                      std::to_string(CTreeViewSpace::kPageRows)}});
  long shellPeakKb = 0;
  std::vector<double> shellEach;
  const double shell = RunShellOnce(db, steps, work + "/shell.sql", shellPeakKb, &shellEach)["pages"];

  double sum = 0;
  for (double d : ticks) sum += d;
  const auto longest = std::max_element(ticks.begin(), ticks.end());
  const size_t half = ticks.size() / 2;
  double first = 0, second = 0;
  for (size_t i = 0; i < ticks.size(); ++i) (i < half ? first : second) += ticks[i];
  std::printf("folder: %d rows, %zu ticks of timer 12 (pages %d to %d), %d tiles at the end; CPU time\n", kRows,
              ticks.size(), pages.front(), pages.back(), shown);
  std::printf("program: %.1f ms summed (first half of the ticks %.1f ms, second half %.1f ms)\n", sum, first, second);
  std::printf("sqlite3 shell, the same pages: %.1f ms\n", shell);
  std::printf("longest tick: %.2f ms (tick %zu)\n", *longest, static_cast<size_t>(longest - ticks.begin()) + 1);
  std::printf("paging: ratio=%.2f\n", shell > 0 ? sum / shell : 99.0);
  std::fflush(stdout);
  _exit(0);
}
