#include "FileListModel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "DataPaths.h"
#include "FileDbReader.h"
#include "FileKind.h"
#include "Log.h"
#include "ThumbnailFile.h"

std::vector<FileItem> g_folderList;

namespace {

const wchar_t kBigFolderIcon[] = L"skin_file_icon_b_foldertype";
const wchar_t kTrashStatus[] = L"inTrash";
const wchar_t kNormalStatus[] = L"normal";

struct FixedFolder {
  const wchar_t* remotePath;
  const wchar_t* bigIcon;
  const wchar_t* names[4];  // languages 1-4
};

const FixedFolder kFixedFolders[] = {
    {L"MyFiles/BackUp", L"skin_file_icon_b_backupfoldertype",
     {L"我的备份", L"My Backup", L"我的備份", L"Bản sao lưu của tôi"}},
    {L"MyFiles/Doc", L"skin_file_icon_b_docfoldertype",
     {L"我的文档", L"My Documents", L"我的文件", L"Tài liệu của tôi"}},
    {L"MyFiles/Audio", L"skin_file_icon_b_musicfoldertype",
     {L"我的音乐", L"My Music", L"我的音樂", L"Âm nhạc của tôi"}},
    {L"MyFiles/Video", L"skin_file_icon_b_videofoldertype",
     {L"我的视频", L"My Videos", L"我的影片", L"Video của tôi"}},
    {L"MyFiles/Image", L"skin_file_icon_b_imgfoldertype",
     {L"我的图片", L"My Pictures", L"我的圖片", L"Hình ảnh của tôi"}},
};

// The root of My Space shows only these folders.
bool IsFixedFolderName(const CString& name) {
  for (const wchar_t* n : {L"BackUp", L"Doc", L"Audio", L"Video", L"Image"})
    if (name == n) return true;
  return false;
}

const FixedFolder* FindFixedFolder(const CString& remotePath) {
  for (const auto& f : kFixedFolders)
    if (remotePath == f.remotePath) return &f;
  return nullptr;
}

int CountSlashes(const CString& path) {
  return static_cast<int>(std::count(path.str().begin(), path.str().end(), L'/'));
}

// True when `path` lies inside the folder `top` (strictly below it).  A mere
// common prefix ("MyFiles/AB" beside "MyFiles/A") is not inside.
bool IsBelow(const CString& path, const CString& top) {
  const auto& p = path.str();
  const auto& t = top.str();
  return p.size() > t.size() && p.compare(0, t.size(), t) == 0 && p[t.size()] == L'/';
}

void SetFolderIcons(FileItem& row) {
  row.bigIcon = kBigFolderIcon;
}

// The icons of the rows of one list being built; the kind's skins are worked
// out once per extension.  A row's local thumbnail is the file that
// GetThumbnailPaths names for it (keyed by the row's path).  Whether it
// exists is looked up in a listing of its folder when that folder holds no
// more entries than there are rows to check, else by one lookup per row
// inside the opened thumbnail folder; either way a build costs at most about
// one file-system step per row, however many thumbnails the folder holds.
class RowIcons {
 public:
  explicit RowIcons(size_t rowsToCheck) : thumbDir_(GetUploadingThuDir()), rowsToCheck_(rowsToCheck) {
    fd_ = ::open(GetUploadingThuDir(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~RowIcons() {
    if (fd_ >= 0) ::close(fd_);
  }
  RowIcons(const RowIcons&) = delete;
  RowIcons& operator=(const RowIcons&) = delete;

  CString BigKind(const CString& name) { return Skins(name).big; }
  // A file: the local thumbnail when it exists, else the big icon of its
  // kind.
  void SetFileIcons(FileItem& row) { row.bigIcon = ThumbnailOr(row, Skins(row.name).big); }
  // Rows of the recycle bin and of listing replies: a folder shows the big
  // folder icon.
  void SetListedIcons(FileItem& row) {
    if (row.isDirectory != 0) {
      row.bigIcon = kBigFolderIcon;
    } else {
      SetFileIcons(row);
    }
  }

 private:
  struct KindSkins {
    CString big;
  };
  struct Listing {
    bool listed = false;
    std::set<std::string, std::less<>> names;
  };
  // Below this many rows a lookup per row is cheaper than a listing.
  static constexpr size_t kListFrom = 256;

  // The names of a folder below the thumbnail folder, when it holds at most
  // as many entries as there are rows to check.
  const Listing& ListOf(const std::string& dir) {
    auto it = listings_.find(dir);
    if (it != listings_.end()) return it->second;
    Listing& l = listings_[dir];
    int dfd = dir.empty() ? ::dup(fd_) : ::openat(fd_, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
      l.listed = true;  // no folder: no thumbnail in it
      return l;
    }
    DIR* d = ::fdopendir(dfd);
    if (!d) {
      ::close(dfd);
      return l;
    }
    bool small = true;
    while (const dirent* e = ::readdir(d)) {
      if (l.names.size() >= rowsToCheck_) {
        small = false;
        break;
      }
      l.names.insert(e->d_name);
    }
    ::closedir(d);
    l.listed = small;
    if (!small) l.names.clear();
    return l;
  }
  CString ThumbnailOr(const FileItem& row, const CString& kindIcon) {
    CString file = GetLocalThumbnailPath(row);
    if (file.IsEmpty()) return kindIcon;
    CStringA narrow(file);
    const std::string_view all(narrow.GetString());
    const std::string top = std::string(CStringA(thumbDir_).GetString()) + "/";
    bool exists = false;
    if (fd_ >= 0 && all.compare(0, top.size(), top) == 0) {
      const std::string rel(all.substr(top.size()));
      const size_t slash = rel.rfind('/');
      const std::string dir = slash == std::string::npos ? std::string() : rel.substr(0, slash);
      const Listing* l = rowsToCheck_ >= kListFrom ? &ListOf(dir) : nullptr;
      struct stat st;
      exists = l && l->listed ? l->names.count(std::string_view(rel).substr(slash + 1)) != 0
                              : ::fstatat(fd_, rel.c_str(), &st, 0) == 0;
    } else {
      exists = IsPathExist(file);
    }
    return exists ? file : kindIcon;
  }
  // The skins depend on the extension alone.
  const KindSkins& Skins(const CString& name) {
    char ext[kFileExtensionCapacity];
    GetFileExtension(CStringA(name).GetString(), ext);
    auto it = skins_.find(ext);
    if (it == skins_.end())
      it = skins_.emplace(ext, KindSkins{GetBigFileIconSkin(name)}).first;
    return it->second;
  }

  CString thumbDir_;
  size_t rowsToCheck_;
  int fd_ = -1;
  std::map<std::string, Listing> listings_;
  std::unordered_map<std::string, KindSkins> skins_;
};

bool IsFolderFlag(const DirEntryStrings& e) {
  return e.isDirectory.GetLength() > 0 && e.isDirectory[0] == 1;
}

int FileKindOf(const CString& name) { return GetFileKind(CStringA(name).GetString()); }

}  // namespace

CString FixedFolderDisplayName(const CString& remotePath, int language) {
  const FixedFolder* f = FindFixedFolder(remotePath);
  if (!f) return CString();
  int i = (language >= 1 && language <= 3) ? language - 1 : 3;
  return f->names[i];
}

CString FixedFolderBigIcon(const CString& remotePath) {
  const FixedFolder* f = FindFixedFolder(remotePath);
  return f ? CString(f->bigIcon) : CString();
}

CTreeViewSpace::CTreeViewSpace() : m_currentFolder(L"MyFiles") {}

std::string CTreeViewSpace::FileDbPath() { return filedb::LocalCopyPath("file.db"); }
std::string CTreeViewSpace::SharedDbPath() { return filedb::LocalCopyPath("shared.db"); }

bool CTreeViewSpace::HasFileDB() const { return IsPathExist(CString(FileDbPath().c_str())); }
bool CTreeViewSpace::HasSharedDB() const { return IsPathExist(CString(SharedDbPath().c_str())); }

void CTreeViewSpace::DeleteFileDB() {
  const std::string path = FileDbPath();
  int ret = !path.empty() && std::remove(path.c_str()) == 0 ? 0 : -1;
  WriteLog(0, "CTreeViewSpace", "DeleteFileDB ret=%d", ret);
}

void CTreeViewSpace::KeepDepth2List() {
  if (m_depth != 2) return;
  g_folderList.clear();
  m_folderListRows = 0;
  m_folderListLast = 0;
  KeepChooserRows();
}

void CTreeViewSpace::KeepDepth2Page(size_t before) {
  if (m_depth != 2) return;
  const bool holdsEarlierRows =
      m_folderListRows == before && g_folderList.size() == m_folderListSize &&
      (before == 0 || (g_folderList.front().remotePath == m_itemList.Text(0, FileRowList::kRemotePath) &&
                       g_folderList.back().remotePath == m_itemList.Text(m_folderListLast, FileRowList::kRemotePath)));
  if (!holdsEarlierRows) {
    KeepDepth2List();
    return;
  }
  KeepChooserRows();
}

// The folder chooser reads row 0 (its path names the root folder) and the
// folder rows; the files behind row 0 are never read, so they are not kept.
void CTreeViewSpace::KeepChooserRows() {
  for (size_t i = m_folderListRows; i < m_itemList.size(); ++i)
    if (i == 0 || m_itemList.IsDirectory(i) == 1) {
      g_folderList.push_back(m_itemList[i]);
      m_folderListLast = i;
    }
  m_folderListRows = m_itemList.size();
  m_folderListSize = g_folderList.size();
}

// Keeps the direct children of the current folder at the model's depth, with
// their icons, in query order.
void CTreeViewSpace::SelectFolderRows(std::vector<FileItem>& rows) {
  RowIcons icons(rows.size());
  const CString prefix = m_currentFolder + L"/";
  const int language = GetLanguage();
  for (auto& row : rows) {
    row.depth = CountSlashes(row.remotePath);
    if (row.depth != m_depth || row.status != kNormalStatus) continue;
    if (!m_currentFolder.IsEmpty()) {
      if (!IsBelow(row.remotePath, m_currentFolder)) continue;
      if (row.remotePath.Mid(prefix.GetLength()).Find(L'/') >= 0) continue;
    }
    if (m_depth == 1 && !IsFixedFolderName(row.name)) continue;
    if (row.isDirectory != 0) {
      SetFolderIcons(row);
      if (const FixedFolder* f = FindFixedFolder(row.remotePath)) {
        row.bigIcon = f->bigIcon;
        row.displayName = FixedFolderDisplayName(row.remotePath, language);
      }
    } else {
      icons.SetFileIcons(row);
    }
    m_itemList.push_back(std::move(row));
  }
}

// Appends the top-most items with status "inTrash": a row inside a trashed
// folder that is itself shown is left out.
void CTreeViewSpace::BuildRecycleBin(std::vector<FileItem>& rows) {
  RowIcons icons(rows.size());
  // The trashed folders, shallowest first; one is a top folder unless it lies
  // inside a top folder already found.
  std::vector<std::pair<int, const CString*>> trashedFolders;
  for (const auto& r : rows)
    if (r.isDirectory != 0 && r.status == kTrashStatus) {
      int level = CountSlashes(r.remotePath);
      if (level >= 1) trashedFolders.emplace_back(level, &r.remotePath);
    }
  std::stable_sort(trashedFolders.begin(), trashedFolders.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::set<std::wstring, std::less<>> tops;
  // Inside a top folder: one of the path's ancestors ("a/b" of "a/b/c") is one.
  auto belowTop = [&tops](const CString& path) {
    if (tops.empty()) return false;
    std::wstring_view p(path.str());
    for (size_t i = p.find(L'/'); i != std::wstring_view::npos; i = p.find(L'/', i + 1))
      if (tops.find(p.substr(0, i)) != tops.end()) return true;
    return false;
  };
  for (const auto& [level, path] : trashedFolders)
    if (!belowTop(*path)) tops.insert(path->str());

  for (auto& row : rows) {
    if (row.status != kTrashStatus || belowTop(row.remotePath)) continue;
    row.depth = CountSlashes(row.remotePath);
    icons.SetListedIcons(row);
    m_itemList.push_back(std::move(row));
  }
}

void CTreeViewSpace::LoadFolder(int view) {
  m_itemList.clear();
  const std::string db = FileDbPath();
  std::vector<FileItem> rows;
  if (view == kViewRecycleBin) {
    zuutilcpp_queryFiles(db.c_str(), filedb::kRecycleBin, {}, rows);
    BuildRecycleBin(rows);
    m_nextPage = 0;
  } else {
    const std::string child = filedb::ChildPattern(m_currentFolder);
    const std::string deeper = filedb::DeeperPattern(m_currentFolder);
    m_totalRows = zuutilcpp_queryCount(db.c_str(), filedb::kFolderCount, {child, deeper});
    m_pageCount = static_cast<int>(zuutilcpp_ceilf(m_totalRows / 1000.0f));
    zuutilcpp_queryFiles(db.c_str(), filedb::kFolderPage, {child, deeper, 0, kPageRows}, rows);
    SelectFolderRows(rows);
    m_nextPage = m_pageCount > 1 ? 1 : 0;
  }
  KeepDepth2List();
}

void CTreeViewSpace::LoadFolderPage(int view) {
  // The recycle bin is loaded whole by LoadFolder; appending it again would
  // show every row twice.  With no page pending, page 0 would repeat the
  // first page.
  if (view == kViewRecycleBin || m_nextPage <= 0) return;
  const std::string db = FileDbPath();
  std::vector<FileItem> rows;
  zuutilcpp_queryFiles(db.c_str(), filedb::kFolderPage,
                       {filedb::ChildPattern(m_currentFolder), filedb::DeeperPattern(m_currentFolder),
                        static_cast<int64_t>(m_nextPage) * kPageRows, kPageRows},
                       rows);
  const size_t before = m_itemList.size();
  SelectFolderRows(rows);
  KeepDepth2Page(before);
}

bool CTreeViewSpace::OnPagingTick(int view) {
  if (m_nextPage <= 0) return false;
  LoadFolderPage(view);
  ++m_nextPage;
  if (m_nextPage > m_pageCount) {
    m_nextPage = 0;
    return false;
  }
  return true;
}

void CTreeViewSpace::SearchByName(const CString& text, int view) {
  m_itemList.clear();
  const std::string db = FileDbPath();
  const std::string contains = filedb::ContainsPattern(text);
  std::vector<FileItem> rows;
  if (view == kViewRecycleBin) {
    zuutilcpp_queryFiles(db.c_str(), filedb::kRecycleSearch, {contains}, rows);
    BuildRecycleBin(rows);
  } else {
    const std::string child = filedb::ChildPattern(m_currentFolder);
    m_totalRows = zuutilcpp_queryCount(db.c_str(), filedb::kSearchCount, {child, contains});
    m_pageCount = static_cast<int>(zuutilcpp_ceilf(m_totalRows / 1000.0f));
    zuutilcpp_queryFiles(db.c_str(), filedb::kSearchRows, {child, contains, 0, kSearchRows}, rows);
    RowIcons icons(rows.size());
    for (auto& row : rows) {
      if (row.isDirectory == 1 || row.status != kNormalStatus) continue;
      row.depth = CountSlashes(row.remotePath);
      icons.SetFileIcons(row);
      m_itemList.push_back(std::move(row));
    }
  }
  // The page loader reads the folder's own pages, which would mix the
  // folder's rows into the result: a search never leaves a page pending.
  m_nextPage = 0;
  KeepDepth2List();
}

bool CTreeViewSpace::FilterByName(const CString& text) {
  if (text.IsEmpty()) return false;
  CString needle = text;
  needle.MakeLower();
  FileRowList kept;
  for (size_t i = 0; i < m_itemList.size(); ++i) {
    CString name = m_itemList.Text(i, FileRowList::kName);
    if (name.MakeLower().Find(needle) >= 0) kept.push_back(m_itemList[i]);
  }
  m_itemList = std::move(kept);
  return true;
}

void CTreeViewSpace::FilterByCategory(int view) {
  m_itemList.clear();
  for (const auto& row : m_categorySource) {
    int kind = FileKindOf(row.name);
    bool keep = false;
    switch (view) {
      case 13:
      case 14: keep = kind == 2; break;
      case 15: keep = kind == 0; break;
      case 16: keep = kind == 1; break;
      case 17: keep = kind == 3 || kind == 9; break;
      default: break;
    }
    if (keep) m_itemList.push_back(row);
  }
}

void CTreeViewSpace::LoadSharedList(const CString& owner) {
  m_itemList.clear();
  std::vector<FileItem> rows;
  zuutilcpp_readSharedFiles(SharedDbPath().c_str(), rows);
  RowIcons icons(rows.size());
  if (owner.IsEmpty()) {
    // One folder per owner, in the order of each owner's newest row.
    std::set<std::wstring, std::less<>> owners;
    for (auto& row : rows) {
      if (!owners.insert(row.userId.str()).second) continue;
      row.name = row.userId;
      row.isDirectory = 1;
      SetFolderIcons(row);
      m_itemList.push_back(std::move(row));
    }
    return;
  }
  for (auto& row : rows) {
    if (row.userId != owner) continue;
    if (row.isDirectory != 0)
      SetFolderIcons(row);
    else
      icons.SetFileIcons(row);
    m_itemList.push_back(std::move(row));
  }
}

// The rows of a listing reply: each row's path becomes its folder + "/" +
// its name; folders show the folder icon, files their thumbnail or kind.  The
// category views filter a copy of the result.
void CTreeViewSpace::BuildListingRows(std::vector<FileItem> rows) {
  RowIcons icons(rows.size());
  m_itemList.clear();
  for (auto& row : rows) {
    row.isDirectory = row.isDirectory != 0 ? 1 : 0;
    row.remotePath = row.remotePath + L"/" + row.name;
    icons.SetListedIcons(row);
    m_itemList.push_back(std::move(row));
  }
  m_categorySource = m_itemList;
}

void CTreeViewSpace::BuildShareDirList(const std::vector<FileItem>& rows) { BuildListingRows(rows); }

void CTreeViewSpace::BuildPrivateList(const std::vector<DirEntryStrings>& entries) {
  std::vector<FileItem> rows;
  for (const auto& e : entries) {
    FileItem row;
    row.isDirectory = IsFolderFlag(e) ? 1 : 0;
    row.name = e.fileName;
    row.remotePath = e.folder;
    rows.push_back(std::move(row));
  }
  BuildListingRows(std::move(rows));
}

void CTreeViewSpace::BuildStorageList(const std::vector<DirEntryStrings>& entries) {
  RowIcons icons(0);  // storage files show their kind, never a thumbnail
  m_itemList.clear();
  for (const auto& e : entries) {
    FileItem row;
    row.isDirectory = IsFolderFlag(e) ? 1 : 0;
    row.name = e.fileName;
    if (row.isDirectory) {
      row.remotePath = e.folder + L"/" + e.fileName;
      row.bigIcon = kBigFolderIcon;
    } else {
      // Reaches the storage from the user's folder on the box.
      row.remotePath = L"../../../" + e.folder + L"/" + e.fileName;
      row.bigIcon = icons.BigKind(row.name);
    }
    m_itemList.push_back(std::move(row));
  }
}

void CTreeViewSpace::CollectPathsOfType(int kind, CStringArray& paths) const {
  for (const auto& row : m_itemList) {
    if (FileKindOf(row.name) != kind) continue;
    if (row.userId.IsEmpty())
      paths.Add(row.remotePath);
    else if (row.remotePath.Find(row.userId) == 0)
      paths.Add(L"../" + row.remotePath);
    else
      paths.Add(L"../" + row.userId + L"/" + row.remotePath);
  }
}

std::vector<FileItem> CTreeViewSpace::QueryTrashFiles() const {
  std::vector<FileItem> rows;
  zuutilcpp_queryFiles(FileDbPath().c_str(), filedb::kTrashedFiles, {}, rows);
  return rows;
}

std::optional<FileItem> CTreeViewSpace::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) return std::nullopt;
  return m_itemList[index];
}
