// Scrolls a tile view of 100,000 rows one tile row at a time, painting a
// whole frame after each step, and does the same with a plain QListView in
// icon mode over a QStringListModel of the same rows, tile size and window
// size.  The file area's STileViewEx runs twice, with no row selected and
// with every row selected.  Prints frames per second of each and, last, the
// ratio of the worse STileViewEx paint time to Qt's.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>

#include "STestHarness.h"
#include "STileViewEx.h"
#include "qt_list.h"
#include "soui.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace {

constexpr int kRows = 100000;
constexpr int kSteps = 1500;

class Tiles : public SAdapterBase {
 public:
  int getCount() override { return kRows; }
  void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) override {
    if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
    pItem->FindChildByName(L"name")->SetWindowText((L"row " + std::to_wstring(position)).c_str());
  }
};

class TilesEx : public SAdapterBaseEx {
 public:
  int getCount() override { return kRows; }
  void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) override {
    if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
    pItem->FindChildByName(L"name")->SetWindowText((L"row " + std::to_wstring(position)).c_str());
  }
};

// The scroll over a view of class `cls` ("tileview", or the file area's
// "tileviewex", optionally with every row selected).
template <typename View, typename Adapter>
double Frames(const char* cls, bool allSelected, int* rowsShown) {
  const std::string name = std::string("B_") + cls;
  const std::string layout = std::string("<SOUI width='800' height='600'><root><") + cls +
                             " name='tiles' pos='0,0,-0,-0' marginSize='10' colorBkgnd='#FFFFFF'>"
                             "<template itemWidth='140' itemHeight='90'><window colorBkgnd='#F4F6FA'>"
                             "<text name='name' pos='0,60,-0,-0' align='center'/></window></template></" +
                             cls + "></root></SOUI>";
  const std::wstring wname(name.begin(), name.end());
  t::AddResource(L"LAYOUT", wname.c_str(), layout.c_str());
  auto host = t::ShowHost((L"LAYOUT:" + wname).c_str());
  auto* tv = host->FindChildByName2<View>(L"tiles");
  auto* a = new Adapter();
  tv->SetAdapter(a);
  a->Release();
  if constexpr (std::is_base_of_v<SAdapterBaseEx, Adapter>)
    if (allSelected)
      for (int i = 0; i < kRows; ++i) a->ToggleSel(i);
  t::RenderFrame(host.get());
  int line = tv->GetItemLocator()->GetItemLineHeight();
  QElapsedTimer timer;
  timer.start();
  for (int i = 1; i <= kSteps; ++i) {
    tv->SetScrollPos(TRUE, i * line, TRUE);
    t::RenderFrame(host.get());
  }
  double ms = timer.nsecsElapsed() / 1e6;
  *rowsShown = tv->GetFirstVisible();
  return ms;
}

double QtFrames(int* rowsShown) {
  QStringList rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) rows << QStringLiteral("row %1").arg(i);
  QStringListModel model(rows);
  QListView view;
  benchutil::MakeIconList(view, 800, 600);
  view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view.setModel(&model);
  view.show();
  QApplication::processEvents();
  (void)view.grab();
  QElapsedTimer timer;
  timer.start();
  for (int i = 1; i <= kSteps; ++i) {
    view.verticalScrollBar()->setValue(i * 100);
    (void)view.grab();
  }
  double ms = timer.nsecsElapsed() / 1e6;
  *rowsShown = view.verticalScrollBar()->value() / 100 * 5;  // five tiles a row, as ours
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tileview_bench RESOURCE_FOLDER\n");
    return 2;
  }
  SApplication* app = t::StartApp(argv[1]);
  app->RegisterWindowClass<STileViewEx>();
  int ourRow = 0, qtRow = 0, noneRow = 0, allRow = 0;
  double ours = Frames<STileView, Tiles>("tileview", false, &ourRow);
  double none = Frames<STileViewEx, TilesEx>("tileviewex", false, &noneRow);
  double all = Frames<STileViewEx, TilesEx>("tileviewex", true, &allRow);
  double qt = QtFrames(&qtRow);
  std::printf("rows: %d, steps: %d (one tile row each), window 800 x 600\n", kRows, kSteps);
  std::printf("tile view: %.1f ms, %.0f fps (first row shown at the end: %d)\n", ours, kSteps * 1000.0 / ours, ourRow);
  std::printf("tileviewex, none selected: %.1f ms, %.0f fps (first row shown at the end: %d)\n", none,
              kSteps * 1000.0 / none, noneRow);
  std::printf("tileviewex, all selected: %.1f ms, %.0f fps (first row shown at the end: %d)\n", all,
              kSteps * 1000.0 / all, allRow);
  std::printf("QListView: %.1f ms, %.0f fps (first row shown at the end: %d)\n", qt, kSteps * 1000.0 / qt, qtRow);
  std::printf("tile view against QListView: ratio %.2f\n", ours / qt);
  std::printf("tileview: ratio=%.2f\n", std::max(none, all) / qt);
  return 0;
}
