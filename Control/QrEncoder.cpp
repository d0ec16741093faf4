// QR Code model 2 encoder; see QrEncoder.h.  Tables follow ISO/IEC 18004.
#include "QrEncoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// Error-correction codewords per block and number of blocks, by level (L, M,
// Q, H) and version (index 0 unused).
constexpr int16_t kEccPerBlock[4][41] = {
    {-1, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr int16_t kBlockCount[4][41] = {
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Centre coordinates of the alignment patterns, 6 included, 0-terminated.
constexpr uint8_t kAlignment[41][8] = {
    {}, {}, {6, 18}, {6, 22}, {6, 26}, {6, 30}, {6, 34},
    {6, 22, 38}, {6, 24, 42}, {6, 26, 46}, {6, 28, 50}, {6, 30, 54}, {6, 32, 58}, {6, 34, 62},
    {6, 26, 46, 66}, {6, 26, 48, 70}, {6, 26, 50, 74}, {6, 30, 54, 78}, {6, 30, 56, 82},
    {6, 30, 58, 86}, {6, 34, 62, 90},
    {6, 28, 50, 72, 94}, {6, 26, 50, 74, 98}, {6, 30, 54, 78, 102}, {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110}, {6, 30, 58, 86, 114}, {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122}, {6, 30, 54, 78, 102, 126}, {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134}, {6, 34, 60, 86, 112, 138}, {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150}, {6, 24, 50, 76, 102, 128, 154}, {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162}, {6, 26, 54, 82, 110, 138, 166}, {6, 30, 58, 86, 114, 142, 170},
};

// Widths of the character count field by mode and version class.
constexpr uint8_t kCountBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
constexpr uint8_t kModeIndicator[4] = {0x1, 0x2, 0x4, 0x8};
constexpr int kClassFirst[3] = {1, 10, 27};
constexpr int kClassLast[3] = {9, 26, 40};

struct Tables {
  uint16_t totalCodewords[41];
  uint16_t dataCodewords[41][4];
  uint8_t exp[512];
  uint8_t log[256];
  // Generator polynomial coefficients as exponents of alpha, highest degree
  // first without the leading 1, for each error-correction length.
  uint8_t generator[31][30];
};

constexpr int RawDataModules(int v) {
  int r = (16 * v + 128) * v + 64;
  if (v >= 2) {
    int n = v / 7 + 2;
    r -= (25 * n - 10) * n - 55;
    if (v >= 7) r -= 36;
  }
  return r;
}

constexpr Tables MakeTables() {
  Tables t{};
  for (int v = 1; v <= 40; ++v) {
    t.totalCodewords[v] = static_cast<uint16_t>(RawDataModules(v) / 8);
    for (int l = 0; l < 4; ++l)
      t.dataCodewords[v][l] = static_cast<uint16_t>(t.totalCodewords[v] - kEccPerBlock[l][v] * kBlockCount[l][v]);
  }
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  for (int i = 255; i < 512; ++i) t.exp[i] = t.exp[i - 255];
  constexpr int lengths[] = {7, 10, 13, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30};
  for (int n : lengths) {
    // coef[0..n], coef[0] the highest degree; start with 1.
    uint8_t coef[31] = {1};
    int degree = 0;
    for (int i = 0; i < n; ++i) {
      // multiply by (x + alpha^i)
      uint8_t next[31] = {};
      for (int k = 0; k <= degree; ++k) {
        next[k] ^= coef[k];
        if (coef[k]) next[k + 1] ^= t.exp[t.log[coef[k]] + i];
      }
      ++degree;
      for (int k = 0; k <= degree; ++k) coef[k] = next[k];
    }
    for (int k = 1; k <= n; ++k) t.generator[n][k - 1] = t.log[coef[k]];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

static_assert(kTables.dataCodewords[40][0] == QrEncoder::kMaxDataCodewords);
static_assert(kTables.totalCodewords[40] == QrEncoder::kMaxCodewords);
static_assert(kTables.dataCodewords[1][3] == 9 && kTables.dataCodewords[40][3] == 1276);

// True when the text holds a multi-byte UTF-8 sequence and is well-formed
// UTF-8 throughout.  Such a text is UTF-8, and its lead and continuation bytes
// must not be read as Shift JIS Kanji pairs (most CJK characters in UTF-8
// start with 0xE3-0xE9, which are Kanji lead bytes).
bool IsMultibyteUtf8(const uint8_t* s, int n) {
  bool multi = false;
  for (int i = 0; i < n;) {
    uint8_t c = s[i];
    if (c < 0x80) { ++i; continue; }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
    else return false;
    if (i + extra >= n) return false;  // sequence cut off at the end
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    multi = true;
    i += extra + 1;
  }
  return multi;
}

int VersionClass(int version) { return version >= 27 ? 2 : version >= 10 ? 1 : 0; }

// BCH remainder of `value` (already shifted) by `generator` of `degree`.
int BchRemainder(int value, int generator, int degree) {
  for (int bit = 31 - __builtin_clz(static_cast<unsigned>(value | 1)); bit >= degree; --bit)
    if (value & (1 << bit)) value ^= generator << (bit - degree);
  return value;
}

}  // namespace

// ---- characters and segments ----

bool QrEncoder::IsKanjiPair(uint8_t first, uint8_t second) {
  if (second < 0x40) return false;
  if (first >= 0x81 && first <= 0x9F) return first != 0x9F || second <= 0xFC;
  if (first >= 0xE0 && first <= 0xEB) return first != 0xEB || second <= 0xBF;
  return false;
}

int QrEncoder::AlphanumericValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  switch (c) {
    case ' ': return 36;
    case '$': return 37;
    case '%': return 38;
    case '*': return 39;
    case '+': return 40;
    case '-': return 41;
    case '.': return 42;
    case '/': return 43;
    case ':': return 44;
    default: return -1;
  }
}

int QrEncoder::KanjiValue(uint8_t first, uint8_t second) {
  int c = first * 256 + second;
  c -= (c >= 0x8140 && c <= 0x9FFC) ? 0x8140 : 0xC140;
  return (c >> 8) * 0xC0 + (c & 0xFF);
}

int QrEncoder::SegmentBitLength(int mode, int n, int versionClass) {
  int w = kCountBits[mode][versionClass];
  switch (mode) {
    case ModeNumeric: return 4 + w + 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0);
    case ModeAlphanumeric: return 4 + w + 11 * (n / 2) + 6 * (n % 2);
    case ModeByte: return 4 + w + 8 * n;
    default: return 4 + w + 13 * (n / 2);
  }
}

void QrEncoder::Classify(const uint8_t* text, int length) {
  segmentCount_ = 0;
  int i = 0;
  while (i < length) {
    int mode, take = 1;
    if (kanjiAllowed_ && i + 1 < length && IsKanjiPair(text[i], text[i + 1])) {
      mode = ModeKanji;
      take = 2;
    } else if (IsNumericChar(text[i])) {
      mode = ModeNumeric;
    } else if (IsAlphanumericChar(text[i])) {
      mode = ModeAlphanumeric;
    } else {
      mode = ModeByte;
    }
    if (segmentCount_ > 0 && segmentModes_[segmentCount_ - 1] == mode) {
      segmentLengths_[segmentCount_ - 1] += take;
    } else {
      segmentModes_[segmentCount_] = static_cast<uint8_t>(mode);
      segmentLengths_[segmentCount_] = take;
      ++segmentCount_;
    }
    i += take;
  }
}

void QrEncoder::Absorb(int into, int from) {
  segmentLengths_[into] += segmentLengths_[from];
  int tail = segmentCount_ - from - 1;
  if (tail > 0) {
    std::memmove(&segmentModes_[from], &segmentModes_[from + 1], tail);
    std::memmove(&segmentLengths_[from], &segmentLengths_[from + 1], tail * sizeof(int));
  }
  --segmentCount_;
}

// Numeric next to alphanumeric: merge into one alphanumeric segment when that
// is shorter, unless joining a neighbouring byte segment is shorter still.
void QrEncoder::MergeNumericAlphanumeric() {
  int i = 0;
  while (i < segmentCount_ - 1) {
    int a = segmentModes_[i], b = segmentModes_[i + 1];
    bool pair = (a == ModeNumeric && b == ModeAlphanumeric) || (a == ModeAlphanumeric && b == ModeNumeric);
    if (!pair) { ++i; continue; }
    int ni = segmentLengths_[i], n1 = segmentLengths_[i + 1];
    int g = SegmentBitLength(ModeAlphanumeric, ni + n1, costClass_);
    if (g >= Cost(i) + Cost(i + 1)) { ++i; continue; }
    bool hasC = i > 0 && segmentModes_[i - 1] == ModeByte;
    int c = 0;
    if (hasC) {
      int nb = segmentLengths_[i - 1];
      c = SegmentBitLength(ModeByte, nb + ni, costClass_) + Cost(i + 1);
      if (g + SegmentBitLength(ModeByte, nb, costClass_) < c) hasC = false;
    }
    bool hasD = i + 2 < segmentCount_ && segmentModes_[i + 2] == ModeByte;
    int d = 0;
    if (hasD) {
      int nb = segmentLengths_[i + 2];
      d = Cost(i) + SegmentBitLength(ModeByte, n1 + nb, costClass_);
      if (g + SegmentBitLength(ModeByte, nb, costClass_) < d) hasD = false;
    }
    if (hasC && hasD) {
      if (c < d) hasD = false;
      else hasC = false;
    }
    if (hasC) {
      Absorb(i - 1, i);
    } else if (hasD) {
      segmentModes_[i + 1] = ModeByte;
      Absorb(i + 1, i + 2);
    } else {
      if (i + 2 < segmentCount_ && segmentModes_[i + 2] == ModeAlphanumeric) Absorb(i + 1, i + 2);
      segmentModes_[i] = ModeAlphanumeric;
      Absorb(i, i + 1);
      if (i > 0 && segmentModes_[i - 1] == ModeAlphanumeric) Absorb(i - 1, i);
    }
  }
}

// Neighbours merged into one byte segment when the merged stream is shorter.
void QrEncoder::MergeIntoByte(int versionClass) {
  int header = kCountBits[ModeByte][versionClass] + 4;
  int i = 0;
  while (i < segmentCount_ - 1) {
    int o = SegmentBitLength(ModeByte, segmentLengths_[i] + segmentLengths_[i + 1], versionClass);
    bool byteBefore = i > 0 && segmentModes_[i - 1] == ModeByte;
    if (byteBefore) o -= header;
    if (i + 2 < segmentCount_ && segmentModes_[i + 2] == ModeByte) o -= header;
    if (o >= Cost(i) + Cost(i + 1)) { ++i; continue; }
    if (byteBefore) {
      Absorb(i - 1, i);
      --i;
    }
    if (i + 2 < segmentCount_ && segmentModes_[i + 2] == ModeByte) Absorb(i + 1, i + 2);
    segmentModes_[i] = ModeByte;
    Absorb(i, i + 1);
    if (i > 0) --i;
  }
}

int QrEncoder::AppendBits(uint32_t value, int bits, int position) {
  if (position < 0 || position + bits > kMaxDataBits) return -1;
  for (int b = bits - 1; b >= 0; --b, ++position)
    if ((value >> b) & 1) dataCodewords_[position >> 3] |= static_cast<uint8_t>(0x80 >> (position & 7));
  return position;
}

bool QrEncoder::BuildDataBits(const uint8_t* text, int length, int versionClass) {
  costClass_ = versionClass;
  Classify(text, length);
  MergeNumericAlphanumeric();
  MergeIntoByte(versionClass);

  std::memset(dataCodewords_, 0, sizeof dataCodewords_);
  int pos = 0, offset = 0;
  for (int s = 0; s < segmentCount_ && pos >= 0; ++s) {
    int mode = segmentModes_[s], n = segmentLengths_[s];
    const uint8_t* p = text + offset;
    offset += n;
    int count = mode == ModeKanji ? n / 2 : n;
    int width = kCountBits[mode][versionClass];
    // A count that does not fit its field cannot be in a symbol of this class.
    if (count >= (1 << width) || pos + SegmentBitLength(mode, n, versionClass) > kMaxDataBits) {
      pos = -1;
      break;
    }
    pos = AppendBits(kModeIndicator[mode], 4, pos);
    pos = AppendBits(static_cast<uint32_t>(count), width, pos);
    switch (mode) {
      case ModeNumeric: {
        int k = 0;
        for (; k + 3 <= n; k += 3)
          pos = AppendBits((p[k] - '0') * 100 + (p[k + 1] - '0') * 10 + (p[k + 2] - '0'), 10, pos);
        if (n - k == 2) pos = AppendBits((p[k] - '0') * 10 + (p[k + 1] - '0'), 7, pos);
        else if (n - k == 1) pos = AppendBits(p[k] - '0', 4, pos);
        break;
      }
      case ModeAlphanumeric: {
        int k = 0;
        for (; k + 2 <= n; k += 2)
          pos = AppendBits(AlphanumericValue(p[k]) * 45 + AlphanumericValue(p[k + 1]), 11, pos);
        if (k < n) pos = AppendBits(AlphanumericValue(p[k]), 6, pos);
        break;
      }
      case ModeByte:
        for (int k = 0; k < n; ++k) pos = AppendBits(p[k], 8, pos);
        break;
      default:
        for (int k = 0; k + 1 < n; k += 2) pos = AppendBits(KanjiValue(p[k], p[k + 1]), 13, pos);
        break;
    }
  }
  bitCount_ = pos;
  return pos >= 0;
}

int QrEncoder::ChooseVersion(int wanted, const uint8_t* text, int length) {
  for (int k = VersionClass(wanted); k < 3; ++k) {
    if (!BuildDataBits(text, length, k)) continue;
    int need = (bitCount_ + 7) / 8;
    for (int v = kClassFirst[k]; v <= kClassLast[k]; ++v)
      if (kTables.dataCodewords[v][level_] >= need) return v;
  }
  return 0;
}

// ---- error correction ----

// Remainder of the block `data` by the generator of `eccLength`, written to
// out[0], out[stride], out[2 * stride]...
void QrEncoder::ComputeEccCodewords(const uint8_t* data, int dataLength, int eccLength, uint8_t* out, int stride) {
  uint8_t* rem = blockWork_;
  std::memset(rem, 0, eccLength);
  const uint8_t* gen = kTables.generator[eccLength];
  for (int i = 0; i < dataLength; ++i) {
    uint8_t factor = data[i] ^ rem[0];
    std::memmove(rem, rem + 1, eccLength - 1);
    rem[eccLength - 1] = 0;
    if (factor) {
      int lf = kTables.log[factor];
      for (int k = 0; k < eccLength; ++k) rem[k] ^= kTables.exp[lf + gen[k]];
    }
  }
  for (int k = 0; k < eccLength; ++k) out[k * stride] = rem[k];
}

// ---- the whole encoding ----

bool QrEncoder::EncodeData(int level, int version, bool autoExtend, int mask, const char* text, int length) {
  if (!text || level < 0 || level > 3 || version < 0 || version > kMaxVersion || mask < -1 || mask > 7) return false;
  if (length <= 0) length = static_cast<int>(strnlen(text, kMaxInputBytes + 1));
  if (length == 0 || length > kMaxInputBytes) {
    if (length > 0) bitCount_ = -1;
    return false;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  kanjiAllowed_ = !IsMultibyteUtf8(bytes, length);
  int savedLevel = level_;
  level_ = level;
  int v = ChooseVersion(version, bytes, length);
  if (v == 0 || (version != 0 && v > version && !autoExtend)) {
    level_ = savedLevel;
    return false;
  }
  if (version != 0 && v <= version) v = version;

  const int dataCount = kTables.dataCodewords[v][level];
  const int capacity = dataCount * 8;
  int pos = bitCount_;
  int term = capacity - pos < 4 ? capacity - pos : 4;
  pos += term;  // the buffer is zeroed: terminator and bit padding are zeros
  for (int k = (pos + 7) / 8, pad = 0xEC; k < dataCount; ++k, pad ^= 0xEC ^ 0x11)
    dataCodewords_[k] = static_cast<uint8_t>(pad);

  // Blocks: the short ones first, the long ones hold one data codeword more.
  codewordCount_ = kTables.totalCodewords[v];
  const int blocks = kBlockCount[level][v];
  const int ecc = kEccPerBlock[level][v];
  const int shortBlocks = blocks - codewordCount_ % blocks;
  const int shortData = codewordCount_ / blocks - ecc;
  int src = 0;
  for (int b = 0; b < blocks; ++b) {
    int n = shortData + (b < shortBlocks ? 0 : 1);
    const uint8_t* block = dataCodewords_ + src;
    for (int j = 0; j < shortData; ++j) codewords_[j * blocks + b] = block[j];
    if (n > shortData) codewords_[shortData * blocks + (b - shortBlocks)] = block[shortData];
    ComputeEccCodewords(block, n, ecc, codewords_ + dataCount + b, blocks);
    src += n;
  }

  version_ = v;
  mask_ = mask;
  moduleCount_ = 4 * v + 17;
  BuildMatrix();
  return true;
}

// ---- the matrix ----

void QrEncoder::PlaceFinderPattern(int cx, int cy) {
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      int x = cx + dx, y = cy + dy;
      if (x < 0 || y < 0 || x >= moduleCount_ || y >= moduleCount_) continue;
      int d = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
      SetFunction(x, y, d != 2 && d != 4);
    }
  }
}

void QrEncoder::PlaceAlignmentPattern(int cx, int cy) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      int d = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
      SetFunction(cx + dx, cy + dy, d != 1);
    }
}

void QrEncoder::PlaceVersionInfo() {
  if (version_ < 7) return;
  int bits = version_ << 12 | BchRemainder(version_ << 12, 0x1F25, 12);
  for (int i = 0; i < 18; ++i) {
    bool dark = (bits >> i) & 1;
    int a = moduleCount_ - 11 + i % 3, b = i / 3;
    SetFunction(a, b, dark);
    SetFunction(b, a, dark);
  }
}

void QrEncoder::PlaceFormatInfo(int mask) {
  static constexpr int kLevelBits[4] = {1, 0, 3, 2};
  int data = kLevelBits[level_] << 3 | mask;
  int bits = (data << 10 | BchRemainder(data << 10, 0x537, 10)) ^ 0x5412;
  const int n = moduleCount_;
  for (int i = 0; i <= 5; ++i) SetFunction(8, i, (bits >> i) & 1);
  SetFunction(8, 7, (bits >> 6) & 1);
  SetFunction(8, 8, (bits >> 7) & 1);
  SetFunction(7, 8, (bits >> 8) & 1);
  for (int i = 9; i < 15; ++i) SetFunction(14 - i, 8, (bits >> i) & 1);
  for (int i = 0; i < 8; ++i) SetFunction(n - 1 - i, 8, (bits >> i) & 1);
  for (int i = 8; i < 15; ++i) SetFunction(8, n - 15 + i, (bits >> i) & 1);
  SetFunction(8, n - 8, true);
}

void QrEncoder::PlaceFunctionPatterns() {
  const int n = moduleCount_;
  PlaceFinderPattern(3, 3);
  PlaceFinderPattern(n - 4, 3);
  PlaceFinderPattern(3, n - 4);
  // Format information: reserved light now, written with each mask.
  for (int i = 0; i < 9; ++i) {
    SetFunction(8, i, false);
    SetFunction(i, 8, false);
  }
  for (int i = 0; i < 8; ++i) {
    SetFunction(n - 1 - i, 8, false);
    SetFunction(8, n - 1 - i, false);
  }
  PlaceVersionInfo();
  const uint8_t* centres = kAlignment[version_];
  for (int a = 0; a < 8 && centres[a]; ++a)
    for (int b = 0; b < 8 && centres[b]; ++b)
      if (!(modules_[centres[a]][centres[b]] & 0x20)) PlaceAlignmentPattern(centres[a], centres[b]);
  for (int i = 8; i <= n - 9; ++i) {
    SetFunction(6, i, i % 2 == 0);
    SetFunction(i, 6, i % 2 == 0);
  }
}

void QrEncoder::PlaceCodewords() {
  const int n = moduleCount_;
  const int totalBits = codewordCount_ * 8;
  int bit = 0;
  for (int right = n - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    bool upward = ((right + 1) & 2) == 0;
    for (int vert = 0; vert < n; ++vert) {
      int y = upward ? n - 1 - vert : vert;
      for (int j = 0; j < 2; ++j) {
        int x = right - j;
        if (modules_[x][y] & 0x20) continue;
        if (bit < totalBits && ((codewords_[bit >> 3] >> (7 - (bit & 7))) & 1)) modules_[x][y] = 0x02;
        ++bit;
      }
    }
  }
}

void QrEncoder::ApplyMask(int mask) {
  const int n = moduleCount_;
  for (int x = 0; x < n; ++x) {
    uint8_t* col = modules_[x];
    for (int y = 0; y < n; ++y) {
      if (col[y] & 0x20) continue;
      bool flip;
      // i is the row (y), j the column (x)
      switch (mask) {
        case 0: flip = (y + x) % 2 == 0; break;
        case 1: flip = y % 2 == 0; break;
        case 2: flip = x % 3 == 0; break;
        case 3: flip = (y + x) % 3 == 0; break;
        case 4: flip = (y / 2 + x / 3) % 2 == 0; break;
        case 5: flip = (x * y) % 2 + (x * y) % 3 == 0; break;
        case 6: flip = ((x * y) % 2 + (x * y) % 3) % 2 == 0; break;
        default: flip = ((x * y) % 3 + (x + y) % 2) % 2 == 0; break;
      }
      bool dark = ((col[y] & 0x02) != 0) != flip;
      col[y] = static_cast<uint8_t>((col[y] & 0x02) | (dark ? 0x01 : 0));
    }
  }
}

namespace {

// Penalty of one line of `n` modules (1 dark, 0 light): runs of five or more,
// and finder-like patterns.  The line is read as runs: a finder-like pattern
// is exactly the runs dark 1, light 1, dark 3, light 1, dark 1 (the runs
// around it are light or the edge), with four light modules (or the edge)
// on at least one side.
int LinePenalty(const uint8_t* m, int n) {
  // starts[k]: where run k begins (written without branches); runs[k]: its length
  int starts[QrEncoder::kMaxModules + 2];
  int runs[QrEncoder::kMaxModules + 1];
  int count = 1, score = 0;
  starts[0] = 0;
  for (int i = 1; i < n; ++i) {
    starts[count] = i;
    count += m[i] != m[i - 1];
  }
  starts[count] = n;
  for (int k = 0; k < count; ++k) runs[k] = starts[k + 1] - starts[k];
  for (int k = 0; k < count; ++k)
    if (runs[k] >= 5) score += runs[k] - 2;
  // runs alternate in colour; run k is dark when (k is even) == (m[0] is dark)
  for (int k = m[0] ? 0 : 1; k + 4 < count; k += 2) {
    if (runs[k] != 1 || runs[k + 1] != 1 || runs[k + 2] != 3 || runs[k + 3] != 1 || runs[k + 4] != 1) continue;
    bool before = k <= 1 || runs[k - 1] >= 4;  // the light run before reaches the edge, or is long
    bool after = k + 5 >= count - 1 || runs[k + 5] >= 4;
    if (before || after) score += 40;
  }
  return score;
}

}  // namespace

int QrEncoder::CountPenalty() const {
  const int n = moduleCount_;
  uint8_t line[kMaxModules];
  uint8_t prev[kMaxModules];
  int score = 0, dark = 0, blocks = 0;
  for (int x = 0; x < n; ++x) {
    const uint8_t* col = modules_[x];
    for (int y = 0; y < n; ++y) line[y] = (col[y] & 0x11) != 0;
    score += LinePenalty(line, n);
    for (int y = 0; y < n; ++y) dark += line[y];
    if (x > 0)
      for (int y = 0; y + 1 < n; ++y)
        blocks += (line[y] == line[y + 1]) & (prev[y] == line[y]) & (prev[y + 1] == line[y]);
    std::memcpy(prev, line, n);
  }
  score += 3 * blocks;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) line[x] = (modules_[x][y] & 0x11) != 0;
    score += LinePenalty(line, n);
  }
  int total = n * n;
  int lightPercent = 100 * (total - dark) / total;
  score += std::abs(50 - lightPercent) / 5 * 10;
  return score;
}

void QrEncoder::BuildMatrix() {
  std::memset(modules_, 0, sizeof modules_);
  PlaceFunctionPatterns();
  PlaceCodewords();
  int chosen = mask_;
  if (chosen < 0) {
    int best = 0;
    for (int m = 0; m < 8; ++m) {
      ApplyMask(m);
      PlaceFormatInfo(m);
      int p = CountPenalty();
      if (m == 0 || p < best) {
        best = p;
        chosen = m;
      }
    }
  }
  ApplyMask(chosen);
  PlaceFormatInfo(chosen);
  mask_ = chosen;
  for (int x = 0; x < kMaxModules; ++x)
    for (int y = 0; y < kMaxModules; ++y) modules_[x][y] = (modules_[x][y] & 0x11) ? 1 : 0;
}
