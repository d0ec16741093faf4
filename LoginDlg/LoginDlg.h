// The login window: the first window of the program and the owner of every
// other one.  Start-up constructs it, creates it, sends it WM_INITDIALOG,
// centres and shows it and runs the message loop until it is destroyed;
// destroying it ends the program.
#pragma once

#include <string>
#include <vector>

#include "DevicesListDlg.h"
#include "mfc.h"
#include "soui.h"

namespace SOUI {

// The account drop-down's adapter: the remembered user names.
class SCobviewAdapter : public SAdapterBase {
 public:
  explicit SCobviewAdapter(std::vector<SStringW> names) : names_(std::move(names)) {}
  ~SCobviewAdapter() override = default;
  int getCount() override { return static_cast<int>(names_.size()); }
  // Sets the item's child "account" to the name; the index is the root's
  // user data.
  void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) override;
  // The name at the index; empty outside the list.
  SStringW getItemDesc(int position) override;

 private:
  std::vector<SStringW> names_;
};

}  // namespace SOUI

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
  void OnBtnLogin();
  void OnBtnScanLogin();
  void OnBtnDeleteAccount();

  // Remembers the account that signed in (called once the box accepted
  // it): the marker folder when "Remember password" is ticked, and the
  // account with its password in the Secret Service only then.
  void SaveUserNamePwd(const CString& user, const CString& password);
  // The per-user folder of the typed name (created), empty for a name that
  // cannot be a folder.
  CString GetUserDir();
  // GetUserDir when user and password equal the typed ones, else empty.
  CString GetUserDirIfCurrent(const CString& user, const CString& password);
  static CString GetRememberPwdDir(const CString& user);
  static bool IsPasswordRemembered(const CString& user);
  // Reloads the drop-down from the remembered accounts.
  void RefreshUserList();

  CDevicesListDlg& DevicesList() { return m_devicesList; }
  // The typed texts and the check box.
  CString GetTypedUser();
  CString GetTypedPassword();
  bool IsRememberChecked();

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  void OnCommand(UINT notifyCode, int id, HWND wndCtl);
  void OnTimer(UINT_PTR id);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  LRESULT OnShowToFront(UINT, WPARAM, LPARAM mouseMsg);
  LRESULT OnNewVersion(UINT, WPARAM name, LPARAM);
  LRESULT OnNewVersionPosted(UINT, WPARAM, LPARAM);
  BOOL OnUserNameSelChanged(SOUI::EventArgs* e);
  BOOL OnRememberPasswordChanged(SOUI::EventArgs* e);
  void ShowTips(const wchar_t* text);
  // Puts the account's remembered password (looked up by its name) into the
  // field and ticks the box when its marker folder exists.
  void FillRememberedPassword(const CString& user, bool clearOtherwise);
  void RunScanDialog(bool autoLogin);

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_NAME_COMMAND(L"btn_setting", OnBtnSetting)
    EVENT_NAME_COMMAND(L"btn_login", OnBtnLogin)
    EVENT_NAME_COMMAND(L"btn_scan_login", OnBtnScanLogin)
    EVENT_NAME_COMMAND(L"delete_account", OnBtnDeleteAccount)
    EVENT_NAME_COMMAND(L"login_password_eye", OnBtnPasswordEye)
    EVENT_NAME_HANDLER(L"login_remember_password", SOUI::EVT_STATECHANGED, OnRememberPasswordChanged)
    EVENT_NAME_HANDLER(L"login_username", SOUI::EVT_STATECHANGED, OnUserNameSelChanged)
  EVENT_MAP_END()

  static constexpr UINT kNewVersionPosted = WM_USER + 44;
  BEGIN_MSG_MAP_EX(CLoginDlg)
    MESSAGE_HANDLER_EX(WM_USER + 18, OnShowToFront)
    MESSAGE_HANDLER_EX(WM_USER + 21, OnNewVersion)
    MESSAGE_HANDLER_EX(kNewVersionPosted, OnNewVersionPosted)
    MSG_WM_CREATE(OnCreate)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnBtnClose)
    MSG_WM_KEYDOWN(OnKeyDown)
    MSG_WM_COMMAND(OnCommand)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()

 private:
  CDevicesListDlg m_devicesList;
  int m_languageCmd = kLangCmdEnglish;
  int m_passwordHidden = 1;
  std::string m_newVersionName;  // the installer name of the last WM_USER+21
};
