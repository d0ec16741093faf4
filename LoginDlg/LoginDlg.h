// The login window: the first window of the program and the owner of every
// other one.  Start-up constructs it, creates it, sends it WM_INITDIALOG,
// centres and shows it and runs the message loop until it is destroyed;
// destroying it ends the program.
#pragma once

#include "soui.h"

// Language command ids of the language menu.
enum : int {
  kLangCmdChinese = 40000,
  kLangCmdEnglish = 40001,
  kLangCmdExit = 40002,
  kLangCmdSettings = 40003,
  kLangCmdClose = 40004,
  kLangCmdTraditional = 40005,
  kLangCmdVietnamese = 40006,
};

class CLoginDlg : public SOUI::SHostWnd {
 public:
  CLoginDlg();
  ~CLoginDlg() override;

  // Switches the UI language to the one of the command id (any other id
  // means English), writes it to "lang.txt" and re-translates the window.
  void SetLanguage(int languageCmd);
  int GetLanguageCmd() const { return m_languageCmd; }
  // The command id for the contents of a language file's first line
  // (compared on its first two characters).
  static int LanguageCmdFromCode(const char* code);

  void OnBtnClose();
  void OnBtnMin();
  void OnBtnSetting();
  void OnBtnPasswordEye();

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  void OnCommand(UINT notifyCode, int id, HWND wndCtl);
  void OnTimer(UINT_PTR id);

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_NAME_COMMAND(L"btn_setting", OnBtnSetting)
    EVENT_NAME_COMMAND(L"login_password_eye", OnBtnPasswordEye)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CLoginDlg)
    MSG_WM_CREATE(OnCreate)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnBtnClose)
    MSG_WM_COMMAND(OnCommand)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()

 private:
  int m_languageCmd = kLangCmdEnglish;
  int m_passwordHidden = 1;
};
