#include "RememberedAccounts.h"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DataPaths.h"
#include "Log.h"
#include "Utils.h"
#include "Validators.h"
#include "late_library.h"

namespace {

const char kTag[] = "UserConfig";
const char kAccountsFile[] = "userinfolst.xml";
const char kBackupFile[] = "backconfig.ini";

// The skeletons, byte for byte (CR LF between lines, none after the last).
const char kAccountsSkeleton[] =
    "<?xml version=\"1.0\" encoding=\"GBK\" ?>\r\n<root>\r\n<UserConfig>\r\n</UserConfig>\r\n</root>";
const char kBackupSkeleton[] = "[BackUpLocalPath]\r\nlocalPath =\r\n[BackUpCloudPath]\r\ncloudPath =";

// Bounds of what is read from the accounts file.
constexpr long kMaxAccountsFileBytes = 256 * 1024;
constexpr size_t kMaxTags = 4096;  // far more accounts than a drop-down shows
constexpr size_t kMaxBase64 = 4 * ((kMaxAccountTextBytes + 2) / 3);  // 252

std::string ConfigPath(const char* file) { return std::string(GetConfigDir()) + "/" + file; }

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& path) { return IsFolder(path) || mkdir(path.c_str(), 0700) == 0; }

bool WriteSkeleton(const std::string& path, const char* text) {
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) {
    WriteLog(0, kTag, "cannot create %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  bool ok = fwrite(text, 1, strlen(text), f) == strlen(text);
  return fclose(f) == 0 && ok;
}

// The XML library parses nested elements recursively, so a hostile file
// must not reach it with tens of thousands of levels.  Every element, comment
// or declaration starts with "<", so their count bounds the nesting whatever
// the markup hides; a real accounts file has one per account.
size_t CountTags(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '<';
  return n;
}

// Loads the accounts file into `doc`, bounded in size and nesting.
bool LoadAccounts(TiXmlDocument& doc) {
  const std::string path = ConfigPath(kAccountsFile);
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string text;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, n);
    if (static_cast<long>(text.size()) > kMaxAccountsFileBytes) {
      fclose(f);
      WriteLog(0, kTag, "accounts file is larger than %ld bytes: not read", kMaxAccountsFileBytes);
      return false;
    }
  }
  fclose(f);
  if (CountTags(text) > kMaxTags) {
    WriteLog(0, kTag, "accounts file holds more than %zu tags: not read", kMaxTags);
    return false;
  }
  // Parsed as 8-bit text, as the file declares itself (GBK).  The XML
  // library's UTF-8 mode steps over a multi-byte character whole, even over
  // the end of a text that stops inside one, and then reads past it.  The
  // names are base64, so no text of the file depends on the mode.  A UTF-8
  // byte-order mark is passed over as that mode would.
  const char* start = text.c_str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start += 3;
  doc.Parse(start, nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error()) {
    WriteLog(0, kTag, "accounts file is not well-formed (%s, line %d)", doc.ErrorDesc(), doc.ErrorRow());
    return false;
  }
  return true;
}

// The element that holds the "User" elements: the first child of the root.
TiXmlNode* AccountsParent(TiXmlDocument& doc) {
  TiXmlElement* root = doc.RootElement();
  return root ? root->FirstChild() : nullptr;
}

// Saves through a temporary file and a rename, so a failed write never
// leaves a half-written accounts file behind.
bool SaveAccounts(TiXmlDocument& doc) {
  const std::string path = ConfigPath(kAccountsFile);
  const std::string temp = path + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = doc.SaveFile(f);
  ok = fclose(f) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  WriteLog(0, kTag, "cannot save the accounts file: %s", strerror(errno));
  remove(temp.c_str());
  return false;
}

// Decodes one base64 attribute of at most kMaxBase64 characters into text of
// at most kMaxAccountTextBytes bytes; false for anything else.
bool DecodeAccountText(const char* value, std::string* out) {
  out->clear();
  if (!value || !*value) return true;
  size_t length = strlen(value);
  if (length > kMaxBase64) return false;
  if (!Base64Decode(value, length, out)) return false;
  if (out->size() > static_cast<size_t>(kMaxAccountTextBytes) || out->find('\0') != std::string::npos) {
    out->clear();
    return false;
  }
  return true;
}

const char* AttributeOrEmpty(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

// ---- Secret Service ----

const SecretSchema* AccountSchema() {
  static const SecretSchema schema = {
      "org.vostrel.Account",
      SECRET_SCHEMA_NONE,
      {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// libsecret is loaded the first time a password is stored, read or removed.
vt::LateLibrary& Secret() {
  static vt::LateLibrary lib("libsecret-1.so.0");
  return lib;
}

void LogSecretFailure(const char* what, GError* error) {
  WriteLog(0, kTag, "%s: the Secret Service is not reachable (%s)", what, error ? error->message : "unknown");
  if (error) g_error_free(error);
}

}  // namespace

// ---- configuration skeletons ----

void InitConfigFiles() {
  const std::string folder = GetConfigDir();
  if (folder.empty()) return;
  if (!MakeFolder(folder)) {
    WriteLog(0, kTag, "cannot create the configuration folder: %s", strerror(errno));
    return;
  }
  const std::string accounts = ConfigPath(kAccountsFile);
  // When the accounts file cannot be made, the backup settings are not
  // attempted in this run either.
  if (!IsFileExist(CharToCStringW(accounts.c_str(), 1)) && !WriteSkeleton(accounts, kAccountsSkeleton)) return;
  const std::string backup = ConfigPath(kBackupFile);
  if (!IsFileExist(CharToCStringW(backup.c_str(), 1))) WriteSkeleton(backup, kBackupSkeleton);
}

// ---- accounts ----

std::vector<UserInfo> GetRememberedUsers() {
  std::vector<UserInfo> users;
  TiXmlDocument doc;
  if (!LoadAccounts(doc)) return users;
  TiXmlNode* parent = AccountsParent(doc);
  if (!parent) return users;
  int index = 0;
  for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement(), ++index) {
    std::string name;
    if (!DecodeAccountText(AttributeOrEmpty(e, "username"), &name)) {
      WriteLog(0, kTag, "accounts file entry %d skipped: its user name is no base64 text of at most %d bytes", index,
               kMaxAccountTextBytes);
      continue;
    }
    UserInfo info;
    info.userName = CharToCStringW(name.c_str(), 0);
    if (!name.empty()) info.password = LookupRememberedPassword(info.userName);
    users.push_back(info);
  }
  return users;
}

int SaveRememberedUser(const UserInfo& info, bool rememberPassword) {
  CStringA encodedName = CStringWToChar(info.userName, 0);
  CStringA encodedPassword = CStringWToChar(info.password, 0);
  std::string name, password;
  if (encodedName.IsEmpty() || !DecodeAccountText(encodedName, &name) || name.empty() ||
      !DecodeAccountText(encodedPassword, &password)) {
    WriteLog(0, kTag, "account not saved: name or password is no base64 text of at most %d bytes",
             kMaxAccountTextBytes);
    return 2;
  }
  TiXmlDocument doc;
  if (!LoadAccounts(doc)) return 2;
  TiXmlNode* parent = AccountsParent(doc);
  if (!parent || !parent->ToElement()) return 2;

  const CString plainName = CharToCStringW(name.c_str(), 0);
  const CString plainPassword = CharToCStringW(password.c_str(), 0);
  // A password known to have changed moves the account to the end.
  bool changed = false;
  if (rememberPassword) {
    CString stored = LookupRememberedPassword(plainName);
    changed = !stored.IsEmpty() && stored != plainPassword;
  }
  int result = -1;
  for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* user = e->Attribute("username");
    if (!user || strcmp(user, encodedName) != 0) continue;
    // An entry that still carries a password is rewritten without it.
    if (!changed && AttributeOrEmpty(e, "password")[0] == '\0') result = 1;
    else parent->RemoveChild(e);
    break;
  }
  if (result != 1) {
    TiXmlElement* user = new TiXmlElement("User");
    parent->LinkEndChild(user);
    user->SetAttribute("username", encodedName.GetString());
    user->SetAttribute("password", "");
    result = SaveAccounts(doc) ? 0 : 2;
  }
  if (result != 2) {
    if (rememberPassword) RememberPassword(plainName, plainPassword);
    else ForgetPassword(plainName);
  }
  return result;
}

int DeleteRememberedUser(const CString& name) {
  ForgetPassword(name);
  TiXmlDocument doc;
  if (!LoadAccounts(doc)) return 2;
  TiXmlNode* parent = AccountsParent(doc);
  if (!parent) return 2;
  CStringA narrow = CStringWToChar(name, 0);
  char encoded[256];
  if (Base64Encode(encoded, sizeof encoded, reinterpret_cast<const unsigned char*>(narrow.GetString()),
                   narrow.GetLength()) < 0)
    encoded[0] = '\0';
  if (encoded[0]) {
    for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
      const char* user = e->Attribute("username");
      if (user && strcmp(user, encoded) == 0) {
        parent->RemoveChild(e);
        break;
      }
    }
  }
  return SaveAccounts(doc) ? 0 : 2;
}

bool IsSafeUserName(const CString& name) {
  if (name.IsEmpty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name.str())
    if (c == L'/' || c == L'\\' || c == L'\0') return false;
  return true;
}

CString GetUserConfigDir(const CString& name) {
  if (!IsSafeUserName(name)) {
    WriteLog(0, kTag, "user name refused as a folder name (separator, dot segment or empty)");
    return CString();
  }
  const std::string folder = GetConfigDir();
  if (folder.empty()) return CString();
  MakeFolder(folder);
  const std::string user = folder + "/" + CStringWToChar(name, 1).GetString();
  MakeFolder(user);
  return CharToCStringW(user.c_str(), 1);
}

int Base64Encode(char* out, size_t capacity, const unsigned char* data, int length) {
  if (!out || capacity == 0) return -1;
  out[0] = '\0';
  if (length <= 0) return 0;
  char* encoded = Base64EncodeAlloc(data, static_cast<size_t>(length));
  if (!encoded) return -1;
  size_t n = strlen(encoded);
  int result = -1;
  if (n < capacity) {
    memcpy(out, encoded, n + 1);
    result = static_cast<int>(n);
  }
  free(encoded);
  return result;
}

// ---- Secret Service ----

bool RememberPassword(const CString& name, const CString& password) {
  CStringA user = CStringWToChar(name, 1);
  CStringA secret = CStringWToChar(password, 1);
  CStringA label;
  label.Format("Vostrel account %s", user.GetString());
  GError* error = nullptr;
  static auto store = Secret().Function(decltype(&secret_password_store_sync){}, "secret_password_store_sync");
  if (!store) {
    LogSecretFailure("password not remembered", nullptr);
    return false;
  }
  gboolean ok = store(AccountSchema(), SECRET_COLLECTION_DEFAULT, label, secret, nullptr, &error,
                   "user", user.GetString(), nullptr);
  if (!ok) {
    LogSecretFailure("password not remembered", error);
    return false;
  }
  return true;
}

bool ForgetPassword(const CString& name) {
  CStringA user = CStringWToChar(name, 1);
  GError* error = nullptr;
  static auto clear = Secret().Function(decltype(&secret_password_clear_sync){}, "secret_password_clear_sync");
  if (!clear) {
    LogSecretFailure("remembered password not removed", nullptr);
    return false;
  }
  clear(AccountSchema(), nullptr, &error, "user", user.GetString(), nullptr);
  if (error) {
    LogSecretFailure("remembered password not removed", error);
    return false;
  }
  return true;
}

CString LookupRememberedPassword(const CString& name) {
  CStringA user = CStringWToChar(name, 1);
  GError* error = nullptr;
  static auto lookup = Secret().Function(decltype(&secret_password_lookup_sync){}, "secret_password_lookup_sync");
  static auto release = Secret().Function(decltype(&secret_password_free){}, "secret_password_free");
  if (!lookup || !release) {
    LogSecretFailure("remembered password not read", nullptr);
    return CString();
  }
  gchar* secret = lookup(AccountSchema(), nullptr, &error, "user", user.GetString(), nullptr);
  if (error) {
    LogSecretFailure("remembered password not read", error);
    return CString();
  }
  CString result = CharToCStringW(secret, 1);
  if (secret) release(secret);
  return result;
}
