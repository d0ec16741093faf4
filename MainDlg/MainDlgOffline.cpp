// CMainDlg: the offline downloads (view 7: the box downloader's tasks, polled
// by timer 4) and the finished downloads (view 12: "MyFiles/.download", asked
// for by timer 11 until the first answer), their row actions and list events,
// and copy, move and share of a finished file.
#include <cstring>
#include <ctime>

#include "BTDownloadSettingDlg.h"
#include "DataPaths.h"
#include "FileKind.h"
#include "DeviceRequests.h"
#include "Log.h"
#include "MainDlg.h"
#include "VideoPlayDlg.h"
#include "MessageBox.h"
#include "OfflineDownloads.h"
#include "SpaceDirSelDlg.h"
#include "UiTexts.h"
#include "ZuCmd.h"
#include "cJSON.h"

using namespace SOUI;

namespace {

// CStringWToChar's result is copied into a std::string, so the bytes stay valid after the
// temporary behind it is gone. Where a c_str() of this must outlive one call, keep the string in a
// local first, as the share command does.
std::string Utf8(const CString& w) { return std::string(static_cast<const char*>(CStringWToChar(w, 1))); }

const wchar_t* SharedRefusedText() {
  return ByLanguage(L"文件正在共享，禁止操作！", L"File is being shared, operation prohibited!", L"正在共享文件，禁止操作",
                    L"Tệp đang được chia sẻ, hoạt động bị cấm!");
}

// The reply's status under `key` is "success".
bool Succeeded(const cJSON* doc, const char* key) {
  // A missing key needs no separate test: the lookup returns null, and cJSON_IsString is false for
  // null as well as for a non-text value. All these cases count as not succeeded.
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(doc, key);
  return cJSON_IsString(v) && std::strcmp(v->valuestring, "success") == 0;
}

// Switches the move, copy and share buttons together. They act on the selected finished file, so
// they are on only while such a file is selected in view 12.
void EnableOverButtons(CMainDlg* w, bool on) {
  SWindow* b[] = {w->FindChildByName(L"btn_tb_bt_downloadover_move"), w->FindChildByName(L"btn_tb_bt_downloadover_copy"),
                  w->FindChildByName(L"btn_tb_bt_downloadover_share")};
  // If even one of the three is absent from the layout, none is touched.
  if (b[0] && b[1] && b[2])
    for (SWindow* x : b) x->EnableWindow(on ? TRUE : FALSE, TRUE);
}

}  // namespace

namespace offline {
// A finished file plays in the player, the list starting at the clicked row.
std::function<void(void*, const PlayList&)> g_playFinished = [](void* owner, const PlayList& list) {
  WriteLog(0, "CMainDlg", "play %d of %d", list.start, static_cast<int>(list.paths.size()));
  // The start index is used below to pick from the converted array, so it is checked first; an
  // empty list fails this test for any start. The conversion keeps the order and count, so the
  // index means the same row in both lists.
  if (list.start < 0 || list.start >= static_cast<int>(list.paths.size())) return;
  CStringArray paths;
  for (const std::string& p : list.paths) paths.Add(CharToCStringW(p.c_str(), 1));
  OpenVideoPlayer(static_cast<CMainDlg*>(owner)->GetHwnd(), paths, paths[list.start]);
};
// Starts out empty, and calling an empty std::function throws, so delete and move test it before
// they ask.
std::function<bool(void*, const std::string&)> g_isSharedFinished;
// The chooser reads its starting folders from the global g_folderList, which RunOverCommand must
// fill before the call. The chosen folder comes back in `key`, and the caller takes only a result
// of 1 as a choice.
std::function<int(void*, int, CString*)> g_chooseFolder = [](void* owner, int encryptStatus, CString* key) {
  return static_cast<int>(
      RunSpaceDirSelDlg(static_cast<CMainDlg*>(owner)->GetHwnd(), encryptStatus, g_folderList, key));
};
}  // namespace offline

// Looks the list control up and attaches it again on each call. Methods that use m_btList directly
// do so after a BtList() call of their own, which keeps the attachment current; keep that order
// when adding code.
CBTDownloadList& CMainDlg::BtList() {
  m_btList.Attach(FindChildByName2<SMCListView>(L"mclv_download_list_view"));
  return m_btList;
}

// Goes back to the top folder and forgets the selected file. It has to run before
// GetBTDownloadOverData when the view is entered, because that request is built from the
// sub-folder held here.
void CMainDlg::ResetFinishedView() {
  BtList().SubFolder().Home();
  m_btList.Selection().Clear();
  m_selectedFinishedName.Empty();
  EnableOverButtons(this, false);
}

void CMainDlg::GetBTDownloadData() {
  WriteLog(0, "CMainDlg", "GetBTDownloadData");
  zuutilcpp_jsonStringBTDownloadList();
}

// Asks for the folder the sub-folder state points at, so that state must be changed before the
// call, as BTItemOpen does when a folder is entered.
void CMainDlg::GetBTDownloadOverData() {
  WriteLog(0, "CMainDlg", "GetBTDownloadData");
  zuutilcpp_jsonStringBTOverDownloadList(BtList().SubFolder().Request().c_str());
}

void CMainDlg::OnReceiveBTDownloadFileListMsg(const char* reply) {
  if (!reply || !*reply) return;
  WriteLog(0, "CMainDlg", "OnReceiveBTDownloadFileListMsg");
  // Noted before the parse, so a reply that turns out to be unreadable still counts as an answer
  // to the poll.
  offline::BtListPollAnswered(&m_bBtListRequested);
  cJSON* doc = zup2p_if_json_parse(reply);
  if (!doc) return;
  if (Succeeded(doc, "download_status")) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(doc, "total_number");
    std::vector<BtTaskItem> rows;
    // The row count is taken from the reply's total_number; if that is absent or not a number, 0
    // is passed.
    zuutilcpp_jsonParseBTDownloadList(reply, cJSON_IsNumber(n) ? n->valueint : 0, &rows);
    // Views 7 and 12 fill the same list control, so a reply that arrives after the user has left
    // view 7 must not replace the rows now shown.
    if (m_currentViewType == 7) BtList().SetTasks(std::move(rows));
  }
  cJSON_Delete(doc);
}

void CMainDlg::OnReceiveBTDownloadOverFileListMsg(const char* reply) {
  if (!reply || !*reply) return;
  WriteLog(0, "CMainDlg", "OnReceiveBTDownloadOverFileListMsg");
  // Any non-empty reply ends the repeated asking, even one that fails to parse or reports a
  // failure; an empty one returned above and leaves the timer running.
  KillTimer(kTimerBtOverList);
  cJSON* doc = zup2p_if_json_parse(reply);
  if (!doc) return;
  if (Succeeded(doc, "get_download_file_result")) {
    std::vector<BtTaskItem> rows;
    zuutilcpp_jsonParseBTOverDownloadList(reply, &rows);
    // Done before the rows reach the list, because a row's name is later joined into the box paths
    // for delete, copy, move and share.
    if (int dropped = offline::DropUnsafeFinishedRows(&rows))
      WriteLog(1, "CMainDlg", "%d finished rows with unusable names were dropped", dropped);
    if (m_currentViewType == 12) {
      BtList().SetTasks(std::move(rows));
      m_selectedFinishedName.Empty();
      // The rows have been replaced, so the buttons stay off until a file is clicked again.
      EnableOverButtons(this, false);
    }
  }
  cJSON_Delete(doc);
}

void CMainDlg::BTItemStart(int row) {
  BtTaskItem t;
  if (BtList().GetTask(row, &t)) zuutilcpp_jsonStringBTDownloadStart(Utf8(t.taskId).c_str());
}

void CMainDlg::BTItemSuspend(int row) {
  BtTaskItem t;
  if (BtList().GetTask(row, &t)) zuutilcpp_jsonStringBTDownloadSuspend(Utf8(t.taskId).c_str());
}

void CMainDlg::BTItemDelete(int row) {
  BtTaskItem t;
  if (!BtList().GetTask(row, &t)) return;
  // Read once, before the question is shown. The message box runs its own message loop, so the
  // view could change meanwhile; the question asked and the deletion carried out still match.
  const bool finished = m_currentViewType == 12;
  CString question = finished ? ByLanguage(L"确认删除文件？", L"Confirm to delete file?", L"確認刪除文件？",
                                           L"Bạn có chắc chắn xóa tệp không?")
                              : ByLanguage(L" 取消下载该文件？ ", L" Remove from list?", L" 取消下載該文件？ ",
                                           L"Hủy tải xuống tệp này?");
  question += L"\n\n";
  // 33 is MB_OKCANCEL plus MB_ICONQUESTION (1 + 32), so closing the box or choosing Cancel sends
  // nothing.
  if (ShowMessageBox(GetHwnd(), question,
                     ByLanguage(L" 请确认 ", L" Please Confirm ", L" 請確認 ", L"Vui lòng xác nhận"), 33) != IDOK)
    return;
  if (!finished) {
    zuutilcpp_jsonStringBTDownloadDelete(Utf8(t.taskId).c_str());
    return;
  }
  // The row's own name is what is deleted (and checked), whichever row was
  // clicked before; the box path keeps its form ".download/./a//b.mp4".
  if (offline::g_isSharedFinished && offline::g_isSharedFinished(this, Utf8(t.name))) {
    ShowMessageBox(GetHwnd(), SharedRefusedText(), nullptr, 64);
    return;
  }
  DeleteBTDownloadFile(m_btList.SubFolder().Request() + "/" + Utf8(t.name));
}

void CMainDlg::DeleteBTDownloadFile(const std::string& path) {
  WriteLog(0, "CMainDlg", "DeleteBTDownloadFile");
  zuutilcpp_jsonStringDeleteBTDownloadFile(path.c_str());
}

// A double click or a click on the row's picture ends here. A folder is entered and its listing
// requested; a complete file is played; an unfinished one is ignored.
void CMainDlg::BTItemOpen(int row) {
  BtTaskItem t;
  if (!BtList().GetTask(row, &t)) return;
  if (offline::IsFolderRow(t)) {
    // On refusal the selection, the buttons and the listing are left as they were.
    if (!m_btList.SubFolder().Enter(Utf8(t.name))) {
      WriteLog(0, "CMainDlg", "finished folder refused");
      ShowMessageBox(GetHwnd(),
                     ByLanguage(L"无法打开该文件夹", L"This folder cannot be opened.", L"無法打開該資料夾",
                                L"Không thể mở thư mục này."),
                     TipsCaption(), 48);
      return;
    }
    // The selected name belonged to the folder just left; kept, it would be joined to the new
    // folder's path by the next command.
    m_btList.Selection().Clear();
    m_selectedFinishedName.Empty();
    EnableOverButtons(this, false);
    GetBTDownloadOverData();
    // Repeats the request every 3 seconds until OnReceiveBTDownloadOverFileListMsg gets an answer
    // and stops it.
    SetTimer(kTimerBtOverList, 3000);
    return;
  }
  if (offline::PercentValue(t.percent) < 100) return;
  offline::PlayList list = offline::BuildPlayList(m_btList.Tasks(), row, m_btList.SubFolder());
  if (list.start < 0) return;
  KillTimer(kTimerBtList);
  if (offline::g_playFinished) offline::g_playFinished(this, list);
  // The task poll belongs to view 7 only, so it is not started when the file was opened from the
  // finished downloads.
  if (m_currentViewType == 7) SetTimer(kTimerBtList, 3000);
}

// Item events of the list: the row comes from the panel that raised the
// event, so a row button acts on its own row.
void CMainDlg::OnBTDownloadListEvent(EventArgs* e) {
  auto* ev = static_cast<EventOfPanel*>(e);
  if (!ev || !ev->pPanel || !ev->pOrgEvt) return;
  auto* panel = static_cast<SItemPanel*>(ev->pPanel);
  const int row = static_cast<int>(panel->GetItemIndex());
  BtTaskItem t;
  if (!BtList().GetTask(row, &t)) return;
  EventArgs* org = ev->pOrgEvt;
  switch (org->GetID()) {
    case EVT_ITEMPANEL_DBCLICK: BTItemOpen(row); break;
    case EVT_ITEMPANEL_CLICK:
      if (offline::IsFolderRow(t)) {
        // A folder click drops the earlier file selection, so copy, move and share cannot act on a
        // file that no longer looks selected.
        m_btList.Selection().Clear();
        EnableOverButtons(this, false);
      } else {
        m_btList.Selection().name = Utf8(t.name);
        m_selectedFinishedName = t.name;
        // A click in view 7 also records the name, but the buttons stay off there because the
        // commands refuse any view but 12.
        EnableOverButtons(this, m_currentViewType == 12);
      }
      break;
    case EVT_CMD:
      if (org->NameIs(L"btn_download_start")) BTItemStart(row);
      else if (org->NameIs(L"btn_download_suspend")) BTItemSuspend(row);
      else if (org->NameIs(L"btn_download_delete")) BTItemDelete(row);
      else if (org->NameIs(L"list_download_tem_img")) BTItemOpen(row);
      break;
    default: break;
  }
}

// The add-task dialog: the polls rest while it runs; afterwards timer 4
// follows the tasks again, the new one among them.
void CMainDlg::OnBtnBTDownload() {
  WriteLog(0, "CMainDlg", "OnBtnBTDownload");
  KillTimer(kTimerBtList);
  KillTimer(kTimerBtOverList);
  RunBTDownloadSettingDlg(GetHwnd());
  SetTimer(kTimerBtList, 3000);
}

namespace {
// "<root>/Ftp/<user>/MyFiles/.download/<sub-folder>", ending in "/".
std::string FinishedSourceFolder(const offline::FinishedSubFolder& f) {
  return std::string(g_storageRoot) + "/Ftp/" + zup2p_if_user() + "/MyFiles/.download/" + f.FilePath("");
}
}  // namespace

// Copy and move: the chooser offers the category folder of the file's kind;
// an empty answer, a copy into the private space and a path too long for its
// field are refused before anything is sent.
static void RunOverCommand(CMainDlg* w, offline::OverCommand cmd) {
  CBTDownloadList& list = w->BtList();
  // A copy, not a reference: the chooser below is modal, and the selection may change while it is
  // open.
  const std::string name = list.Selection().name;
  if (name.empty() || w->m_currentViewType != 12) return;
  // Only a move is checked for sharing, since a copy leaves the source file in place.
  if (cmd == offline::OverCommand::Move && offline::g_isSharedFinished && offline::g_isSharedFinished(w, name)) {
    ShowMessageBox(w->GetHwnd(), SharedRefusedText(), nullptr, 64);
    return;
  }
  const char* category = offline::CategoryFolder(name, cmd == offline::OverCommand::Copy);
  g_folderList.clear();
  FileItem root;
  root.remotePath = CharToCStringW((std::string("MyFiles/") + category + "/aa.c").c_str(), 1);
  g_folderList.push_back(root);
  CString key;
  int rc = offline::g_chooseFolder ? offline::g_chooseFolder(w, g_encryptSpaceStatus, &key) : 0;
  if (rc != 1) return;
  // One trailing slash is removed, so "MyFiles/a/" becomes "MyFiles/a" and the target ends in
  // "/Ftp/<user>/MyFiles/a".
  if (!key.IsEmpty() && key[key.GetLength() - 1] == L'/') key = key.Left(key.GetLength() - 1);
  const bool intoPrivate = key.Find(L"private_file") >= 0;
  const std::string source = FinishedSourceFolder(list.SubFolder());
  const std::string target = std::string(g_storageRoot) + "/Ftp/" + zup2p_if_user() + "/" + Utf8(key);
  // Every verdict except Go returns before StartWait, so a refused command never leaves the window
  // waiting for a reply.
  switch (offline::CheckChooserAnswer(cmd, key, intoPrivate, source, target, offline::kSubFolderField)) {
    case offline::ChooserVerdict::Go: break;
    case offline::ChooserVerdict::Cancel: return;
    case offline::ChooserVerdict::CopyIntoPrivateRefused:
      ShowMessageBox(w->GetHwnd(),
                     ByLanguage(L"私密空间只能移入，不能复制", L"Files can only be moved into the private space, not copied.",
                                L"私密空間只能移入，不能複製", L"Chỉ có thể di chuyển tệp vào không gian riêng tư, không thể sao chép."),
                     TipsCaption(), 64);
      return;
    case offline::ChooserVerdict::TooLong:
      ShowMessageBox(w->GetHwnd(),
                     ByLanguage(L"路径太长", L"The path is too long.", L"路徑太長", L"Đường dẫn quá dài."), TipsCaption(), 48);
      return;
  }
  const char* names[] = {name.c_str()};
  WriteLog(0, "CMainDlg", "finished %s 1", cmd == offline::OverCommand::Copy ? "copy" : "move");
  w->StartWait();
  if (cmd == offline::OverCommand::Copy) {
    auto* job = new StorageCopyJob{};
    // strncpy writes no terminator when the text fills the given count. Each copy therefore stops
    // one byte short of its field, and the last byte keeps the zero from the job's empty-brace
    // initialisation.
    std::strncpy(job->phoneId, "MyFiles", sizeof job->phoneId - 1);
    std::strncpy(job->currentDirectory, source.c_str(), sizeof job->currentDirectory - 1);
    std::strncpy(job->destinationDirectory, target.c_str(), sizeof job->destinationDirectory - 1);
    job->names.push_back(name);
    if (zuutilcpp_start_storageCopyThread(job) != 0) printf("storage copy thread not started\n");
  } else if (intoPrivate) {
    zuutilcpp_jsonStringPrivateSpaceMoveTo("", source.c_str(), names, 1);
  } else {
    zuutilcpp_jsonStringSpaceImgMove("MyFiles", source.c_str(), target.c_str(), names, 1);
  }
  WriteLog(0, "CMainDlg", "finished command sent");
}

void CMainDlg::OnBtnBTDownloadOverCopy() { RunOverCommand(this, offline::OverCommand::Copy); }
void CMainDlg::OnBtnBTDownloadOverMove() { RunOverCommand(this, offline::OverCommand::Move); }

void CMainDlg::OnBtnBTDownloadOverShare() {
  if (m_currentViewType != 12) return;
  const std::string name = BtList().Selection().name;
  if (name.empty()) return;
  CString path = RemoveMyFilesPrefix(CharToCStringW(m_btList.SubFolder().FilePath(name).c_str(), 1));
  // Held in a named local because the names array stores only a pointer into it, which must stay
  // valid through the share call.
  const std::string share = Utf8(path);
  const char* names[] = {share.c_str()};
  WriteLog(0, "CMainDlg", "OnBtnBTDownloadOverShare 1");
  StartWait();
  zuutilcpp_jsonStringShare("MyFiles/.download/", names, 1);
  WriteLog(0, "CMainDlg", "OnBtnBTDownloadOverShare sent");
}
