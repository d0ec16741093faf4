// The device list window: the boxes of the signed-in account, between the
// login window and the main window.  The user connects to a box (a click or
// the menu), disconnects, deletes one, shows a box's information code, adds
// a box by the phone app's scan, or sets up a new box on the local network.
//
// Connecting never waits on the UI thread: the row reads " Connecting ... ",
// the tunnel or the LAN discovery reports the box reachable (WM_USER+1, or
// timer 1 while a connect is pending and the LAN has found the box), and the
// sign-in request goes out through the ordinary sender; its answer reaches
// the main window, which tells the login road through MainWindowLink when
// the box accepted the account.  Only then is the account remembered.
//
// Created once by the login window and living for the whole run; it holds
// the main window (through MainWindowLink).  UI thread only: worker threads
// reach it with SendMessageW, and the handlers of those messages post their
// work to the window.
#pragma once

#include <vector>

#include "ListDevicesAdapter.h"
#include "mfc.h"
#include "soui.h"

class CLoginDlg;

// Menu commands of the device list.
enum : int {
  kDevCmdConnect = 60000,
  kDevCmdDisconnect = 60001,
  kDevCmdDelete = 60002,
  kDevCmdInfoCode = 60003,
  kDevCmdChooseFile = 60004,
  kDevCmdLanSetup = 60005,
  kDevCmdNewDeviceCode = 60006,
  kDevCmdClose = 60007,
};

class CDevicesListDlg : public SOUI::SHostWnd {
 public:
  CDevicesListDlg();
  ~CDevicesListDlg() override;

  void SetLoginDlg(CLoginDlg* login) { m_pLoginDlg = login; }
  CLoginDlg* GetLoginDlg() const { return m_pLoginDlg; }
  // The account typed in the login window (or sent by the phone).
  void SetLoginInfo(const CString& user, const CString& password);
  const CString& GetUserName() const { return m_userName; }
  // The account and box of a scan login, taken by the next WM_USER+20.
  void SetScannedAccount(const CString& user, const CString& password, const char* mac);

  // Loads the account's registry and shows its rows (none for an empty one).
  void InitDevicesList();
  void OnBtnRefresh();
  void UpdateDeviceStatus(int row);
  void DoConnectDevice(int row);
  void LoginMainDlg();
  void SetLanguage(int languageCmd);
  void BringToFront();
  // The rows of the registry; `connecting` is the row shown as connecting.
  std::vector<DeviceListItem> BuildDeviceRows(int connecting) const;
  // The account is remembered with the login window and the given password.
  bool CheckLoginCredentials() const;
  bool IsConnectPending() const { return m_connectPending; }
  CListDevicesAdapter* GetAdapter();

  void OnBtnClose();
  void OnBtnMin();
  void OnBtnNew();

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  void OnCommand(UINT notifyCode, int id, HWND wndCtl);
  void OnTimer(UINT_PTR id);
  void OnClose() { OnBtnClose(); }
  LRESULT OnDeviceConnectedMsg(UINT, WPARAM, LPARAM);
  LRESULT OnLoginFailMsg(UINT, WPARAM, LPARAM);
  LRESULT OnDeviceSavedMsg(UINT, WPARAM, LPARAM);
  LRESULT OnDeviceAddedMsg(UINT, WPARAM, LPARAM);
  LRESULT OnPosted(UINT, WPARAM, LPARAM);
  BOOL OnListContextMenu(SOUI::EventArgs* e);
  BOOL OnListItemEvent(SOUI::EventArgs* e);

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_NAME_COMMAND(L"btn_refresh", OnBtnRefresh)
    EVENT_NAME_COMMAND(L"btn_exit_login", OnBtnNew)
    EVENT_NAME_HANDLER(L"mclv_devices_list", SOUI::EVT_CTXMENU, OnListContextMenu)
    EVENT_NAME_HANDLER(L"mclv_devices_list", SOUI::EVT_OFPANEL, OnListItemEvent)
  EVENT_MAP_END()

  static constexpr UINT kPostedMsg = WM_USER + 41;
  BEGIN_MSG_MAP_EX(CDevicesListDlg)
    MESSAGE_HANDLER_EX(WM_USER + 1, OnDeviceConnectedMsg)
    MESSAGE_HANDLER_EX(WM_USER + 16, OnLoginFailMsg)
    MESSAGE_HANDLER_EX(WM_USER + 15, OnDeviceSavedMsg)
    MESSAGE_HANDLER_EX(WM_USER + 20, OnDeviceAddedMsg)
    MESSAGE_HANDLER_EX(kPostedMsg, OnPosted)
    MSG_WM_CREATE(OnCreate)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_COMMAND(OnCommand)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()

 private:
  // What a posted message carries on (wParam).
  enum Posted { kPostedConnected = 1, kPostedLoginFail = 2 };
  void OnLoginAccepted();
  void SetRows(std::vector<DeviceListItem> rows, bool newAdapter);
  int ShowBox(const wchar_t* text, const wchar_t* caption, unsigned type);
  void RunDeviceInfoDlg(const SOUI::SStringW& code);

  CLoginDlg* m_pLoginDlg = nullptr;
  CString m_userName;
  CString m_password;
  CString m_scanUser, m_scanPassword;
  std::string m_scanMac;
  bool m_connectPending = false;
};
