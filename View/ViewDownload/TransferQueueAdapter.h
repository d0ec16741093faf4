// CListDownloadDlgAdapter: the list adapter of both queue windows, over the
// multi-column list "mclv_dlg_download_list_view".  It holds its own copy of
// the window's rows (replaced whole when rows come or go, one row at a time
// for a progress line) and routes a row's start, pause and remove buttons to
// the queue window registered as its owner.  UI thread only.
#pragma once

#include <vector>

#include "TransferQueue.h"
#include "soui.h"

class CListDownloadDlgAdapter : public SOUI::SMcAdapterBase {
 public:
  CListDownloadDlgAdapter() = default;
  ~CListDownloadDlgAdapter() override = default;

  void SetItems(std::vector<TransferQueueItem> items) { m_rows = std::move(items); }
  // One row replaced (index in range), without copying the others.
  void SetItem(int index, const TransferQueueItem& item) {
    if (index >= 0 && index < getCount()) m_rows[static_cast<size_t>(index)] = item;
  }
  void SetOwner(CTransferQueueDlg* owner) { m_owner = owner; }
  CTransferQueueDlg* GetOwner() const { return m_owner; }

  int getCount() override { return static_cast<int>(m_rows.size()); }
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;
  SOUI::SStringW GetColumnName(int iCol) const override;

  bool OnBtnStart(SOUI::EventArgs* e);
  bool OnBtnSuspend(SOUI::EventArgs* e);
  bool OnBtnDelete(SOUI::EventArgs* e);

 private:
  enum class Action { Start, Suspend, Delete };
  bool Route(SOUI::EventArgs* e, Action action);
  std::vector<TransferQueueItem> m_rows;
  CTransferQueueDlg* m_owner = nullptr;
};
