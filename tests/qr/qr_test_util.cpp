/*
 * Draws an encoded symbol into a white pixel buffer and saves it as a PNG, then reads such an
 * image back through a pipe from zbarimg. The two halves share only the file path, so the image
 * must be written first. Test folders are noted in one global list, whose destructor deletes them
 * at exit.
 */
#include "qr_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "png_writer.h"

bool WriteSymbolPng(const QrEncoder& qr, const std::string& path, int scale) {
  // Four quiet modules on both sides add 8: 21 modules at scale 3 give 87 pixels.
  const int n = qr.GetModuleCount(), side = (n + 8) * scale;
  std::vector<uint8_t> px(static_cast<size_t>(side) * side, 255);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (qr.IsDark(x, y))
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) px[((y + 4) * scale + dy) * side + (x + 4) * scale + dx] = 0;
  return WritePng(path, side, side, px, false);
}

std::string DecodeWithZbar(const std::string& path, bool* ok, bool binary) {
  const char* tool = getenv("ZBARIMG");
  std::string cmd = std::string(tool && *tool ? tool : "zbarimg") + " --quiet --raw " + (binary ? "-Sbinary " : "") +
                    "'" + path + "' 2>/dev/null";
  std::string out;
  *ok = false;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Only text mode drops the line feed; in binary mode it could be data.
  if (!binary && !out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

namespace {

// The folders made for the tests, removed when the process ends.
struct Folders {
  std::vector<std::string> made;
  ~Folders() {
    std::error_code ec;
    for (const auto& d : made) std::filesystem::remove_all(d, ec);
  }
};
Folders g_folders;

}  // namespace

std::string TestFolder() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (auto& c : name)
    if (c == '/') c = '_';
  std::string base = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/vt_qr_") + name + "_XXXXXX";
  std::vector<char> t(base.begin(), base.end());
  // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated buffer.
  t.push_back(0);
  const char* d = mkdtemp(t.data());
  // The fallback is not recorded, so /tmp itself is never deleted.
  if (!d) return std::string("/tmp");
  g_folders.made.push_back(d);
  return d;
}
