// The journeys of the main window's settings menu, on this binary's road:
// the settings dialog (the download folder, the local cache, the users who
// share files), the software and firmware versions, and the update dialog
// against the maker's update server beside the box.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "../settings/MakerKey.h"
#include "DataPaths.h"
#include "Journey.h"
#include "MainCheckUpdateDlg.h"
#include "MainDlg.h"
#include "MainSettingDlg.h"
#include "STestHarness.h"
#include "ShareUserListAdapter.h"
#include "ZuCmd.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;
using journey::Journey;
using journey::kErin;
using journey::Nav;
using journey::Said;
using journey::TileOf;

namespace {

std::wstring W(const std::string& s) { return CharToCStringW(s.c_str(), 1).GetString(); }
std::string N(const std::wstring& s) { return CStringWToChar(s.c_str(), 1).GetString(); }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A folder as the pickers and settings write it, without its closing "/".
std::string Bare(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool IsRed(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90; }

// Whether every tile named in `names` shows a red thumbnail in its middle.
bool TilesRed(CMainDlg* w, const std::vector<std::wstring>& names) {
  for (const std::wstring& n : names) {
    SItemPanel* tile = TileOf(w, n.c_str());
    if (!tile) return false;
    CRect rc = tile->FindChildByName(L"tile_item_img")->GetWindowRect();
    if (!IsRed(t::PixelAt(w, rc.CenterPoint().x, rc.CenterPoint().y))) return false;
  }
  return true;
}

// Opens the pictures until every tile of `names` shows its red thumbnail,
// refreshing when they do not come (the user asks again); false when they
// never do.
// (Through the tunnel the database copy can arrive spoilt when a transfer
// that follows the sign-in is stopped and asked again.)
bool PicturesShown(CMainDlg* w, const std::vector<std::wstring>& names) {
  for (int ask = 0; ask < 3; ++ask) {
    if (ask > 0) t::Click(w->FindChildByName(L"btn_navi_refresh"));
    t::Click(Nav(w, 20005));
    t::Click(Nav(w, 20002));
    if (t::PumpUntil([&] { return TilesRed(w, names); }, 20000)) return true;
  }
  return false;
}

// Selects the tile `name` of the view `view` and clicks the toolbar's share
// button, again when the box says nothing (the user asks again); true when
// the box said it is shared.
// (Through the tunnel a reply can be lost while a transfer is stopped and
// asked again.)
bool Share(Journey& j, int view, const wchar_t* name) {
  CMainDlg* w = j.Main();
  t::Click(Nav(w, view));
  for (int ask = 0; ask < 3; ++ask) {
    if (!t::PumpUntil([&] { return TileOf(w, name) != nullptr; }, 30000)) return false;
    t::Click(TileOf(w, name));
    t::PumpUntil([] { return !zup2p_if_file_is_busy(); }, 30000);
    size_t before = j.Boxes().size();
    t::Click(w->FindChildByName(L"btn_tb_space_share"));
    bool said = t::PumpUntil(
        [&] {
          for (size_t i = before; i < j.Boxes().size(); ++i)
            if (j.Boxes()[i].text == L"Share succeeded！") return true;
          return false;
        },
        20000);
    if (said) return true;
  }
  return false;
}

// The settings dialog: a download folder picked in the folder chooser and
// saved; the local cache cleared of its own files while the UI language and
// the thumbnails stay, and the tiles still show their pictures; then a
// download lands in the new folder (the download's picker opens at it);
// two files shared, the shared-users page lists their owner once.
TEST(JOURNEY_SUITE, SettingsDownloadFolderCacheAndSharedUsers) {
  Journey j(journey::TheRoad().Lan() ? "lan-settings" : "tunnel-settings");
  ASSERT_TRUE(j.Start());
  const std::string home = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user + "/MyFiles";
  const std::vector<std::wstring> pictures = {L"red-0.png", L"red-1.png"};
  ASSERT_EQ(system(("/usr/bin/convert -size 100x80 xc:'#E53935' png:'" + home + "/Image/red-0.png'").c_str()), 0);
  fs::copy_file(home + "/Image/red-0.png", home + "/Image/red-1.png");
  std::ofstream(home + "/Doc/plans.txt") << "plans\n";
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();

  // The pictures' thumbnails arrive.
  ASSERT_TRUE(PicturesShown(w, pictures)) << "the thumbnails before";
  // What earlier sessions left in the cache folder beside the program's own.
  const std::string cache = GetCacheDir();
  const std::vector<std::string> leftovers = {"video.cache", "nasmessage.txt", "report.pdf"};
  for (const std::string& f : leftovers) std::ofstream(cache + "/" + f) << "left over";
  std::vector<std::string> thumbnails;
  for (const auto& e : fs::directory_iterator(GetUploadingThuDir())) thumbnails.push_back(e.path().string());
  ASSERT_FALSE(thumbnails.empty()) << "the thumbnails are kept in " << GetUploadingThuDir();

  const std::string chosen = j.dir() + "/home/Saved here", first = GetDownloadDir();
  fs::create_directories(chosen);
  std::wstring shownFirst, picked, chooserAt;
  bool ran = false;
  j.OnDialog([&](SHostDialog& d) {
    ran = true;
    shownFirst = logintest::TextOf(&d, L"edit_setting_base_download_path");
    t::AnswerFileDialog({W(chosen)}, &chooserAt);
    t::Click(d.FindChildByName(L"btn_setting_base_download_path"));
    picked = logintest::TextOf(&d, L"edit_setting_base_download_path");
    t::Click(d.FindChildByName(L"btn_setting_ok"));
    t::Click(d.FindChildByName(L"btn_setting_base_clear_cache"));
    j.Picture(&d, "settings_base");
    t::Click(d.FindChildByID(IDOK));
    if (!d.IsEnded()) d.EndDialog(IDCANCEL);
  });
  size_t before = j.Boxes().size();
  ASSERT_TRUE(j.Menu(w->FindChildByName(L"btn_main_setting"), L"Settings"));
  j.OnDialog(nullptr);
  ASSERT_TRUE(ran) << "no settings dialog";

  // The folder: offered in the chooser, saved, and the program's own.
  EXPECT_EQ(Bare(N(shownFirst)), Bare(first)) << "the dialog opens on the download folder";
  EXPECT_EQ(Bare(N(chooserAt)), Bare(first)) << "the chooser opens on the download folder";
  EXPECT_EQ(Bare(N(picked)), chosen);
  EXPECT_EQ(Bare(GetDownloadDir()), chosen);
  EXPECT_EQ(Bare(ReadFile(std::string(GetConfigDir()) + "/download-path")), chosen);

  // The cache: its own files gone; the language, the databases and the
  // thumbnails stay.
  for (const std::string& f : leftovers) EXPECT_FALSE(fs::exists(cache + "/" + f)) << f;
  EXPECT_TRUE(fs::exists(cache + "/lang.txt"));
  for (const std::string& f : thumbnails) EXPECT_TRUE(fs::exists(f)) << f;
  ASSERT_GE(j.Boxes().size(), before + 2);
  EXPECT_EQ(j.Boxes()[before].text, L"Set the path successfully!");
  EXPECT_EQ(j.Boxes()[before + 1].text, L"Clean local cache successfully.");
  // The tiles still show their pictures.
  EXPECT_TRUE(PicturesShown(w, pictures)) << "the thumbnails after";
  j.Picture(w, "after_clear_cache");

  // A download: its picker opens at the new folder, and the file lands there.
  t::Click(Nav(w, 20003));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, W(kErin.ownFile).c_str()) != nullptr; }, 30000));
  t::Click(TileOf(w, W(kErin.ownFile).c_str()));
  const std::string landed = chosen + "/" + kErin.ownFile;
  const std::string expected = ReadFile(j.dir() + "/" + kErin.ownFile);
  std::wstring downloadAt;
  bool arrived = false;
  t::AnswerFileDialog({W(chosen)}, &downloadAt);
  j.OnDialog([&](SHostDialog& queue) {
    arrived = t::PumpUntil([&] { return queue.IsEnded() || ReadFile(landed) == expected; }, 60000);
    t::PumpUntil([&] { return queue.IsEnded(); }, 10000);
    if (!queue.IsEnded()) queue.EndDialog(IDCANCEL);
  });
  t::Click(w->FindChildByName(L"btn_tb_space_download"));
  j.OnDialog(nullptr);
  EXPECT_EQ(Bare(N(downloadAt)), chosen);
  EXPECT_TRUE(arrived && ReadFile(landed) == expected) << "the download lands in the new folder";

  // Two documents of erin's shared; the settings dialog's shared-users page
  // lists her once.
  ASSERT_TRUE(Share(j, 20003, W(kErin.ownFile).c_str()));
  ASSERT_TRUE(Share(j, 20003, L"plans.txt"));
  std::vector<std::wstring> users;
  ran = false;
  j.OnDialog([&](SHostDialog& d) {
    ran = true;
    // The shared users: the page fetches the box's list; the user looks
    // again until it shows.
    auto* lv = d.FindChildByName2<SMCListView>(L"setting_share_user_list_view");
    auto rows = [&] {
      auto* a = lv ? dynamic_cast<CShareUserListAdapter*>(lv->GetAdapter()) : nullptr;
      return a ? a->GetItems().size() : 0u;
    };
    for (int look = 0; look < 20 && rows() == 0; ++look) {
      t::Click(d.FindChildByID(kSettingTabBase));
      t::Click(d.FindChildByID(kSettingTabShare));
      t::PumpUntil([&] { return rows() > 0; }, 3000);
    }
    if (auto* a = lv ? dynamic_cast<CShareUserListAdapter*>(lv->GetAdapter()) : nullptr)
      for (const ShareUserItem& u : a->GetItems()) users.push_back(u.userId.GetString());
    j.Picture(&d, "settings_shared_users");
    t::Click(d.FindChildByName(L"btn_setting_cancel"));
    if (!d.IsEnded()) d.EndDialog(IDCANCEL);
  });
  ASSERT_TRUE(j.Menu(w->FindChildByName(L"btn_main_setting"), L"Settings"));
  j.OnDialog(nullptr);
  ASSERT_TRUE(ran) << "no settings dialog";
  EXPECT_EQ(users, std::vector<std::wstring>{W(kErin.user)}) << "one row for the owner of both files";
  for (const auto& b : j.Boxes())
    if (b.text != L"Share succeeded！" && b.text != L"Set the path successfully!" &&
        b.text != L"Clean local cache successfully." && b.text != L"Download completed！")
      ADD_FAILURE() << "a message box: " << N(b.text);
}

// The menu's two version dialogs: the program's version as it is built, and
// the firmware version of the box's status reply.
TEST(JOURNEY_SUITE, SoftwareAndFirmwareVersions) {
  Journey j(journey::TheRoad().Lan() ? "lan-versions" : "tunnel-versions");
  ASSERT_TRUE(j.Start());
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  // The firmware version comes with the box's status reply; the FTP and
  // Samba view asks for it.
  t::Click(Nav(w, 20009));
  ASSERT_TRUE(t::PumpUntil([&] { return !w->m_firmwareVersion.IsEmpty(); }, 60000));
  struct Case {
    const wchar_t* item;
    std::wstring shown;
    const char* picture;
  } cases[] = {
      {L"Software version", L"Software Version " + W(vt::GetVersionText()), "software_version"},
      {L"Firmware version", L"Firmware Version " + W(journey::kFirmware), "firmware_version"},
  };
  for (const Case& c : cases) {
    std::wstring shown;
    j.OnDialog([&](SHostDialog& d) {
      shown = logintest::TextOf(&d, L"version_info");
      j.Picture(&d, c.picture);
      t::Click(d.FindChildByID(IDOK));
      if (!d.IsEnded()) d.EndDialog(IDCANCEL);
    });
    ASSERT_TRUE(j.Menu(w->FindChildByName(L"btn_main_setting"), c.item)) << N(c.item);
    EXPECT_EQ(shown, c.shown);
  }
  j.OnDialog(nullptr);
  EXPECT_TRUE(IsWindowVisible(w->m_hWnd));
}

std::atomic<int> g_exitCode{-1};
void RecordExit(int code) { g_exitCode = code; }

// The update dialog from the menu's "Check for updates" against the maker's
// update server: a newer installer offered, its download refused when the
// signature does not match (nothing started, nothing left), then taken and
// started when it does; with the same version on the server, "the latest".
TEST(JOURNEY_SUITE, UpdateOfferedRefusedWhenBadlySignedThenStarted) {
  Journey j(journey::TheRoad().Lan() ? "lan-update" : "tunnel-update");
  ASSERT_TRUE(j.Start());
  MakerKey maker;
  const std::string key = j.dir() + "/maker.pem", started = j.dir() + "/started.txt";
  ASSERT_TRUE(maker.WritePublic(key));
  j.AddSettings("[update]\nhost = " + j.road().ServerAddress() + "\npublic_key = " + key +
                "\ninstall_command = /bin/sh -c 'printf %s \"$0\" > " + started + "'");
  const std::string updates = j.road().BoxDir() + "/updates", newer = NewerInstaller(1);
  std::string installer(300 * 1024 + 5, '\0');
  for (size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 13 + 3);
  fs::create_directories(updates);
  std::ofstream(updates + "/version_win") << newer << "\n";
  std::ofstream(updates + "/" + newer, std::ios::binary) << installer;
  std::ofstream(updates + "/" + newer + ".sig", std::ios::binary) << maker.Sign(installer);
  SetInstallerExitHook(&RecordExit);
  g_exitCode = -1;
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  const std::string path = std::string(GetDownloadDir()) + "/" + newer;

  // What the dialog says when offered, and after the upgrade was pressed.
  struct Seen {
    bool ran = false;
    std::wstring offered, button, after, detail;
  };
  auto check = [&](Seen* seen, const char* picture, std::function<bool(SHostDialog&)> until) {
    j.OnDialog([&j, seen, picture, until](SHostDialog& d) {
      seen->ran = true;
      seen->offered = logintest::TextOf(&d, L"version_info");
      seen->button = logintest::TextOf(&d, L"btn_ok");
      j.Picture(&d, picture);
      t::Click(d.FindChildByID(IDOK));
      if (!d.IsEnded()) {
        t::PumpUntil([&] { return until(d); }, 60000);
        seen->after = logintest::TextOf(&d, L"version_info");
        seen->detail = logintest::TextOf(&d, L"update_detail");
        j.Picture(&d, std::string(picture) + "_after");
      }
      if (!d.IsEnded()) d.EndDialog(IDCANCEL);
    });
    bool chosen = j.Menu(w->FindChildByName(L"btn_main_setting"), L"Check for updates");
    bool shown = t::PumpUntil([&] { return seen->ran; }, 60000);
    j.OnDialog(nullptr);
    return chosen && shown;
  };

  // Tampered on the way: the signature does not match.
  ASSERT_TRUE(j.Fault(R"({"update": {"tamper": true}})"));
  Seen bad;
  ASSERT_TRUE(check(&bad, "update_offered", [](SHostDialog& d) {
    return logintest::TextOf(&d, L"version_info") == L"The update failed.";
  })) << "no update dialog";
  EXPECT_EQ(bad.offered, L"Discover New Version" + W(newer));
  EXPECT_EQ(bad.button, L"upgrade");
  EXPECT_EQ(bad.after, L"The update failed.");
  EXPECT_EQ(bad.detail, L"The installer's signature is not valid.");
  EXPECT_EQ(g_exitCode.load(), -1);
  EXPECT_FALSE(fs::exists(started));
  EXPECT_FALSE(fs::exists(path)) << "a refused installer is not kept";

  // Whole: checked, started, and the program ends for the installer.
  ASSERT_TRUE(j.Fault("{}"));
  Seen good;
  ASSERT_TRUE(check(&good, "update_started", [](SHostDialog&) { return g_exitCode.load() != -1; }));
  EXPECT_EQ(good.offered, L"Discover New Version" + W(newer));
  EXPECT_EQ(g_exitCode.load(), 1);
  EXPECT_TRUE(t::PumpUntil([&] { return !ReadFile(started).empty(); }, 10000));
  EXPECT_EQ(ReadFile(started), path);
  EXPECT_EQ(ReadFile(path), installer);

  // The same version as the running one: the latest, and OK closes.
  std::ofstream(updates + "/version_win") << NewerInstaller(0) << "\n";
  Seen latest;
  ASSERT_TRUE(check(&latest, "update_latest", [](SHostDialog&) { return true; }));
  EXPECT_EQ(latest.offered, L"Currently the latest version" + W(vt::GetVersionText()));
  EXPECT_TRUE(latest.after.empty()) << "OK closed the dialog";
  SetInstallerExitHook(nullptr);
  for (const auto& b : j.Boxes()) ADD_FAILURE() << "a message box: " << N(b.text);
}

}  // namespace
