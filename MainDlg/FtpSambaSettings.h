// The FTP/Samba page of the main window (view 9): whether the box's FTP and
// Samba services are on, their passwords, the addresses they are reached at
// and the account name; the user switches them and applies both together.
//
// The main window owns one CFtpSambaSettings for its whole life:
// - once its window exists it calls BuildPage with the window that holds the
//   page (page 1 of "tab_file"), which creates the page's controls there from
//   "LAYOUT:XML_PAGE_FTPSAMBA";
// - at every sign-in SetMainDlg(this); every operation looks its controls up
//   in the owner's window tree and does nothing while the owner is null;
// - its event map routes "btn_tool_ftp" to ShowFtpTab, "btn_tool_smaba" to
//   ShowSambaTab, "btn_ftp_switch" / "btn_smaba_switch" to the toggles and
//   "btn_ftp_apply" / "btn_smaba_apply" to OnBtnApply, then sets its timer
//   10 to 6000 ms (at whose tick, while the box is reachable, it asks for the
//   status, tells the page with OnStatusAsked and kills the timer);
// - every "hdd_status" reply goes to OnReceiveFtpSambaParam;
// - signing out calls OnSignOut.
//
// UI thread only.  OnReceiveFtpSambaParam may run inside a SendMessageW from
// a worker: it changes controls only, and its message box runs later from
// the page's own timer, never inside that call.
#pragma once

#include <string>

#include "soui.h"

class CFtpSambaSettings {
 public:
  CFtpSambaSettings() = default;
  ~CFtpSambaSettings();
  CFtpSambaSettings(const CFtpSambaSettings&) = delete;
  CFtpSambaSettings& operator=(const CFtpSambaSettings&) = delete;

  // Creates the page's controls inside `parent` (once; a second call does
  // nothing).  False when the layout is missing.
  bool BuildPage(SOUI::SWindow* parent);
  // Stores the owner (the main window); null detaches the page.
  void SetMainDlg(SOUI::SHostWnd* owner);

  void SelectFileTab();
  void ShowFtpTab();
  void ShowSambaTab();
  void ToggleFtpSwitch();
  void ToggleSambaSwitch();
  // Checks both passwords (6 to 255 ASCII letters and digits each; a refusal
  // shows its message and sends nothing), shows the waiting pane and sends
  // the apply request.  True when it was sent.
  bool OnBtnApply();
  // A status reply ("hdd_status", the whole JSON text).  While an apply is
  // pending, a reply with the values asked for confirms it and a failed or
  // unreadable one refuses it.  Until the status asked after the apply is
  // out (OnStatusAsked), a reply with other values may answer a question
  // asked before the apply (on the LAN each request has a connection of its
  // own, and through the tunnel a reply may still be on its way when the
  // user applies): it is left aside, before the confirmation and after it.
  // From then on such a reply is the box's word: it refuses a pending apply
  // and fills the page.
  void OnReceiveFtpSambaParam(const char* text);
  // The main window asked the box for its status after the apply (timer 10).
  void OnStatusAsked();
  // Sign-out: the pending flag cleared, the waiting pane gone, the panes back,
  // the owner's timer 10 killed and any waiting notice dropped.
  void OnSignOut();

  // State, for the owner and tests.
  int FtpEnabled() const { return m_ftpEnabled; }
  int SambaEnabled() const { return m_sambaEnabled; }
  bool SetPending() const { return m_setPending != 0; }
  // The notice waiting for the page's timer (empty: none).
  const CString& PendingNotice() const { return m_notice; }
  // Shows the waiting notice now (what the page's timer does).
  void ShowPendingNotice();

  // The main window's timer that asks for the status after an apply.
  static constexpr UINT_PTR kStatusTimerId = 10;
  static constexpr UINT kStatusTimerMs = 6000;

 private:
  SOUI::SWindow* Find(const wchar_t* name) const;
  void ShowPane(bool ftp);
  void SetText(const wchar_t* name, const CString& text) const;
  void SetSwitchSkin(const wchar_t* name, int on) const;
  void Notify(const CString& text, unsigned type);
  class PageRoot;
  PageRoot* EnsureRoot();

  SOUI::SHostWnd* m_owner = nullptr;
  int m_ftpEnabled = 1;
  int m_sambaEnabled = 1;
  int m_setPending = 0;
  // From an apply until the status asked after it is out: replies with
  // values other than those asked are left aside.
  bool m_beforeStatusAsked = false;
  // What the last apply asked for, to tell a confirming reply from another.
  std::string m_askedFtpOn, m_askedFtpPassword, m_askedSambaOn, m_askedSambaPassword;
  PageRoot* m_root = nullptr;  // owned by its parent window
  CString m_notice;
  unsigned m_noticeType = 0;
};
