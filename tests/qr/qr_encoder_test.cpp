// QR encoder: capacity edges, version choice, segmentation, character classes,
// mask choice and what a failure leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QrEncoder.h"

namespace {

// Whole units are appended until the length is reached, then the surplus is cut: "abcxyz" for 2953
// grows to 2958 characters first. The unit must not be empty unless the length is 0, or the loop
// would not end.
std::string Repeat(const std::string& unit, size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

// Mask -1 leaves the choice to the encoder. The length is passed explicitly, so an empty text
// would arrive as length 0, which EncodeData reads as "stop at the first NUL".
bool Encode(QrEncoder& qr, int level, int version, bool extend, const std::string& text, int mask = -1) {
  return qr.EncodeData(level, version, extend, mask, text.data(), static_cast<int>(text.size()));
}

// Modules are stored row by row, (x, y) at index y * count + x, so two snapshots are equal only if
// size and every module agree.
std::vector<bool> Snapshot(const QrEncoder& qr) {
  std::vector<bool> m;
  for (int y = 0; y < qr.GetModuleCount(); ++y)
    for (int x = 0; x < qr.GetModuleCount(); ++x) m.push_back(qr.IsDark(x, y));
  return m;
}

}  // namespace

TEST(QrEncoderCapacity, EdgesOfVersion40) {
  struct Case { const char* name; std::string text; int level; bool fits; };
  // Each limit is paired with the length one above it. The texts steer the mode: lower case has no
  // alphanumeric value and needs byte mode, while "AB1 :" stays within the alphanumeric set.
  const Case cases[] = {
      {"2953 lower-case bytes at L", Repeat("abcxyz", 2953), QrEncoder::LevelL, true},
      {"2954 lower-case bytes at L", Repeat("abcxyz", 2954), QrEncoder::LevelL, false},
      {"7089 digits at L", Repeat("0123456789", 7089), QrEncoder::LevelL, true},
      {"7090 digits at L", Repeat("0123456789", 7090), QrEncoder::LevelL, false},
      {"4296 alphanumerics at L", Repeat("AB1 :", 4296), QrEncoder::LevelL, true},
      {"4297 alphanumerics at L", Repeat("AB1 :", 4297), QrEncoder::LevelL, false},
      {"1273 bytes at H", Repeat("a", 1273), QrEncoder::LevelH, true},
      {"1274 bytes at H", Repeat("a", 1274), QrEncoder::LevelH, false},
      {"10000 digits", Repeat("5", 10000), QrEncoder::LevelL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QrEncoder qr;
    EXPECT_EQ(Encode(qr, c.level, 0, true, c.text), c.fits);
    if (c.fits) {
      EXPECT_EQ(qr.GetVersion(), 40);
      // A side has 17 + 4 * version modules: 17 + 160 = 177.
      EXPECT_EQ(qr.GetModuleCount(), 177);
    }
  }
  QrEncoder qr;
  ASSERT_TRUE(Encode(qr, QrEncoder::LevelL, 0, true, Repeat("7", 7089)));
  // 4 mode bits, 14 count bits and 7089 / 3 * 10 = 23630 data bits make 23648.
  EXPECT_EQ(qr.GetBitCount(), QrEncoder::kMaxDataBits);  // full: no room for a terminator
}

TEST(QrEncoderVersion, WantedVersionAndAutoExtend) {
  // 140 bytes need version 7 at L (version 6 holds 134).
  const std::string text = Repeat("login_by_scan/", 140);
  QrEncoder qr;
  ASSERT_TRUE(Encode(qr, QrEncoder::LevelL, 0, true, text));
  EXPECT_EQ(qr.GetVersion(), 7);
  // With extension on, a wanted version that is too small is raised to the smallest that fits;
  // with it off the same request fails.
  ASSERT_TRUE(Encode(qr, QrEncoder::LevelL, 5, true, text));
  EXPECT_EQ(qr.GetVersion(), 7);
  EXPECT_FALSE(Encode(qr, QrEncoder::LevelL, 5, false, text));
  // A wanted version larger than needed is kept, not shrunk to 7.
  ASSERT_TRUE(Encode(qr, QrEncoder::LevelL, 12, false, text));
  EXPECT_EQ(qr.GetVersion(), 12);
  EXPECT_EQ(qr.GetModuleCount(), 65);
  // The same encoder goes back to version 1, so nothing of the earlier version 12 carries over.
  ASSERT_TRUE(Encode(qr, QrEncoder::LevelH, 0, true, "A"));
  EXPECT_EQ(qr.GetVersion(), 1);
}

TEST(QrEncoderVersion, VersionInformationFromVersion7) {
  // The 18-bit version information of the standard for a few versions, read
  // from both blocks (bit i at column n-11+i%3, row i/3 and mirrored).
  const std::pair<int, int> known[] = {{7, 0x07C94}, {8, 0x085BC}, {21, 0x15683}, {40, 0x28C69}};
  for (auto [version, bits] : known) {
    SCOPED_TRACE(version);
    QrEncoder qr;
    ASSERT_TRUE(Encode(qr, QrEncoder::LevelM, version, false, "VERSION"));
    const int n = qr.GetModuleCount();
    int upperRight = 0, lowerLeft = 0;
    for (int i = 0; i < 18; ++i) {
      // Bit 0 is at column n-11, row 0, and bit 17 at column n-9, row 5. The other block swaps
      // column and row.
      upperRight |= qr.IsDark(n - 11 + i % 3, i / 3) << i;
      lowerLeft |= qr.IsDark(i / 3, n - 11 + i % 3) << i;
    }
    EXPECT_EQ(upperRight, bits);
    EXPECT_EQ(lowerLeft, bits);
  }
}

TEST(QrEncoderSegments, Segmentation) {
  struct Seg { int mode; int length; };
  struct Case { const char* name; std::string text; std::vector<Seg> segments; };
  // A switch must pay for its headers. In "abc12def" a numeric segment costs 4 + 10 + 7 bits plus
  // 12 for a second byte header, 33 against 16 for two plain bytes; 30 digits cost 114 + 12
  // against 240. Lengths count bytes, so two Kanji give 4.
  const Case cases[] = {
      {"digits only", "0123456789", {{QrEncoder::ModeNumeric, 10}}},
      {"alternating digits and capitals", Repeat("1A", 20), {{QrEncoder::ModeAlphanumeric, 20}}},
      {"few digits inside lower case", "abc12def", {{QrEncoder::ModeByte, 8}}},
      {"long digit run inside lower case", "abc" + Repeat("9", 30) + "def",
       {{QrEncoder::ModeByte, 3}, {QrEncoder::ModeNumeric, 30}, {QrEncoder::ModeByte, 3}}},
      {"capitals then a long digit run", "ABCDEFGHIJ" + Repeat("1", 40),
       {{QrEncoder::ModeAlphanumeric, 10}, {QrEncoder::ModeNumeric, 40}}},
      {"Kanji pairs", "\x88\x9f\x88\xa0", {{QrEncoder::ModeKanji, 4}}},
      {"UTF-8 text goes in byte mode", "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87",
       {{QrEncoder::ModeByte, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QrEncoder qr;
    ASSERT_TRUE(Encode(qr, QrEncoder::LevelM, 0, true, c.text));
    // Fatal on a mismatch, because the loop below indexes the encoder's segments by the expected
    // count.
    ASSERT_EQ(qr.GetSegmentCount(), static_cast<int>(c.segments.size()));
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(qr.GetSegmentMode(static_cast<int>(i)), c.segments[i].mode) << i;
      EXPECT_EQ(qr.GetSegmentLength(static_cast<int>(i)), c.segments[i].length) << i;
    }
  }
}

TEST(QrEncoderSegments, CharacterClassesAndBitLengths) {
  // These pairs sit on the edges of the two Shift JIS ranges, 8140 to 9FFC and E040 to EBBF; the
  // refused ones lie just past an edge or, with A0, between the ranges.
  EXPECT_TRUE(QrEncoder::IsKanjiPair(0x88, 0x9F));
  EXPECT_TRUE(QrEncoder::IsKanjiPair(0xE0, 0x40));
  EXPECT_TRUE(QrEncoder::IsKanjiPair(0x9F, 0xFC));
  EXPECT_TRUE(QrEncoder::IsKanjiPair(0xEB, 0xBF));
  EXPECT_FALSE(QrEncoder::IsKanjiPair(0x9F, 0xFD));
  EXPECT_FALSE(QrEncoder::IsKanjiPair(0xEB, 0xC0));
  EXPECT_FALSE(QrEncoder::IsKanjiPair(0x81, 0x3F));
  EXPECT_FALSE(QrEncoder::IsKanjiPair(0xA0, 0x80));
  // 935F - 8140 = 121F, then 12 * C0 + 1F = D9F, all in hex. From E040 upward C140 is subtracted
  // instead: E4AA gives 236A, then 1AAA.
  EXPECT_EQ(QrEncoder::KanjiValue(0x93, 0x5F), 0xD9F);  // the standard's example
  EXPECT_EQ(QrEncoder::KanjiValue(0xE4, 0xAA), 0x1AAA);
  EXPECT_EQ(QrEncoder::AlphanumericValue(':'), 44);
  EXPECT_EQ(QrEncoder::AlphanumericValue('a'), -1);
  // The standard's examples: "01234567" numeric at version 1 is 41 bits,
  // "AC-42" alphanumeric 41 bits.
  EXPECT_EQ(QrEncoder::SegmentBitLength(QrEncoder::ModeNumeric, 8, 0), 41);
  // 4 mode bits, 9 count bits, two pairs of 11 bits and 6 for the odd character make 41.
  EXPECT_EQ(QrEncoder::SegmentBitLength(QrEncoder::ModeAlphanumeric, 5, 0), 41);
  // The last argument selects the width of the count field: with 1 a byte segment has a 16-bit
  // count.
  EXPECT_EQ(QrEncoder::SegmentBitLength(QrEncoder::ModeByte, 3, 1), 4 + 16 + 24);
}

TEST(QrEncoderMask, LowestPenaltyWinsAndTiesGoToTheLowerMask) {
  const std::string texts[] = {"A", "HELLO WORLD", "login_by_scan/56789/[192.168.1.2]", Repeat("0a1b", 300)};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    QrEncoder qr;
    int penalty[8];
    // Forcing each mask in turn gives the reference penalties. Each must be read before the next
    // call replaces the symbol.
    for (int m = 0; m < 8; ++m) {
      ASSERT_TRUE(Encode(qr, QrEncoder::LevelQ, 0, true, text, m));
      ASSERT_EQ(qr.GetMask(), m);
      penalty[m] = qr.CountPenalty();
    }
    // The strict comparison keeps the earlier mask on a tie, the same rule the encoder is held to.
    int best = 0;
    for (int m = 1; m < 8; ++m)
      if (penalty[m] < penalty[best]) best = m;
    ASSERT_TRUE(Encode(qr, QrEncoder::LevelQ, 0, true, text));
    EXPECT_EQ(qr.GetMask(), best);
    EXPECT_EQ(qr.CountPenalty(), penalty[best]);
  }
}

TEST(QrEncoderFailure, FailureLeavesThePreviousSymbol) {
  QrEncoder qr;
  ASSERT_TRUE(Encode(qr, QrEncoder::LevelH, 0, true, "device_info_img_qr"));
  const int count = qr.GetModuleCount();
  // Taken before the first refused call, as the reference for the comparison at the end.
  const auto before = Snapshot(qr);
  EXPECT_FALSE(qr.EncodeData(QrEncoder::LevelH, 0, true, -1, "", 0));
  EXPECT_FALSE(qr.EncodeData(QrEncoder::LevelH, 0, true, -1, nullptr, 5));
  EXPECT_FALSE(Encode(qr, QrEncoder::LevelH, 0, true, Repeat("x", 1274)));  // fits no version at H
  // 4 + 16 + 2954 * 8 = 23652 bits, 4 more than the largest symbol holds at any level.
  EXPECT_FALSE(Encode(qr, QrEncoder::LevelH, 0, true, Repeat("x", 2954)));  // passes 23,648 bits
  // The bit count does report the failure, although the symbol itself stays.
  EXPECT_EQ(qr.GetBitCount(), -1);
  EXPECT_FALSE(Encode(qr, QrEncoder::LevelH, 1, false, Repeat("x", 100)));
  // Level, version and mask are each put outside their range here; auto-extension does not rescue
  // version 41 or -1.
  EXPECT_FALSE(Encode(qr, 4, 0, true, "A"));
  EXPECT_FALSE(Encode(qr, QrEncoder::LevelL, 41, true, "A"));
  EXPECT_FALSE(Encode(qr, QrEncoder::LevelL, 0, true, "A", 8));
  EXPECT_FALSE(Encode(qr, QrEncoder::LevelL, -1, true, "A"));
  EXPECT_EQ(qr.GetModuleCount(), count);
  // The refused calls just above asked for LevelL, so this also shows that a rejected level is not
  // stored.
  EXPECT_EQ(qr.GetLevel(), QrEncoder::LevelH);
  EXPECT_EQ(Snapshot(qr), before);
}

TEST(QrEncoderInput, LengthZeroStopsAtTheFirstNul) {
  QrEncoder qr;
  // The literal holds 3 letters, a NUL and 5 letters; length 0 takes only the first 3.
  ASSERT_TRUE(qr.EncodeData(QrEncoder::LevelL, 0, true, -1, "ABC\0DEFGH", 0));
  ASSERT_EQ(qr.GetSegmentCount(), 1);
  EXPECT_EQ(qr.GetSegmentLength(0), 3);
  // An explicit length takes NUL bytes as data.
  ASSERT_TRUE(qr.EncodeData(QrEncoder::LevelL, 0, true, -1, "ABC\0DEFGH", 9));
  int total = 0;
  // Summed, because the test leaves open how the 9 bytes are split into segments.
  for (int i = 0; i < qr.GetSegmentCount(); ++i) total += qr.GetSegmentLength(i);
  EXPECT_EQ(total, 9);
}
