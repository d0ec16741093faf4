// Rows, sub-folder and selection of the offline and finished downloads, and
// their list adapter.
#include "BTDownloadList.h"

#include <cwchar>

#include "UiTexts.h"

using namespace SOUI;

namespace {

// The status word of a task in the UI language; a word the box has not told
// us about is shown as it came.
CString StatusWord(const BtTaskItem& row) {
  const CString& s = row.status;
  if (s == L"Stopped") return ByLanguage(L"已暂停", L"Paused", L"已暫停", L"Đã tạm dừng");
  if (s == L"Downloading") return ByLanguage(L"下载中", L"Downloading", L"下載中", L"Đang tải xuống");
  // Both words count as finished; the comparison is exact, so any other spelling falls through and
  // is shown as it came.
  if (s == L"Finished" || s == L"DIR_MP4_OVER") return ByLanguage(L"已完成", L"Finished", L"已完成", L"Đã hoàn thành");
  return s;
}

void SetText(SWindow* item, const wchar_t* name, const CString& text) {
  if (SWindow* w = item->FindChildByName(name)) w->SetWindowTextW(text);
}

void Enable(SWindow* item, const wchar_t* name, bool on) {
  if (SWindow* w = item->FindChildByName(name)) w->EnableWindow(on ? TRUE : FALSE, TRUE);
}

}  // namespace

void CListDownloadAdapter::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (!pItem || position < 0 || position >= getCount()) return;
  // Children are built only for an empty item. A reused item still shows its previous row, so
  // everything below is set on each call, the disabled states too.
  if (pItem->GetChildrenCount() == 0) pItem->CreateChildren(xmlTemplate);
  const BtTaskItem& row = rows[static_cast<size_t>(position)];
  const bool folder = offline::IsFolderRow(row);
  const int percent = offline::PercentValue(row.percent);
  SetText(pItem, L"col_1", row.name);
  SetText(pItem, L"col_2", folder ? CString() : row.percent);
  SetText(pItem, L"col_3", row.speed);
  SetText(pItem, L"col_4", row.totalSize);
  SetText(pItem, L"col_5", folder ? CString() : StatusWord(row));
  const bool stopped = row.status == L"Stopped";
  // At 40 percent a "Stopped" row offers start and any other status offers pause; from 100 percent
  // on neither is offered. A folder row can be opened whatever its percent.
  Enable(pItem, L"btn_download_start", percent < 100 && stopped);
  Enable(pItem, L"btn_download_suspend", percent < 100 && !stopped);
  Enable(pItem, L"btn_download_delete", true);
  Enable(pItem, L"list_download_tem_img", percent >= 100 || folder);
}

// Column 0 gives "col_1", the same names getView fills.
SStringW CListDownloadAdapter::GetColumnName(int iCol) const {
  SStringW name;
  name.Format(L"col_%d", iCol + 1);
  return name;
}

CBTDownloadList::CBTDownloadList() : m_adapter(new CListDownloadAdapter()) {}

// Released, not deleted, because an attached view may still hold the adapter.
CBTDownloadList::~CBTDownloadList() { m_adapter->Release(); }

void CBTDownloadList::Attach(SMCListView* view) {
  if (!view || view == m_view) return;
  m_view = view;
  view->SetAdapter(m_adapter);
}

void CBTDownloadList::SetTasks(std::vector<BtTaskItem> rows) {
  m_adapter->rows = std::move(rows);
  // The selection belonged to the old rows, so it goes before the view is told to read the new
  // ones.
  m_selection.Clear();
  m_adapter->notifyDataSetChanged();
}

bool CBTDownloadList::GetTask(long index, BtTaskItem* out) const {
  // The pointer leads into the rows and dies with the next SetTasks, hence the copy. A null `out`
  // only asks whether the row exists.
  const BtTaskItem* row = offline::TaskAt(m_adapter->rows, index);
  if (!row) return false;
  if (out) *out = *row;
  return true;
}
