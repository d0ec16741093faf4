// The device registry file: round trip per user, the 21st box, damaged
// files, user names that would leave the configuration folder, and the
// indexes after a removal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "devcomm_support.h"

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override { zunet_clear_devices(); }
    std::string File(const std::string& user) { return std::string(GetConfigDir()) + "/" + user + "/vostrel.cfg"; }
    void Add(int i, const char* user = "alice") {
        std::string mac = "MAC" + std::to_string(i), room = "ROOM" + std::to_string(i);
        ASSERT_EQ(zunet_add_device(room.c_str(), mac.c_str(), ("Box " + std::to_string(i)).c_str(), user, "pw",
                                   "a@example.com"),
                  0);
    }
    devtest::PrivateHome home;
};

TEST_F(Registry, RoundTripPerUserWithTheSignInPassword) {
    for (int i = 0; i < 3; ++i) Add(i);
    std::string stored = devtest::ReadAll(File("alice"));
    char plain[4096];
    zunet_base64_decode(plain, sizeof plain, stored.c_str(), stored.size());
    EXPECT_STREQ(plain, "MAC0|Box 0|ROOM0|alice||a@example.com\nMAC1|Box 1|ROOM1|alice||a@example.com\n"
                        "MAC2|Box 2|ROOM2|alice||a@example.com\n");  // the password is never stored
    zunet_load_devices("alice", "new-login-pw");
    ASSERT_EQ(zunet_device_count(), 3);
    DeviceRecord r;
    ASSERT_TRUE(zunet_get_device(2, &r));
    EXPECT_STREQ(r.mac, "MAC2");
    EXPECT_STREQ(r.roomId, "ROOM2");
    EXPECT_STREQ(r.password, "new-login-pw");
    zunet_load_devices("bob", "x");  // another user's registry is his own
    EXPECT_TRUE(zunet_is_empty());
}

TEST_F(Registry, SameMacReplacesInPlaceAndA21stBoxIsRefused) {
    for (int i = 0; i < kMaxDevices; ++i) Add(i);
    EXPECT_EQ(zunet_add_device("R", "MAC99", "New", "alice", "pw", "e"), -1);
    EXPECT_EQ(zunet_add_device("ROOMX", "MAC5", "Renamed", "alice", "pw", "e"), 0);
    DeviceRecord r;
    ASSERT_TRUE(zunet_get_device(5, &r));
    EXPECT_STREQ(r.deviceName, "Renamed");
    EXPECT_EQ(zunet_add_device("R", "M", "", "alice", "pw", "e"), -1);
    // Twenty full-width records still load whole (a fresh registry: the
    // file goes too, since a store before a load keeps the file's boxes).
    zunet_clear_devices();
    unlink(File("alice").c_str());
    std::string f(255, 'f');
    for (int i = 0; i < kMaxDevices; ++i)
        ASSERT_EQ(zunet_add_device((f.substr(3) + std::to_string(100 + i)).c_str(), (f.substr(3) + std::to_string(100 + i)).c_str(),
                                   f.c_str(), "alice", "pw", f.c_str()),
                  0);
    zunet_load_devices("alice", "pw");
    EXPECT_EQ(zunet_device_count(), kMaxDevices);
}

TEST_F(Registry, DamagedFilesKeepWhatWasReadBefore) {
    for (int i = 0; i < 2; ++i) Add(i);
    std::string good = devtest::ReadAll(File("alice"));
    struct Case {
        const char* name;
        std::string content;
        int records;
    } cases[] = {
        {"empty marker", "0", 0},
        {"not base64", std::string(40, '!'), 0},
        {"cut in the middle", good.substr(0, good.size() / 2 + 3), 1},
        {"garbage after", good + "@@@@", 2},
        {"binary", std::string("\x01\x02\xff\xfe", 4) + std::string(30, 'A'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devtest::WriteAll(File("alice"), c.content);
        zunet_load_devices("alice", "pw");
        EXPECT_EQ(zunet_device_count(), c.records);
    }
    // A NUL where a field begins: the records before it are kept, that one
    // and the rest are damage.
    const std::string nul = std::string("MAC0|Box 0|ROOM0|alice||a@example.com\nMAC1|Box 1|ROOM1|alice||") + '\0' +
                            "x@example.com\nMAC2|Box 2|ROOM2|alice||a@example.com\n";
    char* damaged = zunet_base64_encode(reinterpret_cast<const unsigned char*>(nul.data()), nul.size());
    devtest::WriteAll(File("alice"), damaged);
    free(damaged);
    zunet_load_devices("alice", "pw");
    EXPECT_EQ(zunet_device_count(), 1);
    char* enc = zunet_base64_encode(reinterpret_cast<const unsigned char*>("MAC|name|room|user|pw-field-no-email"), 36);
    devtest::WriteAll(File("alice"), enc);
    free(enc);
    zunet_load_devices("alice", "pw");
    EXPECT_EQ(zunet_device_count(), 0);
}

TEST_F(Registry, UserNamesNeverLeaveTheConfigFolder) {
    Add(0, "alice");
    for (const char* bad : {"..", ".", "../alice", "a/b", "a\\b", ""}) {
        SCOPED_TRACE(bad);
        char path[1024];
        EXPECT_FALSE(zunet_registry_path(bad, path, sizeof path));
        zunet_save_devices(bad);
        zunet_load_devices(bad, "pw");
        EXPECT_TRUE(zunet_is_empty());
        Add(0, "alice");
    }
    struct stat st;
    EXPECT_NE(stat((std::string(GetConfigDir()) + "/../vostrel.cfg").c_str(), &st), 0);
}

TEST_F(Registry, RemovalKeepsTheIndexesOnTheirRecords) {
    for (int i = 0; i < 4; ++i) Add(i);
    zunet_set_current_index(2);
    zunet_set_selected_index(0);
    zunet_remove_device(0, "alice");
    EXPECT_EQ(zunet_device_count(), 3);
    EXPECT_EQ(zunet_get_current_index(), 1);
    EXPECT_STREQ(zunet_get_current_device().mac, "MAC2");
    EXPECT_EQ(zunet_get_selected_index(), -1);  // its record is gone
    zunet_set_selected_index(2);
    zunet_remove_device(1, "alice");
    EXPECT_EQ(zunet_get_current_index(), -1);
    EXPECT_EQ(zunet_get_selected_index(), 1);
    EXPECT_STREQ(zunet_get_selected_device().mac, "MAC3");
    zunet_load_devices("alice", "pw");
    EXPECT_EQ(zunet_device_count(), 2);  // the file was written again
    zunet_remove_device(25, "alice");    // ignored
    EXPECT_EQ(zunet_device_count(), 2);
}

// The loaded records belong to one user: a box stored or removed for another
// account (a phone scanning with another account, a stale name) goes to that
// account's own file, and a failed save is reported.
TEST_F(Registry, AnotherUsersBoxGoesToItsOwnFile) {
    Add(0, "alice");
    Add(1, "alice");
    zunet_load_devices("alice", "pw");
    ASSERT_EQ(zunet_add_device("ROOMB", "MACB", "Bob's", "bob", "pw", "b@example.com"), 0);
    EXPECT_EQ(zunet_device_count(), 2);  // alice's records untouched
    EXPECT_EQ(zunet_find_device("MACB"), -1);
    EXPECT_EQ(zunet_loaded_user(), "alice");
    zunet_load_devices("alice", "pw");
    EXPECT_EQ(zunet_device_count(), 2);  // alice's file has no bob box
    zunet_load_devices("bob", "pw");
    ASSERT_EQ(zunet_device_count(), 1);
    EXPECT_EQ(zunet_find_device("MACB"), 0);

    // A removal with a stale name edits that name's file only.
    zunet_load_devices("alice", "pw");
    zunet_set_current_index(1);
    EXPECT_EQ(zunet_remove_device(0, "bob"), 0);
    EXPECT_EQ(zunet_device_count(), 2);
    EXPECT_EQ(zunet_get_current_index(), 1);
    zunet_load_devices("bob", "pw");
    EXPECT_TRUE(zunet_is_empty());
    EXPECT_EQ(zunet_remove_device(0, "../x"), -1);
    EXPECT_EQ(zunet_add_device("R", "M", "N", "..", "pw", "e"), -1);
}

// A box stored before any load keeps the user's other boxes in the file.
TEST_F(Registry, AStoreBeforeALoadKeepsTheFilesBoxes) {
    Add(0, "alice");
    zunet_clear_devices();
    Add(1, "alice");
    zunet_load_devices("alice", "pw");
    EXPECT_EQ(zunet_device_count(), 2);
}

TEST_F(Registry, AFailedSaveIsReported) {
    Add(0, "alice");
    // The new file cannot be made next to the old one (a folder holds its name).
    ASSERT_EQ(mkdir((File("alice") + ".new").c_str(), 0700), 0);
    int added = zunet_add_device("ROOM9", "MAC9", "Box 9", "alice", "pw", "a@example.com");
    int removed = zunet_remove_device(0, "alice");
    EXPECT_EQ(added, -2);
    EXPECT_EQ(removed, -2);
}

TEST(Base64, KnownVectorsAndBounds) {
    struct Case {
        const char* plain;
        const char* enc;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        char* e = zunet_base64_encode(reinterpret_cast<const unsigned char*>(c.plain), strlen(c.plain));
        EXPECT_STREQ(e, c.enc);
        free(e);
        char out[16];
        EXPECT_EQ(zunet_base64_decode(out, sizeof out, c.enc, strlen(c.enc)), strlen(c.plain));
        EXPECT_STREQ(out, c.plain);
    }
    char tiny[4];
    EXPECT_EQ(zunet_base64_decode(tiny, sizeof tiny, "Zm9vYmFy", 8), 3u);
    EXPECT_STREQ(tiny, "foo");
    EXPECT_EQ(zunet_base64_value('='), 64);
    EXPECT_EQ(zunet_base64_value('*'), -1);
}

}  // namespace
