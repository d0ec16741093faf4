/*
 * Keeps one shared display connection for reading the screen size and hashing what a window shows;
 * without Open, sizes and pictures are 0.
 */
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11probe {

static Display* g_dpy = nullptr;

void InitThreads() { XInitThreads(); }

bool Open() {
  if (!g_dpy) g_dpy = XOpenDisplay(nullptr);
  return g_dpy != nullptr;
}

void Close() {
  if (g_dpy) XCloseDisplay(g_dpy);
  g_dpy = nullptr;
}

int ScreenWidth() { return g_dpy ? DisplayWidth(g_dpy, DefaultScreen(g_dpy)) : 0; }
int ScreenHeight() { return g_dpy ? DisplayHeight(g_dpy, DefaultScreen(g_dpy)) : 0; }

unsigned long long Picture(unsigned long id) {
  if (!g_dpy) return 0;
  XWindowAttributes a;
  // Below 8 pixels a side, the sample points i/8 would coincide.
  if (!XGetWindowAttributes(g_dpy, id, &a) || a.width < 8 || a.height < 8) return 0;
  Window root = DefaultRootWindow(g_dpy), child;
  int x = 0, y = 0;
  XTranslateCoordinates(g_dpy, id, root, 0, 0, &x, &y, &child);
  // Read from the root at the window's translated position, so whatever child or overlapping
  // window is on screen there counts too.
  XImage* img = XGetImage(g_dpy, root, x, y, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  unsigned long long h = 1469598103934665603ull;
  // 49 inner points: at width 640, x runs 80, 160 to 560.
  for (int j = 1; j < 8; ++j)
    for (int i = 1; i < 8; ++i) h = (h ^ XGetPixel(img, a.width * i / 8, a.height * j / 8)) * 1099511628211ull;
  XDestroyImage(img);
  return h;
}

}  // namespace x11probe
