// CBTDownloadSettingDlg ("LAYOUT:XML_DLG_BTDOWNLOAD"): the add-task dialog of
// the offline downloads.  The user pastes a magnet link into
// "edit_download_list" or picks a torrent file with "btn_upload_seed"; OK
// sends the link as "add_a_magnet" and ends, or uploads the torrent into
// MyFiles/.download through the transfer layer (owner
// XFER_OWNER_TORRENT_UPLOAD, the LAN or the tunnel, whichever is up) and waits.
//
// Only the events of the dialog's own upload count: the transfer layer hands
// the owner's events to the dialog's sink (on the transfer's thread, which
// only copies them and posts), and the dialog takes the done or failed end of
// the one upload it started, by its transfer id.  Status lines of any other
// transfer (WM_USER+17, which the notifier sends to the registered dialog for
// every line without an owner) never end it.  Done: "add_a_seed" with the
// torrent's file name and "MyFiles/.download", then OK.  Failed: a message,
// and the dialog stays open with the torrent chosen, so OK uploads it again.
// Closing the dialog while its upload runs stops that upload.
//
// UI thread only (the sink excepted).
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "TransferOwner.h"
#include "soui.h"

namespace offline {
// The torrent's file name: the text after the last "/", else after the last
// "\" (the whole path when it has neither).  UTF-8.
std::string TorrentFileName(const CString& localPath);
// The torrent's box path: "<root>/Ftp/<user>/MyFiles/.download/<file name>".
std::string TorrentBoxPath(const char* storageRoot, const std::string& user, const CString& localPath);
}  // namespace offline

class CBTDownloadSettingDlg : public SOUI::SHostDialog {
 public:
  CBTDownloadSettingDlg();
  ~CBTDownloadSettingDlg() override;

  // The full local path of the chosen torrent, empty until one is picked.
  const CString& TorrentPath() const { return m_torrentPath; }
  // The upload in flight (0: none).
  TransferId UploadId() const { return m_uploadId; }

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  void OnBtnUploadSeed();
  void OnOK();
  // WM_USER+17: a status line of a transfer without an owner; never the
  // dialog's own upload, whose end comes as kMsgTorrentUploadEvent.
  LRESULT OnFileStatusChanged(UINT, WPARAM, LPARAM) { return 0; }
  LRESULT OnUploadEvent(UINT, WPARAM, LPARAM);

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_upload_seed", OnBtnUploadSeed)
    EVENT_ID_COMMAND(IDOK, OnOK)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CBTDownloadSettingDlg)
    MESSAGE_HANDLER_EX(WM_USER + 17, OnFileStatusChanged)
    MESSAGE_HANDLER_EX(kMsgTorrentUploadEvent, OnUploadEvent)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()

 private:
  static constexpr UINT kMsgTorrentUploadEvent = WM_USER + 300;
  void StartUpload();
  void RemoveSink();
  void UploadFailed();

  CString m_torrentPath;
  std::string m_torrentName;  // the file name the box stores it under (UTF-8)
  TransferId m_uploadId = 0;
  bool m_sinkInstalled = false;
  // The ends of the owner's transfers, queued by the sink for the UI thread.
  std::mutex m_lock;
  std::deque<TransferEvent> m_events;
};

// Runs the dialog modally, owned by `owner`, and clears its slot in
// CZuWndMgr when it has ended.  1 after a request went out, else 2.
INT_PTR RunBTDownloadSettingDlg(HWND owner);
