/*
 * Picks local files or a folder, filters them and runs the upload queue window; a smaller part at
 * the end runs the download window. File picks go from the dialog through the filter, which sorts
 * out duplicates, refused names and anything over the limit, and then to the queue. A folder is
 * first reduced to the files whose extensions suit the box folder's category, and the queue is
 * also told to make the new folder. Everything known about the main window comes in through the
 * context, and each run blocks until its dialog has closed.
 */
#include "MainDlgUpload.h"

#include <sys/stat.h>

#include <string>

#include "DataPaths.h"
#include "DownloadDlg.h"
#include "FileKind.h"
#include "FileOpenDialog.h"
#include "FolderList.h"
#include "LanRouting.h"
#include "Log.h"
#include "MessageBox.h"
#include "ShellHelpers.h"
#include "UiTexts.h"
#include "UploadDlg.h"
#include "Validators.h"
#include "ZuWndMgr.h"

namespace {

// Counts the files accepted, not the ones picked, so skipped and refused files use up no place.
constexpr size_t kMaxPicked = 200;
// The selection buffer of the file dialog, in wide characters.
constexpr DWORD kSelectionChars = 3276750;

// The position is the category number: 0 video, 1 audio, 2 image, 3 document. Extensions() and
// kFilters must keep the same order.
const wchar_t* const kCategoryNames[] = {L"Video", L"Audio", L"Image", L"Doc"};
const std::vector<std::vector<const wchar_t*>>& Extensions() {
  // Built once, on first use. The order within a row is also the order in which a folder's files
  // are queued.
  static const std::vector<std::vector<const wchar_t*>> ext = {
      {L".mp4", L".mov", L".avi", L".wmv", L".3gp", L".mkv", L".flv", L".rm", L".rmvb", L".asf"},
      {L".wma", L".mp3", L".wav", L".flac", L".aac", L".m4a"},
      {L".jpg", L".png", L".gif", L".bmp", L".jpeg", L".raw", L".psd", L".heic"},
      {L".txt", L".doc", L".xls", L".ppt", L".docx", L".xlsx", L".pptx", L".pdf", L".excel", L".wps", L".rar", L".zip"},
  };
  return ext;
}

// A filter is a run of label and pattern pairs, each closed by a zero, with one more zero at the
// end. The dialog reads on until that double zero, so both closing marks are needed.
#define VT_NUL L"\0"
const wchar_t kVideoFilter[] = L".mp4 .mov .avi .wmv .3gp .mkv .flv .rm .rmvb .asf" VT_NUL
    L"*.mp4;*.mov;*.avi;*.wmv;*.3gp;*.mkv;*.flv;*.rm;*.rmvb;*.asf" VT_NUL VT_NUL;
const wchar_t kAudioFilter[] = L".wma .mp3 .wav .flac .aac .m4a" VT_NUL L"*.wma;*.mp3;*.wav;*.flac;*.aac;*.m4a" VT_NUL VT_NUL;
const wchar_t kImageFilter[] = L".jpg .png .gif .bmp .jpeg .raw .psd .heic" VT_NUL
    L"*.jpg;*.png;*.gif;*.bmp;*.jpeg;*.raw;*.psd;*.heic" VT_NUL VT_NUL;
const wchar_t kDocFilter[] = L".txt .doc .xls .ppt .docx .xlsx .pptx .pdf .excel .wps .rar" VT_NUL
    L"*.txt;*.doc;*.xls;*.ppt;*.docx;*.xlsx;*.pptx;*.pdf;*.excel;*.wps;*.rar;*.zip" VT_NUL L"all(*.*)" VT_NUL
    L"*.*" VT_NUL VT_NUL;
#undef VT_NUL
const wchar_t* const kFilters[] = {kVideoFilter, kAudioFilter, kImageFilter, kDocFilter};

CString UploadComplete() { return ByLanguage(L"上传完成", L"Upload Complete", L"上傳完成", L"Tải lên hoàn tất"); }
CString SameNameText() {
  return ByLanguage(L"\n与另一个选中的文件同名，未上传。", L"\nhas the same name as another picked file and was not uploaded.",
                    L"\n與另一個選取的檔案同名，未上傳。", L"\ntrùng tên với một tệp khác đã chọn và không được tải lên.");
}
CString BarText() {
  return ByLanguage(L"\n路径含有“|”，无法通过远程连接上传。", L"\nholds \"|\" in its path and cannot be uploaded through the tunnel.",
                    L"\n路徑含有「|」，無法透過遠端連線上傳。", L"\ncó \"|\" trong đường dẫn, không thể tải lên qua đường hầm.");
}
CString TooManyText() {
  return ByLanguage(L"一次最多上传200个文件，以下文件未上传：", L"At most 200 files go in one pick; these were not uploaded:",
                    L"一次最多上傳200個檔案，以下檔案未上傳：", L"Mỗi lần chỉ tải lên tối đa 200 tệp; các tệp sau không được tải lên:");
}

// A path that does not exist or cannot be read counts as not a folder.
bool IsFolder(const CString& path) {
  struct stat st;
  return stat(CStringWToChar(path, 1).GetString(), &st) == 0 && S_ISDIR(st.st_mode);
}

// With no device found on the local network, uploads take the tunnel, where a path holding "|" is
// refused.
bool TunnelRoad() { return zuutilcpp_isLanDeviceFound() == 0; }

std::vector<CString> BoxNames(const MainTransferContext& ctx) {
  std::vector<CString> names;
  for (const FileItem& r : ctx.rows) names.push_back(r.name);
  return names;
}

void ShowAll(const MainTransferContext& ctx, const std::vector<CString>& messages) {
  for (const CString& m : messages) ShowMessageBox(ctx.owner, m, TipsCaption(), 32);
}

// Everything is set on the dialog before DoModal, which returns only when the queue window has
// closed.
void RunQueue(const MainTransferContext& ctx, const CString& boxFolder, const std::vector<CString>& paths,
              bool makeFolder) {
  CUploadDlg dlg;
  if (!boxFolder.IsEmpty()) dlg.m_targetFolder = L"|" + boxFolder;
  dlg.m_dbDir = ctx.dbDir;
  dlg.SetUploadPaths(paths);
  dlg.SetUploadFileInfo(ctx.trashed);
  // An upload into an existing folder needs the names already there. A new folder has none, and
  // gets the pending flag instead, by which the main window tells this folder's reply from others.
  if (!makeFolder) dlg.SetBoxNames(BoxNames(ctx));
  if (makeFolder) dlg.SetMakeFolder(boxFolder, ctx.uploadDirPending);
  dlg.DoModal(ctx.owner);
  // The dialog is a local object about to be destroyed, so the window manager must not keep a
  // pointer to it.
  CZuWndMgr::GetInstance()->SetUploadDlg(nullptr);
}

}  // namespace

// Looks for the category word anywhere in the path, and the first category found wins:
// "/disk1/Image/2024" gives 2. Without a match the result is -1.
int UploadCategoryOfFolder(const CString& folder) {
  for (int i = 0; i < 4; ++i)
    if (folder.Find(kCategoryNames[i]) >= 0) return i;
  return -1;
}

// Only the last extension counts: "a.tar.zip" is looked up as ".zip" and gives 3. A name without a
// dot, or with an unlisted extension, gives -1.
int UploadCategoryOfName(const CString& name) {
  CString file = GetFileNameFromPath(name);
  int dot = file.ReverseFind(L'.');
  if (dot < 0) return -1;
  CString ext = file.Mid(dot);
  for (int c = 0; c < 4; ++c)
    for (const wchar_t* e : Extensions()[static_cast<size_t>(c)])
      if (ext == e) return c;
  return -1;
}

// The choice is made in steps: a selected category view, otherwise the words in the folder path,
// and last the views 13 to 17, which override both. Null means no filter applies.
const wchar_t* UploadFilterFor(const MainTransferContext& ctx) {
  const wchar_t* filter = nullptr;
  if (ctx.currentViewType != ctx.selectedViewType && ctx.selectedViewType >= 0 && ctx.selectedViewType <= 3) {
    filter = kFilters[ctx.selectedViewType];
  } else {
    for (int i = 0; i < 4; ++i)
      if (ctx.currentFolder.Find(kCategoryNames[i]) >= 0) filter = kFilters[i];
  }
  switch (ctx.currentViewType) {
    case 13:
    case 14: filter = kImageFilter; break;
    case 15: filter = kVideoFilter; break;
    case 16: filter = kAudioFilter; break;
    case 17: filter = kDocFilter; break;
    default: break;
  }
  return filter;
}

// Each path leaves the loop at the first test that catches it, so it is reported at most once. The
// order decides which reason the user sees.
UploadPick FilterUploadPicks(const MainTransferContext& ctx, const std::vector<CString>& picked, bool tunnel) {
  UploadPick pick;
  CString left;
  for (const CString& path : picked) {
    const CString name = GetFileNameFromPath(path);
    // If the first 3 of 205 picks are duplicates, the next 200 are taken and the last 2 are listed
    // as left over.
    if (pick.taken.size() >= kMaxPicked) {
      left += L"\n" + name;
      continue;
    }
    if (!name.IsEmpty() && IsFileInListSize(ctx.rows, path)) {
      // A duplicate gets no message of its own; the flag lets RunUploadPaths say something when
      // nothing else remains.
      pick.duplicateSkipped = true;
      continue;
    }
    if (!name.IsEmpty() && IsFileInListDir(ctx.trashed, path, ctx.currentFolder)) {
      pick.messages.push_back(name + CUploadDlg::RecycleRefusal());
      continue;
    }
    if (tunnel && path.Find(L"|") >= 0) {
      pick.messages.push_back(path + BarText());
      continue;
    }
    // Two picks from different folders can share a name and would land on the same file on the
    // box. The earlier one is kept.
    bool same = false;
    for (const CString& t : pick.taken) same = same || (!name.IsEmpty() && GetFileNameFromPath(t) == name);
    if (same) {
      pick.messages.push_back(name + SameNameText());
      continue;
    }
    pick.taken.push_back(path);
  }
  if (!left.IsEmpty()) pick.messages.push_back(TooManyText() + left);
  return pick;
}

// A category outside 0 to 3 gives an empty list, so a folder dropped outside the category folders
// uploads no files.
std::vector<CString> FolderUploadFiles(const CString& localFolder, int category) {
  std::vector<CString> out;
  if (category < 0 || category > 3) return out;
  ErgodicFileArray files;
  std::string folder = CStringWToChar(localFolder, 1).GetString();
  if (folder.empty() || folder.back() != '/') folder += '/';
  ListFolderFiles(folder.c_str(), files);
  // Grouped by the table's extensions, each file once, by its last extension.
  for (const wchar_t* ext : Extensions()[static_cast<size_t>(category)])
    for (int i = 0; i < files.GetSize(); ++i) {
      CString name = GetFileNameFromPath(files[i].path);
      int dot = name.ReverseFind(L'.');
      if (dot >= 0 && name.Mid(dot) == ext) out.push_back(files[i].path);
    }
  return out;
}

// The local "/home/Pics/" sent to the box folder "/disk1/Image/" becomes "/disk1/Image/Pics", and
// only image files are taken from it.
void RunUploadOfFolder(const MainTransferContext& ctx, const CString& localFolder) {
  CString folder = localFolder;
  // The length test keeps a bare "/" from being stripped to nothing.
  while (folder.GetLength() > 1 && (folder.Right(1) == L"/" || folder.Right(1) == L"\\"))
    folder = folder.Left(folder.GetLength() - 1);
  const CString name = GetFileNameFromPath(folder);
  CString current = ctx.currentFolder;
  while (!current.IsEmpty() && current.Right(1) == L"/") current = current.Left(current.GetLength() - 1);
  const CString remote = current + L"/" + name;
  // The category comes from the box folder alone, before the new name is added, so the local
  // folder's own name has no say in it.
  std::vector<CString> files = FolderUploadFiles(folder, UploadCategoryOfFolder(ctx.currentFolder));
  MainTransferContext inFolder = ctx;
  inFolder.rows.clear();      // a new folder: nothing of it is on the box yet
  inFolder.currentFolder = remote;
  UploadPick pick = FilterUploadPicks(inFolder, files, TunnelRoad());
  ShowAll(ctx, pick.messages);
  // Called even when no file was taken, so the request for the new folder still reaches the queue
  // window.
  RunQueue(ctx, remote, pick.taken, true);
}

void RunUploadPaths(const MainTransferContext& ctx, const std::vector<CString>& picked) {
  UploadPick pick = FilterUploadPicks(ctx, picked, TunnelRoad());
  ShowAll(ctx, pick.messages);
  // If everything was already on the box, the upload is reported as complete. If the picks were
  // refused, their messages have been shown already.
  if (pick.taken.empty()) {
    if (pick.duplicateSkipped) ShowMessageBox(ctx.owner, UploadComplete(), TipsCaption(), 32);
    return;
  }
  // Only a folder picked alone is sent as a folder.
  if (pick.taken.size() == 1 && IsFolder(pick.taken[0])) {
    RunUploadOfFolder(ctx, pick.taken[0]);
    return;
  }
  CString current = ctx.currentFolder;
  while (!current.IsEmpty() && current.Right(1) == L"/") current = current.Left(current.GetLength() - 1);
  RunQueue(ctx, current, pick.taken, false);
}

void RunUploadFiles(const MainTransferContext& ctx) {
  std::vector<wchar_t> buffer;
  try {
    // The buffer is too large for the stack. If memory for it runs out, the command ends without
    // opening the dialog.
    buffer.assign(kSelectionChars, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  CFileOpenDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_LONGNAMES,
                      UploadFilterFor(ctx), ctx.owner);
  // The download folder less only a trailing separator.
  std::wstring initial = CharToCStringW(GetDownloadDir(), 1).GetString();
  if (initial.size() > 1 && (initial.back() == L'/' || initial.back() == L'\\')) initial.pop_back();
  // The dialog keeps bare pointers to initial and buffer. Both must outlive DoModal, and buffer
  // also the loop that reads the picked names.
  dlg.m_openFileName.lpstrInitialDir = initial.c_str();
  dlg.m_openFileName.lpstrFile = buffer.data();
  dlg.m_openFileName.nMaxFile = kSelectionChars;
  if (dlg.DoModal(ctx.owner) != IDOK) return;
  std::vector<CString> picked;
  // GetNextPathName moves pos to the next entry and sets it to null after the last one.
  for (wchar_t* pos = dlg.GetStartPosition(); pos;) picked.push_back(dlg.GetNextPathName(pos));
  RunUploadPaths(ctx, picked);
}

// An empty choice means the user cancelled. A chosen path that is not a folder is treated like an
// ordinary file pick.
void RunUploadFolder(const MainTransferContext& ctx) {
  CString chosen = SelectFolderPlain();
  if (chosen.IsEmpty()) return;
  if (!IsFolder(chosen)) {
    RunUploadPaths(ctx, {chosen});
    return;
  }
  RunUploadOfFolder(ctx, chosen);
}

void RunDownload(const MainTransferContext& ctx, const std::vector<FileItem>& selected, const CString& localFolder,
                 const std::vector<CString>& leftOut) {
  // Items left out are enough to open the window, since it is the one that is handed their list.
  if (selected.empty() && leftOut.empty()) return;
  CString folder = localFolder.IsEmpty() ? SelectFolder() : localFolder;
  // Still empty after the question means the user cancelled, and nothing is downloaded.
  if (folder.IsEmpty()) return;
  CDownloadDlg dlg;
  dlg.m_remoteFolder = ctx.currentFolder;
  dlg.SetLocalFolder(folder);
  dlg.SetDownloadList(selected);
  dlg.SetLeftOut(leftOut);
  dlg.DoModal(ctx.owner);
  CZuWndMgr::GetInstance()->SetDownloadDlg(nullptr);
}
