// File kinds, icon skins and name helpers, as tables.
#include <gtest/gtest.h>

#include "FileKind.h"
#include "TempHome.h"

namespace {

struct KindCase {
  const char* name;
  // 0 is video, 1 music, 2 image, 3 document and 9 anything else, as the skins in the table show.
  int kind;
  // Finer kind within documents, from 3 for doc to 8 for rar; 9 when the file is not a document.
  int docKind;
  const wchar_t* bigSkin;
  const wchar_t* smallSkin;
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

// The kind functions take the narrow name and the icon functions a CString, so each row checks
// that both forms lead to the same kind.
TEST_P(Kinds, KindSubKindAndSkins) {
  const auto& c = GetParam();
  EXPECT_EQ(GetFileKind(c.name), c.kind) << c.name;
  EXPECT_EQ(GetDocumentKind(c.name), c.docKind) << c.name;
  CString wide(c.name);
  EXPECT_EQ(GetBigFileIconSkin(wide), CString(c.bigSkin)) << c.name;
  EXPECT_EQ(GetSmallFileIconSkin(wide), CString(c.smallSkin)) << c.name;
}

// Only the last extension counts, in upper or lower case: Movie.MP4 is a video, x.mp4.exe is not.
// A dot before the last slash or backslash belongs to a folder, so the file in dir.mp4 has no
// extension. A name that is all extension, such as .mp3, still gets its kind. Archives count as
// documents, kind 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Kinds,
    ::testing::Values(
        KindCase{"Movie.MP4", 0, 9, L"skin_file_icon_b_videotype", L"skin_file_icon_s_videotype"},
        KindCase{"clip.rmvb", 0, 9, L"skin_file_icon_b_videotype", L"skin_file_icon_s_videotype"},
        KindCase{"photo.HEIC", 2, 9, L"skin_file_icon_b_imgtype", L"skin_file_icon_s_imgtype"},
        KindCase{"a/b.jpeg", 2, 9, L"skin_file_icon_b_imgtype", L"skin_file_icon_s_imgtype"},
        KindCase{"song.FLAC", 1, 9, L"skin_file_icon_b_musictype", L"skin_file_icon_s_musictype"},
        KindCase{"archive.rar", 3, 8, L"skin_file_icon_b_rartype", L"skin_file_icon_s_rartype"},
        KindCase{"report.excel", 3, 6, L"skin_file_icon_b_xlstype", L"skin_file_icon_s_xlstype"},
        KindCase{"letter.wps", 3, 3, L"skin_file_icon_b_doctype", L"skin_file_icon_s_doctype"},
        KindCase{"talk.PPTX", 3, 4, L"skin_file_icon_b_ppttype", L"skin_file_icon_s_ppttype"},
        KindCase{"notes.txt", 3, 5, L"skin_file_icon_b_txttype", L"skin_file_icon_s_txttype"},
        KindCase{"paper.pdf", 3, 7, L"skin_file_icon_b_pdftype", L"skin_file_icon_s_pdftype"},
        KindCase{"notes.md", 9, 9, L"skin_file_icon_b_othertype", L"skin_file_icon_s_othertype"},
        KindCase{"Makefile", 9, 9, L"skin_file_icon_b_othertype", L"skin_file_icon_s_othertype"},
        KindCase{"folder.old/file", 9, 9, L"skin_file_icon_b_othertype", L"skin_file_icon_s_othertype"},
        KindCase{"dir.mp4\\file", 9, 9, L"skin_file_icon_b_othertype", L"skin_file_icon_s_othertype"},
        KindCase{".mp3", 1, 9, L"skin_file_icon_b_musictype", L"skin_file_icon_s_musictype"},
        KindCase{"x.mp4.exe", 9, 9, L"skin_file_icon_b_othertype", L"skin_file_icon_s_othertype"},
        KindCase{"", 9, 9, L"skin_file_icon_b_othertype", L"skin_file_icon_s_othertype"}));

TEST(FileExtension, EdgeCases) {
  char ext[kFileExtensionCapacity];
  GetFileExtension("a.b/c", ext);
  EXPECT_STREQ(ext, "");
  GetFileExtension(".bashrc", ext);
  EXPECT_STREQ(ext, ".bashrc");
  GetFileExtension("x.tar.gz", ext);
  EXPECT_STREQ(ext, ".gz");
  std::string longExt = "f." + std::string(98, 'e');  // 99 bytes with the dot
  GetFileExtension(longExt.c_str(), ext);
  // substr(1) drops the f and leaves the dot with 98 letters, 99 bytes that still fit together
  // with the terminating null.
  EXPECT_EQ(std::string(ext), longExt.substr(1));
  // One letter more makes 100 bytes with the dot. The result is then empty rather than cut, so a
  // shortened extension cannot pass for another one.
  std::string tooLong = "f." + std::string(99, 'e');
  GetFileExtension(tooLong.c_str(), ext);
  EXPECT_STREQ(ext, "");
  GetFileExtension(nullptr, ext);
  EXPECT_STREQ(ext, "");
}

struct NameCase {
  const wchar_t* path;
  const wchar_t* fileName;
  const wchar_t* afterMyFiles;
  const wchar_t* removedPrefix;
  const wchar_t* thumbnail;
};

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, Helpers) {
  const auto& c = GetParam();
  EXPECT_EQ(GetFileNameFromPath(c.path), CString(c.fileName));
  EXPECT_EQ(GetPathAfterMyFiles(c.path), CString(c.afterMyFiles));
  EXPECT_EQ(RemoveMyFilesPrefix(c.path), CString(c.removedPrefix));
  EXPECT_EQ(MakeThumbnailName(c.path), CString(c.thumbnail));
}

// Without the prefix the two MyFiles helpers differ: for Backup/x GetPathAfterMyFiles gives an
// empty text, while RemoveMyFilesPrefix returns the path unchanged. MyFiles further down a path is
// no prefix, so the /sda1 path loses just its leading slash in both. File names start after the
// last slash or backslash, and an empty path still gives the bare thumbnail prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, Names,
    ::testing::Values(NameCase{L"MyFiles/Video/a.mp4", L"a.mp4", L"Video/a.mp4", L"Video/a.mp4", L"/thumbnail_a.mp4"},
                      NameCase{L"C:\\dir\\b.txt", L"b.txt", L"", L"C:\\dir\\b.txt", L"/thumbnail_b.txt"},
                      NameCase{L"c.txt", L"c.txt", L"", L"c.txt", L"/thumbnail_c.txt"},
                      NameCase{L"Backup/x", L"x", L"", L"Backup/x", L"/thumbnail_x"},
                      NameCase{L"MyFiles/Image/p.jpg", L"p.jpg", L"Image/p.jpg", L"Image/p.jpg", L"/thumbnail_p.jpg"},
                      NameCase{L"/sda1/Ftp/u/MyFiles/Doc/d.pdf", L"d.pdf", L"sda1/Ftp/u/MyFiles/Doc/d.pdf",
                               L"sda1/Ftp/u/MyFiles/Doc/d.pdf", L"/thumbnail_d.pdf"},
                      NameCase{L"", L"", L"", L"", L"/thumbnail_"}));

// 0 stands for an empty file, a missing one, a folder and an empty path alike, so a caller cannot
// tell these apart by size.
TEST(FileSize, RegularFilesOnly) {
  TempHome home;
  TempHome::Write(home / "five", "12345");
  TempHome::Write(home / "empty", "");
  EXPECT_EQ(GetFIleSize(CString((home / "five").c_str())), 5u);
  EXPECT_EQ(GetFIleSize(CString((home / "empty").c_str())), 0u);
  EXPECT_EQ(GetFIleSize(CString((home / "missing").c_str())), 0u);
  EXPECT_EQ(GetFIleSize(CString(home.path().c_str())), 0u);
  EXPECT_EQ(GetFIleSize(CString()), 0u);
}

}  // namespace
