// CMainDlg: the upload commands and dropped files.  The commands hand the queue
// windows (MainDlgUpload.h) what they need of this window and returns when
// the queue window has closed.  UI thread only.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "DataPaths.h"
#include "MainDlg.h"
#include "FileCommands.h"
#include "MainDlgUpload.h"
#include "ZuWndMgr.h"
#include "ZuCmd.h"

using namespace SOUI;

MainTransferContext CMainDlg::TransferContext() {
  MainTransferContext ctx;
  ctx.owner = m_hWnd;
  ctx.currentFolder = m_treeViewSpace.GetCurrentFolder();
  ctx.currentViewType = m_currentViewType;
  ctx.selectedViewType = m_selectedViewType;
  ctx.rows = m_treeViewSpace.GetList();
  ctx.trashed = m_treeViewSpace.QueryTrashFiles();
  ctx.dbDir = CharToCStringW(g_userDbDir, 1);
  ctx.uploadDirPending = &m_bUploadDirPending;
  return ctx;
}

void CMainDlg::OnUploadFile() { RunUploadFiles(TransferContext()); }

void CMainDlg::OnUploadFolder() { RunUploadFolder(TransferContext()); }

// A drop is only looked at: one line for each path ("is dir." or "is not
// dir."); nothing is uploaded or stored.
void CMainDlg::OnDropFiles(HANDLE drop) {
  SetMsgHandled(FALSE);
  auto h = static_cast<HDROP>(drop);
  UINT n = DragQueryFileW(h, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < n; ++i) {
    wchar_t path[260] = {0};
    DragQueryFileW(h, i, path, 260);
    std::error_code ec;
    bool dir = std::filesystem::is_directory(std::filesystem::path(CStringWToChar(path, 1).GetString()), ec);
    printf("%s\n", dir ? "is dir." : "is not dir.");
  }
  fflush(stdout);
  DragFinish(h);
}

// The file commands hand their downloads to the download queue window; the
// program installs this at start-up (tests of the commands record instead).
void InstallDownloadQueueOpener() {
  filecmd::SetDownloadQueueOpener([](HWND, const filecmd::DownloadHandoff& handoff) {
    CMainDlg* w = CZuWndMgr::GetInstance()->GetMainDlg();
    if (!w || (handoff.items.empty() && handoff.leftOut.empty())) return;
    MainTransferContext ctx = w->TransferContext();
    if (!handoff.remoteFolder.IsEmpty()) ctx.currentFolder = handoff.remoteFolder;
    RunDownload(ctx, handoff.items, handoff.localFolder, handoff.leftOut);
  });
}
