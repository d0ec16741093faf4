// Start-up helpers: the UI language choice and the steps that later parts of
// the program fill in.
#pragma once

#include "mfc.h"

namespace SOUI {
class SApplication;
}

// The UI language at start: from the language file when it exists (at most
// its first 10 bytes, up to the first NUL, compared exactly: "cn" 1, "tw" 3,
// "vt" 4, anything else, an empty or unreadable file "en" 2), else from the
// system UI language (2052 "cn" 1, 1028 "tw" 3, 1066 "vt" 4, others "en" 2).
// Returns the number; `code` receives "cn", "en", "tw" or "vt".
int ChooseUiLanguage(const char* langFilePath, WORD systemLanguage, CStringA& code);
// The language file: <cache>/lang.txt.
CStringA GetLangFilePath();

// ---- Hooks of start-up ------------------------------------------------------
// Start-up calls these in its order; each does nothing until the part of
// the program it names exists, and then that part fills it in here.

// Starts the tunnel library and its thread (zunet_start).
void StartTunnelThread();
// Creates the configuration skeleton files when missing (InitConfigFiles,
// RememberedAccounts.h).
void CreateConfigFiles();
// Starts the LAN discovery thread (zuutilcpp_start_checklocal_thread).
void StartLanDiscoveryThread();
// Registers the program's own control and skin classes with the toolkit
// (SRadioEx, SIconButton, STextButton, SQrCtrl, the tray icon, STileViewEx,
// the animated-PNG skin and the GIF player, in that order) and the
// real-window handler.
void RegisterProgramControls(SOUI::SApplication* app);
