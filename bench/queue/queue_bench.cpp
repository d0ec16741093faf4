// queue_bench down <listfile> <localdir> <password> <ca.pem>
//   Downloads, through the download window (offscreen, run modally, its
//   watchdog driven by hand), every box path of <listfile> (one a line,
//   below /sda1/Ftp/u1/) from the FTP server on 127.0.0.1 into <localdir>;
//   prints the seconds it took.
// queue_bench cpu
//   The UI thread's CPU time of 2000 progress lines on a queue of 10,000
//   rows and on one of 10 rows.
#include <stdio.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "DownloadDlg.h"
#include "FileKind.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "STestHarness.h"
#include "TransferOwner.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace {
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}
double ThreadCpu() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}
class Open : public CDownloadDlg {
 public:
  using CDownloadDlg::BusyWords;
};
}  // namespace

int main(int argc, char** argv) {
  const char* work = getenv("VOSTREL_WORKDIR");
  std::string uires = std::string(work ? work : "Vostrel") + "/uires";
  t::StartApp(uires.c_str(), "en");
  ::SetLanguage(2);
  if (argc >= 2 && std::string(argv[1]) == "cpu") {
    for (int rows : {10000, 10}) {
      auto dlg = t::ShowHost<Open>(L"LAYOUT:XML_DLG_DOWNLOAD");
      for (int i = 0; i < rows; ++i) dlg->AddDownloadItem(CString(L"MyFiles/f") + CString(std::to_wstring(i).c_str()), 0);
      dlg->InitListAdapter();
      t::Pump();
      double c0 = ThreadCpu();
      for (int k = 0; k < 2000; ++k) dlg->SetItemProgress(0, k / 20.0f);
      t::Pump();
      printf("cpu rows=%d seconds=%.4f\n", rows, ThreadCpu() - c0);
      dlg->DestroyWindow();
    }
    return 0;
  }
  if (argc < 6) {
    fprintf(stderr, "usage: queue_bench down <list> <localdir> <password> <ca.pem> | cpu\n");
    return 2;
  }
  FtpEnvironment env{argv[4], argv[5], 21, [] { return "127.0.0.1"; }, [] { return true; }, zup2p_if_on_file_status,
                     nullptr};
  ftp_set_environment(&env);
  zuutilcpp_set_lan_found(1, "127.0.0.1");
  zup2p_if_set_idevice("room", "u1", "p", "u1@example.com");
  std::vector<FileItem> rows;
  std::ifstream in(argv[2]);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    FileItem f;
    f.remotePath = CharToCStringW(line.c_str(), 1);
    f.name = GetFileNameFromPath(f.remotePath);
    rows.push_back(f);
  }
  bool done = false;
  SetModalHook([&](SHostDialog& d) {
    if (d.FindChildByName(L"msgtext")) {
      d.EndDialog(IDOK);
      return;
    }
    auto* q = dynamic_cast<CTransferQueueDlg*>(&d);
    while (q && !q->Finished()) {
      t::PumpUntil([&] { return q->Finished() || q->FlightId() == 0; }, 600000);
      if (!q->Finished()) t::FireTimer(q, 5);
    }
    done = q && q->Finished();
  });
  double t0 = Now();
  CDownloadDlg dlg;
  dlg.m_remoteFolder = L"MyFiles";
  dlg.SetLocalFolder(CharToCStringW(argv[3], 1));
  dlg.SetDownloadList(rows);
  dlg.DoModal(nullptr);
  double t1 = Now();
  printf("%.3f\n", t1 - t0);
  return done ? 0 : 1;
}
