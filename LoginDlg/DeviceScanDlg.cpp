/*
 * Shows a code, waits for the set-up server's reply and stores the device it describes.
 * OnRecvDeviceInfo copies the reply and posts a message; OnAnswerPosted parses it, asks the
 * subclass's AcceptAnswer, saves the device and, if the device list is open, tells it and closes.
 * A refused reply leaves the dialog open with a text that says why. m_run ties the dialog to one
 * server run from construction to destruction.
 */
#include "DeviceScanDlg.h"

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DevicesListDlg.h"
#include "Log.h"
#include "LoginDlg.h"
#include "LoginTexts.h"
#include "MessageBox.h"
#include "RememberedAccounts.h"
#include "SQrCtrl.h"
#include "SetupServers.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

SStringW Wide(const std::string& utf8) { return SStringW(CharToCStringW(utf8.c_str(), 1).GetString()); }

}  // namespace

CScanCodeDlg::CScanCodeDlg(const char* tag)
    : SHostDialog(L"LAYOUT:XML_DEVICES_INFO"), m_tag(tag), m_run(zunet_server_run()) {}

CScanCodeDlg::~CScanCodeDlg() { zunet_stop_ssl_server(m_run); }

// Called on WM_INITDIALOG rather than from the base constructor, where the subclass's Register
// could not be reached yet.
void CScanCodeDlg::InitQrCode() {
  Register(true);
  if (auto* qr = FindChildByName2<SQrCtrl>(L"device_info_img_qr")) qr->SetWindowTextW(m_codeText);
}

BOOL CScanCodeDlg::OnInitDialog(HWND, LPARAM) {
  InitQrCode();
  return 0;
}

void CScanCodeDlg::OnActivate(UINT state, BOOL, HWND) {
  SetMsgHandled(FALSE);  // the host handles the activation too
  // Activation by a mouse click arrives as WA_CLICKACTIVE and leaves the text as it is.
  if (state != WA_ACTIVE) return;
  if (zunet_server_started()) {
    SetInfo(Tr(LoginText::kScanHint));
  } else {
    SStringW text = Tr(LoginText::kDeviceNameLabel);
    text += Wide(zunet_get_selected_device().deviceName);
    text += Tr(LoginText::kDeviceNameHint);
    SetInfo(text);
  }
}

void CScanCodeDlg::SetInfo(const wchar_t* text) {
  if (SWindow* info = FindChildByName(L"device_qr_info")) info->SetWindowTextW(text);
}

void CScanCodeDlg::OnClose() {
  EndDialog(IDCANCEL);
  WriteLog(0, m_tag, "OnClose");
}

LRESULT CScanCodeDlg::OnRecvDeviceInfo(UINT, WPARAM run, LPARAM) {
  // From the server's thread: take the text while it is whole and go on
  // from the UI thread's queue.
  if (static_cast<int>(run) != m_run) return 0;
  m_answer = zunet_get_server_reply();
  // A sent message holds up the server's thread until this handler returns, so the slow part waits
  // for the posted one.
  PostMessageW(kAnswerMsg, 0, 0);
  return 0;
}

LRESULT CScanCodeDlg::OnAnswerPosted(UINT, WPARAM, LPARAM) {
  ScanAnswer a = ParseScanAnswer(m_answer);
  // Overwritten first, since clear() alone would leave the reply, password included, in the
  // buffer. The parsed copy in a is used from here on.
  std::fill(m_answer.begin(), m_answer.end(), '\0');
  m_answer.clear();
  switch (a.result) {
    case ScanAnswer::Empty: SetInfo(Tr(LoginText::kEmptyReply)); return 0;
    case ScanAnswer::NotScanLogin: SetInfo(Tr(LoginText::kNotScanLogin)); return 0;
    case ScanAnswer::Missing:
      if (a.field == ScanAnswer::Mac) ShowMessageBox(m_hWnd, Tr(LoginText::kNoMacMessage), L"", 48);
      // The table is indexed by field, so its texts must stay in the order of ScanAnswer's field
      // values.
      SetInfo(Tr(LoginText::kMissingField[a.field]));
      return 0;
    case ScanAnswer::BadField:
    case ScanAnswer::BadUser:
      // Logs the number of the field and not its value, which may be the password.
      WriteLog(1, m_tag, "scan answer refused: field %d is not valid", a.field);
      SetInfo(Tr(LoginText::kBadAnswer));
      return 0;
    case ScanAnswer::Ok: break;
  }
  // Each AcceptAnswer tells the user about its refusal itself, so nothing is shown here.
  if (!AcceptAnswer(a)) return 0;
  int stored = zunet_add_device(a.roomId().c_str(), a.mac().c_str(), a.deviceName().c_str(), a.user().c_str(),
                                a.password().c_str(), a.email().c_str());
  if (stored != 0) {
    WriteLog(1, m_tag, "the device could not be saved (%d)", stored);
    SetInfo(Tr(LoginText::kSaveFailed));
    return 0;
  }
  SStringW text = Tr(LoginText::kStoredBefore);
  text += Wide(a.deviceName());
  text += Tr(LoginText::kStoredAfter);
  SetInfo(text);
  // Without an open device list the dialog stays and shows the stored text. Otherwise the list is
  // told first, while the answer and the dialog still exist.
  if (CZuWndMgr::GetInstance()->GetDevicesListDlg()) {
    TellDevicesList(a);
    OnClose();
  }
  return 0;
}

// ---- CDeviceInfoDlg --------------------------------------------------------------------

CDeviceInfoDlg::CDeviceInfoDlg() : CScanCodeDlg("CDeviceInfoDlg") {}

void CDeviceInfoDlg::Register(bool on) {
  CZuWndMgr::GetInstance()->SetDeviceInfoDlg(on ? this : nullptr);
  // The lambda captures nothing and looks the dialog up at each call, so it yields whichever
  // dialog is registered at that time.
  ZuWindowPortSetHost(ZU_WND_DEVICE_INFO, [] {
    return static_cast<SHostWnd*>(CZuWndMgr::GetInstance()->GetDeviceInfoDlg());
  });
}

bool CDeviceInfoDlg::AcceptAnswer(const ScanAnswer& a) {
  // Opened without a login window there is no typed account to compare with, so every parsed
  // answer is accepted.
  if (!m_pLoginDlg) return true;
  CString dir = m_pLoginDlg->GetUserDirIfCurrent(CharToCStringW(a.user().c_str(), 1),
                                                 CharToCStringW(a.password().c_str(), 1));
  // An empty folder is taken as a mismatch with the login window's account: the user is told and
  // nothing is stored.
  if (!dir.IsEmpty()) return true;
  ShowMessageBox(m_hWnd, Tr(LoginText::kLoginMismatch), Tr(LoginText::kTipsCaption), 64);
  return false;
}

void CDeviceInfoDlg::TellDevicesList(const ScanAnswer&) {
  CDevicesListDlg* list = CZuWndMgr::GetInstance()->GetDevicesListDlg();
  // Sent, not posted: the list has handled the message before the caller closes this dialog.
  if (list) list->SendMessageW(WM_USER + 15, 0, 0);
}

// ---- CDeviceAutoLoginDlg ---------------------------------------------------------------

CDeviceAutoLoginDlg::CDeviceAutoLoginDlg() : CScanCodeDlg("CDeviceAutoLoginDlg") {}

void CDeviceAutoLoginDlg::Register(bool on) {
  CZuWndMgr::GetInstance()->SetDeviceAutoLoginDlg(on ? this : nullptr);
  ZuWindowPortSetHost(ZU_WND_DEVICE_AUTO_LOGIN, [] {
    return static_cast<SHostWnd*>(CZuWndMgr::GetInstance()->GetDeviceAutoLoginDlg());
  });
}

// Takes any account, whoever is typed in the login window, as long as a configuration folder can
// be had for it.
bool CDeviceAutoLoginDlg::AcceptAnswer(const ScanAnswer& a) {
  // The user's folder (the parser allowed only a safe folder name).
  if (GetUserConfigDir(CharToCStringW(a.user().c_str(), 1)).IsEmpty()) {
    SetInfo(Tr(LoginText::kBadAnswer));
    return false;
  }
  return true;
}

void CDeviceAutoLoginDlg::TellDevicesList(const ScanAnswer& a) {
  CDevicesListDlg* list = CZuWndMgr::GetInstance()->GetDevicesListDlg();
  if (!list) return;
  // The device list signs in with the account the phone sent, to the box
  // it stored.
  list->SetScannedAccount(CharToCStringW(a.user().c_str(), 1), CharToCStringW(a.password().c_str(), 1),
                          a.mac().c_str());
  // The message carries no data, so the account has to be set before it is sent.
  list->SendMessageW(WM_USER + 20, 0, 0);
}
