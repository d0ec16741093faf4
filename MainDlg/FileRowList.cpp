/*
 * Stores each FileItem as a small record plus bytes in its page's text block, and rebuilds the
 * item when a row is read. A text goes in through Encode and Store, which return the slot kept in
 * the record, and comes out through Bytes and Decode. Copies of a list share pages, so each change
 * to an existing page first goes through Own. The number of pages must stay size_ divided by
 * kPageRows, rounded up, because rows are found by division alone.
 */
#include "FileRowList.h"

#include <utility>

namespace {

// UTF-8 extended to every 32-bit value (surrogates and values past U+10FFFF
// included), so that any wide text comes back exactly as it was stored.
void Encode(const std::wstring& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (wchar_t wc : text) {
    const uint32_t c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    int extra;
    unsigned char lead;
    if (c < 0x800) extra = 1, lead = 0xC0;
    else if (c < 0x10000) extra = 2, lead = 0xE0;
    else if (c < 0x200000) extra = 3, lead = 0xF0;
    else if (c < 0x4000000) extra = 4, lead = 0xF8;
    else if (c < 0x80000000) extra = 5, lead = 0xFC;
    else extra = 6, lead = 0xFE;
    // Example: 0x20AC takes two extra bytes, giving E2 82 AC. With six extra bytes the shift would
    // be 36, undefined for a 32-bit value, so the lead byte then carries no bits of the character.
    out.push_back(static_cast<char>(lead | (extra < 6 ? (c >> (6 * extra)) : 0)));
    for (int k = extra - 1; k >= 0; --k) out.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
  }
}

std::wstring Decode(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i++]);
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      continue;
    }
    int extra;
    uint32_t c;
    // The lead byte alone tells the length. Nothing is validated, because the bytes come from
    // Encode.
    if (b < 0xE0) extra = 1, c = b & 0x1F;
    else if (b < 0xF0) extra = 2, c = b & 0x0F;
    else if (b < 0xF8) extra = 3, c = b & 0x07;
    else if (b < 0xFC) extra = 4, c = b & 0x03;
    else if (b < 0xFE) extra = 5, c = b & 0x01;
    else extra = 6, c = 0;
    for (int k = 0; k < extra && i < bytes.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[i++]) & 0x3F);
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

// Names and paths hardly repeat; looking for them among the recent texts
// would cost a comparison for nothing.
bool Repeats(FileRowList::Field f) { return f != FileRowList::kName && f != FileRowList::kRemotePath; }

const CString& FieldOf(const FileItem& r, FileRowList::Field f) {
  switch (f) {
    case FileRowList::kUserId: return r.userId;
    case FileRowList::kBigIcon: return r.bigIcon;
    case FileRowList::kName: return r.name;
    case FileRowList::kDisplayName: return r.displayName;
    case FileRowList::kRemotePath: return r.remotePath;
    case FileRowList::kSize: return r.size;
    case FileRowList::kStatus: return r.status;
    case FileRowList::kAddTime: return r.addTime;
    default: return r.createdTime;
  }
}

// The cast is legal because the item passed in is itself not const.
CString& FieldOf(FileItem& r, FileRowList::Field f) {
  return const_cast<CString&>(FieldOf(static_cast<const FileItem&>(r), f));
}

}  // namespace

FileRowList::FileRowList(const std::vector<FileItem>& rows) { *this = rows; }
FileRowList::FileRowList(std::initializer_list<FileItem> rows) { *this = rows; }

FileRowList& FileRowList::operator=(const std::vector<FileItem>& rows) {
  clear();
  for (const FileItem& r : rows) push_back(r);
  return *this;
}

FileRowList& FileRowList::operator=(std::initializer_list<FileItem> rows) {
  clear();
  for (const FileItem& r : rows) push_back(r);
  return *this;
}

// The view points into the page's text block. It ends when text is appended to that page or the
// page is released, so use it before any change.
std::string_view FileRowList::Bytes(size_t i, Field f) const {
  const Page& page = *pages_[i / kPageRows];
  const Slot& s = page.rows[i % kPageRows].text[f];
  return std::string_view(page.text).substr(s.offset, s.length);
}

CString FileRowList::Text(size_t i, Field f) const { return CString(Decode(Bytes(i, f))); }

FileItem FileRowList::operator[](size_t i) const {
  FileItem r;
  const Record& rec = Rec(i);
  r.isDirectory = rec.isDirectory;
  r.depth = rec.depth;
  for (int f = 0; f < kFieldCount; ++f) {
    const std::string_view b = Bytes(i, static_cast<Field>(f));
    if (!b.empty()) FieldOf(r, static_cast<Field>(f)) = CString(Decode(b));
  }
  return r;
}

std::vector<FileItem> FileRowList::ToVector() const {
  std::vector<FileItem> out;
  out.reserve(size_);
  for (size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
  return out;
}

// Slots are offsets, not pointers, so they stay right in the copied page. The other lists keep the
// old page unchanged.
FileRowList::Page& FileRowList::Own(size_t p) {
  if (pages_[p].use_count() > 1) pages_[p] = std::make_shared<Page>(*pages_[p]);
  return *pages_[p];
}

FileRowList::Slot FileRowList::Store(Page& page, Field f, std::string_view bytes) {
  // An empty text takes no bytes. Unused entries of `recent` have length 0 too, and so can't match
  // a text below.
  if (bytes.empty()) return Slot{};
  const std::string_view all(page.text);
  if (Repeats(f))
    for (const Slot& s : page.recent[f])
      if (s.length == bytes.size() && all.substr(s.offset, s.length) == bytes) return s;
  const Slot s{static_cast<uint32_t>(page.text.size()), static_cast<uint32_t>(bytes.size())};
  page.text.append(bytes);
  if (Repeats(f)) {
    // The recent slots form a ring: with kRecent at 4, the fifth new text of a field overwrites
    // the first one's entry. The bytes themselves stay in the block.
    page.recent[f][page.nextRecent[f]] = s;
    page.nextRecent[f] = static_cast<uint8_t>((page.nextRecent[f] + 1) % kRecent);
  }
  return s;
}

void FileRowList::push_back(const FileItem& row) {
  // Row 1024 has index 0 on the second page, so a new page starts whenever the size is a multiple
  // of kPageRows, zero included.
  if (size_ % kPageRows == 0) pages_.push_back(std::make_shared<Page>());
  Page& page = Own(pages_.size() - 1);
  Record rec;
  rec.isDirectory = row.isDirectory;
  rec.depth = row.depth;
  std::string bytes;
  for (int f = 0; f < kFieldCount; ++f) {
    Encode(FieldOf(row, static_cast<Field>(f)).str(), bytes);
    rec.text[f] = Store(page, static_cast<Field>(f), bytes);
  }
  page.rows.push_back(rec);
  ++size_;
  // A full page gets no more text: its spare room is given back.
  if (page.rows.size() == kPageRows) page.text.shrink_to_fit();
}

void FileRowList::SetText(size_t i, Field f, const CString& text) {
  std::string bytes;
  Encode(text.str(), bytes);
  // Comparing before Own keeps a shared page shared when nothing changes. The old bytes are not
  // removed on a change, since other slots may point to them.
  if (Bytes(i, f) == bytes) return;
  Page& page = Own(i / kPageRows);
  page.rows[i % kPageRows].text[f] = Store(page, f, bytes);
}

void FileRowList::SetDepth(size_t i, int depth) {
  if (Rec(i).depth != depth) Own(i / kPageRows).rows[i % kPageRows].depth = depth;
}

void FileRowList::Set(size_t i, const FileItem& row) {
  if (Rec(i).isDirectory != row.isDirectory) Own(i / kPageRows).rows[i % kPageRows].isDirectory = row.isDirectory;
  SetDepth(i, row.depth);
  for (int f = 0; f < kFieldCount; ++f) SetText(i, static_cast<Field>(f), FieldOf(row, static_cast<Field>(f)));
}

// Only this list's references go; a copy that shares the pages keeps its rows.
void FileRowList::clear() {
  pages_.clear();
  size_ = 0;
}

void FileRowList::resize(size_t n) {
  if (n >= size_) {
    while (size_ < n) push_back(FileItem());
    return;
  }
  // Example: 1500 rows need (1500 + 1023) / 1024 = 2 pages, and the second keeps 1500 % 1024 = 476
  // rows. For 0 or 2048 rows no page is cut.
  pages_.resize((n + kPageRows - 1) / kPageRows);
  size_ = n;
  // The leftover records must go, or the next push_back would put its row behind them, at an index
  // that does not match size_. Own comes first so that a copy of the list keeps its rows.
  if (n % kPageRows != 0) Own(pages_.size() - 1).rows.resize(n % kPageRows);
}
