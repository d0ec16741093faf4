// Local folder listing.
#include "FolderList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "DataPaths.h"

namespace {

// Reads a folder with readdir, sorts each name into file, folder or neither, and appends the
// accepted ones to the caller's array. Both public functions share one recursive walker and differ
// in whether folders are recorded and entered.
enum class EntryType { kFile, kFolder, kSkip };

// Files reached through a link count as files; links to folders and
// anything that is not a regular file or folder are skipped.
EntryType TypeOf(int dirFd, const char* name) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::kSkip;
  if (S_ISDIR(st.st_mode)) return EntryType::kFolder;
  if (S_ISREG(st.st_mode)) return EntryType::kFile;
  // The first look describes the link itself; this second one follows it, so a dangling link fails
  // here and is skipped.
  if (S_ISLNK(st.st_mode) && fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode)) return EntryType::kFile;
  return EntryType::kSkip;
}

void List(const std::string& folder, ErgodicFileArray& array, bool recurse) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  int fd = dirfd(dir);
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    EntryType t = TypeOf(fd, e->d_name);
    std::string path = folder + e->d_name;
    if (t == EntryType::kFile) {
      array.Add({CharToCStringW(path.c_str(), 1), 0});
    } else if (t == EntryType::kFolder && recurse) {
      array.Add({CharToCStringW(path.c_str(), 1), 1});
      // Names are joined on without a separator, so the slash is added here. Each level keeps its
      // folder open until its subfolders are done.
      List(path + "/", array, true);
    }
  }
  closedir(dir);
}

}  // namespace

void ListFolderFiles(const char* folder, ErgodicFileArray& array) {
  if (folder && *folder) List(folder, array, false);
}

void ListFolderTree(const char* folder, ErgodicFileArray& array) {
  if (folder && *folder) List(folder, array, true);
}
