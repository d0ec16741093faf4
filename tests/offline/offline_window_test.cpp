// The offline and finished downloads of the main window with the box's
// replies handed in and the requests it writes recorded: row buttons and
// list events act on their own task (never another, never "the last" for a
// row that is gone), the shared-file check asks about the pressed row, one
// finished sub-folder for every request, the copy/move/share buttons off
// whenever the rows change, the folder chooser's answers, and timer 4
// polling on after a lost reply.
#include <gtest/gtest.h>

#include "MainDlg.h"
#include "MainWndFixture.h"
#include "OfflineDownloads.h"
#include "STestHarness.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new mwtest::AppEnv);

std::string TasksReply(const std::vector<std::pair<int, const char*>>& tasks, const char* status = "Downloading") {
  std::string items;
  for (auto& [id, name] : tasks) {
    if (!items.empty()) items += ",";
    items += "{\"Torrent_ID\":" + std::to_string(id) + ",\"Name\":\"" + name + "\",\"Status\":\"" + status +
             "\",\"Percent\":\"40%\",\"Speed\":\"1KB/s\",\"Downloaded\":\"1KB\",\"Total_Size\":\"4KB\"}";
  }
  return "{\"download_status\":\"success\",\"total_number\":" + std::to_string(tasks.size()) + ",\"items\":[" + items +
         "]}";
}

std::string FinishedReply(const std::vector<std::pair<const char*, int>>& entries) {
  std::string list;
  for (auto& [name, dir] : entries) {
    if (!list.empty()) list += ",";
    list += "{\"is_directory\":" + std::to_string(dir) + ",\"file_name\":\"" + name + "\"}";
  }
  return "{\"get_download_file_result\":\"success\",\"file_list\":[" + list + "]}";
}

struct Offline : mwtest::Window {
  std::vector<std::wstring> boxes;
  INT_PTR answer = IDOK;

  void SetUp() override {
    mwtest::Window::SetUp();
    CurrentDevice();
    TunnelAlive();
    SetModalHook([this](SHostDialog& d) {
      if (SWindow* m = d.FindChildByName(L"msgtext")) boxes.push_back(m->GetWindowText(TRUE).GetString());
      d.EndDialog(answer);
    });
  }
  void TearDown() override {
    offline::g_isSharedFinished = nullptr;
    mwtest::Window::TearDown();
  }
  void Reply(const std::string& json) {
    mwtest::SendText(w.get(), WM_USER + 8, json);
    Pump();
  }
  SWindow* RowControl(int row, const wchar_t* name) {
    auto* list = w->FindChildByName2<SMCListView>(L"mclv_download_list_view");
    SItemPanel* panel = list ? list->GetItemPanel(row) : nullptr;
    return panel ? panel->FindChildByName(name) : nullptr;
  }
  // The one recorded request holding `key`, without its layout's tabs and
  // line breaks, or "" (and a failure for more).
  std::string OnlyWritten(const std::string& key) {
    std::string hit;
    int n = 0;
    for (std::string s : writes->Take()) {
      std::erase_if(s, [](char c) { return c == '\t' || c == '\n'; });
      if (s.find(key) != std::string::npos) {
        hit = s;
        ++n;
      }
    }
    EXPECT_LE(n, 1) << key;
    return hit;
  }
  bool OverButtonsOff() {
    for (const wchar_t* b : {L"btn_tb_bt_downloadover_move", L"btn_tb_bt_downloadover_copy", L"btn_tb_bt_downloadover_share"})
      if (!Child(b) || !Child(b)->IsDisabled(TRUE)) return false;
    return w->m_selectedFinishedName.IsEmpty();
  }
};

// Each row's buttons name that row's task; indices outside the rows (a row
// replaced by a shorter reply) send nothing and ask nothing.
TEST_F(Offline, RowButtonsActOnTheirOwnTask) {
  w->OnFileTypeRadioSwitch(20007);
  Reply(TasksReply({{11, "one"}, {22, "two"}, {33, "three"}}));
  ASSERT_EQ(w->m_btList.Tasks().size(), 3u);
  writes->Take();
  ASSERT_TRUE(t::Click(RowControl(1, L"btn_download_suspend")));
  EXPECT_NE(OnlyWritten("pause_download").find("\"pause_download\":\"22\""), std::string::npos);
  ASSERT_TRUE(t::Click(RowControl(0, L"btn_download_delete")));
  EXPECT_NE(OnlyWritten("del_a_magnet").find("\"del_a_magnet\":\"11\""), std::string::npos);
  EXPECT_EQ(boxes.size(), 1u) << "one question";

  Reply(TasksReply({{33, "three"}}, "Stopped"));
  ASSERT_TRUE(t::Click(RowControl(0, L"btn_download_start")));
  EXPECT_NE(OnlyWritten("start_download").find("\"start_download\":\"33\""), std::string::npos);
  boxes.clear();
  for (int gone : {1, 2, -1, 1000}) {
    w->BTItemStart(gone);
    w->BTItemSuspend(gone);
    w->BTItemDelete(gone);
    w->BTItemOpen(gone);
  }
  for (const auto& s : writes->Take()) ADD_FAILURE() << "sent for a row that is gone: " << s;
  EXPECT_TRUE(boxes.empty());
}

// The shared-file check and the delete name the row whose button was
// pressed, not the row clicked before; one sub-folder serves the listing
// request and the delete, and the home button resets it for both.
TEST_F(Offline, FinishedDeleteNamesThePressedRowInItsFolder) {
  w->OnFileTypeRadioSwitch(20012);
  Reply(FinishedReply({{"Series", 1}, {"a.mp4", 0}, {"b.mp4", 0}}));
  ASSERT_EQ(w->m_btList.Tasks().size(), 3u);
  std::vector<std::string> checked;
  offline::g_isSharedFinished = [&](void*, const std::string& n) {
    checked.push_back(n);
    return n == "a.mp4";
  };
  ASSERT_TRUE(t::Click(w->FindChildByName2<SMCListView>(L"mclv_download_list_view")->GetItemPanel(1)));
  EXPECT_EQ(w->m_selectedFinishedName, CString(L"a.mp4"));
  writes->Take();
  ASSERT_TRUE(t::Click(RowControl(2, L"btn_download_delete")));
  EXPECT_EQ(checked, (std::vector<std::string>{"b.mp4"}));
  std::string del = OnlyWritten("delete_files");
  EXPECT_NE(del.find(".download/.//b.mp4"), std::string::npos) << del;
  EXPECT_EQ(del.find("a.mp4"), std::string::npos) << del;

  // Into the folder: the listing asks for it, a delete names the file there.
  ASSERT_TRUE(t::DoubleClick(w->FindChildByName2<SMCListView>(L"mclv_download_list_view")->GetItemPanel(0)));
  EXPECT_NE(OnlyWritten("get_download_file").find("\"subdirectory_name\":\"./Series/\""), std::string::npos);
  EXPECT_EQ(w->m_btList.SubFolder().Wide(), CString(L"./Series/"));
  Reply(FinishedReply({{"ep1.mp4", 0}}));
  ASSERT_TRUE(t::Click(RowControl(0, L"btn_download_delete")));
  EXPECT_NE(OnlyWritten("delete_files").find(".download/./Series//ep1.mp4"), std::string::npos);
  // Home: both forms back at the top, the next delete names the top folder.
  ASSERT_TRUE(t::Click(Child(L"btn_download_navi_home")));
  EXPECT_NE(OnlyWritten("get_download_file").find("\"subdirectory_name\":\"./\""), std::string::npos);
  EXPECT_EQ(w->m_btList.SubFolder().Wide(), CString(L"./"));
  Reply(FinishedReply({{"b.mp4", 0}}));
  ASSERT_TRUE(t::Click(RowControl(0, L"btn_download_delete")));
  EXPECT_NE(OnlyWritten("delete_files").find(".download/.//b.mp4"), std::string::npos);
}

// Copy, move and share buttons go off and the selection is cleared when the
// rows are replaced and when the sub-folder changes; the chooser's answers:
// an empty key cancels (never a move to the root), a copy into the private
// space is refused, the category comes from the last extension.
TEST_F(Offline, FinishedSelectionAndChooserAnswers) {
  w->OnFileTypeRadioSwitch(20012);
  Reply(FinishedReply({{"Series", 1}, {"guitar.mp3", 0}}));
  auto* list = w->FindChildByName2<SMCListView>(L"mclv_download_list_view");
  auto select = [&](int row) { return t::Click(list->GetItemPanel(row)); };
  ASSERT_TRUE(select(1));
  EXPECT_FALSE(OverButtonsOff());
  Reply(FinishedReply({{"Series", 1}, {"guitar.mp3", 0}}));
  EXPECT_TRUE(OverButtonsOff()) << "rows replaced";
  ASSERT_TRUE(select(1));
  ASSERT_TRUE(t::DoubleClick(list->GetItemPanel(0)));
  EXPECT_TRUE(OverButtonsOff()) << "sub-folder changed";
  ASSERT_TRUE(t::Click(Child(L"btn_download_navi_home")));
  Reply(FinishedReply({{"Series", 1}, {"guitar.mp3", 0}}));

  std::vector<std::wstring> offered;
  std::wstring key;
  offline::g_chooseFolder = [&](void*, int, CString* k) {
    offered.push_back(g_folderList.empty() ? L"" : g_folderList[0].remotePath.GetString());
    *k = key.c_str();
    return 1;
  };
  ASSERT_TRUE(select(1));
  writes->Take();
  boxes.clear();
  key = L"";
  w->OnBtnBTDownloadOverMove();
  w->OnBtnBTDownloadOverCopy();
  EXPECT_TRUE(writes->Take().empty()) << "an empty key cancels";
  key = L"private_file/";
  w->OnBtnBTDownloadOverCopy();
  EXPECT_TRUE(writes->Take().empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], L"Files can only be moved into the private space, not copied.");
  for (const std::wstring& o : offered) EXPECT_EQ(o, L"MyFiles/Audio/aa.c") << "guitar.mp3 is audio";
  offline::g_chooseFolder = nullptr;
}

// A poll whose reply is lost: after a few silent ticks timer 4 asks again;
// a reply lets the next tick ask at once.
TEST_F(Offline, Timer4PollsOnAfterALostReply) {
  w->OnFileTypeRadioSwitch(20007);
  EXPECT_EQ(Written("\"download_status\""), 1) << "the view asks when shown";
  int ticks = 0;
  while (Written("\"download_status\"") == 0) {
    ASSERT_LT(++ticks, 10) << "polling stopped after a lost reply";
    t::FireTimer(w.get(), kTimerBtList);
  }
  EXPECT_EQ(ticks, offline::kPollTicksWithoutReply);
  Reply(TasksReply({{1, "x"}}));
  t::FireTimer(w.get(), kTimerBtList);
  EXPECT_EQ(Written("\"download_status\""), 1);
}

}  // namespace

// The row buttons of the offline downloads at the window's own 1024x640 and
// maximised, in each UI language: each keeps its caption inside, inside the
// actions column, and a clear gap from the next one.
TEST_F(Offline, RowButtonsKeepApartAtEverySizeAndLanguage) {
  // Maximised on the full-HD screen of the test named ..._fullscreen.
  const bool big = getenv("VT_SCREEN_CONFIG") != nullptr;
  if (big) w->OnMaximize();
  {
    for (const char* lang : {"en", "cn", "tw", "vt"}) {
      SCOPED_TRACE(std::string(lang) + (big ? " maximised" : " 1024x640"));
      ASSERT_TRUE(t::InstallLanguage(lang));
      w->SendMessageW(WM_USER + 1001, 0, 0);
      w->OnFileTypeRadioSwitch(20007);
      Reply(TasksReply({{11, "ubuntu-24.04-desktop-amd64.iso"}}));
      Reply(TasksReply({{11, "ubuntu-24.04-desktop-amd64.iso"}, {22, "paused"}}, "Stopped"));
      t::Pump();
      SWindow* column = RowControl(0, L"col_6");
      ASSERT_TRUE(column);
      CRect col = column->GetWindowRect();
      CRect list = w->FindChildByName(L"mclv_download_list_view")->GetWindowRect();
      EXPECT_LE(col.right, list.right) << "the actions column is inside the list";
      CRect before;
      for (const wchar_t* name : {L"btn_download_start", L"btn_download_suspend", L"btn_download_delete",
                                  L"list_download_tem_img"}) {
        SWindow* b = RowControl(0, name);
        ASSERT_TRUE(b);
        CRect r = b->GetWindowRect();
        std::string n = CStringWToChar(name, 1).GetString();
        EXPECT_TRUE(r.left >= col.left && r.right <= col.right && r.top >= col.top && r.bottom <= col.bottom) << n << " leaves its column";
        EXPECT_LE(b->GetDesiredSize(-1, -1).cx + 8, r.Width()) << n << " holds its caption with room at its ends";
        if (!before.IsRectEmpty()) EXPECT_GE(r.left - before.right, 6) << n << " touches the button before it";
        before = r;
      }
      EXPECT_TRUE(t::SavePng(w.get(), (mwtest::PngDir() + "/offline_rows_" + lang + (big ? "_full" : "_1024") + ".png").c_str()));
    }
  }
  ASSERT_TRUE(t::InstallLanguage("en"));
  w->SendMessageW(WM_USER + 1001, 0, 0);
}
