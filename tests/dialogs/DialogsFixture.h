// What the dialog tests share: the application on the program's resources in
// a private home, the UI languages, a modal hook that drives a dialog and
// records the message boxes it shows, and the pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "STestHarness.h"
#include "devcomm_support.h"
#include "soui.h"

namespace dlgtest {

namespace t = SOUI::test;

// One private home and the application for the whole test program.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    home = std::make_unique<devtest::PrivateHome>();
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    t::StartApp(uires.c_str(), "en");
    ::SetLanguage(2);
  }
  void TearDown() override { home.reset(); }
  std::unique_ptr<devtest::PrivateHome> home;
};
Env* TheEnv();

// 1 Simplified Chinese, 2 English, 3 Traditional Chinese, 4 Vietnamese.
inline void UseLanguage(int number) {
  static const char* codes[] = {"", "cn", "en", "tw", "vt"};
  ::SetLanguage(number);
  t::InstallLanguage(codes[number]);
}
inline const char* LanguageCode(int number) {
  static const char* codes[] = {"", "cn", "en", "tw", "vt"};
  return codes[number];
}

struct Box {
  std::wstring text, caption;
  unsigned type = 0;  // the icon shown: 'i' information, '!' exclamation, '?' question, 0 none
};
inline bool IsMessageBox(SOUI::SHostDialog& d) { return d.FindChildByName(L"msgtext") != nullptr; }
inline Box ReadBox(SOUI::SHostDialog& d) {
  Box b;
  if (SOUI::SWindow* w = d.FindChildByName(L"msgtext")) b.text = w->GetWindowText(TRUE).GetString();
  if (SOUI::SWindow* w = d.FindChildByName(L"msgtitle")) b.caption = w->GetWindowText(TRUE).GetString();
  auto shown = [&](const wchar_t* n) {
    SOUI::SWindow* w = d.FindChildByName(n);
    return w && w->IsVisible();
  };
  if (shown(L"icon_msgbox_information")) b.type = 'i';
  else if (shown(L"icon_msgbox_exclamation")) b.type = '!';
  else if (shown(L"icon_msgbox_question")) b.type = '?';
  return b;
}

// Where the pictures go.
inline std::string ShotDir() {
  const char* d = getenv("VT_SHOT_DIR");
  std::string dir = d ? d : std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/dialog_shots";
  std::filesystem::create_directories(dir);
  return dir;
}
// Saves the host's picture as <name>.png and checks that it has the host's
// size (the layout's width and height).
inline void Shot(SOUI::SHostWnd* host, const std::string& name, int width, int height) {
  std::string path = ShotDir() + "/" + name + ".png";
  ASSERT_TRUE(t::SavePng(host, path.c_str())) << path;
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  unsigned char h[24] = {0};
  size_t got = fread(h, 1, sizeof h, f);
  fclose(f);
  ASSERT_EQ(got, sizeof h);
  int w = (h[16] << 24) | (h[17] << 16) | (h[18] << 8) | h[19];
  int ht = (h[20] << 24) | (h[21] << 16) | (h[22] << 8) | h[23];
  EXPECT_EQ(w, width) << path;
  EXPECT_EQ(ht, height) << path;
}

// Runs `open` (which runs a dialog modally) with a hook that hands the dialog
// to `drive` and records and closes (OK) every message box shown meanwhile;
// `onBox` may look at a box before it closes.
inline std::vector<Box> Drive(const std::function<void()>& open, const std::function<void(SOUI::SHostDialog&)>& drive,
                              const std::function<void(SOUI::SHostDialog&)>& onBox = nullptr) {
  std::vector<Box> boxes;
  SOUI::SetModalHook([&](SOUI::SHostDialog& d) {
    if (IsMessageBox(d)) {
      boxes.push_back(ReadBox(d));
      if (onBox) onBox(d);
      d.EndDialog(IDOK);
      return;
    }
    drive(d);
    // A dialog the test did not end would hold the test forever.
    if (!d.IsEnded()) {
      ADD_FAILURE() << "the dialog was left open";
      d.EndDialog(IDCANCEL);
    }
  });
  open();
  SOUI::SetModalHook(nullptr);
  return boxes;
}

// The dialog is still shown (a refused OK leaves it open).
inline bool StillOpen(SOUI::SHostDialog& d) { return !d.IsEnded(); }

inline std::wstring Text(SOUI::SWindow* root, const wchar_t* name) {
  SOUI::SWindow* w = root->FindChildByName(name);
  return w ? std::wstring(w->GetWindowText(TRUE).GetString()) : L"<missing>";
}
// Replaces what the edit holds by typing `text` into it, key by key.
inline void Retype(SOUI::SWindow* root, const wchar_t* edit, const std::wstring& text) {
  SOUI::SWindow* e = root->FindChildByName(edit);
  ASSERT_TRUE(e) << "no edit";
  e->SetWindowTextW(L"");
  if (!text.empty()) {
    ASSERT_TRUE(t::TypeText(e, text.c_str()));
  }
}
inline void ClickOk(SOUI::SHostDialog& d) {
  SOUI::SWindow* ok = d.FindChildByID(IDOK);
  ASSERT_TRUE(ok);
  t::Click(ok);
}

}  // namespace dlgtest
