// Remembered accounts ("userinfolst.xml" in the configuration folder), the
// per-user folder, the skeletons of the configuration files, and remembered
// passwords.
//
// The accounts file keeps its format: one element
//   <User username="<base64 name>" password="" />
// per account, the children of the first child of the root element, in the
// order of the login window's drop-down.  Passwords are never written to it
// (the attribute stays empty): a password the user asked to remember is kept
// in the desktop's Secret Service (libsecret) under the account's name.
// Where no Secret Service is reachable the password is not remembered and the
// log says so.
//
// Everything runs on the UI thread; each call loads and saves the file
// whole.  The file is read bounded: a file over 256 KiB or with more than
// 4096 tags (which bounds how deep elements can nest) is read as empty; an entry whose base64
// is damaged or longer than the 189-byte limit is skipped with a log line.
#pragma once

#include <cstddef>
#include <vector>

#include "mfc.h"

// One remembered account: user name and password.  GetRememberedUsers gives
// plain text; SaveRememberedUser takes both as base64.
struct UserInfo {
  CString userName;
  CString password;
};

// Limit of a user name or password in its UTF-8 form, so that its base64
// (at most 252 characters) fits the format's 255-byte texts.
constexpr int kMaxAccountTextBytes = 189;

// Creates the configuration folder, "userinfolst.xml" and "backconfig.ini"
// from their skeletons when missing (an existing file is never replaced).
void InitConfigFiles();

// The accounts in file order, names decoded; each password is the one
// remembered in the Secret Service (empty when none).  Empty when the file
// cannot be read.
std::vector<UserInfo> GetRememberedUsers();

// Stores the account (name and password in base64) in the accounts file with
// an empty password field: 0 saved, 1 already stored (file not written),
// 2 failure (file unreadable, a root without a first child element, a name
// or password that is no base64 or longer than 189 bytes, a save that
// failed).  An entry whose remembered password changed moves to the end.
// With rememberPassword the password is kept in the Secret Service under the
// name, without it any remembered password of the name is removed.
int SaveRememberedUser(const UserInfo& info, bool rememberPassword);

// Removes the first entry of the (plain) name and its remembered password:
// 0 file saved (whether or not an entry was removed), 2 failure.
int DeleteRememberedUser(const CString& name);

// <config>/<name>, created with the configuration folder when missing.
// Empty (nothing created) for a name that could leave the configuration
// folder: empty, ".", "..", or holding "/", "\" or a NUL.
CString GetUserConfigDir(const CString& name);
// The name can be one folder inside the configuration folder.
bool IsSafeUserName(const CString& name);

// Standard base64 of `length` bytes into `out` (capacity bytes, NUL
// included); the number of characters written, or -1 (with "" in `out`)
// when it does not fit.
int Base64Encode(char* out, size_t capacity, const unsigned char* data, int length);

// The Secret Service.  True when the password was stored / the entry is gone
// (also when there was none); false, with a log line, when the service
// cannot be reached.  The lookup gives an empty text when nothing is stored.
bool RememberPassword(const CString& name, const CString& password);
bool ForgetPassword(const CString& name);
CString LookupRememberedPassword(const CString& name);
