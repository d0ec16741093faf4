// CDownloadDlg: the modal window that downloads rows of a file view (files,
// and folders with everything below them) into a local folder, one transfer
// at a time through the transfer layer under XFER_OWNER_DOWNLOAD_QUEUE.
//
// The opener constructs it, writes m_remoteFolder (the folder the view
// shows), calls SetLocalFolder and SetDownloadList, runs it modally and then
// clears the registry's download slot.
//
// Local paths: the chosen folder, then the row's path below the shown
// folder, segment by segment; a box name that is empty, "." or "..", or
// holds "\", a control character or NUL, is refused (the row fails with the
// reason), so nothing lands outside the chosen folder.  Folder rows are made
// locally (never through a link) in the queue's own loop.  A file arrives
// through "<name>.part" and replaces an older local file only when whole;
// a larger local file that the tunnel refuses to replace ("already exists")
// is fetched again into a hidden ".vostrel-incoming" folder beside it and
// then moved over it.
#pragma once

#include <vector>

#include "FileItem.h"
#include "TransferQueue.h"

class CDownloadDlg : public CTransferQueueDlg {
 public:
  CDownloadDlg();
  ~CDownloadDlg() override;

  // The folder the main window showed (a box path from "MyFiles", or a
  // shared folder); written by the opener, adjusted by SetDownloadList.
  CString m_remoteFolder;

  // Empty: the download folder.
  void SetLocalFolder(const CString& folder);
  const CString& GetLocalFolder() const { return m_localFolder; }
  // Queues the rows (folders of the user's own expanded through the local
  // file.db, at any depth); starts nothing.
  void SetDownloadList(std::vector<FileItem> items);
  // The box names the caller left out: named, with the reason, in the
  // closing list (a queue of none but these shows that list at once).
  void SetLeftOut(const std::vector<CString>& names);
  // The folder for which the listing file (command 30003) was fetched;
  // without it the add command offers nothing.
  void SetListingFolder(const CString& folder) { m_listingFolder = folder; }

  void AddDownloadItem(const CString& path, int folderFlag);
  void DoDownloadStart(int index) { DoStart(index); }
  void DoDownloadSuspend(int index) { DoSuspend(index); }
  void DoDownloadDelete(int index) { DoDelete(index); }
  void InitDownloadDlgList();
  // Rebuilds the listing mirror folder from the listing file.
  void BuildRemoteMirror();

  // The name of one listing line ("holiday/beach.jpg,20480,A"), else empty.
  static CString ParseRemoteListLine(const CString& line);
  // The rows below folder F in the local file.db (status "normal", case
  // exactly as F), shallow levels first, each level in createdTime order.
  static std::vector<FileItem> ExpandFolder(const CString& folder);
  // The row's path below the shown folder (see the layout notes above).
  static CString RelativePath(const CString& rowPath, const CString& shownFolder);
  // `folder` + the box path `relative`, segment by segment; false with the
  // reason when a segment is not a safe local name.
  static bool LocalPathFor(const CString& folder, const CString& relative, CString* out, CString* why);

 protected:
  BOOL OnInitDialog(HWND, LPARAM) {
    InitDownloadDlgList();
    return 0;
  }
  CString WaitingWords() const override;
  CString BusyWords() const override;
  CString RemoveQuestion() const override;
  CString RunningQuestion() const override;
  CString DoneText() const override;
  CString FailedListText() const override;
  const char* LogTag() const override { return "CDownloadDlg"; }
  bool BuildRequest(int index, TransferRequest* request, CString* why) override;
  int CompleteWithoutTransfer(int index, CString* why) override;
  bool OnRowTransferred(int index, const TransferEvent& e) override;
  bool OnRowFailedSpecial(int index, const TransferEvent& e) override;
  void OnAddCommand() override;

  BEGIN_MSG_MAP_EX(CDownloadDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MESSAGE_HANDLER_EX(WM_USER + 6, OnLegacyFileStatus)
    CHAIN_MSG_MAP(CTransferQueueDlg)
  END_MSG_MAP()

 private:
  // The exact local path of row i (empty when refused).
  CString LocalPathOfRow(int index, CString* why) const;
  std::vector<FileItem> m_sourceRows;
  CString m_localFolder;
  CString m_listingFolder;
  // Rows fetched through the hidden folder after "already exists": row key
  // -> the path the file finally goes to.
  std::vector<std::pair<uint64_t, std::string>> m_staged;
};
