// The views as a user drives them, for the end-to-end tests on the LAN
// (views_e2e_test.cpp) and through the tunnel (views_tunnel_e2e_test.cpp):
// the view buttons clicked, tiles double-clicked and right-clicked, the path
// bar's buttons clicked, the player and the desktop's application replaced
// by stubs that record, every message box answered and recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MainDlg.h"
#include "STestHarness.h"
#include "STileViewEx.h"
#include "TileAdapter.h"
#include "soui.h"

namespace viewsdrive {

namespace t = SOUI::test;

struct Driver {
  CMainDlg& w;
  std::vector<std::wstring> boxes;
  std::vector<std::string> launched;
  std::vector<std::pair<std::vector<std::wstring>, std::wstring>> played;
  std::vector<std::vector<std::wstring>> menus;
  bool launcherAccepts = true;  // whether the desktop takes the document

  explicit Driver(CMainDlg& window) : w(window) {
    CMainDlg::s_openWithDesktop = [this](const std::string& p) {
      launched.push_back(p);
      return launcherAccepts;
    };
    CMainDlg::s_playFiles = [this](HWND, const CStringArray& paths, const CString& start) {
      std::vector<std::wstring> list;
      for (int i = 0; i < paths.GetSize(); ++i) list.push_back(paths[i].GetString());
      played.emplace_back(list, start.GetString());
    };
    // Boxes are read and answered; the private space's dialogs cancelled.
    SOUI::SetModalHook([this](SOUI::SHostDialog& d) {
      if (SOUI::SWindow* text = d.FindChildByName(L"msgtext")) boxes.push_back(text->GetWindowText().GetString());
      d.EndDialog(IDCANCEL);
    });
    SOUI::SetMenuHook([this](const SOUI::SMenu& m) {
      menus.push_back(Texts(m));
      return 0u;
    });
  }
  ~Driver() {
    SOUI::SetMenuHook(nullptr);
    SOUI::SetModalHook(nullptr);
    CMainDlg::s_openWithDesktop = nullptr;
    CMainDlg::s_playFiles = nullptr;
  }

  static std::vector<std::wstring> Texts(const SOUI::SMenu& m) {
    std::vector<std::wstring> out;
    for (const auto& i : m.Items()) out.push_back(i.text.GetString());
    return out;
  }
  static std::vector<std::wstring> Template(const wchar_t* name) {
    SOUI::SMenu m;
    return m.LoadMenu(name, L"Smenu") ? Texts(m) : std::vector<std::wstring>{L"(missing)"};
  }

  SOUI::SWindow* Child(const wchar_t* name) { return w.FindChildByName(name); }
  bool Visible(const wchar_t* name) {
    SOUI::SWindow* c = Child(name);
    return c && c->IsVisible(TRUE);
  }
  SOUI::STileViewEx* Tiles() { return w.FindChildByName2<SOUI::STileViewEx>(L"file_tile_view"); }
  CTileAdapter* Adapter() { return Tiles() ? dynamic_cast<CTileAdapter*>(Tiles()->GetAdapter()) : nullptr; }

  // The view's button, as the side bar has it (My Space and the storage by
  // name); the private space's category views have no button of their own
  // and are chosen by their id's command.
  void Show(int id) {
    SOUI::SWindow* b = w.FindChildByID(id);
    if (!b && id == 20005) b = Child(L"iconbtn_my_space_set");
    if (!b && id == 20010) b = Child(L"iconbtn_storage");
    if (b) t::Click(b);
    else w.OnFileTypeRadioSwitch(id);
    t::Pump();
  }
  // Until no copy of the box's databases is in flight: a view shown at once
  // from the old copy lists anew (and drops its selection) when the fresh
  // copy arrives.
  bool WaitDbFetches(int ms = 60000) {
    return t::PumpUntil(
        [&] {
          return w.m_treeViewSpace.CurrentDbFetch(CTreeViewSpace::kFetchTagFileDb) == 0 &&
                 w.m_treeViewSpace.CurrentDbFetch(CTreeViewSpace::kFetchTagSharedDb) == 0;
        },
        ms);
  }
  // The names of the rows shown by the tiles, sorted.
  std::vector<std::wstring> Names() {
    std::vector<std::wstring> out;
    if (CTileAdapter* a = Adapter())
      for (const FileItem& r : a->GetItems()) out.push_back(r.name.GetString());
    std::sort(out.begin(), out.end());
    return out;
  }
  bool WaitNames(std::vector<std::wstring> want, int ms = 60000) {
    std::sort(want.begin(), want.end());
    bool ok = t::PumpUntil([&] { return Names() == want; }, ms);
    if (!ok) {
      std::string got;
      for (const auto& n : Names()) got += CStringWToChar(n.c_str(), 1).str() + ",";
      ADD_FAILURE() << "tiles: " << got;
    }
    return ok;
  }
  int Row(const wchar_t* name) {
    if (CTileAdapter* a = Adapter()) {
      const auto& rows = a->GetItems();
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  SOUI::SItemPanel* Panel(const wchar_t* name) {
    int i = Row(name);
    t::Pump();
    return i >= 0 && Tiles() ? Tiles()->GetItemPanel(i) : nullptr;
  }
  bool DoubleClick(const wchar_t* name) {
    SOUI::SItemPanel* p = Panel(name);
    EXPECT_TRUE(p) << CStringWToChar(name, 1).GetString();
    return p && t::DoubleClick(p);
  }
  // Right click on the tile `name` (nullptr: empty space) with the rows
  // `selected` selected first; the texts of the menu shown, or empty.
  std::vector<std::wstring> ContextMenu(const std::vector<const wchar_t*>& selected, const wchar_t* name) {
    menus.clear();
    if (CTileAdapter* a = Adapter()) {
      a->ClearSel();
      for (const wchar_t* s : selected)
        if (Row(s) >= 0) a->ToggleSel(Row(s));
    }
    SOUI::EventCtxMenu e(Tiles());
    SOUI::SItemPanel* p = name ? Panel(name) : nullptr;
    if (p) {
      SOUI::CRect rc = p->GetWindowRect();
      e.pt = POINT{rc.CenterPoint().x, rc.CenterPoint().y};
    } else {
      SOUI::CRect rc = Tiles()->GetWindowRect();
      e.pt = POINT{rc.right - 2, rc.bottom - 2};
    }
    Tiles()->FireEvent(e);
    t::Pump();
    return menus.empty() ? std::vector<std::wstring>{} : menus.back();
  }
  // The texts of the path bar's buttons, in order.
  std::vector<std::wstring> Bar() {
    std::vector<std::wstring> out;
    SOUI::SWindow* bar = Child(L"btn_navi_home_window");
    for (SOUI::SWindow* c = bar ? bar->GetWindow(SOUI::GSW_FIRSTCHILD) : nullptr; c; c = c->GetWindow(SOUI::GSW_NEXTSIBLING))
      out.push_back(c->GetWindowText(TRUE).GetString());
    return out;
  }
  // Timer 2's ticks until the fetched document was handed to the desktop.
  bool WaitLaunched(int ms = 60000) {
    return t::PumpUntil(
        [&] {
          t::FireTimer(&w, kTimerOpenFile);
          return !launched.empty();
        },
        ms);
  }
  bool Said(const wchar_t* text, int ms = 60000) {
    bool said = t::PumpUntil([&] { return std::find(boxes.begin(), boxes.end(), text) != boxes.end(); }, ms);
    if (!said)
      for (const auto& b : boxes) ADD_FAILURE() << "shown instead: " << CStringWToChar(b.c_str(), 1).GetString();
    boxes.clear();
    return said;
  }
};

}  // namespace viewsdrive
