// Shared pieces of the login-road tests: a private home with the program's
// resources on offscreen windows, a modal hook that answers message boxes
// (recording their texts) and hands scan-code dialogs to the test, and a
// recorder of the requests the windows send.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "soui.h"

class CLoginDlg;
class CDevicesListDlg;

namespace logintest {

// Sets HOME and the data paths into a fresh folder, starts the application
// on the program's uires in English and installs the window port.
void StartEnvironment();
void StopEnvironment();

// StartEnvironment / StopEnvironment as a GoogleTest environment.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override { StartEnvironment(); }
  void TearDown() override { StopEnvironment(); }
};

// A login window as start-up makes it (created, WM_INITDIALOG, shown);
// null when it cannot be built.
std::unique_ptr<CLoginDlg> NewLoginWindow();

struct ShownBox {
  std::wstring text, caption;
};

// While it lives: every message box is recorded and answered with the next
// answer of `answers` (IDOK when none is left); any other dialog goes to
// `onDialog` (which must end it), or is cancelled.
class DialogScript {
 public:
  explicit DialogScript(std::vector<int> answers = {});
  ~DialogScript();
  std::function<void(SOUI::SHostDialog&)> onDialog;
  std::vector<ShownBox> boxes;

 private:
  std::vector<int> answers_;
};

// The requests the windows build (builder name and text), instead of
// sending them.
class RequestLog {
 public:
  RequestLog();
  ~RequestLog();
  std::vector<std::string> Builders();
  static void Sink(const char* builder, const char* text);
};

// Saves the window's picture as NAME under the build's tests/login_png.
void SavePng(SOUI::SHostWnd* host, const char* name);

// The text of the information-code dialog the device list shows for a row
// (its menu command), the dialog then cancelled.
std::wstring InfoCodeText(CDevicesListDlg& list, int row);

// The status texts of the device list's rows.
std::vector<std::wstring> Statuses(CDevicesListDlg& list);
// Clicks a row of the device list as the user does; false when it is not shown.
bool ClickRow(CDevicesListDlg& list, int row);
// The status of row 0 in each UI language, in the order Simplified Chinese,
// Traditional Chinese, Vietnamese, English (the language left set).
std::vector<std::wstring> StatusInEachLanguage(CLoginDlg& login, CDevicesListDlg& list);

// Answers a scan-code dialog with a phone: once the QR code is shown its
// picture is saved to `png`, `phone` runs on its own thread with that path
// (what it prints goes to *said), and the dialog is pumped until `until`
// holds after the phone is done (default: the dialog has closed); a dialog
// still open then is cancelled.
void AnswerWithPhone(SOUI::SHostDialog& d, const std::string& png,
                     const std::function<std::string(const std::string& png)>& phone, std::string* said,
                     std::function<bool()> until = nullptr);

// Fills the LAN set-up dialog's fields and clicks its OK.
void SubmitSetup(SOUI::SHostDialog& d, const wchar_t* name, const wchar_t* admin, const wchar_t* user = L"",
                 const wchar_t* password = L"", const wchar_t* email = L"");

// The text of a child, or "".
std::wstring TextOf(SOUI::SWindow* root, const wchar_t* name);
void SetText(SOUI::SWindow* root, const wchar_t* name, const wchar_t* text);

}  // namespace logintest
