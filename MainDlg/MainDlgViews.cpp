// CMainDlg: the path bar (breadcrumb), the selection of the tile view, its
// context menu and double click, and select-all.
#include <cwchar>

#include <sys/stat.h>

#include <cstdio>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "FileCommands.h"
#include "Log.h"
#include "MainDlg.h"
#include "VideoPlayDlg.h"
#include "FileKind.h"
#include "STileViewEx.h"
#include "Utils.h"
#include "ViewMenus.h"
#include "ZuCmd.h"

using namespace SOUI;

const wchar_t* ViewTitle(int view, int languageCmd);

namespace views {

const wchar_t* ChooseTileMenu(int view, int depth, bool searching, int b, int f) {
  if (b <= 0) return nullptr;
  if (view == 6) return (f == b || (f == 0 && b == 1)) ? L"menu_tray_share" : nullptr;
  if (view == 11) return L"menu_tray_recycle";
  if (view == 10) {
    if (b == 1) return f == 1 ? L"menu_tray_storage" : L"menu_tray_storage_folder";
    return f == b ? L"menu_tray_storage_selmuli" : nullptr;
  }
  if (view >= 13 && view <= 17) return b > 1 ? L"menu_tray_selmuli_file_pri" : L"menu_tray_pri";
  if (view < 0 || view > 17) return nullptr;
  // The root of My Space holds the fixed category folders: no menu there
  // unless a search result is listed.
  if (depth == 1 && !searching) return nullptr;
  if (b == 1) return f == 1 ? (searching ? L"menu_tray_search" : L"menu_tray") : L"menu_tray_folder";
  if (f == b) return searching ? L"menu_tray_selmuli_file_search" : L"menu_tray_selmuli_file";
  return L"menu_tray_selmuli";
}

OpenAction ChooseOpenAction(const CString& name, int view) {
  CStringA narrow = CStringWToChar(name, 1);
  int kind = GetFileKind(narrow);
  // The GIF test is case-sensitive (a.GIF plays) while the kind is not.
  const int n = name.GetLength();
  bool gif = n >= 4 && name.Mid(n - 4) == L".gif";
  if ((kind == kFileKindVideo || kind == kFileKindAudio || kind == kFileKindImage) && view != 11 && !gif)
    return OpenAction::Play;
  if ((kind == kFileKindDocument && view != 11 && GetDocumentKind(narrow) != kDocKindArchive) ||
      (kind == kFileKindImage && gif))
    return OpenAction::FetchAndOpen;
  return OpenAction::NotSupported;
}

CString ShareRelativePath(const FileItem& row) {
  CString owner = row.userId;
  if (!owner.IsEmpty() && row.remotePath.Find(owner + L"/") == 0) return row.remotePath.Mid(owner.GetLength() + 1);
  return row.remotePath;
}

namespace {

// Every "/"-separated piece of `path` a safe single component.
bool SafeComponents(const CString& path) {
  if (path.IsEmpty()) return false;
  for (int start = 0;;) {
    int next = path.Find(L'/', start);
    CString part = next < 0 ? path.Mid(start) : path.Mid(start, next - start);
    if (!filecmd::IsSafeComponent(part)) return false;
    if (next < 0) return true;
    start = next + 1;
  }
}

}  // namespace

bool DocumentBoxPath(const FileItem& row, const char* storageRoot, const char* user, std::string* out) {
  out->clear();
  static const wchar_t kStorage[] = L"../../../";
  std::string text;
  if (row.remotePath.Find(kStorage) == 0) {
    CString rest = row.remotePath.Mid(static_cast<int>(wcslen(kStorage)));
    if (!SafeComponents(rest)) return false;
    text = "/" + CStringWToChar(rest, 1).str();
  } else {
    CString owner = row.userId.IsEmpty() ? CharToCStringW(user ? user : "", 1) : row.userId;
    CString root = CharToCStringW(storageRoot ? storageRoot : "", 1);
    CString rel = ShareRelativePath(row);
    if (root.GetLength() < 2 || root[0] != L'/' || !filecmd::IsSafeComponent(root.Mid(1))) return false;
    if (!filecmd::IsSafeComponent(owner) || !SafeComponents(rel)) return false;
    text = CStringWToChar(root + L"/Ftp/" + owner + L"/" + rel, 1).str();
  }
  if (text.size() > 1023) return false;
  *out = std::move(text);
  return true;
}

bool ShareFolderText(const FileItem& row, std::string* out) {
  out->clear();
  CString rel = ShareRelativePath(row);
  if (!filecmd::IsSafeComponent(row.userId) || !SafeComponents(rel)) return false;
  std::string text = CStringWToChar(L"/Ftp/" + row.userId + L"/" + rel, 1).str();
  if (text.size() > 1023) return false;
  *out = std::move(text);
  return true;
}

}  // namespace views

namespace {

// Labels of the path bar's root button by UI language (1 cn, 2 en, 3 tw,
// other vt).
const wchar_t* RootLabel(bool storage) {
  static const wchar_t* const kSpace[] = {L"我的空间", L"Space", L"我的空間", L"Không gian của tôi"};
  static const wchar_t* const kStorage[] = {L"外部存储", L"Storage", L"外部儲存", L"Bộ nhớ ngoài"};
  int lang = GetLanguage();
  int i = lang >= 1 && lang <= 3 ? lang - 1 : 3;
  return storage ? kStorage[i] : kSpace[i];
}

// Width of a label in the path bar: the toolkit measures no text here, so
// by characters (wide ones count double).
int LabelWidth(const CString& text) {
  int w = 0;
  for (int i = 0; i < text.GetLength(); ++i) w += text[i] >= 0x2E80 ? 15 : 8;
  return w;
}

}  // namespace

// The breadcrumb: box names become button texts only, never markup, so
// "<", "&" and quotes in a folder name make no control of their own.
void CMainDlg::DrawNaviPathBar(const CString& path) {
  SWindow* bar = FindChildByName(L"btn_navi_home_window");
  if (!bar) return;
  m_naviButtons.clear();
  int slash = path.Find(L'/');
  CString head = slash < 0 ? CString() : path.Left(slash + 1);
  CString rest = slash < 0 ? path : path.Mid(slash + 1);
  bool storage = m_currentViewType == 10;
  CString prefix = storage ? head : CString(L"MyFiles/");
  if (m_currentViewType == m_selectedViewType) {
    CString xml;
    xml.Format(L"<iconbtn pos=\"[10,3,@65,@30\" name=\"%s\" skin=\"skin_share_btn_bk\" class=\"cls_filetype_btn\"/>",
               storage ? L"iconbtn_storage" : L"iconbtn_my_space_set");
    if (SWindow* b = bar->CreateChildren(xml.GetString()))
      b->SetWindowText((CString(RootLabel(storage)) + L" >").GetString());
  }
  std::vector<CString> parts;
  for (int start = 0; start <= rest.GetLength();) {
    int next = rest.Find(L'/', start);
    CString part = next < 0 ? rest.Mid(start) : rest.Mid(start, next - start);
    if (!part.IsEmpty()) parts.push_back(part);
    if (next < 0) break;
    start = next + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    CString xml;
    xml.Format(L"<iconbtn pos=\"[10,3,@%d,@30\" name=\"childBtn_%d\" skin=\"skin_share_btn_bk\" class=\"cls_filetype_btn\"/>",
               LabelWidth(parts[i]) + 30, static_cast<int>(i));
    prefix += parts[i];
    if (SWindow* b = bar->CreateChildren(xml.GetString())) {
      b->SetWindowText((L" " + parts[i] + L" >").GetString());
      b->SubscribeEvent(EVT_CMD, Subscriber(&CMainDlg::OnChildBtnClick, this));
    }
    m_naviButtons.push_back({prefix, static_cast<int>(i) + 2});
    if (i + 1 < parts.size()) prefix += L"/";
  }
}

bool CMainDlg::OnChildBtnClick(EventArgs* e) {
  if (SWindow* all = FindChildByName(L"space_select_all")) all->SetCheck(FALSE);
  SetFileTileSelNone();
  SWindow* sender = e ? dynamic_cast<SWindow*>(e->sender) : nullptr;
  if (!sender) return false;
  int index = -1;
  if (swscanf(sender->GetName(), L"childBtn_%d", &index) != 1 || index < 0 ||
      static_cast<size_t>(index) >= m_naviButtons.size())
    return false;
  NaviButton target = m_naviButtons[index];  // the bar is drawn anew below
  m_bSearching = 0;  // the folder's listing replaces a search's result
  ResetNaviPathBar();
  DrawNaviPathBar(target.path);
  m_treeViewSpace.SetCurrentFolder(target.path);
  if (m_currentViewType == 10) {
    zuutilcpp_jsonStringStorageFilesList(CStringWToChar(target.path, 1).GetString(), "MyFiles");
    return false;
  }
  m_treeViewSpace.SetDepth(target.depth);
  ClearTileSelection();
  m_treeViewSpace.LoadFolder(m_currentViewType);
  if (m_treeViewSpace.GetNextPage() != 0) SetTimer(kTimerPaging, 500);
  ShowEmptyTips();
  if (target.depth == 2) {
    for (const wchar_t* n : {L"btn_tb_space_new_dir", L"btn_tb_space_upload", L"btn_tb_space_move"})
      if (SWindow* w = FindChildByName(n)) w->EnableWindow(TRUE, TRUE);
    bool space = m_selectedViewType <= 3 || m_selectedViewType == 5;
    if (space && target.path.Find(L"MyFiles/BackUp") < 0)
      if (SWindow* up = FindChildByName(L"btn_tb_space_upload_folder")) up->EnableWindow(TRUE, TRUE);
  }
  return false;
}

void CMainDlg::ClearTileSelection() {
  if (auto* tv = FindChildByName2<STileViewEx>(L"file_tile_view"))
    if (SAdapterBaseEx* a = tv->GetAdapter()) {
      a->ClearSel();
      tv->SetSel(-1, FALSE);
    }
}

// Indices the model no longer has (a reload came between) are refused,
// never clamped to another row.
std::vector<FileItem> CMainDlg::GetSelectList() {
  std::vector<FileItem> out;
  if (!m_bTileMode) return out;
  auto* tv = FindChildByName2<STileViewEx>(L"file_tile_view");
  SAdapterBaseEx* a = tv ? tv->GetAdapter() : nullptr;
  if (!a) return out;
  for (int index : a->GetSelList())
    if (auto item = m_treeViewSpace.GetItem(index)) out.push_back(*item);
  return out;
}

std::vector<FileItem> CMainDlg::GetSelectFileList() {
  std::vector<FileItem> out;
  for (FileItem& item : GetSelectList())
    if (!item.isDirectory) out.push_back(std::move(item));
  return out;
}

// Select all ticks the files of the list (never the folders).
void CMainDlg::OnSelectAll() {
  auto* tv = FindChildByName2<STileViewEx>(L"file_tile_view");
  SAdapterBaseEx* a = tv ? tv->GetAdapter() : nullptr;
  if (!a) return;
  SWindow* box = FindChildByName(L"space_select_all");
  bool all = box && box->IsChecked();
  a->ClearSel();
  if (all) {
    const FileRowList& rows = m_treeViewSpace.ItemList();
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows.IsDirectory(i)) a->ToggleSel(static_cast<int>(i));
  }
  a->notifyDataSetInvalidated();
}

void CMainDlg::OnFileViewModeSwitch() {
  SWindow* btn = FindChildByName(L"btn_navi_left_wnd");
  if (!btn) return;
  if (m_bTileMode) {
    ClearTileSelection();
    if (SWindow* tiles = FindChildByName(L"file_tile_view")) tiles->SetVisible(FALSE, TRUE);
    btn->SetAttribute(L"skin", L"skin_navi_list");
  } else {
    btn->SetAttribute(L"skin", L"skin_navi_tile");
  }
  m_bTileMode = !m_bTileMode;
  ShowEmptyTips();
  btn->Invalidate();
}

void CMainDlg::OnFileTileViewCtxMenu(EventArgs* e) {
  auto* ev = static_cast<EventCtxMenu*>(e);
  auto* tv = FindChildByName2<STileViewEx>(L"file_tile_view");
  int b = static_cast<int>(GetSelectList().size());
  if (tv && ev) {
    CPoint pt(ev->pt.x, ev->pt.y);
    if (SItemPanel* tile = tv->HitTest(pt)) {
      int index = static_cast<int>(tile->GetItemIndex());
      SAdapterBaseEx* a = tv->GetAdapter();
      if (a && !a->IsSelected(index) && m_treeViewSpace.GetItem(index)) {
        tv->SetSel(index, FALSE);
        b = 1;
      }
    }
  }
  int f = b > 0 ? static_cast<int>(GetSelectFileList().size()) : 0;
  const wchar_t* name = views::ChooseTileMenu(m_currentViewType, m_treeViewSpace.GetDepth(), m_bSearching != 0, b, f);
  if (!name) return;
  SMenu menu;
  if (!menu.LoadMenu(name, L"Smenu")) return;
  POINT at = ev ? ev->pt : POINT{0, 0};
  ClientToScreen(m_hWnd, &at);
  menu.TrackPopupMenu(0, at.x, at.y, m_hWnd, nullptr, 100);  // the choice comes as WM_COMMAND
}

void CMainDlg::OnFileTileViewPanelEvent(EventArgs* e) {
  auto* ev = static_cast<EventOfPanel*>(e);
  if (!ev || !ev->pOrgEvt || ev->pOrgEvt->GetID() != EVT_ITEMPANEL_DBCLICK) return;
  auto* panel = dynamic_cast<SItemPanel*>(ev->pPanel);
  int index = panel ? static_cast<int>(panel->GetItemIndex()) : -1;
  if (index == -1 || !FindChildByName(L"file_tile_view")) return;
  OpenCurrentDir(index);
  if (SWindow* all = FindChildByName(L"space_select_all")) all->SetCheck(FALSE);
}

std::function<bool(const std::string&)> CMainDlg::s_openWithDesktop = [](const std::string& path) {
  CString wide = CharToCStringW(path.c_str(), 1);
  return reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
};
std::function<void(HWND, const CStringArray&, const CString&)> CMainDlg::s_playFiles = OpenVideoPlayer;

void CMainDlg::OpenCurrentDir(int index) {
  if (std::optional<FileItem> item = m_treeViewSpace.GetItem(index)) OpenCurrentDir(std::move(*item));
}

namespace {

// Texts of the box for a file that cannot be opened.
CString NotSupportedText() {
  static const wchar_t* const kText[] = {L"不支持打开该类型的文件！", L"Opening this type of file is not supported!",
                                         L"該類型文件無法開啟", L"Không hỗ trợ mở loại tệp này!"};
  int lang = GetLanguage();
  return kText[lang >= 1 && lang <= 3 ? lang - 1 : 3];
}

}  // namespace

// A folder of the database views (0-5, 11) is listed one level deeper from
// the local copy; a share folder from shared.db (an owner) or the box's
// listing; a storage folder from the box's listing; the private views list
// their folders through their own listing, never here.
void CMainDlg::OpenCurrentDir(FileItem item) {
  const int v = m_currentViewType;
  WriteLog(0, "CMainDlg", "OpenCurrentDir fileInfo.pszFilePath=%s, m_currentViewType = %d",
           CStringWToChar(item.remotePath, 1).GetString(), v);
  if (!item.isDirectory) {
    switch (views::ChooseOpenAction(item.name, v)) {
      case views::OpenAction::Play: {
        CStringArray paths;
        m_treeViewSpace.CollectPathsOfType(GetFileKind(CStringWToChar(item.name, 1)), paths);
        CString start = item.remotePath;
        if (!item.userId.IsEmpty())
          start = item.remotePath.Find(item.userId) == 0 ? L"../" + item.remotePath
                                                         : L"../" + item.userId + L"/" + item.remotePath;
        m_treeViewSpace.m_playedFile = item.name;
        if (s_playFiles) s_playFiles(m_hWnd, paths, start);
        m_treeViewSpace.m_playedFile.Empty();
        return;
      }
      case views::OpenAction::FetchAndOpen: FetchDocument(item); return;
      case views::OpenAction::NotSupported: PostInfoBox(NotSupportedText(), MB_OK | MB_ICONINFORMATION | kInfoBoxTips); return;
    }
    return;
  }
  if (v == 6) {
    ClearTileSelection();
    if (item.name == item.userId) {
      // An owner's folder: that owner's shares from the local shared.db.
      m_treeViewSpace.LoadSharedList(item.userId);
      m_treeViewSpace.m_shareOwner = item.userId;
      ShowEmptyTips();
      return;
    }
    std::string dir;
    if (!views::ShareFolderText(item, &dir)) {
      WriteLog(1, "CMainDlg", "share folder refused: its owner or path cannot be sent");
      return;
    }
    m_treeViewSpace.SetCurrentFolder(item.userId + L"/" + views::ShareRelativePath(item));
    m_treeViewSpace.m_shareOwner = item.userId;
    zuutilcpp_jsonStringMap("get_share_directory_file", "now", {{"current_directory", dir}});
    return;
  }
  if (v == 10) {
    if (!filecmd::IsStorageFolder(item.remotePath)) return;
    ResetNaviPathBar();
    DrawNaviPathBar(item.remotePath);
    m_treeViewSpace.SetCurrentFolder(item.remotePath);
    zuutilcpp_jsonStringStorageFilesList(CStringWToChar(item.remotePath, 1).GetString(), "MyFiles");
    return;
  }
  if (v > 5 && v != 11) return;  // pages of their own and the private views
  CString folder = item.remotePath;
  if (folder.IsEmpty()) return;
  m_treeViewSpace.SetCurrentFolder(folder);
  m_treeViewSpace.SetDepth(item.depth + 1);
  KillTimer(kTimerPaging);
  ClearTileSelection();
  m_treeViewSpace.LoadFolder(v);
  if (m_treeViewSpace.GetNextPage() != 0) SetTimer(kTimerPaging, 500);
  ResetNaviPathBar();
  DrawNaviPathBar(folder);
  ShowEmptyTips();
  const int depth = m_treeViewSpace.GetDepth();
  const bool backup = folder.Find(L"MyFiles/BackUp") >= 0;
  auto enable = [this](const wchar_t* name, bool on) {
    if (SWindow* b = FindChildByName(name)) b->EnableWindow(on, TRUE);
  };
  if (depth == 2) {
    enable(L"btn_tb_space_new_dir", true);
    enable(L"btn_tb_space_upload", true);
    bool space = m_selectedViewType <= 3 || m_selectedViewType == 5;
    enable(L"btn_tb_space_upload_folder", space && !backup);
    enable(L"btn_tb_space_move", !backup);
    g_folderList = m_treeViewSpace.GetList();
  } else if (depth == 3) {
    enable(L"btn_tb_space_new_dir", false);
    enable(L"btn_tb_space_upload", true);
    enable(L"btn_tb_space_upload_folder", false);
    enable(L"btn_tb_space_move", !backup);
  }
}

// The document is fetched into a folder of its own below the cache, so a
// box file named like one of the program's own files ("lang.txt",
// "nasmessage.txt") never replaces or imitates it; an old copy is deleted
// first, so that it is never opened instead.  Timer 2 opens it once the
// transfer that this fetch started has ended whole.
void CMainDlg::FetchDocument(const FileItem& item) {
  std::string remote;
  CString local;
  const CString base = CharToCStringW((std::string(GetCacheDir()) + "/opened").c_str(), 1);
  CString name = GetFileNameFromPath(item.remotePath);
  if (!views::DocumentBoxPath(item, g_storageRoot, zup2p_if_get_user(), &remote) ||
      !filecmd::LocalChild(base, name, &local)) {
    WriteLog(1, "CMainDlg", "document refused: its box path cannot be used");
    PostInfoBox(NotSupportedText(), MB_OK | MB_ICONINFORMATION | kInfoBoxTips);
    return;
  }
  if (m_openFileTransfer) {
    TransferId old = m_openFileTransfer;
    m_openFileTransfer = 0;  // its end is no longer this document's
    transfer_stop(old);
  }
  std::string localPath = CStringWToChar(local, 1).str();
  mkdir(CStringWToChar(base, 1).GetString(), 0700);
  chmod(localPath.c_str(), 0600);
  std::remove(localPath.c_str());
  TransferRequest req;
  req.owner = XFER_OWNER_DOCUMENT;
  req.kind = XFER_DOWNLOAD;
  req.road = XFER_ROAD_AUTO;
  req.remote = remote;
  req.local = localPath;
  m_openFileIdleTicks = 0;
  m_openFileLocal = localPath;
  m_openFileTransfer = StartOwnedTransfer(req);
  // Nothing could be sent (no road to the box): timer 2 gives it up.
  m_openFileState = m_openFileTransfer ? 0 : kXferStateFailed;
  m_treeViewSpace.m_openedFile = name;
  SetTimer(kTimerOpenFile, 1000);
}

bool CMainDlg::OpenDocumentOfTimer(const CString& name) {
  WriteLog(0, "CMainDlg", "open the fetched %s", CStringWToChar(name, 1).GetString());
  std::string path = m_openFileLocal;
  m_openFileLocal.clear();
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return s_openWithDesktop && s_openWithDesktop(path);
}
