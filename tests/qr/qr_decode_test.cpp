// Symbols rendered to PNG and read back by zbarimg: a table of inputs, then
// every version at every level filled to its byte capacity.
#include <gtest/gtest.h>

#include <string>

#include "QrEncoder.h"
#include "qr_test_util.h"

namespace {

struct Input {
  const char* name;
  std::string text;
  int level;
};

std::string Repeat(const std::string& unit, size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

std::string Decode(const QrEncoder& qr, const std::string& file) {
  EXPECT_TRUE(WriteSymbolPng(qr, file));
  bool ok = false;
  std::string text = DecodeWithZbar(file, &ok);
  EXPECT_TRUE(ok) << "zbarimg found no symbol in " << file;
  return text;
}

}  // namespace

TEST(QrZbar, TableOfInputsDecodesToTheSameText) {
  const Input cases[] = {
      {"numeric", "01234567890123456789", QrEncoder::LevelM},
      {"numeric, one left over", "1234567", QrEncoder::LevelL},
      {"alphanumeric", "HELLO WORLD $%*+-./:", QrEncoder::LevelQ},
      {"byte", "login_by_scan/56789/[192.168.1.20,10.0.0.7]", QrEncoder::LevelH},
      {"mixed runs", "ABCDEFGH12345678901234567890abcdefgh0123456789XYZ", QrEncoder::LevelM},
      {"digits between lower case", "abc123def456ghi", QrEncoder::LevelL},
      {"alternating digits and capitals", Repeat("1A", 300), QrEncoder::LevelH},
      {"UTF-8 text", "\xe4\xb8\xad\xe6\x96\x87 Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t \xc3\xa9t\xc3\xa9", QrEncoder::LevelH},
      {"UTF-8 long", Repeat("\xe8\xa2\xab\xe5\x88\x86\xe4\xba\xab\xe7\x94\xa8\xe6\x88\xb7", 600), QrEncoder::LevelL},
      {"one byte", "x", QrEncoder::LevelH},
      {"byte capacity 40-L", Repeat("abcdefghijklmnopqrstuvwxyz", 2953), QrEncoder::LevelL},
      {"numeric capacity 40-L", Repeat("9876543210", 7089), QrEncoder::LevelL},
      {"alphanumeric capacity 40-L", Repeat("ABC123 $%*+-./:", 4296), QrEncoder::LevelL},
      {"byte capacity 40-H", Repeat("0a", 1273), QrEncoder::LevelH},
  };
  const std::string dir = TestFolder();
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QrEncoder qr;
    ASSERT_TRUE(qr.EncodeData(c.level, 0, true, -1, c.text.data(), static_cast<int>(c.text.size())));
    EXPECT_EQ(Decode(qr, dir + "/case" + std::to_string(index++) + ".png"), c.text);
  }
}

TEST(QrZbar, ShiftJisKanjiDecodesAsKanji) {
  // 0x889F and 0x88A0 are the Kanji U+4E9C and U+5516; zbar reports UTF-8.
  QrEncoder qr;
  ASSERT_TRUE(qr.EncodeData(QrEncoder::LevelM, 0, true, -1, "\x88\x9f\x88\xa0", 4));
  ASSERT_EQ(qr.GetSegmentCount(), 1);
  EXPECT_EQ(qr.GetSegmentMode(0), QrEncoder::ModeKanji);
  bool ok = false;
  const std::string file = TestFolder() + "/kanji.png";
  ASSERT_TRUE(WriteSymbolPng(qr, file));
  EXPECT_EQ(DecodeWithZbar(file, &ok, false), "\xe4\xba\x9c\xe5\x94\x96");
  EXPECT_TRUE(ok);
}

// Every version at one level: the longest byte text the wanted version holds
// (found by growing the text until the version refuses it) decodes intact, and
// the version's known byte capacity is spot-checked.
class QrEveryVersion : public testing::TestWithParam<int> {};

TEST_P(QrEveryVersion, FullSymbolsOfAllLevelsDecode) {
  const int version = GetParam();
  const std::string dir = TestFolder();
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    QrEncoder qr;
    const std::string unit = "Vostrel qr \x01\xfe;";
    int lo = 1, hi = 3000;  // lo fits, hi does not
    while (hi - lo > 1) {
      int mid = (lo + hi) / 2;
      (qr.EncodeData(level, version, false, -1, Repeat(unit, mid).data(), mid) ? lo : hi) = mid;
    }
    const std::string text = Repeat(unit, lo);
    ASSERT_TRUE(qr.EncodeData(level, version, false, -1, text.data(), static_cast<int>(text.size())));
    ASSERT_EQ(qr.GetVersion(), version);
    ASSERT_EQ(qr.GetModuleCount(), 4 * version + 17);
    EXPECT_EQ(Decode(qr, dir + "/v" + std::to_string(version) + "l" + std::to_string(level) + ".png"), text);
    // Byte capacities of the standard for a few versions.
    static const int kKnown[][5] = {{1, 17, 14, 11, 7}, {2, 32, 26, 20, 14}, {7, 154, 122, 86, 64},
                                    {10, 271, 213, 151, 119}, {27, 1465, 1125, 805, 625},
                                    {40, 2953, 2331, 1663, 1273}};
    for (const auto& k : kKnown) {
      if (k[0] == version) {
        EXPECT_EQ(static_cast<int>(text.size()), k[1 + level]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, QrEveryVersion, testing::Range(1, 41));
