// The video and music player: a modal dialog that plays one box file after
// another from a play list, streamed over HTTP from the box (port 8080 on the
// local network) or from the tunnel's local server (127.0.0.1:8888), drawn
// into the video surface CRealWndDlg of the layout's real-window control
// "play_wnd".  Everything runs on the UI thread; a 300 ms timer starts the
// pending file, follows the position and handles the end of a file.
//
// Opening it (the main window and the offline downloads do this):
//   OpenVideoPlayer(owner, paths, startFile);
// with box paths relative to the signed-in user's folder ("MyFiles/...").
#pragma once

#include <string>

#include "soui.h"

// Runs the player modally over `owner` and returns when it has closed (the
// engine stopped, the tunnel's video mode off, the registry slot cleared).
void OpenVideoPlayer(HWND owner, const CStringArray& playList, const CString& startFile);

// Makes the program's real-window handler the application's (start-up).
void InstallPlayerRealWndHandler(SOUI::SApplication* app);

class CVideoPlayDlg : public SOUI::SHostDialog {
 public:
  static const UINT kPlayerCommand = WM_USER + 14;
  enum : UINT_PTR { kTimerTick = 9, kTimerFullScreen = 16, kTimerServerWait = 17 };
  // How long the tunnel's local server may take to listen after the play
  // command before the file counts as failed.
  static const int kServerWaitMs = 5000;

  CVideoPlayDlg();
  ~CVideoPlayDlg() override;

  // Keeps a copy of the list with the start file; a start file that is not
  // in the list is put at its front, so paging and replay act on the file
  // shown.
  void SetPlayList(const CStringArray* playList, const CString& startFile);
  // DoModal, then the registry slot is cleared.
  INT_PTR Run(HWND owner);

  // Handlers (public for the video surface and tests).
  void OnClose();
  void OnBtnPageUp();
  void OnBtnPageDown();
  void OnBtnPlay();
  void OnBtnPause();
  void OnBtnFullscreen();
  void OnBtnQuitFullscreen();
  void SetFullScreen(bool on);

  // State for tests and diagnostics.
  int GetFileIndex() const { return m_fileIndex; }
  const CString& GetPendingFile() const { return m_playFile; }
  int GetFileKind() const { return m_fileKind; }
  bool IsPlayingSeen() const { return m_playingSeen != 0; }
  bool IsFullScreenState() const { return m_fullScreen; }
  bool IsWaitingForServer() const { return m_waitingServer; }
  const CStringArray& GetPlayList() const { return m_list; }
  HWND GetSurface() const { return m_surface; }
  // Files that ended or failed without ever playing, counted since opening.
  int GetFailureCount() const { return m_failures; }

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  LRESULT OnPlayerCommand(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  void OnSliderVideoPos(SOUI::EventArgs* evt);
  // Every other end of the dialog (Esc, the window manager's close, IDOK or
  // IDCANCEL) stops playback as the close button does.
  void OnOK() override { OnClose(); }
  void OnCancel() override { OnClose(); }

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_page_up", OnBtnPageUp)
    EVENT_NAME_COMMAND(L"btn_play", OnBtnPlay)
    EVENT_NAME_COMMAND(L"btn_pause", OnBtnPause)
    EVENT_NAME_COMMAND(L"btn_page_down", OnBtnPageDown)
    EVENT_NAME_COMMAND(L"btn_fullscreen", OnBtnFullscreen)
    EVENT_NAME_COMMAND(L"btn_quit_fullscreen", OnBtnQuitFullscreen)
    EVENT_NAME_HANDLER(L"slider_video", SOUI::EVT_SLIDER_POS, OnSliderVideoPos)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CVideoPlayDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MESSAGE_HANDLER_EX(kPlayerCommand, OnPlayerCommand)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
  END_MSG_MAP()

 private:
  void PlayVideoOnce();
  void PageTo(int step);
  void StartEngine(const CStringA& path, const char* prefix);
  void CheckServerWait();
  void OnFileFailed();
  void SelectNextFile();
  void UpdatePageButtons();
  void HidePlayControls();
  void ShowPlayButton();
  void ShowPauseButton();
  void ShowChild(const wchar_t* name, bool show);
  void SetSliderValue(int value);
  bool Ask(const CString& text, const CString& caption);
  void StopPlayback();
  void ClearRegistrySlot();

  HWND m_surface = nullptr;
  bool m_fullScreen = false;
  CStringArray m_list;
  int m_fileIndex = 0;
  CString m_playFile;
  int m_fileKind = 9;
  int m_playingSeen = 0;
  bool m_lanRoad = false;        // the road the current file was started on
  bool m_waitingServer = false;  // the play command went out; the engine waits for 8888
  CStringA m_waitPath;
  long long m_waitDeadlineMs = 0;
  bool m_failureHandled = false;  // the current file's failure was told
  bool m_asking = false;          // a box is open: ticks do nothing
  bool m_closed = false;
  bool m_initialised = false;
  int m_failures = 0;
  int m_failuresInRow = 0;
};

// The video surface: a child host window inside "play_wnd" that libvlc
// draws into; its keys and mouse actions go to the registered player as
// WM_USER+14 (0 double click, 2 Esc, 3 Space, 4 mouse move).
class CRealWndDlg : public SOUI::SHostDialog {
 public:
  CRealWndDlg();
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnLButtonDblClk(UINT flags, SOUI::CPoint pt);
  void OnLButtonUp(UINT flags, SOUI::CPoint pt);
  void OnMouseMove(UINT flags, SOUI::CPoint pt);

 protected:
  BEGIN_MSG_MAP_EX(CRealWndDlg)
    MSG_WM_KEYDOWN(OnKeyDown)
    MSG_WM_LBUTTONDBLCLK(OnLButtonDblClk)
    MSG_WM_LBUTTONUP(OnLButtonUp)
    MSG_WM_MOUSEMOVE(OnMouseMove)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
  END_MSG_MAP()
};

// The program's real-window handler: makes a CRealWndDlg for every
// real-window control whose class parameter is "CRealWndDlg".
class CSouiRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
 public:
  HWND OnRealWndCreate(SOUI::SRealWnd* pRealWnd) override;
  void OnRealWndDestroy(SOUI::SRealWnd* pRealWnd) override;
};

// Whether something listens on 127.0.0.1:port in this network namespace
// (read from the kernel's socket table: no connection is made, so the
// server sees nothing).
bool IsLoopbackPortListening(int port);
