// Against the box emulator in its test network: the discovery finds the box,
// sends "check_user_login" over the LAN, requests get their replies routed to
// the main window, a long request goes through "appmessage.txt", a lying
// answer is never counted, and a box that stops answering is lost (requests
// then go to the tunnel) and found again.
//
// The box runs in its own namespace; this process moves into the program's
// namespace before any thread starts.  Needs root (ip netns), as CI runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "ZuCmd.h"
#include "boxlab.h"
#include "devcomm_support.h"
#include "test_support.h"

namespace {

bool LanFound() { return zuutilcpp_isLanDeviceFound() != 0; }

TEST(LanWithTheBox, DiscoveryRequestsLongRequestsAndLosingTheBox) {
    ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespaces";
    char tmpl[] = "/tmp/vt-devcomm-box-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string ns = "vtdc" + std::to_string(getpid() % 100000);
    vtbox::Box box;
    ASSERT_TRUE(box.Start(dir + "/box", ns, ns + "a")) << box.Error();
    ASSERT_TRUE(vtbox::EnterNetns(box.AppNetns()));

    devtest::PrivateHome home("[box]\ntrusted_certificates = " + box.Get("ca") + "\n");
    devtest::RecordingPort port;
    port.Register({ZU_WND_MAIN, ZU_WND_DEVICES_LIST}, {ZU_WND_MAIN});
    std::string mac = box.Get("mac"), room = box.Get("room");
    ASSERT_FALSE(mac.empty());
    zunet_clear_devices();
    ASSERT_EQ(zunet_add_device(room.c_str(), mac.c_str(), "ZovaBox", "alice", "alice-pass", "alice@example.com"), 0);
    zunet_set_current_index(0);
    zup2p_if_reset();
    zup2p_if_set_idevice(room.c_str(), "alice", "alice-pass", "alice@example.com");
    devtest::WriteLog tunnelWrites;

    std::string ftpPassword = box.Get("ftp.password"), ca = box.Get("ca");
    FtpEnvironment env{ftpPassword.c_str(), ca.c_str(), 21, zuutilcpp_getLanDeviceIpText,
                       [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
    ftp_set_environment(&env);

    // A lying answer (another address than its sender's) never counts.
    ASSERT_TRUE(box.Fault(R"({"discovery": {"ip": "10.77.0.99"}})"));
    zuutilcpp_start_checklocal_thread();
    // Two lying answers have been handled once the box has answered a third
    // probe (sent only after the second probe's server had ended).
    ASSERT_TRUE(zutest::WaitFor(
        [&] {
            std::string t = devtest::ReadAll(box.Get("transcript"));
            size_t n = 0;
            for (size_t p = t.find("\"kind\": \"answer\""); p != std::string::npos; p = t.find("\"kind\": \"answer\"", p + 1))
                ++n;
            return n >= 3;
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(LanFound());
    EXPECT_EQ(zuutilcpp_discovery_state().replyCount, 0);
    EXPECT_EQ(zuutilcpp_getLanDeviceIp(), "");

    // Honest answers: found at the second one, then "check_user_login" over TLS.
    ASSERT_TRUE(box.Fault("{}"));
    ASSERT_TRUE(zutest::WaitFor(LanFound, std::chrono::seconds(90)));
    EXPECT_EQ(zuutilcpp_getLanDeviceIp(), box.Get("box_ip"));
    devtest::Sent login;
    ASSERT_TRUE(port.WaitFor(WM_USER + 8, "check_user_login", std::chrono::seconds(60), &login));
    EXPECT_NE(login.text.find("success"), std::string::npos) << login.text;

    // Requests over the LAN; replies reach the main window by their keys.
    zuutilcpp_jsonStringDBPath();
    devtest::Sent db;
    ASSERT_TRUE(port.WaitFor(WM_USER + 8, "user_db_dir", std::chrono::seconds(60), &db));
    zuutilcpp_jsonStringCreateNewDir("made-by-test");
    EXPECT_TRUE(port.WaitFor(WM_USER + 8, "make_directory", std::chrono::seconds(60)));

    // Every request over the LAN, one after the other: the box's reply
    // reaches the main window as +8 (or +13 for the status reply).
    {
        const char* one[] = {"Doc/readme.txt"};
        std::string ftpPw = box.Get("ftp.password");
        struct Case {
            const char* needle;
            UINT msg;
            std::function<void()> send;
        } table[] = {
            {"set_encrypt_space_pwd", 8, [] { zuutilcpp_jsonStringPair("set_encrypt_space_pwd", "1357", nullptr, nullptr); }},
            {"login_encrypt_space", 8, [] { zuutilcpp_jsonStringMap("login_encrypt_space", "now", {{"encrypt_space_pwd", "1357"}}); }},
            {"encrypt_space_file_list", 8, [] { zuutilcpp_jsonStringMap("get_encrypt_space_files", "now", {}); }},
            {"change_encrypt_space_pwd", 8, [] { zuutilcpp_jsonStringMap("change_encrypt_space_pwd", "now",
                                                                         {{"encrypt_space_pwd", "1357"}, {"encrypt_space_new_pwd", "2468"}}); }},
            {"forget_encrypt_space_pwd", 8, [] { zuutilcpp_jsonStringMap("forget_encrypt_space_pwd", "now", {}); }},
            {"reset_encrypt_space_pwd", 8, [] { zuutilcpp_jsonStringMap("reset_encrypt_space_pwd", "now",
                                                                        {{"random_code", "000000"}, {"encrypt_space_pwd", "1111"}}); }},
            {"rename_file", 8, [] { zuutilcpp_jsonStringRenameFile("none.txt", "none2.txt", "MyFiles/Doc"); }},
            {"remove_files", 8, [&] { zuutilcpp_jsonStringFileInRecycle("MyFiles", one, 1); }},
            {"recover_files", 8, [&] { zuutilcpp_jsonStringRestoreFiles(one, 1); }},
            {"delete_files", 8, [] { const char* n[] = {"Doc/none.txt"}; zuutilcpp_jsonStringFileDeleteRecycle(n, 1); }},
            {"add_share_status", 8, [&] { zuutilcpp_jsonStringShare("MyFiles", one, 1); }},
            {"cancel_shared_status", 8, [&] { zuutilcpp_jsonStringCancelShare("MyFiles", one, 1); }},
            {"app_move_file", 8, [&] { zuutilcpp_jsonStringSpaceImgMove("MyFiles", "sda1/Ftp/alice/MyFiles", "sda1/Ftp/alice/MyFiles", one, 1); }},
            {"app_copy_file", 8, [&] { zuutilcpp_jsonStringStorageCopy("MyFiles", "sdb1", "sda1/Ftp/alice/MyFiles/Doc", one, 1); }},
            {"move_into_encrypt_space", 8, [&] { zuutilcpp_jsonStringPrivateSpaceMoveTo("", "MyFiles", one, 1); }},
            {"move_out_encrypt_space", 8, [&] { zuutilcpp_jsonStringPrivateSpaceMoveOut("", "sda1/Ftp/alice/MyFiles", one, 1); }},
            {"get_share_directory_file", 8, [] { zuutilcpp_jsonStringMap("get_share_directory_file", "now",
                                                                         {{"current_directory", "/Ftp/alice/MyFiles"}}); }},
            {"get_usb_disk_status", 8, [] { zuutilcpp_jsonStringStorageList("MyFiles"); }},
            {"get_usb_directory_file", 8, [] { zuutilcpp_jsonStringStorageFilesList("sdb1", "MyFiles"); }},
            {"download_status", 8, [] { zuutilcpp_jsonStringBTDownloadList(); }},
            {"get_download_file_result", 8, [] { zuutilcpp_jsonStringBTOverDownloadList("./"); }},
            {"update_user_database", 8, [] { zuutilcpp_updateDatebase(); }},
            {"hard_disk_space", 8, [] { zuutilcpp_jsonStringGetStorageCPU(); }},
            {"hdd_status", 13, [] { zup2p_if_get_key_status(); }},
            {"hdd_status", 13, [&] { zuutilcpp_jsonStringFTPSAMBA_Switch("1", ftpPw.c_str(), "1", "sambapw1"); }},
        };
        for (const auto& c : table) {
            SCOPED_TRACE(c.needle);
            port.Take();
            c.send();
            devtest::Sent got;
            EXPECT_TRUE(port.WaitFor(WM_USER + c.msg, c.needle, std::chrono::seconds(60), &got));
        }
    }

    // A reply too long for one message arrives as "msg_type" "file", its
    // text in nasmessage.txt on the box.
    ASSERT_TRUE(box.Fault(R"({"json": [{"match": "get_storage_info", "long_fields": 1100}]})"));
    zuutilcpp_jsonStringGetStorageCPU();
    EXPECT_TRUE(port.WaitFor(WM_USER + 8, "msg_type", std::chrono::seconds(60)));
    EXPECT_NE(devtest::ReadAll(dir + "/box/root/sda1/Ftp/DB/alice/nasmessage.txt").find("hard_disk_space"),
              std::string::npos);
    // A reply that breaks off reaches no window.
    ASSERT_TRUE(box.Fault(R"({"json": [{"match": "rename_file", "action": "partial", "bytes": 5}]})"));
    port.Take();
    zuutilcpp_jsonStringRenameFile("nothing.txt", "still-nothing.txt", "MyFiles/Doc");
    ASSERT_TRUE(zutest::WaitFor([&] { return devtest::ReadAll(box.Get("transcript")).find("still-nothing.txt") !=
                                             std::string::npos; },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(box.Fault("{}"));
    zuutilcpp_jsonStringDBPath();  // a later exchange: its reply comes, the broken one never does
    ASSERT_TRUE(port.WaitFor(WM_USER + 8, "user_db_dir", std::chrono::seconds(60)));
    for (const auto& m : port.Messages(WM_USER + 8)) EXPECT_EQ(m.text.find("rename_file"), std::string::npos);

    // A request of more than 1023 characters goes through appmessage.txt (FTP).
    std::vector<std::string> names;
    std::vector<const char*> ptrs;
    for (int i = 0; i < 40; ++i) names.push_back("Doc/a-rather-long-file-name-number-" + std::to_string(i) + ".txt");
    for (auto& n : names) ptrs.push_back(n.c_str());
    zuutilcpp_jsonStringShare("MyFiles", ptrs.data(), static_cast<int>(ptrs.size()));
    ASSERT_TRUE(port.WaitFor(WM_USER + 9, "appmessage.txt", std::chrono::seconds(60)));
    ASSERT_TRUE(zutest::WaitFor([] { return zup2p_if_file_is_done() || zup2p_if_file_is_idle(); },
                                std::chrono::seconds(60)));
    EXPECT_TRUE(zup2p_if_file_is_done());
    std::string onBox = devtest::ReadAll(dir + "/box/root/sda1/Ftp/DB/alice/appmessage.txt");
    EXPECT_NE(onBox.find("a-rather-long-file-name-number-39"), std::string::npos);
    zuutilcpp_jsonStringSendAppMessage();
    EXPECT_TRUE(port.WaitFor(WM_USER + 8, "add_share", std::chrono::seconds(60)));

    // The box stops answering: lost after a burst without answers; the
    // windows learn "alive" and requests go to the tunnel.
    port.Take();
    ASSERT_TRUE(box.Fault(R"({"discovery": {"answer": false}})"));
    ASSERT_TRUE(zutest::WaitFor([] { return !LanFound(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(zutest::WaitFor([&] { return !port.Messages(WM_USER + 1).empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(port.Messages(WM_USER + 1)[0].wParam, 1u);
    EXPECT_EQ(zup2p_if_tunnel_state(), "zup2p_cmd_alive");
    tunnelWrites.Take();
    zuutilcpp_jsonStringGetStorageCPU();
    auto w = tunnelWrites.Take();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("get_storage_info"), std::string::npos);

    // Back again: found, and "check_user_login" once more.
    port.Take();
    ASSERT_TRUE(box.Fault("{}"));
    ASSERT_TRUE(zutest::WaitFor(LanFound, std::chrono::seconds(120)));
    EXPECT_TRUE(port.WaitFor(WM_USER + 8, "check_user_login", std::chrono::seconds(60)));
    zunet_set_current_index(-1);
}

}  // namespace
