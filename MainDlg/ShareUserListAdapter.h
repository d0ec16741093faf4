// The shared-users list of the settings dialog: one row per user of the box
// who shares files, in the multi-column view "setting_share_user_list_view".
//
// The settings dialog builds the rows (CMainSettingDlg::GetSharedUsers),
// hands them over with SetItems before it attaches the adapter to the view,
// and drops its own reference; the view's reference then keeps the adapter
// alive until the view goes.  UI thread only.
#pragma once

#include <vector>

#include "soui.h"

// One row of the shared-users list.  A new row has every text empty; copies
// copy every member.
struct ShareUserItem {
  int unused = 0;     // never set, never read
  CString spare1;     // stays empty
  CString userId;     // owner user id of the shared files
  CString label;      // "the shared users" in the UI language
  CString spare2;     // stays empty
};

class CShareUserListAdapter : public SOUI::SMcAdapterBase {
 public:
  CShareUserListAdapter() = default;
  ~CShareUserListAdapter() override = default;

  // Replaces the rows with a copy of `items`.  Does not tell the view.
  void SetItems(std::vector<ShareUserItem> items) { m_items = std::move(items); }
  const std::vector<ShareUserItem>& GetItems() const { return m_items; }

  int getCount() override { return static_cast<int>(m_items.size()); }
  // Builds the item from the template once (when it has no children yet),
  // then shows the row's user id and label in its two texts.
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;
  // "col_" and the index plus one.
  SOUI::SStringW GetColumnName(int iCol) const override;

 private:
  std::vector<ShareUserItem> m_items;
};
