// What the offline-download end-to-end tests share: the row of a task by
// its name, polls of timer 4 until a condition holds, the folder of their
// pictures, and the driver of the add-task dialog.
//
// The driver runs the add-task dialog of the offline downloads from the
// modal hook, as a user would: the test says what to do when the dialog
// shows (paste a link, pick a torrent in the picker, press OK); message
// boxes are answered and their texts kept.  The dialog's own modal loop then
// runs until it ends (after a link at once, after a torrent when its upload
// has ended).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BTDownloadSettingDlg.h"
#include "MainDlg.h"
#include "SShellDlg.h"
#include "STestHarness.h"

namespace bttest {

// The row whose name is `name`, or -1.
inline int RowOf(CMainDlg& w, const wchar_t* name) {
  const auto& rows = w.m_btList.Tasks();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return static_cast<int>(i);
  return -1;
}

// Ticks of timer 4, each followed by its reply, until `cond` holds (20 at most).
inline bool PollUntil(CMainDlg& w, const std::function<bool()>& cond, int replyMs = 3000) {
  for (int i = 0; i < 20; ++i) {
    if (cond()) return true;
    SOUI::test::FireTimer(&w, kTimerBtList);
    SOUI::test::PumpUntil(cond, replyMs);
  }
  return cond();
}

// `name` in the build's folder of offline-download pictures.
inline std::string Png(const char* name) {
  std::string dir = std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/offline_png";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

struct Driver {
  // Run once each time the add-task dialog shows.
  std::function<void(CBTDownloadSettingDlg&)> act;
  // Run after a message box has been answered, from the event loop (the
  // dialog under it is still open; null: nothing).
  std::function<void(CBTDownloadSettingDlg&)> afterBox;
  std::vector<std::wstring> boxes;   // texts of the message boxes, in order
  INT_PTR boxAnswer = IDOK;          // how they are answered
  CBTDownloadSettingDlg* open = nullptr;

  Driver() {
    SOUI::SetModalHook([this](SOUI::SHostDialog& d) {
      if (SOUI::SWindow* m = d.FindChildByName(L"msgtext")) {
        boxes.push_back(m->GetWindowText(TRUE).GetString());
        d.EndDialog(boxAnswer);
        if (afterBox && open) {
          auto next = afterBox;
          CBTDownloadSettingDlg* dlg = open;
          afterBox = nullptr;
          SOUI::test::RunLater([next, dlg] { next(*dlg); });
        }
        return;
      }
      if (auto* bt = dynamic_cast<CBTDownloadSettingDlg*>(&d)) {
        open = bt;
        if (act) act(*bt);
        return;
      }
      d.EndDialog(IDCANCEL);
    });
  }
  ~Driver() { SOUI::SetModalHook(nullptr); }

  // The add-task dialog from the offline view's button; its result.
  static bool OpenFrom(CMainDlg& w) { return SOUI::test::Click(w.FindChildByName(L"btn_tb_bt_download")); }
  static void Paste(CBTDownloadSettingDlg& d, const wchar_t* text) {
    SOUI::test::TypeText(d.FindChildByName(L"edit_download_list"), text);
  }
  // Picks `path` in the torrent picker (answered without a window, so a
  // file made a moment ago is there to pick); `asked` gets what the picker
  // was asked for.
  static void Pick(CBTDownloadSettingDlg& d, const std::wstring& path, SOUI::SFileDialogRequest* asked = nullptr) {
    SOUI::SetFileDialogHook([&](const SOUI::SFileDialogRequest& req, std::vector<SOUI::SStringW>& paths) {
      if (asked) *asked = req;
      paths.push_back(path.c_str());
      return true;
    });
    SOUI::test::Click(d.FindChildByName(L"btn_upload_seed"));
    SOUI::SetFileDialogHook(nullptr);
  }
  static void Ok(CBTDownloadSettingDlg& d) { SOUI::test::Click(d.FindChildByID(IDOK)); }
};

}  // namespace bttest
