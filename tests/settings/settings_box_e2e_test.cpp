// Against the box emulator in its test network, as a user would: the
// download folder is chosen and the next download lands there, the settings
// dialog shows who shares files (shared.db fetched over FTPS from the
// file-list model's box path), the firmware version of the box's status
// reply, and the FTP/Samba page switches the box's services and sets their
// passwords (a refused password, a reply the box fails, the waiting pane,
// the box's values afterwards).
//
// The page lives in a stand-in main window that receives the status reply
// as the real one does (WM_USER+13 through the window port, copied and
// posted before it is handled).  The maker's update server beside the box
// serves the update check and the installer (held, tampered on demand).
// Needs root (ip netns), as CI runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <filesystem>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "FtpJob.h"
#include "FtpLib.h"
#include "FtpSambaSettings.h"
#include "LanRouting.h"
#include "MainCheckUpdateDlg.h"
#include "MakerKey.h"
#include "MainSettingDlg.h"
#include "MainVersionDlg.h"
#include "PageHost.h"
#include "STestHarness.h"
#include "ShareUserListAdapter.h"
#include "UpdateCheck.h"
#include "Utils.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"
#include "boxlab.h"
#include "devcomm_support.h"
#include "soui.h"
#include "test_support.h"
#include "win32_sys.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

// src/DeviceRequests.h's status request (that header cannot stand beside
// src/FileItem.h while both define DirEntryStrings).
void zup2p_if_get_key_status();

namespace {

void Shot(SHostWnd* host, const char* name) {
    if (const char* d = getenv("VT_SHOT_DIR")) t::SavePng(host, (std::string(d) + "/" + name + ".png").c_str());
}

std::wstring Text(SWindow* root, const wchar_t* name) {
    SWindow* w = root->FindChildByName(name);
    return w ? std::wstring(w->GetWindowText(TRUE).GetString()) : L"<missing>";
}

// The main window's part in this journey: the page, its buttons and timer
// 10, the status reply (copied, posted, then handed to the page) and the
// firmware version it keeps.
struct MainStandIn : FtpSambaPageHost {
    std::string firmware;
    std::vector<std::string> replies;
    int statusReplies = 0;
    void OnTimer(UINT_PTR id) {
        if (id == CFtpSambaSettings::kStatusTimerId && zup2p_if_is_alive()) {
            zup2p_if_get_key_status();
            page.OnStatusAsked();
            KillTimer(id);
        }
    }
    LRESULT OnStatus(UINT, WPARAM wp, LPARAM) {
        char* text = reinterpret_cast<char*>(wp);
        replies.push_back(text ? text : "");
        delete[] text;
        PostMessageW(WM_USER + 200, 0, 0);
        return 0;
    }
    LRESULT OnStatusPosted(UINT, WPARAM, LPARAM) {
        if (replies.empty()) return 0;
        std::string text = replies.front();
        replies.erase(replies.begin());
        size_t fw = text.find("\"fw_version\"");
        if (firmware.empty() && fw != std::string::npos) {
            size_t q1 = text.find('"', text.find(':', fw) + 1), q2 = text.find('"', q1 + 1);
            firmware = text.substr(q1 + 1, q2 - q1 - 1);
        }
        page.OnReceiveFtpSambaParam(text.c_str());
        ++statusReplies;
        return 0;
    }
    // WM_USER+21 of the update check: the name is kept; the window that
    // claims the offer posts itself and runs the dialog from there.
    LRESULT OnNewVersion(UINT, WPARAM wp, LPARAM lp) {
        ++newVersionNotices;
        if (CheckUpdateOfferClaim(m_hWnd, reinterpret_cast<const char*>(wp), lp)) PostMessageW(WM_USER + 201, 0, 0);
        return 0;
    }
    LRESULT OnOffer(UINT, WPARAM, LPARAM) {
        ++offers;
        RunCheckUpdateDlg(m_hWnd);
        return 0;
    }
    int newVersionNotices = 0, offers = 0;
    BEGIN_MSG_MAP_EX(MainStandIn)
        MESSAGE_HANDLER_EX(WM_USER + 21, OnNewVersion)
        MESSAGE_HANDLER_EX(WM_USER + 201, OnOffer)
        MESSAGE_HANDLER_EX(WM_USER + 13, OnStatus)
        MESSAGE_HANDLER_EX(WM_USER + 200, OnStatusPosted)
        MSG_WM_TIMER(OnTimer)
        CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
};
MainStandIn* g_main = nullptr;
MainStandIn* g_login = nullptr;

struct Box {
    std::wstring text;
};

using Signer = MakerKey;

std::atomic<int> g_exitCode{-1};
void RecordExit(int code) { g_exitCode = code; }

// Runs `body` with every message box recorded and closed.
std::vector<Box> Boxes(const std::function<void()>& body) {
    std::vector<Box> boxes;
    SetModalHook([&](SHostDialog& d) {
        if (!d.FindChildByName(L"msgtext")) return;
        boxes.push_back({Text(&d, L"msgtext")});
        d.EndDialog(IDOK);
    });
    body();
    SetModalHook(nullptr);
    return boxes;
}

TEST(SettingsWithTheBox, FoldersSharedUsersVersionsAndTheBoxServices) {
    ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespaces";
    char tmpl[] = "/tmp/vt-settings-box-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string ns = "vtst" + std::to_string(getpid() % 100000);
    vtbox::Box box;
    devtest::WriteAll(dir + "/config.json", R"({"services": ["discovery", "json", "ftp", "http", "update"]})");
    ASSERT_TRUE(box.Start(dir + "/box", ns, ns + "a", dir + "/config.json")) << box.Error();
    ASSERT_TRUE(vtbox::EnterNetns(box.AppNetns()));

    devtest::PrivateHome home("[box]\ntrusted_certificates = " + box.Get("ca") + "\n[ftp]\npassword = " +
                              box.Get("ftp.password") + "\n");
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    t::StartApp(uires.c_str(), "en");
    ::SetLanguage(2);
    InstallZuWindowPort();
    ZuWindowPortSetHost(ZU_WND_MAIN, [] { return static_cast<SHostWnd*>(g_main); });

    zunet_clear_devices();
    ASSERT_EQ(zunet_add_device(box.Get("room").c_str(), box.Get("mac").c_str(), "ZovaBox", "alice", "alice-pass",
                               "alice@example.com"), 0);
    zunet_set_current_index(0);
    zup2p_if_reset();
    zup2p_if_set_idevice(box.Get("room").c_str(), "alice", "alice-pass", "alice@example.com");
    std::string ftpPassword = box.Get("ftp.password"), ca = box.Get("ca");
    FtpEnvironment env{ftpPassword.c_str(), ca.c_str(), 21, zuutilcpp_getLanDeviceIpText,
                       [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
    ftp_set_environment(&env);
    zuutilcpp_start_checklocal_thread();
    ASSERT_TRUE(t::PumpUntil([] { return zuutilcpp_isLanDeviceFound() != 0; }, 120000));

    // 1. The download folder: chosen in the dialog, and the next download
    //    goes there.
    std::string folder = home.root + "/Chosen downloads";
    std::vector<Box> boxes;
    SetModalHook([&](SHostDialog& d) {
        if (d.FindChildByName(L"msgtext")) {
            boxes.push_back({Text(&d, L"msgtext")});
            d.EndDialog(IDOK);
            return;
        }
        d.FindChildByName(L"edit_setting_base_download_path")->SetWindowTextW(CharToCStringW(folder.c_str(), 1));
        t::Click(d.FindChildByName(L"btn_setting_ok"));
        d.EndDialog(IDOK);
    });
    RunMainSettingDlg(nullptr);
    SetModalHook(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Set the path successfully!");
    // The worker frees the job with free(): a zero-filled malloc'ed block.
    auto* job = static_cast<FtpTransferJob*>(calloc(1, sizeof(FtpTransferJob)));
    snprintf(job->remote, sizeof job->remote, "/sda1/Ftp/alice/MyFiles/Doc/notes.txt");
    snprintf(job->local, sizeof job->local, "%s/notes.txt", GetDownloadDir());
    ASSERT_EQ(zuutilcpp_start_ftpThread(job), 1);
    ASSERT_TRUE(t::PumpUntil([&] { return fs::exists(folder + "/notes.txt") && zup2p_if_file_is_done(); }, 60000));
    EXPECT_EQ(devtest::ReadAll(folder + "/notes.txt"), "shopping list\n");

    // 2. Who shares files: the first showing starts the fetch (no local copy
    //    yet), the next one lists the owners of the fetched copy.
    std::string local = std::string(GetCacheDir()) + "/shared.db";
    fs::remove(local);
    std::vector<std::wstring> users;
    SetModalHook([&](SHostDialog& d) {
        t::Click(d.FindChildByID(kSettingTabShare));
        ASSERT_TRUE(t::PumpUntil([&] { return fs::exists(local) && zup2p_if_file_is_done(); }, 60000));
        t::Click(d.FindChildByID(kSettingTabBase));
        t::Click(d.FindChildByID(kSettingTabShare));
        ASSERT_TRUE(t::PumpUntil([&] { return !zup2p_if_file_is_busy(); }, 60000));
        t::Pump();
        Shot(&d, "e2e_shared_users");
        auto* lv = d.FindChildByName2<SMCListView>(L"setting_share_user_list_view");
        if (auto* a = dynamic_cast<CShareUserListAdapter*>(lv->GetAdapter()))
            for (const auto& u : a->GetItems()) users.push_back(u.userId.GetString());
        d.EndDialog(IDOK);
    });
    RunMainSettingDlg(nullptr);
    SetModalHook(nullptr);
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::wstring>{L"alice", L"bob"}));
    // The box's FTP server logged the fetch (its log reaches the transcript
    // a moment later).
    EXPECT_TRUE(t::PumpUntil([&] {
        std::istringstream transcript(devtest::ReadAll(box.Get("transcript")));
        for (std::string l; std::getline(transcript, l);)
            if (l.find("shared.db") != std::string::npos && l.find("\"ftp\"") != std::string::npos) return true;
        return false;
    }, 30000)) << "shared.db came over FTP";

    // 3. The page: the status reply fills it; the firmware version is kept.
    t::AddResource(L"LAYOUT", L"XML_TEST_MAIN", FtpSambaHostLayout());
    auto main = t::ShowHost<MainStandIn>(L"LAYOUT:XML_TEST_MAIN");
    ASSERT_TRUE(main);
    g_main = main.get();
    ASSERT_TRUE(main->page.BuildPage(main->FindChildByName2<STabCtrl>(L"tab_file")->GetItem(1)));
    main->page.SetMainDlg(main.get());
    zup2p_if_get_key_status();
    main->page.SelectFileTab();
    ASSERT_TRUE(t::PumpUntil([&] { return main->statusReplies >= 1; }, 60000));
    EXPECT_EQ(Text(main.get(), L"txt_tool_ftp_lan"), L"ftp://" + std::wstring(CharToCStringW(box.Get("box_ip").c_str(), 1)));
    EXPECT_EQ(Text(main.get(), L"txt_tool_smaba_account"), L"alice");
    EXPECT_EQ(main->page.FtpEnabled(), 1);
    std::wstring fwShown;
    SetModalHook([&](SHostDialog& d) {
        fwShown = Text(&d, L"version_info");
        d.EndDialog(IDOK);
    });
    RunMainVersionDlg(nullptr, 0, CharToCStringW(main->firmware.c_str(), 1));
    SetModalHook(nullptr);
    EXPECT_EQ(fwShown, L"Firmware Version ZV-1.2.3");

    // A refused password: its message, nothing reaches the box.
    t::Click(main->FindChildByName(L"btn_tool_ftp"));
    main->FindChildByName(L"edit_tool_ftp_password")->SetWindowTextW(L"short");
    main->FindChildByName(L"edit_tool_smaba_password")->SetWindowTextW(L"Samba2026");
    boxes = Boxes([&] { t::Click(main->FindChildByName(L"btn_ftp_apply")); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"FTP password length cannot be less than 6!");

    // A reply the box fails: the page keeps the box's last values.
    ASSERT_TRUE(box.Fault(R"({"json": [{"match": "ftp_samba_switch", "reply": {"hdd_status": "fail"}}]})"));
    main->FindChildByName(L"edit_tool_ftp_password")->SetWindowTextW(L"Ftp2026x");
    int before = main->statusReplies;
    boxes = Boxes([&] {
        t::Click(main->FindChildByName(L"btn_ftp_apply"));
        EXPECT_TRUE(main->FindChildByName(L"window_navi_wait")->IsVisible(FALSE));
        ASSERT_TRUE(t::PumpUntil([&] { return main->statusReplies > before && main->page.PendingNotice().IsEmpty(); },
                                 60000));
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"The box did not confirm the FTP and Samba settings.");
    EXPECT_EQ(main->page.FtpEnabled(), 1);
    EXPECT_EQ(main->page.SambaEnabled(), 1);
    EXPECT_EQ(Text(main.get(), L"txt_tool_ftp_lan"), L"ftp://" + std::wstring(CharToCStringW(box.Get("box_ip").c_str(), 1)));
    EXPECT_EQ(Text(main.get(), L"edit_tool_ftp_password"), L"Ftp2026x") << "what the user typed stays";

    // Samba off with new passwords: the box takes them and says so.
    ASSERT_TRUE(box.Fault("{}"));
    t::Click(main->FindChildByName(L"btn_smaba_switch"));
    main->FindChildByName(L"edit_tool_ftp_password")->SetWindowTextW(L"Ftp2026x");
    main->FindChildByName(L"edit_tool_smaba_password")->SetWindowTextW(L"Samba2026");
    before = main->statusReplies;
    boxes = Boxes([&] {
        t::Click(main->FindChildByName(L"btn_smaba_apply"));
        Shot(main.get(), "e2e_ftpsamba_waiting");
        ASSERT_TRUE(t::PumpUntil([&] { return main->statusReplies > before && main->page.PendingNotice().IsEmpty(); },
                                 60000));
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Configuration successful!\n\n");
    EXPECT_EQ(main->page.SambaEnabled(), 0);
    EXPECT_EQ(Text(main.get(), L"edit_tool_smaba_password"), L"Samba2026");
    Shot(main.get(), "e2e_ftpsamba_done");
    // Timer 10 asks the box again; its reply still shows the new values.
    before = main->statusReplies;
    t::FireTimer(main.get(), CFtpSambaSettings::kStatusTimerId);
    ASSERT_TRUE(t::PumpUntil([&] { return main->statusReplies > before; }, 60000));
    EXPECT_EQ(main->page.SambaEnabled(), 0);
    EXPECT_EQ(Text(main.get(), L"edit_tool_ftp_password"), L"Ftp2026x");

    main->page.OnSignOut();

    // 4. The update: the check finds a newer installer on the update server;
    //    the hidden login window keeps the name, the visible main window
    //    offers the dialog; the download is held a while, then checked and
    //    started.  A tampered installer is refused; an equal version is
    //    "the latest".
    Signer signer;
    std::string key = home.root + "/maker.pem", started = home.root + "/started.txt";
    ASSERT_TRUE(signer.WritePublic(key));
    home.WriteSettings("[box]\ntrusted_certificates = " + ca + "\n[ftp]\npassword = " + ftpPassword +
                       "\n[update]\nhost = " + box.Get("box_ip") + "\npublic_key = " + key +
                       "\ninstall_command = /bin/sh -c 'printf %s \"$0\" > " + started + "'\n");
    std::string newer = NewerInstaller(1), updates = box.Get("updates");
    std::string installer(200 * 1024 + 3, '\0');
    for (size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7 + 1);
    devtest::WriteAll(updates + "/version_win", newer + "\n");
    devtest::WriteAll(updates + "/" + newer, installer);
    devtest::WriteAll(updates + "/" + newer + ".sig", signer.Sign(installer));
    auto login = t::ShowHost<MainStandIn>(L"LAYOUT:XML_TEST_MAIN");
    login->ShowWindow(SW_HIDE);
    g_login = login.get();
    ZuWindowPortSetHost(ZU_WND_LOGIN, [] { return static_cast<SHostWnd*>(g_login); });
    SetInstallerExitHook(&RecordExit);

    ASSERT_TRUE(box.Fault(R"({"update": {"hold_after": 65536}})"));
    std::wstring offered, finished;
    SetModalHook([&](SHostDialog& d) {
        offered = Text(&d, L"version_info");
        t::Click(d.FindChildByID(IDOK));
        auto* prog = d.FindChildByName2<SProgress>(L"prog_test");
        ASSERT_TRUE(t::PumpUntil([&] { return prog->GetValue() > 0; }, 60000));
        Shot(&d, "e2e_update_downloading");
        ASSERT_TRUE(box.Fault("{}"));
        ASSERT_TRUE(t::PumpUntil([&] { return g_exitCode.load() != -1; }, 60000));
        d.EndDialog(IDCANCEL);
    });
    zuutilcpp_start_check_update();
    ASSERT_TRUE(t::PumpUntil([&] { return main->offers == 1 && g_exitCode.load() != -1; }, 60000));
    SetModalHook(nullptr);
    EXPECT_EQ(login->newVersionNotices, 1);
    EXPECT_EQ(login->offers, 0);
    EXPECT_EQ(offered, L"Discover New Version" + std::wstring(CharToCStringW(newer.c_str(), 1)));
    EXPECT_EQ(g_exitCode.load(), 1);
    std::string path = std::string(GetDownloadDir()) + "/" + newer;
    ASSERT_TRUE(t::PumpUntil([&] { return !devtest::ReadAll(started).empty(); }, 10000));
    EXPECT_EQ(devtest::ReadAll(started), path);
    EXPECT_EQ(devtest::ReadAll(path), installer);

    // Tampered on the way: refused, nothing started.
    fs::remove(started);
    fs::remove(path);
    g_exitCode = -1;
    ASSERT_TRUE(box.Fault(R"({"update": {"tamper": true}})"));
    SetModalHook([&](SHostDialog& d) {
        t::Click(d.FindChildByID(IDOK));
        ASSERT_TRUE(t::PumpUntil([&] { return Text(&d, L"version_info") == L"The update failed."; }, 60000));
        finished = Text(&d, L"update_detail");
        d.EndDialog(IDCANCEL);
    });
    zuutilcpp_start_check_update();
    ASSERT_TRUE(t::PumpUntil([&] { return main->offers == 2; }, 60000));
    SetModalHook(nullptr);
    EXPECT_EQ(finished, L"The installer's signature is not valid.");
    EXPECT_EQ(g_exitCode.load(), -1);
    EXPECT_FALSE(fs::exists(started));
    EXPECT_FALSE(fs::exists(path));

    // The same version as the running one: the latest, only for the main window.
    ASSERT_TRUE(box.Fault("{}"));
    devtest::WriteAll(updates + "/version_win", NewerInstaller(0) + "\n");
    SetModalHook([&](SHostDialog& d) {
        finished = Text(&d, L"version_info");
        t::Click(d.FindChildByID(IDOK));
    });
    zuutilcpp_start_check_update();
    ASSERT_TRUE(t::PumpUntil([&] { return main->offers == 3; }, 60000));
    SetModalHook(nullptr);
    EXPECT_EQ(finished, L"Currently the latest version" + std::wstring(GetAppFileVersion().GetString()));
    EXPECT_EQ(login->newVersionNotices, 2);

    SetInstallerExitHook(nullptr);
    g_login = nullptr;
    ZuWindowPortSetHost(ZU_WND_LOGIN, nullptr);
    g_main = nullptr;
    ZuWindowPortSetHost(ZU_WND_MAIN, nullptr);
    zunet_set_current_index(-1);
}

}  // namespace
