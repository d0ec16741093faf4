// The video and music player, its video surface and the real-window handler.
#include "VideoPlayDlg.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "FileKind.h"
#include "LanRouting.h"
#include "Log.h"
#include "MessageBox.h"
#include "Utils.h"
#include "VideoEngine.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

const char* kTag = "CVideoPlayDlg";

// The user texts by UI language (1 Simplified Chinese, 2 English, 3
// Traditional Chinese, any other Vietnamese).
struct PlayerTexts {
  const wchar_t* titlePrefix;
  const wchar_t* nextCaption;
  const wchar_t* previousCaption;
  const wchar_t* replayText;
  const wchar_t* tipsCaption;
  const wchar_t* cannotPlay;
};

// Texts() picks an entry as language minus one and takes the last one for everything else, so the
// order of the four entries must match its switch.
const PlayerTexts kTexts[4] = {
    {L"播放：", L"打开下一个文件", L"打开上一个文件", L"播放完成，是否重新播放？", L"提示",
     L"无法播放此文件："},
    {L"Play:", L"Open the next file", L"Open the previous file", L"Play finished, do you want to play again?",
     L"Tips", L"This file cannot be played: "},
    {L"播放：", L"打開下一個文件", L"打開上一個文件", L"播放完成，是否重新播放？", L"提示",
     L"無法播放此文件："},
    {L"Phát:", L"Mở tệp tiếp theo", L"Mở tệp trước", L"Chơi xong, bạn có muốn phát lại không?", L"Mẹo",
     L"Không thể phát tệp này: "},
};

// The language is asked for at each call, so a text fetched later follows the language set by
// then. The pointers lead to string literals and stay valid after the call.
const PlayerTexts& Texts() {
  switch (GetLanguage()) {
    case 1: return kTexts[0];
    case 2: return kTexts[1];
    case 3: return kTexts[2];
    default: return kTexts[3];
  }
}

// A steady clock does not jump when the system time is set, so a deadline built from it keeps its
// length. The values only make sense compared with each other.
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CStringA Utf8(const CString& text) { return CStringWToChar(text, 1); }

SHostWnd* PlayerHost() { return CZuWndMgr::GetInstance()->GetVideoPlayDlg(); }

// The player is looked up for each command, so a command that arrives with no player registered is
// dropped. SendMessageW returns after the player has handled it.
void SendToPlayer(LPARAM code) {
  if (CVideoPlayDlg* player = CZuWndMgr::GetInstance()->GetVideoPlayDlg())
    player->SendMessageW(CVideoPlayDlg::kPlayerCommand, 0, code);
}

}  // namespace

bool IsLoopbackPortListening(int port) {
  // This table holds the IPv4 sockets only. If it cannot be opened, the port counts as not
  // listening.
  FILE* f = fopen("/proc/net/tcp", "r");
  if (!f) return false;
  char want[32];
  snprintf(want, sizeof want, "0100007F:%04X", port);
  char any[32];
  // A socket bound to all addresses also accepts loopback connections, so it counts as well.
  snprintf(any, sizeof any, "00000000:%04X", port);
  char line[512];
  bool found = false;
  while (!found && fgets(line, sizeof line, f)) {
    char local[64] = {0}, remote[64] = {0};
    unsigned state = 0;
    // The heading line has no leading number, so it yields no fields and is skipped. The width 63
    // leaves room for the terminating zero.
    if (sscanf(line, " %*d: %63s %63s %x", local, remote, &state) != 3) continue;
    // 0A is the kernel's listen state. Without this test, an established connection that uses the
    // same local port would pass for a server.
    found = state == 0x0A && (strcmp(local, want) == 0 || strcmp(local, any) == 0);
  }
  fclose(f);
  return found;
}

// ---- opening -------------------------------------------------------------------------------

void OpenVideoPlayer(HWND owner, const CStringArray& playList, const CString& startFile) {
  CVideoPlayDlg dlg;
  dlg.SetPlayList(&playList, startFile);
  dlg.Run(owner);
}

CVideoPlayDlg::CVideoPlayDlg() : SHostDialog(L"LAYOUT:XML_DLG_VIDEOPLAY") {}

CVideoPlayDlg::~CVideoPlayDlg() {
  // Run has normally done both steps already and they then do nothing. They matter for a player
  // that is destroyed without having been run.
  StopPlayback();
  ClearRegistrySlot();
}

// With the list a, b, c, starting at b keeps the list and sets the index to 1, while starting at x
// gives x, a, b, c and index 0. A null list leaves just the start file. An empty start file that
// matches no entry leaves m_fileIndex unchanged.
void CVideoPlayDlg::SetPlayList(const CStringArray* playList, const CString& startFile) {
  m_list.RemoveAll();
  m_playFile = startFile;
  int found = -1;
  if (playList) {
    for (INT_PTR i = 0; i < playList->GetCount(); ++i) {
      // The test on found keeps the first match when the list holds the same path twice.
      if (found < 0 && playList->GetAt(i) == startFile) found = static_cast<int>(i);
    }
  }
  if (found < 0 && !startFile.IsEmpty()) {
    // The file shown goes first, so replay and paging act on it.
    m_list.Add(startFile);
    found = 0;
  }
  if (playList) m_list.Append(*playList);
  if (found >= 0) m_fileIndex = found;
  WriteLog(0, kTag, "SetPlayList astrFileCount=%d, m_fileIndex = %d", static_cast<int>(m_list.GetCount()),
           m_fileIndex);
}

INT_PTR CVideoPlayDlg::Run(HWND owner) {
  INT_PTR rc = DoModal(owner);
  StopPlayback();
  ClearRegistrySlot();
  return rc;
}

void CVideoPlayDlg::ClearRegistrySlot() {
  CZuWndMgr* mgr = CZuWndMgr::GetInstance();
  // The slot is cleared only while it still points to this dialog, so another player registered in
  // the meantime stays registered.
  if (mgr->GetVideoPlayDlg() == this) mgr->SetVideoPlayDlg(nullptr);
}

BOOL CVideoPlayDlg::OnInitDialog(HWND, LPARAM) {
  CZuWndMgr::GetInstance()->SetVideoPlayDlg(this);
  // The lambda captures nothing and asks the registry whenever it is called, so it keeps no
  // pointer to this dialog.
  ZuWindowPortSetHost(ZU_WND_PLAYER, [] { return PlayerHost(); });
  m_closed = false;
  m_initialised = true;
  if (auto* real = FindChildByName2<SRealWnd>(L"play_wnd")) m_surface = real->GetRealHwnd();
  // The kind must be read before PlayVideoOnce, which empties m_playFile. It is read only here and
  // stays the same for the entries that follow.
  m_fileKind = ::GetFileKind(CStringWToChar(m_playFile, 0));
  // Music shows its picture, not the (empty) video surface.
  if (m_fileKind == 1) ShowChild(L"play_wnd", false);
  if (m_fileKind == 0 || m_fileKind == 1) {
    // The slider and the engine's position share the scale 0 to 1000, so 500 is the middle of the
    // file and no conversion is needed.
    if (auto* slider = FindChildByName2<SSliderBar>(L"slider_video")) slider->SetRange(0, 1000);
  } else {
    HidePlayControls();
  }
  // If the tunnel is not up yet, the start file stays pending in m_playFile and a later tick
  // starts it.
  if (zup2p_if_is_alive()) PlayVideoOnce();
  SetTimer(kTimerTick, 300);
  WriteLog(0, kTag, "OnInitDialog m_playFile=%s, m_fileIndex = %d", Utf8(m_playFile).GetString(), m_fileIndex);
  return 0;
}

// ---- starting a file -----------------------------------------------------------------------

void CVideoPlayDlg::PlayVideoOnce() {
  // m_playFile is the pending request: paging, replay and SelectNextFile fill it, and this method
  // empties it at its end. The ticks call this method again and again, and with nothing pending it
  // must leave the running file alone.
  if (m_playFile.IsEmpty()) return;
  WriteLog(0, kTag, "PlayVideoOnce start m_playFile=%s, m_fileIndex = %d", Utf8(m_playFile).GetString(),
           m_fileIndex);
  if (SWindow* title = FindChildByName(L"dlg_title")) {
    CString text = Texts().titlePrefix;
    text += GetFileNameFromPath(m_playFile);
    title->SetWindowTextW(text);
  }
  UpdatePageButtons();
  // The previous file and any wait for its server end before the new state is set. A wait timer
  // left running could otherwise act on the earlier file.
  video_stop();
  KillTimer(kTimerServerWait);
  m_waitingServer = false;
  // This allows OnFileFailed to report once more, for the new file.
  m_failureHandled = false;
  // The road is chosen anew for each file and kept, because the pause and play buttons need to
  // know later which road the file runs on.
  m_lanRoad = zuutilcpp_isLanDeviceFound() != 0;
  if (!m_lanRoad) zup2p_if_disableRemoteVideo();
  WriteLog(0, kTag, "PlayVideoOnce zup2p_if_disableRemoteVideo");
  SetSliderValue(0);
  // Without a surface only music is started. For other kinds the request is still used up at the
  // end, so the ticks do not try it again.
  if (m_surface || m_fileKind == 1) {
    if (m_lanRoad) {
      CStringA prefix;
      prefix.Format("http://%s:8080", zuutilcpp_getLanDeviceIp().c_str());
      CStringA folder;
      folder.Format("%s/Ftp/%s/", "/sda1", zunet_get_current_device().user);
      WriteLog(0, kTag, "PlayVideoOnce  localip:%s, playfilepath:%s", prefix.GetString(), folder.GetString());
      // On the local network the path is absolute on the box: for a user u1 and MyFiles/a.mp4 it
      // is /sda1/Ftp/u1/MyFiles/a.mp4, which is then URL-encoded. The tunnel road below uses the
      // relative path and no prefix.
      CString boxPath = CharToCStringW(folder, 1) + m_playFile;
      StartEngine(Utf8(UrlEncodePath(boxPath)), prefix);
    } else {
      // The tunnel's local server starts on the play command and libvlc gives
      // up at once on a refused port: send the command first and start the
      // engine once 127.0.0.1:8888 listens (checked by a short timer).
      zup2p_if_enableRemoteVideo();
      m_waitPath = Utf8(UrlEncodePath(m_playFile));
      m_waitDeadlineMs = NowMs() + kServerWaitMs;
      m_waitingServer = true;
      // The first check is made at once, so a server that already listens needs no timer. The 20
      // ms timer is set only if the wait is still on afterwards.
      CheckServerWait();
      if (m_waitingServer) SetTimer(kTimerServerWait, 20);
    }
  }
  if (m_fileKind == 0 || m_fileKind == 1) ShowPauseButton();
  if (m_fileKind == 1) ShowChild(L"music_play_bg", true);
  WriteLog(0, kTag, "PlayVideoOnce end m_playFile=%s, m_fileIndex = %d", Utf8(m_playFile).GetString(),
           m_fileIndex);
  m_playFile.Empty();
}

void CVideoPlayDlg::StartEngine(const CStringA& path, const char* prefix) {
  // Music needs no picture: without a surface it still plays.
  if (!video_play(path, m_fileKind == 1 ? nullptr : m_surface, prefix)) OnFileFailed();
}

// This runs once from PlayVideoOnce and then at each wait tick, until the port listens or the
// deadline has passed. The port is tested first, so a server that is up at the last check still
// gets its file.
void CVideoPlayDlg::CheckServerWait() {
  if (!m_waitingServer) return;
  if (IsLoopbackPortListening(8888)) {
    // The wait ends before the engine starts, because a failed start opens a message box, and wait
    // ticks arriving meanwhile would start the same file again.
    m_waitingServer = false;
    KillTimer(kTimerServerWait);
    StartEngine(m_waitPath, nullptr);
    return;
  }
  if (NowMs() >= m_waitDeadlineMs) {
    // As above, the wait is over before OnFileFailed opens its box.
    m_waitingServer = false;
    KillTimer(kTimerServerWait);
    WriteLog(2, kTag, "the tunnel's local server did not start within %d ms", kServerWaitMs);
    OnFileFailed();
  }
}

// A file that ended or failed without ever playing (or that the engine could
// not open): the user is told, and music goes on with the next entry.
void CVideoPlayDlg::OnFileFailed() {
  // One file can fail in several ways, such as a refused start and a later tick that finds it
  // failed. The flag keeps this to one message and one count per start, and a closed player
  // reports nothing.
  if (m_failureHandled || m_closed) return;
  m_failureHandled = true;
  ++m_failures;
  ++m_failuresInRow;
  // The index is saved because SelectNextFile below may move m_fileIndex, and the message must
  // name the file that failed.
  int index = m_fileIndex;
  video_stop();
  SetSliderValue(0);
  if (m_fileKind == 0 || m_fileKind == 1) ShowPlayButton();
  CString name = index >= 0 && index < m_list.GetCount() ? GetFileNameFromPath(m_list.GetAt(index)) : CString();
  WriteLog(2, kTag, "the file %s did not play", Utf8(name).GetString());
  // Music moves on, unless every entry has failed in a row.
  if (m_fileKind == 1 && m_failuresInRow < m_list.GetCount()) SelectNextFile();
  CString text = Texts().cannotPlay;
  text += name;
  // Timer messages still arrive while the box is open. The flag makes the ticks return early, so a
  // file selected above does not start before the user has answered.
  m_asking = true;
  ShowMessageBox(m_hWnd, text, Texts().tipsCaption, MB_ICONEXCLAMATION);
  m_asking = false;
}

// ---- the timer -----------------------------------------------------------------------------

void CVideoPlayDlg::OnTimer(UINT_PTR id) {
  if (id == kTimerFullScreen) {
    KillTimer(kTimerFullScreen);
    return;
  }
  // This comes before the test of m_asking, so the wait for the server goes on while a question is
  // open.
  if (id == kTimerServerWait) {
    CheckServerWait();
    return;
  }
  if (m_asking || m_closed) return;
  if (!zup2p_if_is_alive()) return;
  // A pending file is started first, so the engine state read below belongs to the newest request.
  PlayVideoOnce();
  if (video_is_playing()) {
    // This records that the file really played. The branches below use it to tell a file that
    // never started from one that broke off, and the buttons and the slider act only while it is
    // 1.
    m_playingSeen = 1;
    m_failuresInRow = 0;
    SetSliderValue(video_get_position());
  } else if ((video_is_ended() || video_is_failed()) && m_playingSeen == 0) {
    OnFileFailed();
  } else if (video_is_ended() && m_playingSeen == 1) {
    m_playingSeen = 0;
    SetSliderValue(1000);
    if (m_fileKind == 0 || m_fileKind == 1) ShowPlayButton();
    if (m_fileKind == 1) SelectNextFile();
  } else if (video_is_failed() && m_playingSeen == 1) {
    // A stream that broke off after it had played: as its end.
    m_playingSeen = 0;
    // The engine is stopped here because a broken stream has not come to its regular end.
    video_stop();
    if (m_fileKind == 0 || m_fileKind == 1) ShowPlayButton();
    if (m_fileKind == 1) SelectNextFile();
  }
  SHostDialog::OnTimer(id);
}

// It wraps around, unlike PageTo: with three entries, index 2 is followed by 0, and a single entry
// follows itself. The file is only made pending here, and an empty list changes nothing.
void CVideoPlayDlg::SelectNextFile() {
  int count = static_cast<int>(m_list.GetCount());
  if (count == 0) return;
  m_fileIndex = m_fileIndex < count - 1 ? m_fileIndex + 1 : 0;
  UpdatePageButtons();
  m_playFile = m_list.GetAt(m_fileIndex);
}

// ---- buttons -------------------------------------------------------------------------------

void CVideoPlayDlg::UpdatePageButtons() {
  int count = static_cast<int>(m_list.GetCount());
  if (SWindow* up = FindChildByName(L"btn_page_up")) up->EnableWindow(m_fileIndex != 0, TRUE);
  if (SWindow* down = FindChildByName(L"btn_page_down")) down->EnableWindow(m_fileIndex != count - 1, TRUE);
}

void CVideoPlayDlg::ShowChild(const wchar_t* name, bool show) {
  if (SWindow* w = FindChildByName(name)) w->SetVisible(show, TRUE);
}

void CVideoPlayDlg::HidePlayControls() {
  for (const wchar_t* name :
       {L"slider_video", L"btn_play", L"btn_pause", L"btn_volume", L"btn_volume_mute", L"slider_volume"})
    ShowChild(name, false);
}

void CVideoPlayDlg::ShowPlayButton() {
  ShowChild(L"btn_play", true);
  ShowChild(L"btn_pause", false);
}

void CVideoPlayDlg::ShowPauseButton() {
  ShowChild(L"btn_pause", true);
  ShowChild(L"btn_play", false);
}

void CVideoPlayDlg::SetSliderValue(int value) {
  if (auto* slider = FindChildByName2<SSliderBar>(L"slider_video")) slider->SetValue(value);
}

// The ticks are held off while the question is open. The player may be closed in that time, so an
// OK counts only if m_closed is still false, and callers may then go on using the dialog.
bool CVideoPlayDlg::Ask(const CString& text, const CString& caption) {
  m_asking = true;
  int answer = ShowMessageBox(m_hWnd, text, caption, MB_OKCANCEL | MB_ICONQUESTION);
  m_asking = false;
  return answer == IDOK && !m_closed;
}

void CVideoPlayDlg::OnBtnPageDown() { PageTo(+1); }

void CVideoPlayDlg::OnBtnPageUp() { PageTo(-1); }

// One entry on (+1) or back (-1): for video and music after the user agreed
// to the target's name; the file starts at the next tick.
void CVideoPlayDlg::PageTo(int step) {
  int count = static_cast<int>(m_list.GetCount());
  int target = m_fileIndex + step;
  // Paging stops at both ends of the list instead of wrapping around.
  if (target < 0 || target >= count) return;
  const char* what = step > 0 ? "OnBtnPageDown" : "OnBtnPageUp";
  WriteLog(0, kTag, "%s Begin m_fileIndex = %d", what, m_fileIndex);
  const wchar_t* caption = step > 0 ? Texts().nextCaption : Texts().previousCaption;
  // Nothing has been changed up to here, so a refusal leaves the index and the running file as
  // they were. Other kinds are paged without a question.
  if ((m_fileKind == 0 || m_fileKind == 1) && !Ask(GetFileNameFromPath(m_list.GetAt(target)), caption)) return;
  if (m_fileKind == 1) ShowChild(L"music_play_bg", false);
  ShowChild(L"text_play", true);
  m_fileIndex = target;
  UpdatePageButtons();
  // The engine is not stopped here: the current file runs on until PlayVideoOnce takes up the new
  // one.
  m_playFile = m_list.GetAt(m_fileIndex);
  WriteLog(0, kTag, "%s m_playFile=%s, m_fileIndex = %d", what, Utf8(m_playFile).GetString(), m_fileIndex);
}

void CVideoPlayDlg::OnBtnPause() {
  // Until a tick has seen the file playing there is nothing to pause, so a click during start-up
  // does nothing.
  if (m_playingSeen != 1) return;
  ShowPlayButton();
  if (!m_lanRoad) zup2p_if_enableRemoteVideo();
  video_toggle_pause();
}

void CVideoPlayDlg::OnBtnPlay() {
  // A file that has played and not ended is merely paused, so it resumes at its position.
  // Otherwise the click is a request to replay the current entry.
  if (m_playingSeen == 1) {
    ShowPauseButton();
    if (!m_lanRoad) zup2p_if_enableRemoteVideo();
    video_toggle_pause();
    return;
  }
  // The range test covers an empty list. A path in m_playFile is a file about to start, so asking
  // about a replay would be pointless.
  if (m_fileIndex < 0 || m_fileIndex >= m_list.GetCount() || !m_playFile.IsEmpty()) return;
  if (!Ask(Texts().replayText, Texts().tipsCaption)) return;
  if (m_fileKind == 1) ShowChild(L"music_play_bg", false);
  ShowChild(L"text_play", true);
  UpdatePageButtons();
  m_playFile = m_list.GetAt(m_fileIndex);
}

void CVideoPlayDlg::OnSliderVideoPos(EventArgs*) {
  auto* slider = FindChildByName2<SSliderBar>(L"slider_video");
  // Before playback has been seen there is no position to move, so the slider event is ignored.
  if (!slider || m_playingSeen != 1) return;
  int value = slider->GetValue();
  video_set_position(value);
  WriteLog(0, kTag, "OnSliderVideoPos m_playFile=%s, m_fileIndex = %d, valuepos = %d",
           Utf8(m_playFile).GetString(), m_fileIndex, value);
}

// The codes come from the video surface. Code 0 toggles full screen, 2 leaves it, and 3 pauses or
// plays depending on the engine's state. Code 4, the mouse move, falls to the default and does
// nothing.
LRESULT CVideoPlayDlg::OnPlayerCommand(UINT, WPARAM, LPARAM lParam) {
  switch (lParam) {
    case 0: SetFullScreen(!m_fullScreen); break;
    case 2: SetFullScreen(false); break;
    case 3:
      if (video_is_playing()) OnBtnPause();
      else OnBtnPlay();
      break;
    default: break;
  }
  return 0;
}

// ---- full screen ---------------------------------------------------------------------------

void CVideoPlayDlg::SetFullScreen(bool on) {
  m_fullScreen = on;
  const wchar_t* skin = on ? L"_skin.bkgndSkin" : L"_skin.bg";
  SetAttribute(L"skin", skin);
  if (SWindow* caption = FindChildByName(L"caption_title")) caption->SetAttribute(L"skin", skin);
  if (SWindow* buttons = FindChildByName(L"wnd_btn")) buttons->SetAttribute(L"skin", skin);
  // The title stays readable on the black of full screen.
  if (SWindow* title = FindChildByName(L"dlg_title")) title->SetAttribute(L"colorText", on ? L"#E6EAF0" : L"#333333");
  ShowFullScreen(on);
  if (on) SetTimer(kTimerFullScreen, 5000);
  else KillTimer(kTimerFullScreen);
  Invalidate();
}

void CVideoPlayDlg::OnBtnFullscreen() {
  ShowChild(L"btn_quit_fullscreen", true);
  ShowChild(L"btn_fullscreen", false);
  SetFullScreen(true);
}

void CVideoPlayDlg::OnBtnQuitFullscreen() {
  ShowChild(L"btn_quit_fullscreen", false);
  ShowChild(L"btn_fullscreen", true);
  SetFullScreen(false);
}

// ---- closing -------------------------------------------------------------------------------

// libvlc needs its window until playback has stopped: this runs before the
// dialog's windows go, on every way out.
void CVideoPlayDlg::StopPlayback() {
  // OnClose, Run and the destructor all come through here, and the flag lets only the first one
  // act. It is set before anything else so that ticks and failure reports stop at once.
  if (m_closed) return;
  m_closed = true;
  m_waitingServer = false;
  // The destructor may get here when there is no window, and then there are no timers to remove.
  if (IsWindow()) {
    KillTimer(kTimerServerWait);
    KillTimer(kTimerTick);
  }
  video_stop();
  // Video mode refuses every other command of the program: turn it off.
  if (m_initialised && !zuutilcpp_isLanDeviceFound()) zup2p_if_disableRemoteVideo();
}

void CVideoPlayDlg::OnClose() {
  StopPlayback();
  WriteLog(0, kTag, "OnClose");
  // The slot is emptied before the dialog ends, so keys and mouse actions from the surface no
  // longer reach a closing player.
  ClearRegistrySlot();
  EndDialog(IDCANCEL);
  WriteLog(0, kTag, "OnClose ------");
}

// ---- the video surface ---------------------------------------------------------------------

CRealWndDlg::CRealWndDlg() : SHostDialog(L"LAYOUT:XML_RealwndDialog") {}

void CRealWndDlg::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_ESCAPE) SendToPlayer(2);
  else if (key == VK_SPACE) SendToPlayer(3);
}

void CRealWndDlg::OnLButtonDblClk(UINT, CPoint pt) {
  CRect rc = GetClientRect();
  if (rc.PtInRect(pt)) SendToPlayer(0);
  // Marking the message as not handled lets the normal processing see the double click too.
  SetMsgHandled(FALSE);
}

void CRealWndDlg::OnLButtonUp(UINT, CPoint) { SetMsgHandled(FALSE); }

void CRealWndDlg::OnMouseMove(UINT, CPoint) { SendToPlayer(4); }

// ---- the real-window handler ---------------------------------------------------------------

HWND CSouiRealWndHandler::OnRealWndCreate(SRealWnd* pRealWnd) {
  // Controls that name another class get no window from this handler.
  if (pRealWnd->GetRealWndParam().m_strClassName != L"CRealWndDlg") return nullptr;
  auto* surface = new CRealWndDlg();
  // A child of the control's host (WS_CHILD | WS_VISIBLE, at 0,0 with no size:
  // the control places it).
  if (!surface->Create(pRealWnd->GetHostHwnd(), 0, 0, 0, 0)) {
    delete surface;
    return nullptr;
  }
  // The control carries the pointer to the surface, and OnRealWndDestroy takes it from there to
  // delete it. If creation failed, the data is not set and there is nothing to destroy.
  pRealWnd->SetData(surface);
  return surface->m_hWnd;
}

void CSouiRealWndHandler::OnRealWndDestroy(SRealWnd* pRealWnd) {
  if (pRealWnd->GetRealWndParam().m_strClassName != L"CRealWndDlg" || !pRealWnd->GetData()) return;
  auto* surface = static_cast<CRealWndDlg*>(pRealWnd->GetData());
  // The pointer is cleared before the window goes, so a repeated call finds no data and cannot
  // delete the surface twice.
  pRealWnd->SetData(nullptr);
  surface->DestroyWindow();
  delete surface;
}

void InstallPlayerRealWndHandler(SApplication* app) {
  if (!app) return;
  CAutoRefPtr<CSouiRealWndHandler> handler;
  // Attach takes over the reference the new object starts with. A plain assignment would add a
  // second one, and the handler would never be freed.
  handler.Attach(new CSouiRealWndHandler());
  app->SetRealWndHandler(handler);
}
