// The smallest tile adapter that lists the rows of My Space in the main
// window's "file_tile_view": one tile per FileItem with its big icon (a skin
// name) and its name (the display name when there is one).
//
// A stand-in until the full tile adapter (selection, check boxes, thumbnails
// from local files, item states) replaces this file; the main window uses
// only SetItems, GetItems and the data-set notices, which the full adapter
// keeps.  UI thread only; reference-counted, the view keeps its own
// reference.
#pragma once

#include <vector>

#include "FileItem.h"
#include "soui.h"

class CTileAdapter : public SOUI::SAdapterBase {
 public:
  void SetItems(const std::vector<FileItem>& items) { m_items = items; }
  const std::vector<FileItem>& GetItems() const { return m_items; }
  int getCount() override { return static_cast<int>(m_items.size()); }
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;

 private:
  std::vector<FileItem> m_items;
};
