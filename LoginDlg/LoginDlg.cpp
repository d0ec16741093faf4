#include "LoginDlg.h"

#include <pugixml.hpp>

#include "DataPaths.h"
#include "Log.h"
#include "Startup.h"
#include "Utils.h"
#include "ZuWndMgr.h"

using namespace SOUI;

int CLoginDlg::LanguageCmdFromCode(const char* code) {
  CStringA c = CStringA(code ? code : "").Left(2);
  if (c == "cn") return kLangCmdChinese;
  if (c == "en") return kLangCmdEnglish;
  if (c == "tw") return kLangCmdTraditional;
  if (c == "vt") return kLangCmdVietnamese;
  return kLangCmdEnglish;
}

CLoginDlg::CLoginDlg() : SHostWnd(L"LAYOUT:XML_LOGIN") {
  // The menu's checked language: the language file, else the system's.
  CStringA path = GetLangFilePath();
  if (IsPathExist(CharToCStringW(path, 1))) {
    char line[256] = {0};
    ReadFirstLine(path, line, sizeof line);
    m_languageCmd = LanguageCmdFromCode(line);
  } else {
    switch (GetUserDefaultUILanguage()) {
      case 2052: m_languageCmd = kLangCmdChinese; break;
      case 1028: m_languageCmd = kLangCmdTraditional; break;
      case 1066: m_languageCmd = kLangCmdVietnamese; break;
      default: m_languageCmd = kLangCmdEnglish; break;
    }
  }
}

CLoginDlg::~CLoginDlg() {
  if (CZuWndMgr::GetInstance()->GetLoginDlg() == this) CZuWndMgr::GetInstance()->SetLoginDlg(nullptr);
}

int CLoginDlg::OnCreate(LPCREATESTRUCT) {
  CZuWndMgr::GetInstance()->SetLoginDlg(this);
  SetMsgHandled(FALSE);  // the host builds the window from its layout
  return 0;
}

BOOL CLoginDlg::OnInitDialog(HWND, LPARAM) {
  // The device list window is created here, owned by this window, once it
  // exists in the program.

  // Large screens get a window in proportion to the screen.
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  if (cx >= 1920) {
    CRect rc;
    GetNativeWindowRect(&rc);
    MoveWindow(rc.left, rc.top, static_cast<int>(cx * 0.2), static_cast<int>(cy * 0.55));
    CenterWindow();
  }

  // Until remembered accounts are read here, the account list is empty and
  // must not open.
  if (SWindow* user = FindChildByName(L"login_username")) user->SetAttribute(L"dropHeight", L"0");
  return 0;
}

void CLoginDlg::OnCommand(UINT notifyCode, int id, HWND) {
  if (notifyCode != 0) return;
  switch (id) {
    case kLangCmdExit: OnBtnClose(); break;
    case kLangCmdSettings: WriteLog(1, "CLoginDlg", "settings are not available from here yet"); break;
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
  CRect rc = btn->GetWindowRect();
  POINT pt{rc.left, rc.bottom};
  ClientToScreen(m_hWnd, &pt);
  menu.TrackPopupMenu(0, pt.x, pt.y, m_hWnd, nullptr, 100);
}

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
  SaveStringListFile(lines, GetLangFilePath());

  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  if (!app || !app->GetTranslator() || !app->LoadXmlDocment(doc, CString(code), L"lang")) return;
  ITranslatorMgr* trans = app->GetTranslator();
  CAutoRefPtr<ITranslator> pack;
  trans->CreateTranslator(&pack);
  pugi::xml_node root = doc.child("language");
  if (!pack->Load(&root, LD_XML)) return;
  trans->SetLanguage(pack->name());
  trans->InstallTranslator(pack);
  SendMessageW(UM_SETLANGUAGE, 0, 0);
  // The device list window (and through it the main window) follows here.
}
