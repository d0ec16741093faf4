/*
 * Takes the account from the fields, checks it and hands it to the device list window, which this
 * window owns as a member. A remembered name goes directly to the list; an unknown one goes
 * through the scan dialog first. The account is stored only when the list calls SaveUserNamePwd
 * after the box accepted it. Whether its password is filled in again depends on a marker
 * directory, and g_lastUserIndex keeps the code's own selection in the drop-down from being taken
 * for the user's. A language change is saved, installed and then passed on to the list.
 */
#include "LoginDlg.h"

#include <pugixml.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "DataPaths.h"
#include "DeviceScanDlg.h"
#include "Log.h"
#include "LoginTexts.h"
#include "MainCheckUpdateDlg.h"
#include "MainWindowLink.h"
#include "MessageBox.h"
#include "RememberedAccounts.h"
#include "SetupServers.h"
#include "Startup.h"
#include "UpdateCheck.h"
#include "Utils.h"
#include "Validators.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

constexpr int kScanLoginPort = 56789;
constexpr int kScanLoginSeconds = 30;

// The drop-down index the account handler acted on last (UI thread only).
int g_lastUserIndex = -1;

std::string Utf8(const CString& s) { return std::string(CStringWToChar(s, 1).GetString()); }

}  // namespace

namespace SOUI {

void SCobviewAdapter::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (!pItem) return;
  // A reused item keeps its children, so the template is applied once, while the name and the
  // position are set at every call.
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
  if (SWindow* account = pItem->FindChildByName(L"account")) account->SetWindowTextW(getItemDesc(position));
  pItem->SetUserData(static_cast<ULONG_PTR>(position));
}

SStringW SCobviewAdapter::getItemDesc(int position) {
  if (position < 0 || position >= getCount()) return SStringW();
  return names_[static_cast<size_t>(position)];
}

}  // namespace SOUI

// Looks at the first two characters only, so trailing text such as a line end does no harm: "tw"
// followed by a carriage return still gives Traditional Chinese. Case matters. Null, empty or
// unknown text gives English.
int CLoginDlg::LanguageCmdFromCode(const char* code) {
  CStringA c = CStringA(code ? code : "").Left(2);
  if (c == "cn") return kLangCmdChinese;
  if (c == "en") return kLangCmdEnglish;
  if (c == "tw") return kLangCmdTraditional;
  if (c == "vt") return kLangCmdVietnamese;
  return kLangCmdEnglish;
}

// Only works out which menu entry to check; no translator is installed and no file is written
// here.
CLoginDlg::CLoginDlg() : SHostWnd(L"LAYOUT:XML_LOGIN") {
  // The menu's checked language: the language file, else the system's.
  CStringA path = GetLangFilePath();
  if (IsPathExist(CharToCStringW(path, 1))) {
    char line[256] = {0};
    ReadFirstLine(path, line, sizeof line);
    m_languageCmd = LanguageCmdFromCode(line);
  } else {
    // Whole values are compared, so a variant of one of these languages with another number falls
    // to English.
    switch (GetUserDefaultUILanguage()) {
      case 2052: m_languageCmd = kLangCmdChinese; break;
      case 1028: m_languageCmd = kLangCmdTraditional; break;
      case 1066: m_languageCmd = kLangCmdVietnamese; break;
      default: m_languageCmd = kLangCmdEnglish; break;
    }
  }
}

CLoginDlg::~CLoginDlg() {
  // Leaves the entry alone if another login window has registered meanwhile.
  if (CZuWndMgr::GetInstance()->GetLoginDlg() == this) CZuWndMgr::GetInstance()->SetLoginDlg(nullptr);
}

int CLoginDlg::OnCreate(LPCREATESTRUCT) {
  CZuWndMgr::GetInstance()->SetLoginDlg(this);
  SetMsgHandled(FALSE);  // the host builds the window from its layout
  return 0;
}

BOOL CLoginDlg::OnInitDialog(HWND, LPARAM) {
  // The device list window, owned by this window, for the whole run.
  if (!m_devicesList.IsWindow()) m_devicesList.Create(m_hWnd, 0, 0, 0, 0);
  m_devicesList.SetLoginDlg(this);

  // Large screens get a window in proportion to the screen.
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  // On a 1920 by 1080 screen this gives 384 by 594. The window is centred again because the resize
  // keeps the old top left corner. Narrower screens keep the size from the layout.
  if (cx >= 1920) {
    CRect rc;
    GetNativeWindowRect(&rc);
    MoveWindow(rc.left, rc.top, static_cast<int>(cx * 0.2), static_cast<int>(cy * 0.55));
    CenterWindow();
  }

  RefreshUserList();
  zuutilcpp_start_check_update();
  return 0;
}

// Serves both the language menu and the tray menu. An id without its own case is taken as a
// language, so a new menu command needs a case here or it would switch the language.
void CLoginDlg::OnCommand(UINT notifyCode, int id, HWND) {
  if (notifyCode != 0) return;
  switch (id) {
    case kLangCmdExit: OnBtnClose(); break;
    case kLangCmdSettings: MainWindowLink::RunSettingsDialog(); break;
    case kLangCmdClose: PostMessageW(WM_CLOSE); break;
    default: SetLanguage(id); break;
  }
}

void CLoginDlg::OnTimer(UINT_PTR) { SetMsgHandled(FALSE); }

void CLoginDlg::OnBtnClose() {
  AnimateHostWindow(200, AW_HIDE | AW_CENTER);
  DestroyWindow();
}

void CLoginDlg::OnBtnMin() { SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CLoginDlg::OnBtnSetting() {
  SWindow* btn = FindChildByName(L"btn_setting");
  if (!btn) return;
  SMenu menu;
  if (!menu.LoadMenu(L"smenu:menu_login_lang")) return;
  menu.CheckMenuItem(m_languageCmd, MF_BYCOMMAND | MF_CHECKED);
  // The button's rectangle is in client coordinates, while the menu wants screen coordinates; the
  // menu opens at the button's lower left corner.
  CRect rc = btn->GetWindowRect();
  POINT pt{rc.left, rc.bottom};
  ClientToScreen(m_hWnd, &pt);
  menu.TrackPopupMenu(0, pt.x, pt.y, m_hWnd, nullptr, 100);
}

// Password mode, eye picture and m_passwordHidden change together. With either control missing
// nothing changes, so the flag stays in step with the screen.
void CLoginDlg::OnBtnPasswordEye() {
  SWindow* edit = FindChildByName(L"login_password");
  SWindow* eye = FindChildByName(L"login_password_eye");
  if (!edit || !eye) return;
  if (m_passwordHidden == 1) {
    edit->SetAttribute(L"password", L"0");
    eye->SetAttribute(L"skin", L"skin_login_eye_open");
  } else {
    edit->SetAttribute(L"password", L"1");
    eye->SetAttribute(L"skin", L"skin_login_eye_close");
  }
  m_passwordHidden = !m_passwordHidden;
}

// Applies a language command in three forms: the number for GetLanguage, the two-letter code for
// the file and the pack name, and the installed translator. An unknown command gives code "en" and
// number 2.
void CLoginDlg::SetLanguage(int languageCmd) {
  m_languageCmd = languageCmd;
  const char* code = "en";
  int number = 2;
  switch (languageCmd) {
    case kLangCmdChinese: code = "cn"; number = 1; break;
    case kLangCmdTraditional: code = "tw"; number = 3; break;
    case kLangCmdVietnamese: code = "vt"; number = 4; break;
  }
  ::SetLanguage(number);
  CStringArray lines;
  lines.Add(CString(code));
  // Saved before the pack is loaded, so the choice holds for the next start even if loading fails
  // below. The constructor reads the code back through LanguageCmdFromCode.
  SaveStringListFile(lines, GetLangFilePath());

  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  // On this return the number and the file are already changed, but the windows are not told and
  // keep their texts.
  if (!app || !app->GetTranslator() || !app->LoadXmlDocment(doc, CString(code), L"lang")) return;
  ITranslatorMgr* trans = app->GetTranslator();
  CAutoRefPtr<ITranslator> pack;
  trans->CreateTranslator(&pack);
  pugi::xml_node root = doc.child("language");
  if (!pack->Load(&root, LD_XML)) return;
  trans->SetLanguage(pack->name());
  trans->InstallTranslator(pack);
  // Sent after the new translator is installed, so the windows fetch their texts from it. The list
  // follows last and rebuilds its status texts from the number set above.
  SendMessageW(UM_SETLANGUAGE, 0, 0);
  m_devicesList.SetLanguage(languageCmd);
}

// ---- accounts ---------------------------------------------------------------------------

CString CLoginDlg::GetTypedUser() {
  SWindow* w = FindChildByName(L"login_username");
  return w ? CString(w->GetWindowText().GetString()) : CString();
}

CString CLoginDlg::GetTypedPassword() {
  SWindow* w = FindChildByName(L"login_password");
  return w ? CString(w->GetWindowText().GetString()) : CString();
}

bool CLoginDlg::IsRememberChecked() {
  SWindow* w = FindChildByName(L"login_remember_password");
  return w && w->IsChecked();
}

// The name goes into the path unchecked; IsPasswordRemembered and SetRememberMarker both run
// IsSafeUserName before they call this.
CString CLoginDlg::GetRememberPwdDir(const CString& user) {
  return CharToCStringW(GetConfigDir(), 1) + L"/" + user + L"/RMBPWD";
}

// The existence of the directory is the whole mark and its content is not read. A plain file of
// that name does not count.
bool CLoginDlg::IsPasswordRemembered(const CString& user) {
  if (!IsSafeUserName(user)) return false;
  struct stat st;
  return stat(CStringWToChar(GetRememberPwdDir(user), 1).GetString(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

void SetRememberMarker(const CString& user, bool on) {
  if (!IsSafeUserName(user)) return;
  if (on) {
    // mkdir creates only the last level, so without a user directory there is nowhere to put the
    // mark.
    if (GetUserConfigDir(user).IsEmpty()) return;
    // Fails without effect when the mark is already there, so setting it twice is harmless.
    mkdir(CStringWToChar(CLoginDlg::GetRememberPwdDir(user), 1).GetString(), 0700);
  } else {
    rmdir(CStringWToChar(CLoginDlg::GetRememberPwdDir(user), 1).GetString());
  }
}

}  // namespace

// With clearOtherwise false, an account without the mark leaves both fields as they are; the
// user's own choice in the drop-down passes true, so the former account's password does not stay
// beside the new name.
void CLoginDlg::FillRememberedPassword(const CString& user, bool clearOtherwise) {
  SWindow* pw = FindChildByName(L"login_password");
  SWindow* check = FindChildByName(L"login_remember_password");
  if (IsPasswordRemembered(user)) {
    if (pw) pw->SetWindowTextW(LookupRememberedPassword(user));
    if (check) check->SetCheck(TRUE);
  } else if (clearOtherwise) {
    if (pw) pw->SetWindowTextW(L"");
    if (check) check->SetCheck(FALSE);
  }
}

// Fills the drop-down and preselects the first remembered account. Without accounts the drop
// height becomes 0 and the fields are emptied.
void CLoginDlg::RefreshUserList() {
  auto* combo = FindChildByName2<SComboView>(L"login_username");
  if (!combo) return;
  std::vector<UserInfo> users = GetRememberedUsers();
  if (users.empty()) {
    combo->SetAttribute(L"dropHeight", L"0");
    combo->SetWindowTextW(L"");
    if (SWindow* pw = FindChildByName(L"login_password")) pw->SetWindowTextW(L"");
    if (SWindow* check = FindChildByName(L"login_remember_password")) check->SetCheck(FALSE);
    return;
  }
  std::vector<SStringW> names;
  for (const UserInfo& u : users) names.push_back(SStringW(u.userName.GetString()));
  combo->SetAttribute(L"dropHeight", L"200");
  if (SListView* lv = combo->GetListView()) {
    auto* adapter = new SCobviewAdapter(names);
    lv->SetAdapter(adapter);
    // The list view holds its own reference, so the creator's is given back.
    adapter->Release();
  }
  g_lastUserIndex = 0;  // the selection below is not the user's choice
  // With g_lastUserIndex already 0, a change event from this call ends at once in
  // OnUserNameSelChanged and does not clear the fields.
  combo->SetCurSel(0);
  combo->SetWindowTextW(users[0].userName);
  FillRememberedPassword(users[0].userName, false);
}

BOOL CLoginDlg::OnUserNameSelChanged(EventArgs*) {
  auto* combo = FindChildByName2<SComboView>(L"login_username");
  if (!combo || !combo->GetListView()) return FALSE;
  int sel = combo->GetCurSel();
  // Repeated events for the same entry stop here, so a password being typed is not overwritten.
  if (sel == -1 || sel == g_lastUserIndex) return FALSE;
  g_lastUserIndex = sel;
  // The password belongs to the chosen name, looked up by that name.
  FillRememberedPassword(CString(combo->GetWindowText().GetString()), true);
  return TRUE;
}

// Nothing to do on a change: the box is read at sign-in and again when the account is saved.
BOOL CLoginDlg::OnRememberPasswordChanged(EventArgs*) { return FALSE; }

// Empties the fields before the refresh, since RefreshUserList leaves them alone when the next
// account has no mark.
void CLoginDlg::OnBtnDeleteAccount() {
  CString name = GetTypedUser();
  DeleteRememberedUser(name);
  // The chosen account is gone: nothing of it stays in the fields.
  g_lastUserIndex = -1;
  if (SWindow* pw = FindChildByName(L"login_password")) pw->SetWindowTextW(L"");
  if (SWindow* check = FindChildByName(L"login_remember_password")) check->SetCheck(FALSE);
  RefreshUserList();
  if (GetRememberedUsers().empty()) g_lastUserIndex = -1;
}

CString CLoginDlg::GetUserDir() { return GetUserConfigDir(GetTypedUser()); }

// Gives the directory only while the fields still hold this very account; after an edit the result
// is empty.
CString CLoginDlg::GetUserDirIfCurrent(const CString& user, const CString& password) {
  if (user != GetTypedUser() || password != GetTypedPassword()) return CString();
  return GetUserDir();
}

// Stores an account the box has accepted. The check box decides about the password at this moment,
// not at the time of the sign-in click. The name is checked first because it also names a
// directory.
void CLoginDlg::SaveUserNamePwd(const CString& user, const CString& password) {
  if (user.IsEmpty() || !IsSafeUserName(user)) return;
  bool remember = IsRememberChecked();
  if (remember) SetRememberMarker(user, true);
  std::string u = Utf8(user), p = Utf8(password);
  char u64[512], p64[512];
  // Base64 turns every 3 bytes into 4 characters: 300 bytes take 400 of the 512, but 400 bytes
  // would need 536, and such an account is not remembered.
  if (Base64Encode(u64, sizeof u64, reinterpret_cast<const unsigned char*>(u.data()), static_cast<int>(u.size())) < 0 ||
      Base64Encode(p64, sizeof p64, reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size())) < 0) {
    WriteLog(1, "CLoginDlg", "the account is too long to remember");
    return;
  }
  std::fill(p.begin(), p.end(), '\0');
  // The entry is handed over in Base64, while the names from GetRememberedUsers are compared with
  // typed text as they are.
  UserInfo info;
  info.userName = CString(u64);
  info.password = CString(p64);
  memset(p64, 0, sizeof p64);
  SaveRememberedUser(info, remember);
}

// ---- sign-in ----------------------------------------------------------------------------

void CLoginDlg::ShowTips(const wchar_t* text) {
  ShowMessageBox(m_hWnd, text, Tr(LoginText::kTipsCaption), MB_ICONEXCLAMATION);
}

// Starts the server before the code is shown, then blocks in the chosen dialog. Each dialog is a
// local, so its pointer in the window manager is cleared as soon as it closes.
void CLoginDlg::RunScanDialog(bool autoLogin) {
  zunet_start_ssl_server(kScanLoginPort, kScanLoginSeconds);
  CString code = MakeScanLoginListText(GetLocalIpList(), kScanLoginPort);
  if (autoLogin) {
    CDeviceAutoLoginDlg dlg;
    dlg.SetLoginDlg(this);
    dlg.SetCodeText(code.GetString());
    dlg.DoModal(nullptr);
    CZuWndMgr::GetInstance()->SetDeviceAutoLoginDlg(nullptr);
  } else {
    CDeviceInfoDlg dlg;
    dlg.SetLoginDlg(this);
    dlg.SetCodeText(code.GetString());
    dlg.DoModal(nullptr);
    CZuWndMgr::GetInstance()->SetDeviceInfoDlg(nullptr);
  }
}

// Checks for empty fields, then the mail address, then the password's strength, and shows a tip
// for the first failure only. Nothing is passed on until all three pass.
void CLoginDlg::OnBtnLogin() {
  CString user = GetTypedUser(), password = GetTypedPassword();
  if (user.IsEmpty() || password.IsEmpty()) return ShowTips(Tr(LoginText::kEmptyFields));
  if (!IsEmailAddress(user)) return ShowTips(Tr(LoginText::kBadMailbox));
  if (!IsStrongPassword(password)) return ShowTips(Tr(LoginText::kBadPassword));
  bool remembered = false;
  // Only the name is compared, so a known name with a changed password still goes to the list.
  for (const UserInfo& u : GetRememberedUsers()) remembered = remembered || u.userName == user;
  WriteLog(0, "CLoginDlg", "Login Success");
  // Set before either path: InitDevicesList loads the registry with it, and after a scan
  // OnDeviceSavedMsg reloads with it.
  m_devicesList.SetLoginInfo(user, password);
  if (remembered) {
    // Works both ways: an unchecked box removes an earlier mark.
    SetRememberMarker(user, IsRememberChecked());
    ShowWindow(SW_HIDE);
    m_devicesList.InitDevicesList();
    m_devicesList.ShowWindow(SW_SHOWNORMAL);
    return;
  }
  RunScanDialog(false);
}

// Needs no typed account, so the field checks of OnBtnLogin are skipped.
void CLoginDlg::OnBtnScanLogin() { RunScanDialog(true); }

void CLoginDlg::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_RETURN) {
    OnBtnLogin();
    return;
  }
  SetMsgHandled(FALSE);
}

// ---- tray and new version ---------------------------------------------------------------

LRESULT CLoginDlg::OnShowToFront(UINT, WPARAM, LPARAM mouseMsg) {
  if (mouseMsg == WM_RBUTTONUP) {
    // The tray icon's menu; its commands come back as WM_COMMAND.
    SMenu menu;
    if (menu.LoadMenu(L"smenu:menu_login_tray")) {
      POINT pt{0, 0};
      GetCursorPos(&pt);
      menu.TrackPopupMenu(0, pt.x, pt.y, m_hWnd, nullptr, 100);
    }
    return 0;
  }
  // Brings one window forward: this one if visible, else the device list, else the main window
  // through the list's BringToFront.
  if (IsWindowVisible(m_hWnd)) {
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
  } else if (m_devicesList.IsWindow() && IsWindowVisible(m_devicesList.m_hWnd)) {
    m_devicesList.ShowWindow(SW_SHOWNORMAL);
    m_devicesList.SetForegroundWindow();
  } else {
    m_devicesList.BringToFront();
  }
  return 0;
}

LRESULT CLoginDlg::OnNewVersion(UINT, WPARAM name, LPARAM checkId) {
  // From the update-check thread: keep the name; the dialog opens from the
  // UI thread's queue, and only when this window offers it for this check
  // (the main window is told of the same check).
  const char* text = reinterpret_cast<const char*>(name);
  // Copied because the posted message carries no text and runs after this handler has returned.
  m_newVersionName = text ? text : "";
  if (CheckUpdateOfferClaim(m_hWnd, text, checkId)) PostMessageW(kNewVersionPosted, 0, 0);
  return 0;
}

LRESULT CLoginDlg::OnNewVersionPosted(UINT, WPARAM, LPARAM) {
  // A null or empty name still opens the dialog, with false as the first argument.
  MainWindowLink::RunUpdateDialog(!m_newVersionName.empty(), GetAppFileVersion().GetString(), m_newVersionName);
  return 0;
}
