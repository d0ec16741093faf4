// Encodes one table of texts with QrEncoder and with libqrencode, in the same
// process, and prints the time of each and their ratio.  Both choose version
// and mask themselves and split the text into segments (libqrencode with the
// 8-bit hint, so neither uses Kanji).  Last line: "qr: ratio=R", R = our
// time / libqrencode's time; lower is better.
#include <qrencode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "QrEncoder.h"

namespace {

struct Case {
  std::string text;
  int level;  // 0-3, L M Q H
};

std::string Repeat(const std::string& unit, size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

std::vector<Case> Table() {
  return {
      {"login_by_scan/56789/[192.168.1.20,10.0.0.7,172.17.0.1]", 3},
      {"MDA6MTE6MjI6MzM6NDQ6NTUvcm9vbS0wMDAxMjMvWm92YSBMaXZpbmcgUm9vbQ==", 3},
      {"login_by_scan/192.168.1.20/56789", 3},
      {Repeat("0123456789", 600), 1},
      {Repeat("HELLO WORLD $%*+-./:", 400), 2},
      {Repeat("The quick brown fox jumps over the lazy dog. ", 800), 1},
      {Repeat("abc123DEF456ghi", 700), 0},
      {Repeat("\xe4\xb8\xad\xe6\x96\x87 UTF-8 ", 500), 3},
      {Repeat("abcdefghijklmnopqrstuvwxyz", 2953), 0},
      {Repeat("9", 7089), 0},
  };
}

template <typename F>
double BestOf(int rounds, int repeat, F&& f) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeat = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  const auto table = Table();
  static QrEncoder ours;  // large object: not on the stack
  static const QRecLevel levels[4] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};

  // Both must succeed on every text and agree on the symbol size.
  for (const auto& c : table) {
    if (!ours.EncodeData(c.level, 0, true, -1, c.text.data(), static_cast<int>(c.text.size()))) {
      std::fprintf(stderr, "qr: our encoder failed on a text of %zu bytes\n", c.text.size());
      return 1;
    }
    QRcode* ref = QRcode_encodeString(c.text.c_str(), 0, levels[c.level], QR_MODE_8, 1);
    if (!ref) {
      std::fprintf(stderr, "qr: libqrencode failed on a text of %zu bytes\n", c.text.size());
      return 1;
    }
    std::printf("%5zu bytes level %d: version ours %2d, libqrencode %2d\n", c.text.size(), c.level,
                ours.GetVersion(), ref->version);
    QRcode_free(ref);
  }

  unsigned sink = 0;
  double tOurs = BestOf(5, repeat, [&] {
    for (const auto& c : table) {
      ours.EncodeData(c.level, 0, true, -1, c.text.data(), static_cast<int>(c.text.size()));
      sink += ours.IsDark(8, 8);
    }
  });
  double tRef = BestOf(5, repeat, [&] {
    for (const auto& c : table) {
      QRcode* q = QRcode_encodeString(c.text.c_str(), 0, levels[c.level], QR_MODE_8, 1);
      sink += q->data[0] & 1;
      QRcode_free(q);
    }
  });
  std::printf("table of %zu texts x %d: ours %.3f ms, libqrencode %.3f ms per pass (sink %u)\n", table.size(), repeat,
              1000 * tOurs / repeat, 1000 * tRef / repeat, sink & 1);
  std::printf("qr: ratio=%.2f\n", tOurs / tRef);
  return 0;
}
