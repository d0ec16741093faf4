// CMainDlg: the reply router's dispatch, the ends of the window's transfers,
// the long-reply file, and the sign-in and box status replies.
#include <cJSON.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "LanRouting.h"
#include "Log.h"
#include "MainDlg.h"
#include "MessageBox.h"
#include "RememberedAccounts.h"
#include "ZuCmd.h"
#include "ZuNotify.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

// Takes the text a sender handed over (a new char[], freed here) and returns
// a copy of all of it, whatever its length.
std::string TakeText(WPARAM wParam) {
  char* text = reinterpret_cast<char*>(wParam);
  if (!text) return {};
  std::string copy(text);
  delete[] text;
  return copy;
}

// The reply as the log may show it (secrets replaced).
std::string Redacted(const std::string& text) {
  // The redacted text comes back as a heap buffer that must go to free(), not delete[]. A null
  // result gives an empty string, so a log call still gets valid text.
  char* r = zureq_redact(text.c_str());
  std::string out = r ? r : "";
  free(r);
  return out;
}

// The value is returned as a std::string of its own, so callers may delete doc straight afterwards
// and keep the text.
std::string JsonString(const cJSON* doc, const char* key) {
  char buf[1024];
  return zup2p_if_json_get_string(doc, key, buf, sizeof buf);
}

// These are the views in which an announced long reply is fetched. In any other view, such as 5 or
// 11, DispatchReply ignores the announcement.
bool IsLongReplyView(int v) { return v == 6 || v == 7 || v == 10 || v == 12 || (v >= 13 && v <= 17); }

// Posts a transfer event to the main window as WM_USER+9 with its state.
void PostTransferEvent(const TransferEvent& e, const char* name) {
  LPARAM state = e.kind == XFER_EVT_DONE     ? kXferStateDone
                 : e.kind == XFER_EVT_FAILED ? kXferStateFailed
                                             : kXferStateProgress;
  // With no main window there is nobody to tell, and the event is dropped. Otherwise the id and
  // the state travel together in one LPARAM, which OnReceiveFileReturnMsg takes apart again.
  CMainDlg* main = CZuWndMgr::GetInstance()->GetMainDlg();
  if (main) main->PostTransferEnd(name, MakeFileReturnParam(e.id, state));
}

}  // namespace

// There is one fixed file for long replies, which is why only one of them can be fetched at a
// time.
std::string CMainDlg::LongReplyPath() { return std::string(GetCacheDir()) + "/replyfetch/nasmessage.txt"; }

// Safe to call again: the flag lets only the first call on this window register the sinks. Each
// sink turns an event into a name, and OnFileTransferStatus later picks the handler by that name.
void CMainDlg::InstallTransferSinks() {
  if (m_sinksInstalled) return;
  m_sinksInstalled = true;
  // Sinks run on the transfer's thread: they only post.
  transfer_owner_set_sink(XFER_OWNER_DB_FETCH, [](const TransferEvent& e) {
    if (e.kind != XFER_EVT_DONE && e.kind != XFER_EVT_FAILED) return;
    PostTransferEvent(e, e.tag == CTreeViewSpace::kFetchTagSharedDb ? "shared.db" : "file.db");
  });
  transfer_owner_set_sink(XFER_OWNER_LONG_REPLY, [](const TransferEvent& e) {
    if (e.kind != XFER_EVT_DONE && e.kind != XFER_EVT_FAILED) return;
    PostTransferEvent(e, "nasmessage.txt");
  });
  transfer_owner_set_sink(XFER_OWNER_DOCUMENT, [](const TransferEvent& e) {
    // A retry has no state of its own and PostTransferEvent would report it as progress, so it is
    // held back here. Progress, done and failed all go through.
    if (e.kind == XFER_EVT_RETRY) return;
    size_t slash = e.local.rfind('/');
    PostTransferEvent(e, slash == std::string::npos ? e.local.c_str() : e.local.c_str() + slash + 1);
  });
}

// ---- WM_USER+8: the reply router ------------------------------------------------------

LRESULT CMainDlg::OnReceiveJsonReturnMsg(UINT, WPARAM wParam, LPARAM) {
  std::string text = TakeText(wParam);
  WriteLog(0, "CMainDlg", "OnReceiveJsonReturnMsg msg=%s", Redacted(text).c_str());
  if (text.empty()) return 0;
  DispatchReply(text);
  return 0;
}

// The route row decides everything around the handler: whether the wait ends first, which handler
// runs, and whether the tile selection is cleared or the reply echoed afterwards. fromFile is true
// only for text that OnLongReplyEnded read from disk.
void CMainDlg::DispatchReply(const std::string& text, bool fromFile) {
  const ReplyRouteRow* row = RouteReply(text.c_str());
  if (!row) {
    WriteLog(0, "CMainDlg", "reply dropped: no reply key at its top level");
    return;
  }
  const char* t = text.c_str();
  // The wait ends before the handler runs, so a new wait started by the handler is not cut short
  // here.
  if (row->stopWaitBefore) StopWait();
  switch (row->route) {
    case ReplyRoute::CheckUserLogin: OnReceiveLoginMsg(t); break;
    case ReplyRoute::UpdateUserDatabase: OnReceiveUpdateDBMsg(t); break;
    case ReplyRoute::RenameFile: OnReceiveRenameFileMsg(t); break;
    case ReplyRoute::CancelSharedStatus: OnReceiveCancelShareMsg(t); break;
    case ReplyRoute::AddShareStatus: OnReceiveShareMsg(t); break;
    case ReplyRoute::RemoveFiles:
      OnReceiveRemoveFilesMsg(t);
      // Cleared only after the handler has run, so the handler still sees whether a clearing was
      // under way.
      m_bRecycleClearing = 0;
      break;
    case ReplyRoute::DeleteFiles:
      if (m_bRecycleClearing) {
        if (SWindow* tiles = FindChildByName(L"file_tile_view")) tiles->SetVisible(FALSE, TRUE);
        if (SWindow* img = FindChildByName(L"img_space_empty_bk")) img->SetVisible(TRUE, TRUE);
      }
      OnReceiveDeleteFilesMsg(t);
      break;
    case ReplyRoute::RecoverFiles: OnReceiveRecoverFilesMsg(t); break;
    // Several askers share this one reply kind, and the pending flags tell whose turn it is. Each
    // of the three flags is used up by one reply, so the order of the tests matters. Only when
    // nobody else is waiting does the reply belong to a folder the user created by hand.
    case ReplyRoute::MakeDirectory:
      // The backup's own folder requests first, then a folder upload's.
      if (m_treeViewBackup.WaitsForFolderReply()) {
        m_treeViewBackup.OnMakeDirectoryReply(t);
      } else if (g_backupDirPending) {
        g_backupDirPending = 0;
      } else if (g_backupEntryPending) {
        g_backupEntryPending = 0;
        // The call reports through complete whether the backup has nothing left to do. Only then
        // does the timer stop and the file list get marked for a refresh.
        bool complete = false;
        OnBackupEntryStatusChanged(&complete);
        if (complete) {
          KillTimer(kTimerBackup);
          m_bRefreshFileDb = 1;
        }
      } else if (m_bUploadDirPending) {
        m_bUploadDirPending = 0;
      } else {
        OnReceiveCreateDirMsg(t);
      }
      break;
    case ReplyRoute::UsbDiskStatus: OnReceiveStorageListMsg(t); break;
    case ReplyRoute::UsbDirectoryFile: OnReceiveStorageFileListMsg(t); break;
    case ReplyRoute::AppCopyFile: OnReceiveStorageCopyMsg(t); break;
    case ReplyRoute::AppMoveFile: OnReceiveSpaceMoveFileMsg(t); break;
    case ReplyRoute::MoveOutEncryptSpace: OnReceivePriMoveOutMsg(t); break;
    case ReplyRoute::MoveIntoEncryptSpace: OnReceiveMoveIntoPriMsg(t); break;
    case ReplyRoute::DownloadStatus: OnReceiveBTDownloadFileListMsg(t); break;
    case ReplyRoute::DownloadFileResult: OnReceiveBTDownloadOverFileListMsg(t); break;
    case ReplyRoute::UserDbDir: OnReceiveGetDBPathMsg(t); break;
    case ReplyRoute::HardDiskSpace: OnReceiveStrorageCPU(t); break;
    case ReplyRoute::ResetEncryptSpacePwd: OnReceivePriSpaceResetMsg(t); break;
    case ReplyRoute::SetEncryptSpacePwd: OnReceiveSetPwd(t); break;
    case ReplyRoute::LoginEncryptSpace: OnReceivePriSpaceLoginMsg(t); break;
    case ReplyRoute::ChangeEncryptSpacePwd: OnReceiveModPwd(t); break;
    case ReplyRoute::ForgetEncryptSpacePwd: OnReceiveForgetPwd(t); break;
    case ReplyRoute::EncryptSpaceFileList: OnReceivePriFileListMsg(t); break;
    case ReplyRoute::ShareDirectoryFile: OnReceiveShareDirListMsg(t); break;
    case ReplyRoute::MsgType:
      // A long reply read from its file is never announced again.
      if (!fromFile && IsLongReplyView(m_currentViewType)) OnReceiveDownloadMsgFile(t);
      break;
    case ReplyRoute::None: break;
  }
  if (row->selNoneAfter) SetFileTileSelNone();
  if (row->echoAfter) {
    printf("---%s\n", Redacted(text).c_str());
    fflush(stdout);
  }
}

// ---- long replies ---------------------------------------------------------------------

void CMainDlg::OnReceiveDownloadMsgFile(const char* reply) {
  // A reply whose msg_type is "file" says only that the real answer lies in a file on the box.
  // This starts fetching that file; its end comes back through the long-reply sink and
  // OnFileTransferStatus to OnLongReplyEnded.
  WriteLog(0, "CMainDlg", "OnReceiveDownloadMsgFile msg=%s", reply ? reply : "");
  if (!reply || !*reply) return;
  cJSON* doc = zup2p_if_json_parse(reply);
  std::string type = doc ? JsonString(doc, "msg_type") : "";
  if (doc) cJSON_Delete(doc);
  if (type != "file") return;
  if (m_longReplyPending) {
    // One fetch at a time: the box announces the next one again.
    WriteLog(1, "CMainDlg", "a long reply is still being fetched; the announcement is dropped");
    return;
  }
  std::string local = LongReplyPath();
  std::string dir = local.substr(0, local.rfind('/'));
  // mkdir makes only the last level, so the cache directory itself must exist already. A failure
  // because the folder is there is harmless, and the result is not looked at.
  mkdir(dir.c_str(), 0700);
  // A copy left from an earlier fetch goes first, so it cannot be read as the answer to this one.
  std::remove(local.c_str());
  char db[128];
  zuutilcpp_getDBDir(db);
  TransferRequest req;
  req.owner = XFER_OWNER_LONG_REPLY;
  req.remote = std::string(db) + "/nasmessage.txt";
  req.local = local;
  m_longReplyTransfer = StartOwnedTransfer(req);
  // A transfer id of 0 means nothing was started. Pending then stays false and the next
  // announcement may try again.
  m_longReplyPending = m_longReplyTransfer != 0;
  // The view is remembered because the answer is meant for it alone; OnLongReplyEnded compares it
  // with the view shown by then.
  m_longReplyView = m_currentViewType;
}

// Ends the fetch begun by OnReceiveDownloadMsgFile. The pending state is cleared before anything
// else, so every way out leaves the window ready for the next announcement.
void CMainDlg::OnLongReplyEnded(bool done) {
  m_longReplyPending = false;
  m_longReplyTransfer = 0;
  std::string local = LongReplyPath();
  if (!done) {
    // The polls waiting for this reply may ask again.
    m_bBtListRequested = 0;
    StopWait();
    std::remove(local.c_str());
    return;
  }
  // If the fetch began in view 7 and the user has since gone to view 6, the text would fill the
  // wrong page, so it is thrown away.
  if (m_currentViewType != m_longReplyView) {
    WriteLog(0, "CMainDlg", "a long reply for view %d arrived in view %d: dropped", m_longReplyView,
             m_currentViewType);
    std::remove(local.c_str());
    return;
  }
  std::ifstream in(local, std::ios::binary);
  if (!in) return;
  std::ostringstream whole;
  whole << in.rdbuf();
  in.close();
  // The whole text is in memory by now, so the file can go before the handlers run.
  std::remove(local.c_str());
  DispatchReply(whole.str(), true);
  // Tested against the remembered view, since a handler may have changed the current one during
  // the dispatch.
  if (m_longReplyView == 7) m_bBtListRequested = 0;
}

// ---- WM_USER+9: transfer ends --------------------------------------------------------

bool CMainDlg::PostTransferEnd(const std::string& name, LPARAM param) {
  // The lock is held over both the push and the post. That keeps names in the same order as their
  // messages, stops the window from taking a message before its name is there, and makes pop_back
  // remove exactly this name when the post fails.
  std::lock_guard<std::mutex> g(m_postedEndsLock);
  m_postedEnds.push_back(name);
  if (PostMessageW(kMsgFileReturn, 0, param)) return true;
  m_postedEnds.pop_back();
  return false;
}

LRESULT CMainDlg::OnReceiveFileReturnMsg(UINT, WPARAM wParam, LPARAM lParam) {
  std::string name;
  if (wParam) {
    name = TakeText(wParam);  // a sender's own allocated text
  } else {
    std::lock_guard<std::mutex> g(m_postedEndsLock);
    if (m_postedEnds.empty()) return 0;
    name = std::move(m_postedEnds.front());
    m_postedEnds.pop_front();
  }
  WriteLog(0, "CMainDlg", "OnReceiveFileReturnMsg msg=%s", name.c_str());
  if (name.empty()) return 0;
  // The low two bits are the state and the rest is the id: an lParam of 22 (binary 10110) gives
  // state 2 and id 5. The cast to unsigned before the shift keeps a set top bit from being smeared
  // into the id.
  LPARAM state = lParam & 3;
  TransferId id = static_cast<TransferId>(static_cast<uint64_t>(lParam) >> 2);
  // An lParam of 0 also leaves id at 0, which OnFileTransferStatus reads as "unknown" and lets
  // past its checks for outdated transfers.
  if (lParam == 0) {
    // A legacy sender: the process-wide status line is this transfer's.
    state = zup2p_if_file_is_done() ? kXferStateDone : zup2p_if_file_is_idle() ? kXferStateFailed : kXferStateProgress;
  }
  OnFileTransferStatus(name, state, id);
  return 0;
}

// Sorts a transfer's state by id first and by name second; whatever matches nothing is taken for a
// thumbnail.
void CMainDlg::OnFileTransferStatus(const std::string& name, LPARAM state, TransferId id) {
  bool done = state == kXferStateDone, failed = state == kXferStateFailed;
  // The opened document is recognised by its id before any name is compared, so a user's document
  // called file.db is not mistaken for the database. Only its state is noted here.
  if (id && id == m_openFileTransfer) {
    m_openFileState = state;
    return;
  }
  if (name == "file.db" || name == "shared.db") {
    uint64_t tag = name == "file.db" ? CTreeViewSpace::kFetchTagFileDb : CTreeViewSpace::kFetchTagSharedDb;
    if (id && id != m_treeViewSpace.CurrentDbFetch(tag)) return;  // a stopped older fetch
    if (!done && !failed) return;
    // A transfer that arrived can still be turned down by EndDbFetch. It then counts as failed and
    // goes through the same retry path.
    if (done && !m_treeViewSpace.EndDbFetch(tag, true)) failed = true, done = false;
    if (failed) {
      m_treeViewSpace.EndDbFetch(tag, false);
      // At most three retries in a row: the first three failures raise the count to 3 and fetch
      // again, the fourth stops. Both databases share this one count.
      if (m_dbFetchRetries >= 3) return;
      // Without a current device there is nothing to fetch from, so the count starts afresh
      // instead of being spent.
      if (zunet_get_current_index() == -1) {
        m_dbFetchRetries = 0;
        return;
      }
      ++m_dbFetchRetries;
      if (tag == CTreeViewSpace::kFetchTagFileDb) m_treeViewSpace.RefreshFileDB();
      else m_treeViewSpace.RefreshSharedDB();
      return;
    }
    OnDbFetchEnded(tag, true);
    return;
  }
  if (name == "nasmessage.txt") {
    if (id && id != m_longReplyTransfer) return;
    if (done || failed) OnLongReplyEnded(done);
    return;
  }
  // A part of the name is enough here, unlike the exact matches above.
  if (name.find("appmessage.txt") != std::string::npos) {
    if (done) zuutilcpp_jsonStringSendAppMessage();
    return;
  }
  OnThumbnailTransferStatus(state);
}

// Decides by the view on screen what a fresh database changes. Views that do not list from it
// return early; the rest are searched or listed again at the end.
void CMainDlg::OnDbFetchEnded(uint64_t tag, bool) {
  int v = m_currentViewType;
  if (tag == CTreeViewSpace::kFetchTagSharedDb) {
    // Only view 6 shows the shared list, so elsewhere the new copy just waits on disk.
    if (v != 6) return;
    m_dbFetchRetries = 0;
    if (m_bShareSpaceTab == 1) OnShowShareTabs();
    else OnShowMyShare();
    return;
  }
  m_dbFetchRetries = 0;
  if (v == 10) {
    zuutilcpp_jsonStringStorageList("MyFiles");
    return;
  }
  if (v == 11 && m_bRecycleClearing) return;
  if (v >= 13 && v <= 17) {
    // The private views list only the box's private listing, never file.db.
    if (m_bPrivateUnlocked) zuutilcpp_jsonStringMap("get_encrypt_space_files", "now", {});
    return;
  }
  if (v == 6 || v == 7 || v == 8 || v == 9 || v == 12) return;  // pages of their own
  if (v >= 0 && v <= 3) {
    // A category waited for its copy of the database.
    OnFileTypeRadioSwitch(20000 + v);
    return;
  }
  // The fresh copy lists what is shown: a search is asked again of it, a
  // folder is listed anew.  The path bar stays as the view or the folder
  // drew it (a category's root keeps its title, a folder its buttons),
  // whichever view started the fetch.
  if (m_bSearching && !SearchText().IsEmpty()) {
    OnSearch();
    return;
  }
  m_treeViewSpace.LoadFolder(v);
  // LoadFolder may bring only the first page. While another page remains, the timer goes on with
  // it.
  if (m_treeViewSpace.GetNextPage() != 0) SetTimer(kTimerPaging, 500);
  ShowEmptyTips();
  if (v == 5) EnableSpaceCommands();
}

// ---- sign-in --------------------------------------------------------------------------

LRESULT CMainDlg::OnRefreshRemoteFileMsg(UINT, WPARAM, LPARAM) {
  WriteLog(0, "CMainDlg", "OnRefreshRemoteFileMsg");
  if (zup2p_if_is_logged_in()) zuutilcpp_updateDatebase();
  return 0;
}

LRESULT CMainDlg::OnReceiveBtnOpReturnMsg(UINT, WPARAM wParam, LPARAM) {
  std::string text = TakeText(wParam);
  WriteLog(0, "CMainDlg", "OnReceiveBtnOpReturnMsg msg=%s", text.c_str());
  // Only the beginning of the text is compared, so anything may follow the success word.
  if (text.rfind("zup2p_cmd_login_success", 0) != 0) return 0;
  ShowUserName();
  // m_currentViewType is set after this call, so PrepareViewSwitch still sees the view being left.
  PrepareViewSwitch(5);
  m_currentViewType = m_selectedViewType = 5;
  zuutilcpp_updateDatebase();
  // Posted rather than called, so the sign-in callback runs after this handler has returned.
  PostMessageW(kMsgLoginAccepted, 0, 0);
  return 0;
}

LRESULT CMainDlg::OnLoginAcceptedMsg(UINT, WPARAM, LPARAM) {
  if (s_onLoginAccepted) s_onLoginAccepted();
  return 0;
}

// The polling timers stop before the window is hidden and the room is left, so none of the three
// fires into a closed session. The device list then takes the window's place.
LRESULT CMainDlg::OnDeviceLoginFailMsg(UINT, WPARAM, LPARAM) {
  for (UINT_PTR id : {kTimerOpenFile, kTimerBtList, kTimerBtOverList}) KillTimer(id);
  ShowWindow(SW_HIDE);
  zup2p_if_leave_room();
  if (m_devicesListHost) m_devicesListHost->ShowWindow(SW_SHOW);
  return 0;
}

// There are three outcomes: success opens view 5, "none" means the account is gone, and everything
// else is a failed sign-in. A reply that cannot be parsed or lacks the key gives an empty status
// and so counts as failed.
void CMainDlg::OnReceiveLoginMsg(const char* reply) {
  WriteLog(0, "CMainDlg", "OnReceiveLoginMsg msg=%s", reply ? reply : "");
  if (!reply || !*reply) return;
  cJSON* doc = zup2p_if_json_parse(reply);
  std::string status = doc ? JsonString(doc, "check_user_login") : "";
  if (doc) cJSON_Delete(doc);
  if (status == "success") {
    if (m_devicesListHost) m_devicesListHost->ShowWindow(SW_HIDE);
    zup2p_if_set_logged_in(1);
    ShowUserName();
    PrepareViewSwitch(5);
    m_currentViewType = m_selectedViewType = 5;
    zuutilcpp_jsonStringDBPath();
    if (!IsWindowVisible(m_hWnd)) ShowWindow(SW_SHOW);
    PostMessageW(kMsgLoginAccepted, 0, 0);
  } else if (status == "none") {
    // The box runs from the window's own loop, not inside the sender's wait.
    PostMessageW(kMsgAccountDeleted, MB_ICONINFORMATION, 0);
  } else {
    zup2p_if_set_logged_in(0);
    zuutilcpp_onLoginFail();
  }
}

// Accepts only a path under /mnt/ whose remainder, from the second slash on, fits g_userDbDir with
// its closing zero. Control characters and "|" are refused; bytes above 0x7F pass, so UTF-8 folder
// names work.
bool IsAcceptableUserDbDir(const char* value) {
  if (!value || strncmp(value, "/mnt/", 5) != 0) return false;
  size_t n = strlen(value);
  if (n - 4 >= sizeof g_userDbDir) return false;
  for (const char* p = value; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '|') return false;
  }
  // No ".." component.
  std::string s(value + 4);
  // Each turn takes the part between two slashes. For "/mnt/a/../b", s is "/a/../b": the first
  // part is "a" (pos 0, next 2), the second is ".." (pos 2, next 5) and the path is refused. A
  // name such as "a..b" passes, because only a whole part counts.
  for (size_t pos = 0; pos != std::string::npos;) {
    size_t next = s.find('/', pos + 1);
    std::string part = s.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    if (part == "..") return false;
    pos = next;
  }
  return true;
}

// An empty value clears the stored folder, an acceptable one replaces it, and an unacceptable one
// leaves it untouched and starts no fetch.
void CMainDlg::OnReceiveGetDBPathMsg(const char* reply) {
  WriteLog(0, "CMainDlg", "void OnReceiveGetDBPathMsg(char *cMsg) msg=%s", reply ? reply : "");
  if (!reply || !*reply) return;
  cJSON* doc = zup2p_if_json_parse(reply);
  std::string value = doc ? JsonString(doc, "user_db_dir") : "";
  if (doc) cJSON_Delete(doc);
  if (value.empty()) {
    memset(g_userDbDir, 0, sizeof g_userDbDir);
  } else if (IsAcceptableUserDbDir(value.c_str())) {
    memset(g_userDbDir, 0, sizeof g_userDbDir);
    // The leading "/mnt" is dropped. From "/mnt/disk1/user/db" the folder becomes "/disk1/user/db"
    // and the storage root, up to its second slash, "/disk1".
    snprintf(g_userDbDir, sizeof g_userDbDir, "%s", value.c_str() + 4);
    const char* second = strchr(g_userDbDir + 1, '/');
    size_t len = second ? static_cast<size_t>(second - g_userDbDir) : strlen(g_userDbDir);
    if (len < sizeof g_storageRoot) {
      // memcpy copies no closing zero, so the cleared buffer supplies it; the strict length test
      // above leaves room for it.
      memset(g_storageRoot, 0, sizeof g_storageRoot);
      memcpy(g_storageRoot, g_userDbDir, len);
    }
  } else {
    WriteLog(3, "CMainDlg", "the box named a database folder that cannot be used; it is ignored");
    return;
  }
  zuutilcpp_setDBDir(g_userDbDir);
  m_treeViewSpace.RefreshFileDB();
}

// ---- WM_USER+13: the box's status ---------------------------------------------------

std::string SanitizeDeviceName(const char* name) {
  std::string out;
  for (const char* p = name ? name : ""; *p; ++p)
    if (*p != '|' && *p != '\r' && *p != '\n') out += *p;
  // The cut must not split a character. If a three-byte character starts at byte 254, byte 255 is
  // a continuation byte, so the cut moves back to 254 and the whole character is left out.
  if (out.size() > 255) {
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // a UTF-8 boundary
    out.resize(cut);
  }
  return out;
}

// Any language number other than 1 to 3 gets the Vietnamese text, so the result is never empty.
CString AccountDeletedText(int language) {
  switch (language) {
    case 1: return L"手机端账号已经删除，请确认。";
    case 2: return L"The mobile account has been deleted, please confirm.";
    case 3: return L"手機端帳號已經刪除，請確認。";
  }
  return L"Tài khoản điện thoại di động đã bị xóa, vui lòng xác nhận.";
}

CString TipsCaption(int language) {
  switch (language) {
    case 1: return L"提示";
    case 2: return L"Tips";
    case 3: return L"提示";
  }
  return L"Mẹo";
}

// Takes what every status reply may hold (version, device name, private space state) before
// judging the account, so a refused setting still updates those.
LRESULT CMainDlg::OnReceiveUpdateStatusMsg(UINT, WPARAM wParam, LPARAM) {
  std::string text = TakeText(wParam);
  if (text.empty()) return 0;
  cJSON* doc = zup2p_if_json_parse(text.c_str());
  if (!doc || !cJSON_IsObject(doc)) {
    if (doc) cJSON_Delete(doc);
    WriteLog(2, "CMainDlg", "a status reply that is not a JSON object is ignored");
    return 0;
  }
  std::string version = JsonString(doc, "fw_version");
  // The first version received is kept; later replies do not change it.
  if (!version.empty() && m_firmwareVersion.IsEmpty()) m_firmwareVersion = CharToCStringW(version.c_str(), 1);

  DeviceRecord rec;
  if (cJSON_GetObjectItemCaseSensitive(doc, "device_name") && zunet_get_current_device_copy(&rec)) {
    std::string name = SanitizeDeviceName(JsonString(doc, "device_name").c_str());
    // Status replies repeat, so the device is stored again only when the cleaned name is not empty
    // and really differs.
    if (!name.empty() && name != rec.deviceName) {
      zunet_add_device(rec.roomId, rec.mac, name.c_str(), rec.user, rec.password, rec.email);
      printf("set device name to:%s\n", name.c_str());
      fflush(stdout);
    }
  }
  g_encryptSpaceStatus = zup2p_if_json_get_int(doc, "encrypt_space_status");
  StopWait();

  bool refused = JsonString(doc, "hdd_status") == "fail";
  // This pointer belongs to doc. After cJSON_Delete it is only tested for null and must not be
  // read; the text needed later is copied into auth.
  const cJSON* authority = cJSON_GetObjectItemCaseSensitive(doc, "user_authority");
  std::string auth = JsonString(doc, "user_authority");
  cJSON_Delete(doc);
  SetServiceParam(text.c_str());  // the FTP/Samba page reads every status reply, a refusal too
  if (refused || !authority) {
    // A refused setting or a reply without the account's state is no word
    // about the account.
    WriteLog(1, "CMainDlg", "status reply without the account's state");
    return 0;
  }
  if (auth != "pass") {
    // The 1 asks OnAccountDeletedMsg to forget the remembered user as well; OnReceiveLoginMsg
    // passes 0 and leaves that entry alone.
    PostMessageW(kMsgAccountDeleted, MB_ICONEXCLAMATION, 1);
    return 0;
  }
  StopWait();
  if (m_devicesListHost) m_devicesListHost->KillTimer(1);
  if (m_currentViewType >= 13 && m_currentViewType <= 17 && m_bPrivateUnlocked)
    zuutilcpp_jsonStringMap("get_encrypt_space_files", "now", {});
  zuutilcpp_jsonStringGetStorageCPU();
  return 0;
}

// wParam carries the icon of the message box, lParam whether to forget the user. The entry is
// removed once the box is closed and before the program ends, since nothing after the exit can be
// relied on.
LRESULT CMainDlg::OnAccountDeletedMsg(UINT, WPARAM wParam, LPARAM lParam) {
  int language = GetLanguage();
  ShowMessageBox(m_hWnd, AccountDeletedText(language).GetString(), TipsCaption(language).GetString(),
                 static_cast<unsigned>(wParam));
  if (lParam) {
    DeviceRecord rec = zunet_get_current_device();
    if (rec.user[0]) DeleteRememberedUser(CharToCStringW(rec.user, 1));
  }
  WriteLog(2, "CMainDlg", "the phone account was deleted on the box: the program ends");
  s_exitProgram(1);
  return 0;
}
