// FileRowList: the rows of a file view, held compactly.
//
// A folder of the box can hold a hundred thousand rows; as FileItem records
// (nine wide strings each, most of them on the heap) it would cost several
// hundred bytes a row.  Here the texts of a row live as bytes in the text
// block of a page of rows, and a row holds only where each of its texts is.
// A text equal to one of the last few of the same field on the page (the
// status, the kind's icon skin, the owner, the times of a bulk import) is
// pointed to, not stored again.  A FileItem is built on demand when a row is
// read; the fields can be read one by one without building one.
//
// The pages are shared between copies of a list (the tile adapter holds a
// copy of the model's list) and copied only when a shared page is changed,
// so a copy costs a pointer a page.  Texts round-trip exactly: every
// wchar_t value, valid Unicode or not, is kept as it was given.
//
// Not thread-safe; one thread uses a list and its copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileItem.h"

class FileRowList {
 public:
  // The text fields of a FileItem.
  enum Field : uint8_t {
    kUserId,
    kBigIcon,
    kName,
    kDisplayName,
    kRemotePath,
    kSize,
    kStatus,
    kAddTime,
    kCreatedTime,
    kFieldCount
  };
  static constexpr size_t kPageRows = 1024;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FileItem;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = FileItem;
    const_iterator(const FileRowList* list, size_t i) : list_(list), i_(i) {}
    FileItem operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const FileRowList* list_;
    size_t i_;
  };

  FileRowList() = default;
  FileRowList(const std::vector<FileItem>& rows);
  FileRowList(std::initializer_list<FileItem> rows);
  FileRowList& operator=(const std::vector<FileItem>& rows);
  FileRowList& operator=(std::initializer_list<FileItem> rows);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The row at `i` (< size()) as a FileItem.
  FileItem operator[](size_t i) const;
  FileItem front() const { return (*this)[0]; }
  FileItem back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  std::vector<FileItem> ToVector() const;

  // One field of the row at `i`, without building the whole row.
  int IsDirectory(size_t i) const { return Rec(i).isDirectory; }
  int Depth(size_t i) const { return Rec(i).depth; }
  CString Text(size_t i, Field f) const;
  // The field's bytes as the list keeps them (equal texts, equal bytes).
  std::string_view Bytes(size_t i, Field f) const;

  void push_back(const FileItem& row);
  // Replaces the row at `i`; only the fields that differ are stored anew.
  void Set(size_t i, const FileItem& row);
  void SetText(size_t i, Field f, const CString& text);
  void SetDepth(size_t i, int depth);
  void clear();
  // Keeps the first `n` rows, or adds empty rows up to `n`.
  void resize(size_t n);
  void reserve(size_t) {}

 private:
  struct Slot {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  struct Record {
    int32_t isDirectory = 0;
    int32_t depth = 0;
    Slot text[kFieldCount];
  };
  // Where the last few distinct texts of a field were stored on a page.
  static constexpr int kRecent = 4;
  struct Page {
    std::vector<Record> rows;
    std::string text;
    Slot recent[kFieldCount][kRecent] = {};
    uint8_t nextRecent[kFieldCount] = {};
  };

  const Record& Rec(size_t i) const { return pages_[i / kPageRows]->rows[i % kPageRows]; }
  // The page at `p`, copied first when another list shares it.
  Page& Own(size_t p);
  static Slot Store(Page& page, Field f, std::string_view bytes);

  std::vector<std::shared_ptr<Page>> pages_;
  size_t size_ = 0;
};
