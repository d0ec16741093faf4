// One toolkit application for the process, skins made of coloured frames,
// and painting a control into a bitmap.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SApplication.h"
#include "SRadioEx.h"
#include "STestHarness.h"

namespace ctl {

// The test process's application (the harness's), with the program's
// controls registered.
inline SOUI::SApplication* App() {
  static SOUI::SApplication* app = [] {
    SOUI::SApplication* a = SOUI::test::StartApp(nullptr);
    SOUI::RegisterCustomControls(a);
    return a;
  }();
  return app;
}

// An opaque colour as the bitmaps hold it (0xAARRGGBB).
constexpr uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// A skin of `colors.size()` frames side by side, each w x h of one colour,
// added to the skin pool under `name`.
inline SOUI::ISkinObj* MakeSkin(const wchar_t* name, const std::vector<uint32_t>& colors, int w, int h) {
  App();
  const int n = static_cast<int>(colors.size());
  std::vector<uint32_t> px(static_cast<size_t>(w) * n * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * n; ++x) px[static_cast<size_t>(y) * w * n + x] = colors[x / w];
  SOUI::IBitmap* bmp = nullptr;
  GETRENDERFACTORY->CreateBitmap(&bmp);
  bmp->Init(w * n, h, px.data());
  auto* skin = new SOUI::SSkinImgList();
  skin->SetImage(bmp);
  bmp->Release();
  skin->SetAttribute(L"name", name);
  skin->SetAttribute(L"states", std::to_wstring(n).c_str());
  SOUI::SSkinPoolMgr::getSingleton().AddSkin(skin);
  skin->Release();
  return GETSKIN(name, 100);
}

// What `wnd` paints when it covers (0, 0, w, h): w x h ARGB pixels.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

inline Picture Paint(SOUI::SWindow* wnd, int w, int h) {
  wnd->Move(0, 0, w, h);
  SOUI::CAutoRefPtr<SOUI::IRenderTarget> rt;
  GETRENDERFACTORY->CreateRenderTarget(&rt, w, h);
  wnd->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<SOUI::IRenderTarget*>(rt)));
  rt->EndDraw();
  SOUI::IBitmap* bmp = rt->GetBitmap();
  Picture p{w, h, {}};
  auto* bits = static_cast<const uint32_t*>(bmp->LockPixelBits());
  p.px.assign(bits, bits + static_cast<size_t>(w) * h);
  bmp->UnlockPixelBits(const_cast<uint32_t*>(bits));
  return p;
}

inline Picture Pixels(SOUI::IBitmap* bmp) {
  Picture p{bmp->Width(), bmp->Height(), {}};
  auto* bits = static_cast<const uint32_t*>(bmp->LockPixelBits());
  p.px.assign(bits, bits + static_cast<size_t>(p.w) * p.h);
  bmp->UnlockPixelBits(const_cast<uint32_t*>(bits));
  return p;
}

// A fresh folder for the pictures of one test, removed when the process ends.
inline std::string PictureFolder() {
  struct Folders {
    std::vector<std::string> made;
    ~Folders() {
      std::error_code ec;
      for (const auto& d : made) std::filesystem::remove_all(d, ec);
    }
  };
  static Folders folders;
  char t[] = "/tmp/vt-controls-XXXXXX";
  const char* d = mkdtemp(t);
  if (!d) return "/tmp";
  folders.made.push_back(d);
  return d;
}

}  // namespace ctl
