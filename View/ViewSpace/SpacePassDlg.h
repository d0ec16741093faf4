// The private space's password dialogs.  Each only collects and checks what
// the user types and ends with a result code; the main window sends the
// request and then wipes the texts it was given (WipeSecret).
//
//   CSpacePrivateLoginDlg  "LAYOUT:XML_DLG_SPACE_PRIVATE_LOGIN"  unlock: 1 with the
//                          password; 12 "mod_pass" (change); 13 "forget_pass" (forgot)
//   CSpaceInputPassDlg     "LAYOUT:XML_DLG_SPACE_INPUT_PASS"     first password, typed twice: 1
//   CSpaceModPassDlg       "LAYOUT:XML_DLG_SPACE_MOD_PASS"       old password, new one twice: 1
//   CSpaceForgetPassDlg    "LAYOUT:XML_DLG_SPACE_FORGET_PASS"    mailed code, new password twice: 1
//
// A password is 4 to 6 characters (UTF-16 units), all ASCII digits
// (IsPrivateSpacePassword).  A refused OK shows its message box ("Tips") and
// leaves the dialog open with the typed texts: a wrong length, non-digits or
// a missing edit show the "current password, 4-6 digit" warning; two new
// passwords that differ (and, in the forgot dialog, an empty code) the
// "does not match" information, before any length check.  The old password
// of the change dialog is passed on as typed, even empty: the box checks it.
// Every password edit masks its text.  The result members are written only
// for result 1; the dialogs never log, and wipe their members and clear
// their edits when they end.  Any other way out (Cancel, Esc, the close
// button) ends with IDCANCEL.
//
// UI thread only.
#pragma once

#include "SpaceDlgBase.h"

// 4 to 6 UTF-16 units, every one an ASCII digit.
bool IsPrivateSpacePassword(const CString& text);
// Overwrites the text's characters, then empties it.
void WipeSecret(CString& text);

// Runs the unlock dialog modally, owned by `owner`.  Returns 1 with
// `*password` set, or 12, 13, or the cancel code with `*password` empty.
INT_PTR RunSpacePrivateLoginDlg(HWND owner, CString* password);
// The first-password dialog: 1 with `*password`, else `*password` empty.
INT_PTR RunSpaceInputPassDlg(HWND owner, CString* password);
// The change dialog: 1 with both texts, else both empty.
INT_PTR RunSpaceModPassDlg(HWND owner, CString* oldPassword, CString* newPassword);
// The forgot dialog showing `email` as where the code went: 1 with both
// texts, else both empty.  A caller that must update the address while the
// dialog is open uses CSpaceForgetPassDlg itself (SetEmail).
INT_PTR RunSpaceForgetPassDlg(HWND owner, const CString& email, CString* newPassword, CString* code);

// What the four share: edits, cue texts, the password check and its boxes.
class CSpacePassDlgBase : public CEnterOkDialog {
 public:
  explicit CSpacePassDlgBase(const wchar_t* resId) : CEnterOkDialog(resId) {}

 protected:
  // The edit's text into `out`; false when the layout has no such edit.
  bool ReadEdit(const wchar_t* name, CString& out) const;
  void SetCue(const wchar_t* name, const wchar_t* cue);
  // The "current password, 4-6 digit" warning and the "does not match" box.
  void ShowWrongPassword();
  void ShowMismatch();
  // True when `password` passes; otherwise the warning has been shown.
  bool CheckPassword(const CString& password);
  // Empties every edit of the dialog (on WM_DESTROY).
  void OnDestroy();

  BEGIN_MSG_MAP_EX(CSpacePassDlgBase)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(CEnterOkDialog)
  END_MSG_MAP()
};

class CSpacePrivateLoginDlg : public CSpacePassDlgBase {
 public:
  static constexpr INT_PTR kChangePassword = 12;
  static constexpr INT_PTR kForgotPassword = 13;
  CSpacePrivateLoginDlg() : CSpacePassDlgBase(L"LAYOUT:XML_DLG_SPACE_PRIVATE_LOGIN") {}
  ~CSpacePrivateLoginDlg() override { WipeSecret(m_password); }

  CString m_password;  // after result 1

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam) override;
  void OnOK() override;
  void OnBtnModPass();
  void OnBtnForgetPass();

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"mod_pass", OnBtnModPass)
    EVENT_NAME_COMMAND(L"forget_pass", OnBtnForgetPass)
    CHAIN_EVENT_MAP(CSpacePassDlgBase)
  EVENT_MAP_END()
};

class CSpaceInputPassDlg : public CSpacePassDlgBase {
 public:
  CSpaceInputPassDlg() : CSpacePassDlgBase(L"LAYOUT:XML_DLG_SPACE_INPUT_PASS") {}
  ~CSpaceInputPassDlg() override { WipeSecret(m_password); }

  CString m_password;  // after result 1

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam) override;
  void OnOK() override;
};

class CSpaceModPassDlg : public CSpacePassDlgBase {
 public:
  CSpaceModPassDlg() : CSpacePassDlgBase(L"LAYOUT:XML_DLG_SPACE_MOD_PASS") {}
  ~CSpaceModPassDlg() override {
    WipeSecret(m_oldPassword);
    WipeSecret(m_newPassword);
  }

  CString m_oldPassword;  // after result 1, as typed
  CString m_newPassword;

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam) override;
  void OnOK() override;
};

class CSpaceForgetPassDlg : public CSpacePassDlgBase {
 public:
  CSpaceForgetPassDlg() : CSpacePassDlgBase(L"LAYOUT:XML_DLG_SPACE_FORGET_PASS") {}
  ~CSpaceForgetPassDlg() override {
    WipeSecret(m_newPassword);
    WipeSecret(m_code);
  }

  // Where the code was mailed, shown in "email": set before DoModal, or
  // while the dialog is open with SetEmail (the box's answer may arrive
  // after the dialog opened).
  CString m_email;
  void SetEmail(const CString& email);

  CString m_newPassword;  // after result 1
  CString m_code;         // the verification code, after result 1

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam) override;
  void OnOK() override;
};
