/*
 * Takes one set-up of a new box through stages linked by window messages. OnConfigureDevice fills
 * m_record and starts the server and the probe, OnAnswerPosted checks the box's answer and hands
 * the request to a worker, and OnRequestDone reads the result and stores the device. m_record
 * carries the typed input through all of them, and m_run ties an answer to the server run this
 * dialog started.
 */
#include "LoginSettingDlg.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <thread>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "LanRouting.h"
#include "Log.h"
#include "LoginTexts.h"
#include "MessageBox.h"
#include "SetupServers.h"
#include "Utils.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

constexpr const char* kTag = "CLoginSettingDlg";
constexpr int kSetupPort = 10001;
// Limits two separate waits: the server's run for the box's answer and the later request to the
// box.
constexpr int kSetupSeconds = 10;
constexpr int kProbePort = 8877;

// The array reference keeps sizeof at 256 instead of a pointer's size. The limit counts converted
// bytes, not characters: of 300 bytes the first 255 are kept, and the last byte stays zero.
void CopyCut(char (&field)[256], const CString& text) {
  CStringA utf8 = CStringWToChar(text, 1);
  memset(field, 0, sizeof field);
  strncpy(field, utf8.GetString(), sizeof field - 1);
}

SHostWnd* SetupHost() { return CZuWndMgr::GetInstance()->GetLoginSettingDlg(); }

}  // namespace

CLoginSettingDlg::CLoginSettingDlg() : SHostDialog(L"LAYOUT:XML_LOGIN_SETTING") {
  memset(&m_record, 0, sizeof m_record);
  ZuWindowPortSetHost(ZU_WND_LAN_SETUP, SetupHost);
}

// m_run is still -1 here when no set-up was started. The record is cleared because it holds both
// passwords.
CLoginSettingDlg::~CLoginSettingDlg() {
  zunet_stop_ssl_server(m_run);
  memset(&m_record, 0, sizeof m_record);
}

bool CLoginSettingDlg::Ui2Val(DeviceRecord* r) {
  // A control missing from the layout reads as empty text, so the checks below treat it like a
  // field left blank.
  auto text = [this](const wchar_t* name) {
    SWindow* w = FindChildByName(name);
    return w ? CString(w->GetWindowText().GetString()) : CString();
  };
  CopyCut(r->deviceName, text(L"edit_setting_device_name"));
  CopyCut(r->user, text(L"edit_setting_username"));
  CopyCut(r->password, text(L"edit_setting_password"));
  CopyCut(r->email, text(L"edit_setting_email"));
  // The record's spare field carries the administrator password; OnAnswerPosted passes it on from
  // there.
  CopyCut(r->spare, text(L"edit_setting_admin_password"));
  if (!r->deviceName[0] || !r->spare[0]) {
    ShowMessageBox(m_hWnd, L"请输入设备名称和管理员密码！", nullptr, 16);
    return false;
  }
  // The user account is optional, but a typed name needs a password and an e-mail of at least 3
  // bytes: "a@" is refused, "a@b" passes.
  if (r->user[0] && (!r->password[0] || strlen(r->email) <= 2)) {
    ShowMessageBox(m_hWnd, L"请输入正确的用户参数！如果不创建用户，请设置用户名为空。", nullptr, 16);
    return false;
  }
  WriteLog(0, kTag, "device name=%s user=%s email=%s", r->deviceName, r->user, r->email);
  return true;
}

void CLoginSettingDlg::OnConfigureDevice() {
  DeviceRecord r;
  memset(&r, 0, sizeof r);
  if (!Ui2Val(&r)) return;
  SStringW text = L"配置设备：\n设备名称：";
  text += CharToCStringW(r.deviceName, 1).GetString();
  if (!r.user[0]) {
    text += L"\n\n不创建新用户！";
  } else {
    text += L"\n\n创建新用户：\n用户名：";
    text += CharToCStringW(r.user, 1).GetString();
    text += L"\n电子邮箱： ";
    text += CharToCStringW(r.email, 1).GetString();
  }
  text += L"\n\n请确保：\n1 请确保电脑和设备在同一局域网；\n2 新设备处于复位状态，系统灯闪烁；";
  // Declining closes the dialog, whereas incomplete input above leaves it open for correction.
  if (ShowMessageBox(m_hWnd, text, L"扫描局域网配置新设备", 33) != IDOK) {
    EndDialog(1);
    return;
  }
  m_record = r;
  memset(&r, 0, sizeof r);
  // The server starts before the probe goes out, so that a box answering at once finds it
  // listening. A second OK stores a new m_run, and messages of the earlier run are then ignored.
  zunet_start_ssl_server(kSetupPort, kSetupSeconds);
  m_run = zunet_server_run();
  // A broadcast to 255.255.255.255 leaves only by the default route: send it
  // from every local address.
  for (const CString& ip : GetLocalIpList())
    zucfgzova_broadcast_from(kProbePort, "Z-OVA?", CStringWToChar(ip, 0).GetString());
}

// Reads fixed positions: kind at 0, mac at 2 to 13, roomId at 15 to 22, address from 24 on.
// "0,abcdefghijkl,ABCDEFGH,host" gives Waiting, "abcdefghijkl", "ABCDEFGH" and "host". The
// separators at 1, 14 and 23 are skipped, not checked.
CLoginSettingDlg::BoxAnswer CLoginSettingDlg::ParseBoxAnswer(const std::string& d) {
  BoxAnswer a;
  if (d.empty()) return a;
  if (d[0] == '1') a.kind = BoxAnswer::Configured;
  else if (d[0] == '0') a.kind = BoxAnswer::Waiting;
  else return a;
  // substr throws when its start lies past the end, so a short answer yields empty parts instead:
  // 10 characters give 8 of mac and no roomId or address.
  auto part = [&d](size_t at, size_t n) { return at < d.size() ? d.substr(at, n) : std::string(); };
  a.mac = part(2, 12);
  a.roomId = part(15, 8);
  a.address = part(24, std::string::npos);
  return a;
}

LRESULT CLoginSettingDlg::OnSearchDeviceDone(UINT, WPARAM run, LPARAM) {
  // From the server's thread: copy, and go on from the UI thread's queue.
  if (static_cast<int>(run) != m_run) return 0;  // another dialog's server
  m_answer = zunet_get_server_reply();
  m_peer = zunet_get_server_peer();
  PostMessageW(kAnswerMsg, 0, 0);
  return 0;
}

LRESULT CLoginSettingDlg::OnAnswerPosted(UINT, WPARAM, LPARAM) {
  std::string text;
  // The swap empties m_answer, so a repeated message finds nothing to handle.
  text.swap(m_answer);
  if (text.empty()) return 0;  // the server ended without an answer
  char decoded[256] = {0};
  zunet_base64_decode(decoded, sizeof decoded, text.c_str(), text.size());
  BoxAnswer a = ParseBoxAnswer(decoded);
  if (a.kind == BoxAnswer::Configured) {
    ShowMessageBox(m_hWnd, Tr(LoginText::kConfiguredAlready), nullptr, 48);
    return 0;
  }
  // Only an answer naming the address it came from is the box's.
  if (a.kind != BoxAnswer::Waiting || a.address.empty() || a.address != m_peer) {
    if (a.kind == BoxAnswer::Waiting)
      WriteLog(1, kTag, "set-up answer names another address than its sender's: ignored");
    ShowMessageBox(m_hWnd, Tr(LoginText::kOtherAnswer), nullptr, 16);
    return 0;
  }
  strncpy(m_record.mac, a.mac.c_str(), sizeof m_record.mac - 1);
  strncpy(m_record.roomId, a.roomId.c_str(), sizeof m_record.roomId - 1);
  char request[4096];
  if (zup2p_if_json_device_config(m_record.deviceName, m_record.spare, m_record.user, m_record.password,
                                  m_record.email, request, sizeof request) != 0) {
    ShowMessageBox(m_hWnd, Tr(LoginText::kSetupFailed), nullptr, 16);
    return 0;
  }
  // The exchange takes up to 10 s: on a worker, its result posted back.
  auto pending = std::make_shared<Request>();
  // The dialog and the worker share ownership, so the worker can still write its result after the
  // dialog is gone. For the same reason the thread captures copies and the window handle, not
  // this.
  m_request = pending;
  HWND self = m_hWnd;
  std::string address = a.address, body = request;
  memset(request, 0, sizeof request);
  try {
    std::thread([pending, self, address, body]() mutable {
      char reply[256] = {0};
      // Both fields are written before the message is posted; OnRequestDone reads them only after
      // it. An empty reply counts as failure.
      pending->ok =
          zuutilcpp_boxRequest(address.c_str(), body.c_str(), kSetupSeconds, reply, sizeof reply) == 0 && reply[0] != 0;
      pending->reply = reply;
      std::fill(body.begin(), body.end(), '\0');
      ::PostMessageW(self, kRequestDoneMsg, 0, 0);
    }).detach();
  } catch (...) {
    // std::thread throws when no thread can be started; no message will follow then, so the
    // pending request is dropped here.
    m_request.reset();
    ShowMessageBox(m_hWnd, Tr(LoginText::kSetupFailed), nullptr, 16);
  }
  return 0;
}

LRESULT CLoginSettingDlg::OnRequestDone(UINT, WPARAM, LPARAM) {
  std::shared_ptr<Request> done = std::move(m_request);
  if (!done) return 0;
  if (!done->ok) {
    ShowMessageBox(m_hWnd, Tr(LoginText::kSetupFailed), nullptr, 16);
    return 0;
  }
  std::string status;
  if (cJSON* doc = cJSON_Parse(done->reply.c_str())) {
    cJSON* v = cJSON_GetObjectItemCaseSensitive(doc, "config_device");
    // valuestring belongs to doc, so it is copied before the delete. Invalid JSON leaves status
    // empty, which ends in the failure message.
    if (cJSON_IsString(v)) status = v->valuestring;
    cJSON_Delete(doc);
  }
  // "user_exists" counts as success too: it only adds a notice to the final text.
  if (status != "success" && status != "user_exists") {
    ShowMessageBox(m_hWnd, Tr(LoginText::kSetupFailed), nullptr, 16);
    return 0;
  }
  SStringW text = Tr(LoginText::kSetupDone);
  if (status == "user_exists") text += Tr(LoginText::kSetupUserExists);
  // Without a user name nothing is stored, and the dialog just shows the device's address.
  if (m_record.user[0]) {
    int stored = zunet_add_device(m_record.roomId, m_record.mac, m_record.deviceName, m_record.user,
                                  m_record.password, m_record.email);
    if (stored != 0) WriteLog(1, kTag, "the new device could not be saved (%d)", stored);
  }
  text += Tr(LoginText::kSetupAddress);
  text += CharToCStringW(m_record.mac, 1).GetString();
  ShowMessageBox(m_hWnd, text, nullptr, 48);
  return 0;
}
