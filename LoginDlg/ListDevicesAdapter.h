// The adapter of the device list "mclv_devices_list": one row per registered
// box with its name and connection state.
#pragma once

#include <vector>

#include "soui.h"

// One row: room id, an empty text, device name, status text, an empty text.
struct DeviceListItem {
  SOUI::SStringW roomId;
  SOUI::SStringW reserved1;
  SOUI::SStringW deviceName;
  SOUI::SStringW status;
  SOUI::SStringW reserved2;
};

enum class DeviceState { Connected, Disconnected, Connecting };

// The status text of a state in the UI language (GetLanguage: 1 Simplified
// Chinese, 2 English, 3 Traditional Chinese, any other Vietnamese).
const wchar_t* DeviceStatusText(DeviceState state, int language);

class CListDevicesAdapter : public SOUI::SMcAdapterBase {
 public:
  CListDevicesAdapter() = default;
  ~CListDevicesAdapter() override = default;

  int getCount() override { return static_cast<int>(rows_.size()); }
  // Builds the item from the template when it has no children yet; sets
  // "txt_name" to the device name and "txt_desc" to the status text.
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;
  // "col_1", "col_2"...
  SOUI::SStringW GetColumnName(int iCol) const override;

  // Replaces the rows; the caller notifies the view.
  void SetItems(std::vector<DeviceListItem> rows) { rows_ = std::move(rows); }
  // A copy of the row; the last row for an index past the end; an empty row
  // for a negative index or when there are no rows.
  DeviceListItem GetItem(int index) const;

 private:
  std::vector<DeviceListItem> rows_;
};
