// The remembered-accounts file ("userinfolst.xml") as anything may have
// left it: read, one account added and one removed.  Each entry read is a
// name of at most 189 bytes; a save keeps the file readable.  The Secret
// Service is out of reach (its bus address names no socket), so every
// password look-up fails fast, as on a desktop without one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../FuzzSupport.h"
#include "DataPaths.h"
#include "RememberedAccounts.h"

namespace {

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string home = fuzz::ScratchFolder("accounts_fuzz");
  fuzz::PointHomeAt(home);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
  if (!InitDataPaths()) abort();
  InitConfigFiles();
  g_file = std::string(GetConfigDir()) + "/userinfolst.xml";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(g_file, data, size);
  std::vector<UserInfo> users = GetRememberedUsers();
  for (const UserInfo& u : users)
    if (CStringWToChar(u.userName, 0).GetLength() > 3 * kMaxAccountTextBytes) abort();

  // Adding an account to a readable file keeps it readable and lists it.
  const UserInfo added{L"ZnV6eg==", L""};  // "fuzz"
  if (SaveRememberedUser(added, false) == 0) {
    std::vector<UserInfo> after = GetRememberedUsers();
    if (after.empty() || after.back().userName != L"fuzz") abort();
  }
  fuzz::WriteFile(g_file, data, size);
  if (!users.empty()) DeleteRememberedUser(users.front().userName);
  return 0;
}
