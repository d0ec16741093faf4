// backup_bench SRCFOLDER PASSWORD CAFILE UIRES
// Backs SRCFOLDER up onto the FTP server at 127.0.0.1:21 (user u1, box folder
// MyFiles/BackUp) with the backup page on an offscreen host, as the program
// does, and prints "seconds=S" (wall clock from the start to the run's end)
// and "failed=N" on stderr.
#include <chrono>
#include <cstdio>
#include <memory>

#include "BackupCommands.h"
#include "DataPaths.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "TransferOwner.h"
#include "TreeViewBackup.h"
#include "ZuCmd.h"

namespace t = SOUI::test;

namespace {
const char kHost[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SOUI name="XML_BACKUP_BENCH_HOST" title="Backup" width="1024" height="640">
  <root><window name="backup_host" pos="0,0,-0,-0"/></root>
</SOUI>)";

class Host : public SOUI::SHostWnd {
 public:
  CTreeViewBackup backup;

 protected:
  LRESULT OnEvents(UINT, WPARAM, LPARAM) {
    backup.OnPostedEvents();
    return 0;
  }
  BEGIN_MSG_MAP_EX(Host)
    MESSAGE_HANDLER_EX(CTreeViewBackup::kMsgBackupEvents, OnEvents)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
  END_MSG_MAP()
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: backup_bench SRCFOLDER PASSWORD CAFILE UIRES\n");
    return 2;
  }
  InitDataPaths();
  SOUI::RegisterCustomControls(t::StartApp(argv[4], "en"));
  t::AddResource(L"LAYOUT", L"XML_BACKUP_BENCH_HOST", kHost);
  FtpEnvironment env{argv[2], argv[3], 21, zuutilcpp_getLanDeviceIpText,
                     [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
  ftp_set_environment(&env);
  zup2p_if_set_idevice("room", "u1", "pw", "u1@example.com");
  zuutilcpp_set_lan_found(1, "127.0.0.1");
  auto h = std::make_unique<Host>();
  h->SetResId(L"LAYOUT:XML_BACKUP_BENCH_HOST");
  if (!h->Create(nullptr)) return 1;
  h->ShowWindow(SW_SHOWNORMAL);
  h->backup.BuildPage(h->FindChildByName(L"backup_host"));
  h->backup.SetMainDlg(h.get());
  h->backup.ShowBackupTab();
  h->FindChildByName(L"edit_backup_setting_path_local")->SetWindowTextW(CString(argv[1]) + L"/");
  auto t0 = std::chrono::steady_clock::now();
  if (!BackupTaskNow(h->backup, nullptr)) return 1;
  while (h->backup.Running()) t::PumpUntil([&] { return !h->backup.Running(); }, 600000);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fprintf(stderr, "seconds=%.3f\nfailed=%d\n", s, h->backup.FailedCount());
  h->backup.SetMainDlg(nullptr);
  h->DestroyWindow();
  return h->backup.FailedCount() == 0 ? 0 : 1;
}
