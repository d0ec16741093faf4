/*
 * Backs up a local folder into a box folder as a queue of steps, with one step out at a time.
 * StartBackup lists the tree into m_entries and queues the first steps; Advance sends the front
 * step; a transfer event, a device reply or the watchdog ends it through StepResult, and Advance
 * goes on until FinishRun. Entry 0 is the one being worked on and leaves the list only when the
 * queue is empty. The transfer sink just stores events under m_lock and posts a message, so the
 * run's state changes in the message handler and not in the sink.
 */
#include "TreeViewBackup.h"

#include <sys/stat.h>

#include <cerrno>

#include <pugixml.hpp>

#include "BFIniFileReader.h"
#include "DataPaths.h"
#include "DeviceRequests.h"
#include "FileDbReader.h"
#include "FileKind.h"
#include "LanRouting.h"
#include "Log.h"
#include "MessageBox.h"
#include "ThumbnailFile.h"
#include "UiTexts.h"
#include "ZuCmd.h"

using namespace SOUI;

extern char g_storageRoot[32];  // the box's disk root, kept by the main window

namespace {

const char kTag[] = "CTreeViewBackup";
const wchar_t kFontChosen[] = L"underline:1,bold:1,adding:-1";
const wchar_t kFontOther[] = L"bold:1,adding:-1";
const wchar_t kDefaultBoxFolder[] = L"MyFiles/BackUp";
// The page of "tab_file" that holds the backup view in the main window.
constexpr int kTabFilePage = 1;

const char kBackUpFolderRows[] =
    "SELECT name, status, remotePath, size, addTime, createdTime, directory FROM files_table"
    " WHERE directory = 1 AND remotePath LIKE ?1 ESCAPE '\\'";
const char kTrashedBackupRows[] =
    "SELECT name, status, remotePath, size, addTime, createdTime, directory FROM files_table"
    " WHERE directory = 1 AND status = 'inTrash' AND remotePath LIKE ?1 ESCAPE '\\'";

std::string Utf8(const CString& s) { return CStringA(s).GetString(); }

// Makes a folder name match literally in a LIKE pattern: "my_pics" becomes "my\_pics", and the
// queries name the backslash as their escape character.
std::string LikeEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Creates the folders leading to `file` (not the file itself).
void MakeFoldersOf(const std::string& file) {
  // The search starts at 1 to pass over a leading "/": "/a/b/c.txt" makes "/a", then "/a/b". For a
  // folder that exists mkdir merely fails, and the loop goes on.
  for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1))
    mkdir(file.substr(0, at).c_str(), 0755);
}

// Shared by all views of the process; an empty hook means the call goes to the transfer owner.
CTreeViewBackup::Starter g_start;
CTreeViewBackup::Stopper g_stop;

TransferId Start(const TransferRequest& r) { return g_start ? g_start(r) : transfer_start(r); }
bool Stop(TransferId id) { return g_stop ? g_stop(id) : transfer_stop(id); }

}  // namespace

void CTreeViewBackup::SetTransferHooks(Starter start, Stopper stop) {
  g_start = std::move(start);
  g_stop = std::move(stop);
}

// The page window and the view can be destroyed in either order, so each tells the other: the
// destructor here clears m_root, and the view's destructor calls Detach so that page_ is not used
// afterwards.
class CTreeViewBackup::PageRoot : public SWindow {
 public:
  explicit PageRoot(CTreeViewBackup* page) : page_(page) {}
  ~PageRoot() override {
    if (page_ && page_->m_root == this) page_->m_root = nullptr;
  }
  void Detach() { page_ = nullptr; }

 private:
  CTreeViewBackup* page_;
};

CTreeViewBackup::~CTreeViewBackup() {
  // Takes the sink off while the members still exist, because its lambda holds `this`.
  SetMainDlg(nullptr);
  if (m_root) m_root->Detach();
}

CString CTreeViewBackup::ConfigPath() { return CString(GetConfigDir()) + L"/backconfig.ini"; }

bool CTreeViewBackup::BuildPage(SWindow* parent) {
  // A page that is already built counts as success, so a repeated call does not insert a second
  // one.
  if (!parent || m_root) return m_root != nullptr;
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  if (!app || !app->LoadXmlDocment(doc, L"LAYOUT:XML_PAGE_BACKUP")) {
    WriteLog(1, kTag, "the page's layout is missing");
    return false;
  }
  pugi::xml_node root = doc.child("SOUI").child("root");
  m_root = new PageRoot(this);
  m_root->SetName(L"backup_page");
  parent->InsertChild(m_root);
  m_root->InitFromXml(&root);
  parent->UpdateChildrenPosition();
  return true;
}

void CTreeViewBackup::SetMainDlg(SHostWnd* owner) {
  if (owner == m_owner) return;
  if (m_owner) transfer_owner_set_sink(XFER_OWNER_BACKUP, {});
  m_owner = owner;
  {
    // Events still queued came in under the previous owner and are dropped in the same locked step
    // that changes the window to post to.
    std::lock_guard<std::mutex> g(m_lock);
    m_events.clear();
    m_postTo = owner ? owner->GetHwnd() : nullptr;
  }
  if (!owner) return;
  transfer_owner_set_sink(XFER_OWNER_BACKUP, [this](const TransferEvent& e) {
    HWND to;
    {
      std::lock_guard<std::mutex> g(m_lock);
      // Stored before the message is posted, so the handler finds it. One handler call takes all
      // the queued events, so a later message may find the queue empty.
      m_events.push_back(e);
      to = m_postTo;
    }
    if (to) PostMessageW(to, kMsgBackupEvents, 0, 0);
  });
}

SWindow* CTreeViewBackup::Find(const wchar_t* name) const {
  return m_owner ? m_owner->FindChildByName(name) : nullptr;
}

void CTreeViewBackup::SetText(const wchar_t* name, const CString& text) const {
  if (SWindow* w = Find(name)) w->SetWindowTextW(text);
}

// ---- settings ----

void CTreeViewBackup::ShowBackupTab() {
  if (!m_owner) return;
  if (STabCtrl* tab = m_owner->FindChildByName2<STabCtrl>(L"tab_file")) tab->SetCurSel(kTabFilePage);
  if (m_tabPage == 0) OnBtnBackupTask();
  if (m_tabPage == 1) OnBtnBackupSetting();
  InitBackupTab();
}

void CTreeViewBackup::OnBtnBackupTask() { ShowPage(0); }
void CTreeViewBackup::OnBtnBackupSetting() { ShowPage(1); }

void CTreeViewBackup::ShowPage(int page) {
  if (!m_owner) return;
  STabCtrl* tab = m_owner->FindChildByName2<STabCtrl>(L"tab_backup_file");
  if (!tab) return;
  // The page number is remembered only when the tab control exists; ShowBackupTab uses it to
  // return to the same page.
  tab->SetCurSel(page);
  m_tabPage = page;
  ResetTabButtonFonts();
  if (SWindow* b = Find(page == 0 ? L"btn_backup_task" : L"btn_backup_setting")) b->SetAttribute(L"font", kFontChosen);
}

void CTreeViewBackup::ResetTabButtonFonts() {
  for (const wchar_t* n : {L"btn_backup_task", L"btn_backup_setting"}) {
    if (SWindow* b = Find(n)) {
      b->SetAttribute(L"font", kFontOther);
      b->Invalidate();
    }
  }
}

void CTreeViewBackup::InitBackupTab() {
  if (!m_owner) return;
  CBFIniFileReader ini(ConfigPath());
  CString local = ini.ReadString(L"BackUpLocalPath", L"localPath", L"");
  SetText(L"edit_backup_setting_path_local", local);
  SetText(L"text_backup_task_files_dir", local);
  // The box folder fields start at the default on each call, while the local folder comes from the
  // INI file. A box folder picked later stays in the edit until the next call.
  SetText(L"edit_backup_setting_path_yun", kDefaultBoxFolder);
  SetText(L"text_backup_task_yun_files_dir", kDefaultBoxFolder);
  std::vector<FileItem> rows;
  const std::string db = filedb::LocalCopyPath("file.db");
  if (!db.empty()) zuutilcpp_queryFiles(db.c_str(), kBackUpFolderRows, {std::string("%MyFiles/BackUp")}, rows);
  // Without a local database copy rows is empty too, so the request may also go out for a folder
  // the box already has.
  if (rows.empty()) zuutilcpp_jsonStringCreateNewDir("BackUp");
}

// An empty argument leaves its setting alone. The two settings are written separately, so with
// both given one can be stored although the result is false.
bool CTreeViewBackup::UpdateBackupConfig(const CString& local, const CString& box) {
  CBFIniFileReader ini(ConfigPath());
  CString oldLocal = ini.ReadString(L"BackUpLocalPath", L"localPath", L"");
  CString oldBox = ini.ReadString(L"BackUpCloudPath", L"cloudPath", L"");
  bool ok = true;
  if (!local.IsEmpty() && local != oldLocal) {
    if (ini.WriteString(L"BackUpLocalPath", L"localPath", local))
      SetText(L"text_backup_task_files_dir", local);
    else
      ok = false;
  }
  if (!box.IsEmpty()) {
    if (box != oldBox && !ini.WriteString(L"BackUpCloudPath", L"cloudPath", box))
      ok = false;
    else
      // The task page names the folder the next run takes (the edit's),
      // also when the same folder is picked again.
      SetText(L"text_backup_task_yun_files_dir", box);
  }
  if (!ok) {
    WriteLog(0, kTag, "backconfig.ini could not be written");
    if (m_owner)
      ShowMessageBox(m_owner->GetHwnd(),
                     ByLanguage(L"备份设置无法保存，仍使用原来的设置。",
                                L"The backup setting could not be saved; the previous setting is kept.",
                                L"備份設定無法儲存，仍使用原來的設定。",
                                L"Không thể lưu cài đặt sao lưu; cài đặt trước đó được giữ lại."),
                     TipsCaption(), 48);
  }
  return ok;
}

// ---- run ----

void CTreeViewBackup::Refuse(const wchar_t* text) const {
  // Uses m_owner unchecked; StartBackup has tested it before any refusal.
  ShowMessageBox(m_owner->GetHwnd(), text, TipsCaption(), 32);
}

CString CTreeViewBackup::RelativeOf(const CString& localPath) const {
  // The + 1 skips the separator after the folder: with m_localFolder "/home/p", the path
  // "/home/p/sub/a.jpg" gives "sub/a.jpg". The path must lie below m_localFolder.
  CString r = localPath.Mid(m_localFolder.GetLength() + 1);
  r.Replace(L'\\', L'/');
  return r;
}

std::string CTreeViewBackup::BoxPathOf(const CString& localPath) const {
  return std::string(g_storageRoot) + "/Ftp/" + zup2p_if_user() + "/" + Utf8(m_targetFolder) + "/" +
         Utf8(RelativeOf(localPath));
}

// Returns 0 when the run is refused and 1 once it was started. m_running is set only after all the
// checks have passed, so a refusal leaves the view ready for another try. A start without an owner
// or during a run returns 0 without a message.
int CTreeViewBackup::StartBackup() {
  if (!m_owner || m_running) return 0;
  CString local;
  if (SWindow* e = Find(L"edit_backup_setting_path_local")) local = e->GetWindowText(TRUE);
  while (local.GetLength() > 1 && IsSeparator(local[local.GetLength() - 1])) local = local.Left(local.GetLength() - 1);
  m_localFolder = local;
  struct stat st;
  if (local.IsEmpty() || stat(Utf8(local).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Refuse(ByLanguage(L"备份路径不存在，请检查。", L"The backup path does not exist, please check.",
                      L"備份路徑不存在，請檢查。", L"Đường dẫn sao lưu không tồn tại, vui lòng kiểm tra."));
    return 0;
  }
  CString box;
  if (SWindow* e = Find(L"edit_backup_setting_path_yun")) box = e->GetWindowText(TRUE);
  if (box.IsEmpty()) {
    Refuse(ByLanguage(L"请选择备份路径！", L"Please select a backup path!", L"請選擇備份位置！",
                      L"Vui lòng chọn đường dẫn dự phòng!"));
    return 0;
  }
  const CString name = GetFileNameFromPath(local);
  // The backup gets a folder of its own named after the local one: "/home/p/Photos" into
  // "MyFiles/BackUp" fills "MyFiles/BackUp/Photos".
  const CString target = box + L"/" + name;
  // The run makes and tests the folder it fills (T), also when the user
  // chose another box folder than MyFiles/BackUp.
  std::vector<FileItem> rows;
  const std::string db = filedb::LocalCopyPath("file.db");
  // The recycle bin test relies on the local database copy; without one it finds no rows and the
  // run goes on.
  if (!db.empty())
    zuutilcpp_queryFiles(db.c_str(), kTrashedBackupRows, {"%" + LikeEscaped(Utf8(target))}, rows);
  if (!rows.empty()) {
    Refuse(ByLanguage(L"备份文件夹已在回收站中，请在回收站中清除。",
                      L"The backup folder is already in recycle bin, please clear the folder in recycle bin.",
                      L"備份文件夾已在回收站中，請在回收站中清除。",
                      L"Thư mục sao lưu đã có trong thùng rác, vui lòng xóa nó trong thùng rác."));
    return 0;
  }
  m_entries.RemoveAll();
  ListFolderTree((Utf8(local) + "/").c_str(), m_entries);
  if (m_entries.GetSize() == 0) {
    Refuse(ByLanguage(L"备份文件夹是空的。", L"The backup folder is empty.", L"備份文件夾是空的。",
                      L"Thư mục sao lưu trống."));
    return 0;
  }
  m_targetFolder = target;
  // Kept apart because m_entries shrinks during the run, and FinishRun reports the failures
  // against the full count.
  m_total = static_cast<int>(m_entries.GetSize());
  m_failed.clear();
  m_stopped = 0;
  m_running = true;
  SetText(L"text_backup_task_start_backup",
          ByLanguage(L"文件开始备份", L"File start backup", L"文件開始備份", L"Bắt đầu sao lưu tệp"));
  if (SWindow* b = Find(L"btn_backup_task_now")) b->EnableWindow(FALSE, TRUE);

  // The box folders first (each part of T below MyFiles; one that exists
  // already is fine), then entry 0.
  m_steps.clear();
  if (zuutilcpp_isLanDeviceFound()) {
    std::string path = std::string(g_storageRoot) + "/Ftp/" + zup2p_if_user();
    std::string t = Utf8(target);
    // Queues a folder step for each part after the first: "MyFiles/BackUp/Photos" only extends the
    // path by "MyFiles", then adds steps for ".../MyFiles/BackUp" and ".../MyFiles/BackUp/Photos",
    // parent first.
    for (size_t s = 0;;) {
      size_t e = t.find('/', s);
      path += "/" + t.substr(s, e == std::string::npos ? std::string::npos : e - s);
      if (s > 0) m_steps.push_back({kStepHelperFolder, path, "", ""});
      if (e == std::string::npos) break;
      s = e + 1;
    }
  } else {
    // The device request takes the path below MyFiles, so the 8 characters of "MyFiles/" are cut
    // off: "MyFiles/BackUp/Photos" is sent as "BackUp/Photos".
    m_steps.push_back({kStepHelperFolder, "", "", Utf8(target.Mid(8))});
  }
  AddHeadStep();
  // If no step can be sent, this call runs through to FinishRun, so m_onRunEnded can be called
  // before StartBackup returns 1.
  Advance();
  return 1;
}

// Queues the step for entry 0, so m_entries must not be empty. A file step is the same with or
// without a LAN device; a folder step carries a full box path on the LAN and otherwise the text of
// a device request, by which SendStep tells the two apart.
void CTreeViewBackup::AddHeadStep() {
  const ErgodicFileList& head = m_entries[0];
  if (head.kind == 1) {
    if (zuutilcpp_isLanDeviceFound())
      m_steps.push_back({kStepEntryFolder, BoxPathOf(head.path), "", ""});
    else
      m_steps.push_back({kStepEntryFolder, "", "", Utf8(m_targetFolder.Mid(8)) + "/" + Utf8(RelativeOf(head.path))});
  } else {
    m_steps.push_back({kStepEntryFile, BoxPathOf(head.path), Utf8(head.path), ""});
  }
}

// True means an answer is awaited: either m_out holds a transfer id or m_folderReplyPending is
// set. On false nothing is under way, and the caller has to end the step itself.
bool CTreeViewBackup::SendStep(const Step& step) {
  // Each sending, a retry included, gets the full watchdog time.
  m_idleTicks = 0;
  if (!step.tunnelFolder.empty()) {
    // Through the tunnel a folder is the device request; its reply moves
    // the run on (OnMakeDirectoryReply), or the watchdog does.
    if (step.tunnelFolder.find_first_of("\r\n") != std::string::npos) return false;
    zuutilcpp_jsonStringCreateNewDir(step.tunnelFolder.c_str());
    m_folderReplyPending = true;
    return true;
  }
  TransferRequest r;
  r.owner = XFER_OWNER_BACKUP;
  r.remote = step.remote;
  if (step.kind == kStepHelperFolder || step.kind == kStepEntryFolder) {
    r.kind = XFER_MKDIR;
    r.road = XFER_ROAD_LAN;
  } else {
    r.kind = XFER_UPLOAD;
    r.local = step.local;
  }
  m_out = Start(r);
  return m_out != 0;
}

// Ends the front step and clears everything that was awaited for it, but sends nothing; that is
// left to Advance. The reason matters only for a failed folder entry.
void CTreeViewBackup::StepResult(bool ok, const char* reason) {
  if (m_steps.empty()) return;
  // Copied because pop_front destroys the element, and the kind is needed below.
  const Step step = m_steps.front();
  m_steps.pop_front();
  m_out = 0;
  m_folderReplyPending = false;
  m_tries = 0;
  if (step.kind != kStepEntryFile && step.kind != kStepEntryFolder) return;  // helpers and thumbnails never hold the run
  // Entry 0 is still the one this step belongs to, since Advance removes it only once the queue is
  // empty.
  const CString rel = RelativeOf(m_entries[0].path);
  if (!ok) {
    // A folder the box refuses to make most often exists already; the files
    // inside it tell whether it can be used.  A folder with no answer fails.
    if (step.kind == kStepEntryFile || std::string(reason) != "error") m_failed.push_back(rel);
    WriteLog(0, kTag, "OnFileStatusChanged file fail");
    return;
  }
  // The thumbnail steps join the queue before Advance looks at it, so they run before the entry is
  // removed.
  if (step.kind == kStepEntryFile) AddThumbnailSteps(m_entries[0].path, rel);
}

void CTreeViewBackup::AddThumbnailSteps(const CString& localPath, const CString& rel) {
  const CString name = GetFileNameFromPath(localPath);
  if (name.Find(L"thumbnail_") >= 0) return;  // a thumbnail itself gets none
  const int kind = GetFileKind(Utf8(name).c_str());
  if (kind != 0 && kind != 2) return;
  // The folder of the file below MyFiles ("BackUp/Photos/sub"): the tile
  // view finds the thumbnail of MyFiles/S/n at Thumbnails/S/thumbnail_n on
  // the box and <thumbnails>/MyFiles/S/thumbnail_n here.
  std::string boxFile = Utf8(m_targetFolder) + "/" + Utf8(rel);
  if (boxFile.compare(0, 8, "MyFiles/") != 0) return;
  // Cuts out the part between "MyFiles/" and the last "/": for "MyFiles/BackUp/Photos/sub/a.jpg"
  // the last slash is at 25, and 17 characters from 8 give "BackUp/Photos/sub".
  std::string sub = boxFile.substr(8, boxFile.rfind('/') - 8);
  const std::string thumbName = "thumbnail_" + Utf8(name);
  const std::string local = std::string(GetUploadingThuDir()) + "/MyFiles/" + sub + "/" + thumbName;
  struct stat st;
  // A thumbnail that is already on disk is neither made nor uploaded again.
  if (stat(local.c_str(), &st) == 0) return;
  MakeFoldersOf(local);
  bool made = zuutilcpp_createThuFile_other(CString(local.c_str()), localPath);
  WriteLog(0, kTag, "zuutilcpp_createThuFile_other ret = %d", made ? 1 : 0);
  if (!made) return;
  char db[128] = {0};
  zuutilcpp_getDBDir(db);
  std::string folder = std::string(db) + "/Thumbnails";
  if (zuutilcpp_isLanDeviceFound()) {
    m_steps.push_back({kStepHelperFolder, folder, "", ""});
    // Parents come first: "BackUp/Photos" adds Thumbnails/BackUp and then
    // Thumbnails/BackUp/Photos. Setting e to the end for the last part makes s pass the size,
    // which ends the loop.
    for (size_t s = 0; s < sub.size();) {
      size_t e = sub.find('/', s);
      if (e == std::string::npos) e = sub.size();
      folder += "/" + sub.substr(s, e - s);
      m_steps.push_back({kStepHelperFolder, folder, "", ""});
      s = e + 1;
    }
  }
  m_steps.push_back({kStepThumbnail, std::string(db) + "/Thumbnails/" + sub + "/" + thumbName, local, ""});
}

// Sends steps until one is under way or the run is finished. It loops because a step that cannot
// be sent has no later event to move the run on.
void CTreeViewBackup::Advance() {
  while (m_running) {
    if (m_steps.empty()) {
      // An empty queue means that entry 0 is done. StartBackup queues that entry's step before its
      // first call here, so no entry is dropped unsent.
      if (m_entries.GetSize() > 0) m_entries.RemoveAt(0);
      if (m_entries.GetSize() == 0) {
        FinishRun();
        return;
      }
      AddHeadStep();
    }
    if (SendStep(m_steps.front())) return;
    StepResult(false, "refused");
  }
}

void CTreeViewBackup::FinishRun() {
  m_running = false;
  m_steps.clear();
  m_out = 0;
  m_folderReplyPending = false;
  const bool complete = m_failed.empty();
  CString text;
  if (complete) {
    text = ByLanguage(L"文件备份完成", L"File backup complete", L"文件備份完成", L"Đã hoàn tất sao lưu tệp");
  } else {
    CString names;
    // The names are cut at kFailedNamesShown to keep the text short, but the first number of the
    // message still counts every failure.
    for (size_t i = 0; i < m_failed.size() && i < static_cast<size_t>(kFailedNamesShown); ++i)
      names += (i ? L", " : L"") + m_failed[i];
    if (m_failed.size() > static_cast<size_t>(kFailedNamesShown)) names += L", ...";
    text.Format(ByLanguage(L"文件备份未全部完成：%d/%d 项失败（%s）", L"File backup incomplete: %d of %d entries failed (%s)",
                           L"文件備份未全部完成：%d/%d 項失敗（%s）",
                           L"Sao lưu tệp chưa hoàn tất: %d/%d mục không thành công (%s)"),
                static_cast<int>(m_failed.size()), m_total, names.GetString());
  }
  SetText(L"text_backup_task_start_backup", text);
  if (SWindow* b = Find(L"btn_backup_task_now")) b->EnableWindow(TRUE, TRUE);
  m_stopped = 0;
  // Called last, when m_running is off and the button is enabled again, so the callback sees a run
  // that has ended.
  if (m_onRunEnded) m_onRunEnded(complete);
}

void CTreeViewBackup::StopOut() {
  TransferId id = m_out;
  // Cleared before the stop, so an event that still arrives for this transfer no longer matches
  // m_out and is ignored. The step itself stays queued, which lets the watchdog send it again.
  m_out = 0;
  m_folderReplyPending = false;
  if (id) Stop(id);
}

// Breaks off the run and drops the remaining entries. It can also be called with no run going: it
// then still shows the failure text and sets m_stopped, but m_onRunEnded is not called.
void CTreeViewBackup::OnBackupFailed() {
  // Read before m_running is cleared below, because the callback depends on it.
  const bool wasRunning = m_running;
  StopOut();
  if (!g_stop) transfer_stop_owner(XFER_OWNER_BACKUP);
  m_running = false;
  m_steps.clear();
  m_entries.RemoveAll();
  SetText(L"text_backup_task_start_backup",
          ByLanguage(L"文件备份失败", L"File backup failed", L"文件備份失敗", L"Sao lưu tệp không thành công"));
  if (SWindow* b = Find(L"btn_backup_task_now")) b->EnableWindow(TRUE, TRUE);
  m_stopped = 1;
  if (wasRunning && m_onRunEnded) m_onRunEnded(false);
}

// True lets the caller leave. During a run only OK gives true, after the run has been broken off;
// any other answer keeps it going.
bool CTreeViewBackup::AskLeave() {
  if (!m_running) return true;
  int r = ShowMessageBox(m_owner ? m_owner->GetHwnd() : nullptr,
                         ByLanguage(L"取消文件备份?", L"Cancle the Backup Task?", L"取消文件備份?", L"Hủy sao lưu tệp?"),
                         TipsCaption(), 33);
  if (r != IDOK) return false;
  OnBackupFailed();
  return true;
}

void CTreeViewBackup::OnSignOut() {
  if (m_running) OnBackupFailed();
}

void CTreeViewBackup::OnMakeDirectoryReply(const char*) {
  // A reply that arrives while no folder step waits is ignored; InitBackupTab, for one, sends a
  // folder request outside a run.
  if (!WaitsForFolderReply()) return;
  // Made, or there already: either way the folder is there to fill.
  StepResult(true, "");
  Advance();
}

void CTreeViewBackup::OnPostedEvents() {
  std::deque<TransferEvent> events;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Swapped out so that the events are handled without the lock: handling one can start the next
    // transfer, and the sink needs the same mutex, which is not recursive.
    events.swap(m_events);
  }
  for (const TransferEvent& e : events) OnTransferEvent(e);
}

void CTreeViewBackup::OnTransferEvent(const TransferEvent& e) {
  if (!m_running || e.id == 0 || e.id != m_out) return;  // only the current step's own transfer
  switch (e.kind) {
    case XFER_EVT_STARTED:
    case XFER_EVT_PROGRESS:
      m_idleTicks = 0;
      return;
    case XFER_EVT_DONE:
      StepResult(true, "");
      Advance();
      return;
    case XFER_EVT_FAILED:
      // "already_exists" counts as success for files as well as folders, so a file the box already
      // holds is not listed as failed.
      StepResult(e.reason == "already_exists", e.reason.c_str());
      Advance();
      return;
    default:
      return;
  }
}

// The watchdog for a step that gets no answer. Sending a step and its started and progress events
// set the count back to 0, so a long upload that keeps reporting is not cut off.
void CTreeViewBackup::OnTimerTick() {
  if (!m_running || m_steps.empty()) return;
  if (++m_idleTicks < kWatchdogTicks) return;
  StopOut();
  // m_tries counts the repeats, so a step is sent at most kTries times: with kTries 3, m_tries
  // goes 0, 1, 2 and the next timeout ends the step.
  if (m_tries + 1 < kTries) {
    ++m_tries;
    WriteLog(0, kTag, "no word from the box, trying the entry again");
    // A repeat that cannot be sent falls through and ends the step at once.
    if (SendStep(m_steps.front())) return;
  }
  // The reason differs from "error", so a folder entry without an answer is counted as failed too.
  StepResult(false, "no answer");
  Advance();
}
