// The main window's file commands offscreen, as a user drives them: tiles
// selected, the menu commands and toolbar buttons, the name dialogs and the
// folder chooser answered through the modal hook, the requests read from the
// tunnel's recorded writes, the box's replies sent as a worker sends them.
#include <gtest/gtest.h>

#include <filesystem>

#include "DbFixture.h"
#include "FileCommands.h"
#include "FileDbReader.h"
#include "FileJourney.h"
#include "SpaceDirSelDlg.h"
#include "TreeViewAdapter.h"
#include "MainWndFixture.h"
#include "SRadioEx.h"
#include "TileAdapter.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;
using mwtest::SendText;

namespace {

// Starts the application once for the whole test program, since the tests share one running
// application and one set of registered custom controls. VOSTREL_WORKDIR must be set, because a
// std::string cannot be built from a null pointer.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    devtest::PrivateHome home;
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    SOUI::RegisterCustomControls(t::StartApp(uires.c_str(), "en"));
    SetLanguage(2);
  }
};
// Registering from a static initialiser puts the environment in place before the tests run.
// googletest takes ownership of the object, so nothing here may delete it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

using filejourney::Row;

// ---- the pure checks --------------------------------------------------------------------

TEST(FileCmdNames, HostileBoxNamesAreNoComponents) {
  // Markup and entity text such as <b>x<b> or &amp; is an ordinary name and must pass unchanged.
  // What is refused is what could alter a path or a request: the empty name, dot names, either
  // slash, the pipe and control characters, with 0x7f counted among them.
  struct Case {
    const wchar_t* name;
    bool ok;
  } cases[] = {
      {L"a.mp4", true}, {L"报告 v2.docx", true}, {L"<b>x<b>", true}, {L"&amp;", true}, {L"", false}, {L".", false},
      {L"..", false},   {L"a/b", false},         {L"a\\b", false},    {L"a|b", false}, {L"a\nb", false},
      {L"\x1b[0m", false}, {L"a\x7f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(filecmd::IsSafeComponent(c.name), c.ok) << CStringA(c.name).GetString();
}

TEST(FileCmdNames, BoxFolderTextFromTheLearntRootNeverCut) {
  std::string out;
  // The folder is built from the root without its leading slash, then Ftp, the account and the
  // folder as given: /sdb2, alice and MyFiles/Video make sdb2/Ftp/alice/MyFiles/Video.
  EXPECT_TRUE(filecmd::BoxFolderText("/sdb2", "alice", L"MyFiles/Video", &out));
  EXPECT_EQ(out, "sdb2/Ftp/alice/MyFiles/Video");
  EXPECT_TRUE(filecmd::BoxFolderText("/sda1", "alice", L"MyFiles", &out));
  EXPECT_EQ(out, "sda1/Ftp/alice/MyFiles");
  // One case for each rule: a step up, a top folder other than MyFiles, a pipe, and an empty
  // component between two slashes.
  const wchar_t* refused[] = {L"MyFiles/../private_file", L"Other/x", L"MyFiles/a|b", L"MyFiles//x"};
  for (const wchar_t* f : refused) EXPECT_FALSE(filecmd::BoxFolderText("/sda1", "alice", f, &out)) << CStringA(f).GetString();
  EXPECT_FALSE(filecmd::BoxFolderText("/sda1", "../bob", L"MyFiles", &out));
  // MyFiles/ is 8 characters and the loop adds 30 times 8, so the folder has 248; with
  // sda1/Ftp/alice/ in front the whole path would be 263.
  CString longFolder = L"MyFiles/";
  for (int i = 0; i < 30; ++i) longFolder += L"abcdefgh";
  EXPECT_FALSE(filecmd::BoxFolderText("/sda1", "alice", longFolder, &out));
  // The last accepted call left sda1/Ftp/alice/MyFiles in the string, so finding it empty shows
  // that a refusal clears the output and a caller cannot go on with an old or shortened path.
  EXPECT_TRUE(out.empty()) << "a path too long is refused, never cut";
}

TEST(FileCmdNames, LocalChildStaysInsideTheChosenFolder) {
  // The process id in the folder name keeps test programs that run at the same time out of each
  // other's folder.
  fs::path base = fs::temp_directory_path() / ("fc_local_" + std::to_string(getpid()));
  fs::create_directories(base);
  CString b = CharToCStringW(base.string().c_str(), 1);
  CString out;
  EXPECT_TRUE(filecmd::LocalChild(b, L"bob", &out));
  EXPECT_EQ(std::string(CStringWToChar(out, 1).GetString()), (base / "bob").string());
  for (const wchar_t* bad : {L"..", L"../x", L"/etc", L"a|b", L""}) EXPECT_FALSE(filecmd::LocalChild(b, bad, &out));
  fs::remove_all(base);
}

TEST(FileCmdNames, StorageFolderIsSlashAndADisk) {
  EXPECT_TRUE(filecmd::IsStorageFolder(L"/sdb1"));
  EXPECT_TRUE(filecmd::IsStorageFolder(L"/sdb1/photos"));
  for (const wchar_t* bad : {L"", L"/", L"sdb1", L"/..", L"/sdb1/../../etc", L"/a|b"})
    EXPECT_FALSE(filecmd::IsStorageFolder(bad)) << CStringA(bad).GetString();
}

// A share covers what lies below its folder. Video2 begins with the same letters as Video but is
// another folder, so a plain prefix comparison would wrongly match it; the match has to end at a
// slash.
TEST(FileCmdNames, SharedFolderCoversOnlyItsOwnTree) {
  std::vector<FileItem> shares = {Row(L"MyFiles/Video", 1)};
  shares[0].name = L"Video";
  shares[0].remotePath = L"MyFiles/Video";
  EXPECT_TRUE(filecmd::TouchesShares({Row(L"MyFiles/Video/a.mp4")}, shares));
  EXPECT_FALSE(filecmd::TouchesShares({Row(L"MyFiles/Video2/a.mp4")}, shares));
}

// ---- the window ------------------------------------------------------------------------------

class FileCmds : public mwtest::Window {
 protected:
  // The modal hook adds one entry to each list per message box, so equal indexes belong to the
  // same box. A box without a title adds an empty caption to keep the lists in step.
  std::vector<std::wstring> boxes, captions;
  // Answers for the name dialog and the folder chooser.
  std::wstring typedName;
  // The key of the folder to pick in the chooser; while it is empty the hook cancels the chooser.
  std::wstring chosenKey;
  // Whether the hook answers message boxes with OK or Cancel. It covers plain messages and
  // questions alike.
  bool questionOk = true;

  void SetUp() override {
    mwtest::Window::SetUp();
    SetLanguage(2);
    CurrentDevice();
    TunnelAlive();
    filecmd::RecordedDownloads().clear();
    // The lambda reads pickFolder when the command runs, so a test may change the folder between
    // two commands. It holds this fixture's address, which is why TearDown replaces it.
    filecmd::s_pickLocalFolder = [this] { return pickFolder; };
    // Each modal dialog is recognised by its content and answered at once, as nobody is there to
    // close it. Commands therefore return with their dialogs already finished, and the tests can
    // check the result on the next line.
    SetModalHook([this](SHostDialog& d) {
      if (SWindow* text = d.FindChildByName(L"msgtext")) {
        boxes.push_back(text->GetWindowText().GetString());
        SWindow* title = d.FindChildByName(L"msgtitle");
        captions.push_back(title ? title->GetWindowText(TRUE).GetString() : L"");
        d.EndDialog(questionOk ? IDOK : IDCANCEL);
        return;
      }
      if (SWindow* edit = d.FindChildByName(L"edit_rename")) {
        edit->SetWindowTextW(typedName.c_str());
        // OK is clicked, not forced, so the dialog's own handling of the typed name runs. If the
        // dialog stays open after that, it is cancelled so that the command can return.
        t::Click(d.FindChildByID(IDOK));
        if (!d.IsEnded()) d.EndDialog(IDCANCEL);
        return;
      }
      if (auto* dirsel = dynamic_cast<CSpaceDirSelDlg*>(&d)) {
        (void)dirsel;
        // Set even when the chooser is then cancelled, so a test can tell a command that stopped
        // before the chooser from one that was cancelled in it.
        chooserOpened = true;
        if (chosenKey.empty()) d.EndDialog(IDCANCEL);
        else chooserKeySet(d);
        return;
      }
      // A dialog the hook does not know is cancelled, so that it cannot hold up the test.
      d.EndDialog(IDCANCEL);
    });
    // Drops what was written during the set-up, so that a test reads only the requests its own
    // commands cause.
    writes->Take();
  }
  void TearDown() override {
    // The hook variable outlives the fixture; left alone, it would call a lambda whose fixture is
    // gone.
    filecmd::s_pickLocalFolder = [] { return CString(); };
    mwtest::Window::TearDown();
  }
  bool chooserOpened = false;
  CString pickFolder;
  // The chooser's tree is the real one; the test picks the row by its key.
  void chooserKeySet(SHostDialog& d);

  // Null when the window has no tile view or the view has another adapter; Show checks this before
  // it fills the tiles.
  CTileAdapter* Tiles() {
    auto* tv = w->FindChildByName2<STileViewEx>(L"file_tile_view");
    return tv ? dynamic_cast<CTileAdapter*>(tv->GetAdapter()) : nullptr;
  }
  // Shows `rows` as the tiles and the model's list, and selects `sel`.
  void Show(int view, const wchar_t* folder, std::vector<FileItem> rows, std::vector<int> sel) {
    // View, folder and rows are set directly, with no listing from the box. The model and the
    // tiles get the same rows, so an index in the selection means the same file in both.
    w->m_currentViewType = view;
    w->m_treeViewSpace.SetCurrentFolder(folder);
    w->m_treeViewSpace.ItemList() = rows;
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(Tiles());
    Tiles()->SetItems(rows);
    // The selection is cleared first because ToggleSel would switch an already selected row off.
    // Rows are then selected in the order given, and the delete test relies on that order.
    Tiles()->ClearSel();
    for (int i : sel) Tiles()->ToggleSel(i);
  }
  // Returns the recorded writes that contain the text. Taking them empties the record, lines
  // without the text included, so a later call sees only what was written since.
  std::vector<std::string> Sent(const std::string& needle) {
    std::vector<std::string> out;
    for (auto& s : writes->Take())
      if (s.find(needle) != std::string::npos) out.push_back(s);
    return out;
  }
  void Menu(int id) { w->SendMessageW(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // Delivers a reply and then pumps, so that work the window posts to itself, such as a message
  // box, is done on return. Tests that need to look before that work runs call SendText directly.
  void Reply(const std::string& json) {
    SendText(w.get(), WM_USER + 8, json);
    Pump();
  }
};

// Picks the folder as a user would: the key leads to the tree node, the node to its row, and the
// row's text is clicked before OK. Each way out ends the dialog, since the command is waiting on
// it.
void FileCmds::chooserKeySet(SHostDialog& d) {
  auto* tv = d.FindChildByName2<STreeView>(L"tree_view");
  auto* dlg = dynamic_cast<CSpaceDirSelDlg*>(&d);
  if (!tv || !dlg || !dlg->GetAdapter()) {
    d.EndDialog(IDCANCEL);
    return;
  }
  HSTREEITEM node = dlg->GetAdapter()->NodeOf(chosenKey.c_str());
  SItemPanel* panel = node ? tv->GetItemPanelOf(node) : nullptr;
  SWindow* text = panel ? panel->FindChildByName(L"txt_red") : nullptr;
  if (!text) {
    // A failure that does not return is needed here, because the dialog still has to be ended
    // below.
    ADD_FAILURE() << "no row for the key";
    d.EndDialog(IDCANCEL);
    return;
  }
  t::Click(text);
  t::Click(d.FindChildByID(IDOK));
  if (!d.IsEnded()) d.EndDialog(IDCANCEL);
}

TEST_F(FileCmds, RenameActsOnTheOneSelectedRowOnly) {
  std::vector<FileItem> rows = {Row(L"MyFiles/Video/a.mp4"), Row(L"MyFiles/Video/b.mp4")};
  typedName = L"c.mp4";
  // No row and two rows are both tried: rename needs exactly one, and must not quietly take the
  // first of several.
  for (std::vector<int> sel : {std::vector<int>{}, std::vector<int>{0, 1}}) {
    Show(1, L"MyFiles/Video", rows, sel);
    Menu(30001);
    EXPECT_TRUE(Sent("rename_file").empty()) << sel.size() << " rows selected";
  }
  // A root other than sda1 shows that the request follows the learnt root and not a fixed disk:
  // /sdb2 must come out as /mnt/sdb2/Ftp/alice/MyFiles/Video. The closing quote in that check
  // makes sure the path ends at the folder.
  snprintf(g_storageRoot, sizeof g_storageRoot, "/sdb2");
  Show(1, L"MyFiles/Video", rows, {1});
  Menu(30001);
  auto sent = Sent("rename_file");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\"b.mp4\""), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("\"c.mp4\""), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("/mnt/sdb2/Ftp/alice/MyFiles/Video\""), std::string::npos) << "the learnt root: " << sent[0];
}

// Open (30000) opens the one selected row; a tile's double click opens the
// tile clicked, whatever else is selected.
TEST_F(FileCmds, OpenActsOnTheOneSelectedRowAndADoubleClickOnTheTile) {
  // Both rows are folders, so opening one shows up as a change of the current folder.
  const std::vector<FileItem> rows = {Row(L"MyFiles/Video/a", 1), Row(L"MyFiles/Video/b", 1)};
  for (std::vector<int> sel : {std::vector<int>{}, std::vector<int>{0, 1}}) {
    Show(1, L"MyFiles/Video", rows, sel);
    Menu(30000);
    EXPECT_EQ(std::wstring(w->m_treeViewSpace.GetCurrentFolder().GetString()), L"MyFiles/Video")
        << sel.size() << " rows selected open nothing";
  }
  Show(1, L"MyFiles/Video", rows, {1});
  Menu(30000);
  EXPECT_EQ(std::wstring(w->m_treeViewSpace.GetCurrentFolder().GetString()), L"MyFiles/Video/b");
  Show(1, L"MyFiles/Video", rows, {});
  w->ShowEmptyTips();
  Pump();
  // Row 1 is selected while tile 0 is double-clicked, so only a command that goes by the clicked
  // tile ends in folder a.
  Tiles()->ToggleSel(1);
  auto* tv = w->FindChildByName2<STileViewEx>(L"file_tile_view");
  ASSERT_TRUE(tv && tv->GetItemPanel(0));
  ASSERT_TRUE(t::DoubleClick(tv->GetItemPanel(0)));
  Pump();
  EXPECT_EQ(std::wstring(w->m_treeViewSpace.GetCurrentFolder().GetString()), L"MyFiles/Video/a");
}

TEST_F(FileCmds, BadNamesAreRefusedForRenameAndNewFolder) {
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/a.mp4")}, {0});
  // A single name of 256 characters, to test the length by itself with no forbidden character in
  // it.
  std::wstring longName(256, L'x');
  for (std::wstring bad : {std::wstring(L""), std::wstring(L"."), std::wstring(L".."), std::wstring(L"   "),
                           std::wstring(L"a/b"), std::wstring(L"a\tb"), longName}) {
    typedName = bad;
    boxes.clear();
    Menu(30001);
    w->OnNewDir();
    EXPECT_TRUE(Sent("rename_file").empty());
    EXPECT_TRUE(Sent("make_directory").empty());
    ASSERT_FALSE(boxes.empty());
    // Position 0 means the message has to start with this text; what follows is left open.
    EXPECT_EQ(boxes[0].find(L"The name of the file cannot contain"), 0u);
  }
  typedName = L"Trip";
  w->OnNewDir();
  auto sent = Sent("make_directory");
  ASSERT_EQ(sent.size(), 1u);
  // The new folder is sent relative to MyFiles: Trip made in MyFiles/Video becomes Video/Trip.
  EXPECT_NE(sent[0].find("\"Video/Trip\""), std::string::npos) << sent[0];
}

TEST_F(FileCmds, OthersRowsAndSharedRowsAreRefused) {
  // The row belongs to bob while alice is signed in. Rename, delete and move must each stop with a
  // message of their own, hence three boxes, and the chooser must not open.
  Show(6, L"bob/MyFiles/Video", {Row(L"MyFiles/Video/a.mp4", 0, L"bob")}, {0});
  typedName = L"x.mp4";
  Menu(30001);
  Menu(30002);
  Menu(30006);
  EXPECT_TRUE(Sent("rename_file").empty());
  EXPECT_TRUE(Sent("remove_files").empty());
  EXPECT_FALSE(chooserOpened);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], L"Only your own files can be changed.");
}

TEST_F(FileCmds, DeleteRestoreEmptyShareAndCancelSendTheirLists) {
  // Selecting b before a shows that the list keeps the order of selection, and that MyFiles/ is
  // removed from each path.
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/a.mp4"), Row(L"MyFiles/Video/b.mp4")}, {1, 0});
  w->OnFileDelete();
  auto del = Sent("remove_files");
  ASSERT_EQ(del.size(), 1u);
  EXPECT_NE(del[0].find("[\"Video/b.mp4\", \"Video/a.mp4\"]"), std::string::npos) << del[0];
  EXPECT_EQ(Tiles()->GetSelCount(), 0) << "the delete clears the selection";
  // The delete left nothing selected, so the rows are chosen again for the share. The cancel that
  // follows uses the same selection.
  Tiles()->ToggleSel(1);
  Tiles()->ToggleSel(0);
  w->OnFileShare();
  EXPECT_EQ(Sent("add_share").size(), 1u);
  w->OnShareCancelShare();
  auto cancel = Sent("cancel_shared");
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_NE(cancel[0].find("Video/b.mp4"), std::string::npos);
  Show(11, L"MyFiles", {Row(L"MyFiles/Video/a.mp4")}, {0});
  w->OnBtnRecycleRestore();
  EXPECT_EQ(Sent("recover_files").size(), 1u);
  questionOk = false;
  w->OnBtnRecycleClear();
  EXPECT_TRUE(Sent("delete_files").empty()) << "a declined question sends nothing";
  questionOk = true;
  w->OnBtnRecycleClear();
  EXPECT_EQ(Sent("delete_files").size(), 1u);
  EXPECT_EQ(w->m_bRecycleClearing, 1);
}

TEST_F(FileCmds, MoveOfOnlyFoldersSaysSoAndSendsNothing) {
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/trip", 1)}, {0});
  // A valid destination is ready, so an unopened chooser means that the command stopped by itself
  // on finding no file in the selection.
  chosenKey = L"MyFiles/Video";
  w->OnFileMove();
  Menu(30006);
  Menu(30007);
  EXPECT_FALSE(chooserOpened);
  EXPECT_TRUE(Sent("app_move_file").empty());
  EXPECT_TRUE(Sent("app_copy_file").empty());
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], L"Only files can be moved or copied; the selection holds only folders.");
}

TEST_F(FileCmds, MoveAndCopyGoThroughTheChooser) {
  g_folderList = {Row(L"MyFiles/Video/Trip", 1), Row(L"MyFiles/Video/Sea", 1)};
  // A folder and a file are selected together; only a.mp4 may appear in the list that is sent.
  Show(1, L"MyFiles/Video/Trip", {Row(L"MyFiles/Video/Trip/day", 1), Row(L"MyFiles/Video/Trip/a.mp4")}, {0, 1});
  chosenKey = L"MyFiles/Video/Sea";
  w->OnFileMove();
  auto mv = Sent("app_move_file");
  ASSERT_EQ(mv.size(), 1u) << "chooser opened: " << chooserOpened;
  EXPECT_NE(mv[0].find("\"sda1/Ftp/alice/MyFiles/Video/Sea\""), std::string::npos) << mv[0];
  EXPECT_NE(mv[0].find("[\"a.mp4\"]"), std::string::npos) << "folders are left out: " << mv[0];
  // The destination is now the folder the file is already in, so no request goes out and the user
  // gets only a message.
  chosenKey = L"MyFiles/Video/Trip";
  Menu(30007);
  EXPECT_TRUE(Sent("app_copy_file").empty());
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), L"Move succeeded！");
  chosenKey.clear();
  w->OnFileMove();
  EXPECT_TRUE(Sent("app_move_file").empty()) << "a cancelled chooser sends nothing";
}

// A folder whose box path would pass what the box takes is refused with a
// message by every command that names it; nothing is sent, nothing is cut.
TEST_F(FileCmds, PathsTooLongAreRefusedNeverCut) {
  CString deep = L"MyFiles/Video";
  // 13 characters plus 30 times 8 give a folder of 253, and the part for disk, Ftp and account
  // comes on top of that.
  for (int i = 0; i < 30; ++i) deep += L"/abcdefg";
  const CString file = deep + L"/a.mp4";
  g_folderList = {Row(L"MyFiles/Video/Sea", 1)};
  struct Case {
    const char* what;
    std::function<void()> command;
    const char* request;
  } cases[] = {
      {"rename", [&] { Menu(30001); }, "rename_file"},
      {"new folder", [&] { w->OnNewDir(); }, "make_directory"},
      {"move", [&] { w->OnFileMove(); }, "app_move_file"},
      {"copy", [&] { Menu(30007); }, "app_copy_file"},
  };
  for (const Case& c : cases) {
    Show(1, deep, {Row(file)}, {0});
    boxes.clear();
    typedName = L"b.mp4";
    chosenKey = L"MyFiles/Video";
    c.command();
    EXPECT_TRUE(Sent(c.request).empty()) << c.what;
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0], L"The path is too long or not valid; nothing was done.") << c.what;
  }
}

TEST_F(FileCmds, CopyInThePrivateSpaceIsRefused) {
  Show(13, L"MyFiles/Image", {Row(L"MyFiles/Image/a.jpg")}, {0});
  chosenKey = L"MyFiles/Image";
  Menu(30007);
  EXPECT_FALSE(chooserOpened);
  EXPECT_TRUE(Sent("move_out_encrypt_space").empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], L"Files of the private space cannot be copied.");
}

TEST_F(FileCmds, StorageCopyChainsOnItsOwnSnapshot) {
  // Three files of three kinds need three destinations, and so three requests. Only the first is
  // sent at once; each success reply releases the next, and the names come from the selection as
  // it was when the command started.
  Show(10, L"/sdb1", {Row(L"/sdb1/a.mp4"), Row(L"/sdb1/b.jpg"), Row(L"/sdb1/c.zip")}, {0, 1, 2});
  Menu(30005);
  auto first = Sent("app_copy_file");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find("MyFiles/Video\""), std::string::npos) << first[0];
  EXPECT_NE(first[0].find("\"/sdb1\""), std::string::npos) << first[0];
  // The selection changes meanwhile: the plan keeps its names.
  Show(10, L"/sdb1/other", {Row(L"/sdb1/other/z.jpg")}, {0});
  Reply(R"({"app_copy_file":"success"})");
  auto second = Sent("app_copy_file");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].find("[\"b.jpg\"]"), std::string::npos) << second[0];
  EXPECT_NE(second[0].find("\"/sdb1\""), std::string::npos) << second[0];
  // The failure arrives while c.zip is still to be sent, so the plan has to be dropped and not
  // just paused; a later success reply must not revive it.
  Reply(R"({"app_copy_file":"failed"})");
  EXPECT_EQ(w->m_copyPendingCount, 0) << "a failure clears the plan";
  Reply(R"({"app_copy_file":"success"})");
  EXPECT_TRUE(Sent("app_copy_file").empty()) << "an unrelated reply restarts nothing";
  // A view switch ends a plan in flight.
  Show(10, L"/sdb1", {Row(L"/sdb1/a.mp4"), Row(L"/sdb1/c.zip")}, {0, 1});
  Menu(30005);
  // Takes the first request out of the record, so that the check after the switch can only find a
  // continued copy.
  Sent("app_copy_file");
  w->OnFileTypeRadioSwitch(20010);
  Reply(R"({"app_copy_file":"success"})");
  EXPECT_TRUE(Sent("app_copy_file").empty());
  // So does the sign-out.
  Show(10, L"/sdb1", {Row(L"/sdb1/a.mp4"), Row(L"/sdb1/c.zip")}, {0, 1});
  Menu(30005);
  ASSERT_EQ(Sent("app_copy_file").size(), 1u);
  w->OnClose();
  // The tunnel is set alive again so that an empty result means the plan was dropped, not that a
  // request had no way out.
  TunnelAlive();
  Reply(R"({"app_copy_file":"success"})");
  EXPECT_TRUE(Sent("app_copy_file").empty()) << "no copy continues after the sign-out";
}

TEST_F(FileCmds, StoragePreCheckLooksInTheDestinationFolderOnly) {
  std::string db = filedb::LocalCopyPath("file.db");
  ASSERT_FALSE(db.empty());
  {
    // The inner block ends the builder before the window reads the database.
    DbBuilder b(db);
    b.Add("/Ftp/alice/MyFiles/Doc/notes/a.txt", 0);  // another folder: no clash
    b.Add("/Ftp/alice/MyFiles/Doc/b.txt", 0);
    b.Add("/Ftp/alice/MyFiles/Doc/c.txt", 0, "inTrash");
  }
  struct Case {
    const wchar_t* name;
    const wchar_t* box;  // empty: the copy is sent
  } cases[] = {
      {L"a.txt", L""}, {L"b.txt", L"file exist, copy failed.b.txt"}, {L"c.txt", L"c.txtfile exist in recycle bin. failed."}};
  for (const Case& c : cases) {
    boxes.clear();
    CString p = CString(L"/sdb1/") + c.name;
    Show(10, L"/sdb1", {Row(p)}, {0});
    Menu(30005);
    EXPECT_EQ(Sent("app_copy_file").size(), *c.box ? 0u : 1u) << CStringA(c.name).GetString();
    if (*c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.box);
    }
    // The copy of a.txt gets no reply in this test; its plan is dropped here so that the next case
    // starts with none pending.
    w->ResetFileCommands();
  }
}

TEST_F(FileCmds, StorageListingDropsHostileEntriesAndFolders) {
  // The disk the box names is listed only when it is one plain name.
  struct Disk {
    // The doubled backslash leaves the escape to the JSON parser, so the name reaches the window
    // with a real control character in it.
    const char* name;
    bool listed;
  } disks[] = {{"sdb1", true}, {"..", false}, {"../sda1", false}, {"a|b", false}, {"", false}, {"c\\u0001d", false}};
  for (const Disk& k : disks) {
    Reply(std::string(R"({"get_usb_disk_status":"success","usb_disk_list":[{"usb_sys_name":")") + k.name +
          R"(","usb_name":"USB"}]})");
    auto sent = Sent("get_usb_directory_file");
    ASSERT_EQ(sent.size(), k.listed ? 1u : 0u) << k.name;
    if (k.listed) EXPECT_NE(sent[0].find("\"get_usb_directory_file\":\t\"sdb1\""), std::string::npos) << sent[0];
  }
  w->m_currentViewType = 10;
  w->m_treeViewSpace.SetCurrentFolder(L"/sdb1");
  Reply(R"({"get_usb_directory_file":"success","current_directory":"/../etc","usb_file_list":[{"file_name":"a","is_directory":0}]})");
  EXPECT_EQ(std::wstring(w->m_treeViewSpace.GetCurrentFolder().GetString()), L"/sdb1") << "a folder outside is refused";
  // Of the six entries only ok.jpg is a plain name; the others must be left out without losing the
  // good row.
  Reply(R"({"get_usb_directory_file":"success","current_directory":"/sdb1","usb_file_list":[)"
        R"({"file_name":"ok.jpg","is_directory":0},{"file_name":"..","is_directory":1},{"file_name":"a/b","is_directory":0},)"
        R"({"file_name":"x|y","is_directory":0},{"file_name":"","is_directory":0},{"file_name":"c\u0001d","is_directory":0}]})");
  auto rows = w->m_treeViewSpace.GetList();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::wstring(rows[0].name.GetString()), L"ok.jpg");
}

TEST_F(FileCmds, StorageUseIsClamped) {
  // The figures count in kilobytes: 1048576 shows as 1G and 2048 as 2M. The bar stays within 0 and
  // 100, so 3145728 of 1048576, which is 300 percent, gives 100, and a negative use gives 0 while
  // the text still shows it. The fourth case has numbers beyond 32 bits.
  struct Case {
    const char* reply;
    int pct;
    const wchar_t* text;
  } cases[] = {
      {R"({"hard_disk_space":"1048576","user_storage":"512"})", 0, L"512/1G"},
      {R"({"hard_disk_space":"1048576","user_storage":"2048"})", 0, L"2M/1G"},
      {R"({"hard_disk_space":"1048576","user_storage":"3145728"})", 100, L"3G/1G"},
      {R"({"hard_disk_space":"104857600000","user_storage":"52428800000"})", 50, L"50000G/100000G"},
      {R"({"hard_disk_space":"1048576","user_storage":"-5"})", 0, L"-5/1G"},
  };
  for (const Case& c : cases) {
    w->OnReceiveStrorageCPU(c.reply);
    auto* bar = w->FindChildByName2<SProgress>(L"prog_test");
    if (bar) {
      EXPECT_EQ(bar->GetValue(), c.pct) << c.reply;
    }
    if (SWindow* txt = w->FindChildByName(L"text_storage_cpu")) {
      EXPECT_EQ(std::wstring(txt->GetWindowText().GetString()), c.text) << c.reply;
    }
  }
}

// Every reply's message, in the four languages; shown from a posted message,
// never inside the sender's wait.
TEST_F(FileCmds, ReplyMessagesInFourLanguages) {
  struct Case {
    const char* reply;
    const wchar_t* text[4];
    bool tips = false;  // with the caption "Tips"
  } cases[] = {
      {R"({"rename_file":"success"})", {L"重命名成功！", L"Rename succeeded！", L"重命名成功！", L"Đổi tên thành công!"}, true},
      {R"({"rename_file":"failed"})", {L"重命名失败！", L"Rename failed！", L"重命名失敗！", L"Không đổi tên được!"}, true},
      {R"({"cancel_shared_status":"success"})", {L"取消共享成功！", L"Cancel sharing successfully!", L"取消共享成功！", L"Hủy chia sẻ thành công!"}},
      {R"({"add_share_status":"success"})", {L"共享成功！", L"Share succeeded！", L"共享成功！", L"Đã chia sẻ thành công!"}},
      {R"({"remove_files":"success"})", {L"删除成功！", L"Delete successful!", L"刪除成功！", L"Đã xóa thành công!"}},
      {R"({"delete_files":"success"})", {L"删除成功！", L"Delete successful!", L"刪除成功！", L"Đã xóa thành công!"}},
      {R"({"recover_files":"success"})", {L"恢复成功！", L"Recovery was successful!", L"恢復成功！", L"Khôi phục thành công!"}},
      {R"({"make_directory":"success"})", {L"创建文件夹成功！", L"Create folder successfully!", L"新增文件夾成功！", L"Tạo thư mục thành công!"}},
      {R"({"app_move_file":"success"})", {L"移动成功！", L"Move succeeded！", L"移動成功！", L"Di chuyển thành công!"}, true},
      {R"({"app_move_file":"failed"})", {L"移动失败！", L"Move failed！", L"移動失敗！", L"Di chuyển không thành công!"}, true},
      {R"({"app_copy_file":"success"})", {L"正在拷贝，可能需要一些时间，请稍后查看。", L"Start copy,need some time, Please check back later.", L"正在複製，可能需要一些時間，請稍後查看。", L"Đang sao chép, có thể mất một chút thời gian, vui lòng kiểm tra sau."}, true},
      {R"({"app_copy_file":"failed"})", {L"拷贝失败！", L"Copy failed！", L"拷貝失敗！", L"Sao chép không thành công!"}, true},
  };
  for (int lang = 1; lang <= 4; ++lang) {
    SetLanguage(lang);
    for (const Case& c : cases) {
      boxes.clear();
      captions.clear();
      w->m_currentViewType = 1;
      // SendText is used and not Reply, which would pump: the box must not exist yet when the send
      // returns, and must appear once messages are handled.
      SendText(w.get(), WM_USER + 8, c.reply);
      EXPECT_TRUE(boxes.empty()) << "no box inside the sender's wait: " << c.reply;
      ASSERT_TRUE(t::PumpUntil([&] { return !boxes.empty(); })) << c.reply;
      EXPECT_EQ(boxes[0], c.text[lang - 1]) << c.reply << " language " << lang;
      // This checks both ways: a case without the mark must not carry the Tips caption.
      EXPECT_EQ(captions.back() == std::wstring(TipsCaption(lang).GetString()), c.tips) << c.reply;
    }
  }
  SetLanguage(2);
}

TEST_F(FileCmds, SharedFolderDownloadOpensOnlyForTheFolderAskedFor) {
  fs::path base = fs::path(getenv("HOME")) / "dl";
  fs::create_directories(base);
  pickFolder = CharToCStringW((base.string() + "/").c_str(), 1);
  Show(6, L"bob", {Row(L"MyFiles/Video/trip", 1, L"bob")}, {0});
  // Downloading a shared folder takes two steps: the local folder is made and a listing requested,
  // then the download opens when the listing arrives. The pending flag links the two, so listings
  // asked for by anything else open no download.
  Menu(30003);
  auto asked = Sent("get_share_directory_file");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("/Ftp/bob/MyFiles/Video/trip"), std::string::npos) << asked[0];
  EXPECT_TRUE(fs::is_directory(base / "trip"));
  ASSERT_TRUE(w->m_bShareDownloadPending);
  // The listing of that folder, with hostile entries dropped from the rows
  // and handed on by name, for the queue to tell.
  SendText(w.get(), WM_USER + 8,
           R"({"get_share_directory_file":"success","file_list":[{"file_name":"a.mp4","is_directory":0},)"
           R"({"file_name":"..","is_directory":1},{"file_name":"../../x","is_directory":0},)"
           R"({"file_name":"c\u0001d.mp4","is_directory":0},{"file_name":"x|y.mp4","is_directory":0}]})");
  EXPECT_FALSE(w->m_bShareDownloadPending) << "every listing answer clears the mark";
  EXPECT_TRUE(filecmd::RecordedDownloads().empty()) << "not inside the reply handler";
  ASSERT_TRUE(t::PumpUntil([] { return !filecmd::RecordedDownloads().empty(); }));
  const auto& h = filecmd::RecordedDownloads()[0];
  ASSERT_EQ(h.items.size(), 1u);
  EXPECT_EQ(std::wstring(h.items[0].remotePath.GetString()), L"/MyFiles/Video/trip/a.mp4");
  std::vector<std::wstring> leftOut;
  for (const CString& n : h.leftOut) leftOut.push_back(n.GetString());
  // The literal is split after \x01 because a hex escape takes all hex digits that follow, and the
  // d would become part of it.
  EXPECT_EQ(leftOut, (std::vector<std::wstring>{L"..", L"../../x", L"c\x01" L"d.mp4", L"x|y.mp4"}));
  EXPECT_EQ(std::string(CStringWToChar(h.localFolder, 1).GetString()), (base / "trip").string() + "/");
  // A later listing (a plain folder opening) opens nothing.
  filecmd::RecordedDownloads().clear();
  Reply(R"({"get_share_directory_file":"success","file_list":[{"file_name":"b.mp4","is_directory":0}]})");
  EXPECT_TRUE(filecmd::RecordedDownloads().empty());
  // A failed listing ends the wait too: the next listing opens nothing.
  Show(6, L"bob", {Row(L"MyFiles/Video/trip", 1, L"bob")}, {0});
  Menu(30003);
  ASSERT_TRUE(w->m_bShareDownloadPending);
  Reply(R"({"get_share_directory_file":"fail"})");
  EXPECT_FALSE(w->m_bShareDownloadPending);
  Reply(R"({"get_share_directory_file":"success","file_list":[{"file_name":"b.mp4","is_directory":0}]})");
  EXPECT_TRUE(filecmd::RecordedDownloads().empty());
  // A hostile folder name or owner of the share never becomes a local path
  // or a request.
  Sent("get_share_directory_file");
  // The first two have a bad path and the last two a bad owner. The owner must be checked before
  // the local folder is made, which the checks for x and y below confirm.
  struct Hostile {
    const wchar_t* path;
    const wchar_t* owner;
  } hostile[] = {{L"MyFiles/..", L"bob"}, {L"MyFiles/../z", L"bob"}, {L"MyFiles/Video/x", L".."},
                 {L"MyFiles/Video/y", L"a/b"}};
  for (const Hostile& h : hostile) {
    Show(6, L"bob", {Row(h.path, 1, h.owner)}, {0});
    Menu(30003);
    EXPECT_TRUE(Sent("get_share_directory_file").empty()) << CStringA(h.owner).GetString();
  }
  EXPECT_FALSE(fs::exists(base / "x")) << "no folder made for a hostile owner";
  EXPECT_FALSE(fs::exists(base / "y"));
  // Two dots inside a name are no step up.
  Show(6, L"bob", {Row(L"MyFiles/Video/a..b", 1, L"bob")}, {0});
  Menu(30003);
  EXPECT_EQ(Sent("/Ftp/bob/MyFiles/Video/a..b\"").size(), 1u);
}

TEST_F(FileCmds, OwnerSharingOnlyFoldersDownloadsNothing) {
  std::string db = filedb::LocalCopyPath("shared.db");
  ASSERT_FALSE(db.empty());
  {
    DbBuilder b(db);
    b.Add("/Ftp/bob/MyFiles/Video", 1, "normal", "bob");
  }
  fs::path base = fs::path(getenv("HOME")) / "dl2";
  fs::create_directories(base);
  pickFolder = CharToCStringW((base.string() + "/").c_str(), 1);
  // The row stands for the owner himself, at the top of the shares. His only entry in the database
  // is a folder, so there is no file to fetch and the user is told to download the folders one by
  // one.
  FileItem top = Row(L"bob", 1, L"bob");
  top.name = L"bob";
  Show(6, L"", {top}, {0});
  Menu(30003);
  EXPECT_TRUE(filecmd::RecordedDownloads().empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], L"Please download the subdirectories separately");
}

TEST_F(FileCmds, PipeInTheLocalFolderIsRefusedOnTheTunnel) {
  pickFolder = L"/tmp/a|b/";
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/a.mp4")}, {0});
  w->OnDownLoad();
  EXPECT_TRUE(filecmd::RecordedDownloads().empty());
  ASSERT_EQ(boxes.size(), 1u);
  // The same command with a plain folder goes through, which shows that the pipe alone caused the
  // refusal.
  pickFolder = L"/tmp/ok/";
  w->OnDownLoad();
  ASSERT_EQ(filecmd::RecordedDownloads().size(), 1u);
  EXPECT_EQ(std::wstring(filecmd::RecordedDownloads()[0].remoteFolder.GetString()), L"MyFiles/Video");
}

}  // namespace
