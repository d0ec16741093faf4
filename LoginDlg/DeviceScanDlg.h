// The scan-code dialogs.  Both show a QR code for the phone app and take the
// box and account that the app sends back to the LAN set-up server:
// - CDeviceInfoDlg: opened by the login window for an account that is not
//   remembered yet (the answer must be for the account typed there) and by
//   the device list (a new box, or a registered box's information code).
//   After storing a box it asks the device list to reload (WM_USER+15).
// - CDeviceAutoLoginDlg: the login window's scan button.  Stores any
//   account's box and asks the device list to connect to it (WM_USER+20).
//
// The server's end arrives as WM_USER+2, sent from its worker thread.  The
// dialog belongs to the server run started just before it (wParam names the
// run; another run's end is not its answer) and stops that run when it goes,
// so a later dialog gets a server of its own.  The handler copies the reply text and posts the work to itself, so message
// boxes run from the UI thread's own queue.  The answer is never logged or
// shown, except the device name.
#pragma once

#include <string>

#include "ScanAnswer.h"
#include "soui.h"

class CLoginDlg;

class CScanCodeDlg : public SOUI::SHostDialog {
 public:
  // The text drawn as the QR code (set before DoModal).
  void SetCodeText(const SOUI::SStringW& text) { m_codeText = text; }
  const SOUI::SStringW& GetCodeText() const { return m_codeText; }
  // The login window that opened the dialog (null from the device list).
  void SetLoginDlg(CLoginDlg* login) { m_pLoginDlg = login; }

  void OnClose();

 protected:
  explicit CScanCodeDlg(const char* tag);
  ~CScanCodeDlg() override;

  // Registers the dialog in its window-registry slot and draws the code.
  void InitQrCode();
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  void OnActivate(UINT state, BOOL minimized, HWND other);
  LRESULT OnRecvDeviceInfo(UINT, WPARAM, LPARAM);
  LRESULT OnAnswerPosted(UINT, WPARAM, LPARAM);

  // What the two dialogs do differently.
  virtual void Register(bool on) = 0;
  // False to keep the box unsaved (the answer is for another account).
  virtual bool AcceptAnswer(const ScanAnswer& answer) = 0;
  // Tells the device list about the stored box.
  virtual void TellDevicesList(const ScanAnswer& answer) = 0;

  void SetInfo(const wchar_t* text);

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
  EVENT_MAP_END()

  static constexpr UINT kAnswerMsg = WM_USER + 40;
  BEGIN_MSG_MAP_EX(CScanCodeDlg)
    MESSAGE_HANDLER_EX(WM_USER + 2, OnRecvDeviceInfo)
    MESSAGE_HANDLER_EX(kAnswerMsg, OnAnswerPosted)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_ACTIVATE(OnActivate)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
  END_MSG_MAP()

  SOUI::SStringW m_codeText;
  CLoginDlg* m_pLoginDlg = nullptr;
  const char* m_tag;
  int m_run;             // the set-up server run whose answer this dialog takes
  std::string m_answer;  // the reply text copied on WM_USER+2
};

class CDeviceInfoDlg : public CScanCodeDlg {
 public:
  CDeviceInfoDlg();

 protected:
  void Register(bool on) override;
  bool AcceptAnswer(const ScanAnswer& answer) override;
  void TellDevicesList(const ScanAnswer& answer) override;
};

class CDeviceAutoLoginDlg : public CScanCodeDlg {
 public:
  CDeviceAutoLoginDlg();

 protected:
  void Register(bool on) override;
  bool AcceptAnswer(const ScanAnswer& answer) override;
  void TellDevicesList(const ScanAnswer& answer) override;
};
