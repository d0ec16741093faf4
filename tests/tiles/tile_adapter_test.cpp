// The tile adapter: where a thumbnail goes inside the 133x104 box for real
// pictures of each kind (PNG, GIF, BMP, a JPEG with an EXIF block before its
// frame header, a progressive JPEG), names whose content says otherwise, a
// file that is no picture and a missing file; the icons of folder and type
// rows; the skin cache by path and modification time.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TilesFixture.h"

using namespace SOUI;

namespace tiles {
namespace {

std::string Folder() {
  static std::string d = [] {
    std::string f = ScratchHome() + "/pictures";
    fs::create_directories(f);
    return f;
  }();
  return d;
}

// A picture of w x h made by ImageMagick in the format `format` ("png",
// "gif", "bmp3", "jpg"), written to `name`.
void Make(const std::string& name, const char* format, int w, int h, const char* extra = "") {
  std::string cmd = std::string(getenv("VT_CONVERT")) + " -size " + std::to_string(w) + "x" + std::to_string(h) +
                    " gradient:red-blue " + extra + " " + format + ":" + Folder() + "/" + name;
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Puts an APP1 Exif segment (a big-endian TIFF header and one IFD with the
// camera maker and the orientation) right after the start-of-image marker,
// as cameras write it: the frame header moves far behind offset 175.
void AddExif(const std::string& path) {
  std::vector<unsigned char> jpg = ReadAll(path);
  ASSERT_GE(jpg.size(), 4u);
  std::string make(240, 'V');
  std::vector<unsigned char> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2};
  auto be16 = [&](unsigned v) { tiff.push_back(v >> 8), tiff.push_back(v & 0xFF); };
  auto be32 = [&](unsigned v) { be16(v >> 16), be16(v & 0xFFFF); };
  const unsigned makeAt = 8 + 2 + 2 * 12 + 4;
  be16(0x010F), be16(2), be32(static_cast<unsigned>(make.size() + 1)), be32(makeAt);  // Make, ASCII
  be16(0x0112), be16(3), be32(1), be16(1), be16(0);                                   // Orientation 1
  be32(0);                                                                              // no next IFD
  tiff.insert(tiff.end(), make.begin(), make.end());
  tiff.push_back(0);
  std::vector<unsigned char> seg = {0xFF, 0xE1};
  const size_t len = 2 + 6 + tiff.size();
  seg.push_back(static_cast<unsigned char>(len >> 8));
  seg.push_back(static_cast<unsigned char>(len & 0xFF));
  for (char c : std::string("Exif\0\0", 6)) seg.push_back(static_cast<unsigned char>(c));
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  jpg.insert(jpg.begin() + 2, seg.begin(), seg.end());
  WriteAll(path, jpg);
}

struct Placement {
  const char* name;
  int w, h;           // the size read from the header
  const char* pos;    // "pos" of tile_item_img
  bool thumbnail;     // shown as the picture (else the type icon)
};

class Adapter : public TileViewTest {};

TEST_F(Adapter, PlacesEachKindOfPictureInTheBox) {
  Make("a.png", "png", 100, 50);
  Make("wide.png", "png", 200, 50);
  Make("tall.gif", "gif", 50, 120);
  Make("b.gif", "gif", 300, 20);
  Make("exact113.bmp", "bmp3", 113, 60);
  Make("exact104.bmp", "bmp3", 80, 104);
  Make("large.bmp", "bmp3", 400, 300);
  Make("exif.jpg", "jpg", 90, 70);
  AddExif(Folder() + "/exif.jpg");
  Make("progressive.jpg", "jpg", 60, 40, "-interlace JPEG");
  Make("upper.JPG", "jpg", 90, 70);
  Make("png_in.gif", "png", 100, 50);
  Make("jpeg_in.png", "jpg", 30, 20);
  { std::ofstream(Folder() + "/text.png") << "hello, no picture here at all"; }
  Make("cut.png", "png", 100, 50);
  {
    auto b = ReadAll(Folder() + "/cut.png");
    b.resize(12);  // the header chunk is gone
    WriteAll(Folder() + "/cut.png", b);
  }
  // The EXIF block really moved the frame header: the fixed offsets 173
  // and 175 read something else.
  auto exif = ReadAll(Folder() + "/exif.jpg");
  ASSERT_GT(exif.size(), 200u);
  EXPECT_NE((exif[175] << 8 | exif[176]), 90);

  const Placement table[] = {
      {"a.png", 100, 50, "16,25", true},
      {"wide.png", 200, 50, "1,25,133", true},
      {"tall.gif", 50, 120, "41,1,91,104", true},
      {"b.gif", 300, 20, "1,40,133", true},
      {"exact113.bmp", 113, 60, "1,1,133,104", true},
      {"exact104.bmp", 80, 104, "1,1,133,104", true},
      {"large.bmp", 400, 300, "1,1,133,104", true},
      {"exif.jpg", 90, 70, "21,15", true},
      {"progressive.jpg", 60, 40, "36,30", true},
      {"upper.JPG", 90, 70, "21,15", true},
      {"png_in.gif", 100, 50, "16,25", true},
      {"jpeg_in.png", 30, 20, "51,40", true},
      {"text.png", 0, 0, "1,1,133,104", false},
      {"cut.png", 0, 0, "1,1,133,104", false},
      {"missing.jpg", 0, 0, "1,1,133,104", false},
  };
  std::vector<FileItem> rows;
  for (const auto& p : table) {
    FileItem r;
    r.name = CString(p.name);
    r.remotePath = L"MyFiles/Image/" + r.name;
    r.bigIcon = CString((Folder() + "/" + p.name).c_str());
    rows.push_back(r);
  }
  SetRows(rows);
  for (size_t i = 0; i < std::size(table); ++i) {
    const Placement& p = table[i];
    SCOPED_TRACE(p.name);
    const std::string path = Folder() + "/" + p.name;
    TileImageSize size = CTileAdapter::ReadImageSize(path.c_str());
    EXPECT_EQ(size.GetWidth(), p.w);
    EXPECT_EQ(size.GetHeight(), p.h);
    SItemPanel* tile = tv->GetItemPanel(static_cast<int>(i));
    ASSERT_TRUE(tile);
    SWindow* img = tile->FindChildByName(L"tile_item_img");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->GetAttribute(L"pos"), CString(p.pos));
    ISkinObj* cached = adapter->FindCachedSkin(rows[i].bigIcon);
    EXPECT_EQ(cached != nullptr, p.thumbnail);
    if (p.thumbnail) EXPECT_EQ(img->GetSkin(), cached);
    else EXPECT_EQ(img->GetSkin(), GETSKIN(L"skin_file_icon_b_imgtype", 100));
    EXPECT_EQ(tile->FindChildByName(L"tile_item_txt")->GetWindowText(), CString(p.name));
  }
  // Every file opened to read a size is closed again, whatever it held.
  auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const auto before = openFiles();
  for (int k = 0; k < 20; ++k)
    for (const auto& p : table) CTileAdapter::ReadImageSize((Folder() + "/" + p.name).c_str());
  EXPECT_EQ(openFiles(), before);
  // The box keeps a picture's own size where it fits: 100x50 at 16,25.
  CRect tileRc = tv->GetItemPanel(0)->GetWindowRect();
  CRect imgRc = tv->GetItemPanel(0)->FindChildByName(L"tile_item_img")->GetWindowRect();
  EXPECT_EQ(imgRc, CRect(tileRc.left + 16, tileRc.top + 25, tileRc.left + 116, tileRc.top + 75));
  EXPECT_TRUE(SOUI::test::SavePng(host.get(), (std::string(getenv("VOSTREL_BINARY_DIR")) + "/tiles_placement.png").c_str()));
}

TEST_F(Adapter, ExtensionGuessAndTypeIconNames) {
  struct {
    const char* name;
    int type;
  } guesses[] = {{"a.gif", 1}, {"a.jpg", 2}, {"a.png", 3}, {"a.bmp", 4}, {"a.jpeg", 3},
                 {"a.JPG", 0}, {"a.txt", 0}, {"", 0},     {"ab", 0}};
  for (const auto& g : guesses) EXPECT_EQ(CTileAdapter::GetImageTypeByExt(g.name), g.type) << g.name;
  EXPECT_TRUE(CTileAdapter::IsTypeIconSkin(L"skin_file_icon_b_pdftype"));
  EXPECT_FALSE(CTileAdapter::IsTypeIconSkin(L"skin_file_icon_b_foldertype"));
  EXPECT_FALSE(CTileAdapter::IsTypeIconSkin(L"SKIN_FILE_ICON_B_PDFTYPE"));
  EXPECT_EQ(CTileAdapter::PlaceInBox({0, 0}), CString(L"66,50"));
  EXPECT_EQ(CTileAdapter::PlaceInBox({100, 103}), CString(L"16,-1"));
}

TEST_F(Adapter, FoldersAndTypeIconsFillTheBoxAndDisplayNamesShow) {
  std::vector<FileItem> rows = Rows(3, 1);
  rows[0].bigIcon = L"skin_file_icon_b_videofoldertype";
  rows[0].displayName = L"My Videos";
  rows[1].bigIcon = L"skin_file_icon_b_pdftype";
  rows[2].bigIcon = L"/nowhere/thumbnail_f2.txt";  // a thumbnail that was deleted
  SetRows(rows);
  const wchar_t* skins[] = {L"skin_file_icon_b_videofoldertype", L"skin_file_icon_b_pdftype",
                            L"skin_file_icon_b_txttype"};
  const wchar_t* texts[] = {L"My Videos", L"f1.txt", L"f2.txt"};
  for (int i = 0; i < 3; ++i) {
    SItemPanel* tile = tv->GetItemPanel(i);
    SWindow* img = tile->FindChildByName(L"tile_item_img");
    EXPECT_EQ(img->GetSkin(), GETSKIN(skins[i], 100)) << i;
    EXPECT_NE(img->GetSkin(), nullptr) << "the skin is defined in uires";
    EXPECT_EQ(img->GetAttribute(L"pos"), CString(L"1,1,133,104"));
    SWindow* txt = tile->FindChildByName(L"tile_item_txt");
    EXPECT_EQ(txt->GetWindowText(), CString(texts[i]));
    EXPECT_EQ(txt->GetToolTipText(), CString(texts[i]));
  }
}

// A thumbnail fetched again under the same path is shown anew; a deleted one
// falls back to its type icon and leaves the cache.
TEST_F(Adapter, SkinCacheFollowsTheFilesModificationTime) {
  Make("again.png", "png", 100, 50);
  const std::string path = Folder() + "/again.png";
  FileItem r;
  r.name = L"again.png";
  r.remotePath = L"MyFiles/Image/again.png";
  r.bigIcon = CString(path.c_str());
  SetRows({r});
  ISkinObj* first = adapter->FindCachedSkin(r.bigIcon);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetSkinSize().cx, 100);
  Make("again.png", "png", 40, 30);
  struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  adapter->notifyItemDataChanged(0);
  ISkinObj* second = adapter->FindCachedSkin(r.bigIcon);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetSkinSize().cx, 40) << "loaded again";
  EXPECT_EQ(tv->GetItemPanel(0)->FindChildByName(L"tile_item_img")->GetAttribute(L"pos"), CString(L"46,35"));
  fs::remove(path);
  adapter->notifyItemDataChanged(0);
  EXPECT_EQ(adapter->FindCachedSkin(r.bigIcon), nullptr);
  EXPECT_EQ(adapter->CachedSkinCount(), 0u);
}

}  // namespace
}  // namespace tiles
