/*
 * Keeps the FTP and Samba switches and passwords in step with the box. OnBtnApply checks the
 * passwords, remembers the values it asks for, sends them and marks the apply as pending.
 * OnReceiveFtpSambaParam compares later replies with those values, ends the pending state and
 * fills the controls. Its result message is stored by Notify and shown from a timer on the page's
 * own element, PageRoot.
 */
#include "FtpSambaSettings.h"

#include <cJSON.h>

#include <pugixml.hpp>

#include "DataPaths.h"
#include "Log.h"
#include "MessageBox.h"
#include "Settings.h"
#include "UiTexts.h"
#include "Validators.h"
#include "ZuCmd.h"

using namespace SOUI;

// The apply request's builder (src/DeviceRequests.h, which cannot be included
// beside frame/Validators.h while both headers define DirEntryStrings).
void zuutilcpp_jsonStringFTPSAMBA_Switch(const char* ftpOn, const char* ftpPassword, const char* sambaOn,
                                         const char* sambaPassword);

namespace {

const char kTag[] = "CFtpSambaSettings";
constexpr int kMinPassword = 6;
constexpr int kMaxPassword = 255;  // bytes of UTF-8 the request carries
constexpr char kNoticeTimer = 1;

const wchar_t kFontChosen[] = L"underline:1,bold:1,adding:-1";
const wchar_t kFontOther[] = L"bold:1,adding:-1";

// The reply's name for the FTP password comes from the settings, with "ftp_passwd" as the default.
std::string FtpPasswordKey() { return GetSetting("device", "ftp_password_key", "ftp_passwd"); }

// The string member `key` of `obj`; false when it is missing or not a text.
bool Member(const cJSON* obj, const char* key, std::string* out) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
  // A JSON number or true is refused as well, so a switch sent as 1 instead of "1" makes the whole
  // reply unusable. `out` is then left as it was.
  if (!cJSON_IsString(item) || !item->valuestring) return false;
  *out = item->valuestring;
  return true;
}

}  // namespace

// The page's own element: the parent of its controls, and the timer on which
// a notice waits until the message that produced it has returned.
class CFtpSambaSettings::PageRoot : public SWindow {
 public:
  explicit PageRoot(CFtpSambaSettings* page) : page_(page) {}
  // Window and page can end in either order. A window that goes first clears the page's pointer
  // here; a page that goes first calls Detach, so page_ is not used afterwards.
  ~PageRoot() override {
    if (page_ && page_->m_root == this) page_->m_root = nullptr;
  }
  void Detach() { page_ = nullptr; }

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    if (uMsg == WM_TIMER && wParam == static_cast<WPARAM>(kNoticeTimer)) {
      // Killed before the notice is shown, so one Notify gives one tick.
      KillTimer(kNoticeTimer);
      if (page_) page_->ShowPendingNotice();
      lResult = 0;
      return TRUE;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  }

 private:
  CFtpSambaSettings* page_;
};

CFtpSambaSettings::~CFtpSambaSettings() {
  if (m_root) m_root->Detach();
}

bool CFtpSambaSettings::BuildPage(SWindow* parent) {
  // An existing element counts as built, also the hidden one from EnsureRoot, so this has to run
  // before the first notice.
  if (!parent || m_root) return m_root != nullptr;
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  // Nothing has been created yet when this fails, so m_root stays null and a later call can try
  // again.
  if (!app || !app->LoadXmlDocment(doc, L"LAYOUT:XML_PAGE_FTPSAMBA")) {
    WriteLog(1, kTag, "the page's layout is missing");
    return false;
  }
  pugi::xml_node root = doc.child("SOUI").child("root");
  m_root = new PageRoot(this);
  m_root->SetName(L"ftpsamba_page");
  parent->InsertChild(m_root);
  m_root->InitFromXml(&root);
  parent->UpdateChildrenPosition();
  return true;
}

// Null only when there is neither an element nor an owner to put one in.
CFtpSambaSettings::PageRoot* CFtpSambaSettings::EnsureRoot() {
  // A page whose controls came from elsewhere still needs its timer element.
  if (!m_root && m_owner) {
    m_root = new PageRoot(this);
    m_root->SetName(L"ftpsamba_page");
    m_root->SetVisible(FALSE);
    m_owner->InsertChild(m_root);
  }
  return m_root;
}

void CFtpSambaSettings::SetMainDlg(SHostWnd* owner) { m_owner = owner; }

// Null for a missing owner or control. The callers test for it, so a layout without some control
// just skips that step.
SWindow* CFtpSambaSettings::Find(const wchar_t* name) const {
  return m_owner ? m_owner->FindChildByName(name) : nullptr;
}

void CFtpSambaSettings::SetText(const wchar_t* name, const CString& text) const {
  if (SWindow* w = Find(name)) w->SetWindowTextW(text);
}

void CFtpSambaSettings::SetSwitchSkin(const wchar_t* name, int on) const {
  if (SWindow* w = Find(name)) w->SetAttribute(L"skin", on ? L"skin_tool_switch_on" : L"skin_tool_switch_off");
}

// ShowPane fills only the account label of the pane it is asked for, so the two calls fill both.
// The later one decides the view: the Samba button is underlined and the FTP pane hidden.
void CFtpSambaSettings::SelectFileTab() {
  if (!m_owner) return;
  if (STabCtrl* tab = m_owner->FindChildByName2<STabCtrl>(L"tab_file")) tab->SetCurSel(1);
  ShowFtpTab();
  ShowSambaTab();
}

void CFtpSambaSettings::ShowFtpTab() { ShowPane(true); }

void CFtpSambaSettings::ShowSambaTab() { ShowPane(false); }

void CFtpSambaSettings::ShowPane(bool ftp) {
  if (!m_owner) return;
  if (SWindow* b = Find(L"btn_tool_ftp")) b->SetAttribute(L"font", ftp ? kFontChosen : kFontOther);
  if (SWindow* b = Find(L"btn_tool_smaba")) b->SetAttribute(L"font", ftp ? kFontOther : kFontChosen);
  // The FTP pane lies over the Samba pane: both are shown for FTP.
  if (SWindow* w = Find(L"window_navi_ftp")) w->SetVisible(ftp ? TRUE : FALSE, TRUE);
  if (SWindow* w = Find(L"window_navi_sambaftp")) w->SetVisible(TRUE, TRUE);
  SetText(ftp ? L"txt_tool_ftp_account" : L"txt_tool_smaba_account", CharToCStringW(zup2p_if_user().c_str(), 1));
}

// Changes only the page's own state; the box hears of it with the next OnBtnApply. Without the
// button the flag stays as it was.
void CFtpSambaSettings::ToggleFtpSwitch() {
  if (!m_owner || !Find(L"btn_ftp_switch")) return;
  SetSwitchSkin(L"btn_ftp_switch", !m_ftpEnabled);
  m_ftpEnabled = !m_ftpEnabled;
}

void CFtpSambaSettings::ToggleSambaSwitch() {
  if (!m_owner || !Find(L"btn_smaba_switch")) return;
  SetSwitchSkin(L"btn_smaba_switch", !m_sambaEnabled);
  m_sambaEnabled = !m_sambaEnabled;
}

bool CFtpSambaSettings::OnBtnApply() {
  if (!m_owner) return false;
  struct Check {
    const wchar_t* edit;
    const wchar_t* tooShort;
    const wchar_t* notAlnum;
    CString value;
  } checks[2] = {
      {L"edit_tool_ftp_password",
       ByLanguage(L"FTP密码长度不能小于6！", L"FTP password length cannot be less than 6!", L"FTP密碼長度不能小於6！",
                  L"Độ dài mật khẩu FTP không được nhỏ hơn 6!"),
       ByLanguage(L"FTP密码包含大小写字母或数字！", L"FTP password contains uppercase and lowercase letters or numbers!",
                  L"FTP密碼包含大小寫字母或數字！", L"Mật khẩu FTP chứa chữ hoa và chữ thường hoặc số!"),
       CString()},
      {L"edit_tool_smaba_password",
       ByLanguage(L"SAMBA密码长度不能小于6！", L"SAMBA password length cannot be less than 6!", L"SAMBA密碼長度不能小於6！",
                  L"Độ dài mật khẩu SAMBA không được nhỏ hơn 6!"),
       ByLanguage(L"SAMBA密码包含大小写字母或数字！",
                  L"SAMBA password contains uppercase and lowercase letters or numbers!",
                  L"SAMBA密碼包含大小寫字母或數字！",
                  L"Mật khẩu SAMBA chứa các chữ cái hoặc chữ số viết hoa và viết thường!"),
       CString()},
  };
  for (Check& c : checks) {
    // A missing edit control leaves the value empty, which the length check below refuses.
    if (SWindow* edit = Find(c.edit)) c.value = edit->GetWindowText(TRUE);
    // Both passwords are checked even when their service is switched off, FTP first. The first
    // failure returns before any pane, flag or remembered value has changed.
    if (c.value.GetLength() < kMinPassword) {
      ShowMessageBox(m_owner->GetHwnd(), c.tooShort, TipsCaption(), 48);
      return false;
    }
    if (c.value.GetLength() > kMaxPassword) {
      ShowMessageBox(m_owner->GetHwnd(), Translated(L"The password may have at most 255 characters."),
                     TipsCaption(), 48);
      return false;
    }
    if (!IsAlphaNumeric(c.value)) {
      ShowMessageBox(m_owner->GetHwnd(), c.notAlnum, TipsCaption(), 48);
      return false;
    }
  }
  if (SWindow* w = Find(L"window_navi_wait")) w->SetVisible(TRUE, TRUE);
  if (SWindow* w = Find(L"window_navi_ftp")) w->SetVisible(FALSE, TRUE);
  if (SWindow* w = Find(L"window_navi_sambaftp")) w->SetVisible(FALSE, TRUE);
  // Kept as the texts "1" and "0", the form in which the reply gives them, so that the two can be
  // compared directly.
  m_askedFtpOn = m_ftpEnabled ? "1" : "0";
  m_askedSambaOn = m_sambaEnabled ? "1" : "0";
  m_askedFtpPassword = CStringWToChar(checks[0].value, 1).GetString();
  m_askedSambaPassword = CStringWToChar(checks[1].value, 1).GetString();
  zuutilcpp_jsonStringFTPSAMBA_Switch(m_askedFtpOn.c_str(), m_askedFtpPassword.c_str(), m_askedSambaOn.c_str(),
                                      m_askedSambaPassword.c_str());
  // The two flags end separately. The first reply not left aside clears m_setPending, while
  // m_beforeStatusAsked lasts until OnStatusAsked or sign-out, so late replies are still filtered
  // after a confirmation.
  m_setPending = 1;
  m_beforeStatusAsked = true;
  return true;
}

void CFtpSambaSettings::OnStatusAsked() { m_beforeStatusAsked = false; }

void CFtpSambaSettings::OnReceiveFtpSambaParam(const char* text) {
  // Read the reply whole first: a failed or garbled one changes no value of
  // the page, so that the next apply never sends what it did not show.
  struct Values {
    std::string status, ftpOn, ftpPassword, sambaOn, sambaPassword, ip;
  } v;
  bool usable = false;
  if (text && text[0]) {
    cJSON* doc = cJSON_Parse(text);
    if (cJSON_IsObject(doc)) {
      std::string key = FtpPasswordKey();
      // The tests stop at the first one that fails. All four values must be there as texts, and a
      // status of "fail" refuses the reply even if they are.
      usable = Member(doc, "hdd_status", &v.status) && v.status != "fail" && Member(doc, "ftp_enabled", &v.ftpOn) &&
               Member(doc, "samba_enabled", &v.sambaOn) && Member(doc, key.c_str(), &v.ftpPassword) &&
               Member(doc, "samba_passwd", &v.sambaPassword);
      Member(doc, "ip_addr", &v.ip);
    }
    cJSON_Delete(doc);
  }
  if (!usable && text && text[0]) WriteLog(1, kTag, "status reply not taken (failed or incomplete)");

  bool confirmed = usable && v.ftpOn == m_askedFtpOn && v.sambaOn == m_askedSambaOn &&
                   v.ftpPassword == m_askedFtpPassword && v.sambaPassword == m_askedSambaPassword;
  // An unusable reply does not stop here. It goes on and ends a pending apply as not confirmed, as
  // does a null or empty text.
  if (usable && !confirmed && m_beforeStatusAsked) {
    // Other values before the status asked after the apply: the answer to
    // an earlier question, older than the apply.
    WriteLog(2, kTag, "a status reply asked before the apply is left aside");
    return;
  }
  if (m_setPending) {
    // Cleared at once, so one apply gives one notice; later replies only refresh the page.
    m_setPending = 0;
    if (m_owner) {
      if (confirmed) {
        Notify(ByLanguage(L"配置成功！\n\n", L"Configuration successful!\n\n", L"設定成功！\n\n",
                          L"Cấu hình thành công! \n\n"),
               64);
      } else {
        Notify(Translated(L"The box did not confirm the FTP and Samba settings."), 48);
      }
      if (SWindow* w = Find(L"window_navi_wait")) w->SetVisible(FALSE, TRUE);
      // The apply hid both panes, so they are shown again here, on the FTP side whichever button
      // was used.
      ShowFtpTab();
    }
  }
  if (!usable) return;

  SetText(L"edit_tool_smaba_password", CharToCStringW(v.sambaPassword.c_str(), 0));
  SetText(L"edit_tool_ftp_password", CharToCStringW(v.ftpPassword.c_str(), 0));
  CString ip = CharToCStringW(v.ip.c_str(), 0);
  SetText(L"txt_tool_ftp_lan", CString(L"ftp://") + ip);
  SetText(L"txt_tool_smaba_lan", CString(L"\\\\") + ip);
  // Only the exact text "1" means on; "0", an empty text or anything else means off. The flags are
  // updated even without an owner, when the controls are skipped.
  m_sambaEnabled = v.sambaOn == "1" ? 1 : 0;
  m_ftpEnabled = v.ftpOn == "1" ? 1 : 0;
  SetSwitchSkin(L"btn_smaba_switch", m_sambaEnabled);
  SetSwitchSkin(L"btn_ftp_switch", m_ftpEnabled);
}

// Holds one notice: a second one before the tick replaces the first.
void CFtpSambaSettings::Notify(const CString& text, unsigned type) {
  m_notice = text;
  m_noticeType = type;
  if (PageRoot* root = EnsureRoot()) root->SetTimer(kNoticeTimer, 0);
}

void CFtpSambaSettings::ShowPendingNotice() {
  if (m_notice.IsEmpty()) return;
  CString text = m_notice;
  unsigned type = m_noticeType;
  // Taken out before the box opens, so that another call finds nothing to show and a notice set in
  // the meantime is not wiped. Without an owner the notice is dropped.
  m_notice.Empty();
  if (m_owner) ShowMessageBox(m_owner->GetHwnd(), text, type == 48 ? TipsCaption() : nullptr, type);
}

void CFtpSambaSettings::OnSignOut() {
  // State and notice are reset before the owner is tested, so an apply can't stay pending when
  // there is no window.
  m_setPending = 0;
  m_beforeStatusAsked = false;
  m_notice.Empty();
  if (m_root) m_root->KillTimer(kNoticeTimer);
  if (!m_owner) return;
  // Otherwise the status question of the last apply could still go out after the sign-out.
  m_owner->KillTimer(kStatusTimerId);
  if (SWindow* w = Find(L"window_navi_wait")) w->SetVisible(FALSE, TRUE);
  // An apply without an answer leaves both panes hidden, so both are shown again for the next
  // sign-in.
  if (SWindow* w = Find(L"window_navi_ftp")) w->SetVisible(TRUE, TRUE);
  if (SWindow* w = Find(L"window_navi_sambaftp")) w->SetVisible(TRUE, TRUE);
}
