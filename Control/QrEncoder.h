// QrEncoder: turns a string of bytes into a QR Code model 2 symbol (versions
// 1-40, levels L/M/Q/H, numeric, alphanumeric, byte and Kanji segments).
//
// A plain object: no allocation, no toolkit, no shared state; every call of
// EncodeData rebuilds everything and the symbol stays in the object until the
// next call.  One object per thread.  Used by the QR code control, which
// encodes its window text as UTF-8 at level H with automatic version and mask.
#pragma once

#include <cstdint>

class QrEncoder {
 public:
  enum Level { LevelL = 0, LevelM = 1, LevelQ = 2, LevelH = 3 };
  enum Mode { ModeNumeric = 0, ModeAlphanumeric = 1, ModeByte = 2, ModeKanji = 3 };

  static constexpr int kMaxVersion = 40;
  static constexpr int kMaxModules = 177;         // 4 * 40 + 17
  static constexpr int kMaxDataCodewords = 2956;  // version 40, level L
  static constexpr int kMaxDataBits = kMaxDataCodewords * 8;  // 23,648
  static constexpr int kMaxCodewords = 3706;      // version 40
  static constexpr int kMaxBlockCodewords = 153;
  // No text longer than this fits any symbol (7,089 digits at 40-L are the
  // densest data), so longer input is refused at once and the segment tables
  // can never overflow: each byte starts at most one segment.
  static constexpr int kMaxInputBytes = 7089;

  QrEncoder() = default;

  // level 0-3 (L, M, Q, H); version 0 = smallest that fits, else the smallest
  // wanted (1-40); autoExtend lets a larger version than the wanted one be
  // used; mask -1 = choose by penalty, else 0-7; length <= 0 takes the text up
  // to its first NUL.  True when the symbol was built; on false the previous
  // symbol (GetModuleCount, IsDark) is left as it was.  False for an empty
  // text, arguments out of range, data beyond the capacity of version 40 (or
  // of the wanted version without autoExtend).
  bool EncodeData(int level, int version, bool autoExtend, int mask, const char* text, int length);

  // The symbol of the last successful call: moduleCount = 4 * version + 17;
  // x is the column from the left, y the row from the top.
  int GetModuleCount() const { return moduleCount_; }
  bool IsDark(int x, int y) const { return modules_[x][y] != 0; }
  int GetVersion() const { return version_; }
  int GetLevel() const { return level_; }
  int GetMask() const { return mask_; }

  // The segmentation and bit stream of the last call (also after a failure:
  // bitCount is -1 when the stream passed 23,648 bits).
  int GetSegmentCount() const { return segmentCount_; }
  int GetSegmentMode(int i) const { return segmentModes_[i]; }
  int GetSegmentLength(int i) const { return segmentLengths_[i]; }
  int GetBitCount() const { return bitCount_; }

  // Penalty score of the symbol as it stands (the score the mask choice uses).
  int CountPenalty() const;

  // Character classes and values of the standard.  A byte pair counts as
  // Kanji only when the text is not well-formed multi-byte UTF-8: UTF-8 text
  // (what the QR control hands over) is always encoded in byte mode.
  static bool IsNumericChar(uint8_t c) { return c >= '0' && c <= '9'; }
  static bool IsAlphanumericChar(uint8_t c) { return AlphanumericValue(c) >= 0; }
  static bool IsKanjiPair(uint8_t first, uint8_t second);
  static int AlphanumericValue(uint8_t c);
  static int KanjiValue(uint8_t first, uint8_t second);
  // Bits of one segment of `mode` and `length` bytes in version class 0-2.
  static int SegmentBitLength(int mode, int length, int versionClass);

 private:
  bool BuildDataBits(const uint8_t* text, int length, int versionClass);
  void Classify(const uint8_t* text, int length);
  void MergeNumericAlphanumeric();
  void MergeIntoByte(int versionClass);
  void Absorb(int into, int from);  // segment `into` takes `from`'s bytes; `from` is removed
  int Cost(int i) const { return SegmentBitLength(segmentModes_[i], segmentLengths_[i], costClass_); }
  int AppendBits(uint32_t value, int bits, int position);
  int ChooseVersion(int wanted, const uint8_t* text, int length);
  void ComputeEccCodewords(const uint8_t* data, int dataLength, int eccLength, uint8_t* out, int stride);
  void BuildMatrix();
  void PlaceFunctionPatterns();
  void PlaceFinderPattern(int cx, int cy);
  void PlaceAlignmentPattern(int cx, int cy);
  void PlaceVersionInfo();
  void PlaceFormatInfo(int mask);
  void PlaceCodewords();
  void ApplyMask(int mask);
  void SetFunction(int x, int y, bool dark) { modules_[x][y] = dark ? 0x30 : 0x20; }

  int level_ = 0;
  int version_ = 0;
  int mask_ = -1;
  int moduleCount_ = 0;
  uint8_t modules_[kMaxModules][kMaxModules] = {};
  int bitCount_ = 0;
  uint8_t dataCodewords_[kMaxDataCodewords] = {};
  int segmentCount_ = 0;
  uint8_t segmentModes_[kMaxInputBytes] = {};
  int segmentLengths_[kMaxInputBytes] = {};
  int codewordCount_ = 0;
  uint8_t codewords_[kMaxCodewords] = {};
  uint8_t blockWork_[kMaxBlockCodewords] = {};
  int costClass_ = 0;        // version class the segment costs are taken in
  bool kanjiAllowed_ = true;  // false for UTF-8 text, which goes in byte mode
};
