// CMainDlg: the private space (the encrypted space of the user's storage on
// the box, folder "private_file", opened with a 4-6 digit password that the
// box checks).  The window keeps only the box's status (g_encryptSpaceStatus),
// whether it was unlocked since the private views were entered
// (m_bPrivateUnlocked), the recovery address of the last forget reply
// (m_forgetMail) and, in the model, the listing for the category views.
//
// The password dialogs run from the view switch (a user's click); the reply
// handlers run inside a worker's SendMessageW, so their boxes are posted to
// the window (kMsgPrivateSpaceBox) and shown after the handler returned.
// Passwords and codes are never logged and are wiped once sent.
#include <cJSON.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceRequests.h"
#include "Log.h"
#include "MainDlg.h"
#include "MessageBox.h"
#include "SpacePassDlg.h"
#include "UiTexts.h"
#include "ZuCmd.h"

using namespace SOUI;

namespace {

// The boxes of the private-space replies, by the letter the handlers name.
enum PrivateBox : WPARAM { kBoxConfigured, kBoxConfigFailed, kBoxWrongPassword, kBoxNewPassword,
                           kBoxCheckCode, kBoxMoved, kBoxMoveFailed, kBoxCount };

const wchar_t* PrivateBoxText(WPARAM box) {
  switch (box) {
    case kBoxConfigured:
      return ByLanguage(L"配置成功！\n\n", L"Configuration successful!\n\n", L"設定成功！\n\n", L"Cấu hình thành công! \n\n");
    case kBoxConfigFailed:
      return ByLanguage(L"配置失败，请稍后重试！", L"Configuration failed, please try again later!", L"設定失敗，請稍後重試！",
                        L"Định cấu hình không thành công, vui lòng thử lại sau!");
    case kBoxWrongPassword:
      return ByLanguage(L"密码错误，请重新输入", L"Password is incorrect, Please retry.", L"密碼錯誤，請重試",
                        L"Mật khẩu không chính xác, vui lòng thử lại");
    case kBoxNewPassword:
      return ByLanguage(L"请输入新密码,4-6位数字", L"Please enter a new passcode,4-6 digit", L"請輸入密碼,4-6位數位",
                        L"Vui lòng nhập mật khẩu mới,4-6 chữ số");
    case kBoxCheckCode:
      return ByLanguage(L"请检查密码与验证码.", L"Please check your password and verification code", L"請檢查密碼與驗證碼",
                        L"Vui lòng kiểm tra mật khẩu và mã xác minh");
    case kBoxMoved:
      return ByLanguage(L"移动成功！", L"Move succeeded！", L"移動成功！", L"Di chuyển thành công!");
    case kBoxMoveFailed:
      return ByLanguage(L"移动失败！", L"Move failed！", L"移動失敗！", L"Di chuyển không thành công!");
  }
  return L"";
}

constexpr UINT kBoxInfo = MB_ICONINFORMATION;   // 64
constexpr UINT kBoxWarning = MB_ICONEXCLAMATION;  // 48

// A secret in UTF-8 for a request; overwritten by Wipe once sent.
struct Utf8Secret {
  std::string text;
  explicit Utf8Secret(const CString& s) : text(CStringWToChar(s, 1).GetString()) {}
  ~Utf8Secret() { Wipe(); }
  void Wipe() {
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
  }
};

// The reply as the log may show it.
void LogReply(const char* handler, const char* reply) {
  char* r = zureq_redact(reply);
  WriteLog(0, "CMainDlg", "%s msg=%s", handler, r ? r : "");
  free(r);
}

// The text of the reply's member `key` ("" when absent or not text).
std::string StatusOf(const char* reply, const char* key) {
  cJSON* doc = zup2p_if_json_parse(reply);
  char buf[256];
  std::string out = doc ? zup2p_if_json_get_string(doc, key, buf, sizeof buf) : "";
  if (doc) cJSON_Delete(doc);
  return out;
}

// A listing name the window may use as the last component of a box path:
// not empty, not "." or "..", no "/" or "\" (the box takes both as a
// separator), no NUL (a NUL escape arrives as "/", see below).
bool IsUsablePrivateName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string::npos;
}

// cJSON ends a text at a "\u0000" escape, which would cut a name short; such
// escapes are turned into "\u002f" ("/", same length) so that the name is
// refused whole instead.
void MarkNulEscapes(std::string& json) {
  for (size_t i = 0; i + 1 < json.size(); ++i) {
    if (json[i] != '\\') continue;
    if (json[i + 1] == 'u' && i + 5 < json.size() && json.compare(i + 2, 4, "0000") == 0) json.replace(i + 2, 4, "002f");
    ++i;  // the escaped character is never the start of another escape
  }
}

}  // namespace

// ---- entering a private view ----------------------------------------------------------

void CMainDlg::EnterPrivateView(int previous, int view) {
  ResetNaviPathBar();
  DrawNaviPathBar(L"private_file/");
  if (SWindow* up = FindChildByName(L"btn_tb_space_upload")) up->EnableWindow(TRUE, TRUE);
  ShowEmptyTips();  // the tiles of the view before never stay under a password dialog
  if (g_encryptSpaceStatus == 0) {
    CString pin;
    if (RunSpaceInputPassDlg(m_hWnd, &pin) == IDOK) {
      Utf8Secret p(pin);
      WipeSecret(pin);
      zuutilcpp_jsonStringPair("set_encrypt_space_pwd", p.text.c_str(), nullptr, nullptr);
    }
    return;
  }
  if (g_encryptSpaceStatus != 1) {
    // The box has not told its status yet: its status reply ends the wait.
    StartWait();
    return;
  }
  bool inside = previous >= 13 && previous <= 17;
  if (m_bPrivateUnlocked && (previous == view || inside)) {
    m_treeViewSpace.SetCurrentFolder(L"private_file");
    m_treeViewSpace.FilterByCategory(view);
    ShowEmptyTips();
    return;
  }
  CString pin;
  INT_PTR code = RunSpacePrivateLoginDlg(m_hWnd, &pin);
  if (code == IDOK) {
    Utf8Secret p(pin);
    WipeSecret(pin);
    zuutilcpp_jsonStringMap("login_encrypt_space", "now", {{"encrypt_space_pwd", p.text}});
  } else if (code == CSpacePrivateLoginDlg::kChangePassword) {
    CString oldPin, newPin;
    if (RunSpaceModPassDlg(m_hWnd, &oldPin, &newPin) == IDOK) {
      Utf8Secret o(oldPin), n(newPin);
      WipeSecret(oldPin);
      WipeSecret(newPin);
      zuutilcpp_jsonStringMap("change_encrypt_space_pwd", "now",
                              {{"encrypt_space_new_pwd", n.text}, {"encrypt_space_pwd", o.text}});
    }
  } else if (code == CSpacePrivateLoginDlg::kForgotPassword) {
    // The dialog opens at once; the forget reply fills in its address while
    // it is open (m_forgetDlg).
    zuutilcpp_jsonStringMap("forget_encrypt_space_pwd", "now", {});
    CSpaceForgetPassDlg dlg;
    dlg.m_email = m_forgetMail;
    m_forgetDlg = &dlg;
    INT_PTR r = dlg.DoModal(m_hWnd);
    m_forgetDlg = nullptr;
    if (r == IDOK) {
      Utf8Secret n(dlg.m_newPassword), c(dlg.m_code);
      WipeSecret(dlg.m_newPassword);
      WipeSecret(dlg.m_code);
      zuutilcpp_jsonStringMap("reset_encrypt_space_pwd", "now", {{"encrypt_space_pwd", n.text}, {"random_code", c.text}});
    }
  }
}

// ---- the boxes, from the window's own loop ----------------------------------------------

LRESULT CMainDlg::OnPrivateSpaceBoxMsg(UINT, WPARAM wParam, LPARAM lParam) {
  if (wParam >= kBoxCount) return 0;
  ShowMessageBox(m_hWnd, PrivateBoxText(wParam), TipsCaption(), static_cast<unsigned>(lParam));
  return 0;
}

namespace {
void PostPrivateBox(CMainDlg* w, WPARAM box, UINT type) { w->PostMessageW(kMsgPrivateSpaceBox, box, type); }
}  // namespace

// ---- the replies ------------------------------------------------------------------------

// What a successful set, change or reset reply does, and an unlock without
// its box: the space is open, its listing is asked for.
static void Unlocked(CMainDlg* w, bool box, bool keyStatus, bool refreshDb) {
  if (box) PostPrivateBox(w, kBoxConfigured, kBoxInfo);
  if (refreshDb) zuutilcpp_updateDatebase();
  if (keyStatus) zup2p_if_get_key_status();
  zuutilcpp_jsonStringMap("get_encrypt_space_files", "now", {});
  w->m_bPrivateUnlocked = 1;
}

void CMainDlg::OnReceiveSetPwd(const char* reply) {
  if (!reply || !*reply) return;
  LogReply("OnReceiveSetPwd", reply);
  if (StatusOf(reply, "set_encrypt_space_pwd") == "success") Unlocked(this, true, true, false);
  else PostPrivateBox(this, kBoxConfigFailed, kBoxWarning);
}

void CMainDlg::OnReceivePriSpaceLoginMsg(const char* reply) {
  if (!reply || !*reply) return;
  LogReply("OnReceivePriSpaceLoginMsg", reply);
  if (StatusOf(reply, "login_encrypt_space") == "success") Unlocked(this, false, false, false);
  else PostPrivateBox(this, kBoxWrongPassword, kBoxWarning);
}

void CMainDlg::OnReceiveModPwd(const char* reply) {
  if (!reply || !*reply) return;
  LogReply("OnReceiveModPwd", reply);
  if (StatusOf(reply, "change_encrypt_space_pwd") == "success") Unlocked(this, true, false, false);
  else PostPrivateBox(this, kBoxConfigFailed, kBoxWarning);
}

void CMainDlg::OnReceiveForgetPwd(const char* reply) {
  if (!reply || !*reply) return;
  LogReply("OnReceiveForgetPwd", reply);
  if (StatusOf(reply, "forget_encrypt_space_pwd") != "success") {
    PostPrivateBox(this, kBoxNewPassword, kBoxWarning);
    return;
  }
  m_forgetMail = CharToCStringW(StatusOf(reply, "email_account").c_str(), 1);
  if (m_forgetDlg) m_forgetDlg->SetEmail(m_forgetMail);
  if (SWindow* email = FindChildByName(L"email")) email->SetWindowText(m_forgetMail.GetString());
}

void CMainDlg::OnReceivePriSpaceResetMsg(const char* reply) {
  if (!reply || !*reply) return;
  LogReply("OnReceivePriSpaceResetMsg", reply);
  std::string reset = StatusOf(reply, "reset_encrypt_space_pwd");
  if (reset == "fail") {
    PostPrivateBox(this, kBoxCheckCode, kBoxWarning);
    return;
  }
  std::string status = reset == "success" ? reset : StatusOf(reply, "set_encrypt_space_pwd");
  if (status == "success") Unlocked(this, true, true, true);
  else if (status == "fail") PostPrivateBox(this, kBoxConfigFailed, kBoxWarning);
}

void CMainDlg::OnReceiveMoveIntoPriMsg(const char* reply) {
  if (!reply || !*reply) return;
  LogReply("OnReceiveMoveIntoPriMsg", reply);
  if (StatusOf(reply, "move_into_encrypt_space") != "success") {
    PostPrivateBox(this, kBoxMoveFailed, kBoxWarning);
    return;
  }
  if (m_currentViewType == 12) GetBTDownloadOverData();
  else zuutilcpp_updateDatebase();
  PostPrivateBox(this, kBoxMoved, kBoxInfo);
}

void CMainDlg::OnReceivePriMoveOutMsg(const char* reply) {
  if (!reply || !*reply) return;
  LogReply("OnReceivePriMoveOutMsg", reply);
  if (StatusOf(reply, "move_out_encrypt_space") != "success") {
    PostPrivateBox(this, kBoxMoveFailed, kBoxWarning);
    return;
  }
  zuutilcpp_updateDatebase();
  PostPrivateBox(this, kBoxMoved, kBoxInfo);
}

void CMainDlg::OnReceivePriFileListMsg(const char* reply) {
  if (!reply || !*reply) return;
  LogReply("OnReceivePriFileListMsg", reply);
  // A listing is shown only in a private view that was unlocked: a late one
  // (after leaving the views or signing out) never fills another view.
  if (m_currentViewType < 13 || m_currentViewType > 17 || !m_bPrivateUnlocked) {
    WriteLog(1, "CMainDlg", "a private listing outside the unlocked private views is dropped");
    return;
  }
  std::string text = reply;
  MarkNulEscapes(text);
  cJSON* doc = zup2p_if_json_parse(text.c_str());
  if (!doc) return;
  char buf[1024];
  std::string status = zup2p_if_json_get_string(doc, "get_encrypt_space_files", buf, sizeof buf);
  if (status != "success") {
    cJSON_Delete(doc);
    return;
  }
  m_treeViewSpace.SetCurrentFolder(L"private_file");
  const cJSON* cur = cJSON_GetObjectItemCaseSensitive(doc, "current_directory");
  std::string current = cJSON_IsString(cur) && cur->valuestring ? cur->valuestring : "";
  size_t at = current.find("private_file");
  std::vector<DirEntryStrings> entries;
  int dropped = 0;
  if (at != std::string::npos) {
    CString folder = CharToCStringW(current.substr(at).c_str(), 1);
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, "encrypt_space_file_list");
    const cJSON* arr = cJSON_IsArray(list) ? list : nullptr;
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, arr) {
      const cJSON* name = cJSON_IsObject(e) ? cJSON_GetObjectItemCaseSensitive(e, "file_name") : nullptr;
      if (!cJSON_IsString(name) || !name->valuestring || !IsUsablePrivateName(name->valuestring)) {
        ++dropped;
        continue;
      }
      const cJSON* dir = cJSON_GetObjectItemCaseSensitive(e, "is_directory");
      DirEntryStrings entry;
      entry.iconSkin = L"SKIN_FILE_ICON_S_FOLDER";
      entry.isDirectory = CString(static_cast<wchar_t>(cJSON_IsNumber(dir) && dir->valueint == 1 ? 1 : 0), 1);
      entry.fileName = CharToCStringW(name->valuestring, 1);
      entry.folder = folder;
      entries.push_back(entry);
    }
  }
  cJSON_Delete(doc);
  if (dropped) WriteLog(2, "CMainDlg", "%d private-space entries with unusable names were dropped", dropped);
  if (entries.empty()) {
    m_treeViewSpace.ClearList();
    m_treeViewSpace.ClearCategorySource();
  } else {
    m_treeViewSpace.BuildPrivateList(entries);
    m_treeViewSpace.FilterByCategory(m_currentViewType);
  }
  ShowEmptyTips();
}
