// A small harness for tests of windows without a display
// (QT_QPA_PLATFORM=offscreen): start the application on a resource folder,
// load a host from a layout, find children, click, type, press keys, fire
// timers, pump events until a condition holds and save PNGs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "soui.h"

namespace SOUI::test {

// The one application of the test process, on the resource folder `folder`
// (its index "uires.idx" and "uidef:xml_init"); a later call with another
// folder adds that folder in front.  `langCode` installs that language
// ("cn", "en"...) when not null.  Installs the "XML_MESSAGEBOX" template
// when the folder has one.
SApplication* StartApp(const char* folder, const char* langCode = nullptr);
// Installs the language document `code` of the resources ("lang:code") and
// makes it current; false when there is none.
bool InstallLanguage(const char* code);

// Adds a resource held in memory ("LAYOUT", "XML_T" and the document), in
// front of the resource folders: tests can write their layouts inline.
void AddResource(const wchar_t* type, const wchar_t* name, const char* content);

// Creates (hidden) and shows a host built from `resId`.
template <typename T = SHostWnd>
std::unique_ptr<T> ShowHost(const wchar_t* resId) {
  auto h = std::make_unique<T>();
  h->SetResId(resId);
  if (!h->Create(nullptr)) return nullptr;
  h->ShowWindow(SW_SHOWNORMAL);
  return h;
}

// Presses and releases the left button in the middle of the window, with
// the keys `keys` held (MK_SHIFT, MK_CONTROL or both).
bool Click(SWindow* w, UINT keys = 0);
// A left click at a point of the host's client area, on whatever window lies
// there (the press travels up to the first window that takes clicks), with
// `keys` held.
bool ClickAt(SHostWnd* host, int x, int y, UINT keys = 0);
// Right button (context menu).
bool RightClick(SWindow* w);
// A left double click in the middle of the window (press, release, double
// click, release, as a real double click arrives).
bool DoubleClick(SWindow* w);
// A right click at a point of the host's client area, on whatever window
// lies there.
bool RightClickAt(SHostWnd* host, int x, int y);
// Turns the mouse wheel over the window by `delta` (120 = one notch up).
bool Wheel(SWindow* w, int delta);
// Answers the next real file or folder picker (Qt's dialog) once it shows,
// from the event loop of its own run: `shownDir` (may be null) gets the
// folder it opened at; then it selects `names` (names in that folder, or
// absolute paths) and accepts, or cancels for an empty list.
void AnswerFileDialog(std::vector<std::wstring> names, std::wstring* shownDir = nullptr);
// Saves `bmp` as a PNG with the desktop thumbnail cache's text chunks
// Thumb::URI and Thumb::MTime (seconds).
bool SaveThumbnailPng(IBitmap* bmp, const wchar_t* path, const wchar_t* uri, long long mtime);
// A click (or double click, or right click) on the tray icon, as the
// desktop's tray reports it.
bool ActivateTrayIcon(SShellNotifyIcon* icon, UINT mouseMsg = WM_LBUTTONUP);
// Drops local files on the host window at a client point.
bool DropFiles(SHostWnd* host, const std::vector<std::wstring>& paths, POINT at);
// Types the text into the window's editor (an edit), key by key.
bool TypeText(SWindow* w, const wchar_t* text);
// A key press (virtual key: VK_RETURN, the arrows, VK_PRIOR/VK_NEXT,
// VK_HOME/VK_END, letters...) on the host's focused child, with `keys`
// (MK_SHIFT, MK_CONTROL) held.
bool PressKey(SHostWnd* host, int vk, UINT keys = 0);
// One WM_TIMER with `id`, as the timer would deliver it.
void FireTimer(SHostWnd* host, UINT_PTR id);
// Runs the event loop until `cond` holds or `timeoutMs` passed.
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 5000);
// Runs `fn` from the event loop (for example inside SApplication::Run).
void RunLater(std::function<void()> fn);
// Runs what is queued now.
void Pump();
// Saves what the host shows as a PNG.
bool SavePng(SHostWnd* host, const char* path);
// Paints the whole host into an image once (as a frame on screen would be
// drawn); for benchmarks.
void RenderFrame(SHostWnd* host);
// The colour of one pixel of the host's picture (host client coordinates).
COLORREF PixelAt(SHostWnd* host, int x, int y);

}  // namespace SOUI::test
