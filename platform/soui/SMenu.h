// Popup menus from templates of resource type "Smenu":
//   <menu>
//     <item id="40000">简体中文</item>
//     <sep/>
//     <item id="40002" check="1">Exit</item>
//   </menu>
// Item texts go through the translator.  TrackPopupMenu with TPM_RETURNCMD
// returns the chosen id (0 when none); without it the id is posted to the
// owner as WM_COMMAND (notification code 0) and the result is TRUE.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "SDef.h"

namespace SOUI {

class SMenu {
 public:
  SMenu();
  ~SMenu();
  // "smenu:name" or a name with the type; false when there is no template.
  BOOL LoadMenu(const SStringT& resId);
  BOOL LoadMenu(const wchar_t* name, const wchar_t* type);
  BOOL CheckMenuItem(UINT id, UINT flags);
  BOOL EnableMenuItem(UINT id, UINT flags);
  UINT TrackPopupMenu(UINT flags, int x, int y, HWND hOwner, LPCRECT prcRect = nullptr, int nScale = 100);

  struct Item {
    UINT id = 0;
    SStringW text;
    bool separator = false;
    bool checked = false;
    bool enabled = true;
  };
  const std::vector<Item>& Items() const { return items_; }

 private:
  std::vector<Item> items_;
};

// Tests answer menus with a hook: it gets the menu and returns the command
// id to choose (0 = dismissed) instead of showing the menu.
using MenuHook = std::function<UINT(const SMenu& menu)>;
void SetMenuHook(MenuHook hook);

}  // namespace SOUI
