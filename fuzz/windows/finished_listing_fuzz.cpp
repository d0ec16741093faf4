// The finished-download listing ("MyFiles/.download" on the box): its rows
// parsed and sifted as the window does, every folder row entered from a sub-folder the input also
// chooses, and the play list of every row built.  Whatever the box names,
// the sub-folder and every play-list path stay below the download folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeviceRequests.h"
#include "OfflineDownloads.h"
#include "DataPaths.h"

namespace {

bool HasParentOrEmptySegment(const std::string& path) {
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string seg = path.substr(start, end - start);
    if (seg == "..") return true;
    if (seg.empty() && end != path.size()) return true;  // "//" inside
    start = end + 1;
  }
  return false;
}

void CheckFolder(const offline::FinishedSubFolder& f) {
  const std::string r = f.Request();
  if (r.compare(0, 2, "./") != 0 || r.size() + 1 > offline::kSubFolderField) abort();
  if (r.find('\\') != std::string::npos || HasParentOrEmptySegment(r.substr(2))) abort();
  if (!f.AtHome() && r.back() != '/') abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  offline::FinishedSubFolder folder;
  const int depth = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < depth; ++i) {
    std::string name = in.ConsumeRandomLengthString(80);
    bool entered = folder.Enter(name);
    if (entered != (offline::IsPlainName(name) && entered)) abort();
    CheckFolder(folder);
  }
  const std::string text = in.ConsumeRemainingBytesAsString();
  std::vector<BtTaskItem> rows;
  zuutilcpp_jsonParseBTOverDownloadList(text.c_str(), &rows);
  offline::DropUnsafeFinishedRows(&rows);
  for (long i = -1; i <= static_cast<long>(rows.size()); ++i) {
    offline::PlayList list = offline::BuildPlayList(rows, i, folder);
    const BtTaskItem* row = offline::TaskAt(rows, i);
    if (list.start >= 0) {
      if (!row || offline::IsFolderRow(*row)) abort();
      if (list.start >= static_cast<int>(list.paths.size())) abort();
    } else if (!list.paths.empty()) {
      abort();
    }
    for (const std::string& p : list.paths) {
      if (p.compare(0, 18, "MyFiles/.download/") != 0) abort();
      if (HasParentOrEmptySegment(p.substr(18))) abort();
    }
    if (!row) continue;
    std::string name = CStringWToChar(row->name, 1).str();
    offline::FinishedSubFolder below = folder;
    if (below.Enter(name)) {
      if (!offline::IsPlainName(name)) abort();
      CheckFolder(below);
    } else if (below.Request() != folder.Request()) {
      abort();  // a refused name changes nothing
    }
    (void)offline::CategoryFolder(name, i & 1);
  }
  return 0;
}
