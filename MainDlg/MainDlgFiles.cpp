// CMainDlg: the file commands (context menu, toolbar, recycle bin), the
// moves and copies with the folder chooser, the storage copy, the downloads,
// and the handlers of the box's answers to them.
//
// Commands run on the UI thread from a click or a menu, so their questions
// and refusals are modal boxes shown at once.  The reply handlers are reached
// by SendMessageW from a worker or the tunnel thread: they post their boxes
// (PostInfoBox) and the shared-folder download window (kMsgRunShareDownload)
// and return.
#include <algorithm>
#include <filesystem>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "FileCommands.h"
#include "FileDbReader.h"
#include "FileKind.h"
#include "LanRouting.h"
#include "Log.h"
#include "MainDlg.h"
#include "MainSettingDlg.h"
#include "MainVersionDlg.h"
#include "MessageBox.h"
#include "SpaceDirSelDlg.h"
#include "SpaceNameDlg.h"
#include "TileAdapter.h"
#include "TreeViewAdapter.h"
#include "SMenu.h"
#include "UiTexts.h"
#include "Utils.h"
#include "Validators.h"
#include "ZuCmd.h"
#include "cJSON.h"

using namespace SOUI;

namespace {

// One entry for each message the file commands and their replies can show; MsgText turns it into a
// sentence. Two entries are only half a sentence and get a file name joined on in StorageCopy:
// CopyInRecycle follows the name, while CopyExists goes before it.
enum class Msg {
  Shared, RenameExists, RenameInRecycle, Delete, EmptyRecycle, RecycleDelete, Moved, Subfolders, FolderExists,
  FolderInRecycle, RenameDone, RenameFailed, ShareCancelled, ShareDone, Deleted, Restored, FolderCreated,
  MoveFailed, CopyStarted, CopyFailed, CopyInRecycle, CopyExists, OnlyFolders, PathTooLong, NoPrivateCopy,
  BadLocalFolder, NotOwner,
};

// The texts of the file commands and their replies, in the four languages.
CString MsgText(Msg m) {
  // ByLanguage takes its texts in a fixed order: simplified Chinese, English, traditional Chinese,
  // Vietnamese. A new message has to keep that order, since nothing here checks which text belongs
  // to which language.
  switch (m) {
    case Msg::Shared: return ByLanguage(L"文件正在共享，禁止操作！", L"File is being shared, operation prohibited!", L"正在共享文件，禁止操作", L"Tệp đang được chia sẻ, hoạt động bị cấm!");
    case Msg::RenameExists: return ByLanguage(L"重命名文件失败，文件已存在！", L"Rename file failed, file exists.", L"重新命名文件失敗，文件已存在！", L"Không thể đổi tên tệp, tệp đã tồn tại!");
    case Msg::RenameInRecycle: return ByLanguage(L"重命名文件失败，文件已存在回收站中！", L"Rename file failed, file exists in recycle bin.", L"重新命名文件失敗，文件已存在回收站中！", L"Không thể đổi tên tệp, tệp đã nằm trong thùng rác!");
    case Msg::Delete: return ByLanguage(L"确定删除选择的文件吗？\t\n可在回收站中找回删除的文件", L"Are you sure?\t\nDeleted files can be retrieved in the recycle bin", L"確定刪除選擇的文件嗎？\t\n可在回收站中找回刪除的文件", L"Bạn có chắc chắn muốn xóa tệp đã chọn không?  t  nBạn có thể truy xuất tệp đã xóa trong thùng rác");
    case Msg::EmptyRecycle: return ByLanguage(L"清空回收站后将文件无法恢复，\t\n确定删除可选文件？", L"The files cannot be recovered after emptying the recycle bin.\t\nAre you sure you want to delete the optional files?", L"清空回收站後將文件無法恢復，\t\n確定刪除可選文件？", L"Không thể khôi phục tệp sau khi dọn sạch thùng rác.  t  nBạn có chắc chắn muốn xóa tệp tùy chọn không?");
    case Msg::RecycleDelete: return ByLanguage(L"文件删除后将无法恢复，\t\n确定删除可选文件？", L"Deleted files cannot be recovered.\t\nAre you sure you want to delete optional files?", L"文件刪除後將無法恢復，\t\n確定刪除可選文件？", L"Không thể khôi phục tệp sau khi xóa,  t  nBạn có chắc chắn muốn xóa tệp tùy chọn không?");
    case Msg::Moved: return ByLanguage(L"移动成功！", L"Move succeeded！", L"移動成功！", L"Di chuyển thành công!");
    case Msg::Subfolders: return ByLanguage(L"子目录请单独下载。", L"Please download the subdirectories separately", L"子目錄請單獨下載", L"Danh mục con vui lòng tải xuống riêng");
    case Msg::FolderExists: return ByLanguage(L"创建文件夹失败，文件已存在！", L"New directory failed, file exists.", L"新建文件夾失敗，文件已存在！", L"Không thể tạo thư mục, tệp đã tồn tại!");
    case Msg::FolderInRecycle: return ByLanguage(L"创建文件夹失败，文件已存在回收站中！", L"New directory failed, file exists in recycle bin.", L"新建文件夾失敗，文件已存在回收站中！", L"Không thể tạo thư mục, tệp đã nằm trong thùng rác!");
    case Msg::RenameDone: return ByLanguage(L"重命名成功！", L"Rename succeeded！", L"重命名成功！", L"Đổi tên thành công!");
    case Msg::RenameFailed: return ByLanguage(L"重命名失败！", L"Rename failed！", L"重命名失敗！", L"Không đổi tên được!");
    case Msg::ShareCancelled: return ByLanguage(L"取消共享成功！", L"Cancel sharing successfully!", L"取消共享成功！", L"Hủy chia sẻ thành công!");
    case Msg::ShareDone: return ByLanguage(L"共享成功！", L"Share succeeded！", L"共享成功！", L"Đã chia sẻ thành công!");
    case Msg::Deleted: return ByLanguage(L"删除成功！", L"Delete successful!", L"刪除成功！", L"Đã xóa thành công!");
    case Msg::Restored: return ByLanguage(L"恢复成功！", L"Recovery was successful!", L"恢復成功！", L"Khôi phục thành công!");
    case Msg::FolderCreated: return ByLanguage(L"创建文件夹成功！", L"Create folder successfully!", L"新增文件夾成功！", L"Tạo thư mục thành công!");
    case Msg::MoveFailed: return ByLanguage(L"移动失败！", L"Move failed！", L"移動失敗！", L"Di chuyển không thành công!");
    case Msg::CopyStarted: return ByLanguage(L"正在拷贝，可能需要一些时间，请稍后查看。", L"Start copy,need some time, Please check back later.", L"正在複製，可能需要一些時間，請稍後查看。", L"Đang sao chép, có thể mất một chút thời gian, vui lòng kiểm tra sau.");
    case Msg::CopyFailed: return ByLanguage(L"拷贝失败！", L"Copy failed！", L"拷貝失敗！", L"Sao chép không thành công!");
    case Msg::CopyInRecycle: return ByLanguage(L"文件存在回收站，复制失败", L"file exist in recycle bin. failed.", L"文件存在回收站，複製失敗", L"Tệp tồn tại trong thùng rác, sao chép không thành công");
    case Msg::CopyExists: return ByLanguage(L"文件存在，复制失败", L"file exist, copy failed.", L"文件存在，複製失敗", L"Tệp tồn tại, sao chép không thành công");
    case Msg::OnlyFolders: return ByLanguage(L"所选项目均为文件夹，只能移动或复制文件。", L"Only files can be moved or copied; the selection holds only folders.", L"所選項目均為資料夾，只能移動或複製檔案。", L"Chỉ có thể di chuyển hoặc sao chép tệp; mục đã chọn chỉ gồm thư mục.");
    case Msg::PathTooLong: return ByLanguage(L"路径过长或无效，操作已取消。", L"The path is too long or not valid; nothing was done.", L"路徑過長或無效，操作已取消。", L"Đường dẫn quá dài hoặc không hợp lệ; không có gì được thực hiện.");
    case Msg::NoPrivateCopy: return ByLanguage(L"私密空间的文件不能复制。", L"Files of the private space cannot be copied.", L"私密空間的檔案不能複製。", L"Không thể sao chép tệp của không gian riêng tư.");
    case Msg::BadLocalFolder: return ByLanguage(L"本地文件夹名不能包含字符 |", L"The local folder cannot contain the character |", L"本機資料夾名稱不能包含字元 |", L"Thư mục cục bộ không thể chứa ký tự |");
    case Msg::NotOwner: return ByLanguage(L"只能操作自己的文件。", L"Only your own files can be changed.", L"只能操作自己的檔案。", L"Chỉ có thể thay đổi tệp của chính bạn.");
  }
  // Reached only for a value with no case above, so an entry added to Msg but forgotten here gives
  // an empty text and not a failure.
  return CString();
}

constexpr unsigned kInfo = MB_OK | MB_ICONINFORMATION;          // 64
// The only box type here with a Cancel button. Its callers go on only when the answer is IDOK, so
// every other way of leaving the box counts as a refusal.
constexpr unsigned kQuestion = MB_OKCANCEL | MB_ICONQUESTION;   // 33
constexpr unsigned kExclamation = MB_OK | MB_ICONEXCLAMATION;   // 48

// The result borrows the character data of `v` and owns nothing. The strings must stay alive and
// unchanged until the request call has returned, which is why the callers keep their list in a
// named variable and never pass a temporary.
std::vector<const char*> Ptrs(const std::vector<std::string>& v) {
  std::vector<const char*> out;
  for (const auto& s : v) out.push_back(s.c_str());
  return out;
}

CString CurrentUser() { return CharToCStringW(zup2p_if_get_user(), 1); }

// The status of a reply under `key`; empty when missing or no JSON.
std::string ReplyStatus(const char* reply, const char* key) {
  // The buffer starts zeroed, so text that does not parse, or a reply without the key, comes out
  // as an empty string. The callers compare with "success", so both count as no success.
  char buf[1024] = {0};
  if (cJSON* doc = zup2p_if_json_parse(reply)) {
    zup2p_if_json_get_string(doc, key, buf, sizeof buf);
    cJSON_Delete(doc);
  }
  return buf;
}

// Trashed rows of the local file.db copy (folders when `folders`).
std::vector<FileItem> TrashedRows(bool folders) {
  std::vector<FileItem> rows;
  std::string db = filedb::LocalCopyPath("file.db");
  // Without a local copy of the database the result is empty, just as if nothing were in the
  // recycle bin. The name checks for rename and new folder then pass, and the box's reply decides.
  if (db.empty()) return rows;
  zuutilcpp_queryFiles(db.c_str(),
                       "SELECT name, status, remotePath, size, addTime, createdTime, directory FROM files_table "
                       "WHERE directory = ? AND status <> 'normal'",
                       {DbValue(std::string(folders ? "1" : "0"))}, rows);
  return rows;
}

// Every row, trashed ones included, so the callers must look at `status` themselves: OnFileMove
// keeps only "normal" rows, while StorageCopy needs the trashed ones too, to tell its two refusals
// apart.
std::vector<FileItem> AllRows() {
  std::vector<FileItem> rows;
  std::string db = filedb::LocalCopyPath("file.db");
  if (!db.empty()) zuutilcpp_readAllFiles(db.c_str(), rows);
  return rows;
}

bool IsPrivateView(int view) { return view >= 13 && view <= 17; }

// The category folder below MyFiles that belongs to a private view. Views 13 and 14 share "Image".
// The default stands for view 17, because OnFileMove calls this only after IsPrivateView has
// accepted the view.
const char* PrivateCategory(int view) {
  switch (view) {
    case 13: case 14: return "Image";
    case 15: return "Video";
    case 16: return "Audio";
    default: return "Doc";
  }
}

}  // namespace

// ---- selection ----------------------------------------------------------------------

// GetSelectList and GetSelectFileList: MainDlgViews.cpp.

// The index of the one selected row the model still has; none when no row
// or several rows are selected.
std::optional<int> CMainDlg::GetSingleSelectedIndex() {
  // Outside tile mode there is no single selected row, so the commands built on this do nothing
  // there.
  if (!m_bTileMode) return std::nullopt;
  auto* tv = FindChildByName2<STileViewEx>(L"file_tile_view");
  SAdapterBaseEx* a = tv ? tv->GetAdapter() : nullptr;
  if (!a) return std::nullopt;
  std::vector<int> sel = a->GetSelList();
  // The adapter's selection can outlive the list it was made on, so the index is also tried
  // against the model. A stale index gives no row.
  if (sel.size() != 1 || !m_treeViewSpace.GetItem(sel.front())) return std::nullopt;
  return sel.front();
}

// Gives a copy of the row, not a reference into the model. The rename command holds on to it while
// its dialog is open, and a list refreshed in the meantime cannot change it.
std::optional<FileItem> CMainDlg::GetSingleSelected() {
  std::optional<int> index = GetSingleSelectedIndex();
  return index ? m_treeViewSpace.GetItem(*index) : std::nullopt;
}

// True (with the message shown) when the selection touches the user's shares
// or holds rows of another owner (the share view).
bool CMainDlg::FindSharedInSelect() {
  std::vector<FileItem> items;
  // View 12 shows finished downloads, which are not rows of the tile model. A stand-alone item
  // with only the chosen name takes their place; its empty userId lets it pass the owner check
  // below.
  if (m_currentViewType == 12) {
    FileItem it;
    it.name = m_selectedFinishedName;
    items.push_back(it);
  } else {
    items = GetSelectList();
  }
  // False here means "nothing selected", not "free to go on". A caller that needs rows must test
  // for an empty selection itself, as OnFileDelete and OnFileMove do.
  if (items.empty()) return false;
  const CString user = CurrentUser();
  // Ownership is tested before the shares are read, so a selection with even one foreign row is
  // refused as a whole. Rows with an empty userId count as the user's own.
  for (const FileItem& it : items)
    if (!it.userId.IsEmpty() && it.userId != user) {
      ShowMessageBox(m_hWnd, MsgText(Msg::NotOwner), nullptr, kInfo);
      return true;
    }
  std::vector<FileItem> shares = zuutilcpp_getSharedFilesOfUser(user);
  bool hit = false;
  // With only a name to go by, view 12 compares names alone: a share with the same name in some
  // other folder is a hit as well. The other views compare whole items with TouchesShares.
  if (m_currentViewType == 12) {
    for (const FileItem& s : shares) hit = hit || s.name == items[0].name;
  } else {
    hit = filecmd::TouchesShares(items, shares);
  }
  if (hit) ShowMessageBox(m_hWnd, MsgText(Msg::Shared), nullptr, kInfo);
  return hit;
}

// ---- the context menu -------------------------------------------------------------------

// The tiles' context menu (MainDlgViews.cpp) posts its choice as WM_COMMAND.

// WM_COMMAND: the menu commands of the tiles (code 0) and of the settings menu.
void CMainDlg::OnCommand(UINT code, int id, HWND) {
  WriteLog(0, "CMainDlg", "OnCommand %d", id);
  // Menu choices arrive with notification code 0; a WM_COMMAND with another code is ignored.
  if (code != 0) return;
  // The settings menu is handled first and returns, because its three dialogs do not depend on the
  // tile view. The ids from 30000 on need that view and are dropped when it does not exist.
  switch (id) {
    case 70001: RunMainVersionDlg(m_hWnd, 1, GetAppFileVersion()); return;
    case 70002: RunMainVersionDlg(m_hWnd, 0, m_firmwareVersion); return;
    case 70003: RunMainSettingDlg(m_hWnd, g_userDbDir); return;
    default: break;
  }
  if (!FindChildByName(L"file_tile_view")) return;
  switch (id) {
    case 30000: {
      // Opening belongs to the views; it acts on the one selected row only.
      if (std::optional<FileItem> row = GetSingleSelected()) OpenCurrentDir(*row);
      break;
    }
    case 30001: {
      std::optional<FileItem> row = GetSingleSelected();
      // The share check shows its own message on a hit, so the command just ends. It comes before
      // the dialog so that nobody types a new name for an item that may not be renamed.
      if (!row || FindSharedInSelect()) break;
      CString name;
      if (RunSpaceRenameDlg(m_hWnd, row->name, &name) != IDOK) break;
      if (!IsValidBoxFileName(name)) {
        ShowMessageBox(m_hWnd, BadFileNameMessage(), nullptr, kInfo);
        break;
      }
      const CString& folder = m_treeViewSpace.GetCurrentFolder();
      // Builds the new path relative to MyFiles, the form the rows are reduced to below. In a
      // subfolder "a" the name "b.txt" gives "a/b.txt"; when nothing follows MyFiles it is "b.txt"
      // alone, without a leading slash.
      CString after = GetPathAfterMyFiles(folder);
      CString target = after.IsEmpty() ? name : after + L"/" + name;
      for (const FileItem& it : m_treeViewSpace.GetList())
        if (RemoveMyFilesPrefix(it.remotePath) == target && it.isDirectory == row->isDirectory) {
          ShowMessageBox(m_hWnd, MsgText(Msg::RenameExists), nullptr, kInfo);
          return;
        }
      // TrashedRows(true) reads folders only, so this applies only when a folder is renamed. The
      // full remotePath is compared here, not the part after MyFiles, hence the `folder` prefix.
      for (const FileItem& t : TrashedRows(true))
        if (t.remotePath == folder + L"/" + name && row->isDirectory == 1) {
          ShowMessageBox(m_hWnd, MsgText(Msg::RenameInRecycle), nullptr, kInfo);
          return;
        }
      std::string full;
      // In view 10, the external storage, remotePath is used as the box path as it stands. In the
      // other views the path must be built from the disk root and the user, and "/mnt/" put in
      // front.
      if (m_currentViewType == 10) {
        full = CStringWToChar(row->remotePath, 1).GetString();
      } else {
        std::string box;
        if (!filecmd::BoxFolderText(g_storageRoot, zup2p_if_get_user(), row->remotePath, &box)) {
          ShowMessageBox(m_hWnd, MsgText(Msg::PathTooLong), nullptr, kInfo);
          break;
        }
        full = "/mnt/" + box;
      }
      WriteLog(0, "CMainDlg", "Rename cpath=%s", full.c_str());
      size_t slash = full.rfind('/');
      // The request wants the parent folder and both names apart, so the last component is cut
      // off: "/mnt/d/old.txt" gives "/mnt/d". A path without a slash gives an empty folder.
      std::string dir = slash == std::string::npos ? std::string() : full.substr(0, slash);
      zuutilcpp_jsonStringRenameFile(CStringWToChar(row->name, 1).GetString(), CStringWToChar(name, 1).GetString(),
                                     dir.c_str());
      break;
    }
    case 30002:
      // Checked here because RecycleDelete has no share check of its own. OnFileDelete asks again
      // in the non-private views, but a hit has already left the case by then, so the message
      // appears once.
      if (FindSharedInSelect()) break;
      // View 11 is the recycle bin: deleting there is final and asks with a different question,
      // while OnFileDelete moves the items into the bin.
      if (m_currentViewType == 11) RecycleDelete();
      else OnFileDelete();
      SetFileTileSelNone();
      break;
    case 30003: {
      CString answer = filecmd::s_pickLocalFolder();
      if (answer.IsEmpty()) break;
      std::vector<FileItem> list = GetSelectList();
      if (list.empty()) break;
      // Without a box found on the LAN, a local folder containing "|" is refused before any
      // request goes out. OnDownLoad applies the same rule.
      if (!zuutilcpp_isLanDeviceFound() && answer.Find(L'|') >= 0) {
        ShowMessageBox(m_hWnd, MsgText(Msg::BadLocalFolder), nullptr, kInfo);
        break;
      }
      bool subfolders = false;
      std::vector<CString> leftOut;  // shared names no local file may take
      CString local = answer;
      // View 6 shows the shares, and a folder there is no plain download: its files must be found
      // first. Only the first selected row decides this and is used; the other selected rows are
      // dropped in this branch.
      if (m_currentViewType == 6 && list[0].isDirectory == 1) {
        const FileItem& item = list[0];
        CString folderPath;
        // The owner names a folder of the box: a hostile one is refused
        // before anything is made locally.
        if (!filecmd::LocalChild(answer, item.name, &folderPath) || !filecmd::IsSafeComponent(item.userId)) {
          WriteLog(0, "CMainDlg", "download: unsafe folder or owner name refused");
          break;
        }
        // The local folder must exist before the files arrive. An already existing folder is no
        // error for create_directories, so a repeated download goes on; a real failure ends the
        // command without a box.
        std::error_code ec;
        std::filesystem::create_directories(CStringWToChar(folderPath, 1).GetString(), ec);
        if (ec) break;
        // A share's top folder carries the user's own name, so userId and name are equal. Any
        // other folder lies inside that share, and its content is not in the local database but
        // has to be asked from the box.
        if (item.userId != item.name) {
          // A folder inside a user's share: the box lists it first.
          std::string dir = std::string("/Ftp/") + CStringWToChar(item.userId, 1).GetString() + "/" +
                            CStringWToChar(item.remotePath, 1).GetString();
          // Each part of the folder a plain name ("a..b" is one; ".." is none).
          if (dir.size() > 1023 || !IsPlainBoxPath(item.remotePath)) {
            ShowMessageBox(m_hWnd, MsgText(Msg::PathTooLong), nullptr, kInfo);
            break;
          }
          // The folder, owner, local target and pending flag are set before the request goes out,
          // because OnReceiveShareDirListMsg reads them when the answer comes. The expected folder
          // is read back from the model, so that the comparison there is between two values of the
          // same form.
          m_treeViewSpace.SetCurrentFolder(item.userId + L"/" + item.remotePath);
          m_shareDownloadFolder = m_treeViewSpace.GetCurrentFolder();
          m_treeViewSpace.m_shareOwner = item.userId;
          m_treeViewSpace.m_shareDownloadDir = folderPath + L"/";
          m_bShareDownloadPending = true;
          StartWait();
          zuutilcpp_jsonStringMap("get_share_directory_file", "now", {{"current_directory", dir}});
          break;
        }
        // A user's top folder: that user's shared files from shared.db.
        std::vector<FileItem> rows, files;
        std::string db = filedb::LocalCopyPath("shared.db");
        if (!db.empty()) zuutilcpp_readSharedFiles(db.c_str(), rows);
        // Sorts the shared rows of all users. A folder of this owner is only noted, for the
        // message about subfolders; a file of this owner is taken, or goes to `leftOut` when its
        // name may not become a local file. Rows of other owners are passed over.
        for (FileItem& r : rows) {
          if (r.isDirectory == 1) {
            if (r.userId == item.userId) subfolders = true;
            continue;
          }
          if (r.userId != item.userId) continue;
          if (!filecmd::IsSafeComponent(r.name)) {
            leftOut.push_back(r.name);
            continue;
          }
          r.bigIcon = GetBigFileIconSkin(r.name);
          files.push_back(r);
        }
        // Goes on when there are only refused names, so that the download window still receives
        // them through `leftOut`.
        if (files.empty() && leftOut.empty()) {
          // Only folders (or nothing) shared: nothing to download from a
          // meaningless path.
          if (subfolders) ShowMessageBox(m_hWnd, MsgText(Msg::Subfolders), nullptr, kInfo);
          break;
        }
        list = std::move(files);
        // From here on the files found replace the selected folder, and the folder just created
        // replaces the one the user picked, so the common code below serves both cases.
        local = folderPath + L"/";
      }
      if (subfolders) ShowMessageBox(m_hWnd, MsgText(Msg::Subfolders), nullptr, kInfo);
      m_treeViewSpace.m_openedFile.Empty();
      filecmd::DownloadHandoff h;
      h.remoteFolder = m_treeViewSpace.GetCurrentFolder();
      if (m_currentViewType == 6 && !list.empty()) {
        const FileItem& f = list[0];
        // Cuts the name and its slash off the first file's path: "docs/a.txt" has 10 characters,
        // the name 5, so cut is 4 and the folder "docs". A file at the top of the share gives -1
        // and an empty folder.
        int cut = f.remotePath.GetLength() - f.name.GetLength() - 1;
        h.remoteFolder = cut > 0 ? f.remotePath.Left(cut) : CString();
      }
      h.localFolder = local;
      // Must stay below the block that derives remoteFolder, because `list` is no longer usable
      // once it has been moved from.
      h.items = std::move(list);
      h.leftOut = std::move(leftOut);
      filecmd::OpenDownloadQueue(m_hWnd, h);
      break;
    }
    case 30004: OnShareCancelShare(); break;
    case 30005: StorageCopy(); break;
    case 30006: OnFileMove(); break;  // the toolbar's move, with its checks
    case 30007: {
      if (IsPrivateView(m_currentViewType)) {
        ShowMessageBox(m_hWnd, MsgText(Msg::NoPrivateCopy), nullptr, kInfo);
        break;
      }
      if (GetSelectFileList().empty()) {
        if (!GetSelectList().empty()) ShowMessageBox(m_hWnd, MsgText(Msg::OnlyFolders), nullptr, kInfo);
        break;
      }
      CString key;
      // The copy passes 0 where the toolbar's move passes the private-space status. Only
      // OnFileMove handles the answer "private_file"; here every answer is treated as a folder
      // below the user's directory.
      if (RunSpaceDirSelDlg(m_hWnd, 0, g_folderList, &key) != IDOK || key.IsEmpty()) break;
      // The chooser may return a folder with a trailing slash. SendMoveOrCopy compares source and
      // target as text, so the slash has to go or equal folders would look different.
      if (key.Right(1) == L"/") key = key.Left(key.GetLength() - 1);
      SpaceImgCopy(CStringWToChar(key, 1).GetString());
      break;
    }
    default: break;
  }
}

// ---- toolbar and recycle bin ------------------------------------------------------------------

void CMainDlg::OnNewDir() {
  CString name;
  if (RunSpaceNewDirDlg(m_hWnd, ByLanguage(L"新建文件夹", L"New Directory", L"新建文件夾", L"Thư mục Mới"), &name) != IDOK)
    return;
  if (!IsValidBoxFileName(name)) {
    ShowMessageBox(m_hWnd, BadFileNameMessage(), nullptr, kInfo);
    return;
  }
  const CString& folder = m_treeViewSpace.GetCurrentFolder();
  CString after = GetPathAfterMyFiles(folder);
  CString q = after.IsEmpty() ? name : after + L"/" + name;
  // Unlike rename, this does not look at the kind of item: a file of the same name also blocks the
  // new folder.
  for (const FileItem& it : m_treeViewSpace.GetList())
    if (RemoveMyFilesPrefix(it.remotePath) == q) {
      ShowMessageBox(m_hWnd, MsgText(Msg::FolderExists), nullptr, kInfo);
      return;
    }
  // The trashed rows hold full remote paths, so the current folder is put in front of the name. In
  // "MyFiles/a" the name "b" is looked up as "MyFiles/a/b".
  for (const FileItem& t : TrashedRows(true))
    if (t.remotePath == folder + L"/" + name) {
      ShowMessageBox(m_hWnd, MsgText(Msg::FolderInRecycle), nullptr, kInfo);
      return;
    }
  // `box` is built only to learn whether the full path is acceptable and is then dropped; the
  // request itself carries the path relative to MyFiles.
  std::string box;
  if (!filecmd::BoxFolderText(g_storageRoot, zup2p_if_get_user(), L"MyFiles/" + q, &box)) {
    ShowMessageBox(m_hWnd, MsgText(Msg::PathTooLong), nullptr, kInfo);
    return;
  }
  zuutilcpp_jsonStringCreateNewDir(CStringWToChar(q, 1).GetString());
}

void CMainDlg::OnFileShare() {
  std::vector<FileItem> sel = GetSelectList();
  if (sel.empty()) return;
  WriteLog(0, "CMainDlg", "OnFileShare selCount=%d", static_cast<int>(sel.size()));
  StartWait();
  auto list = filecmd::FileListOf(sel);
  // `p` points into `list`, so both must live until the request call below returns. The same pair
  // appears in each command that sends a list.
  auto p = Ptrs(list);
  zuutilcpp_jsonStringShare("MyFiles", p.data(), static_cast<int>(p.size()));
  WriteLog(0, "CMainDlg", "OnFileShare finish");
}

void CMainDlg::OnDownLoad() {
  // The selection is copied before the folder picker opens, so the rows that are downloaded are
  // those chosen at the click, whatever happens to the list while the picker is up.
  std::vector<FileItem> sel = GetSelectList();
  if (sel.empty()) return;
  CString answer = filecmd::s_pickLocalFolder();
  if (answer.IsEmpty()) return;
  if (!zuutilcpp_isLanDeviceFound() && answer.Find(L'|') >= 0) {
    ShowMessageBox(m_hWnd, MsgText(Msg::BadLocalFolder), nullptr, kInfo);
    return;
  }
  WriteLog(0, "CMainDlg", "OnDownLoad vecSpace size =%d", static_cast<int>(sel.size()));
  filecmd::DownloadHandoff h;
  h.remoteFolder = m_treeViewSpace.GetCurrentFolder();
  h.localFolder = answer;
  h.items = std::move(sel);
  filecmd::OpenDownloadQueue(m_hWnd, h);
}

void CMainDlg::OnFileDelete() {
  // In the private views a delete is final: it takes the recycle bin's question and request, and
  // skips the share check.
  if (IsPrivateView(m_currentViewType)) {
    RecycleDelete();
    return;
  }
  if (FindSharedInSelect()) return;
  std::vector<FileItem> sel = GetSelectList();
  if (sel.empty()) return;
  if (ShowMessageBox(m_hWnd, MsgText(Msg::Delete), TipsCaption(), kQuestion) == IDOK) {
    WriteLog(0, "CMainDlg", "OnFileDelete selCount=%d", static_cast<int>(sel.size()));
    StartWait();
    auto list = filecmd::FileListOf(sel);
    auto p = Ptrs(list);
    zuutilcpp_jsonStringFileInRecycle("MyFiles", p.data(), static_cast<int>(p.size()));
    WriteLog(0, "CMainDlg", "OnFileDelete finish");
  }
  // Runs after a Cancel too, so the selection is gone whichever way the question is answered.
  SetFileTileSelNone();
}

// The shared end of RecycleDelete and OnBtnRecycleClear: sends the request that deletes for good.
// It asks nothing, so a caller must have the user's consent first.
void CMainDlg::DeleteFileList(const std::vector<FileItem>& items) {
  if (items.empty()) return;
  WriteLog(0, "CMainDlg", "DeleteFileList selCount = %d", static_cast<int>(items.size()));
  StartWait();
  auto list = filecmd::FileListOf(items);
  auto p = Ptrs(list);
  zuutilcpp_jsonStringFileDeleteRecycle(p.data(), static_cast<int>(p.size()));
}

void CMainDlg::RecycleDelete() {
  std::vector<FileItem> sel = GetSelectList();
  if (sel.empty()) return;
  if (ShowMessageBox(m_hWnd, MsgText(Msg::RecycleDelete), TipsCaption(), kQuestion) != IDOK) return;
  DeleteFileList(sel);
  WriteLog(0, "CMainDlg", "RecycleDelete finish");
}

void CMainDlg::OnBtnRecycleClear() {
  // A copy of the whole list, taken before the question. What is deleted is what was listed when
  // the user was asked, even if the model changes while the box is open.
  std::vector<FileItem> all = m_treeViewSpace.GetList();
  if (all.empty()) return;
  if (ShowMessageBox(m_hWnd, MsgText(Msg::EmptyRecycle), TipsCaption(), kQuestion) != IDOK) return;
  // Set before the request, so that the flag is already up when the answer is handled, and only
  // after the user has agreed, so a Cancel leaves it alone.
  m_bRecycleClearing = 1;
  DeleteFileList(all);
  WriteLog(0, "CMainDlg", "OnBtnRecycleClear finish");
}

void CMainDlg::OnBtnRecycleRestore() {
  std::vector<FileItem> sel = GetSelectList();
  if (sel.empty()) return;
  WriteLog(0, "CMainDlg", "OnFileShare selCount=%d", static_cast<int>(sel.size()));
  StartWait();
  auto list = filecmd::FileListOf(sel);
  auto p = Ptrs(list);
  zuutilcpp_jsonStringRestoreFiles(p.data(), static_cast<int>(p.size()));
  WriteLog(0, "CMainDlg", "OnBtnRecycleRestore finish");
}

void CMainDlg::OnShareCancelShare() {
  std::vector<FileItem> sel = GetSelectList();
  if (sel.empty()) return;
  WriteLog(0, "CMainDlg", "OnShareCancelShare selCount=%d", static_cast<int>(sel.size()));
  auto list = filecmd::FileListOf(sel);
  auto p = Ptrs(list);
  StartWait();
  zuutilcpp_jsonStringCancelShare("MyFiles", p.data(), static_cast<int>(p.size()));
  WriteLog(0, "CMainDlg", "OnShareCancelShare");
}

void CMainDlg::OnFileMove() {
  std::vector<FileItem> sel = GetSelectList();
  if (sel.empty()) return;
  // Only files can be moved. A mixed selection goes on here, and its folders are left out later by
  // FileNamesOf; a selection of folders alone is refused at once, before the chooser opens.
  if (GetSelectFileList().empty()) {
    ShowMessageBox(m_hWnd, MsgText(Msg::OnlyFolders), nullptr, kInfo);
    return;
  }
  if (FindSharedInSelect()) return;
  if (!IsPrivateView(m_currentViewType)) {
    CString key;
    if (RunSpaceDirSelDlg(m_hWnd, g_encryptSpaceStatus, g_folderList, &key) != IDOK || key.IsEmpty()) return;
    // "private_file" is a marker, not a folder below MyFiles. It must be caught before the general
    // path handling, because the move into the private space is a different request.
    if (key == L"private_file") {
      MoveIntoPrivateSpace("private_file");
      return;
    }
    if (key.Right(1) == L"/") key = key.Left(key.GetLength() - 1);
    SpaceImgMove(CStringWToChar(key, 1).GetString());
    return;
  }
  // Out of the private space: the chooser offers the category's folders.
  const CString cat = CharToCStringW(PrivateCategory(m_currentViewType), 1);
  const CString catFolder = L"MyFiles/" + cat;
  std::vector<FileItem> folders;
  for (FileItem& r : AllRows())
    if (r.isDirectory == 1 && r.status == L"normal" && r.remotePath.Find(catFolder + L"/") == 0) {
      r.remotePath += L"/";
      folders.push_back(std::move(r));
    }
  // Puts one entry lying directly in the category folder at the front, so the chooser's list is
  // not empty even when the category has no subfolders.
  FileItem placeholder;
  placeholder.remotePath = catFolder + L"/aa.c";
  folders.insert(folders.begin(), placeholder);
  g_folderList = folders;
  CString key;
  if (RunSpaceDirSelDlg(m_hWnd, 0, folders, &key) != IDOK || key.IsEmpty()) return;
  if (key.Right(1) == L"/") key = key.Left(key.GetLength() - 1);
  PrivateSpaceMoveTo(CStringWToChar(key, 1).GetString());
}

// ---- move and copy to a folder ----------------------------------------------------------------

namespace {
// Decides which paths SendMoveOrCopy builds: Move and Copy use source and target, IntoPrivate
// sends only the source, OutOfPrivate only the target.
enum class MoveKind { Move, Copy, IntoPrivate, OutOfPrivate };
}

// One procedure for the four requests: a source and a target box folder text
// (never cut), "moved" when they are equal, only the selected files sent.
static void SendMoveOrCopy(CMainDlg* w, MoveKind kind, const char* destination) {
  std::vector<FileItem> sel = w->GetSelectList();
  WriteLog(0, "CMainDlg", kind == MoveKind::OutOfPrivate ? "PrivateSpaceMoveTo selCount=%d" : "SpaceImgMove selCount=%d",
           static_cast<int>(sel.size()));
  if (sel.empty()) return;
  std::string source, target;
  const char* user = zup2p_if_get_user();
  const CString current = w->m_treeViewSpace.GetCurrentFolder();
  bool ok = true;
  if (kind == MoveKind::IntoPrivate) {
    // The private space is the user's folder "private_file" next to MyFiles.
    std::string mine;
    ok = filecmd::BoxFolderText(g_storageRoot, user, current, &source) &&
         filecmd::BoxFolderText(g_storageRoot, user, L"MyFiles", &mine);
    // "MyFiles" has 7 letters; cutting them off leaves the user's folder with its slash, so
    // ".../MyFiles" becomes ".../private_file". This target serves only the comparison with the
    // source and is not sent. When building `mine` failed, the value is unused, because the check
    // below returns.
    target = mine.substr(0, mine.size() - 7) + "private_file";
  } else {
    ok = filecmd::BoxFolderText(g_storageRoot, user, CharToCStringW(destination ? destination : "", 1), &target);
    // Out of the private space no source is needed, since that request names only the target.
    // `source` then stays empty, and the comparison below leaves this kind out.
    if (kind != MoveKind::OutOfPrivate) ok = ok && filecmd::BoxFolderText(g_storageRoot, user, current, &source);
  }
  if (!ok) {
    ShowMessageBox(w->m_hWnd, MsgText(Msg::PathTooLong), nullptr, kInfo);
    return;
  }
  // Source and target are the same folder, so there is nothing for the box to do; the user gets
  // the success message without a request.
  if (kind != MoveKind::OutOfPrivate && source == target) {
    ShowMessageBox(w->m_hWnd, MsgText(Msg::Moved), TipsCaption(), kInfo);
    return;
  }
  std::vector<std::string> names = filecmd::FileNamesOf(sel);
  // Tested before StartWait: with no request sent, no reply would come to end the wait indicator.
  if (names.empty()) {
    ShowMessageBox(w->m_hWnd, MsgText(Msg::OnlyFolders), nullptr, kInfo);
    return;
  }
  auto p = Ptrs(names);
  const int n = static_cast<int>(p.size());
  w->StartWait();
  switch (kind) {
    case MoveKind::Move: zuutilcpp_jsonStringSpaceImgMove("MyFiles", source.c_str(), target.c_str(), p.data(), n); break;
    case MoveKind::Copy: zuutilcpp_jsonStringStorageCopy("MyFiles", source.c_str(), target.c_str(), p.data(), n); break;
    case MoveKind::IntoPrivate: zuutilcpp_jsonStringPrivateSpaceMoveTo("", source.c_str(), p.data(), n); break;
    case MoveKind::OutOfPrivate: zuutilcpp_jsonStringPrivateSpaceMoveOut("", target.c_str(), p.data(), n); break;
  }
  WriteLog(0, "CMainDlg", "StorageCopy");
}

// The destination is passed only to keep the four wrappers alike; for IntoPrivate the procedure
// works the target out itself and ignores the argument.
void CMainDlg::MoveIntoPrivateSpace(const char* destination) { SendMoveOrCopy(this, MoveKind::IntoPrivate, destination); }
void CMainDlg::SpaceImgMove(const char* destination) { SendMoveOrCopy(this, MoveKind::Move, destination); }
void CMainDlg::SpaceImgCopy(const char* destination) { SendMoveOrCopy(this, MoveKind::Copy, destination); }
void CMainDlg::PrivateSpaceMoveTo(const char* destination) { SendMoveOrCopy(this, MoveKind::OutOfPrivate, destination); }

// ---- the storage copy: one category per request, chained by the replies ------------------------

void CMainDlg::StorageCopy() {
  std::vector<FileItem> sel = GetSelectFileList();
  if (sel.empty()) {
    if (!GetSelectList().empty()) ShowMessageBox(m_hWnd, MsgText(Msg::OnlyFolders), nullptr, kInfo);
    return;
  }
  // First pass: every file is checked against the local database before any is sent. One clash,
  // live or trashed, shows its message and stops the whole command, so a copy never starts half
  // checked. All rows are read once, outside the loop.
  const std::vector<FileItem> all = AllRows();
  for (const FileItem& r : sel) {
    if (!filecmd::IsSafeComponent(r.name)) continue;
    CString dest = L"MyFiles/" + CharToCStringW(filecmd::StorageCategoryName(filecmd::StorageCategoryOf(r.name)), 1) +
                   L"/" + r.name;
    for (const FileItem& f : all) {
      if (f.isDirectory == 1 || f.remotePath != dest) continue;
      if (f.status != L"normal") ShowMessageBox(m_hWnd, r.name + MsgText(Msg::CopyInRecycle), nullptr, kInfo);
      else ShowMessageBox(m_hWnd, MsgText(Msg::CopyExists) + r.name, nullptr, kInfo);
      return;
    }
  }
  // An earlier plan is thrown away whole before the new one is filled, so its names cannot slip
  // into this copy.
  m_storageCopyPlan.Clear();
  m_storageCopyPlan.source = m_treeViewSpace.GetCurrentFolder();
  m_copyPendingCount = 0;
  WriteLog(0, "CMainDlg", "StorageCopy selCount=%d", static_cast<int>(sel.size()));
  for (int& f : m_copyPending) f = 0;
  for (const FileItem& r : sel)
    if (filecmd::IsSafeComponent(r.name))
      m_storageCopyPlan.names[filecmd::StorageCategoryOf(r.name)].emplace_back(CStringWToChar(r.name, 1).GetString());
  // A category takes part only when it has names. Videos and documents give m_copyPending
  // {1,0,0,1} and a count of 2; StorageCopyTo lowers both with each request it sends.
  for (int c = 0; c < 4; ++c)
    if (!m_storageCopyPlan.names[c].empty()) {
      m_copyPending[c] = 1;
      ++m_copyPendingCount;
    }
  // Zero when every selected name was skipped as unsafe. Returning here keeps the wait indicator
  // from starting with no request behind it.
  if (m_copyPendingCount == 0) return;
  StartWait();
  // Sends the lowest pending category only. OnReceiveStorageCopyMsg sends the next one after each
  // success, so at most one request of the plan is under way.
  for (int c = 0; c < 4; ++c)
    if (m_copyPending[c]) {
      StorageCopyTo(c);
      break;
    }
  WriteLog(0, "CMainDlg", "StorageCopy");
}

void CMainDlg::StorageCopyTo(int category) {
  // The range test must come first, since `category` indexes the array. A category that was
  // already sent has its flag at 0 and is not sent twice.
  if (category < 0 || category > 3 || !m_copyPending[category]) return;
  const auto& names = m_storageCopyPlan.names[category];
  if (names.empty()) return;
  std::string dest;
  // A target path that cannot be built ends the whole plan, not just this category, and stops the
  // wait indicator, because no reply will come to do so.
  if (!filecmd::BoxFolderText(g_storageRoot, zup2p_if_get_user(),
                              L"MyFiles/" + CharToCStringW(filecmd::StorageCategoryName(category), 1), &dest)) {
    ResetFileCommands();
    StopWait();
    return;
  }
  // The flag and the count go down before the request is sent, so the reply handler sees only what
  // is left to do. `awaiting` marks the next copy reply as belonging to this plan: SpaceImgCopy
  // sends the same kind of request but has no follow-up.
  m_copyPending[category] = 0;
  --m_copyPendingCount;
  m_storageCopyPlan.awaiting = true;
  auto p = Ptrs(names);
  zuutilcpp_jsonStringStorageCopy("MyFiles", CStringWToChar(m_storageCopyPlan.source, 1).GetString(), dest.c_str(),
                                  p.data(), static_cast<int>(p.size()));
}

// The storage-copy plan and a pending shared-folder download end at a view
// switch and at sign-out.
void CMainDlg::ResetFileCommands() {
  m_storageCopyPlan.Clear();
  m_copyPendingCount = 0;
  for (int& f : m_copyPending) f = 0;
  m_bShareDownloadPending = false;
  m_shareDownloadFolder.Empty();
}

// ---- replies -------------------------------------------------------------------------------

namespace {
// Logs, and gives the reply's status ("" for an empty text).
std::string Status(const char* logText, const char* reply, const char* key) {
  // `logText` is a format with one %s for the reply. The returned "-" means there was no reply
  // text at all; "" means a reply without a readable status. Handlers with a failure box stay
  // silent on "-" but report "".
  WriteLog(0, "CMainDlg", logText, reply ? reply : "");
  if (!reply || !*reply) return "-";
  return ReplyStatus(reply, key);
}
}  // namespace

void CMainDlg::OnReceiveRenameFileMsg(const char* reply) {
  std::string s = Status("OnReceiveRenameFileMsg msg=%s", reply, "rename_file");
  if (s == "-") return;
  if (s != "success") {
    PostInfoBox(MsgText(Msg::RenameFailed), kExclamation | kInfoBoxTips);
    return;
  }
  // An unlocked private view shows a listing fetched from the box, so it is asked for again; the
  // other views are built from the database and need that updated.
  if (IsPrivateView(m_currentViewType) && m_bPrivateUnlocked) zuutilcpp_jsonStringMap("get_encrypt_space_files", "now", {});
  else zuutilcpp_updateDatebase();
  PostInfoBox(MsgText(Msg::RenameDone), kInfo | kInfoBoxTips);
}

void CMainDlg::OnReceiveCancelShareMsg(const char* reply) {
  if (Status("OnReceiveCancelShareMsg msg=%s", reply, "cancel_shared_status") != "success") return;
  PostInfoBox(MsgText(Msg::ShareCancelled), kInfo);
  // Every fetch started by a reply gets its full number of retries again.
  m_dbFetchRetries = 0;
  m_treeViewSpace.RefreshSharedDB();
}

void CMainDlg::OnReceiveShareMsg(const char* reply) {
  if (Status("OnReceiveShareMsg msg=%s", reply, "add_share_status") != "success") return;
  PostInfoBox(MsgText(Msg::ShareDone), kInfo);
  m_dbFetchRetries = 0;
  m_bWaitSharedDb = 1;
  m_treeViewSpace.RefreshSharedDB();
}

void CMainDlg::OnReceiveRemoveFilesMsg(const char* reply) {
  if (Status("OnReceiveRemoveFilesMsg msg=%s", reply, "remove_files") != "success") return;
  zuutilcpp_updateDatebase();
  PostInfoBox(MsgText(Msg::Deleted), kInfo);
}

void CMainDlg::OnReceiveDeleteFilesMsg(const char* reply) {
  if (Status("OnReceiveDeleteFilesMsg msg=%s", reply, "delete_files") != "success") return;
  // View 12 shows the finished downloads, which come from their own listing. That listing is
  // fetched again instead of the database, and the buttons below are left as they are.
  if (m_currentViewType == 12) {
    GetBTDownloadOverData();
    PostInfoBox(MsgText(Msg::Deleted), kInfo);
    return;
  }
  zuutilcpp_updateDatebase();
  PostInfoBox(MsgText(Msg::Deleted), kInfo);
  // The rows these commands acted on are gone, so the buttons are disabled. A button that the
  // layout does not have is skipped.
  for (const wchar_t* n : {L"btn_tb_space_delete", L"btn_tb_recycle_restore", L"btn_tb_space_move"})
    if (SWindow* b = FindChildByName(n)) b->EnableWindow(FALSE, TRUE);
}

void CMainDlg::OnReceiveRecoverFilesMsg(const char* reply) {
  if (Status("OnReceiveRecoverFilesMsg msg=%s", reply, "recover_files") != "success") return;
  zuutilcpp_updateDatebase();
  PostInfoBox(MsgText(Msg::Restored), kInfo);
}

void CMainDlg::OnReceiveCreateDirMsg(const char* reply) {
  if (Status("OnReceiveCreateDirMsg msg=%s", reply, "make_directory") != "success") return;
  zuutilcpp_updateDatebase();
  // View 8 is the backup page, where folders are created as part of a backup and a box for each
  // would disturb the user. The database is updated either way.
  if (m_currentViewType != 8) PostInfoBox(MsgText(Msg::FolderCreated), kInfo);
}

void CMainDlg::OnReceiveSpaceMoveFileMsg(const char* reply) {
  std::string s = Status("OnReceiveSpaceMoveFileMsg msg=%s", reply, "app_move_file");
  if (s == "-") return;
  if (s != "success") {
    PostInfoBox(MsgText(Msg::MoveFailed), kExclamation | kInfoBoxTips);
    return;
  }
  PostInfoBox(MsgText(Msg::Moved), kInfo | kInfoBoxTips);
  // In view 12 the moved file also has to leave the finished list, which the database update does
  // not cover, so both are refreshed.
  if (m_currentViewType == 12) GetBTDownloadOverData();
  zuutilcpp_updateDatebase();
}

void CMainDlg::OnReceiveStorageCopyMsg(const char* reply) {
  std::string s = Status("OnReceiveStorageCopyMsg msg=%s", reply, "app_copy_file");
  if (s == "-") return;
  // Read and then cleared, so that each reply uses up its mark; StorageCopyTo sets it again when
  // it sends another category. Without the mark, a reply to SpaceImgCopy is finished below like
  // the last one of a plan.
  const bool chained = m_storageCopyPlan.awaiting;
  m_storageCopyPlan.awaiting = false;
  if (s != "success") {
    // One failure drops the categories still waiting, so the user sees one failure box and not one
    // for each category.
    ResetFileCommands();
    StopWait();
    PostInfoBox(MsgText(Msg::CopyFailed), kExclamation | kInfoBoxTips);
    return;
  }
  if (chained && m_copyPendingCount > 0) {
    // Starts at 1 because StorageCopy sends the lowest category first: if 0 was in the plan it is
    // already done. With {0,0,0,1} left after the videos, c = 3 is sent and the count falls to 0,
    // so the following reply ends the plan.
    for (int c = 1; c <= 3; ++c)
      if (m_copyPending[c]) {
        StorageCopyTo(c);
        // Returns with the wait indicator still running and without a message; both are settled by
        // the reply that finds nothing pending.
        return;
      }
  }
  m_storageCopyPlan.Clear();
  m_copyPendingCount = 0;
  StopWait();
  PostInfoBox(MsgText(Msg::CopyStarted), kInfo | kInfoBoxTips);
  SetFileTileSelNone();
  zuutilcpp_updateDatebase();
}

void CMainDlg::OnReceiveStorageListMsg(const char* reply) {
  if (Status("OnReceiveStorageListMsg msg=%s", reply, "get_usb_disk_status") != "success") return;
  char name[1024] = {0};
  zuutilcpp_jsonParseStorageList(reply, name, sizeof name);
  if (!name[0]) return;
  // The disk name comes from the reply and goes into the next request, so it must be a single
  // plain path component.
  if (!filecmd::IsSafeComponent(CharToCStringW(name, 1))) {
    WriteLog(0, "CMainDlg", "storage: disk name refused");
    return;
  }
  zuutilcpp_jsonStringStorageFilesList(name, "MyFiles");
}

void CMainDlg::OnReceiveStorageFileListMsg(const char* reply) {
  if (Status("OnReceiveStorageFileListMsg msg=%s", reply, "get_usb_directory_file") != "success") return;
  char dir[1024] = {0};
  if (cJSON* doc = zup2p_if_json_parse(reply)) {
    zup2p_if_json_get_string(doc, "current_directory", dir, sizeof dir);
    cJSON_Delete(doc);
  }
  CString folder = CharToCStringW(dir, 1);
  // The folder named in the reply becomes the current folder, on which later commands build their
  // paths. It is therefore checked first, and a refused reply leaves both the folder and the rows
  // on screen untouched.
  if (!filecmd::IsStorageFolder(folder)) {
    WriteLog(0, "CMainDlg", "storage listing: folder refused");
    return;
  }
  m_treeViewSpace.SetCurrentFolder(folder);
  std::vector<DirEntryStrings> entries, kept;
  zuutilcpp_jsonParseStorageFilesList(reply, &entries);
  // Entries whose name is not a plain component are dropped one by one; the rest of the listing is
  // still shown.
  for (DirEntryStrings& e : entries)
    if (filecmd::IsSafeComponent(e.fileName)) kept.push_back(std::move(e));
  if (!kept.empty()) m_treeViewSpace.BuildStorageList(kept);
  else m_treeViewSpace.ClearList();
  ShowEmptyTips();
  // Done after ShowEmptyTips, so the drop hint ends up hidden in the storage view whatever that
  // call did with it.
  if (SWindow* tips = FindChildByName(L"drag_drop_tips")) tips->SetVisible(FALSE, TRUE);
}

void CMainDlg::OnReceiveStrorageCPU(const char* reply) {
  WriteLog(0, "CMainDlg", "OnReceiveStrorageCPU msg=%s", reply ? reply : "");
  if (!reply || !*reply) return;
  char total[256] = {0}, used[256] = {0};
  if (cJSON* doc = zup2p_if_json_parse(reply)) {
    zup2p_if_json_get_string(doc, "hard_disk_space", total, sizeof total);
    zup2p_if_json_get_string(doc, "user_storage", used, sizeof used);
    cJSON_Delete(doc);
  }
  // An absent value is an empty string, which atoll reads as 0, and negative numbers are raised to
  // 0, so the sums below work with values of 0 or more.
  long long t = std::max(0LL, atoll(total));
  long long u = std::max(0LL, atoll(used));
  CString usedText;
  // The division shows the unit: the box sends kilobytes. 1536 gives "1M" and 5242880 gives "5G",
  // always rounded down; below 1024 the box's own text is shown unchanged.
  if (u < 1024) usedText = CharToCStringW(used, 1);
  else if (u < 1048576) usedText.Format(L"%lldM", u / 1024);
  else usedText.Format(L"%lldG", u / 1024 / 1024);
  CString totalText;
  totalText.Format(L"%lldG", static_cast<long long>(t / 1024.0 / 1024.0));
  if (SWindow* txt = FindChildByName(L"text_storage_cpu")) txt->SetWindowText(usedText + L"/" + totalText);
  // In floating point (no overflow of u * 100), then clamped to the bar's 0-100.
  long long pct = t > 0 ? static_cast<long long>(static_cast<double>(u) * 100.0 / static_cast<double>(t)) : 0;
  pct = std::clamp(pct, 0LL, 100LL);
  if (auto* bar = FindChildByName2<SProgress>(L"prog_test")) bar->SetValue(static_cast<int>(pct));
}

// The listing of a shared folder: the share view's rows, and when it answers
// the download command, the download window (opened from a posted message).
void CMainDlg::OnReceiveShareDirListMsg(const char* reply) {
  WriteLog(0, "CMainDlg", "OnReceiveShareDirListMsgmsg=%s", reply ? reply : "");
  if (!reply || !*reply) return;
  cJSON* doc = zup2p_if_json_parse(reply);
  if (!doc) return;
  char status[1024] = {0};
  zup2p_if_json_get_string(doc, "get_share_directory_file", status, sizeof status);
  // Kept in a local before the flag is cleared, because the rest of the handler still has to know
  // whether the download command asked for this listing.
  const bool wasPending = m_bShareDownloadPending;
  m_bShareDownloadPending = false;  // every listing answer ends the wait
  if (strcmp(status, "success") != 0) {
    cJSON_Delete(doc);
    return;
  }
  const CString folder = m_treeViewSpace.GetCurrentFolder();
  std::vector<FileItem> rows;
  std::vector<CString> refused;  // names no listing row or local file may take
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, "file_list");
  if (cJSON_IsArray(list)) {
    const cJSON* el = nullptr;
    cJSON_ArrayForEach(el, list) {
      const cJSON* nm = cJSON_GetObjectItemCaseSensitive(el, "file_name");
      const cJSON* dir = cJSON_GetObjectItemCaseSensitive(el, "is_directory");
      // An entry without a text name or a numeric folder flag is skipped; it counts neither as a
      // row nor as a refused name.
      if (!cJSON_IsString(nm) || !cJSON_IsNumber(dir)) continue;
      FileItem r;
      r.name = CharToCStringW(nm->valuestring, 1);
      if (!filecmd::IsSafeComponent(r.name)) {
        refused.push_back(r.name);
        continue;
      }
      r.isDirectory = dir->valueint == 1 ? 1 : 0;
      // Each row carries the folder only, without its own name; the download items below join the
      // two. The owner is the one remembered in the model, as the entries' owner is not read from
      // the reply.
      r.remotePath = folder;
      r.userId = m_treeViewSpace.m_shareOwner;
      r.bigIcon = L"SKIN_FILE_ICON_S_FOLDER";
      rows.push_back(std::move(r));
    }
  }
  // Frees the whole tree, so `list` and the nodes read from it must not be used below. The rows
  // hold their own strings.
  cJSON_Delete(doc);
  if (rows.empty()) m_treeViewSpace.ClearList();
  else m_treeViewSpace.BuildShareDirList(rows);
  ShowEmptyTips();
  // The rows are shown in any case; the download needs more: it was asked for, the user is still
  // in the folder it was asked for, and there is something to pass on. Refused names alone are
  // enough, so that they reach the window.
  if (!wasPending || folder != m_shareDownloadFolder || (rows.empty() && refused.empty())) return;
  m_shareDownloadFolder.Empty();
  m_treeViewSpace.m_openedFile.Empty();
  filecmd::DownloadHandoff h;
  // The current folder starts with the owner's name, and n cuts it off. For owner "bob" and folder
  // "bob/docs" remoteFolder is "/docs", and the file a.txt gets the path "/docs/a.txt".
  const int n = m_treeViewSpace.m_shareOwner.GetLength();
  h.remoteFolder = folder.Mid(n);
  h.leftOut = std::move(refused);
  h.localFolder = m_treeViewSpace.m_shareDownloadDir;
  for (const FileItem& r : rows) {
    FileItem d;
    d.name = r.name;
    d.userId = r.userId;
    // A subfolder keeps the owner in its path, "bob/docs/sub" in the same example, while a file
    // loses it. The two forms must not be mixed up when this is changed.
    if (r.isDirectory == 1) {
      d.isDirectory = 1;
      d.bigIcon = L"skin_file_icon_b_foldertype";
      d.remotePath = r.remotePath + L"/" + r.name;
    } else {
      d.remotePath = (r.remotePath + L"/" + r.name).Mid(n);
      d.bigIcon = GetBigFileIconSkin(r.name);
    }
    h.items.push_back(std::move(d));
  }
  // The hand-off waits in the member because the posted message carries no data. It has to be
  // filled before the post, and the window opens only after this handler has returned.
  m_shareDownload = std::move(h);
  PostMessageW(kMsgRunShareDownload, 0, 0);
}

LRESULT CMainDlg::OnRunShareDownloadMsg(UINT, WPARAM, LPARAM) {
  // Takes the hand-off out and resets the member at once. If the message was posted twice, the
  // second run finds it empty and returns without opening another window.
  filecmd::DownloadHandoff h = std::move(m_shareDownload);
  m_shareDownload = {};
  if (h.items.empty() && h.leftOut.empty()) return 0;
  filecmd::OpenDownloadQueue(m_hWnd, h);
  // Ends the wait that command 30003 started when it asked the box for the listing.
  StopWait();
  return 0;
}
