// Before the data paths are built the model names no database at all, so
// nothing is read from, or deleted in, the root folder.  Its own executable:
// every other test builds the data paths.
#include <gtest/gtest.h>

#include "DataPaths.h"
#include "FileDbReader.h"
#include "FileListModel.h"

TEST(FileModelWithoutDataPaths, NamesNoLocalCopy) {
  ASSERT_STREQ(GetCacheDir(), "");
  EXPECT_EQ(filedb::LocalCopyPath("file.db"), "");
  EXPECT_EQ(CTreeViewSpace::FileDbPath(), "");
  EXPECT_EQ(CTreeViewSpace::SharedDbPath(), "");
  CTreeViewSpace model;
  EXPECT_FALSE(model.HasFileDB());
  model.LoadFolder(5);
  EXPECT_EQ(model.GetCount(), 0);
  model.DeleteFileDB();
  EXPECT_TRUE(zuutilcpp_getSharedFilesOfUser(L"u1").empty());
}
