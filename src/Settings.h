// The program's settings: hosts, accounts, certificates and keys that the
// program would otherwise carry built in.  They live in settings.ini in the
// working folder (shipped with the program); the user's own settings.ini in
// the configuration folder overrides it key by key.  Both are INI files with
// the profile rules (names without regard to case, trimmed values).
//
// Every call reads the files again (they are small and read rarely), so a
// changed file counts at once.  Any thread may call them.
#pragma once

#include <string>

// The value of `key` in `section`: the user's file first, then the shipped
// one, else `def` (null: empty).
std::string GetSetting(const char* section, const char* key, const char* def);
// The value as a decimal integer; `def` when missing or not a number.
int GetSettingInt(const char* section, const char* key, int def);

// The two files: <working folder>/settings.ini and
// <configuration folder>/settings.ini.
std::string GetShippedSettingsFile();
std::string GetUserSettingsFile();

// GetSetting over two given files (either may be missing).
std::string GetSettingFrom(const std::string& shippedFile, const std::string& userFile, const char* section,
                           const char* key, const char* def);
