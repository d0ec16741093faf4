// CMainDlg: the path bar (breadcrumb), the selection of the tile view, its
// context menu and double click, and select-all.
#include <cwchar>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "Log.h"
#include "MainDlg.h"
#include "VideoPlayDlg.h"
#include "FileKind.h"
#include "STileViewEx.h"
#include "Utils.h"
#include "ViewMenus.h"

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
    const std::vector<FileItem>& rows = m_treeViewSpace.ItemList();
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].isDirectory) a->ToggleSel(static_cast<int>(i));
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
  std::optional<FileItem> item = m_treeViewSpace.GetItem(index);
  if (item && !item->isDirectory) {
    // A video or a song plays with the others of its kind in this listing.
    int kind = GetFileKind(CStringWToChar(item->name, 1).GetString());
    if (kind != 0 && kind != 1) return;
    CStringArray paths;
    m_treeViewSpace.CollectPathsOfType(kind, paths);
    if (paths.GetSize() > 0) OpenVideoPlayer(m_hWnd, paths, item->remotePath);
    return;
  }
  OpenCurrentDir(index);
  if (SWindow* all = FindChildByName(L"space_select_all")) all->SetCheck(FALSE);
}

// A folder of the box's database (views 0-5, 11) is listed one level deeper
// from the local copy; the other views' folders come from their own
// listings.
void CMainDlg::OpenCurrentDir(int index) {
  std::optional<FileItem> item = m_treeViewSpace.GetItem(index);
  if (!item) return;
  WriteLog(0, "CMainDlg", "OpenCurrentDir index=%d dir=%d", index, item->isDirectory);
  if (!item->isDirectory) return;
  int v = m_currentViewType;
  if (v > 5 && v != 11) return;
  CString folder = item->remotePath;
  if (folder.IsEmpty()) return;
  m_treeViewSpace.SetCurrentFolder(folder);
  m_treeViewSpace.SetDepth(item->depth + 1);
  KillTimer(kTimerPaging);
  ClearTileSelection();
  m_treeViewSpace.LoadFolder(v);
  if (m_treeViewSpace.GetNextPage() != 0) SetTimer(kTimerPaging, 500);
  ResetNaviPathBar();
  DrawNaviPathBar(folder);
  ShowEmptyTips();
}
