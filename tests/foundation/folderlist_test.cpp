// Local folder listing over a temporary tree with links and special files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "DataPaths.h"
#include "FolderList.h"
#include "TempHome.h"

namespace {

class FolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The closing slash matters: AsMap cuts this many characters off each path, which leaves names
    // such as b/y.txt.
    root_ = home_ / "a/";
    TempHome::Write(root_ + "x.txt", "x");
    TempHome::Write(root_ + "b/y.txt", "y");
    TempHome::Write(root_ + "b/c/z.mp4", "z");
    std::filesystem::create_directories(root_ + "empty");
    // Following this link would lead from b back into the root without end.
    std::filesystem::create_directory_symlink(root_, root_ + "b/loop");      // back up the tree
    std::filesystem::create_symlink(root_ + "x.txt", root_ + "linked.txt");  // a link to a file
    std::filesystem::create_symlink(root_ + "nowhere", root_ + "dangling");
    // A pipe is neither a file nor a folder, so the listings must leave it out, like the dangling
    // link.
    ASSERT_EQ(mkfifo((root_ + "pipe").c_str(), 0600), 0);
  }
  // A map ignores the listing order but also merges duplicates, which is why the tree test checks
  // the count as well.
  std::map<std::string, int> AsMap(const ErgodicFileArray& a) {
    std::map<std::string, int> m;
    for (const auto& e : a) m[std::string(CStringWToChar(e.path, 1)).substr(root_.size())] = e.kind;
    return m;
  }
  TempHome home_;
  std::string root_;
};

TEST_F(FolderTree, FilesOfOneLevel) {
  ErgodicFileArray arr;
  arr.Add({L"kept", 0});
  ListFolderFiles(root_.c_str(), arr);
  ASSERT_GE(arr.GetSize(), 1);
  EXPECT_EQ(arr[0].path, CString(L"kept"));  // never cleared
  // This path is shorter than root_, so substr in AsMap would throw if the entry stayed.
  arr.RemoveAt(0);
  EXPECT_EQ(AsMap(arr), (std::map<std::string, int>{{"x.txt", 0}, {"linked.txt", 0}}));
}

TEST_F(FolderTree, WholeTreeWithoutFollowingFolderLinks) {
  ErgodicFileArray arr;
  ListFolderTree(root_.c_str(), arr);
  EXPECT_EQ(AsMap(arr), (std::map<std::string, int>{{"x.txt", 0},
                                                    {"linked.txt", 0},
                                                    {"empty", 1},
                                                    {"b", 1},
                                                    {"b/y.txt", 0},
                                                    {"b/c", 1},
                                                    {"b/c/z.mp4", 0}}));
  EXPECT_EQ(arr.GetSize(), 7);
  // Each folder's entry comes before its contents, which follow as one run.
  for (INT_PTR i = 0; i < arr.GetSize(); ++i) {
    if (arr[i].kind != 1) continue;
    // The slash keeps a sibling whose name merely starts the same, such as bc beside b, out of the
    // run.
    CString prefix = arr[i].path + L"/";
    INT_PTR j = i + 1;
    while (j < arr.GetSize() && arr[j].path.Left(prefix.GetLength()) == prefix) ++j;
    // j is the first entry past the folder's run; from there on no path may lie in that folder
    // again.
    for (INT_PTR k = j; k < arr.GetSize(); ++k) EXPECT_NE(arr[k].path.Left(prefix.GetLength()), prefix);
  }
}

TEST_F(FolderTree, MissingOrEmptyFolderAddsNothing) {
  ErgodicFileArray arr;
  ListFolderTree((root_ + "empty/").c_str(), arr);
  ListFolderTree((root_ + "missing/").c_str(), arr);
  ListFolderFiles((root_ + "missing/").c_str(), arr);
  ListFolderFiles(nullptr, arr);
  EXPECT_EQ(arr.GetSize(), 0);
}

}  // namespace
