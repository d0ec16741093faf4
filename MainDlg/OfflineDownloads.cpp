// Poll gate, row lookup, finished sub-folder, play list and chooser checks of
// the offline downloads.
#include "OfflineDownloads.h"

#include "DataPaths.h"
#include "FileKind.h"

#include <strings.h>

namespace offline {

// With a lost reply the mark runs 1, 2, 3: the tick that sends sets 1, the next two only count,
// and the third finds 3 and sends again. BtListPollAnswered puts it back to 0, so the following
// tick sends at once.
bool BtListPollDue(int* outstanding) {
  if (*outstanding == 0 || *outstanding >= kPollTicksWithoutReply) {
    *outstanding = 1;
    return true;
  }
  ++*outstanding;
  return false;
}

const BtTaskItem* TaskAt(const std::vector<BtTaskItem>& rows, long index) {
  // The negative test comes before the cast, which would turn -1 into a huge index. The pointer
  // returned is good only until the vector changes.
  if (index < 0 || static_cast<size_t>(index) >= rows.size()) return nullptr;
  return &rows[static_cast<size_t>(index)];
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

int DropUnsafeFinishedRows(std::vector<BtTaskItem>* rows) {
  const size_t before = rows->size();
  std::erase_if(*rows, [](const BtTaskItem& r) { return !IsPlainName(CStringWToChar(r.name, 1).str()); });
  return static_cast<int>(before - rows->size());
}

CString FinishedSubFolder::Wide() const { return CharToCStringW(Request().c_str(), 1); }

bool FinishedSubFolder::Enter(const std::string& name) {
  if (!IsPlainName(name)) return false;
  // The sum is the length of the new request form: "a/" plus "b" gives 2 + 2 + 1 + 1 = 6, as in
  // "./a/b/". At most 255 bytes pass, which leaves room for the NUL.
  if (2 + m_path.size() + name.size() + 1 >= kSubFolderField) return false;  // "./" + path + name + "/" and a NUL
  m_path += name;
  m_path += '/';
  return true;
}

// Stops at the first character that is no digit, so "99.9%" gives 99 and does not count as
// finished. The cap keeps a long digit run from overflowing the int.
int PercentValue(const CString& percent) {
  int value = 0;
  for (const wchar_t* p = percent; *p && *p != L'%'; ++p) {
    if (*p < L'0' || *p > L'9') break;
    value = value * 10 + (*p - L'0');
    if (value > 100000) value = 100000;
  }
  return value;
}

PlayList BuildPlayList(const std::vector<BtTaskItem>& rows, long clicked, const FinishedSubFolder& folder) {
  PlayList list;
  const BtTaskItem* hit = TaskAt(rows, clicked);
  for (const BtTaskItem& row : rows) {
    if (IsFolderRow(row) || PercentValue(row.percent) < 100) continue;
    // The address comparison works because TaskAt points into this same vector. The start counts
    // only listed files: with a folder, a finished file, a 40% file and a finished file, clicking
    // row 3 gives start 1.
    if (&row == hit) list.start = static_cast<int>(list.paths.size());
    CStringA name = CStringWToChar(row.name, 1);
    list.paths.push_back("MyFiles/.download/" + folder.FilePath(std::string(static_cast<const char*>(name))));
  }
  if (list.start < 0) list.paths.clear();
  return list;
}

ChooserVerdict CheckChooserAnswer(OverCommand cmd, const CString& key, bool intoPrivate, const std::string& source,
                                  const std::string& target, size_t field) {
  if (key.IsEmpty()) return ChooserVerdict::Cancel;
  if (intoPrivate && cmd == OverCommand::Copy) return ChooserVerdict::CopyIntoPrivateRefused;
  if (source.size() + 1 > field || target.size() + 1 > field) return ChooserVerdict::TooLong;
  return ChooserVerdict::Go;
}

const char* CategoryFolder(const std::string& name, bool forCopy) {
  switch (GetFileKind(name.c_str())) {
    case kFileKindImage: return "Image";
    case kFileKindVideo: return "Video";
    case kFileKindAudio: return "Audio";
    case kFileKindDocument: return "Doc";
    default: break;
  }
  char ext[kFileExtensionCapacity];
  GetFileExtension(name.c_str(), ext);
  if (strcasecmp(ext, ".zip") == 0 || (forCopy && strcasecmp(ext, ".tar") == 0)) return "Doc";
  return "Image";
}

}  // namespace offline
