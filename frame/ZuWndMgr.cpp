#include "ZuWndMgr.h"

#include <cstring>

CZuWndMgr* CZuWndMgr::GetInstance() {
  // Built on first use and never destroyed, so that worker threads still
  // running at process exit never meet a destroyed registry.
  static CZuWndMgr* instance = new CZuWndMgr();
  return instance;
}

char* CZuWndMgr::NewMessageText(const char* text) {
  size_t len = text ? std::strlen(text) : 0;
  size_t room = len + 1 > static_cast<size_t>(kMessageTextBuffer) ? len + 1 : kMessageTextBuffer;
  char* buf = new char[room];
  std::memset(buf, 0, room);
  if (len) std::memcpy(buf, text, len);
  return buf;
}

LRESULT CZuWndMgr::SendTextMessage(SOUI::SHostWnd* wnd, UINT msg, const char* text) {
  if (!wnd) return 0;
  char* buf = NewMessageText(text);
  bool delivered = false;
  LRESULT r = wnd->SendMessageDelivered(msg, reinterpret_cast<WPARAM>(buf), 0, &delivered);
  if (!delivered) delete[] buf;
  return r;
}
