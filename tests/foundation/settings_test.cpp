// Settings: the user's file overrides the shipped one key by key.
#include <gtest/gtest.h>

#include "DataPaths.h"
#include "Settings.h"
#include "TempHome.h"

namespace {

TEST(Settings, UserFileOverridesShippedKeyByKey) {
  TempHome home;
  std::string shipped = home / "work/settings.ini", user = home / "cfg/settings.ini";
  // The two files differ in case and spacing, and the user's one sets only the host. So host comes
  // from the user's file, while port falls through to the shipped 8888.
  TempHome::Write(shipped, "[Signal]\nhost = signal.example\nport=8888\n[Ftp]\npassword=shipped\n");
  TempHome::Write(user, "[signal]\nHOST=my.host\n");
  struct {
    const char* section;
    const char* key;
    const char* expect;
  } cases[] = {{"Signal", "host", "my.host"}, {"Signal", "port", "8888"}, {"FTP", "Password", "shipped"},
               {"Signal", "missing", "dflt"}, {"None", "host", "dflt"}};
  for (const auto& c : cases)
    EXPECT_EQ(GetSettingFrom(shipped, user, c.section, c.key, "dflt"), c.expect) << c.section << "/" << c.key;
  // With neither file present, a null default comes back as empty text, not as null.
  EXPECT_EQ(GetSettingFrom(home / "none1", home / "none2", "a", "b", nullptr), "");
  // An empty user path simply leaves the shipped file as the source.
  EXPECT_EQ(GetSettingFrom(shipped, "", "Signal", "host", nullptr), "signal.example");
}

TEST(Settings, FilesAreInWorkingAndConfigFolders) {
  TempHome home;
  // Before the data paths exist, the user's file is worked out the same way.
  EXPECT_EQ(GetUserSettingsFile(), home / ".config/Vostrel/config/settings.ini");
  // Has to run before GetConfigDir and GetWorkDir are used below.
  ASSERT_TRUE(InitDataPaths());
  EXPECT_EQ(GetUserSettingsFile(), std::string(GetConfigDir()) + "/settings.ini");
  EXPECT_EQ(GetShippedSettingsFile(), std::string(GetWorkDir()) + "/settings.ini");
  const char* work = getenv("VOSTREL_WORKDIR");
  // Checked only when the variable is set, so the test also runs without a working folder from
  // outside.
  if (work) {
    EXPECT_TRUE(std::filesystem::exists(std::string(work) + "/settings.ini"));
  }
  TempHome::Write(GetUserSettingsFile(), "[T]\nn=12\nbad=1x\n");
  EXPECT_EQ(GetSetting("T", "n", nullptr), "12");
  EXPECT_EQ(GetSettingInt("T", "n", 5), 12);
  // "1x" is not a number as a whole, so the default is used. GetPrivateProfileIntW differs: it
  // takes the leading digits, as with "12abc".
  EXPECT_EQ(GetSettingInt("T", "bad", 5), 5);
  EXPECT_EQ(GetSettingInt("T", "none", 5), 5);
}

}  // namespace
