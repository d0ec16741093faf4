// Shell open (GIO's default application) and the computer's IPv4 addresses.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstring>

#include "late_library.h"
#include "mfc.h"
#include "win32.h"

namespace {

// The handle type carries a plain number here; values above 32 mean success.
HINSTANCE ShellResult(intptr_t v) { return reinterpret_cast<HINSTANCE>(v); }

bool HasUriScheme(const std::string& s) {
  size_t colon = s.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  if (!file || !*file) return ShellResult(SE_ERR_FNF);
  if (verb && *verb && wcscmp(verb, L"open") != 0) return ShellResult(SE_ERR_NOASSOC);
  std::string target = vt::WideToUtf8(file, wcslen(file));
  std::string uri;
  if (HasUriScheme(target)) {
    uri = target;
  } else {
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return ShellResult(SE_ERR_FNF);
    GError* error = nullptr;
    // Needs an absolute path; its failure is reported like a missing file.
    gchar* u = g_filename_to_uri(target.c_str(), nullptr, &error);
    if (!u) {
      g_clear_error(&error);
      return ShellResult(SE_ERR_FNF);
    }
    uri = u;
    g_free(u);
  }
  // GIO (and what it pulls in) is loaded only for this.
  static vt::LateLibrary gio("libgio-2.0.so.0");
  auto launch = gio.Function(decltype(&g_app_info_launch_default_for_uri){}, "g_app_info_launch_default_for_uri");
  if (!launch) return ShellResult(SE_ERR_NOASSOC);
  GError* error = nullptr;
  gboolean ok = launch(uri.c_str(), nullptr, &error);
  if (!ok) {
    g_clear_error(&error);
    return ShellResult(SE_ERR_NOASSOC);
  }
  return ShellResult(42);
}

namespace vt {

std::vector<std::string> GetLocalIPv4Addresses() {
  std::vector<std::string> out;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    // ifa_addr is null for an interface without an address, so that test comes first. An interface
    // with several IPv4 addresses has one entry for each.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* sin = reinterpret_cast<const struct sockaddr_in*>(a->ifa_addr);
    // s_addr is in network order, so b[0] is the leftmost number of the dotted form on big-endian
    // and little-endian machines alike.
    const auto* b = reinterpret_cast<const unsigned char*>(&sin->sin_addr.s_addr);
    // Room for four numbers of three digits with three dots, 15 characters, and the NUL.
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    out.push_back(text);
  }
  // The strings in `out` are copies, so the list can go.
  freeifaddrs(list);
  return out;
}

}  // namespace vt
