/*
 * Supplies the texts of the device list, picking the status by state and language and filling each
 * item from the rows last set.
 */
#include "ListDevicesAdapter.h"

using namespace SOUI;

const wchar_t* DeviceStatusText(DeviceState state, int language) {
  // The state's value is the row index here, so the order must match the DeviceState enum.
  static const wchar_t* const kTexts[3][4] = {
      {L" 已连接 ", L" Connected ", L" 已連接 ", L"Đã kết nối"},
      {L" 未连接 ", L" Disconnected ", L" 未連接 ", L"Không được kết nối"},
      {L" 正在连接 ... ", L" Connecting ... ", L" 正在連接 ... ", L"Đang kết nối ..."},
  };
  // Languages 1 to 3 give columns 0 to 2; any other, such as 0 or 7, gives column 3.
  int col = (language >= 1 && language <= 3) ? language - 1 : 3;
  return kTexts[static_cast<int>(state)][col];
}

void CListDevicesAdapter::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (!pItem) return;
  // A reused item already has its children, so only the texts are set.
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
  if (position < 0 || position >= getCount()) return;
  const DeviceListItem& row = rows_[static_cast<size_t>(position)];
  if (SWindow* name = pItem->FindChildByName(L"txt_name")) name->SetWindowTextW(row.deviceName);
  if (SWindow* desc = pItem->FindChildByName(L"txt_desc")) desc->SetWindowTextW(row.status);
}

SStringW CListDevicesAdapter::GetColumnName(int iCol) const {
  SStringW s;
  s.Format(L"col_%d", iCol + 1);
  return s;
}

DeviceListItem CListDevicesAdapter::GetItem(int index) const {
  if (rows_.empty() || index < 0) return DeviceListItem();
  if (static_cast<size_t>(index) >= rows_.size()) return rows_.back();
  return rows_[static_cast<size_t>(index)];
}
