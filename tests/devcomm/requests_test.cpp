// The request builders as one table (key order, values, time stamp), the
// reply parsers on fixtures, reply-key lookup and the redacted request log.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "DeviceRequests.h"
#include "DeviceRequestsPrivate.h"
#include "FileItem.h"  // with DeviceRequests.h: one DirEntryStrings for both
#include "ZuCmd.h"
#include "devcomm_support.h"

namespace {

// Every request text passed to Capture lands here as a pair of builder name and JSON text, in call
// order. The Builders tests share it: SetUp empties it and installs Capture as the sink, a test
// calls builders, and its checks then read the texts back by index.
std::vector<std::pair<std::string, std::string>> g_captured;
// Both strings are copied, so the pointers need not stay valid after the sink call returns.
void Capture(const char* builder, const char* text) { g_captured.push_back({builder, text}); }

// One row of the table test. The call runs only when the test reaches the row, so building the
// table sends nothing.
struct BuilderCase {
    const char* name;
    std::function<void()> call;
    // Compared as a whole list, so an added, missing or moved member fails the row.
    std::vector<std::string> keys;                            // member order
    // Compared through valuestring, so list only members sent as JSON strings. Each name must also
    // stand in keys, because the looked-up member is dereferenced without a null check.
    std::vector<std::pair<std::string, std::string>> values;  // some members' values
};

// The table passes these with a count of 2, and the test expects two entries in file_list with the
// second one intact, slash and space included. Change the names, the counts and that check
// together.
const char* kNames[] = {"Video/a.mp4", "Doc/b c.txt"};

// The row name is mainly the label shown on a failure and need not equal the first key: "move_out"
// expects move_out_encrypt_space. Renaming "bt_file_delete" needs care, because the test compares
// that name to skip a check.
std::vector<BuilderCase> Cases() {
    using V = std::vector<std::pair<std::string, std::string>>;
    // The position of time_stamp is part of what is fixed here. It usually comes last, but
    // ftp_samba puts it first and key_status has none. The update_db and key_status rows start
    // with user_id instead of the request's own key.
    return {
        {"add_a_magnet", [] { zuutilcpp_jsonStringBTDownloadAddLink("magnet:?xt=1"); },
         {"add_a_magnet", "role", "user_id", "time_stamp"}, V{{"add_a_magnet", "magnet:?xt=1"}, {"role", "user"}}},
        {"add_a_seed", [] { zuutilcpp_jsonStringBTDownloadAddSeed("t.torrent", "BT"); },
         {"add_a_seed", "role", "phone_id", "user_id", "time_stamp"}, V{{"phone_id", "BT"}}},
        {"del_a_magnet", [] { zuutilcpp_jsonStringBTDownloadDelete("7"); },
         {"del_a_magnet", "role", "user_id", "time_stamp"}, V{{"del_a_magnet", "7"}}},
        {"download_status", [] { zuutilcpp_jsonStringBTDownloadList(); },
         {"download_status", "role", "user_id", "phone_id", "time_stamp"}, V{{"phone_id", "./"}}},
        {"start_download", [] { zuutilcpp_jsonStringBTDownloadStart("3"); },
         {"start_download", "role", "user_id", "time_stamp"}, V{}},
        {"pause_download", [] { zuutilcpp_jsonStringBTDownloadSuspend("3"); },
         {"pause_download", "role", "user_id", "time_stamp"}, V{}},
        {"get_download_file", [] { zuutilcpp_jsonStringBTOverDownloadList("./"); },
         {"get_download_file", "role", "user_id", "subdirectory_name", "time_stamp"}, V{{"get_download_file", "now"}}},
        {"cancel_shared", [] { zuutilcpp_jsonStringCancelShare("MyFiles", kNames, 2); },
         {"cancel_shared", "role", "user_id", "phone_id", "file_list", "time_stamp"}, V{{"cancel_shared", "true"}}},
        {"make_directory", [] { zuutilcpp_jsonStringCreateNewDir("New"); },
         {"make_directory", "role", "user_id", "current_directory", "subdirectory_name", "time_stamp"},
         V{{"current_directory", "MyFiles"}, {"subdirectory_name", "New"}}},
        {"ftp_samba", [] { zuutilcpp_jsonStringFTPSAMBA_Switch("1", "ftpsecret1", "0", "smbsecret1"); },
         {"time_stamp", "role", "user_id", "ftp_enabled", "ftp_passwd", "samba_enabled", "samba_passwd"},
         V{{"ftp_passwd", "ftpsecret1"}}},
        {"delete_files", [] { zuutilcpp_jsonStringFileDeleteRecycle(kNames, 2); },
         {"delete_files", "role", "user_id", "current_directory", "file_list", "time_stamp"}, V{{"delete_files", "string"}}},
        {"remove_files", [] { zuutilcpp_jsonStringFileInRecycle("MyFiles/Doc", kNames, 2); },
         {"remove_files", "role", "user_id", "current_directory", "file_list", "time_stamp"},
         V{{"current_directory", "MyFiles/Doc"}}},
        {"get_user_db_dir", [] { zuutilcpp_jsonStringDBPath(); },
         {"get_user_db_dir", "role", "user_id", "phone_id", "time_stamp"}, V{}},
        {"get_storage_info", [] { zuutilcpp_jsonStringGetStorageCPU(); },
         {"get_storage_info", "role", "user_id", "time_stamp"}, V{{"get_storage_info", "true"}}},
        {"move_out", [] { zuutilcpp_jsonStringPrivateSpaceMoveOut("x", "sda1/Ftp/alice/MyFiles", kNames, 2); },
         {"move_out_encrypt_space", "role", "user_id", "destination_directory", "file_list", "time_stamp"}, V{}},
        {"rename_file", [] { zuutilcpp_jsonStringRenameFile("a.txt", "b.txt", "MyFiles/Doc"); },
         {"rename_file", "role", "user_id", "current_directory", "file_name", "file_new_name", "time_stamp"},
         V{{"file_name", "a.txt"}, {"file_new_name", "b.txt"}}},
        {"recover_files", [] { zuutilcpp_jsonStringRestoreFiles(kNames, 2); },
         {"recover_files", "role", "user_id", "current_directory", "file_list", "time_stamp"}, V{}},
        {"app_msg_file", [] { zuutilcpp_jsonStringSendAppMessage(); },
         {"app_msg_file", "role", "user_id", "time_stamp"}, V{}},
        {"pair", [] { zuutilcpp_jsonStringPair("set_encrypt_space_pwd", "1234", nullptr, nullptr); },
         {"set_encrypt_space_pwd", "role", "user_id", "time_stamp"}, V{}},
        {"map", [] { zuutilcpp_jsonStringMap("change_encrypt_space_pwd", "now",
                                             {{"encrypt_space_pwd", "1234"}, {"encrypt_space_new_pwd", "5678"}}); },
         {"change_encrypt_space_pwd", "role", "user_id", "encrypt_space_pwd", "encrypt_space_new_pwd", "time_stamp"}, V{}},
        {"add_share", [] { zuutilcpp_jsonStringShare("MyFiles", kNames, 2); },
         {"add_share", "role", "user_id", "phone_id", "file_list", "time_stamp"}, V{}},
        {"app_move_file", [] { zuutilcpp_jsonStringSpaceImgMove("MyFiles", "a", "b", kNames, 2); },
         {"app_move_file", "role", "user_id", "phone_id", "current_directory", "destination_directory", "file_list",
          "time_stamp"}, V{}},
        {"move_into", [] { zuutilcpp_jsonStringPrivateSpaceMoveTo("x", "MyFiles/Image", kNames, 2); },
         {"move_into_encrypt_space", "role", "user_id", "current_directory", "file_list", "time_stamp"}, V{}},
        {"app_copy_file", [] { zuutilcpp_jsonStringStorageCopy("MyFiles", "a", "b", kNames, 2); },
         {"app_copy_file", "role", "user_id", "phone_id", "current_directory", "destination_directory", "file_list",
          "time_stamp"}, V{}},
        {"usb_dir", [] { zuutilcpp_jsonStringStorageFilesList("sdb1", "MyFiles"); },
         {"get_usb_directory_file", "role", "user_id", "phone_id", "time_stamp"}, V{{"get_usb_directory_file", "sdb1"}}},
        {"usb_disks", [] { zuutilcpp_jsonStringStorageList("MyFiles"); },
         {"get_usb_disk_status", "role", "user_id", "phone_id", "time_stamp"}, V{{"phone_id", "MyFiles"}}},
        {"update_db", [] { zuutilcpp_updateDatebase(); },
         {"user_id", "role", "update_user_database", "time_stamp"}, V{{"update_user_database", "MyFiles"}}},
        {"key_status", [] { zup2p_if_get_key_status(); }, {"user_id", "role", "idevice_key_get_status"}, V{}},
        {"bt_file_delete", [] { zuutilcpp_jsonStringDeleteBTDownloadFile("movie.mkv"); },
         {"delete_files", "role", "user_id", "current_directory", "file_list", "time_stamp"}, V{}},
    };
}

class Builders : public ::testing::Test {
protected:
    // The members home and port are already constructed when this runs. The reset comes before the
    // account is set, so each test starts from the same user, "alice", which the table test
    // expects as user_id in every row.
    void SetUp() override {
        g_captured.clear();
        zureq_set_sink(Capture);
        zup2p_if_reset();
        zup2p_if_set_idevice("ZV000001", "alice", "alice-pass", "alice@example.com");
    }
    // Takes Capture out again, so that requests built by later tests outside this fixture do not
    // reach g_captured.
    void TearDown() override { zureq_set_sink(nullptr); }
    // Declared before port, so it is constructed first and destroyed last.
    devtest::PrivateHome home;
    devtest::RecordingPort port;
};

TEST_F(Builders, EveryRequestHasItsKeyOrderAndValues) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Without this, index 0 below would still hold the first row's request and the size would
        // grow with each row.
        g_captured.clear();
        c.call();
        // Exactly one request per builder call. It must be an ASSERT, since the next line indexes
        // the vector.
        ASSERT_EQ(g_captured.size(), 1u);
        cJSON* doc = cJSON_Parse(g_captured[0].second.c_str());
        ASSERT_NE(doc, nullptr);
        std::vector<std::string> keys;
        // Walks the linked members instead of looking them up by name, because a look-up would
        // hide a change of order.
        for (cJSON* m = doc->child; m; m = m->next) keys.push_back(m->string);
        EXPECT_EQ(keys, c.keys);
        EXPECT_STREQ(cJSON_GetObjectItem(doc, "user_id")->valuestring, "alice");
        for (const auto& kv : c.values) EXPECT_STREQ(cJSON_GetObjectItem(doc, kv.first.c_str())->valuestring, kv.second.c_str());
        // Optional here because key_status sends none. A stamp missing from another row has
        // already failed the comparison with keys.
        cJSON* ts = cJSON_GetObjectItem(doc, "time_stamp");
        if (ts) {
            long long t = atoll(ts->valuestring);
            // The stamp is the current time in whole seconds, sent as a string; 5 seconds of slack
            // covers the time between building and checking.
            EXPECT_NEAR(static_cast<double>(t), static_cast<double>(time(nullptr)), 5.0);
            // atoll stops at the first character that is no digit, so "1700000000abc" would pass
            // the check above. This one demands digits only.
            EXPECT_EQ(std::string(ts->valuestring).find_first_not_of("0123456789"), std::string::npos);
        }
        cJSON* list = cJSON_GetObjectItem(doc, "file_list");
        // bt_file_delete is given one file name and not kNames, so the two-entry check does not
        // fit its list.
        if (list && std::string(c.name) != "bt_file_delete") {
            ASSERT_EQ(cJSON_GetArraySize(list), 2);
            EXPECT_STREQ(cJSON_GetArrayItem(list, 1)->valuestring, "Doc/b c.txt");
        }
        cJSON_Delete(doc);
        // Formatted print: members on their own lines, no final newline.
        EXPECT_NE(g_captured[0].second.find("\n\t\""), std::string::npos);
        EXPECT_NE(g_captured[0].second.back(), '\n');
    }
}

// Three refusals: a null key, a null value, and an empty key beside a usable value. SetUp has
// emptied g_captured, so one check at the end covers them all.
TEST_F(Builders, PairAndMapWithoutKeyOrValueSendNothing) {
    zuutilcpp_jsonStringPair(nullptr, "1", nullptr, nullptr);
    zuutilcpp_jsonStringPair("k", nullptr, nullptr, nullptr);
    zuutilcpp_jsonStringMap("", "now", {});
    EXPECT_TRUE(g_captured.empty());
}

TEST_F(Builders, RequestLogNeverCarriesASecret) {
    // Capturing must begin before the first builder call, or text printed by it would escape the
    // check.
    testing::internal::CaptureStdout();
    zuutilcpp_jsonStringFTPSAMBA_Switch("1", "ftpsecret1", "1", "smbsecret1");
    zuutilcpp_jsonStringMap("reset_encrypt_space_pwd", "now", {{"random_code", "998877"}, {"encrypt_space_pwd", "4321"}});
    zuutilcpp_jsonStringPair("set_encrypt_space_pwd", "2468", nullptr, nullptr);
    zuutilcpp_jsonStringMap("login_encrypt_space", "now", {{"encrypt_space_pwd", "1357"}});
    const std::string out = testing::internal::GetCapturedStdout();
    // The FTP/Samba setting is neither logged nor printed, not even redacted.
    auto logs = port.Logs();
    // Four requests are built but three are logged, as the FTP/Samba one leaves no log line.
    ASSERT_EQ(logs.size(), 3u);
    // Standard output joins the log lines so that the same checks run on it. It is the last
    // element, which the prefix loop further down relies on.
    logs.push_back(out);
    for (const auto& l : logs) {
        for (const char* secret : {"ftpsecret1", "smbsecret1", "998877", "4321", "2468", "1357"})
            EXPECT_EQ(l.find(secret), std::string::npos) << l;
        for (const char* mark : {"FTPSAMBA", "samba_enabled", "ftp_enabled"})
            EXPECT_EQ(l.find(mark), std::string::npos) << l;
        // The mask must be present, so a text does not pass merely because it left the value out
        // altogether.
        EXPECT_NE(l.find("***"), std::string::npos) << l;
    }
    // The bound i + 1 skips the captured output, which needs no prefix. rfind with position 0 can
    // match only at the start, so the result 0 means "begins with".
    for (size_t i = 0; i + 1 < logs.size(); ++i) EXPECT_EQ(logs[i].rfind("CMainDlg: ", 0), 0u) << logs[i];
    // What goes to the box is unchanged.
    ASSERT_EQ(g_captured.size(), 4u);
    // Index 0 is the FTP/Samba request, the first one built: its password reaches the sink in
    // clear although it is kept out of the log.
    EXPECT_NE(g_captured[0].second.find("ftpsecret1"), std::string::npos);
}

TEST_F(Builders, DeviceConfigNeverOverflowsItsBuffer) {
    char out[1024];
    // Returns 0 when the text fits and, as shown below, -1 when it does not.
    ASSERT_EQ(zup2p_if_json_device_config("Box", "admin-secret", "alice", "pw", "a@b.c", out, sizeof out), 0);
    cJSON* doc = cJSON_Parse(out);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->child->string, "role");
    EXPECT_STREQ(doc->child->valuestring, "admin");
    // Unlike most of the requests in the table, this text carries no time stamp.
    EXPECT_EQ(cJSON_GetObjectItem(doc, "time_stamp"), nullptr);
    cJSON_Delete(doc);
    std::string longName(2000, 'n');
    char small[1024];
    // Filled with a non-zero byte so that the zero found at small[0] afterwards must have been
    // written by the failing call. The 2000-character name alone exceeds the 1024 bytes.
    memset(small, 'x', sizeof small);
    EXPECT_EQ(zup2p_if_json_device_config(longName.c_str(), "a", "u", "p", "e", small, sizeof small), -1);
    EXPECT_EQ(small[0], 0);
    char three[2048];
    // Either long value alone is shorter than the 2048-byte buffer; the two together need over
    // 4000 bytes, so the total has to be what is bounded.
    EXPECT_EQ(zup2p_if_json_three_pairs("a", longName.c_str(), "b", "2", "c", longName.c_str(), three, sizeof three), -1);
    EXPECT_EQ(zup2p_if_json_three_pairs("a", "1", "b", "2", "c", "3", three, sizeof three), 0);
    // The tab after the colon is how cJSON's formatted print separates name and value.
    EXPECT_NE(std::string(three).find("\"c\":\t\"3\""), std::string::npos);
}

// --- Parsers ---

TEST(Parsers, OfflineTasksStopAtTheArraysRealSize) {
    // The reply claims 50 tasks but holds three, and the call below passes 50 as well. The parser
    // must stop at the end of the array whatever count it is told.
    const char* reply = R"({"download_status":"success","total_number":50,"items":[
        {"Torrent_ID":4,"Name":"film","Status":"Stopped","Percent":"37%","Speed":"1 KB/s","Downloaded":"3 MB","Total_Size":"9 MB"},
        {"Torrent_ID":5,"Name":"done","Status":"Seeding","Percent":"100%"},
        {"Torrent_ID":"x","Name":"名字","Percent":"5%"}]})";
    std::vector<BtTaskItem> rows;
    zuutilcpp_jsonParseBTDownloadList(reply, 50, &rows);
    // Three items give two rows: task 5, Seeding at 100%, is left out. So rows[1] below is the
    // third item, the one with the mistyped Torrent_ID.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].taskId, L"4");
    EXPECT_STREQ(rows[0].status, L"Stopped");
    EXPECT_STREQ(rows[0].totalSize, L"9 MB");
    EXPECT_STREQ(rows[0].iconSkin, L"skin_file_icon_s_videotype");
    EXPECT_STREQ(rows[1].taskId, L"0");  // a mistyped member reads as 0
    EXPECT_STREQ(rows[1].name, L"名字");
    rows.clear();
    // The count still matters when it is the smaller bound: 1 against an array of three gives one
    // row.
    zuutilcpp_jsonParseBTDownloadList(reply, 1, &rows);
    EXPECT_EQ(rows.size(), 1u);
}

TEST(Parsers, MalformedRepliesGiveNoRows) {
    // The first three do not parse. The others are valid JSON of the wrong shape: an array at the
    // top, items as an object, file_list as a string.
    for (const char* bad : {"", "{", "not json", "[1,2]", R"({"items":{"a":1}})", R"({"file_list":"x"})"}) {
        SCOPED_TRACE(bad);
        std::vector<BtTaskItem> rows;
        zuutilcpp_jsonParseBTDownloadList(bad, 10, &rows);
        zuutilcpp_jsonParseBTOverDownloadList(bad, &rows);
        EXPECT_TRUE(rows.empty());
        std::vector<DirEntryStrings> entries;
        zuutilcpp_jsonParseStorageFilesList(bad, &entries);
        EXPECT_TRUE(entries.empty());
        // The preset text shows that a bad reply leaves the caller's buffer untouched, not merely
        // emptied.
        char disk[1024] = "keep";
        zuutilcpp_jsonParseStorageList(bad, disk, sizeof disk);
        EXPECT_STREQ(disk, "keep");
    }
    // A null reply with a null list must simply return; getting past this line is the whole check.
    zuutilcpp_jsonParseBTDownloadList(nullptr, 3, nullptr);
}

TEST(Parsers, FinishedDownloadsDropTorrentFilesButKeepFolders) {
    const char* reply = R"({"get_download_file_result":"success","file_list":[
        {"file_name":"a.mkv","is_directory":0},{"file_name":"b.torrent","is_directory":0},
        {"file_name":"c.torrent","is_directory":1}]})";
    std::vector<BtTaskItem> rows;
    zuutilcpp_jsonParseBTOverDownloadList(reply, &rows);
    // b.torrent is dropped as a file, while c.torrent stays because is_directory is 1. The name's
    // ending alone does not decide.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].name, L"a.mkv");
    EXPECT_TRUE(rows[0].folderMark.IsEmpty());
    EXPECT_STREQ(rows[1].name, L"c.torrent");
    EXPECT_STREQ(rows[1].iconSkin, L"skin_file_icon_s_foldertype");
    // The length is checked first because GetAt(0) needs a character to read. The mark is one
    // character of value 1, and it is empty for a plain file.
    ASSERT_EQ(rows[1].folderMark.GetLength(), 1);
    EXPECT_EQ(rows[1].folderMark.GetAt(0), 1);
    // The reply holds neither percent nor status; the parser fills in fixed values for finished
    // downloads.
    EXPECT_STREQ(rows[1].percent, L"100%");
    EXPECT_STREQ(rows[1].status, L"DIR_MP4_OVER");
}

TEST(Parsers, UsbEntriesAndDisks) {
    // The key is_direcroey is spelled this way in the replies the parser reads. Correcting it here
    // would leave the directory mark unset and fail the checks below.
    const char* reply = R"({"current_directory":"sdb1/photos","usb_file_list":[
        {"file_name":"x","is_direcroey":1},{"file_name":"y.jpg","is_direcroey":0}]})";
    std::vector<DirEntryStrings> entries;
    zuutilcpp_jsonParseStorageFilesList(reply, &entries);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[0].isDirectory.GetLength(), 1);
    EXPECT_EQ(entries[0].isDirectory.GetAt(0), 1);  // the character U+0001, not "1"
    // Taken from current_directory at the top of the reply, as the entries themselves name no
    // folder.
    EXPECT_STREQ(entries[0].folder, L"sdb1/photos");
    EXPECT_STREQ(entries[1].fileName, L"y.jpg");
    EXPECT_STREQ(entries[1].iconSkin, L"SKIN_FILE_ICON_S_FOLDER");

    char disk[1024] = "";
    zuutilcpp_jsonParseStorageList(R"({"usb_disk_list":[{"usb_sys_name":"sdb1"},{"usb_sys_name":"sdc1"}]})", disk,
                                   sizeof disk);
    // Two disks are listed and the first one's name is reported.
    EXPECT_STREQ(disk, "sdb1");
    disk[0] = 0;
    zuutilcpp_jsonParseStorageList(R"({"usb_disk_list":[]})", disk, sizeof disk);
    EXPECT_STREQ(disk, "");
    // An oversized name is cut to the buffer, on a character boundary.
    std::string big = R"({"usb_disk_list":[{"usb_sys_name":")" + std::string(5000, 'd') + "é\"}]}";
    char small[16];
    zuutilcpp_jsonParseStorageList(big.c_str(), small, sizeof small);
    // The 16-byte buffer takes 15 of the 5000 letters plus the terminating zero.
    EXPECT_EQ(strlen(small), 15u);
}

TEST(Accessors, StringsAreCutAndMissingMembersAreEmpty) {
    cJSON* doc = zup2p_if_json_parse(R"({"a":"héllo","n":7,"s":"x"})");
    ASSERT_NE(doc, nullptr);
    // Room for two bytes and the terminator. "h" takes one byte and "é" two in UTF-8, so adding it
    // would need four bytes with the terminator; the cut falls back to "h".
    char buf[3];
    EXPECT_STREQ(zup2p_if_json_get_string(doc, "a", buf, sizeof buf), "h");  // "é" is not split
    char b2[8];
    // A missing member reads as an empty string, not as null, so callers can use the result
    // directly.
    EXPECT_STREQ(zup2p_if_json_get_string(doc, "none", b2, sizeof b2), "");
    EXPECT_EQ(zup2p_if_json_get_int(doc, "n"), 7);
    // A string member and a missing one both read as 0, so the result cannot be told from a real
    // 0.
    EXPECT_EQ(zup2p_if_json_get_int(doc, "s"), 0);
    EXPECT_EQ(zup2p_if_json_get_int(doc, "none"), 0);
    cJSON_Delete(doc);
}

TEST(ReplyKeys, OnlyMembersCountNeverTextInsideAValue) {
    struct Case {
        const char* reply;
        // Null means that no known key may be found in the reply.
        const char* key;
    } cases[] = {
        {R"({"rename_file":"success","file_name":"check_user_login.txt"})", "rename_file"},
        {R"({"name":"check_user_login","x":1})", nullptr},
        {R"({"msg_type":"file","check_user_login":"success"})", "msg_type"},
        {R"(["check_user_login"])", nullptr},
        {R"({"inner":{"check_user_login":"success"}})", nullptr},
        {"check_user_login", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Only direct members of the top object count. In the first row the text
        // check_user_login.txt is a value, and in the fifth the key sits one level down, so
        // neither is taken for a reply key.
        const char* k = zureply_first_member(c.reply, kZuReplyKeys, 27);
        if (c.key)
            EXPECT_STREQ(k, c.key);
        else
            EXPECT_EQ(k, nullptr);
    }
}

TEST(Redaction, NestedAndUnparsableTexts) {
    // The returned text belongs to the caller and is released with free. One secret is nested and
    // one is at the top, to show that both depths are masked.
    char* r = zureq_redact(R"({"a":{"user_passwd":"pw1"},"samba_passwd":"pw2","ok":"v"})");
    EXPECT_EQ(std::string(r).find("pw1"), std::string::npos);
    EXPECT_EQ(std::string(r).find("pw2"), std::string::npos);
    EXPECT_NE(std::string(r).find("\"v\""), std::string::npos);
    free(r);
    // This text cannot be parsed as JSON, so no member can be masked by its key, yet the password
    // must still not appear in the result.
    r = zureq_redact(R"({"user_passwd":"pw1", broken)");
    EXPECT_EQ(std::string(r).find("pw1"), std::string::npos);
    free(r);
}

// A secret key hides its whole value, whatever its type: a list or an object
// under it is not walked for further keys but replaced as one.
TEST(Redaction, SecretValueOfAnyType) {
    struct Row {
        const char* text;
        // The expected result as JSON. It is compared by content, so its spacing does not matter.
        const char* shown;
    } rows[] = {
        {R"({"user_passwd":["pw1"]})", R"({"user_passwd":"***"})"},
        {R"({"admin_pwd":{"value":"pw1","x":1}})", R"({"admin_pwd":"***"})"},
        {R"({"password":[{"k":"pw1"},["pw2"]],"ok":"v"})", R"({"password":"***","ok":"v"})"},
        {R"({"random_code":998877})", R"({"random_code":"***"})"},
        {R"({"samba_passwd":true,"encrypt_space_pwd":null})", R"({"samba_passwd":"***","encrypt_space_pwd":"***"})"},
        {R"([{"ftp_passwd":["pw1"]},"plain"])", R"([{"ftp_passwd":"***"},"plain"])"},
        {R"({"list":["user_passwd","pw1"]})", R"({"list":["user_passwd","pw1"]})"},  // a value, not a key
    };
    for (const Row& row : rows) {
        char* r = zureq_redact(row.text);
        cJSON* got = cJSON_Parse(r);
        cJSON* want = cJSON_Parse(row.shown);
        // Both texts are parsed and compared as trees, with key case respected by the last
        // argument. The null tests make an unparsable result fail the row.
        EXPECT_TRUE(got && want && cJSON_Compare(got, want, 1)) << row.text << " -> " << r;
        cJSON_Delete(got);
        cJSON_Delete(want);
        // Freed last, because the failure message above prints r.
        free(r);
    }
}

}  // namespace
