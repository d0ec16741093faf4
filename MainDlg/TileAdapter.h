// CTileAdapter: the adapter of the main window's tile view "file_tile_view".
//
// Holds a copy of the rows of the view being shown (a FileRowList, which
// shares its pages with the model's list it was copied from), and fills each
// tile on demand: the image
// window "tile_item_img" shows the folder or
// file-type icon skin, or the file's local thumbnail (loaded once into a
// skin, cached by path and modification time) placed inside a 133x104 box
// by the picture's own size read from its header; the text "tile_item_txt"
// shows the display name (else the name) and has it as its tooltip.
//
// The selection list (SAdapterBaseEx) follows its rows across SetItems: rows
// appended behind the old ones keep their indices; any other replacement
// maps the selected rows by their box path, dropping those that are gone.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FileItem.h"
#include "FileRowList.h"
#include "STileViewEx.h"

struct TileImageSize {
  int32_t width = 0;
  int32_t height = 0;
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
};

class CTileAdapter : public SOUI::SAdapterBaseEx {
 public:
  // Picture kinds, from the name (GetImageTypeByExt) or the content.
  enum ImageType { kImageNone = 0, kImageGif = 1, kImageJpeg = 2, kImagePng = 3, kImageBmp = 4 };
  static constexpr int kBoxWidth = 133;
  static constexpr int kBoxHeight = 104;

  CTileAdapter();
  ~CTileAdapter() override;

  // The rows become a copy of `rows`; the caller then sends the change
  // notice (notifyDataSetChanged).
  void SetItems(const FileRowList& rows);
  const FileRowList& GetItems() const { return rows_; }
  // `rows` is the list held before with rows added at its end from `from`
  // on (a further page of the same list): the selection keeps its indices.
  // The caller sends the notice.
  void AppendItems(const FileRowList& rows, size_t from);

  int getCount() override { return static_cast<int>(rows_.size()); }
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;

  // The picture's width and height from its header; (0, 0) when the file
  // cannot be opened, its kind is not known or the header is cut short.
  // The content decides over the name.
  static TileImageSize ReadImageSize(const char* path);
  // The kind a lower-case name suggests (".gif", ".jpg", ".png", ".bmp").
  static int GetImageTypeByExt(const char* path);
  // The "pos" of "tile_item_img" for a picture of that size.
  static SOUI::SStringW PlaceInBox(const TileImageSize& size);
  static bool IsTypeIconSkin(const SOUI::SStringW& text);

  SOUI::ISkinObj* FindCachedSkin(const SOUI::SStringW& path) const;
  void RemoveCachedSkin(const SOUI::SStringW& path);
  size_t CachedSkinCount() const { return cache_.size(); }

 private:
  struct Cached {
    int64_t mtime = 0;  // nanoseconds
    int64_t size = 0;
    SOUI::ISkinObj* skin = nullptr;
  };
  // The thumbnail skin of a local file: the cached one while the file is
  // unchanged, else loaded anew; null when it cannot be loaded.
  SOUI::ISkinObj* ThumbnailSkin(const SOUI::SStringW& path);

  FileRowList rows_;
  std::map<std::wstring, Cached> cache_;
};
