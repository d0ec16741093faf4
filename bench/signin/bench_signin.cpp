// Sign-in to the first painted screenful of My Space on the LAN, with a
// 50,000-row file.db on the box, against curl fetching the same file.db over
// FTPS from the same pure-ftpd plus the sqlite3 shell running the first-page
// statements on it.
//
//   bench_signin WORK_DIR
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "FileDbReader.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"
#include "boxlab.h"

namespace fs = std::filesystem;
namespace t = SOUI::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 50000;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

int Rows(const std::string& db) {
  sqlite3* h = nullptr;
  int n = -1;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT count(*) FROM files_table", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return n;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

int Fail(const char* what) {
  fprintf(stderr, "signin: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: bench_signin WORK_DIR");
  std::string work = argv[1];
  std::string ns = "vtbs" + std::to_string(getpid() % 100000);
  // The box walks its tree for changes only when told: a walk over 50,000
  // files would hold the box's tree lock while the measured requests wait.
  std::string config = work + "/box-config.json";
  std::ofstream(config) << R"({"rescan_seconds": 3600})";
  vtbox::Box box;
  if (!box.Start(work + "/box", ns, ns + "a", config)) return Fail(box.Error().c_str());
  if (!vtbox::EnterNetns(box.AppNetns())) return Fail("cannot enter the program's namespace");

  // 50,000 files of alice's; the box rebuilds her file.db from its tree.
  std::string root = box.Get("root").empty() ? work + "/box/root" : box.Get("root");
  std::string bulk = root + "/sda1/Ftp/alice/MyFiles/Doc/bulk";
  fs::create_directories(bulk);
  for (int i = 0; i < kRows; ++i) std::ofstream(bulk + "/f" + std::to_string(i) + ".txt");
  std::string boxDb = root + "/sda1/Ftp/DB/alice/file.db";
  box.Control("rescan");
  for (int i = 0; i < 1200 && Rows(boxDb) < kRows; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int rows = Rows(boxDb);
  if (rows < kRows) return Fail("the box did not rebuild file.db");
  printf("box file.db: %d rows, %.1f MB\n", rows, fs::file_size(boxDb) / 1048576.0);

  // Reference: curl over FTPS, then the sqlite3 shell's first page of My Space.
  std::string ip = box.Get("box_ip"), ca = box.Get("ca"), pw = box.Get("ftp.password");
  std::string refDb = work + "/ref-file.db";
  std::string sqlFile = work + "/first-page.sql";
  {
    std::ofstream s(sqlFile);
    s << ".output /dev/null\n.parameter set ?1 " << Quote(filedb::ChildPattern(L"MyFiles")) << "\n"
      << ".parameter set ?2 " << Quote(filedb::DeeperPattern(L"MyFiles")) << "\n"
      << filedb::kFolderCount << ";\n.parameter set ?3 0\n.parameter set ?4 1000\n" << filedb::kFolderPage << ";\n";
  }
  auto r0 = Clock::now();
  std::string curl = "curl -s --ssl-reqd --cacert " + Quote(ca) + " -u ftp:" + Quote(pw) + " ftp://" + ip +
                     "/sda1/Ftp/DB/alice/file.db -o " + Quote(refDb) + " && sqlite3 -readonly " + Quote(refDb) +
                     " < " + Quote(sqlFile) + " > /dev/null";
  if (system(curl.c_str()) != 0) return Fail("the reference run failed");
  double reference = Ms(r0, Clock::now());

  // The program: private home, the window, the box found on the LAN.
  setenv("HOME", (work + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work + "/home/config").c_str(), 1);
  fs::create_directories(work + "/home/config");
  InitDataPaths();
  std::ofstream(std::string(GetConfigDir()) + "/settings.ini") << "[box]\ntrusted_certificates = " << ca << "\n";
  FtpEnvironment env{pw.c_str(), ca.c_str(), 21, zuutilcpp_getLanDeviceIpText,
                     [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
  ftp_set_environment(&env);
  std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
  SOUI::RegisterCustomControls(t::StartApp(uires.c_str(), "en"));
  InstallZuWindowPort();
  zunet_clear_devices();
  zunet_add_device(box.Get("room").c_str(), box.Get("mac").c_str(), "ZovaBox", "alice", "alice-pass",
                   "alice@example.com");
  zunet_set_current_index(0);
  zup2p_if_set_idevice(box.Get("room").c_str(), "alice", "alice-pass", "alice@example.com");
  CMainDlg w;
  if (!w.Create(nullptr, 0, 0, 0, 0)) return Fail("no main window");
  w.SendMessageW(WM_INITDIALOG, 0, 0);
  zuutilcpp_start_checklocal_thread();
  if (!t::PumpUntil([] { return zuutilcpp_isLanDeviceFound() != 0; }, 120000)) return Fail("the box was not found");

  // From the sign-in reply to the first painted screenful of My Space.
  auto p0 = Clock::now();
  CZuWndMgr::SendTextMessage(&w, WM_USER + 8, R"({"check_user_login":"success"})");
  if (!t::PumpUntil([&] { return g_userDbDir[0] != 0; }, 120000)) return Fail("no database folder");
  double folderAt = Ms(p0, Clock::now());  // the box's answer is in
  if (!t::PumpUntil([&] { return fs::exists(CTreeViewSpace::FileDbPath()); }, 120000)) return Fail("no file.db");
  double fetchedAt = Ms(p0, Clock::now());
  if (!t::PumpUntil([&] { return w.m_treeViewSpace.GetCount() > 0; }, 120000)) return Fail("My Space was not listed");
  printf("database folder after %.1f ms, file.db after %.1f ms\n", folderAt, fetchedAt);
  t::RenderFrame(&w);
  double program = Ms(p0, Clock::now());

  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  printf("reference (curl FTPS fetch + sqlite3 first page): %.1f ms\n", reference);
  printf("program (sign-in reply to first painted tiles): %.1f ms, %d tiles\n", program, w.m_treeViewSpace.GetCount());
  printf("peak memory: %ld KB\n", ru.ru_maxrss);
  // The emulator walks its whole tree after every JSON command, so its
  // answer to "get_user_db_dir" dominates; the program's own part starts there.
  printf("of that, waiting for the box's get_user_db_dir answer: %.1f ms; from it to the paint: %.1f ms (ratio %.2f)\n",
         folderAt, program - folderAt, (program - folderAt) / reference);
  w.DestroyWindow();
  zunet_set_current_index(-1);
  box.Stop();
  printf("signin: ratio=%.2f\n", program / reference);
  fflush(stdout);
  _exit(0);  // worker threads (discovery) run for the whole process
}
