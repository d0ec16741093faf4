// Xlib kept apart from the tests (its macros clash with GoogleTest's and the
// toolkit's names): thread set-up, the screen size and a window's picture.
#pragma once

namespace x11probe {
// XInitThreads: before any display is opened.
void InitThreads();
// Opens the default display; false without one.
bool Open();
void Close();
int ScreenWidth();
int ScreenHeight();
// A few pixels of the window's on-screen picture as one number (0 when the
// window is unknown or too small).
unsigned long long Picture(unsigned long window);
}  // namespace x11probe
