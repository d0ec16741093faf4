// The add-task dialog of the offline downloads: a pasted magnet link, or a
// torrent file uploaded into MyFiles/.download and then announced.
#include "BTDownloadSettingDlg.h"

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "FileOpenDialog.h"
#include "Log.h"
#include "MainDlg.h"
#include "MessageBox.h"
#include "UiTexts.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

constexpr const char* kTag = "CBTDownloadSettingDlg";
constexpr const char* kSeedFolder = "MyFiles/.download";

std::string Utf8(const CString& w) { return std::string(static_cast<const char*>(CStringWToChar(w, 1))); }

}  // namespace

namespace offline {

std::string TorrentFileName(const CString& localPath) {
  int cut = localPath.ReverseFind(L'/');
  if (cut < 0) cut = localPath.ReverseFind(L'\\');
  return Utf8(localPath.Mid(cut + 1));
}

std::string TorrentBoxPath(const char* storageRoot, const std::string& user, const CString& localPath) {
  return std::string(storageRoot ? storageRoot : "") + "/Ftp/" + user + "/" + kSeedFolder + "/" +
         TorrentFileName(localPath);
}

}  // namespace offline

INT_PTR RunBTDownloadSettingDlg(HWND owner) {
  INT_PTR code;
  {
    CBTDownloadSettingDlg dlg;
    code = dlg.DoModal(owner);
  }
  CZuWndMgr::GetInstance()->SetBTDownloadSettingDlg(nullptr);
  return code;
}

CBTDownloadSettingDlg::CBTDownloadSettingDlg() : SHostDialog(L"LAYOUT:XML_DLG_BTDOWNLOAD") {}

CBTDownloadSettingDlg::~CBTDownloadSettingDlg() {
  // The sink goes first, so the stop below reaches nothing of ours.
  RemoveSink();
  if (m_uploadId) transfer_stop(m_uploadId);
  CZuWndMgr* mgr = CZuWndMgr::GetInstance();
  if (mgr->GetBTDownloadSettingDlg() == this) mgr->SetBTDownloadSettingDlg(nullptr);
}

BOOL CBTDownloadSettingDlg::OnInitDialog(HWND, LPARAM) {
  CZuWndMgr::GetInstance()->SetBTDownloadSettingDlg(this);
  if (GetLanguage() == 4)
    if (SWindow* edit = FindChildByName(L"edit_download_list")) edit->SetAttribute(L"cueText", L"Dán liên kết để tái xuống");
  return 0;
}

void CBTDownloadSettingDlg::OnBtnUploadSeed() {
  // The filter: the file-type name, a NUL, the pattern, and a double NUL.
  std::wstring filter = ByLanguage(L"文件(torrent)", L"文件(torrent)", L"文件(torrent)", L"file torrent");
  filter.push_back(L'\0');
  filter += L"*.torrent;";
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  CFileOpenDialog picker(TRUE, L"文件", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), m_hWnd);
  if (picker.DoModal(m_hWnd) != IDOK) return;
  wchar_t* pos = picker.GetStartPosition();
  if (!pos) return;
  m_torrentPath = picker.GetNextPathName(pos);
  if (SWindow* edit = FindChildByName(L"edit_download_list")) edit->SetWindowTextW(L"");
  if (SWindow* shown = FindChildByName(L"txt_seed_name"))
    shown->SetWindowTextW(CharToCStringW(offline::TorrentFileName(m_torrentPath).c_str(), 1));
}

void CBTDownloadSettingDlg::OnOK() {
  SWindow* edit = FindChildByName(L"edit_download_list");
  if (edit) {
    CString link = edit->GetWindowText();
    if (!link.IsEmpty()) {
      // The text goes as it was pasted; the box reads the link out of it.
      zuutilcpp_jsonStringBTDownloadAddLink(Utf8(link).c_str());
      EndDialog(IDOK);
      return;
    }
  }
  if (m_torrentPath.IsEmpty()) {
    ShowMessageBox(m_hWnd,
                   ByLanguage(L"请添加种子或链接！", L"Please add a torrent or link!", L"請加入種子或鏈接！",
                              L"Vui lòng thêm torrent hoặc liên kết!"),
                   TipsCaption(), 32);
    return;
  }
  StartUpload();
}

void CBTDownloadSettingDlg::StartUpload() {
  if (!m_sinkInstalled) {
    // Runs on the transfer's thread: copy the end, post, return.  Clearing
    // the sink waits for a call in progress, so `this` outlives every call.
    HWND wnd = m_hWnd;
    transfer_owner_set_sink(XFER_OWNER_TORRENT_UPLOAD, [this, wnd](const TransferEvent& e) {
      if (e.kind != XFER_EVT_DONE && e.kind != XFER_EVT_FAILED) return;
      {
        std::lock_guard<std::mutex> lk(m_lock);
        m_events.push_back(e);
      }
      ::PostMessageW(wnd, kMsgTorrentUploadEvent, 0, 0);
    });
    m_sinkInstalled = true;
  }
  // A second OK while the first upload runs replaces it.
  if (m_uploadId) {
    TransferId old = m_uploadId;
    m_uploadId = 0;
    transfer_stop(old);
  }
  m_torrentName = offline::TorrentFileName(m_torrentPath);
  TransferRequest req;
  req.owner = XFER_OWNER_TORRENT_UPLOAD;
  req.kind = XFER_UPLOAD;
  req.remote = offline::TorrentBoxPath(g_storageRoot, zup2p_if_user(), m_torrentPath);
  req.local = Utf8(m_torrentPath);
  m_uploadId = transfer_start(req);
  WriteLog(0, kTag, "upload %s id=%llu", m_torrentName.c_str(), static_cast<unsigned long long>(m_uploadId));
  if (!m_uploadId) UploadFailed();
}

void CBTDownloadSettingDlg::RemoveSink() {
  if (!m_sinkInstalled) return;
  transfer_owner_set_sink(XFER_OWNER_TORRENT_UPLOAD, {});
  m_sinkInstalled = false;
}

void CBTDownloadSettingDlg::UploadFailed() {
  WriteLog(0, kTag, "OnFileStatusChanged file fail");
  ShowMessageBox(m_hWnd,
                 ByLanguage(L"种子上传失败，请重新添加！", L"Torrent upload failed, please add it again!",
                            L"種子上傳失敗，請重新加入！", L"Không tải lên được torrent, vui lòng thêm lại!"),
                 TipsCaption(), 32);
}

LRESULT CBTDownloadSettingDlg::OnUploadEvent(UINT, WPARAM, LPARAM) {
  for (;;) {
    TransferEvent e;
    {
      std::lock_guard<std::mutex> lk(m_lock);
      if (m_events.empty()) return 0;
      e = std::move(m_events.front());
      m_events.pop_front();
    }
    // The end of an upload replaced by a second OK is not this one's.
    if (!m_uploadId || e.id != m_uploadId) continue;
    m_uploadId = 0;
    if (e.kind == XFER_EVT_DONE) {
      // The box's name of the torrent, on both roads (the tunnel's status
      // line names the local path, which the box does not know).
      zuutilcpp_jsonStringBTDownloadAddSeed(m_torrentName.c_str(), kSeedFolder);
      WriteLog(0, kTag, "OnFileStatusChanged file success");
      EndDialog(IDOK);
      return 0;
    }
    UploadFailed();
  }
}
