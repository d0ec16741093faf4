/*
 * Fills the rows of a transfer queue list and sends a row's button clicks to the download or
 * upload window that owns the list. getView writes one row's data into its item window and stores
 * the row position in each button as user data. A click comes back through the OnBtn handlers to
 * Route, which reads that position and compares m_owner with the windows registered in CZuWndMgr
 * to choose the call. The position is an index into the rows as they were when getView ran, so
 * buttons must be bound again after rows shift.
 */
#include "TransferQueueAdapter.h"

#include "DownloadDlg.h"
#include "FileKind.h"
#include "UploadDlg.h"
#include "ZuWndMgr.h"

using namespace SOUI;

void CListDownloadDlgAdapter::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (!pItem || position < 0 || position >= getCount()) return;
  // Only an item window without children is built from the template. A reused one still shows its
  // former row, so the row's fields are written again below.
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
  const TransferQueueItem row = m_rows[static_cast<size_t>(position)];
  if (SWindow* icon = pItem->FindChildByName(L"list_dlg_download_tem_img"))
    icon->SetAttribute(L"skin", row.iconSkin, FALSE);
  if (SWindow* name = pItem->FindChildByName(L"txt_dlg_download_name"))
    name->SetWindowTextW(GetFileNameFromPath(row.path));
  if (SWindow* desc = pItem->FindChildByName(L"txt_dlg_download_desc")) desc->SetWindowTextW(row.statusText);
  if (SWindow* pos = pItem->FindChildByName(L"txt_dlg_download_prog_pos")) pos->SetWindowTextW(row.progressText);
  if (SProgress* bar = pItem->FindChildByName2<SProgress>(L"prog_dlg_download_pos")) bar->SetValue(row.percent);
  SWindow* start = pItem->FindChildByName(L"btn_dlg_download_start");
  SWindow* suspend = pItem->FindChildByName(L"btn_dlg_download_suspend");
  SWindow* remove = pItem->FindChildByName(L"btn_dlg_download_delete");
  if (start) {
    // The upload window replaces the start button's skin; otherwise the template's skin stays. The
    // cast to the common base lets the pointer be compared with m_owner.
    CUploadDlg* up = CZuWndMgr::GetInstance()->GetUploadDlg();
    if (up && static_cast<CTransferQueueDlg*>(up) == m_owner) start->SetAttribute(L"skin", L"skin_updownload_upload", TRUE);
    start->SetUserData(position);
    start->SubscribeEvent(EVT_CMD, Subscriber(&CListDownloadDlgAdapter::OnBtnStart, this));
  }
  if (suspend) {
    suspend->SetUserData(position);
    suspend->SubscribeEvent(EVT_CMD, Subscriber(&CListDownloadDlgAdapter::OnBtnSuspend, this));
  }
  if (start && suspend) {
    // One of the two buttons is enabled at a time: suspend in state 1, start in any other state.
    const bool active = row.state == 1;
    start->EnableWindow(active ? FALSE : TRUE, TRUE);
    suspend->EnableWindow(active ? TRUE : FALSE, TRUE);
  }
  if (remove) {
    remove->SetUserData(position);
    remove->SubscribeEvent(EVT_CMD, Subscriber(&CListDownloadDlgAdapter::OnBtnDelete, this));
  }
}

SStringW CListDownloadDlgAdapter::GetColumnName(int iCol) const {
  SStringW name;
  // Column numbers in the names begin at 1, so iCol 0 gives "col_1".
  name.Format(L"col_%d", iCol + 1);
  return name;
}

bool CListDownloadDlgAdapter::Route(EventArgs* e, Action action) {
  // A null event, or a sender that is not a window, carries no row position and is reported as not
  // handled.
  SWindow* sender = e ? dynamic_cast<SWindow*>(e->sender) : nullptr;
  if (!sender) return false;
  const int index = static_cast<int>(sender->GetUserData());
  CDownloadDlg* down = CZuWndMgr::GetInstance()->GetDownloadDlg();
  if (down && static_cast<CTransferQueueDlg*>(down) == m_owner) {
    switch (action) {
      case Action::Start: down->DoDownloadStart(index); break;
      case Action::Suspend: down->DoDownloadSuspend(index); break;
      case Action::Delete: down->DoDownloadDelete(index); break;
    }
  }
  CUploadDlg* up = CZuWndMgr::GetInstance()->GetUploadDlg();
  if (up && static_cast<CTransferQueueDlg*>(up) == m_owner) {
    switch (action) {
      case Action::Start: up->DoUploadStart(index); break;
      case Action::Suspend: up->DoUploadSuspend(index); break;
      case Action::Delete: up->DoUploadDelete(index); break;
    }
  }
  // A click also counts as handled when neither registered window is the owner; nothing is called
  // then.
  return true;
}

bool CListDownloadDlgAdapter::OnBtnStart(EventArgs* e) { return Route(e, Action::Start); }
bool CListDownloadDlgAdapter::OnBtnSuspend(EventArgs* e) { return Route(e, Action::Suspend); }
bool CListDownloadDlgAdapter::OnBtnDelete(EventArgs* e) { return Route(e, Action::Delete); }
