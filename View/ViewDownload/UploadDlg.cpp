/*
 * Queues local files, uploads them into one box folder and sends a thumbnail after each picture or
 * video that needs one. InitUploadDlgList registers the window, builds the rows, opens the queue
 * and starts row 0, or first has the target folder made and leaves the start to FolderReady. The
 * base class asks BuildRequest for a row's paths and calls OnRowTransferred when its file has
 * arrived. That method may hold the row for a thumbnail job, whose end OnOtherEvent receives along
 * with the end of the folder jobs.
 */
#include "UploadDlg.h"

#include <sys/stat.h>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "FileDbReader.h"
#include "FileKind.h"
#include "FileOpenDialog.h"
#include "LanRouting.h"
#include "Log.h"
#include "MessageBox.h"
#include "ThumbnailFile.h"
#include "UiTexts.h"
#include "Validators.h"
#include "ZuCmd.h"
#include "ZuNotify.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {
std::string Utf8(const CString& s) { return std::string(CStringWToChar(s, 1).GetString()); }
CString Wide(const std::string& s) { return CharToCStringW(s.c_str(), 1); }

CString SameNameRefusal() {
  return ByLanguage(L"\n同名文件已在上传列表中，不能再次上传。", L"\nA file of this name is already in the upload list.",
                    L"\n同名檔案已在上傳列表中，不能再次上傳。", L"\nMột tệp cùng tên đã có trong danh sách tải lên.");
}
}  // namespace

CString CUploadDlg::RecycleRefusal() {
  return ByLanguage(L"文件已在回收站，\t\n不允许上传！", L"The file is already in the recycle bin,\t\nUploading is not allowed!",
                    L"文件已在回收站，\t\n不允許上傳！", L"Tệp đã nằm trong thùng rác,  t  n Không được phép tải lên!");
}

CUploadDlg::CUploadDlg() : CTransferQueueDlg(XFER_OWNER_UPLOAD_QUEUE, 6) {}

// The slot is cleared only while it still points to this window, so a window registered later
// keeps its entry.
CUploadDlg::~CUploadDlg() {
  if (CZuWndMgr::GetInstance()->GetUploadDlg() == this) CZuWndMgr::GetInstance()->SetUploadDlg(nullptr);
}

// ---------------------------------------------------------------- texts

CString CUploadDlg::WaitingWords() const {
  return ByLanguage(L" 等待上传 ... ", L" Waiting ... ", L" 等待上傳 ... ", L"Đang chờ tải lên ...");
}
CString CUploadDlg::BusyWords() const { return ByLanguage(L"上传中", L"Uploading...", L"上傳中", L"Đang tải lên"); }
CString CUploadDlg::RemoveQuestion() const {
  return ByLanguage(L" 取消上传该文件？ ", L" Remove from list?", L" 取消上傳該文件？ ", L"Hủy tải lên tệp này?");
}
CString CUploadDlg::RunningQuestion() const {
  return ByLanguage(L" 停止并取消上传？正在上传的文件： ", L" Stop upload and Remove? Uploading file: ",
                    L" 停止並取消上傳？正在上傳的文件： ", L"Dừng và hủy tải lên? Đang tải lên tệp:");
}
CString CUploadDlg::DoneText() const { return ByLanguage(L"上传完成", L"Upload Complete", L"上傳完成", L"Tải lên hoàn tất"); }
CString CUploadDlg::FailedListText() const {
  return ByLanguage(L"以下文件上传失败：", L"These files could not be uploaded:", L"以下檔案上傳失敗：",
                    L"Không tải lên được các tệp sau:");
}

// ---------------------------------------------------------------- paths

std::string CUploadDlg::Folder() const {
  // One leading "|" is dropped; a folder without it is taken as it stands. The limit of 510 counts
  // UTF-8 bytes, not characters, so non-ASCII names reach it sooner.
  CString folder = m_targetFolder;
  if (folder.Left(1) == L"|") folder = folder.Mid(1);
  std::string f = Utf8(folder);
  if (f.size() > 510) f.resize(510);
  return f;
}

// Any folder whose path contains "private_file" maps to "Thumbnails/private_file", however deep it
// lies. Other folders keep their part after MyFiles, and when that part is empty the result is
// plain "Thumbnails". The result is cut to 511 bytes.
std::string CUploadDlg::ThumbnailFolder() const {
  CString folder = Wide(Folder());
  CString sub;
  if (folder.Find(L"private_file") >= 0)
    sub = L"private_file";
  else
    sub = GetPathAfterMyFiles(folder);
  std::string t = sub.IsEmpty() ? std::string("Thumbnails") : "Thumbnails/" + Utf8(sub);
  if (t.size() > 511) t.resize(511);
  return t;
}

// ---------------------------------------------------------------- queue

bool CUploadDlg::AddUploadItem(const CString& localPath) {
  // Each refusal shows its own message and returns false with the queue unchanged; the recycle bin
  // is checked first. OnAddCommand relies on the result to count the files added and refreshes the
  // list once at the end.
  const CString name = GetFileNameFromPath(localPath);
  if (IsFileNameInList(m_trashed, localPath)) {
    ShowMessageBox(m_hWnd, name + RecycleRefusal(), TipsCaption(), 32);
    return false;
  }
  // Two files of one name would land on the same box path.
  if (FindQueueItemByName(name) >= 0) {
    ShowMessageBox(m_hWnd, name + SameNameRefusal(), TipsCaption(), 48);
    return false;
  }
  AppendQueueItem(NewRow(localPath));
  return true;
}

TransferQueueItem CUploadDlg::NewRow(const CString& localPath) const {
  TransferQueueItem row;
  row.iconSkin = GetFileIconSkin(localPath, false);
  row.path = localPath;
  row.statusText = WaitingWords();
  row.progressText = L"%0";
  return row;
}

void CUploadDlg::BuildUploadQueue() {
  for (const CString& p : m_handedIn) {
    // The check runs against the rows appended so far, so of two handed-in paths with one file
    // name the first is queued and the second is dropped without a message.
    if (FindQueueItemByName(GetFileNameFromPath(p)) >= 0) continue;  // the commands refused it already
    AppendQueueItem(NewRow(p));
  }
}

// Needs a valid row index. On false, *why holds the reason and the request, though filled in, is
// not to be sent. The limit applies to each path by itself in UTF-8 bytes: 1023 passes, 1024 is
// refused.
bool CUploadDlg::BuildRequest(int index, TransferRequest* request, CString* why) {
  const CString& path = m_rows[static_cast<size_t>(index)].path;
  const std::string name = Utf8(GetFileNameFromPath(path));
  request->kind = XFER_UPLOAD;
  request->road = XFER_ROAD_AUTO;
  request->remote = "/sda1/Ftp/" + zup2p_if_user() + "/" + Folder() + "/" + name;
  request->local = Utf8(path);
  if (request->remote.size() > 1023 || request->local.size() > 1023) {
    *why = PathReason();
    return false;
  }
  return true;
}

// True lets the row finish at once, false holds it until its thumbnail job has ended. Each way in
// which no thumbnail can be made or sent returns true, so a thumbnail problem does not turn an
// uploaded file into a failed one. A local thumbnail that already exists is neither made nor sent
// again.
bool CUploadDlg::OnRowTransferred(int index, const TransferEvent& e) {
  const CString path = m_rows[static_cast<size_t>(index)].path;
  const CString name = GetFileNameFromPath(path);
  const int kind = GetFileKind(Utf8(name).c_str());
  if (kind != kFileKindImage && kind != kFileKindVideo) return true;
  const CString thumb = CharToCStringW(GetUploadingThuDir(), 1) + MakeThumbnailName(name);
  if (IsFileExist(thumb)) return true;
  // The result is not needed: the directory usually exists already, and if it cannot be made, the
  // thumbnail creation below decides what happens.
  mkdir(GetUploadingThuDir(), 0700);
  const bool made = zuutilcpp_createThuFile_other(thumb, path);
  WriteLog(0, "CUploadDlg", "zuutilcpp_createThuFile_other ret = %d", made ? 1 : 0);
  if (!made) return true;
  char dbDir[512];
  std::string kept = Utf8(m_dbDir);
  zuutilcpp_getDBDir(dbDir, sizeof dbDir, kept.c_str(), zup2p_if_user().c_str());
  TransferRequest req;
  req.kind = XFER_UPLOAD;
  req.remote = std::string(dbDir) + "/" + ThumbnailFolder() + Utf8(MakeThumbnailName(name));
  req.local = Utf8(thumb);
  if (!StartFollowUp(req)) return true;
  // The key is kept instead of the index because other rows can be removed while the thumbnail is
  // on its way, which would shift the index.
  m_thumbKey = KeyOf(index);
  return false;  // the row goes when its own thumbnail has ended
}

void CUploadDlg::OnOtherEvent(const TransferEvent& e) {
  // Progress and other events are ignored; only the end of a job moves the window on. The folder
  // job is known by its id, and any other end is taken for the thumbnail's while m_thumbKey is
  // set.
  if (e.kind != XFER_EVT_DONE && e.kind != XFER_EVT_FAILED) return;
  if (e.id == m_folderJob) {
    m_folderJob = 0;
    WriteLog(0, "CUploadDlg", "box folder %s: %s", e.remote.c_str(), e.kind == XFER_EVT_DONE ? "made" : e.reason.c_str());
    // The folder job has two legs: the box folder, then the thumbnail folder, which is asked for
    // only once. The end of the second leg skips this block and reaches FolderReady, as does a
    // second leg that could not be started (id 0). A failed leg is only logged and the upload
    // still goes on.
    if (!m_thumbFolderAsked) {
      // The new folder's thumbnail folder below the database folder too.
      m_thumbFolderAsked = true;
      char dbDir[512];
      std::string kept = Utf8(m_dbDir);
      zuutilcpp_getDBDir(dbDir, sizeof dbDir, kept.c_str(), zup2p_if_user().c_str());
      TransferRequest req;
      req.kind = XFER_MKDIR;
      req.remote = std::string(dbDir) + "/" + ThumbnailFolder();
      m_folderJob = StartFollowUp(req);
      if (m_folderJob) return;
    }
    FolderReady();
    return;
  }
  if (!m_thumbKey) return;
  // The thumbnail this window issued: done or given up, the row is over.
  const uint64_t key = m_thumbKey;
  // Cleared before the row is finished or erased, so a later event is not taken for this
  // thumbnail's end.
  m_thumbKey = 0;
  // A negative index means the row was removed in the meantime, and nothing is left to do. With
  // transfers switched off the row is just erased instead of going through FinishRow.
  int i = IndexOfKey(key);
  if (i >= 0 && m_bTransferOn)
    FinishRow(i);
  else if (i >= 0)
    EraseQueueItem(i);
}

void CUploadDlg::OnAllDone() {
  // The main window (through its slot) has the box update the user's file
  // database and refreshes its list before the message is shown.
  zunotify_send(ZU_WND_MAIN, WM_USER + 3, 0, 0);
}

// The row must still be in m_rows, since its name is read from there. With "a.jpg" among
// m_boxNames, removing the running "a.jpg" leaves the box's file alone, while a started "b.jpg"
// not listed there is deleted from Folder().
void CUploadDlg::OnRunningRowRemoved(int index, bool started) {
  const CString name = GetFileNameFromPath(m_rows[static_cast<size_t>(index)].path);
  if (!started) return;  // nothing arrived on the box
  for (const CString& n : m_boxNames)
    if (n == name) return;  // the box had a file of that name: not ours to delete
  std::string n = Utf8(name), folder = Folder();
  const char* names[] = {n.c_str()};
  zuutilcpp_jsonStringFileDeleteIn(folder.c_str(), names, 1);
}

void CUploadDlg::OnAddCommand() {
  CFileOpenDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_LONGNAMES, nullptr, m_hWnd);
  std::wstring cache = CharToCStringW(GetCacheDir(), 1).GetString();
  dlg.m_openFileName.lpstrInitialDir = cache.c_str();
  // The dialog writes all selected names into this one buffer, hence its size. It is zeroed so
  // that no file name is preset, and it must live until the loop below has read the last path.
  std::vector<wchar_t> buffer(65535, 0);
  dlg.m_openFileName.lpstrFile = buffer.data();
  dlg.m_openFileName.nMaxFile = static_cast<DWORD>(buffer.size());
  if (dlg.DoModal(m_hWnd) != IDOK) return;
  int added = 0;
  // At most 200 files are added per dialog. Skipped and refused files do not count towards the
  // limit.
  for (wchar_t* pos = dlg.GetStartPosition(); pos && added < 200;) {
    CString path = dlg.GetNextPathName(pos);
    bool dup = false;
    // A path already queued is passed over silently; without this check AddUploadItem would show
    // its same-name message for it.
    for (const TransferQueueItem& r : m_rows) dup = dup || r.path == path;
    if (dup) continue;
    if (AddUploadItem(path)) ++added;
  }
  if (added > 0) RefreshList();
}

// ---------------------------------------------------------------- opening

void CUploadDlg::InitUploadDlgList() {
  WriteLog(0, "CUploadDlg", "InitUploadDlgList begin");
  // The list's buttons find this window through the registry slot, so it is registered before the
  // queue opens.
  CZuWndMgr::GetInstance()->SetUploadDlg(this);
  if (SWindow* title = FindChildByName(L"dlg_title")) title->SetWindowTextW(L"上传");
  BuildUploadQueue();
  OpenQueue(false);
  if (!m_makeFolder.IsEmpty()) {
    // Set before the job is asked for, because FolderReady does nothing without it and is called
    // right here when the job cannot be started.
    m_folderWait = true;
    std::string folder = Utf8(m_makeFolder);
    if (zuutilcpp_isLanDeviceFound()) {
      // The FTP folder job runs on its own thread; the first file waits for its end.
      TransferRequest req;
      req.kind = XFER_MKDIR;
      req.remote = "/sda1/Ftp/" + zup2p_if_user() + "/" + folder;
      m_folderJob = StartFollowUp(req);
      if (!m_folderJob) FolderReady();
    } else {
      // The create command gets the folder without its leading "MyFiles/", which is 8 characters
      // long: "MyFiles/Video" becomes "Video". A folder without that prefix is passed whole.
      std::string sub = folder.rfind("MyFiles/", 0) == 0 ? folder.substr(8) : folder;
      zuutilcpp_jsonStringCreateNewDir(sub.c_str());
      // Raised for the reply to clear. Without a flag there is nothing to wait for, and the first
      // timer tick starts the upload.
      if (m_folderPending) *m_folderPending = 1;
      m_folderTicks = 0;
      SetTimer(kTimerFolderReady, 250, nullptr);
    }
  } else if (!m_rows.empty()) {
    // With no folder to make, the first row starts at once; an empty queue waits for files to be
    // added.
    DoStart(0);
  }
  WriteLog(0, "CUploadDlg", "InitUploadDlgList end");
}

void CUploadDlg::OnFolderTimer(UINT_PTR id) {
  // The message map sends every WM_TIMER here first. Marking a foreign id as not handled lets it
  // travel on to the base class, whose timers would otherwise be lost.
  if (id != kTimerFolderReady) {
    SetMsgHandled(FALSE);
    return;
  }
  const bool replied = !m_folderPending || *m_folderPending == 0;
  // Ticks 1 to 239 without a reply return here; tick 240 gives up waiting and falls through.
  if (!replied && ++m_folderTicks < kFolderWaitTicks) return;
  if (!replied) {
    WriteLog(0, "CUploadDlg", "no reply to make_directory: the upload goes on");
    *m_folderPending = 0;  // a late reply is an ordinary one
  }
  KillTimer(kTimerFolderReady);
  FolderReady();
}

// Works once per wait: the flag is dropped before the start, so a second call cannot start row 0
// again. The queue may have been emptied during the wait, hence the check.
void CUploadDlg::FolderReady() {
  if (!m_folderWait) return;
  m_folderWait = false;
  if (!m_rows.empty()) DoStart(0);
}
