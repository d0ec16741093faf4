/*
 * Turns the rows of a transfer queue into local downloads. Rows enter through SetDownloadList,
 * which also queues what lies below a folder, or through OnAddCommand, where the user picks from
 * placeholder files. RelativePath and LocalPathFor map a row's box path to a local one by means of
 * m_remoteFolder and m_localFolder, so both must be set before a request is built. A folder row is
 * finished by making the folder, a file row by a transfer. When the local name is already taken,
 * the file is fetched into a hidden folder and then moved over the old one, with m_staged
 * remembering the move between the two steps.
 */
#include "DownloadDlg.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "DataPaths.h"
#include "FileDbReader.h"
#include "FileKind.h"
#include "FileOpenDialog.h"
#include "LanRouting.h"
#include "Log.h"
#include "UiTexts.h"
#include "Utils.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

std::string Utf8(const CString& s) { return std::string(CStringWToChar(s, 1).GetString()); }
CString Wide(const std::string& s) { return CharToCStringW(s.c_str(), 1); }

// Made beside the target file, so the later rename stays within one parent folder and can replace
// the old file in a single step.
const char* const kIncoming = ".vostrel-incoming";

// Every row below a folder, any depth; the case-sensitive prefix and the
// level are decided in code (LIKE ignores ASCII case).
const char* const kBelowFolder =
    "SELECT name, status, remotePath, size, addTime, createdTime, directory FROM files_table"
    " WHERE status = 'normal' AND remotePath LIKE ?1 ESCAPE '\\' ORDER BY createdTime ASC";

// Why a box name cannot be a local name ("" when it can), in the UI language.
CString SegmentFault(const std::wstring& seg) {
  // Control characters are looked for before the other faults, so a name with several faults is
  // reported with this one.
  for (wchar_t c : seg)
    if (c < 0x20 || c == 0x7f)
      return ByLanguage(L"名称含有控制字符", L"the name holds a control character", L"名稱含有控制字元",
                        L"tên có ký tự điều khiển");
  // An empty segment comes from "a//b" or a trailing slash. "." and ".." are refused because they
  // would lead out of the chosen folder or back to it.
  if (seg.empty() || seg == L"." || seg == L".." || seg.find(L'\\') != std::wstring::npos)
    return ByLanguage(L"名称不能用作本地文件名", L"the name cannot be a local file name", L"名稱不能用作本機檔案名稱",
                      L"tên không thể dùng làm tên tệp cục bộ");
  return CString();
}

CString BarFault() {
  return ByLanguage(L"名称含有“|”，无法通过远程连接下载", L"the name holds \"|\" and cannot be downloaded through the tunnel",
                    L"名稱含有「|」，無法透過遠端連線下載", L"tên có \"|\", không thể tải xuống qua đường hầm");
}

CString PartFault() {
  return ByLanguage(L"名称含有“/”或“|”，不能作为单个名称下载", L"the name holds \"/\" or \"|\" and cannot be downloaded as one name",
                    L"名稱含有「/」或「|」，不能作為單一名稱下載", L"tên có \"/\" hoặc \"|\", không thể tải xuống như một tên");
}

CString FolderFault() {
  return ByLanguage(L"无法在此创建其文件夹", L"its folder could not be made here", L"無法在此建立其資料夾",
                    L"không thể tạo thư mục của nó tại đây");
}

// Makes the folders of `path` below `base` (which exists), one by one,
// never through a link.
bool MakeFoldersBelow(const std::string& base, const std::string& relative) {
  // With base "/d" and relative "a/b" this makes "/d/a", then "/d/a/b". An empty relative makes
  // nothing and succeeds, which is the case of a file directly in the chosen folder.
  std::string at = base;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t slash = relative.find('/', pos);
    std::string seg = relative.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!seg.empty()) {
      at += "/" + seg;
      struct stat st;
      if (lstat(at.c_str(), &st) == 0) {
        // lstat does not follow links, so a link to a folder fails here too and nothing is written
        // through it.
        if (!S_ISDIR(st.st_mode)) return false;  // a link or a file stands there
      } else if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) {
        // EEXIST is tolerated: the folder may have appeared between the lstat and the mkdir.
        return false;
      }
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return true;
}

// Needs FTW_DEPTH, which reports a folder after its contents, so that rmdir meets an empty one.
// Returning 0 keeps the walk going even when one entry could not be removed.
int RemoveEntry(const char* path, const struct stat*, int flag, struct FTW* ftw) {
  if (ftw->level == 0) return 0;  // the folder itself stays
  if (flag == FTW_DP)
    rmdir(path);
  else
    unlink(path);  // files and links alike: a link is removed, never followed
  return 0;
}

// Empties a folder: every file goes, every sub-folder is emptied and removed;
// links are removed themselves, never entered.
void DeleteFolderContents(const char* folder) { nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace

CDownloadDlg::CDownloadDlg() : CTransferQueueDlg(XFER_OWNER_DOWNLOAD_QUEUE, 5) {}

CDownloadDlg::~CDownloadDlg() {
  // Compares first, so that a dialog registered later is not unregistered by the end of an older
  // one.
  if (CZuWndMgr::GetInstance()->GetDownloadDlg() == this) CZuWndMgr::GetInstance()->SetDownloadDlg(nullptr);
}

// ---------------------------------------------------------------- texts

CString CDownloadDlg::WaitingWords() const {
  return ByLanguage(L" 等待下载 ... ", L" Waiting ... ", L" 等待下載 ... ", L"Đang chờ tải xuống ...");
}
CString CDownloadDlg::BusyWords() const {
  return ByLanguage(L"下载中", L"Downloading...", L"下載中", L"Đang tải xuống");
}
CString CDownloadDlg::RemoveQuestion() const {
  return ByLanguage(L" 取消下载该文件？ ", L" Remove from list?", L" 取消下載該文件？ ", L"Hủy tải xuống tệp này?");
}
CString CDownloadDlg::RunningQuestion() const {
  return ByLanguage(L" 停止并取消下载？正在下载的文件： ", L" Stop download and Remove? Downloading file: ",
                    L" 停止並取消下載？正在下載的文件： ", L"Dừng và hủy tải xuống? Đang tải xuống tệp:");
}
CString CDownloadDlg::DoneText() const {
  return ByLanguage(L"下载完成！", L"Download completed！", L"下載完成！", L"Tải xuống hoàn tất!");
}
CString CDownloadDlg::FailedListText() const {
  return ByLanguage(L"以下文件下载失败：", L"These files could not be downloaded:", L"以下檔案下載失敗：",
                    L"Không tải xuống được các tệp sau:");
}

// ---------------------------------------------------------------- queue

void CDownloadDlg::SetLocalFolder(const CString& folder) {
  // An empty folder means the default download folder. Trailing separators go because paths are
  // built as folder + "/" + name; the length test keeps a lone "/".
  m_localFolder = folder.IsEmpty() ? CharToCStringW(GetDownloadDir(), 1) : folder;
  while (m_localFolder.GetLength() > 1 && (m_localFolder.Right(1) == L"/" || m_localFolder.Right(1) == L"\\"))
    m_localFolder = m_localFolder.Left(m_localFolder.GetLength() - 1);
}

void CDownloadDlg::AddDownloadItem(const CString& path, int folderFlag) {
  TransferQueueItem row;
  row.folderFlag = folderFlag;
  row.iconSkin = GetFileIconSkin(path, folderFlag == 1);
  row.path = path;
  row.statusText = WaitingWords();
  row.progressText = L"%0";
  AppendQueueItem(row);
}

// Only rows without a userId are expanded. For the others the row path and m_remoteFolder get the
// same "../" prefix, so that RelativePath can still match one against the other.
void CDownloadDlg::SetDownloadList(std::vector<FileItem> items) {
  WriteLog(0, "SetDownloadList", "vecSpace size = %d", static_cast<int>(items.size()));
  m_sourceRows = items;
  // The prefix is always put before this saved value. Put before m_remoteFolder itself, it would
  // grow with each such row: "../../x" after two.
  const CString entry = m_remoteFolder;
  for (const FileItem& item : items) {
    if (item.userId.IsEmpty()) {
      AddDownloadItem(item.remotePath, item.isDirectory);
      if (item.isDirectory == 1)
        for (const FileItem& below : ExpandFolder(item.remotePath)) AddDownloadItem(below.remotePath, below.isDirectory);
    } else if (item.remotePath.Find(item.userId) == 0) {
      AddDownloadItem(L"../" + item.remotePath, item.isDirectory);
      m_remoteFolder = L"../" + entry;
    } else {
      AddDownloadItem(L"../" + item.userId + L"/" + item.remotePath, item.isDirectory);
      m_remoteFolder = L"../" + item.userId + L"/" + entry;
    }
  }
}

void CDownloadDlg::SetLeftOut(const std::vector<CString>& names) {
  for (const CString& name : names) {
    // SegmentFault does not test for "/" or "|", so a name it accepts gets the reason that names
    // those two.
    CString why = SegmentFault(name.GetString());
    AddLeftOut(name, why.IsEmpty() ? PartFault() : why);
  }
}

std::vector<FileItem> CDownloadDlg::ExpandFolder(const CString& folder) {
  std::vector<FileItem> rows, out;
  std::string db = filedb::LocalCopyPath("file.db");
  struct stat st;
  if (db.empty() || stat(db.c_str(), &st) != 0) {
    printf("access path failed:%s\n", db.c_str());
    // Without a local copy of file.db nothing is expanded and the folder row is queued alone.
    return out;
  }
  zuutilcpp_queryFilesInOrder(db.c_str(), kBelowFolder, {DbValue(filedb::ChildPattern(folder))}, rows);
  const CString prefix = folder + L"/";
  // The level is the number of slashes below the folder: "a" has 0, "a/b/c.txt" has 2. Sorting by
  // it puts a folder before its contents, and the stable sort keeps the createdTime order within a
  // level.
  std::vector<std::pair<int, size_t>> order;
  for (size_t i = 0; i < rows.size(); ++i) {
    const CString& p = rows[i].remotePath;
    if (p.GetLength() <= prefix.GetLength() || p.Left(prefix.GetLength()) != prefix) continue;  // case counts
    CString rest = p.Mid(prefix.GetLength());
    int level = 0;
    for (int k = 0; k < rest.GetLength(); ++k) level += rest[k] == L'/';
    order.push_back({level, i});
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& o : order) out.push_back(rows[o.second]);
  return out;
}

CString CDownloadDlg::RelativePath(const CString& rowPath, const CString& shownFolder) {
  CString base = shownFolder;
  // A shown folder without "MyFiles" is compared in its "../../../" form: "Foo" matches the row
  // "../../../Foo/x.txt" and gives "x.txt".
  if (base.Find(L"MyFiles") < 0) base = L"../../../" + shownFolder;
  while (!base.IsEmpty() && base.Right(1) == L"/") base = base.Left(base.GetLength() - 1);
  // The slash after the base is tested so that "MyFiles/Pho" does not match
  // "MyFiles/Photos/a.jpg". With base "MyFiles/Photos" the row "MyFiles/Photos/sub/a.jpg" gives
  // "sub/a.jpg".
  if (!base.IsEmpty() && rowPath.GetLength() > base.GetLength() + 1 && rowPath.Left(base.GetLength()) == base &&
      rowPath[base.GetLength()] == L'/')
    return rowPath.Mid(base.GetLength() + 1);
  // Not below the shown folder: the file name alone, in the chosen folder.
  return GetFileNameFromPath(rowPath);
}

// Checks each segment between slashes, and one bad segment refuses the whole path. *out is written
// only on success, *why only on failure.
bool CDownloadDlg::LocalPathFor(const CString& folder, const CString& relative, CString* out, CString* why) {
  std::wstring rel = relative.GetString();
  std::wstring result = folder.GetString();
  size_t pos = 0;
  int segments = 0;
  while (pos <= rel.size()) {
    size_t slash = rel.find(L'/', pos);
    std::wstring seg = rel.substr(pos, slash == std::wstring::npos ? std::wstring::npos : slash - pos);
    CString fault = SegmentFault(seg);
    if (!fault.IsEmpty()) {
      *why = fault;
      return false;
    }
    result += L"/" + seg;
    ++segments;
    if (slash == std::wstring::npos) break;
    pos = slash + 1;
  }
  // The limit counts UTF-8 bytes, not characters: 1400 Chinese characters of three bytes each make
  // 4200 and are refused.
  if (segments == 0 || Utf8(CString(result.c_str())).size() > 4000) {
    *why = PathReason();
    return false;
  }
  *out = result.c_str();
  return true;
}

CString CDownloadDlg::LocalPathOfRow(int index, CString* why) const {
  // An empty result means that the row has no usable local path; the reason is then in *why.
  CString rel = RelativePath(m_rows[static_cast<size_t>(index)].path, m_remoteFolder);
  CString local;
  if (!LocalPathFor(m_localFolder, rel, &local, why)) return CString();
  return local;
}

bool CDownloadDlg::BuildRequest(int index, TransferRequest* request, CString* why) {
  // The name checks come before any folder is made, so a row refused for its name leaves no
  // folders behind.
  CString local = LocalPathOfRow(index, why);
  if (local.IsEmpty()) return false;
  // The tunnel's offer and its receiving folder are "|"-separated fields: a
  // bar in the name or its folder cannot go that way.
  if (zuutilcpp_isLanDeviceFound() == 0 && local.Find(L'|') >= 0) {
    *why = BarFault();
    return false;
  }
  const std::string rel = Utf8(RelativePath(m_rows[static_cast<size_t>(index)].path, m_remoteFolder));
  // Only the part before the last slash becomes folders: "sub/a.jpg" gives "sub", "a.jpg" gives
  // "".
  const std::string folderRel = rel.find('/') == std::string::npos ? "" : rel.substr(0, rel.rfind('/'));
  if (!MakeFoldersBelow(Utf8(m_localFolder), folderRel)) {
    *why = FolderFault();
    return false;
  }
  request->kind = XFER_DOWNLOAD;
  request->road = XFER_ROAD_AUTO;
  // The row path keeps its "../" here, so such a row leads from the signed-in user's folder to a
  // neighbouring one.
  request->remote = "/sda1/Ftp/" + zup2p_if_user() + "/" + Utf8(m_rows[static_cast<size_t>(index)].path);
  request->local = Utf8(local);
  return true;
}

// Returns 0 for a file row, which needs a transfer, 1 when the folder stands, and -1 with *why set
// when it cannot be made.
int CDownloadDlg::CompleteWithoutTransfer(int index, CString* why) {
  if (m_rows[static_cast<size_t>(index)].folderFlag != 1) return 0;
  CString local = LocalPathOfRow(index, why);
  if (local.IsEmpty()) return -1;
  const std::string rel = Utf8(RelativePath(m_rows[static_cast<size_t>(index)].path, m_remoteFolder));
  // Unlike in BuildRequest, the whole relative path is made, since its last segment is itself a
  // folder.
  if (!MakeFoldersBelow(Utf8(m_localFolder), rel)) {
    *why = FolderFault();
    return -1;
  }
  WriteLog(0, "CDownloadDlg", "folder made: %s", Utf8(local).c_str());
  return 1;
}

bool CDownloadDlg::OnRowTransferred(int index, const TransferEvent& e) {
  // m_staged is searched by the row's key, not its index. A row without an entry there was written
  // straight to its place, so e.local is already final.
  const uint64_t key = KeyOf(index);
  std::string final = e.local;
  for (auto it = m_staged.begin(); it != m_staged.end(); ++it) {
    if (it->first != key) continue;
    final = it->second;
    // The whole new copy replaces the stranger it could not be written over.
    if (rename(e.local.c_str(), final.c_str()) != 0) {
      WriteLog(0, "CDownloadDlg", "cannot move %s over %s", e.local.c_str(), final.c_str());
      // The empty path makes the check below fail, so the row is marked failed although its
      // transfer succeeded.
      final.clear();
    }
    std::string incoming = e.local.substr(0, e.local.rfind('/'));
    // rmdir removes only an empty folder, so the hidden folder stays while another row's file is
    // still in it.
    rmdir(incoming.c_str());
    m_staged.erase(it);
    break;
  }
  struct stat st;
  // lstat together with S_ISREG means that a link or a folder at the path does not count as the
  // downloaded file.
  if (final.empty() || lstat(final.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Reported done, but nothing whole stands at the row's path.
    MarkFailed(index, CString());
    IssueNext();
    return false;
  }
  return true;
}

// True means that the row's request now points into the hidden folder and can be sent again. False
// leaves the failure as it is.
bool CDownloadDlg::OnRowFailedSpecial(int index, const TransferEvent& e) {
  if (e.reason != "already_exists") return false;
  const uint64_t key = KeyOf(index);
  for (const auto& s : m_staged)
    if (s.first == key) return false;  // already fetched through the hidden folder
  const std::string final = m_entries[static_cast<size_t>(index)].request.local;
  const std::string folder = final.substr(0, final.rfind('/'));
  const std::string incoming = folder + "/" + kIncoming;
  struct stat st;
  // An existing hidden folder is reused, but a link or file of that name is refused; otherwise it
  // is made, open to this user only.
  if (lstat(incoming.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : mkdir(incoming.c_str(), 0700) != 0) return false;
  m_staged.push_back({key, final});
  // "/d/sub/a.jpg" becomes "/d/sub/.vostrel-incoming/a.jpg", while m_staged keeps the first path
  // as the goal of the rename.
  m_entries[static_cast<size_t>(index)].request.local = incoming + final.substr(final.rfind('/'));
  return true;
}

// ---------------------------------------------------------------- opening

void CDownloadDlg::InitDownloadDlgList() {
  WriteLog(0, "CDownloadDlg", "InitDownloadDlgList begin");
  CZuWndMgr::GetInstance()->SetDownloadDlg(this);
  OpenQueue(true);
  WriteLog(0, "CDownloadDlg", "InitDownloadDlgList end");
}

// ---------------------------------------------------------------- add command

CString CDownloadDlg::ParseRemoteListLine(const CString& line) {
  // "a.txt,120,A" is cut at ",A" to "a.txt,120", and the part before the first comma, "a.txt", is
  // the name. A line lacking either mark gives an empty string, which the caller skips.
  std::string text = Utf8(line);
  if (text.size() > 255) text.resize(255);
  size_t a = text.find(",A");
  if (a == std::string::npos) return CString();
  text.resize(a);
  size_t comma = text.find(',');
  if (comma == std::string::npos) return CString();
  return Wide(text.substr(0, comma));
}

void CDownloadDlg::BuildRemoteMirror() {
  const char* mirror = GetVirtualRemoteDir();
  struct stat st;
  if (lstat(mirror, &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Removes a link or file that stands in the folder's place; when nothing is there, the call
    // fails without effect.
    unlink(mirror);
    mkdir(mirror, 0700);
  }
  // Emptied before the checks below, so that an early return leaves an empty mirror and not the
  // names of an earlier listing.
  DeleteFolderContents(mirror);
  // A listing of another folder than the one shown is never offered.
  if (m_listingFolder.IsEmpty() || m_listingFolder != m_remoteFolder) return;
  CStringArray lines;
  if (!LoadStringListFile(lines, GetCmdResultFile(), false)) return;
  for (int i = 0; i < lines.GetSize(); ++i) {
    if (lines[i].GetLength() <= 1) continue;
    CString name = ParseRemoteListLine(lines[i]);
    if (!name.IsEmpty()) CreateFileWithDirs(Wide(mirror), name);
  }
}

void CDownloadDlg::OnAddCommand() {
  // Must run before the dialog opens, since the dialog browses the mirror's placeholder files.
  BuildRemoteMirror();
  CFileOpenDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_LONGNAMES, nullptr, m_hWnd);
  std::wstring mirror = Wide(GetVirtualRemoteDir()).GetString();
  dlg.m_openFileName.lpstrInitialDir = mirror.c_str();
  // Holds all the picked paths together. It must outlive the loop below, which reads them from it.
  std::vector<wchar_t> buffer(65535, 0);
  dlg.m_openFileName.lpstrFile = buffer.data();
  dlg.m_openFileName.nMaxFile = static_cast<DWORD>(buffer.size());
  if (dlg.DoModal(m_hWnd) != IDOK) return;
  const CString prefix = CString(mirror.c_str()) + L"/";
  int added = 0;
  for (wchar_t* pos = dlg.GetStartPosition(); pos && added < 200;) {
    // GetNextPathName also moves pos on, so it comes before every continue; otherwise the loop
    // would not end.
    CString full = dlg.GetNextPathName(pos);
    // The user can browse out of the mirror; picks from elsewhere match no box file and are
    // skipped.
    if (full.Left(prefix.GetLength()) != prefix) continue;
    CString name = full.Mid(prefix.GetLength());
    name.Replace(L"\\", L"/");
    CString folder = m_remoteFolder;
    while (!folder.IsEmpty() && folder.Right(1) == L"/") folder = folder.Left(folder.GetLength() - 1);
    // The mirror prefix is exchanged for the shown box folder: "<mirror>/a.txt" with
    // "MyFiles/Photos/" shown becomes "MyFiles/Photos/a.txt".
    CString path = folder + L"/" + name;
    bool dup = false;
    // Rows added earlier in this loop are compared too. A duplicate does not count towards the
    // limit of 200.
    for (const TransferQueueItem& r : m_rows) dup = dup || r.path == path;
    if (dup) continue;
    AddDownloadItem(path, 0);
    ++added;
  }
  if (added > 0) RefreshList();
}

