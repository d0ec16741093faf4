// The open/save file dialog, the folder choosers and thumbnails of local
// files, on offscreen windows: real Qt pickers answered from their own event
// loop, and scripted answers through the picker hook.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "FileOpenDialog.h"
#include "STestHarness.h"
#include "ShellHelpers.h"
#include "ThumbnailFile.h"
#include "soui.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

// Root of this run's scratch tree. It stays empty until Env::SetUp assigns it, so paths must be
// built from it inside test bodies and helpers, not in static initialisers, which run earlier.
fs::path g_tmp;

class Env : public ::testing::Environment {
 public:
  // XDG_CACHE_HOME is redirected before the application starts, so code that follows the XDG
  // convention looks for cached pictures in the scratch tree and not in the user's own cache.
  void SetUp() override {
    g_tmp = fs::temp_directory_path() / ("vt_shell_" + std::to_string(getpid()));
    // Process ids are reused, so a tree left by a run that ended before TearDown may carry the
    // same name. Removing it first keeps old files out of the results.
    fs::remove_all(g_tmp);
    fs::create_directories(g_tmp / "data");
    fs::create_directories(g_tmp / "cache");
    setenv("XDG_CACHE_HOME", (g_tmp / "cache").c_str(), 1);
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) std::ofstream(g_tmp / "data" / n) << n;
    // getenv gives null for an unset variable, which std::string cannot be built from. The source
    // directory has to be in the environment before the tests start.
    std::string res = std::string(getenv("VOSTREL_SOURCE_DIR")) + "/tests/soui/res";
    t::StartApp(res.c_str());
  }
  void TearDown() override { fs::remove_all(g_tmp); }
};
// Registration happens while statics are initialised, ahead of main. Google Test owns the Env from
// then on and deletes it; the pointer is kept just to have an initialiser that runs.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

std::wstring W(const fs::path& p) { return p.wstring(); }

TEST(FileOpenDialog, RealPickerReturnsSeveralFilesFromItsInitialFolder) {
  // lpstrInitialDir below is a bare pointer into this string, so the string has to live,
  // unchanged, until DoModal returns.
  std::wstring dataDir = W(g_tmp / "data");
  fs::path before = fs::current_path();
  CFileOpenDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                      L"Text\0*.txt\0All\0*\0\0");
  dlg.m_openFileName.lpstrInitialDir = dataDir.c_str();
  std::wstring shown;
  // The answer is arranged before DoModal, because that call blocks until the picker closes. The
  // folder the picker showed comes back in `shown`.
  t::AnswerFileDialog({L"a.txt", L"b.txt", L"c.txt"}, &shown);
  ASSERT_NE(dlg.DoModal(), 0);
  EXPECT_EQ(shown, dataDir) << "opens at the initial folder";
  std::vector<std::wstring> got;
  // GetNextPathName moves `pos` forward through its reference and sets it to null after the last
  // path, which ends the loop.
  for (wchar_t* pos = dlg.GetStartPosition(); pos;) got.push_back(dlg.GetNextPathName(pos).GetString());
  EXPECT_EQ(got, (std::vector<std::wstring>{dataDir + L"/a.txt", dataDir + L"/b.txt", dataDir + L"/c.txt"}));
  // OFN_NOCHANGEDIR is not among the flags, so the process's working folder has to stay put
  // without being asked for.
  EXPECT_EQ(fs::current_path(), before) << "the working folder stays";

  CFileOpenDialog cancelled(TRUE);
  // An empty answer list cancels the picker, and DoModal reports that as 0.
  t::AnswerFileDialog({});
  EXPECT_EQ(cancelled.DoModal(), 0);
}

TEST(FileOpenDialog, TooSmallABufferFails) {
  CFileOpenDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT);
  // Packed as folder and names, the answer takes 5+1 characters for "/data", 5+1 for each of the
  // two names and one closing NUL: 19 in all. With room for 10, DoModal returns 0 although the
  // hook accepted.
  dlg.m_openFileName.nMaxFile = 10;
  SetFileDialogHook([](const SFileDialogRequest&, std::vector<SStringW>& paths) {
    paths = {L"/data/a.txt", L"/data/b.txt"};
    return true;
  });
  EXPECT_EQ(dlg.DoModal(), 0);
  // The hook is global and outlives the test. Left in place, it would answer the tests that expect
  // a real picker.
  SetFileDialogHook(nullptr);
}

TEST(FileOpenDialog, SaveDialogGetsThePresetNameAndReturnsOnePath) {
  CFileOpenDialog dlg(FALSE, L"txt", L"notes.txt");
  SFileDialogRequest seen;
  SetFileDialogHook([&](const SFileDialogRequest& r, std::vector<SStringW>& paths) {
    seen = r;
    paths = {L"/home/u/notes.txt"};
    return true;
  });
  ASSERT_NE(dlg.DoModal(), 0);
  SetFileDialogHook(nullptr);
  EXPECT_EQ(seen.kind, SFileDialogRequest::SaveFile);
  EXPECT_EQ(seen.selectPath, L"notes.txt");
  wchar_t* pos = dlg.GetStartPosition();
  EXPECT_EQ(dlg.GetNextPathName(pos), L"/home/u/notes.txt");
  EXPECT_EQ(pos, nullptr);
  // The title is the bare file name, while the walk above returned the whole path.
  EXPECT_STREQ(dlg.m_titleBuffer, L"notes.txt");
}

// The walk over buffers as the dialog leaves them.
TEST(FileOpenDialog, WalksTheBufferOfOneOrManyFiles) {
  // The buffer has two layouts: one full path, or a folder followed by bare names, with a NUL
  // after each string and one more closing the list. The multi-select flag alone does not tell
  // them apart, since a single file chosen in such a dialog is still a full path.
  struct Case {
    const char* what;
    // Built with an explicit length, because a wide literal alone would be cut at its first NUL.
    // For "/data/a.txt" that is 11 characters plus two NULs, 13.
    std::wstring buffer;  // NULs inside
    DWORD flags;
    std::vector<std::wstring> paths;
  } cases[] = {
      {"one file in a multi-select dialog", std::wstring(L"/data/a.txt\0\0", 13), OFN_ALLOWMULTISELECT,
       {L"/data/a.txt"}},
      {"three files", std::wstring(L"/data\0a.txt\0b.txt\0c.txt\0\0", 26), OFN_ALLOWMULTISELECT,
       {L"/data/a.txt", L"/data/b.txt", L"/data/c.txt"}},
      {"at the root, no doubled separator", std::wstring(L"/\0a.txt\0b.txt\0\0", 16), OFN_ALLOWMULTISELECT,
       {L"/a.txt", L"/b.txt"}},
      {"without multi-select the buffer as it is", std::wstring(L"/data/a b.txt\0\0", 15), 0, {L"/data/a b.txt"}},
  };
  for (const Case& c : cases) {
    CFileOpenDialog dlg(TRUE, nullptr, nullptr, c.flags);
    // Filling the buffer by hand takes the place of DoModal, so the walk is tested without a
    // picker.
    std::copy(c.buffer.begin(), c.buffer.end(), dlg.m_fileBuffer);
    std::vector<std::wstring> got;
    // The limit of 10 turns a walk that fails to reach null into a failed comparison instead of an
    // endless loop.
    for (wchar_t* pos = dlg.GetStartPosition(); pos && got.size() < 10;) got.push_back(dlg.GetNextPathName(pos).GetString());
    EXPECT_EQ(got, c.paths) << c.what;
  }
}

// ---- folder choosers -----------------------------------------------------------------

struct ChooserCase {
  int language;
  const wchar_t* title;
};

TEST(FolderChooser, TitleByLanguageAndDownloadFolderPreselected) {
  std::wstring dl = W(g_tmp / "data");
  // SelectFolder preselects the stored download folder just when it exists, so this has to name a
  // real directory.
  ASSERT_TRUE(SetDownloadDir(CString(dl.c_str())));
  const ChooserCase cases[] = {{1, L"选择文件夹"}, {2, L"select folder"}, {3, L"選擇文件夾"}, {4, L"select folder"}};
  for (const ChooserCase& c : cases) {
    SetLanguage(c.language);
    SFileDialogRequest seen;
    SetFileDialogHook([&](const SFileDialogRequest& r, std::vector<SStringW>& paths) {
      seen = r;
      paths = {L"/srv/media"};
      return true;
    });
    EXPECT_EQ(SelectFolder(), L"/srv/media/") << c.language;
    EXPECT_EQ(seen.kind, SFileDialogRequest::Folder);
    EXPECT_EQ(seen.title, c.title) << c.language;
    EXPECT_EQ(seen.selectPath, dl.c_str()) << "opens at the download folder";
    // This call overwrites `seen`, so the empty selectPath checked next belongs to the plain
    // chooser, not to SelectFolder.
    EXPECT_EQ(SelectFolderPlain(), L"/srv/media/");
    EXPECT_TRUE(seen.selectPath.IsEmpty()) << "the plain chooser preselects nothing";
  }
  SetFileDialogHook(nullptr);
}

TEST(FolderChooser, RootCancelAndAFolderThatIsGone) {
  SFileDialogRequest seen;
  std::vector<SStringW> answer = {L"/"};
  bool ok = true;
  // `answer` and `ok` are captured by reference, so the test changes the reply between calls
  // without installing the hook again.
  SetFileDialogHook([&](const SFileDialogRequest& r, std::vector<SStringW>& paths) {
    seen = r;
    paths = answer;
    return ok;
  });
  EXPECT_EQ(SelectFolder(), L"/") << "the root keeps its one separator";
  answer = {L"/srv/media/"};
  EXPECT_EQ(SelectFolderPlain(), L"/srv/media/") << "no second separator";
  // The hook still fills in a path but returns false. The refusal wins and the result is empty.
  ok = false;
  EXPECT_EQ(SelectFolder(), L"");
  ok = true;
  // Storing a folder that does not exist succeeds; its absence shows later, when SelectFolder
  // leaves the preselection empty.
  ASSERT_TRUE(SetDownloadDir(CString(W(g_tmp / "gone").c_str())));
  SelectFolder();
  EXPECT_TRUE(seen.selectPath.IsEmpty()) << "a missing download folder leaves the default";
  SetFileDialogHook(nullptr);
}

TEST(FolderChooser, RealPickerReturnsTheChosenFolder) {
  std::wstring dl = W(g_tmp / "data");
  ASSERT_TRUE(SetDownloadDir(CString(dl.c_str())));
  std::wstring shown;
  t::AnswerFileDialog({dl}, &shown);
  EXPECT_EQ(SelectFolder(), (dl + L"/").c_str());
  EXPECT_EQ(shown, dl);
}

// ---- thumbnails -------------------------------------------------------------------------

// A picture file of one colour.
fs::path WriteImage(const char* name, int w, int h, COLORREF color) {
  CAutoRefPtr<IBitmap> bmp;
  IBitmap* raw = nullptr;
  GETRENDERFACTORY->CreateBitmap(&raw);
  bmp.Attach(raw);
  // COLORREF keeps red in its low byte, while the bitmap wants 0xAARRGGBB, so the channels are
  // repacked with full alpha: RGB(0, 0, 255) becomes 0xFF0000FF.
  std::vector<uint32_t> px(w * h, 0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color));
  bmp->Init(w, h, px.data());
  fs::path p = g_tmp / name;
  EXPECT_EQ(bmp->Save(W(p).c_str()), S_OK);
  return p;
}

COLORREF CenterColor(IBitmap* b) {
  auto* px = static_cast<const uint32_t*>(b->LockPixelBits());
  // Rows are taken as Width() pixels long without padding. In a 64 x 32 thumbnail the centre is
  // index 16 * 64 + 32 = 1056.
  uint32_t v = px[(b->Height() / 2) * b->Width() + b->Width() / 2];
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

TEST(Thumbnail, MadeFromTheFileAt64Pixels) {
  fs::path p = WriteImage("wide.png", 200, 100, RGB(0, 0, 255));
  CAutoRefPtr<IBitmap> th;
  th.Attach(GetShellThumbnail(CString(W(p).c_str())));
  ASSERT_TRUE(th);
  EXPECT_EQ(th->Width(), 64);
  // The longer side is brought to 64 and the other follows in proportion: 100 * 64 / 200 = 32.
  EXPECT_EQ(th->Height(), 32);
  EXPECT_EQ(CenterColor(th), RGB(0, 0, 255));
  std::ofstream(g_tmp / "notes.txt") << "not a picture";
  EXPECT_EQ(GetShellThumbnail(CString(W(g_tmp / "notes.txt").c_str())), nullptr);
  EXPECT_EQ(GetShellThumbnail(CString(W(g_tmp / "missing.png").c_str())), nullptr);
}

TEST(Thumbnail, TakenFromTheDesktopCacheWhenFresh) {
  fs::path file = WriteImage("photo.png", 300, 300, RGB(0, 0, 255));
  // The desktop's cached picture of it: red, 128 pixels, with the file's
  // modification time.
  SStringW cachePath = ThumbnailCachePath(W(file).c_str(), L"normal");
  // The scratch cache starts out empty, so the folder for this entry has to be made before a file
  // can be saved there.
  fs::create_directories(fs::path(cachePath.str()).parent_path());
  fs::path red = WriteImage("red.png", 128, 128, RGB(255, 0, 0));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  long long mtime = st.st_mtime;
  // Write the PNG text chunks the desktop stores (Thumb::URI, Thumb::MTime).
  auto makeCached = [&](long long mt) {
    CAutoRefPtr<IBitmap> b;
    IBitmap* raw = nullptr;
    GETRENDERFACTORY->CreateBitmap(&raw);
    b.Attach(raw);
    ASSERT_EQ(b->LoadFromFile(W(red).c_str()), S_OK);
    ASSERT_TRUE(t::SaveThumbnailPng(b, cachePath.GetString(), (L"file://" + W(file)).c_str(), mt));
  };
  // The cached picture is red and the file itself blue, so the centre colour tells which of the
  // two the thumbnail came from.
  makeCached(mtime);
  CAutoRefPtr<IBitmap> th;
  th.Attach(GetShellThumbnail(CString(W(file).c_str())));
  ASSERT_TRUE(th);
  EXPECT_EQ(th->Width(), 64);
  EXPECT_EQ(CenterColor(th), RGB(255, 0, 0)) << "from the cache";
  makeCached(mtime - 100);  // made from an older version of the file
  th.Attach(GetShellThumbnail(CString(W(file).c_str())));
  ASSERT_TRUE(th);
  EXPECT_EQ(CenterColor(th), RGB(0, 0, 255)) << "a stale cache entry is passed over";
}

TEST(Thumbnail, ThumbnailFileWrittenOnceAsABitmap) {
  fs::path src = WriteImage("upload.png", 128, 64, RGB(0, 255, 0));
  fs::path out = g_tmp / "upload.bmp";
  // The destination comes first and the source second.
  ASSERT_TRUE(zuutilcpp_createThuFile_other(CString(W(out).c_str()), CString(W(src).c_str())));
  std::ifstream f(out, std::ios::binary);
  std::string bmp((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A BMP file starts with a 14-byte file header and a 40-byte info header, so 54 bytes must be
  // there before the fields below are read.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Reads a little-endian 32-bit field. Going through unsigned char first prevents sign extension,
  // which would turn a byte of 0x80 into 0xFFFFFF80 and spoil the higher bytes.
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bmp[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bmp[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bmp[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bmp[at + 3])) << 24;
  };
  EXPECT_EQ(le32(18), 64u) << "64 pixels wide";
  // The height field follows the width at offset 22; 128 x 64 reduced to 64 wide gives 32.
  EXPECT_EQ(le32(22), 32u);
  // An existing thumbnail is left as it is; no thumbnail of a non-picture.
  std::ofstream(out, std::ios::trunc) << "kept";
  // The source is still a valid picture, so false here comes from the existing output file. The
  // text read back below shows it was not rewritten.
  EXPECT_FALSE(zuutilcpp_createThuFile_other(CString(W(out).c_str()), CString(W(src).c_str())));
  std::ifstream again(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), "kept");
  std::ofstream(g_tmp / "notes2.txt") << "text";
  EXPECT_FALSE(zuutilcpp_createThuFile_other(CString(W(g_tmp / "n.bmp").c_str()),
                                             CString(W(g_tmp / "notes2.txt").c_str())));
  EXPECT_FALSE(fs::exists(g_tmp / "n.bmp"));
}

TEST(Thumbnail, PictureAsApngSkin) {
  fs::path p = WriteImage("skin.png", 40, 30, RGB(0, 255, 0));
  CAutoRefPtr<ISkinObj> skin;
  skin.Attach(LoadApngSkin(CString(W(p).c_str())));
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->GetSkinSize().cx, 40);
  EXPECT_EQ(LoadApngSkin(CString(W(g_tmp / "missing.png").c_str())), nullptr);
}

}  // namespace
