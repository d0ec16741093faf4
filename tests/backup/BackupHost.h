// A host window of the backup page for the tests, standing where the main
// window will: it builds the page into its "backup_host", routes the page's
// buttons and the backup's posted transfer events, and counts run ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BackupCommands.h"
#include "STestHarness.h"
#include "TreeViewBackup.h"
#include "soui.h"

namespace bktest {

// The page is built into the window named "backup_host" on the second tab. A test program must add
// this text as the resource XML_BACKUP_TEST_HOST before it calls ShowBackupHost, which loads the
// layout by that name.
inline const char kHostLayout[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SOUI name="XML_BACKUP_TEST_HOST" title="Backup" width="1024" height="640">
  <root skin="skin_window_frame" class="cls_window">
    <tabctrl name="tab_file" pos="0,0,-0,-0" tabHeight="0" curSel="0">
      <page title="files"><text pos="10,10">files</text></page>
      <page title="backup"><window name="backup_host" pos="0,0,-0,-0"/></page>
    </tabctrl>
  </root>
</SOUI>)";

class Host : public SOUI::SHostWnd {
 public:
  CTreeViewBackup backup;
  int ended = 0;
  bool lastComplete = false;

  // Needs the created window, because "backup_host" is looked up among its children. The handler
  // keeps a pointer to this host, which is fine as the page is a member of it.
  void Init() {
    ASSERT_TRUE(backup.BuildPage(FindChildByName(L"backup_host")));
    backup.SetMainDlg(this);
    backup.SetRunEndedHandler([this](bool complete) {
      ++ended;
      lastComplete = complete;
    });
  }
  SOUI::SWindow* Child(const wchar_t* name) { return FindChildByName(name); }
  // A control that is not there gives "<missing>", so it cannot pass for one with empty text.
  CString Text(const wchar_t* name) {
    SOUI::SWindow* w = Child(name);
    return w ? CString(w->GetWindowText(TRUE)) : CString(L"<missing>");
  }

 protected:
  // Runs when the posted message is dispatched, so real transfers move the backup on only while
  // the test pumps messages.
  LRESULT OnBackupEvents(UINT, WPARAM, LPARAM) {
    backup.OnPostedEvents();
    return 0;
  }
  void OnTask() { backup.OnBtnBackupTask(); }
  void OnSetting() { backup.OnBtnBackupSetting(); }
  void OnNow() { BackupTaskNow(backup, nullptr); }
  void OnLocal() { BackupChooseLocalFolder(this, backup); }

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_backup_task", OnTask)
    EVENT_NAME_COMMAND(L"btn_backup_setting", OnSetting)
    EVENT_NAME_COMMAND(L"btn_backup_task_now", OnNow)
    EVENT_NAME_COMMAND(L"btn_backup_setting_path_local_add", OnLocal)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(Host)
    MESSAGE_HANDLER_EX(CTreeViewBackup::kMsgBackupEvents, OnBackupEvents)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
  END_MSG_MAP()
};

// Creates the window first, so that Init finds its children. Gives null if creation fails, which
// callers must check before using the host.
inline std::unique_ptr<Host> ShowBackupHost() {
  auto h = std::make_unique<Host>();
  h->SetResId(L"LAYOUT:XML_BACKUP_TEST_HOST");
  if (!h->Create(nullptr)) return nullptr;
  h->ShowWindow(SW_SHOWNORMAL);
  h->Init();
  return h;
}

}  // namespace bktest
