/*
 * Builds the list rows from the device registry and carries a connect from the click to the
 * sign-in request. A row number is also the registry index, so rows are passed straight to the
 * zunet functions. DoConnectDevice makes the box current and sets m_connectPending; LoginMainDlg,
 * reached from there, from the posted message or from timer 1, clears it. BuildDeviceRows derives
 * each status afresh from the current index and the tunnel, so those are changed first and the
 * list is redrawn afterwards.
 */
#include "DevicesListDlg.h"

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "DeviceScanDlg.h"
#include "FileOpenDialog.h"
#include "LanRouting.h"
#include "Log.h"
#include "LoginDlg.h"
#include "LoginSettingDlg.h"
#include "LoginTexts.h"
#include "MainWindowLink.h"
#include "MessageBox.h"
#include "RememberedAccounts.h"
#include "SetupServers.h"
#include "Utils.h"
#include "Validators.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

// The same port goes to zunet_start_ssl_server and into the code text, so the code on screen names
// the port that was opened. LoginDlg.cpp keeps its own copy of both values.
constexpr int kScanLoginPort = 56789;
constexpr int kScanLoginSeconds = 30;
constexpr const char* kTag = "CDevicesListDlg";

// Looks the window up at each call instead of keeping a pointer: once the destructor has cleared
// the entry, callers get null and not a dead window.
SHostWnd* DevicesListHost() { return CZuWndMgr::GetInstance()->GetDevicesListDlg(); }

std::string Utf8(const CString& s) { return std::string(CStringWToChar(s, 1).GetString()); }

}  // namespace

CDevicesListDlg::CDevicesListDlg() : SHostWnd(L"LAYOUT:XML_DEVICES_LIST") {}

CDevicesListDlg::~CDevicesListDlg() {
  // The handler captures this, so it is taken away before the main window and this object go.
  MainWindowLink::SetLoginAcceptedHandler(nullptr);
  MainWindowLink::Destroy();
  // Cleared only when the entry is this object, so another registered instance would keep its
  // place.
  if (CZuWndMgr::GetInstance()->GetDevicesListDlg() == this) CZuWndMgr::GetInstance()->SetDevicesListDlg(nullptr);
}

// Registers the window before anything else can look it up, then leaves the message unhandled so
// that the chained SHostWnd handler still does its own part of the creation.
int CDevicesListDlg::OnCreate(LPCREATESTRUCT) {
  CZuWndMgr::GetInstance()->SetDevicesListDlg(this);
  ZuWindowPortSetHost(ZU_WND_DEVICES_LIST, DevicesListHost);
  MainWindowLink::Create(this);
  MainWindowLink::SetLoginAcceptedHandler([this] { OnLoginAccepted(); });
  SetTimer(1, 5000);
  SetMsgHandled(FALSE);
  return 0;
}

BOOL CDevicesListDlg::OnInitDialog(HWND, LPARAM) {
  InitDevicesList();
  return 0;
}

void CDevicesListDlg::SetLoginInfo(const CString& user, const CString& password) {
  m_userName = user;
  m_password = password;
}

// Keeps the phone's account apart from m_userName until OnDeviceAddedMsg takes it over; until then
// the present account stays in force. A null mac becomes an empty string, since a std::string must
// not be assigned from null.
void CDevicesListDlg::SetScannedAccount(const CString& user, const CString& password, const char* mac) {
  m_scanUser = user;
  m_scanPassword = password;
  m_scanMac = mac ? mac : "";
}

// Null when the list is missing from the layout or has no adapter of this type yet.
CListDevicesAdapter* CDevicesListDlg::GetAdapter() {
  auto* lv = FindChildByName2<SMCListView>(L"mclv_devices_list");
  return lv ? dynamic_cast<CListDevicesAdapter*>(lv->GetAdapter()) : nullptr;
}

// Walks the registry from index 0 and stops at the first index it does not give, so the rows have
// no gaps. The connecting row wins over the connected one: with current 1, a live tunnel and
// connecting 2, row 1 reads connected and row 2 connecting; with connecting 1, row 1 reads
// connecting. Passing -1 marks no row.
std::vector<DeviceListItem> CDevicesListDlg::BuildDeviceRows(int connecting) const {
  std::vector<DeviceListItem> rows;
  int current = zunet_get_current_index();
  bool alive = zup2p_if_is_alive();
  int lang = GetLanguage();
  for (int i = 0; i < kMaxDevices; ++i) {
    DeviceRecord r;
    if (!zunet_get_device(i, &r)) break;
    DeviceListItem row;
    row.roomId = CharToCStringW(r.roomId, 1).GetString();
    row.deviceName = CharToCStringW(r.deviceName, 1).GetString();
    DeviceState st = (i == current && alive) ? DeviceState::Connected : DeviceState::Disconnected;
    if (i == connecting) st = DeviceState::Connecting;
    row.status = DeviceStatusText(st, lang);
    // The row has no use for the password, so the copy in the record is overwritten before the
    // next round.
    memset(r.password, 0, sizeof r.password);
    rows.push_back(row);
  }
  return rows;
}

// With newAdapter the list gets a fresh adapter; otherwise the rows are swapped inside the present
// one and the view is told to redraw. Before the first InitDevicesList there is no adapter, and a
// plain refresh then does nothing.
void CDevicesListDlg::SetRows(std::vector<DeviceListItem> rows, bool newAdapter) {
  auto* lv = FindChildByName2<SMCListView>(L"mclv_devices_list");
  if (!lv) return;
  if (newAdapter) {
    auto* adapter = new CListDevicesAdapter();
    adapter->SetItems(std::move(rows));
    lv->SetAdapter(adapter);
    // Gives up the creator's reference; the list holds its own from SetAdapter and keeps the
    // adapter alive.
    adapter->Release();
    return;
  }
  auto* adapter = dynamic_cast<CListDevicesAdapter*>(lv->GetAdapter());
  if (!adapter) return;
  adapter->SetItems(std::move(rows));
  adapter->notifyDataSetChanged();
}

void CDevicesListDlg::InitDevicesList() {
  WriteLog(0, kTag, "InitDevicesList");
  std::string user = Utf8(m_userName), password = Utf8(m_password);
  zunet_load_devices(user.c_str(), password.c_str());
  // Only this local copy is wiped. m_password stays, because the delete check and OnLoginAccepted
  // still need it.
  std::fill(password.begin(), password.end(), '\0');
  // A new adapter every time: an empty registry shows no rows, so one
  // account never sees another's boxes.
  SetRows(BuildDeviceRows(-1), true);
}

// Redraws from the registry in memory without loading it again. While a connect is pending the
// current row keeps its connecting text; without that the next timer tick would turn it back to
// disconnected.
void CDevicesListDlg::OnBtnRefresh() {
  WriteLog(0, kTag, "OnBtnRefresh");
  SetRows(BuildDeviceRows(m_connectPending ? zunet_get_current_index() : -1), false);
}

// Rebuilds all rows, with this one shown as connecting.
void CDevicesListDlg::UpdateDeviceStatus(int row) {
  WriteLog(0, kTag, "UpdateDeviceStatus index = %d", row);
  SetRows(BuildDeviceRows(row), false);
}

int CDevicesListDlg::ShowBox(const wchar_t* text, const wchar_t* caption, unsigned type) {
  return ShowMessageBox(m_hWnd, text, caption, type);
}

// Selects the box and starts the connect. A box already current and found on the LAN goes straight
// to LoginMainDlg; otherwise the tunnel is asked and the function returns with the connect
// pending. A row the registry does not know is ignored.
void CDevicesListDlg::DoConnectDevice(int row) {
  WriteLog(0, kTag, "DoConnectDevice index = %d", row);
  DeviceRecord r;
  if (!zunet_get_device(row, &r)) return;
  bool lan = zuutilcpp_isLanDeviceFound() != 0;
  int current = zunet_get_current_index();
  // Asked before any state changes, so a refusal leaves the present connection as it was. For
  // example, current 0 and row 2 ask, while current -1 or the same row do not.
  if (lan && current >= 0 && row != current) {  // another box is connected
    if (ShowBox(Tr(LoginText::kSwitchQuestion), Tr(LoginText::kTipsCaption), 33) != IDOK) return;
  }
  // Must be read before the index is set, or it would be true for every row.
  bool wasCurrent = row == current;
  zunet_set_current_index(row);
  zup2p_if_set_idevice(r.roomId, r.user, r.password, r.email);
  memset(r.password, 0, sizeof r.password);
  m_connectPending = true;
  UpdateDeviceStatus(row);
  if (lan && wasCurrent) {
    LoginMainDlg();
    return;
  }
  // Through the tunnel; the tunnel (WM_USER+1) or the LAN discovery (timer
  // 1) finishes the connect.
  zunet_connect_current_device();
}

// Finishes a connect: redraws the list, prepares the main window and sends the sign-in request
// unless the tunnel already counts as logged in. The main window is told that the login started in
// either case.
void CDevicesListDlg::LoginMainDlg() {
  WriteLog(0, kTag, "LoginMainDlg Success");
  // Cleared first, so the refresh below no longer draws the row as connecting and the next timer
  // tick does not start the login a second time.
  m_connectPending = false;
  OnBtnRefresh();
  if (m_pLoginDlg && m_pLoginDlg->IsWindow()) m_pLoginDlg->ShowWindow(SW_HIDE);
  MainWindowLink::InitView();
  if (!zup2p_if_is_logged_in()) {
    // The answers arrive through the reply routing; nothing waits here.
    if (zuutilcpp_isLanDeviceFound())
      zuutilcpp_jsonStringloginAsync();
    else
      zuutilcpp_updateDatebase();
  }
  MainWindowLink::SendLoginStarted();
}

void CDevicesListDlg::OnLoginAccepted() {
  // The box accepted the account that signed in: remember it now.
  if (m_pLoginDlg) m_pLoginDlg->SaveUserNamePwd(m_userName, m_password);
}

// BuildDeviceRows reads the language number, so the caller must have set it before this call;
// CLoginDlg::SetLanguage does.
void CDevicesListDlg::SetLanguage(int languageCmd) {
  SendMessageW(UM_SETLANGUAGE, 0, 0);
  MainWindowLink::SetLanguage(languageCmd);
  OnBtnRefresh();  // the status texts follow the language
}

void CDevicesListDlg::BringToFront() { MainWindowLink::BringToFront(); }

// Name and password must both match one remembered account exactly. An empty password fails even
// if the stored one is empty too. Deleting a box depends on this check.
bool CDevicesListDlg::CheckLoginCredentials() const {
  for (const UserInfo& u : GetRememberedUsers())
    if (u.userName == m_userName && u.password == m_password && !m_password.IsEmpty()) return true;
  return false;
}

LRESULT CDevicesListDlg::OnDeviceConnectedMsg(UINT, WPARAM wp, LPARAM) {
  // Sent from the tunnel or discovery thread: go on from the queue.
  if (wp == 1)
    PostMessageW(kPostedMsg, kPostedConnected, 0);
  else
    WriteLog(0, kTag, "LoginMainDlg Fail");
  return 0;
}

// SendMessageW holds the sending thread until this returns, so the reset and its message box are
// left to OnPosted.
LRESULT CDevicesListDlg::OnLoginFailMsg(UINT, WPARAM, LPARAM) {
  PostMessageW(kPostedMsg, kPostedLoginFail, 0);
  return 0;
}

LRESULT CDevicesListDlg::OnPosted(UINT, WPARAM wp, LPARAM) {
  if (wp == kPostedConnected) {
    LoginMainDlg();
  } else if (wp == kPostedLoginFail) {
    // The index is reset before the redraw, so no row can still read connected. The logged-in mark
    // is cleared as well, because LoginMainDlg sends no request while it is set.
    m_connectPending = false;
    zup2p_if_leave_room();
    zunet_set_current_index(-1);
    OnBtnRefresh();
    zup2p_if_set_logged_in(0);
    // With the list hidden only the state is reset and the windows stay as they are. With it
    // visible the user is told, unless the login window is already on screen, and then returns to
    // the login window.
    if (IsWindowVisible(m_hWnd)) {
      bool loginShown = m_pLoginDlg && m_pLoginDlg->IsWindow() && IsWindowVisible(m_pLoginDlg->m_hWnd);
      if (!loginShown) ShowBox(Tr(LoginText::kLoginRefused), Tr(LoginText::kTipsCaption), 64);
      ShowWindow(SW_HIDE);
      if (m_pLoginDlg && m_pLoginDlg->IsWindow()) m_pLoginDlg->ShowWindow(SW_SHOWNORMAL);
    }
  }
  return 0;
}

// Reloads with the account given earlier through SetLoginInfo; the sign-in to the new box is left
// to the user.
LRESULT CDevicesListDlg::OnDeviceSavedMsg(UINT, WPARAM, LPARAM) {
  if (m_pLoginDlg && m_pLoginDlg->IsWindow()) m_pLoginDlg->ShowWindow(SW_HIDE);
  ShowWindow(SW_SHOWNORMAL);
  InitDevicesList();
  return 0;
}

LRESULT CDevicesListDlg::OnDeviceAddedMsg(UINT, WPARAM, LPARAM) {
  if (m_pLoginDlg && m_pLoginDlg->IsWindow()) m_pLoginDlg->ShowWindow(SW_HIDE);
  ShowWindow(SW_SHOWNORMAL);
  // The account the phone sent signs in, to the row where its box went.
  if (!m_scanUser.IsEmpty()) SetLoginInfo(m_scanUser, m_scanPassword);
  // The registry is loaded for the account set just above, so the box can be looked up only after
  // this call.
  InitDevicesList();
  int row = zunet_find_device(m_scanMac.c_str());
  // Emptied before the connect, so a later message without a new scan keeps the account then in
  // use.
  m_scanUser.Empty();
  m_scanPassword.Empty();
  m_scanMac.clear();
  if (row >= 0) DoConnectDevice(row);
  return 0;
}

void CDevicesListDlg::OnTimer(UINT_PTR id) {
  if (id != 1) {
    SetMsgHandled(FALSE);
    return;
  }
  // Redrawn before the checks below, so a tunnel that came up or dropped shows within one 5-second
  // tick.
  OnBtnRefresh();
  // A connect left pending completes once the LAN discovery found the box.
  if (m_connectPending && zunet_get_current_index() >= 0 && zuutilcpp_isLanDeviceFound() &&
      !m_userName.IsEmpty())
    LoginMainDlg();
  // Through the tunnel the box refuses every request before the tunnel's
  // login (it asks for the login instead and drops the request): the
  // status is asked once the tunnel is signed in.
  if (zup2p_if_is_alive() && zup2p_if_get_user()[0] != 0 &&
      (zuutilcpp_isLanDeviceFound() || zup2p_if_is_logged_in())) {
    zup2p_if_get_key_status();
    zuutilcpp_jsonStringGetStorageCPU();
  }
}

// Selects the row under the pointer before the menu opens, because OnCommand later takes its row
// from the selection. A click beside the rows opens the other menu.
BOOL CDevicesListDlg::OnListContextMenu(EventArgs* e) {
  auto* lv = FindChildByName2<SMCListView>(L"mclv_devices_list");
  if (!lv) return TRUE;
  CPoint pt = static_cast<EventCtxMenu*>(e)->pt;
  int row = -1;
  if (SItemPanel* p = lv->HitTest(pt)) {
    row = static_cast<int>(p->GetItemIndex());
    if (row >= 0) lv->SetSel(row, FALSE);
  }
  SMenu menu;
  if (!menu.LoadMenu(row >= 0 ? L"smenu:menu_devices_list" : L"smenu:menu_devices_noselect")) return TRUE;
  // The position is read from the event again, since pt has been through HitTest, and is then
  // turned from client to screen coordinates for the menu.
  POINT spt = static_cast<EventCtxMenu*>(e)->pt;
  ClientToScreen(m_hWnd, &spt);
  menu.TrackPopupMenu(0, spt.x, spt.y, m_hWnd, nullptr, 100);
  return TRUE;
}

// Only a click on a row panel connects; other panel events are returned as not handled. A click on
// a panel that is no item panel gives -1 and is swallowed.
BOOL CDevicesListDlg::OnListItemEvent(EventArgs* e) {
  auto* ev = static_cast<EventOfPanel*>(e);
  if (!ev->pOrgEvt || ev->pOrgEvt->GetID() != EVT_ITEMPANEL_CLICK) return FALSE;
  auto* panel = dynamic_cast<SItemPanel*>(ev->pPanel);
  int row = panel ? static_cast<int>(panel->GetItemIndex()) : -1;
  if (row != -1) DoConnectDevice(row);
  return TRUE;
}

void CDevicesListDlg::RunDeviceInfoDlg(const SStringW& code) {
  CDeviceInfoDlg dlg;
  dlg.SetCodeText(code);
  dlg.DoModal(m_hWnd);
  // The dialog is a local, so the window manager must not keep its pointer after this function.
  CZuWndMgr::GetInstance()->SetDeviceInfoDlg(nullptr);
}

void CDevicesListDlg::OnBtnNew() {
  WriteLog(0, kTag, "OnBtnNew");
  std::vector<CString> ips = GetLocalIpList();
  // Started before the modal dialog, which blocks until it is closed; the phone needs the port
  // while the code is on screen.
  zunet_start_ssl_server(kScanLoginPort, kScanLoginSeconds);
  RunDeviceInfoDlg(MakeScanLoginListText(ips, kScanLoginPort).GetString());
}

// Handles the menu commands with the selected row. The commands listed in rowCommand need a valid
// row, while the others also run with none selected.
void CDevicesListDlg::OnCommand(UINT notifyCode, int id, HWND) {
  if (notifyCode != 0) return;
  auto* lv = FindChildByName2<SMCListView>(L"mclv_devices_list");
  int row = lv ? lv->GetSel() : -1;
  CListDevicesAdapter* adapter = GetAdapter();
  DeviceListItem item = adapter ? adapter->GetItem(row) : DeviceListItem();
  bool rowCommand = id == kDevCmdConnect || id == kDevCmdDisconnect || id == kDevCmdDelete || id == kDevCmdInfoCode;
  // This check is needed because GetItem returns the last row for an index past the end: with 3
  // rows, index 5 would give the item of row 2, and the delete question would name the wrong box.
  if (rowCommand && (row < 0 || !adapter || row >= adapter->getCount())) return;
  switch (id) {
    case kDevCmdConnect: DoConnectDevice(row); break;
    case kDevCmdDisconnect:
      // Only the current box can be disconnected. A box still connecting is current too, so this
      // also cancels a pending connect.
      if (row != zunet_get_current_index()) break;
      m_connectPending = false;
      zup2p_if_leave_room();
      zunet_set_current_index(-1);
      OnBtnRefresh();
      zup2p_if_set_logged_in(0);
      break;
    case kDevCmdDelete: {
      SStringW text = item.deviceName;
      text += L"\n";
      if (ShowBox(text, Tr(LoginText::kDeleteCaption), 33) != IDOK) break;
      // Checked after the question and before anything is touched, so a refusal leaves both
      // registry and connection intact.
      if (!CheckLoginCredentials()) {
        ShowBox(Tr(LoginText::kDeleteRefused), Tr(LoginText::kTipsCaption), 48);
        break;
      }
      // The connection is dropped before its entry goes, so the current index does not point at a
      // removed box.
      if (row == zunet_get_current_index()) {
        m_connectPending = false;
        zup2p_if_leave_room();
        zunet_set_current_index(-1);
      }
      zunet_remove_device(row, Utf8(m_userName).c_str());
      OnBtnRefresh();
      break;
    }
    case kDevCmdInfoCode:
      // Both calls precede the modal dialog, which holds this function until it closes. No server
      // is started here, and the code text is made without an address and with port 0.
      zunet_set_selected_index(row);
      zunet_reset_server_state();
      RunDeviceInfoDlg(MakeScanLoginText(nullptr, 0).GetString());
      break;
    case kDevCmdChooseFile: {
      // The chosen file is not read.
      CFileOpenDialog dlg(TRUE, L"文件", nullptr, 6, L"文件(txt)", m_hWnd);
      if (dlg.DoModal(m_hWnd) == IDOK) OnBtnRefresh();
      break;
    }
    case kDevCmdLanSetup: {
      zunet_set_selected_index(-1);
      CLoginSettingDlg dlg;
      // The pointer is valid only while the modal loop runs, so it is registered just around it.
      CZuWndMgr::GetInstance()->SetLoginSettingDlg(&dlg);
      dlg.DoModal(m_hWnd);
      CZuWndMgr::GetInstance()->SetLoginSettingDlg(nullptr);
      break;
    }
    case kDevCmdNewDeviceCode: {
      // The cut at 31 characters leaves an IPv4 address whole, as the longest has 15.
      CStringA ip = CStringWToChar(GetLocalIp(), 0).Left(31);
      zunet_start_ssl_server(kScanLoginPort, kScanLoginSeconds);
      zunet_set_selected_index(row);
      RunDeviceInfoDlg(MakeScanLoginText(ip, kScanLoginPort).GetString());
      break;
    }
    case kDevCmdClose: OnBtnClose(); break;
    default: break;
  }
}

void CDevicesListDlg::OnBtnClose() {
  // The list lives for the whole run: closing it returns to the login
  // window, so the program is never left without a window.
  if (!m_pLoginDlg || !m_pLoginDlg->IsWindow()) return;
  AnimateHostWindow(200, AW_HIDE | AW_CENTER);
  ShowWindow(SW_HIDE);
  m_pLoginDlg->ShowWindow(SW_SHOWNORMAL);
  m_pLoginDlg->SetForegroundWindow();
}

void CDevicesListDlg::OnBtnMin() { SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0); }
