/*
 * Turns rows of a file list into tiles and carries the selection over when the list is replaced.
 * SetItems and AppendItems first tell the base class through SetRowMoves how old indices relate to
 * new ones, and then change rows_. getView reads rows_ by position and shows a named skin or a
 * thumbnail. A thumbnail passes through ThumbnailSkin, which checks the file against cache_, and
 * is then placed by ReadImageSize and PlaceInBox. cache_ holds one reference to each skin in it
 * until the entry is removed or the adapter is destroyed.
 */
#include "TileAdapter.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "FileKind.h"
#include "ShellHelpers.h"
#include "Validators.h"

using namespace SOUI;

namespace {

// An icon text found here is a skin name; getView tests for it before trying the text as a file
// path.
const wchar_t* const kTypeIcons[] = {
    L"skin_file_icon_b_videotype", L"skin_file_icon_b_musictype", L"skin_file_icon_b_imgtype",
    L"skin_file_icon_b_doctype",   L"skin_file_icon_b_txttype",   L"skin_file_icon_b_ppttype",
    L"skin_file_icon_b_pdftype",   L"skin_file_icon_b_rartype",   L"skin_file_icon_b_xlstype",
    L"skin_file_icon_b_othertype",
};

const wchar_t kWholeBox[] = L"1,1,133,104";

// A row's identity across reloads: its owner and its path on the box.
std::string RowKey(const FileRowList& rows, size_t i) {
  // The line breaks keep neighbouring fields apart, so that "a" with "bc" and "ab" with "c" give
  // different keys.
  std::string key(rows.Bytes(i, FileRowList::kUserId));
  key += '\n';
  key += rows.Bytes(i, FileRowList::kRemotePath);
  key += '\n';
  key += rows.Bytes(i, FileRowList::kName);
  return key;
}

// Compares the same three fields as RowKey; i must be a valid index in both lists.
bool SameRow(const FileRowList& a, const FileRowList& b, size_t i) {
  for (FileRowList::Field f : {FileRowList::kRemotePath, FileRowList::kName, FileRowList::kUserId})
    if (a.Bytes(i, f) != b.Bytes(i, f)) return false;
  return true;
}

uint32_t Be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Le16(const unsigned char* p) { return p[0] | (uint32_t(p[1]) << 8); }
uint32_t Be32(const unsigned char* p) { return (Be16(p) << 16) | Be16(p + 2); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }

int32_t ToInt(uint32_t v) { return v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v); }
int32_t ToIntSigned(uint32_t v) {  // a BMP's height is negative for rows stored top-down
  // Widened to 64 bits because the lowest 32-bit value has no positive 32-bit counterpart. A
  // stored height of -100 gives 100.
  int64_t s = static_cast<int32_t>(v);
  if (s < 0) s = -s;
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

bool ReadAt(std::ifstream& f, std::streamoff at, unsigned char* out, size_t n) {
  // A read that ran past the end leaves the stream in a failed state, and seeking would then fail
  // too.
  f.clear();
  f.seekg(at);
  return f.good() && f.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)).gcount() ==
                         static_cast<std::streamsize>(n);
}

// The frame header of a JPEG: the first SOFn segment (baseline, progressive,
// lossless, arithmetic...), found by walking the segments from the start.
TileImageSize JpegSize(std::ifstream& f) {
  TileImageSize r;
  std::streamoff at = 2;
  unsigned char m[9];
  // Each pass moves forward by at least one byte; the limit ends the walk through a file with
  // endless tiny segments, with size (0, 0).
  for (int guard = 0; guard < 100000; ++guard) {
    if (!ReadAt(f, at, m, 2)) return r;
    if (m[0] != 0xFF) return r;  // not at a marker: a broken file
    const unsigned char code = m[1];
    if (code == 0xFF) {  // fill byte
      at += 1;
      continue;
    }
    if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (code == 0xD9 || code == 0xDA) return r;  // end of image, or the scan without a frame
    if (!ReadAt(f, at + 2, m, 2)) return r;
    const uint32_t len = Be16(m);
    // The length counts its own two bytes, so a smaller value is malformed.
    if (len < 2) return r;
    // C4, C8 and CC lie in the same range but are not frame headers.
    const bool sof = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (sof) {
      // Past the marker and the length come one byte of sample precision, then the height, then
      // the width.
      if (!ReadAt(f, at + 4, m, 5)) return r;
      r.height = ToInt(Be16(m + 1));
      r.width = ToInt(Be16(m + 3));
      return r;
    }
    // The marker's two bytes are not part of len: a segment at 2 with length 16 puts the next
    // marker at 20.
    at += 2 + len;
  }
  return r;
}

}  // namespace

CTileAdapter::CTileAdapter() = default;

CTileAdapter::~CTileAdapter() {
  for (auto& [path, c] : cache_)
    if (c.skin) c.skin->Release();
}

void CTileAdapter::AppendItems(const FileRowList& rows, size_t from) {
  SetRowMoves({}, true);
  // Here the held rows are the first `from` rows of the new list, so taking it whole gives the
  // same result as adding the tail row by row.
  if (from == rows_.size()) {
    rows_ = rows;
    return;
  }
  for (size_t i = from; i < rows.size(); ++i) rows_.push_back(rows[i]);
}

void CTileAdapter::SetItems(const FileRowList& rows) {
  const size_t oldCount = rows_.size();
  bool appended = rows.size() >= oldCount;
  // Stops at the first difference. An unchanged list and an empty old list both count as appended.
  for (size_t i = 0; appended && i < oldCount; ++i) appended = SameRow(rows, rows_, i);
  if (appended) {
    SetRowMoves({}, true);
  } else if (GetSelCount() == 0) {
    SetRowMoves({}, false);
  } else {
    // The selected rows are found again by their path on the box.
    std::unordered_map<std::string, int> at;
    at.reserve(rows.size());
    // emplace keeps the first index when two rows have the same key.
    for (size_t i = 0; i < rows.size(); ++i) at.emplace(RowKey(rows, i), static_cast<int>(i));
    // -1 marks a row without a new place. With B selected in A, B, C and a new list B, C, the
    // moves become -1, 0, -1.
    std::vector<int> moves(oldCount, -1);
    for (int old : GetSelList()) {
      if (old < 0 || static_cast<size_t>(old) >= oldCount) continue;
      auto it = at.find(RowKey(rows_, static_cast<size_t>(old)));
      if (it != at.end()) moves[old] = it->second;
    }
    SetRowMoves(std::move(moves), false);
  }
  // Must come last: the comparison and the keys above read the old rows.
  rows_ = rows;
}

bool CTileAdapter::IsTypeIconSkin(const SStringW& text) {
  for (const wchar_t* n : kTypeIcons)
    if (text == n) return true;
  return false;
}

// The returned pointer carries no added reference; it is good only while the entry stays in the
// cache.
ISkinObj* CTileAdapter::FindCachedSkin(const SStringW& path) const {
  auto it = cache_.find(path.str());
  return it == cache_.end() ? nullptr : it->second.skin;
}

void CTileAdapter::RemoveCachedSkin(const SStringW& path) {
  auto it = cache_.find(path.str());
  if (it == cache_.end()) return;
  if (it->second.skin) it->second.skin->Release();
  cache_.erase(it);
}

ISkinObj* CTileAdapter::ThumbnailSkin(const SStringW& path) {
  struct stat st{};
  CStringA narrow(path);
  if (::stat(narrow.GetString(), &st) != 0) return nullptr;
  // Nanoseconds let a file rewritten within the same second be noticed; the size is a second
  // check.
  const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  auto it = cache_.find(path.str());
  if (it != cache_.end() && it->second.mtime == mtime && it->second.size == st.st_size) return it->second.skin;
  // A thumbnail written again (a fresh fetch) is loaded again.
  RemoveCachedSkin(path);
  ISkinObj* skin = LoadApngSkin(path);
  // A failed load is not stored, so the next getView of this tile tries again.
  if (skin) cache_[path.str()] = Cached{mtime, static_cast<int64_t>(st.st_size), skin};
  return skin;
}

// Small pictures are centred: 100x80 gives "16,10". A wide one spans the width, 200x60 giving
// "1,20,133"; a tall one spans the height, 60x200 giving "36,1,96,104". All others, including a
// width of exactly 113 or a height of exactly 104, fill the whole box.
SStringW CTileAdapter::PlaceInBox(const TileImageSize& size) {
  const int w = size.GetWidth(), h = size.GetHeight();
  SStringW pos;
  if (w < 113 && h < 104) pos.Format(L"%d,%d", (kBoxWidth - w) / 2, (100 - h) / 2);
  else if (w > 113 && h < 104) pos.Format(L"1,%d,133", (100 - h) / 2);
  else if (h > 104 && w < 113) pos.Format(L"%d,1,%d,104", (kBoxWidth - w) / 2, (kBoxWidth - w) / 2 + w);
  else pos = kWholeBox;
  return pos;
}

void CTileAdapter::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (!pItem || position < 0 || position >= getCount()) return;
  // A tile window is reused for other rows, so its children are built only once.
  if (pItem->GetChildrenCount() == 0 && xmlTemplate) pItem->InitFromXml(&xmlTemplate);
  const size_t at = static_cast<size_t>(position);
  if (auto* img = pItem->FindChildByName(L"tile_item_img")) {
    // Undoes the placement a previous thumbnail may have left on a reused tile.
    img->SetAttribute(L"pos", kWholeBox);
    const SStringW icon = rows_.Text(at, FileRowList::kBigIcon);
    const int scale = pItem->GetScale();
    if (rows_.IsDirectory(at) == 1 || IsTypeIconSkin(icon)) {
      img->SetSkin(GETSKIN(icon, scale));
    } else if (!icon.IsEmpty() && IsFileExist(icon.GetString())) {
      if (ISkinObj* skin = ThumbnailSkin(icon)) {
        img->SetSkin(skin);
        img->SetAttribute(L"pos", PlaceInBox(ReadImageSize(CStringA(icon).GetString())));
      } else {
        img->SetSkin(GETSKIN(GetBigFileIconSkin(icon), scale));
      }
    } else {
      // The file is gone, so a skin still cached for its path is released.
      RemoveCachedSkin(icon);
      img->SetSkin(GETSKIN(GetBigFileIconSkin(icon), scale));
    }
  }
  if (auto* txt = pItem->FindChildByName(L"tile_item_txt")) {
    const CString displayName = rows_.Text(at, FileRowList::kDisplayName);
    const SStringW shown = displayName.IsEmpty() ? rows_.Text(at, FileRowList::kName) : displayName;
    txt->SetWindowTextW(shown.GetString());
    txt->SetAttribute(L"tip", shown);
  }
}

// Looks only at the last and third-last characters: "a.png" matches by g and p. Upper-case names
// give kImageNone.
int CTileAdapter::GetImageTypeByExt(const char* path) {
  if (!path) return kImageNone;
  const size_t n = strlen(path);
  if (n < 3) return kImageNone;
  const char last = path[n - 1], third = path[n - 3];
  if (last == 'f' && third == 'g') return kImageGif;
  if (last == 'g' && third == 'j') return kImageJpeg;
  if (last == 'g' && third == 'p') return kImagePng;
  if (last == 'p' && third == 'b') return kImageBmp;
  return kImageNone;
}

TileImageSize CTileAdapter::ReadImageSize(const char* path) {
  TileImageSize r;
  std::ifstream f(path ? path : "", std::ios::binary);  // closed on every return
  if (!f.is_open()) {
    std::puts("Can not open this file.");
    return r;
  }
  // The name's kind survives only when the file is shorter than nine bytes; the size reads below
  // then fail and leave (0, 0).
  int type = GetImageTypeByExt(path);
  unsigned char head[9] = {};
  const bool haveHead = ReadAt(f, 0, head, sizeof head);
  if (haveHead) {
    if (head[0] == 0xFF && head[1] == 0xD8) type = kImageJpeg;
    else if (head[0] == 'B' && head[1] == 'M') type = kImageBmp;
    else if (head[1] == 'P' && head[2] == 'N' && head[3] == 'G') type = kImagePng;
    else if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8') type = kImageGif;
    else if (type != kImageNone) type = kImageNone;  // the name promises a kind the content is not
  }
  unsigned char b[8];
  switch (type) {
    case kImageGif:
      if (ReadAt(f, 6, b, 4)) r = {ToInt(Le16(b)), ToInt(Le16(b + 2))};
      break;
    case kImageJpeg: r = JpegSize(f); break;
    case kImagePng:
      // The width follows the 8-byte signature and the first chunk's 4-byte length and 4-byte
      // type, hence offset 16.
      if (ReadAt(f, 16, b, 8)) r = {ToInt(Be32(b)), ToInt(Be32(b + 4))};
      break;
    case kImageBmp:
      if (ReadAt(f, 18, b, 8)) r = {ToIntSigned(Le32(b)), ToIntSigned(Le32(b + 4))};
      break;
    default: std::puts("NO"); break;
  }
  return r;
}
