// The texts the login road shows, in the four UI languages (GetLanguage:
// 1 Simplified Chinese, 2 English, 3 Traditional Chinese, any other
// Vietnamese).  Message texts are the system's own: spelled as they are.
#pragma once

struct LangText {
  const wchar_t* cn;
  const wchar_t* en;
  const wchar_t* tw;
  const wchar_t* vt;
};

// The text of the current UI language.
const wchar_t* Tr(const LangText& t);

namespace LoginText {
// Login window.
extern const LangText kTipsCaption;
extern const LangText kEmptyFields;
extern const LangText kBadMailbox;
extern const LangText kBadPassword;
// Device list.
extern const LangText kSwitchQuestion;
extern const LangText kDeleteCaption;
extern const LangText kDeleteRefused;
extern const LangText kLoginRefused;
extern const LangText kSaveFailed;
// Scan-code dialogs.
extern const LangText kScanHint;
extern const LangText kDeviceNameLabel;
extern const LangText kDeviceNameHint;
extern const LangText kEmptyReply;
extern const LangText kNotScanLogin;
extern const LangText kNoMacMessage;
extern const LangText kMissingField[6];
extern const LangText kBadAnswer;
extern const LangText kStoredBefore;
extern const LangText kStoredAfter;
extern const LangText kLoginMismatch;
// LAN set-up dialog.
extern const LangText kConfiguredAlready;
extern const LangText kOtherAnswer;
extern const LangText kSetupFailed;
extern const LangText kSetupDone;
extern const LangText kSetupUserExists;
extern const LangText kSetupAddress;
}  // namespace LoginText
