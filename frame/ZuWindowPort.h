// The device code's window port (src/ZuNotify.h) over the window registry.
//
// The device-communication library has no toolkit; start-up installs this
// port so that its notifications reach the windows through CZuWndMgr and
// SendMessageW.  Each window kind is looked up by a getter that returns the
// registered window as its host (null when its slot is empty).  The login
// window's getter is built in; a window class registers its kind's getter
// where its complete type is known (its own .cpp), for example
//   ZuWindowPortSetHost(ZU_WND_MAIN, [] { return static_cast<SOUI::SHostWnd*>(
//       CZuWndMgr::GetInstance()->GetMainDlg()); });
// A kind without a getter counts as not registered.
#pragma once

#include "ZuNotify.h"
#include "soui.h"

using ZuHostGetter = SOUI::SHostWnd* (*)();

// UI thread, before the windows' workers send.
void ZuWindowPortSetHost(ZuWnd kind, ZuHostGetter getter);
// Installs the port (idempotent).
void InstallZuWindowPort();
