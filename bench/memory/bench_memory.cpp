// Growth of the program's peak memory from signed in on an empty folder to
// signed in with a 100,000-row folder listed (paged in to its end, each page
// painted) and its tiles scrolled to the last row, against the growth of a
// plain Qt list view (a separate process: QListView in icon mode over a
// QStringListModel) from empty to holding the same 100,000 names, scrolled
// to its end.  Growth is the peak resident size (VmHWM, reset at the start
// state) less the resident size at the start state.
//
//   bench_memory WORK_DIR
//   bench_memory --qt WIDTH HEIGHT     (the reference, run by the above)
#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <cstdio>
#include <string>

#include "STileViewEx.h"
#include "bench_util.h"
#include "main_window_bench.h"
#include "qt_list.h"

using namespace benchutil;
namespace t = SOUI::test;

namespace {

constexpr int kRows = 100000;

int QtReference(int argc, char** argv) {
  QApplication app(argc, argv);
  QListView view;
  MakeIconList(view, std::atoi(argv[2]), std::atoi(argv[3]));
  auto* model = new QStringListModel(&view);
  view.setModel(model);
  view.show();
  QApplication::processEvents();
  (void)view.grab();
  ResetPeakKb();
  const long base = ProcStatusKb("VmRSS:");
  QStringList names;
  for (int i = kRows - 1; i >= 0; --i) names << QString::fromStdString(mwbench::DocName(i));
  model->setStringList(names);
  (void)view.grab();
  view.scrollToBottom();
  QApplication::processEvents();
  (void)view.grab();
  std::printf("qt: base=%ld peak=%ld rows=%d\n", base, ProcStatusKb("VmHWM:"), model->rowCount());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--qt") return QtReference(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_memory WORK_DIR\n");
    return 2;
  }
  const std::string work = argv[1];
  auto w = mwbench::StartWithDocRows("memory", work, kRows);
  auto* tiles = w->FindChildByName2<SOUI::STileViewEx>(L"file_tile_view");

  // Signed in on an empty folder.
  mwbench::ClickView(w.get(), mwbench::kVideoButton);
  if (w->m_treeViewSpace.GetCount() != 0) return std::fprintf(stderr, "memory: the Video folder is not empty\n"), 1;
  const long startPeak = ProcStatusKb("VmHWM:");
  ResetPeakKb();
  const long base = ProcStatusKb("VmRSS:");

  // The 100,000-row folder listed to its end and scrolled to its last row.
  mwbench::ClickView(w.get(), mwbench::kDocButton);
  while (w->HasTimer(kTimerPaging)) {
    t::FireTimer(w.get(), kTimerPaging);
    t::RenderFrame(w.get());
  }
  tiles->EnsureVisible(w->m_treeViewSpace.GetCount() - 1);
  t::Pump();
  if (w->HasTimer(kTimerScrollQuiet)) t::FireTimer(w.get(), kTimerScrollQuiet);  // the thumbnails where it stopped
  t::RenderFrame(w.get());
  const long peak = ProcStatusKb("VmHWM:");
  const int rows = w->m_treeViewSpace.GetCount(), last = tiles->GetFirstVisible();
  if (rows != kRows || tiles->GetAdapter()->getCount() != kRows || last < kRows - 100)
    return std::fprintf(stderr, "memory: %d rows, %d tiles, first visible %d\n", rows, tiles->GetAdapter()->getCount(),
                        last),
           1;

  // The reference in a process of its own, at the tile area's size.
  SOUI::CRect area = tiles->GetWindowRect();
  std::string cmd = std::filesystem::read_symlink("/proc/self/exe").string() + " --qt " + std::to_string(area.Width()) + " " + std::to_string(area.Height());
  long qtBase = 0, qtPeak = 0;
  int qtRows = 0;
  std::fflush(stdout);
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, p))
      if (std::sscanf(line, "qt: base=%ld peak=%ld rows=%d", &qtBase, &qtPeak, &qtRows) == 3) break;
    pclose(p);
  }
  if (qtRows != kRows) return std::fprintf(stderr, "memory: the Qt reference did not run\n"), 1;

  const long grew = peak - base, qtGrew = qtPeak - qtBase;
  std::printf("program: %ld KB signed in on an empty folder (peak before it %ld KB); peak %ld KB with %d rows listed "
              "and scrolled to row %d: growth %ld KB\n",
              base, startPeak, peak, rows, last, grew);
  std::printf("plain Qt list: %ld KB empty; peak %ld KB with the same %d names, scrolled to the end: growth %ld KB\n",
              qtBase, qtPeak, qtRows, qtGrew);
  std::printf("peak memory: program %ld KB, plain Qt list %ld KB\n", peak, qtPeak);
  std::printf("memory: ratio=%.2f\n", qtGrew > 0 ? static_cast<double>(grew) / qtGrew : 99.0);
  std::fflush(stdout);
  _exit(0);
}
