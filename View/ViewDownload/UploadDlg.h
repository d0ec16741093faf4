// CUploadDlg: the modal window that uploads local files into one box
// folder, one transfer at a time through the transfer layer under
// XFER_OWNER_UPLOAD_QUEUE, with the thumbnail of each picture or video put
// below the box's Thumbnails folder after the file itself.
//
// The opener constructs it, writes m_targetFolder ("|" + the box folder),
// calls SetUploadPaths (and SetUploadFileInfo, SetBoxNames, SetMakeFolder as
// it has them), runs it modally and then clears the registry's upload slot.
//
// Removing the running upload asks the box to delete what arrived of it, in
// the folder it was going to, and only when the box had no file of that
// name before (SetBoxNames): a file that this upload did not create is
// never deleted.
#pragma once

#include <string>
#include <vector>

#include "FileItem.h"
#include "TransferQueue.h"

class CUploadDlg : public CTransferQueueDlg {
 public:
  static constexpr UINT_PTR kTimerFolderReady = 106;  // polls the box folder's reply (tunnel)
  static constexpr int kFolderWaitTicks = 240;        // 60 s of 250 ms

  CUploadDlg();
  ~CUploadDlg() override;

  // "|" followed by the box folder below the user's folder ("|MyFiles/Video").
  CString m_targetFolder;
  // The box's database folder ("/sda1/Ftp/DB/<user>"); empty: the default.
  CString m_dbDir;

  void SetUploadPaths(std::vector<CString> paths) { m_handedIn = std::move(paths); }
  void SetUploadFileInfo(std::vector<FileItem> trashed) { m_trashed = std::move(trashed); }
  // Names already in the target folder on the box before this upload.
  void SetBoxNames(std::vector<CString> names) { m_boxNames = std::move(names); }
  // The target folder is made first: on the LAN as an FTP folder job of this
  // window, through the tunnel with "make_directory", whose reply clears
  // *pending (the main window's router); the first file goes once the
  // folder job has ended, or the flag is clear, or after 60 s (the flag is
  // cleared then).
  void SetMakeFolder(const CString& boxFolder, int* pending) {
    m_makeFolder = boxFolder;
    m_folderPending = pending;
  }

  // The refusal shown after the name of a file in the recycle bin.
  static CString RecycleRefusal();
  bool AddUploadItem(const CString& localPath);
  void BuildUploadQueue();
  void InitUploadDlgList();
  void DoUploadStart(int index) { DoStart(index); }
  void DoUploadSuspend(int index) { DoSuspend(index); }
  void DoUploadDelete(int index) { DoDelete(index); }

  // The box folder of the target ("MyFiles/Video").
  std::string Folder() const;
  // The thumbnail folder below the database folder ("Thumbnails/Video").
  std::string ThumbnailFolder() const;
  // Whether the first file waits for the box folder.
  bool WaitingForFolder() const { return m_folderWait; }
  void OnFolderTimer(UINT_PTR id);

 protected:
  BOOL OnInitDialog(HWND, LPARAM) {
    InitUploadDlgList();
    return 0;
  }
  CString WaitingWords() const override;
  CString BusyWords() const override;
  CString RemoveQuestion() const override;
  CString RunningQuestion() const override;
  CString DoneText() const override;
  CString FailedListText() const override;
  const char* LogTag() const override { return "CUploadDlg"; }
  bool BuildRequest(int index, TransferRequest* request, CString* why) override;
  bool OnRowTransferred(int index, const TransferEvent& e) override;
  void OnOtherEvent(const TransferEvent& e) override;
  void OnAllDone() override;
  void OnRunningRowRemoved(int index, bool started) override;
  void OnAddCommand() override;

  BEGIN_MSG_MAP_EX(CUploadDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MESSAGE_HANDLER_EX(WM_USER + 7, OnLegacyFileStatus)
    MSG_WM_TIMER(OnFolderTimer)
    CHAIN_MSG_MAP(CTransferQueueDlg)
  END_MSG_MAP()

 private:
  void FolderReady();
  TransferQueueItem NewRow(const CString& localPath) const;
  std::vector<CString> m_handedIn;
  std::vector<FileItem> m_trashed;
  std::vector<CString> m_boxNames;
  CString m_makeFolder;
  int* m_folderPending = nullptr;
  bool m_folderWait = false;
  int m_folderTicks = 0;
  TransferId m_folderJob = 0;
  bool m_thumbFolderAsked = false;
  uint64_t m_thumbKey = 0;  // the row whose thumbnail is on its way
};
