/*
 * Fills the list's row windows from the adapter's own copy of the shared users.
 */
#include "ShareUserListAdapter.h"

using namespace SOUI;

void CShareUserListAdapter::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (!pItem || position < 0 || position >= getCount()) return;
  // Only an item without children is built, so a reused item keeps its windows and just gets new
  // texts.
  if (pItem->GetChildrenCount() == 0) pItem->CreateChildren(xmlTemplate);
  ShareUserItem row = m_items[static_cast<size_t>(position)];
  if (SWindow* account = pItem->FindChildByName(L"setting_share_user_list_item_user_account"))
    account->SetWindowTextW(row.userId);
  if (SWindow* name = pItem->FindChildByName(L"setting_share_user_list_item_account_name"))
    name->SetWindowTextW(row.label);
}

SStringW CShareUserListAdapter::GetColumnName(int iCol) const {
  SStringW name;
  name.Format(L"col_%d", iCol + 1);
  return name;
}
