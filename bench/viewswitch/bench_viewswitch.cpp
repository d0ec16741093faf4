// A view button's click to the first painted tiles of a 50,000-row folder
// read from the local file.db (no fetch), against the sqlite3 shell's
// first-page statements plus a plain Qt list view painting the same rows.
// Both sides are CPU time: the window's thread from the click to the painted
// frame; the shell's user + sys of its statements and the Qt thread's time
// to fill a QStringListModel with the page's names and paint the view.
//
//   bench_viewswitch WORK_DIR [REPEATS]
#include <sqlite3.h>

#include <QListView>
#include <QStringListModel>
#include <cstdio>

#include "FileDbReader.h"
#include "STileViewEx.h"
#include "bench_util.h"
#include "main_window_bench.h"
#include "qt_list.h"

using namespace benchutil;
namespace t = SOUI::test;

namespace {

constexpr int kRows = 50000;

// The first page's names as the shell reads them (for the Qt list).
QStringList FirstPageNames(const std::string& db, const std::string& child, const std::string& deeper) {
  QStringList names;
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, filedb::kFolderPage, -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, child.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, deeper.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, 0);
    sqlite3_bind_int(st, 4, CTreeViewSpace::kPageRows);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      names << QString::fromUtf8(n ? n : "");
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_viewswitch WORK_DIR [REPEATS]\n");
    return 2;
  }
  const std::string work = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  auto w = mwbench::StartWithDocRows("viewswitch", work, kRows);
  const std::string db = CTreeViewSpace::FileDbPath();
  auto* tiles = w->FindChildByName2<SOUI::STileViewEx>(L"file_tile_view");

  const CString folder(L"MyFiles/Doc");
  const std::string child = filedb::ChildPattern(folder), deeper = filedb::DeeperPattern(folder);
  const std::vector<ShellStep> steps = {
      {"page", filedb::kFolderCount, {Quote(child), Quote(deeper)}},
      {"page", filedb::kFolderPage, {Quote(child), Quote(deeper), "0", std::to_string(CTreeViewSpace::kPageRows)}},
  };
  const QStringList names = FirstPageNames(db, child, deeper);

  // The plain Qt list: icon mode at the tile view's size and tile pitch.
  SOUI::CRect area = tiles->GetWindowRect();
  QListView view;
  MakeIconList(view, area.Width(), area.Height());
  view.show();
  (void)view.grab();

  std::vector<double> mine, shell, qt;
  long shellPeakKb = 0;
  int shown = 0, transfersBefore = mwbench::TransfersStarted();
  for (int r = 0; r < repeats; ++r) {
    mwbench::ClickView(w.get(), mwbench::kVideoButton);  // away to an empty folder, not measured
    mine.push_back(TimeMs([&] { mwbench::ClickView(w.get(), mwbench::kDocButton); }));
    shown = w->m_treeViewSpace.GetCount();
    if (shown != CTreeViewSpace::kPageRows || !tiles->IsVisible(TRUE) || tiles->GetAdapter()->getCount() != shown) {
      std::fprintf(stderr, "viewswitch: the Doc view shows %d rows, %d tiles\n", shown,
                   tiles->GetAdapter()->getCount());
      return 1;
    }
    w->KillTimer(kTimerPaging);  // the later pages are bench/paging's
    auto ran = RunShellOnce(db, steps, work + "/shell.sql", shellPeakKb);
    shell.push_back(ran["page"]);
    QStringListModel* old = qobject_cast<QStringListModel*>(view.model());
    qt.push_back(TimeMs([&] {
      auto* model = new QStringListModel(names, &view);
      view.setModel(model);
      (void)view.grab();
    }));
    delete old;
  }
  if (const char* png = getenv("VT_BENCH_PNG")) t::SavePng(w.get(), png);  // a look at the measured frame
  const double m = Best(mine), sh = Best(shell), q = Best(qt), ref = sh + q;
  std::printf("folder: %d rows, first page %d rows; tile area %d x %d; best of %d, CPU time\n", kRows, shown,
              area.Width(), area.Height(), repeats);
  std::printf("program (click to painted tiles): %.2f ms\n", m);
  std::printf("reference: sqlite3 shell first page %.2f ms + Qt list of the same rows painted %.2f ms = %.2f ms\n", sh,
              q, ref);
  std::printf("transfers started by the switches: %d (recorded, not run)\n",
              mwbench::TransfersStarted() - transfersBefore);
  std::printf("viewswitch: ratio=%.2f\n", ref > 0 ? m / ref : 99.0);
  std::fflush(stdout);
  _exit(0);
}
