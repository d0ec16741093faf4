/*
 * Runs four modal password dialogs for the private space: unlock, first password, change and reset
 * by a mailed code. Each entry point goes through RunPassDlg, which prepares the dialog, shows it
 * and passes the results to the caller through Hand. OnOK reads the edits into local strings,
 * checks them, stores accepted values in the members and ends the dialog. The local copies are
 * wiped afterwards, and OnDestroy blanks the edits. Nothing is sent from here: the caller acts on
 * the result code and the strings.
 */
#include "SpacePassDlg.h"

#include <string.h>

#include "MessageBox.h"
#include "UiTexts.h"
#include "Validators.h"

using namespace SOUI;

namespace {

// The texts of the four dialogs by UI language.
const wchar_t* CurrentPasswordText() {  // A: the warning, and the cue of the current password
  return ByLanguage(L"请输入当前密码,4-6位数字", L"Please enter your current password,4-6 digit",
                    L"請輸入目前的密碼,4-6位數位", L"Vui lòng nhập mật khẩu hiện tại,4-6 chữ số");
}
const wchar_t* NewPasswordCue() {  // N
  return ByLanguage(L"请输入新密码,4-6位数字", L"Please enter a new passcode,4-6 digit", L"請輸入密碼,4-6位數位",
                    L"Vui lòng nhập mật khẩu mới,4-6 chữ số");
}
const wchar_t* ConfirmPasswordCue() {  // C
  return ByLanguage(L"请确认新密码", L"Please confirm the new password", L"請確認新密碼",
                    L"Vui lòng xác nhận mật khẩu mới");
}
const wchar_t* VerifyCodeCue() {  // V
  return ByLanguage(L"验证码已发至用户邮箱", L"The verification code has been sent to the user's mailbox",
                    L"驗證碼已發至使用者信箱", L"Mã xác minh đã được gửi đến hộp thư của người dùng");
}
const wchar_t* MismatchText() {  // M
  return ByLanguage(L"密码不一致，请重新输入", L"The password does not match, please re-enter it",
                    L"密碼不一致，請重新輸入", L"Mật khẩu không nhất quán, vui lòng nhập lại");
}

// These are the edits of all four dialogs together, and OnDestroy skips names that a layout lacks.
// An edit for a new secret must be added here, or its text is not blanked.
const wchar_t* const kEdits[] = {L"input_pass", L"input_pass2", L"old_pass", L"new_pass",
                                 L"new_pass2",  L"verify_code", L"pass",     L"pass2"};

// Runs `Dlg` and hands its results to `take` after result 1; the dialog's
// own copies are wiped when it goes.
template <typename Dlg, typename Prepare, typename Take>
INT_PTR RunPassDlg(HWND owner, Prepare prepare, Take take) {
  Dlg dlg;
  prepare(dlg);
  INT_PTR code = dlg.DoModal(owner);
  // The results are taken with every code, not only after OK, so that Hand can also empty the
  // caller's strings after a cancel.
  take(dlg, code);
  return code;
}

// The caller's old content is wiped first in every case, so after any code but OK the string is
// empty. A null pointer means that the caller does not want this value.
void Hand(CString* out, const CString& value, bool accepted) {
  if (!out) return;
  WipeSecret(*out);
  if (accepted) *out = value;
}

}  // namespace

// The length is counted in UTF-16 units, so a character above FFFF counts as two where wchar_t is
// wider. 1234 has four units and passes, while 123 and 1234567 fail on length before IsNumber is
// asked.
bool IsPrivateSpacePassword(const CString& text) {
  int units = 0;
  for (wchar_t c : text.str()) units += static_cast<unsigned>(c) > 0xFFFF ? 2 : 1;
  return units >= 4 && units <= 6 && IsNumber(text);
}

void WipeSecret(CString& text) {
  if (text.IsEmpty()) return;
  int n = text.GetLength();
  // The characters are overwritten before the string is emptied, since emptying alone may leave
  // them in memory. Unlike a plain memset, explicit_bzero is not dropped by the optimiser. The
  // size is in bytes, hence the factor.
  explicit_bzero(text.GetBuffer(n), static_cast<size_t>(n) * sizeof(wchar_t));
  text.Empty();
}

INT_PTR RunSpacePrivateLoginDlg(HWND owner, CString* password) {
  return RunPassDlg<CSpacePrivateLoginDlg>(owner, [](CSpacePrivateLoginDlg&) {},
                                           [&](CSpacePrivateLoginDlg& d, INT_PTR code) {
                                             Hand(password, d.m_password, code == IDOK);
                                           });
}

INT_PTR RunSpaceInputPassDlg(HWND owner, CString* password) {
  return RunPassDlg<CSpaceInputPassDlg>(owner, [](CSpaceInputPassDlg&) {}, [&](CSpaceInputPassDlg& d, INT_PTR code) {
    Hand(password, d.m_password, code == IDOK);
  });
}

INT_PTR RunSpaceModPassDlg(HWND owner, CString* oldPassword, CString* newPassword) {
  return RunPassDlg<CSpaceModPassDlg>(owner, [](CSpaceModPassDlg&) {}, [&](CSpaceModPassDlg& d, INT_PTR code) {
    Hand(oldPassword, d.m_oldPassword, code == IDOK);
    Hand(newPassword, d.m_newPassword, code == IDOK);
  });
}

INT_PTR RunSpaceForgetPassDlg(HWND owner, const CString& email, CString* newPassword, CString* code) {
  // The address is set before DoModal because OnInitDialog shows it.
  return RunPassDlg<CSpaceForgetPassDlg>(owner, [&](CSpaceForgetPassDlg& d) { d.m_email = email; },
                                         [&](CSpaceForgetPassDlg& d, INT_PTR result) {
                                           Hand(newPassword, d.m_newPassword, result == IDOK);
                                           Hand(code, d.m_code, result == IDOK);
                                         });
}

// ---- the shared part ----

bool CSpacePassDlgBase::ReadEdit(const wchar_t* name, CString& out) const {
  SWindow* edit = FindChildByName(name);
  if (!edit) return false;
  out = edit->GetWindowText();
  return true;
}

void CSpacePassDlgBase::SetCue(const wchar_t* name, const wchar_t* cue) {
  if (SWindow* edit = FindChildByName(name)) edit->SetAttribute(L"cueText", cue);
}

void CSpacePassDlgBase::ShowWrongPassword() {
  ShowMessageBox(m_hWnd, CurrentPasswordText(), TipsCaption(), MB_OK | MB_ICONEXCLAMATION);
}

void CSpacePassDlgBase::ShowMismatch() {
  ShowMessageBox(m_hWnd, MismatchText(), TipsCaption(), MB_OK | MB_ICONINFORMATION);
}

// It shows the message itself, so a caller only has to leave the dialog open when the result is
// false.
bool CSpacePassDlgBase::CheckPassword(const CString& password) {
  if (IsPrivateSpacePassword(password)) return true;
  ShowWrongPassword();
  return false;
}

void CSpacePassDlgBase::OnDestroy() {
  // The edits still exist at this point, so their text can be replaced. The message is then passed
  // on for the normal clean-up.
  for (const wchar_t* name : kEdits)
    if (SWindow* edit = FindChildByName(name)) edit->SetWindowTextW(L"");
  SetMsgHandled(FALSE);
}

// ---- unlock ----

BOOL CSpacePrivateLoginDlg::OnInitDialog(HWND, LPARAM) {
  SetCue(L"input_pass", CurrentPasswordText());
  if (SWindow* edit = FindChildByName(L"input_pass")) edit->SetFocus();
  return 0;
}

void CSpacePrivateLoginDlg::OnOK() {
  CString typed;
  if (!ReadEdit(L"input_pass", typed)) {
    ShowWrongPassword();
    return;
  }
  // A refused password leaves the dialog open with the edit as typed. The local copy is wiped
  // either way.
  if (CheckPassword(typed)) {
    m_password = typed;
    EndDialog(IDOK);
  }
  WipeSecret(typed);
}

// This and the next handler end the dialog with their own codes and check nothing. Since these are
// not IDOK, the caller gets an empty password and chooses the next dialog by the code.
void CSpacePrivateLoginDlg::OnBtnModPass() { EndDialog(kChangePassword); }

void CSpacePrivateLoginDlg::OnBtnForgetPass() { EndDialog(kForgotPassword); }

// ---- first password ----

BOOL CSpaceInputPassDlg::OnInitDialog(HWND, LPARAM) {
  SetCue(L"input_pass", NewPasswordCue());
  SetCue(L"input_pass2", ConfirmPasswordCue());
  if (SWindow* edit = FindChildByName(L"input_pass")) edit->SetFocus();
  return 0;
}

void CSpaceInputPassDlg::OnOK() {
  CString first, second;
  // Equality is tested before the format: 1234 and 1235 give the mismatch text, while 12 typed
  // twice gets past that and is refused by CheckPassword. One check of the first entry covers
  // both.
  if (!ReadEdit(L"input_pass", first) || !ReadEdit(L"input_pass2", second)) ShowWrongPassword();
  else if (first.str() != second.str()) ShowMismatch();
  else if (CheckPassword(first)) {
    m_password = first;
    EndDialog(IDOK);
  }
  WipeSecret(first);
  WipeSecret(second);
}

// ---- change ----

BOOL CSpaceModPassDlg::OnInitDialog(HWND, LPARAM) {
  SetCue(L"old_pass", CurrentPasswordText());
  SetCue(L"new_pass", NewPasswordCue());
  SetCue(L"new_pass2", ConfirmPasswordCue());
  if (SWindow* edit = FindChildByName(L"old_pass")) edit->SetFocus();
  return 0;
}

void CSpaceModPassDlg::OnOK() {
  CString old, first, second;
  if (!ReadEdit(L"old_pass", old) || !ReadEdit(L"new_pass", first) || !ReadEdit(L"new_pass2", second))
    ShowWrongPassword();
  else if (first.str() != second.str()) ShowMismatch();
  else if (CheckPassword(first)) {
    // The old password is handed on as typed, and only the new one goes through CheckPassword.
    m_oldPassword = old;
    m_newPassword = first;
    EndDialog(IDOK);
  }
  WipeSecret(old);
  WipeSecret(first);
  WipeSecret(second);
}

// ---- forgot ----

void CSpaceForgetPassDlg::SetEmail(const CString& email) {
  m_email = email;
  if (SWindow* text = FindChildByName(L"email")) text->SetWindowTextW(m_email);
}

BOOL CSpaceForgetPassDlg::OnInitDialog(HWND, LPARAM) {
  SetCue(L"verify_code", VerifyCodeCue());
  SetCue(L"pass", NewPasswordCue());
  SetCue(L"pass2", ConfirmPasswordCue());
  SetEmail(m_email);
  if (SWindow* edit = FindChildByName(L"verify_code")) edit->SetFocus();
  return 0;
}

void CSpaceForgetPassDlg::OnOK() {
  CString first, second, code;
  // If a password edit is missing, the click does nothing and shows no message, unlike in the
  // other dialogs.
  if (!ReadEdit(L"pass", first) || !ReadEdit(L"pass2", second)) return;
  ReadEdit(L"verify_code", code);  // empty without the edit
  // An empty code is refused with the same message as two different passwords. Whether the code is
  // right is not tested here, and it goes to the caller as typed.
  if (first.str() != second.str() || code.IsEmpty()) ShowMismatch();
  else if (CheckPassword(first)) {
    m_newPassword = first;
    m_code = code;
    EndDialog(IDOK);
  }
  WipeSecret(first);
  WipeSecret(second);
  WipeSecret(code);
}
