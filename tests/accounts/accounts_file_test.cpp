// The accounts file, the configuration skeletons and the per-user folder,
// without a Secret Service (this process's session bus address leads
// nowhere): passwords are then never remembered, and the log says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AccountsFixture.h"
#include "RememberedAccounts.h"
#include "Utils.h"

namespace {

// The names come back decoded and in the order of the file. An element without a user name gives
// an empty string here, so the tests can see its position too.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& u : GetRememberedUsers()) names.push_back(CStringA(u.userName).GetString());
  return names;
}

std::string Repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

// Lines end in LF here, while the skeleton that InitConfigFiles writes uses CRLF, so the tests
// that read these files also cover the other line ending.
std::string FileWith(const std::string& users) {
  return "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n<root>\n<UserConfig>\n" + users + "</UserConfig>\n</root>\n";
}

// Takes the attribute text as it stands and does not encode it, which lets a case put in broken
// base64.
std::string UserLine(const std::string& encodedName) {
  return "<User username=\"" + encodedName + "\" password=\"\" />\n";
}

using RememberedAccounts = AccountsTest;

// The fixture has already made the folder, so it is removed first: InitConfigFiles has to create
// the folder as well as both files.
TEST_F(RememberedAccounts, FirstStartWritesBothSkeletonsByteForByte) {
  std::filesystem::remove_all(Config());
  InitConfigFiles();
  EXPECT_EQ(Read(AccountsFile()),
            "<?xml version=\"1.0\" encoding=\"GBK\" ?>\r\n<root>\r\n<UserConfig>\r\n</UserConfig>\r\n</root>");
  EXPECT_EQ(Read(Config() + "/backconfig.ini"), "[BackUpLocalPath]\r\nlocalPath =\r\n[BackUpCloudPath]\r\ncloudPath =");
  // Existing files, even damaged ones, are never replaced.
  Write(AccountsFile(), "damaged");
  // An empty file counts as existing too, so the decision to write a skeleton must not depend on
  // size or content.
  Write(Config() + "/backconfig.ini", "");
  InitConfigFiles();
  EXPECT_EQ(Read(AccountsFile()), "damaged");
  EXPECT_EQ(Read(Config() + "/backconfig.ini"), "");
}

TEST_F(RememberedAccounts, SaveAppendsInOrderAndKeepsPasswordsOutOfTheFile) {
  InitConfigFiles();
  EXPECT_EQ(SaveRememberedUser(Encoded("a@example.com", "Secret12"), false), 0);
  EXPECT_EQ(SaveRememberedUser(Encoded("b@example.com", "Other345"), true), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a@example.com", "b@example.com"}));
  const std::string file = Read(AccountsFile());
  EXPECT_NE(file.find("username=\"" + B64("a@example.com") + "\" password=\"\""), std::string::npos) << file;
  // The search is for the base64 form because that is how the account is handed over; a password
  // that leaked into the file that way would not show up in a search for its plain text.
  EXPECT_EQ(file.find(B64("Secret12")), std::string::npos);
  EXPECT_EQ(file.find(B64("Other345")), std::string::npos);
  EXPECT_NE(file.find("encoding=\"GBK\""), std::string::npos);

  // The same account again: 1, and the file is not written.
  EXPECT_EQ(SaveRememberedUser(Encoded("a@example.com", "Secret12"), false), 1);
  EXPECT_EQ(Read(AccountsFile()), file);
  for (const auto& u : GetRememberedUsers()) EXPECT_TRUE(u.password.IsEmpty());
  // No Secret Service: the password of b was not remembered, and the log
  // says so without the password.
  const std::string log = NewLog();
  EXPECT_NE(log.find("password not remembered: the Secret Service is not reachable"), std::string::npos) << log;
  EXPECT_EQ(log.find("Other345"), std::string::npos);
}

TEST_F(RememberedAccounts, LegacyPasswordInTheFileIsDroppedOnSave) {
  Write(AccountsFile(), FileWith("<User username=\"" + B64("a@example.com") + "\" password=\"" + B64("Plain123") +
                                 "\" />\n" + UserLine(B64("b@example.com"))));
  // An ASSERT, because the next line indexes the first element and must not run on an empty list.
  ASSERT_EQ(GetRememberedUsers().size(), 2u);
  EXPECT_TRUE(GetRememberedUsers()[0].password.IsEmpty());  // never read from the file
  // The name is already stored, yet the result is 0 and not 1, since the element still carries a
  // password and the file has to be rewritten. The account also moves to the end: a, b becomes b,
  // a.
  EXPECT_EQ(SaveRememberedUser(Encoded("a@example.com", "Plain123"), false), 0);
  EXPECT_EQ(Read(AccountsFile()).find(B64("Plain123")), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b@example.com", "a@example.com"}));
}

// The file holds a, an element without a name, b, and a again. Deleting a takes out the first
// element only, so the later duplicate stays and the order of the rest is kept.
TEST_F(RememberedAccounts, DeleteRemovesTheFirstMatchOnly) {
  Write(AccountsFile(), FileWith(UserLine(B64("a@example.com")) + "<User password=\"\" />\n" +
                                 UserLine(B64("b@example.com")) + UserLine(B64("a@example.com"))));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a@example.com", "", "b@example.com", "a@example.com"}));
  EXPECT_EQ(DeleteRememberedUser(L"a@example.com"), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"", "b@example.com", "a@example.com"}));
  // A name that is not stored still saves the file; an element without a
  // user name is never matched.
  EXPECT_EQ(DeleteRememberedUser(L"nobody@example.com"), 0);
  EXPECT_EQ(DeleteRememberedUser(L""), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"", "b@example.com", "a@example.com"}));
}

// The limit counts decoded bytes: 177 letters plus the 12 of the domain make 189, which is 252
// characters in base64 and still accepted. One more byte gives 2. The password has the same limit,
// even when it is not to be remembered.
TEST_F(RememberedAccounts, LengthLimitOf189Bytes) {
  InitConfigFiles();
  const std::string longest = std::string(189 - 12, 'n') + "@example.com";
  ASSERT_EQ(longest.size(), 189u);
  EXPECT_EQ(SaveRememberedUser(Encoded(longest, "Pw345678"), false), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{longest});
  const std::string before = Read(AccountsFile());
  EXPECT_EQ(SaveRememberedUser(Encoded("x" + longest, "Pw345678"), false), 2);
  EXPECT_EQ(SaveRememberedUser(Encoded("c@example.com", std::string(190, 'p')), false), 2);
  EXPECT_EQ(SaveRememberedUser(UserInfo{L"not base64!", L""}, false), 2);
  EXPECT_EQ(SaveRememberedUser(UserInfo{L"", L""}, false), 2);
  // None of the four refused saves may touch the file, so it is compared byte for byte with the
  // copy taken before them.
  EXPECT_EQ(Read(AccountsFile()), before);
}

TEST_F(RememberedAccounts, DamagedOrHostileFilesAreSkippedEntryByEntry) {
  const std::string good = UserLine(B64("good@example.com"));
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> names;
    const char* logged;  // part of the log line, or null
    // An empty UserConfig also yields no names but is a valid place for a new account, so that
    // case sets this to false and skips the save check.
    bool saveFails = true;  // when no account is read: saving into it fails
  };
  // Entries are numbered from 0, so the broken one after a good one is logged as entry 1. Damage
  // inside one entry drops that entry only; damage to the structure, more than 4096 tags or a file
  // over the size limit yields no accounts at all. Text and comments inside UserConfig are passed
  // over, but another element such as Other still counts as an entry with an empty name. The
  // accounts are found only when UserConfig is the first child of the root, so a comment before it
  // hides them.
  const Case cases[] = {
      {"bad base64 entry", FileWith(good + UserLine("@@@not-base64") + UserLine("QUJD=A==") + good),
       {"good@example.com", "good@example.com"}, "entry 1 skipped"},
      {"over-long attribute", FileWith(UserLine(std::string(100000, 'Q')) + UserLine(B64(std::string(190, 'x'))) + good),
       {"good@example.com"}, "entry 0 skipped"},
      {"NUL inside the name", FileWith(UserLine(B64(std::string("a\0b", 3))) + good), {"good@example.com"}, "skipped"},
      {"no first child", "<root/>", {}, nullptr},
      {"empty UserConfig", "<root><UserConfig/></root>", {}, nullptr, false},
      {"first child is a comment", "<root><!-- x --><UserConfig>" + good + "</UserConfig></root>", {}, nullptr},
      {"no root at all", "", {}, nullptr},
      {"not well-formed", "<root><UserConfig>" + good + "</root>", {}, "not well-formed"},
      {"other children passed over", FileWith("text<!-- c --><Other/>" + good), {"", "good@example.com"}, nullptr},
      {"nested forty thousand deep", "<root><UserConfig>" + Repeat("<a>", 40000) + "</UserConfig></root>", {},
       "more than 4096 tags"},
      {"deep nesting behind an unclosed declaration", "<root><UserConfig><?x>" + Repeat("<a>", 80000), {},
       "more than 4096 tags"},
      {"larger than 256 KiB", FileWith(std::string(300 * 1024, ' ') + good), {}, "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(AccountsFile(), c.file);
    // The log keeps growing across the cases, so its length is noted before the read and only what
    // follows is searched. Otherwise a line from an earlier case could satisfy this one.
    const size_t logBefore = NewLog().size();
    EXPECT_EQ(Names(), c.names);
    if (c.logged) {
      EXPECT_NE(NewLog().substr(logBefore).find(c.logged), std::string::npos) << NewLog().substr(logBefore);
    }
    // Saving into a file that cannot be read or has no place for accounts
    // fails and leaves the file as it was.
    if (c.names.empty() && c.saveFails) {
      EXPECT_EQ(SaveRememberedUser(Encoded("new@example.com", "Abcdefg1"), false), 2);
      EXPECT_EQ(Read(AccountsFile()), c.file);
    }
  }
}

// The fixture leaves an empty folder, which is the state before InitConfigFiles has run. Saving
// and deleting both return 2 and must not create the file themselves.
TEST_F(RememberedAccounts, MissingFileReadsEmptyAndCannotBeSavedInto) {
  EXPECT_TRUE(GetRememberedUsers().empty());
  EXPECT_EQ(SaveRememberedUser(Encoded("a@example.com", "Abcdefg1"), false), 2);
  EXPECT_EQ(DeleteRememberedUser(L"a@example.com"), 2);
  EXPECT_FALSE(std::filesystem::exists(AccountsFile()));
}

// Names that are exactly one or two dots, or contain either kind of slash, are refused. Two
// leading dots followed by more text are an ordinary folder name and are accepted.
TEST_F(RememberedAccounts, UserFolderNeverLeavesTheConfigurationFolder) {
  struct Case { const wchar_t* name; bool accepted; };
  const Case cases[] = {
      {L"user@example.com", true}, {L"..user@example.com", true}, {L"\u00fcser@example.com", true},
      {L"", false}, {L".", false}, {L"..", false}, {L"../escape", false}, {L"a/b", false},
      {L"a\\b", false}, {L"/etc", false}, {L"..\\..\\x", false},
  };
  const std::string parent = std::filesystem::path(Config()).parent_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(CStringA(c.name).GetString());
    // For an accepted name this call also creates the folder, which is checked below; for a
    // refused name it returns an empty string.
    CString dir = GetUserConfigDir(c.name);
    EXPECT_EQ(IsSafeUserName(c.name), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(std::string(CStringA(dir).GetString()), Config() + "/" + CStringA(c.name).GetString());
      EXPECT_TRUE(std::filesystem::is_directory(CStringA(dir).GetString()));
    } else {
      EXPECT_TRUE(dir.IsEmpty());
    }
  }
  // This is where "../escape" would have landed, one level above the configuration folder.
  EXPECT_FALSE(std::filesystem::exists(parent + "/escape"));
  EXPECT_NE(NewLog().find("user name refused"), std::string::npos);
}

// Each started group of 3 bytes takes 4 characters, plus one for the NUL: 4 bytes need 9 and do
// not fit into 8, while 1 or 2 bytes need 5. On failure the buffer is set to an empty string; on
// success the result counts the characters without the NUL.
TEST_F(RememberedAccounts, Base64EncodeIsBounded) {
  char out[8];
  EXPECT_EQ(Base64Encode(out, sizeof out, reinterpret_cast<const unsigned char*>("abcd"), 4), -1);  // 8 characters and a NUL
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Base64Encode(out, sizeof out, reinterpret_cast<const unsigned char*>("ab"), 2), 4);
  EXPECT_STREQ(out, "YWI=");
  EXPECT_EQ(Base64Encode(out, sizeof out, reinterpret_cast<const unsigned char*>("a"), 1), 4);
  EXPECT_STREQ(out, "YQ==");
}

}  // namespace
