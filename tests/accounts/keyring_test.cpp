// Remembered passwords against a real Secret Service.  Run by
// with_keyring.sh, which starts gnome-keyring in a private D-Bus session;
// refuses to run anywhere else, so the user's own keyring is never touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AccountsFixture.h"
#include "RememberedAccounts.h"
#include "Utils.h"

namespace {

// Keeps two outcomes apart: "" is an account in the remembered list without a password, "<no
// account>" is a name that the list does not hold at all.
std::string PasswordOf(const std::string& name) {
  for (const auto& u : GetRememberedUsers())
    if (CStringA(u.userName).GetString() == name) return CStringA(u.password).GetString();
  return "<no account>";
}

// Every byte under the configuration folder.
std::string AllConfigBytes() {
  std::string all;
  // The contents are joined with nothing between them and in whatever order the folder gives,
  // which is enough because the result is only searched for pieces of text.
  for (const auto& e : std::filesystem::recursive_directory_iterator(GetConfigDir()))
    if (e.is_regular_file()) all += TempHome::Read(e.path());
  return all;
}

class SecretService : public AccountsTest {
 protected:
  void SetUp() override {
    // Comes before the base SetUp so that nothing is set up outside the wrapper script. A fatal
    // failure here also keeps the test body from running, and ASSERT_STREQ counts an unset
    // variable (null) as a mismatch.
    ASSERT_STREQ(getenv("VT_KEYRING_INNER"), "1") << "run through tests/accounts/with_keyring.sh";
    AccountsTest::SetUp();
    InitConfigFiles();
  }
};

TEST_F(SecretService, RememberedOnlyWhenTickedAndNeverInTheFiles) {
  ASSERT_EQ(SaveRememberedUser(Encoded("a@example.com", "Secret12"), true), 0);
  ASSERT_EQ(SaveRememberedUser(Encoded("b@example.com", "Other345"), false), 0);
  EXPECT_EQ(PasswordOf("a@example.com"), "Secret12");
  EXPECT_EQ(PasswordOf("b@example.com"), "");
  EXPECT_EQ(LookupRememberedPassword(L"a@example.com"), L"Secret12");
  const std::string files = AllConfigBytes();
  // Both passwords are looked for, the unticked one too, each as plain text and in the Base64
  // form, since the accounts reach SaveRememberedUser in encoded form.
  for (const char* secret : {"Secret12", "Other345"}) {
    EXPECT_EQ(files.find(secret), std::string::npos);
    EXPECT_EQ(files.find(B64(secret)), std::string::npos);
  }
  EXPECT_EQ(NewLog().find("Secret12"), std::string::npos);
  EXPECT_EQ(NewLog().find("not reachable"), std::string::npos) << NewLog();
}

TEST_F(SecretService, UntickingOrDeletingRemovesThePassword) {
  ASSERT_EQ(SaveRememberedUser(Encoded("a@example.com", "Secret12"), true), 0);
  ASSERT_EQ(SaveRememberedUser(Encoded("c@example.com", "Third678"), true), 0);
  // Saved again with the box unticked: the entry stays, the password goes.
  EXPECT_EQ(SaveRememberedUser(Encoded("a@example.com", "Secret12"), false), 1);
  // An empty string here, not "<no account>", shows that the entry is still listed and only its
  // password has gone.
  EXPECT_EQ(PasswordOf("a@example.com"), "");
  EXPECT_TRUE(LookupRememberedPassword(L"a@example.com").IsEmpty());
  // Deleting the account removes its password too.
  EXPECT_EQ(LookupRememberedPassword(L"c@example.com"), L"Third678");
  EXPECT_EQ(DeleteRememberedUser(L"c@example.com"), 0);
  EXPECT_TRUE(LookupRememberedPassword(L"c@example.com").IsEmpty());
  EXPECT_EQ(PasswordOf("c@example.com"), "<no account>");
  // Forgetting what is not there is no failure.
  EXPECT_TRUE(ForgetPassword(L"nobody@example.com"));
}

TEST_F(SecretService, ChangedPasswordReplacesTheSecretAndMovesTheAccountLast) {
  ASSERT_EQ(SaveRememberedUser(Encoded("a@example.com", "Secret12"), true), 0);
  ASSERT_EQ(SaveRememberedUser(Encoded("b@example.com", "Other345"), true), 0);
  // The return value tells the cases apart: saving the same name and password again gives 1, while
  // the changed password in the next call gives 0 like a new account.
  EXPECT_EQ(SaveRememberedUser(Encoded("a@example.com", "Secret12"), true), 1);
  EXPECT_EQ(SaveRememberedUser(Encoded("a@example.com", "Newer999"), true), 0);
  std::vector<std::string> names;
  for (const auto& u : GetRememberedUsers()) names.push_back(CStringA(u.userName).GetString());
  // The account "a" was saved first, yet stands behind "b" after its password changed, so the list
  // order follows the last real change.
  EXPECT_EQ(names, (std::vector<std::string>{"b@example.com", "a@example.com"}));
  EXPECT_EQ(PasswordOf("a@example.com"), "Newer999");
  EXPECT_EQ(PasswordOf("b@example.com"), "Other345");
}

TEST_F(SecretService, PasswordsAreKeptPerAccountName) {
  const std::string unicodeName = "\xc3\xbcser@example.com";
  ASSERT_EQ(SaveRememberedUser(Encoded(unicodeName, "P\xc3\xa4ssw0rd"), true), 0);
  ASSERT_EQ(SaveRememberedUser(Encoded("user@example.com", "Plain1234"), true), 0);
  EXPECT_EQ(PasswordOf(unicodeName), "P\xc3\xa4ssw0rd");
  EXPECT_EQ(PasswordOf("user@example.com"), "Plain1234");
  // The lookup is case-sensitive: the stored name is in lower case, so the upper-case spelling
  // finds nothing.
  EXPECT_TRUE(LookupRememberedPassword(L"USER@example.com").IsEmpty());
}

}  // namespace
