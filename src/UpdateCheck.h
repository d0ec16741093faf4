// zuutilcpp update check: fetches "/fw/Lumonest/version_win" with an HTTP/1.0
// GET from the update host (setting [update] host) on the default HTTP port,
// keeps a copy in "<download>/version" and tells the windows whether a newer
// installer exists (WM_USER+21, wParam a 1024-byte text the sender owns and
// frees after its sends: the installer name for the login window and then
// the main window, or an empty text for the main window only; lParam the
// check's number, 1, 2, ... for the run, the same for both windows).
//
// The first line of the version file must be an installer name of the form
// "VOSTREL-V<a>.<b>.<c>.<d>.msi" (decimal numbers); it is newer when its
// version is numerically greater than the running program's.  Anything else
// counts as "no newer installer".  One thread per check; it touches nothing
// shared but the window registry.
#pragma once

#include <cstddef>
#include <string>

// Starts the check thread.  0.
int zuutilcpp_start_check_update();
// The check itself, on the calling thread.
void zuutilcpp_check_update();
// First IPv4 address of host into address (16 bytes, dotted text).  False,
// with address empty, when the name is empty, the lookup fails or the name
// has no IPv4 address.
bool zuutilcpp_getHostIp(const char* host, char* address);

// Pure helpers.
// The version of an installer name of the expected form; false otherwise.
bool zuupdate_parse_installer(const char* name, unsigned version[4]);
// "a.b.c.d" into version; false otherwise.
bool zuupdate_parse_version(const char* text, unsigned version[4]);
// <0, 0, >0 as a is older than, equal to or newer than b.
int zuupdate_compare(const unsigned a[4], const unsigned b[4]);
// The body's first line (without CR/LF, at most 124 characters); the result
// of the whole decision: the installer name when newer than localVersion,
// else "".
std::string zuupdate_newer_installer(const std::string& body, const char* localVersion);
// The body of an HTTP/1.x response when its status is 2xx, else "".
std::string zuupdate_http_body(const std::string& response);
