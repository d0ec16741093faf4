// One journey of a user through the whole program: a fresh folder, the
// emulated box on this binary's road (Road.h), a private home that points
// the program at it, and the program's own start-up (CProgram, as the
// Vostrel executable runs it) on offscreen windows.  The steps drive only
// what a user does: typing, clicks, dialogs answered; what the windows show
// is read back for the checks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "LoginFixture.h"
#include "Program.h"
#include "Road.h"

class CDevicesListDlg;
class CMainDlg;

namespace journey {

class Journey {
 public:
  // `tag` names the journey's folder and its pictures.
  explicit Journey(std::string tag);
  ~Journey();

  // The box, the home and the program's start-up; a failure says why.
  // `moreSettings` is appended to the user settings.ini (sections of its own).
  ::testing::AssertionResult Start(const std::string& moreSettings = "");

  // First run with an account that is not remembered: the account typed into
  // the login window and "Sign in" clicked; the scan-login dialog's QR code
  // is read from the dialog's picture by the scripted phone (tests/box/phone),
  // which answers on the program's set-up server; the device list then shows
  // the box.
  ::testing::AssertionResult FirstSignIn(const Account& a);
  // A click on the device list's box: the main window opens on My Space.
  ::testing::AssertionResult Connect();
  // The main window's close button: signed out, the device list is back.
  ::testing::AssertionResult SignOut();
  // The device list's close button: the login window is back.
  ::testing::AssertionResult BackToLogin();

  // The box's fault plan replaced (boxctl fault; "{}" clears it), and a
  // control command of the box (kill-ftp-sessions...); false / "FAILED".
  bool Fault(const std::string& planJson) const;
  std::string Control(const std::string& command) const;

  // Appends `ini` to the user's settings.ini, which the program reads at
  // every use (the update server's host and key...).
  void AddSettings(const std::string& ini) const;
  // A click on `button` whose menu the user answers with the item labelled
  // `item` (in the UI language); false when the menu has no such item.
  bool Menu(SOUI::SWindow* button, const wchar_t* item) const;

  // What the main window's file area lists now.
  std::set<std::wstring> Listed() const;
  // Saves a picture of the host as <binary dir>/tests/journeys_png/<tag>_<name>.png.
  void Picture(SOUI::SHostWnd* host, const std::string& name) const;

  CLoginDlg* Login() const;
  CDevicesListDlg* DevicesList() const;
  CMainDlg* Main() const;
  Road& road() const { return TheRoad(); }
  const std::string& dir() const { return dir_; }
  // Hands the next dialogs other than message boxes (the queue windows...)
  // to `f`, which drives and ends them; null: they are cancelled.
  void OnDialog(std::function<void(SOUI::SHostDialog&)> f) { dialogs_->onDialog = std::move(f); }
  // Message boxes the program showed (answered with OK) and their texts.
  const std::vector<logintest::ShownBox>& Boxes() const { return dialogs_->boxes; }

 private:
  std::string tag_, dir_;
  std::unique_ptr<CProgram> program_;
  std::unique_ptr<logintest::DialogScript> dialogs_;
  std::string home_;
};

// The tile of the main window's file area named `name`, or null.
SOUI::SItemPanel* TileOf(CMainDlg* w, const wchar_t* name);
// The navigation bar's button of a view (My Space and the external storage
// have names, the others their view's command id).
SOUI::SWindow* Nav(CMainDlg* w, int id);
// Whether a message box said `text` (after the `from`-th box), waiting up
// to a minute for it.
bool Said(const Journey& j, const std::wstring& text, size_t from = 0);

}  // namespace journey
