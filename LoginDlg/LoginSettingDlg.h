// The LAN set-up dialog: gives a new box in its reset state a device name
// and an administrator password, and may create its first user account.
// OK (id 1) checks the input, asks for confirmation, starts the one-shot
// TLS server on 10001 and sends the "Z-OVA?" probe from every local IPv4
// address; the box answers on that server (WM_USER+2, from its thread),
// and the set-up request ("config_device" on the box's 12345) runs on a
// worker thread whose result comes back as a posted message.  The dialog
// stays open until the user closes it.
#pragma once

#include <memory>
#include <string>

#include "DeviceRegistry.h"
#include "soui.h"

class CLoginSettingDlg : public SOUI::SHostDialog {
 public:
  CLoginSettingDlg();
  ~CLoginSettingDlg() override;

  // Reads and checks the five edits into record; false (after its message)
  // when the input is incomplete.
  bool Ui2Val(DeviceRecord* record);
  void OnConfigureDevice();
  const DeviceRecord& Record() const { return m_record; }

  // The answer of the box on 10001 (decoded): what the dialog makes of it.
  struct BoxAnswer {
    enum Kind { Configured, Waiting, Other } kind = Other;
    std::string mac, roomId, address;
  };
  static BoxAnswer ParseBoxAnswer(const std::string& decoded);

 protected:
  // OK must not end the dialog: it starts the set-up.
  void OnOK() override { OnConfigureDevice(); }
  LRESULT OnSearchDeviceDone(UINT, WPARAM, LPARAM);
  LRESULT OnAnswerPosted(UINT, WPARAM, LPARAM);
  LRESULT OnRequestDone(UINT, WPARAM, LPARAM);
  BOOL OnInitDialog(HWND, LPARAM) { return 0; }
  void OnBtnClose() { EndDialog(IDCANCEL); }

  EVENT_MAP_BEGIN()
    EVENT_ID_COMMAND(1, OnConfigureDevice)
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
  EVENT_MAP_END()

  static constexpr UINT kAnswerMsg = WM_USER + 42;
  static constexpr UINT kRequestDoneMsg = WM_USER + 43;
  BEGIN_MSG_MAP_EX(CLoginSettingDlg)
    MESSAGE_HANDLER_EX(WM_USER + 2, OnSearchDeviceDone)
    MESSAGE_HANDLER_EX(kAnswerMsg, OnAnswerPosted)
    MESSAGE_HANDLER_EX(kRequestDoneMsg, OnRequestDone)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
  END_MSG_MAP()

 private:
  struct Request {
    bool ok = false;
    std::string reply;
  };
  DeviceRecord m_record;
  std::string m_answer, m_peer;
  int m_run = -1;  // the set-up server run started by OK (-1: none yet)
  std::shared_ptr<Request> m_request;  // the set-up request under way
};
