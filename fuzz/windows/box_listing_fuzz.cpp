// The box's listing of a folder for the download queue's add command: each
// line ("name,size,A") becomes an empty file in the listing mirror, where
// the file picker shows it.  Any listing makes files only inside the
// mirror; a line's name never lends a path outside it.  Byte 0 chooses
// whether the listing is of the shown folder (otherwise nothing is made).
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "DataPaths.h"
#include "DownloadDlg.h"
#include "WindowsFuzz.h"

namespace {

std::string g_home;
std::set<std::string> g_before;  // what the home held before any listing

// Walks `dir`: aborts at a file or folder outside `mirror` that was not
// there at the start and is not the listing.
void Walk(const std::string& dir, const std::string& mirror, const std::string& listing, bool record) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    const bool inside = p.compare(0, mirror.size() + 1, mirror + "/") == 0;
    if (record) g_before.insert(p);
    else if (!inside && p != mirror && p != listing && !g_before.count(p)) abort();  // made outside the mirror
    if (S_ISDIR(st.st_mode) && !inside) Walk(p, mirror, listing, record);
  }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home = fuzz::StartWindows("vt-fuzz-boxlisting");
  // The folders a queue window makes for itself, before the record.
  { CDownloadDlg first; first.BuildRemoteMirror(); }
  Walk(g_home, GetVirtualRemoteDir(), GetCmdResultFile(), true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string listing = GetCmdResultFile();
  const std::string mirror = GetVirtualRemoteDir();
  fuzz::WriteFile(listing, data + 1, size - 1);
  CDownloadDlg dlg;
  dlg.m_remoteFolder = L"MyFiles/Video";
  dlg.SetListingFolder(data[0] & 1 ? L"MyFiles/Video" : L"MyFiles/Other");
  dlg.BuildRemoteMirror();
  Walk(g_home, mirror, listing, false);
  return 0;
}
