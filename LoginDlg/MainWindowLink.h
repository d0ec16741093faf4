// The seam between the login road (login window, device list) and the two
// windows built elsewhere: the main window and the settings dialog.
//
// The device list holds the main window and reaches it only through these
// calls; the main window tells the login road through NotifyLoginAccepted
// that the box accepted the account ("check_user_login" success on the LAN,
// the tunnel's login success), which is the moment the account is
// remembered.  The main window (CMainDlg) is created with the device list
// window and lives as long as it; every call is also recorded (Calls()) for
// tests.  The settings and update dialogs of the login window run modally
// from here.
//
// UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "soui.h"

namespace MainWindowLink {

// Creates the main window owned by `owner` (the device list window).
void Create(SOUI::SHostWnd* owner);
// The next Create builds the main window's content only after the first
// window's first paint (start-up): until then every call here that needs
// the window, and the window port asking for it on the UI thread, builds it
// at once.
void DeferBuildToFirstPaint();
// Destroys it (with its owner).
void Destroy();
// The language command id (40000, 40001, 40005, 40006).
void SetLanguage(int languageCmd);
// At every sign-in: prepares the main window (registration, views).
void InitView();
// WM_USER+3 to the main window after the sign-in request went out.
void SendLoginStarted();
// Shows the main window and makes it the foreground window.
void BringToFront();
bool IsVisible();
void Hide();

// The box accepted the account.  The main window calls it; the device list
// installs the handler (null: none).
void SetLoginAcceptedHandler(std::function<void()> handler);
void NotifyLoginAccepted();

// The settings dialog (the login window's command 40003), modal.
void RunSettingsDialog();
// The update dialog: the new-version flag, the running version text and the
// newer installer's name (UTF-8, empty when there is none), which the dialog
// downloads.
void RunUpdateDialog(bool newVersion, const std::wstring& version, const std::string& installerName);

// What was called, in order ("Create", "Build" when the window's content is
// built, "InitView", "Show"...), for tests.
std::vector<std::string> Calls();
void ClearCalls();

}  // namespace MainWindowLink
