// Long replies: the box leaves a reply too long for the tunnel in
// "nasmessage.txt", the window fetches it and hands its whole text to the
// reply router.  A real main window (offscreen, no box: requests go
// nowhere) receives the fetched file in the view it was asked for.  Byte 0
// picks the view, byte 1 whether the private space is unlocked; the rest is
// the file.  Whatever it holds, the window survives, the file is gone
// afterwards, and a private listing shows only names that stay inside the
// private folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "DeviceRegistry.h"
#include "FileListModel.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "WindowsFuzz.h"
#include "ZuCmd.h"

namespace {

// The views that ask for long replies, and two that never do.
const int kViews[] = {6, 7, 10, 12, 13, 14, 15, 16, 17, 5, 11};

CMainDlg* g_window = nullptr;
TransferId g_next = 1000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartWindows("vt-fuzz-longreply");
  SetTransferStarter([](const TransferRequest&) { return g_next++; });
  CMainDlg::s_exitProgram = [](int) {};
  zup2p_if_reset();
  zunet_clear_devices();
  zunet_add_device("ZV000001", "A1B2C3D4E5F6", "ZovaBox", "alice", "pw", "a@example.com");
  zunet_set_current_index(0);
  zup2p_if_set_idevice("ZV000001", "alice", "pw", "a@example.com");
  snprintf(g_storageRoot, sizeof g_storageRoot, "/sda1");
  g_window = new CMainDlg;
  if (!g_window->Create(nullptr, 0, 0, 0, 0)) abort();
  g_window->SendMessageW(WM_INITDIALOG, 0, 0);
  g_window->ShowWindow(SW_SHOWNORMAL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CMainDlg& w = *g_window;
  const int view = kViews[data[0] % (sizeof kViews / sizeof kViews[0])];
  w.m_currentViewType = view;
  w.m_bPrivateUnlocked = data[1] & 1;
  const std::string local = CMainDlg::LongReplyPath();
  std::filesystem::create_directories(std::filesystem::path(local).parent_path());
  fuzz::WriteFile(local, data + 2, size - 2);
  const TransferId id = g_next++;
  w.m_longReplyTransfer = id;
  w.m_longReplyView = view;
  w.m_longReplyPending = true;
  w.OnFileTransferStatus("nasmessage.txt", kXferStateDone, id);
  SOUI::test::Pump();
  if (std::filesystem::exists(local)) abort();  // a reply file is read once
  if (w.m_longReplyPending) abort();
  if (view >= 13 && view <= 17) {
    for (int i = 0; i < w.m_treeViewSpace.GetCount(); ++i) {
      std::optional<FileItem> row = w.m_treeViewSpace.GetItem(i);
      if (!row) continue;
      const CString& n = row->name;
      if (n.IsEmpty() || n == L"." || n == L".." || n.Find(L'/') >= 0 || n.Find(L'\\') >= 0) abort();
    }
  }
  return 0;
}
