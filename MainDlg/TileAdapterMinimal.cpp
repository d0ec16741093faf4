#include "TileAdapterMinimal.h"

void CTileAdapter::getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
  if (position < 0 || position >= getCount()) return;
  const FileItem& row = m_items[static_cast<size_t>(position)];
  if (SOUI::SWindow* icon = pItem->FindChildByName(L"tile_icon")) {
    // A thumbnail path is shown by the full adapter; here every row shows a skin.
    CString skin = row.bigIcon.Left(5) == L"skin_" ? row.bigIcon : CString(L"skin_file_icon_b_imgtype");
    icon->SetAttribute(L"skin", SOUI::SStringW(skin.GetString()));
  }
  if (SOUI::SWindow* name = pItem->FindChildByName(L"tile_name")) {
    const CString& text = row.displayName.IsEmpty() ? row.name : row.displayName;
    name->SetWindowText(text.GetString());
  }
}
