// Popup menus over QMenu.
#include "SMenu.h"

#include <QAction>
#include <QMenu>
#include <pugixml.hpp>

#include "SApplication.h"
#include "SQt_p.h"
#include "SWinApi.h"

namespace SOUI {

// Turns a menu template into a flat item list and shows it as a QMenu built anew for each popup.
// LoadMenu must succeed before there is anything to show; CheckMenuItem and EnableMenuItem then
// change the stored items, so their effect appears at the next TrackPopupMenu. An installed hook,
// shared by all menus, replaces the QMenu, but its answer is delivered the same way.
static MenuHook g_menuHook;
void SetMenuHook(MenuHook hook) { g_menuHook = std::move(hook); }

SMenu::SMenu() = default;
SMenu::~SMenu() = default;

// Splits at the first colon: "smenu:tray" gives c = 5, type "smenu" and name "tray".
BOOL SMenu::LoadMenu(const SStringT& resId) {
  int c = resId.Find(L':');
  if (c < 0) return LoadMenu(resId, L"SMENU");
  return LoadMenu(resId.Mid(c + 1), resId.Left(c));
}

BOOL SMenu::LoadMenu(const wchar_t* name, const wchar_t* type) {
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  if (!app || !app->LoadXmlDocment(doc, name, type)) return FALSE;
  pugi::xml_node root = doc.child("menu");
  if (!root) return FALSE;
  // Cleared only once the template has parsed, so a failed load keeps the earlier items.
  items_.clear();
  for (pugi::xml_node n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    Item it;
    if (std::strcmp(n.name(), "sep") == 0) {
      it.separator = true;
    } else if (std::strcmp(n.name(), "item") == 0) {
      it.id = n.attribute("id").as_uint();
      it.text = SStringW(n.text().get());
      it.text.Trim();
      it.checked = n.attribute("check").as_int() != 0;
      it.enabled = n.attribute("disable").as_int() == 0;
    } else {
      continue;
    }
    items_.push_back(it);
  }
  return TRUE;
}

BOOL SMenu::CheckMenuItem(UINT id, UINT flags) {
  for (auto& it : items_)
    if (!it.separator && it.id == id) {
      it.checked = (flags & MF_CHECKED) != 0;
      return TRUE;
    }
  return FALSE;
}

BOOL SMenu::EnableMenuItem(UINT id, UINT flags) {
  for (auto& it : items_)
    if (!it.separator && it.id == id) {
      it.enabled = (flags & MF_GRAYED) == 0;
      return TRUE;
    }
  return FALSE;
}

UINT SMenu::TrackPopupMenu(UINT flags, int x, int y, HWND hOwner, LPCRECT, int) {
  UINT chosen = 0;
  if (g_menuHook) {
    chosen = g_menuHook(*this);
  } else {
    SApplication* app = SApplication::getSingletonPtr();
    QMenu menu(HostWidget(LookupHost(hOwner)));
    menu.setStyleSheet(
        "QMenu { background: #ffffff; border: 1px solid #d5dbe5; padding: 4px 0; }"
        "QMenu::item { padding: 6px 28px 6px 28px; color: #333333; }"
        "QMenu::item:selected { background: #eaf2ff; color: #1f6fe5; }"
        "QMenu::separator { height: 1px; background: #e6e9ef; margin: 4px 8px; }"
        "QMenu::indicator { width: 14px; height: 14px; left: 8px; }");
    for (auto& it : items_) {
      if (it.separator) {
        menu.addSeparator();
        continue;
      }
      QAction* a = menu.addAction(ToQ(app ? app->tr(it.text) : it.text));
      a->setData(it.id);
      // Must precede setChecked, which Qt ignores on an action that is not checkable.
      a->setCheckable(it.checked);
      a->setChecked(it.checked);
      a->setEnabled(it.enabled);
    }
    QAction* a = menu.exec(QPoint(x, y));
    // A dismissed menu gives null and leaves chosen at 0, so an item with id 0 looks the same as
    // no choice.
    if (a) chosen = a->data().toUInt();
  }
  if (flags & TPM_RETURNCMD) return chosen;
  // Dismissal posts nothing, yet the result is still TRUE.
  if (chosen) ::PostMessageW(hOwner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}

}  // namespace SOUI
