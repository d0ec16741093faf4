// The folder chooser, driven as a user would: its tree built from the rows
// the file-list model read out of a real file.db (hostile names included),
// a click on a row, OK, Cancel; and its pictures in the four languages.
#include <gtest/gtest.h>

#include "../filemodel/DbFixture.h"
#include "DialogsFixture.h"
#include "FileListModel.h"
#include "SControls2.h"
#include "SpaceDirSelDlg.h"
#include "TreeViewAdapter.h"

using namespace SOUI;
using namespace dlgtest;

namespace {

// Initialising this at namespace scope calls TheEnv() before main runs, so the shared environment
// is registered with gtest in time. dialogs_test.cpp does the same, and the static inside TheEnv()
// gives both files one Env. Nothing in these tests reads the pointer, hence maybe_unused.
[[maybe_unused]] Env* const g_env = TheEnv();

// Builds a list row by hand, for tests that need no database. Without a name it takes the text
// after the last "/": "MyFiles/Video/Trip" gives "Trip". With no "/" ReverseFind returns -1, so
// Mid(0) keeps the whole path. A path ending in "/" would give an empty name, so such rows must
// pass their own.
FileItem Row(int folder, const wchar_t* path, const wchar_t* name = nullptr) {
  FileItem r;
  r.isDirectory = folder;
  r.remotePath = path;
  CString p = path;
  r.name = name ? CString(name) : p.Mid(p.ReverseFind(L'/') + 1);
  return r;
}

// What the open chooser shows, row by row.
struct Shown {
  std::wstring text;
  // The adapter's key for the node, which is empty for a root that has no path.
  std::wstring key;
  bool toggle = false;  // the row shows its expander
  HSTREEITEM node = 0;
};
// Reads the tree through the adapter, so the result follows the rows' positions on screen. A
// missing tree or adapter gives an empty list, which the callers' size and text checks then
// report. A dialog of another class makes the reference cast throw.
std::vector<Shown> Rows(SHostDialog& d) {
  std::vector<Shown> rows;
  auto* tv = d.FindChildByName2<STreeView>(L"tree_view");
  auto* a = dynamic_cast<CSpaceDirSelDlg&>(d).GetAdapter();
  if (!tv || !a) return rows;
  t::Pump();
  // Children of a collapsed node have no position here, which is what lets the expander test count
  // rows.
  for (int i = 0; i < a->getCount(); ++i) {
    HSTREEITEM h = a->Position2Item(i);
    Shown s;
    s.node = h;
    s.key = a->KeyOf(h).GetString();
    // A node without a panel is still recorded, with empty text, so the number of rows stays equal
    // to the adapter's count.
    if (SItemPanel* p = tv->GetItemPanelOf(h)) {
      s.text = Text(p, L"txt_red");
      SWindow* tgl = p->FindChildByName(L"tgl_switch");
      s.toggle = tgl && tgl->IsVisible();
    }
    rows.push_back(s);
  }
  return rows;
}
std::vector<std::wstring> Texts(const std::vector<Shown>& rows) {
  std::vector<std::wstring> out;
  for (const Shown& r : rows) out.push_back(r.text);
  return out;
}
// Clicks the row showing `text`, as the user picks it.
bool Pick(SHostDialog& d, const std::wstring& text) {
  auto* tv = d.FindChildByName2<STreeView>(L"tree_view");
  // The rows are read afresh, so the node handles belong to the tree as it stands now. The first
  // match wins, and false means that no row shows the text or that the click failed.
  for (const Shown& r : Rows(d))
    if (r.text == text) return t::Click(tv->GetItemPanelOf(r.node)->FindChildByName(L"txt_red"));
  return false;
}
bool OkEnabled(SHostDialog& d) { return !d.FindChildByID(IDOK)->IsDisabled(); }

// Language and g_folderList are shared by the whole process, so both are reset before each test.
// Language 2 is the one whose texts, such as "My Videos", the tests compare with.
class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    UseLanguage(2);
    g_folderList.clear();
  }
  // The depth-2 folder list as the model leaves it after showing
  // MyFiles/Video from a real file.db whose folder holds hostile names.
  void LoadVideoFolderWithHostileNames() {
    {
      // The inner block destroys the builder before the model loads, so the database is finished
      // by the time it is read.
      DbBuilder b(CTreeViewSpace::FileDbPath());
      b.Add("/Ftp/u1/MyFiles/Video", 1);
      b.Add("/Ftp/u1/MyFiles/Video/Trip", 1);
      b.Add("/Ftp/u1/MyFiles/Video/Trip/Day1", 1);  // deeper: not in the folder's list
      b.Add("/Ftp/u1/MyFiles/Video/..", 1);
      b.Add("/Ftp/u1/MyFiles/Video/.", 1);
      b.Add("/Ftp/u1/MyFiles/Video/a|b", 1);
      b.Add("/Ftp/u1/MyFiles/Video/<b>bold<b>", 1);
      b.Add("/Ftp/u1/MyFiles/Video/&amp; x", 1);
      b.Add("/Ftp/u1/MyFiles/Video/tab\tname", 1);
      b.Add("/Ftp/u1/MyFiles/Video/esc\x1b[31m", 1);
      b.Add("/Ftp/u1/MyFiles/Video/back\\slash", 1);
      b.Add("/Ftp/u1/MyFiles/Video/日本", 1);
      b.Add("/Ftp/u1/MyFiles/Video/liar", 1, "normal", "u1", "Trip");  // its name is not its folder
      b.Add("/Ftp/u1/MyFiles/Video/clip.mp4", 0);
      // A trashed folder: the list of children expected further down leaves it out, as it does the
      // file clip.mp4.
      b.Add("/Ftp/u1/MyFiles/Video/Gone", 1, "inTrash");
    }
    // Folder and depth must be set first, because LoadFolder reads the rows according to them and
    // leaves them in g_folderList.
    model_.SetCurrentFolder(L"MyFiles/Video");
    model_.SetDepth(2);
    model_.LoadFolder(5);
    // Twelve rows lie directly below the folder outside the trash, and seven of them have plain
    // names. Ten or more therefore proves that refused names such as ".." did reach the list, so
    // their absence from the tree is the chooser's work and not the model's.
    ASSERT_GE(g_folderList.size(), 10u) << "the model kept the folder's rows";
  }
  CTreeViewSpace model_;
};

// Checks the path rule alone, without a dialog. A path must continue the root after a "/", so
// "MyFiles/Video2/Trip" fails although it begins with the same letters. One trailing "/" is
// accepted, but an empty, "." or ".." part, a backslash or a control character is not. Under an
// empty root neither sample path passes.
TEST(ChooserPaths, OnlyPlainFoldersBelowTheRoot) {
  struct Case {
    const wchar_t *root, *path;
    bool ok;
  } cases[] = {
      {L"MyFiles/Video", L"MyFiles/Video/Trip", true},
      {L"MyFiles/Video", L"MyFiles/Video/Trip/", true},  // the move-out form
      {L"MyFiles/Video", L"MyFiles/Video/Trip/Day1", true},
      {L"MyFiles/Video", L"MyFiles/Video/a|b", true},
      {L"MyFiles/Video", L"MyFiles/Video/<b>x</b>", true},
      {L"MyFiles/Video", L"MyFiles/Video", false},
      {L"MyFiles/Video", L"MyFiles/Video/", false},
      {L"MyFiles/Video", L"MyFiles/Video2/Trip", false},
      {L"MyFiles/Video", L"MyFiles/Doc/Trip", false},
      {L"MyFiles/Video", L"MyFiles/Video/..", false},
      {L"MyFiles/Video", L"MyFiles/Video/../../x", false},
      {L"MyFiles/Video", L"MyFiles/Video/./Trip", false},
      {L"MyFiles/Video", L"MyFiles/Video//Trip", false},
      {L"MyFiles/Video", L"MyFiles/Video/Trip//", false},
      {L"MyFiles/Video", L"MyFiles/Video/a\\b", false},
      {L"MyFiles/Video", L"MyFiles/Video/a\tb", false},
      {L"MyFiles/Video", L"MyFiles/Video/a\x7F", false},
      {L"", L"/etc", false},
      {L"", L"Trip", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsChoosableFolderPath(c.root, c.path), c.ok) << CStringA(c.path).GetString();
  // This rule takes no root: "MyFiles/Video" passes here, while the rule above refuses it as a
  // child of itself.
  EXPECT_TRUE(IsPlainBoxPath(L"MyFiles/Video"));
  EXPECT_FALSE(IsPlainBoxPath(L"MyFiles/../Video"));
  EXPECT_FALSE(IsPlainBoxPath(L""));
}

// Opens a new chooser for each expected row, checks the complete list, picks the row and compares
// the key handed back. The key must come from the path: "liar" is stored with the name "Trip" but
// has to be shown, and returned, as its own folder.
TEST_F(Chooser, TreeFromARealFileDbOffersOnlyPlainFolders) {
  LoadVideoFolderWithHostileNames();
  // The underscore keeps this type apart from the function Pick, which the lambda below calls and
  // which a local type of the same name would hide.
  struct Pick_ {
    const wchar_t* row;
    const wchar_t* key;
  } picks[] = {
      {L"Encrypted space", L"private_file"},
      {L"My Videos", L"MyFiles/Video"},
      {L"Trip", L"MyFiles/Video/Trip"},
      {L"a|b", L"MyFiles/Video/a|b"},
      {L"<b>bold<b>", L"MyFiles/Video/<b>bold<b>"},
      {L"&amp; x", L"MyFiles/Video/&amp; x"},
      {L"日本", L"MyFiles/Video/日本"},
      {L"liar", L"MyFiles/Video/liar"},
  };
  for (const Pick_& p : picks) {
    SCOPED_TRACE(CStringA(p.row).GetString());
    CString key = L"stale";
    // Zero is neither IDOK nor IDCANCEL, so a run that never set the code cannot pass.
    INT_PTR code = 0;
    // The first lambda opens the modal dialog and blocks until it ends; the second acts on it
    // while it is open. The message boxes shown meanwhile come back as the result.
    std::vector<Box> boxes = Drive([&] { code = RunSpaceDirSelDlg(nullptr, 1, g_folderList, &key); },
                                   [&](SHostDialog& d) {
                                     std::vector<Shown> rows = Rows(d);
                                     std::vector<std::wstring> texts = Texts(rows);
                                     ASSERT_GE(texts.size(), 2u);
                                     EXPECT_EQ(texts[0], L"Encrypted space");
                                     EXPECT_EQ(texts[1], L"My Videos") << "the fixed folder's name";
                                     // The first two rows have fixed places. The children follow
                                     // the order in which the model listed them, so both sides are
                                     // sorted before they are compared.
                                     std::vector<std::wstring> children(texts.begin() + 2, texts.end());
                                     std::sort(children.begin(), children.end());
                                     std::vector<std::wstring> want = {L"<b>bold<b>", L"&amp; x", L"Trip", L"a|b",
                                                                       L"liar", L"日本"};
                                     std::sort(want.begin(), want.end());
                                     EXPECT_EQ(children, want) << "no '..', '.', control character or backslash";
                                     EXPECT_FALSE(OkEnabled(d)) << "nothing chosen yet";
                                     ASSERT_TRUE(Pick(d, p.row));
                                     EXPECT_TRUE(OkEnabled(d));
                                     // The first picks confirm with the button, the others with Enter.
                                     if (p.key[0] == L'p' || p.key == std::wstring(L"MyFiles/Video")) ClickOk(d);
                                     else t::PressKey(&d, VK_RETURN);
                                   });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(std::wstring(key), p.key);
  }
}

TEST_F(Chooser, OkWithoutAChoiceDoesNothingAndCancelGivesNoKey) {
  // Row 0 is a plain file that serves to name the root: its parent, "MyFiles/Video", becomes the
  // root row, and the file itself is not offered.
  g_folderList = {Row(0, L"MyFiles/Video/aa.c"), Row(1, L"MyFiles/Video/Trip")};
  enum Way { kCancelButton, kEscape, kCloseButton };
  for (Way way : {kCancelButton, kEscape, kCloseButton}) {
    // The old text must be gone after a cancel, so a caller cannot take an earlier key for a
    // choice.
    CString key = L"stale";
    INT_PTR code = 0;
    Drive([&] { code = RunSpaceDirSelDlg(nullptr, 1, g_folderList, &key); }, [&](SHostDialog& d) {
      ClickOk(d);
      t::PressKey(&d, VK_RETURN);
      EXPECT_TRUE(StillOpen(d)) << "OK with nothing chosen";
      if (way == kCancelButton) t::Click(d.FindChildByName(L"btn_dirsel_cancel"));
      else if (way == kEscape) t::PressKey(&d, VK_ESCAPE);
      else t::Click(d.FindChildByName(L"btn_close"));
    });
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_TRUE(key.IsEmpty());
  }
}

TEST_F(Chooser, ARootWithoutPathCannotBeChosen) {
  // Row 0 has no "/": its parent has no path, so nothing lies below it.
  g_folderList = {Row(0, L"aa.c"), Row(1, L"Trip")};
  CString key;
  INT_PTR code = 0;
  // Status 0 leaves out the private space, so the one row expected is the root. "Trip" is dropped
  // because nothing counts as lying below an empty root.
  Drive([&] { code = RunSpaceDirSelDlg(nullptr, 0, g_folderList, &key); }, [&](SHostDialog& d) {
    std::vector<Shown> rows = Rows(d);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].key.empty());
    auto* tv = d.FindChildByName2<STreeView>(L"tree_view");
    t::Click(tv->GetItemPanelOf(rows[0].node));
    // The row does get selected, which shows that OK depends on the selected node having a key and
    // not on the selection alone.
    EXPECT_EQ(tv->GetSel(), rows[0].node) << "selected";
    EXPECT_FALSE(OkEnabled(d));
    t::PressKey(&d, VK_RETURN);
    EXPECT_TRUE(StillOpen(d)) << "no key, no result";
    t::PressKey(&d, VK_ESCAPE);
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_TRUE(key.IsEmpty());
}

// Of the four status values tried, 1 alone adds the private space. The null key pointer shows that
// the result may be left uncollected when the chooser is cancelled.
TEST_F(Chooser, PrivateSpaceOnlyWithAPassword) {
  g_folderList = {Row(0, L"MyFiles/Notes/aa.c")};
  struct Case {
    int status;
    std::vector<std::wstring> rows;
  } cases[] = {{-1, {L"Notes"}}, {0, {L"Notes"}}, {1, {L"Encrypted space", L"Notes"}}, {2, {L"Notes"}}};
  for (const Case& c : cases) {
    Drive([&] { RunSpaceDirSelDlg(nullptr, c.status, g_folderList, nullptr); }, [&](SHostDialog& d) {
      std::vector<Shown> rows = Rows(d);
      EXPECT_EQ(Texts(rows), c.rows) << "status " << c.status;
      // The last row is the root in all four cases, whether or not the private space stands above
      // it.
      EXPECT_FALSE(rows.back().toggle) << "a root without children has no expander";
      t::PressKey(&d, VK_ESCAPE);
    });
  }
  // No folder list at all: only the private space.
  Drive([&] { RunSpaceDirSelDlg(nullptr, 1, {}, nullptr); }, [&](SHostDialog& d) {
    EXPECT_EQ(Texts(Rows(d)), std::vector<std::wstring>{L"Encrypted space"});
    t::PressKey(&d, VK_ESCAPE);
  });
}

TEST_F(Chooser, MoveOutFormRepeatedKeysAndAFolderInRowZero) {
  // The move out of the private space: a placeholder row, folders of any
  // depth with a trailing "/", and a folder that appears twice.
  std::vector<FileItem> moveOut = {Row(0, L"MyFiles/Video/aa.c"), Row(1, L"MyFiles/Video/Trip/", L"Trip"),
                                   Row(1, L"MyFiles/Video/Trip/Day1/", L"Day1"), Row(1, L"MyFiles/Video/Trip", L"Trip"),
                                   Row(1, L"MyFiles/Video/Trip/", L"Trip")};
  CString key;
  Drive([&] { RunSpaceDirSelDlg(nullptr, 0, moveOut, &key); }, [&](SHostDialog& d) {
    std::vector<Shown> rows = Rows(d);
    // Five rows give three nodes: row 0 only names the root, and "Trip" comes three times, with
    // and without the trailing "/", which makes no difference when folders are compared.
    EXPECT_EQ(Texts(rows), (std::vector<std::wstring>{L"My Videos", L"Trip", L"Day1"})) << "one node per folder";
    auto* a = dynamic_cast<CSpaceDirSelDlg&>(d).GetAdapter();
    // In this list an id is the row's index plus one: "Trip" first appears at index 1 and has id
    // 2, "Day1" is at index 2 and has id 3.
    EXPECT_EQ(std::wstring(a->GetItemData(rows[1].node)->id), L"2");
    EXPECT_EQ(std::wstring(a->GetItemData(rows[2].node)->id), L"3");
    EXPECT_EQ(std::wstring(a->GetItemData(rows[0].node)->id), L"root");
    EXPECT_EQ(a->NodeOf(L"MyFiles/Video/Trip/"), rows[1].node) << "the first node keeps the key";
    EXPECT_TRUE(Pick(d, L"Day1"));
    ClickOk(d);
  });
  EXPECT_EQ(std::wstring(key), L"MyFiles/Video/Trip/Day1/") << "exactly as the row holds it";

  // Row 0 is itself a folder: it names the root and is a child as well.
  std::vector<FileItem> rows0 = {Row(1, L"MyFiles/Image/Sea"), Row(1, L"MyFiles/Image/Hills")};
  // The key still holds the folder from the first run, so the check below also proves that it is
  // overwritten.
  Drive([&] { RunSpaceDirSelDlg(nullptr, 0, rows0, &key); }, [&](SHostDialog& d) {
    EXPECT_EQ(Texts(Rows(d)), (std::vector<std::wstring>{L"My Pictures", L"Sea", L"Hills"}));
    EXPECT_TRUE(Pick(d, L"My Pictures"));
    ClickOk(d);
  });
  EXPECT_EQ(std::wstring(key), L"MyFiles/Image") << "the root's path has no trailing /";
}

// The visible rows are counted around each click: private space, root and two children make 4, and
// collapsing the root leaves 2. If one click toggled twice, the first count would still be 4.
TEST_F(Chooser, ExpanderCollapsesAndOpensTheRoot) {
  g_folderList = {Row(0, L"MyFiles/Video/aa.c"), Row(1, L"MyFiles/Video/Trip"), Row(1, L"MyFiles/Video/Sea")};
  Drive([&] { RunSpaceDirSelDlg(nullptr, 1, g_folderList, nullptr); }, [&](SHostDialog& d) {
    std::vector<Shown> rows = Rows(d);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].toggle) << "the private space has no children";
    EXPECT_TRUE(rows[1].toggle);
    EXPECT_FALSE(rows[2].toggle);
    auto* tv = d.FindChildByName2<STreeView>(L"tree_view");
    auto* tgl = tv->GetItemPanelOf(rows[1].node)->FindChildByName2<SToggle>(L"tgl_switch");
    EXPECT_TRUE(tgl->GetToggle()) << "the root starts open";
    ASSERT_TRUE(t::Click(tgl));
    EXPECT_EQ(Rows(d).size(), 2u) << "collapsed";
    // The toggle is looked up again through its panel, because the tree may have rebuilt its
    // panels when the root collapsed.
    ASSERT_TRUE(t::Click(tv->GetItemPanelOf(rows[1].node)->FindChildByName(L"tgl_switch")));
    EXPECT_EQ(Rows(d).size(), 4u) << "open again, one toggle per click";
    t::PressKey(&d, VK_ESCAPE);
  });
}

TEST_F(Chooser, FourLanguagesAndPictures) {
  LoadVideoFolderWithHostileNames();
  struct Lang {
    int number;
    const wchar_t* priv;
  } langs[] = {{1, L"加密空间"}, {2, L"Encrypted space"}, {3, L"加密空間"}, {4, L"Không gian mã hóa"}};
  for (const Lang& l : langs) {
    UseLanguage(l.number);
    // The root's name is taken from the function that translates fixed folders, so this test
    // checks that the chooser uses it for the current language. The private space is compared with
    // literal texts.
    CString expectRoot = FixedFolderDisplayName(L"MyFiles/Video", l.number);
    Drive([&] { RunSpaceDirSelDlg(nullptr, 1, g_folderList, nullptr); }, [&](SHostDialog& d) {
      std::vector<Shown> rows = Rows(d);
      ASSERT_GE(rows.size(), 2u);
      EXPECT_EQ(rows[0].text, l.priv);
      EXPECT_EQ(rows[1].text, std::wstring(expectRoot));
      Shot(&d, std::string("dirsel_") + LanguageCode(l.number), 440, 500);
      // "Trip" is a folder's own name and is not translated, so the same pick works in all four
      // languages.
      ASSERT_TRUE(Pick(d, L"Trip"));
      Shot(&d, std::string("dirsel_chosen_") + LanguageCode(l.number), 440, 500);
      t::PressKey(&d, VK_ESCAPE);
    });
  }
  // The language outlives the test, so it is put back to the one the other tests expect.
  UseLanguage(2);
}

}  // namespace
