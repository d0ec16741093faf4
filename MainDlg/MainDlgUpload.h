// The main window's transfer commands: upload files, upload a folder,
// dropped files, and download the selection.  The main window calls them
// from its handlers (OnUploadFile, OnUploadFolder, OnDropFiles, OnDownLoad)
// with what they need; each runs its pickers and the queue window modally
// and returns when the queue window has closed.  UI thread only.
//
// What they refuse, each with a message naming the file:
// - a picked file that lies in the recycle bin at this folder;
// - two picked files of one name (they would land on one box path);
// - a local path with "|" when the box is reached through the tunnel (the
//   tunnel's put command cannot carry it);
// - more than 200 files in one pick: the first 200 go, the rest are named
//   in a message.
// A picked file of the same name and size as a row of the folder is skipped
// as already there.  The model's current folder is never changed here: the
// box folder of a folder upload is the target of the queue only.
#pragma once

#include <vector>

#include "FileItem.h"
#include "mfc.h"
#include "soui.h"

struct MainTransferContext {
  HWND owner = nullptr;
  CString currentFolder;        // the folder the view shows ("MyFiles/Video/trip")
  int currentViewType = 5;      // the view shown (EnumTreeViewType)
  int selectedViewType = 5;     // the view pressed
  std::vector<FileItem> rows;   // the rows of the current folder
  std::vector<FileItem> trashed;  // the trashed files of file.db (CTreeViewSpace::QueryTrashFiles)
  CString dbDir;                // the box's database folder as the main window keeps it ("" default)
  int* uploadDirPending = nullptr;  // the main window's m_bUploadDirPending
};

// The file dialog's filter (description and pattern pairs, NUL separated,
// an empty pair at the end) for the views and the folder; null for none.
const wchar_t* UploadFilterFor(const MainTransferContext& ctx);
// The category of a file by its name's last extension (case-sensitive):
// 0 Video, 1 Audio, 2 Image, 3 Doc, -1 none.
int UploadCategoryOfName(const CString& name);
// The category the current folder names: the first of "Video", "Audio",
// "Image", "Doc" it contains (case-sensitive), -1 none.
int UploadCategoryOfFolder(const CString& folder);

// Upload files (btn_tb_space_upload).
void RunUploadFiles(const MainTransferContext& ctx);
// Upload a folder (btn_tb_space_upload_folder).
void RunUploadFolder(const MainTransferContext& ctx);
// Files dropped on the window: as picked files.
void RunUploadPaths(const MainTransferContext& ctx, const std::vector<CString>& picked);
// Upload the files of one local folder (no trailing separator).
void RunUploadOfFolder(const MainTransferContext& ctx, const CString& localFolder);

// Makes the file commands' downloads open the download queue window
// (start-up; MainDlgTransfers.cpp).
void InstallDownloadQueueOpener();
// Download the selected rows into a folder the user chooses (empty pick:
// nothing).  `localFolder` given: no chooser.
// `leftOut`: names the caller did not take, shown failed with their reason.
void RunDownload(const MainTransferContext& ctx, const std::vector<FileItem>& selected,
                 const CString& localFolder = CString(), const std::vector<CString>& leftOut = {});

// What the picks come to, for the commands and their tests: the paths taken,
// and the messages to show (in order).
struct UploadPick {
  std::vector<CString> taken;
  std::vector<CString> messages;
  bool duplicateSkipped = false;
};
UploadPick FilterUploadPicks(const MainTransferContext& ctx, const std::vector<CString>& picked, bool tunnel);
// The files of a local folder that a folder upload takes, grouped by the
// extension table of the folder's category.
std::vector<CString> FolderUploadFiles(const CString& localFolder, int category);
