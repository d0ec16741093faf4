// CTreeViewSpace: the model behind the main window's file tiles.
//
// Holds the rows of the space the user is looking at (My Space and its
// folders, the recycle bin, the share space, a shared folder, the external
// storage, the private space), with the current folder and its depth.  The
// rows are kept in a FileRowList (a folder can hold 100,000 rows, so they
// are stored compactly and read back as FileItem records).  My Space and
// the recycle bin are read page by page from the local file.db copy; the
// share space from shared.db; the other spaces are built from the box's
// listing replies.  Every row gets its icons here, and
// the fixed folders of My Space a display name in the UI language.
//
// Owned by the main window for its whole life; UI thread only.  The main
// window sets the current folder and depth before a load, runs the paging
// timer (calling OnPagingTick) and hands ItemList to the tile adapter.  No
// window code lives here, so the model runs without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileItem.h"
#include "FileRowList.h"
#include "TransferOwner.h"

// The depth-2 folder list: of the rows of the last first-level folder shown
// ("MyFiles/Video" and its siblings), the first row and the folder rows (what
// the folder chooser reads).  Replaced whenever a load, a page or a
// search finishes at depth 2; read by the move/copy commands and the folder
// chooser.  UI thread only.
extern std::vector<FileItem> g_folderList;

class CTreeViewSpace {
 public:
  static constexpr int kPageRows = 1000;    // rows per page of a folder
  static constexpr int kSearchRows = 3000;  // rows a search reads at most
  static constexpr int kViewRecycleBin = 11;

  CTreeViewSpace();

  // Replaces the item list with the first page of the current folder (view
  // 11: the whole recycle bin) and sets the paging counters.
  void LoadFolder(int view);
  // Appends the pending page (number GetNextPage()) of the current folder.
  // Nothing when no page is pending; the recycle bin is never paged.
  void LoadFolderPage(int view);
  // One tick of the main window's paging timer: loads the pending page and
  // moves on to the next.  Returns false once no page is pending (next page
  // back at 0): the timer is then stopped.
  bool OnPagingTick(int view);

  // Replaces the item list with the files below the current folder (any
  // depth) whose name contains `text`, at most kSearchRows read; view 11
  // searches the recycle bin.  Leaves no page pending.
  void SearchByName(const CString& text, int view);
  // Keeps the rows whose name contains `text` (letter case ignored); false
  // and no change for an empty text.
  bool FilterByName(const CString& text);
  // The item list becomes the rows of the category source of a private-space
  // category view (13-17); empty for any other view.
  void FilterByCategory(int view);

  // Share space from the local shared.db: an empty owner lists one folder row
  // per owner, otherwise that owner's shared rows.
  void LoadSharedList(const CString& owner);
  // Listing replies.  The first two also refill the category source.
  void BuildShareDirList(const std::vector<FileItem>& rows);
  void BuildPrivateList(const std::vector<DirEntryStrings>& entries);
  void BuildStorageList(const std::vector<DirEntryStrings>& entries);

  // Appends the box paths (relative to the user's folder) of the rows whose
  // file kind is `kind` (the player's list).
  void CollectPathsOfType(int kind, CStringArray& paths) const;
  // The files in the recycle bin of the local file.db.
  std::vector<FileItem> QueryTrashFiles() const;

  int GetCount() const { return static_cast<int>(m_itemList.size()); }
  std::vector<FileItem> GetList() const { return m_itemList.ToVector(); }
  // The rows themselves, for the tiles (which share them) and the thumbnail
  // queue's renewal of their icons.
  FileRowList& ItemList() { return m_itemList; }
  // A copy of the row at `index`; no row for an index outside the list.
  std::optional<FileItem> GetItem(int index) const;
  // Empties the item list (the category source stays).
  void ClearList() { m_itemList.clear(); }
  void ClearCategorySource() { m_categorySource.clear(); }
  const FileRowList& GetCategorySource() const { return m_categorySource; }

  bool HasFileDB() const;
  bool HasSharedDB() const;
  // Deletes the local file.db and logs "DeleteFileDB ret=%d" (0 done, -1 failed).
  void DeleteFileDB();
  // Local copies in the cache folder (UTF-8).
  static std::string FileDbPath();
  static std::string SharedDbPath();

  // Database fetches (FileDbFetch.cpp).  The box's copy is fetched into a
  // name of its own (<cache>/dbfetch/<name>) and replaces the local copy
  // only when the transfer ended whole (CommitFetchedDb), so a failed or cut
  // fetch never leaves half a database to be read.  A new fetch of the same
  // database stops the one before it.  The id of the fetch in flight (0
  // none) tells its end from a stopped older one's.  Returns the transfer id
  // (0 when it could not be started: no road to the box).
  static constexpr uint64_t kFetchTagFileDb = 1;
  static constexpr uint64_t kFetchTagSharedDb = 2;
  TransferId RefreshFileDB();
  TransferId RefreshSharedDB();
  TransferId CurrentDbFetch(uint64_t tag) const { return tag == kFetchTagFileDb ? m_fileDbFetch : m_sharedDbFetch; }
  // The fetch `tag` ended: forgets its id; on success moves the fetched copy
  // over the local one (false when there was none to move).
  bool EndDbFetch(uint64_t tag, bool success);
  // Stops both fetches (sign-out).
  void StopDbFetches();
  static std::string FetchedDbPath(const char* name);

  void SetCurrentFolder(const CString& folder) { m_currentFolder = folder; }
  const CString& GetCurrentFolder() const { return m_currentFolder; }
  void SetDepth(int depth) { m_depth = depth; }
  int GetDepth() const { return m_depth; }
  int GetTotalRows() const { return m_totalRows; }
  int GetPageCount() const { return m_pageCount; }
  // The page the paging timer loads next; 0 when none is pending.
  int GetNextPage() const { return m_nextPage; }
  void SetNextPage(int page) { m_nextPage = page; }

  // Texts owned by the main window and kept here for it.
  CString m_openedFile;        // the file being fetched to be opened
  CString m_playedFile;        // the file handed to the player
  CString m_shareOwner;        // the owner whose shared folder is browsed
  CString m_shareDownloadDir;  // local folder of a pending shared-folder download

 private:
  void SelectFolderRows(std::vector<FileItem>& rows);
  void BuildRecycleBin(std::vector<FileItem>& rows);
  void BuildListingRows(std::vector<FileItem> rows);
  void KeepDepth2List();
  // After a page was appended to the first `before` rows: the folder list
  // gets the page's rows only when it still holds those rows (a copy of the
  // whole list on every page would grow with the square of the pages).
  void KeepDepth2Page(size_t before);
  void KeepChooserRows();

  FileRowList m_itemList;        // the rows shown, in display order
  FileRowList m_categorySource;  // what the category views filter
  int m_depth = 1;                         // "MyFiles" 1, "MyFiles/Video" 2
  // What g_folderList was last made of: the model rows it reflects, its size
  // and the model index of its last row.
  size_t m_folderListRows = 0;
  size_t m_folderListSize = 0;
  size_t m_folderListLast = 0;
  CString m_currentFolder;
  int m_totalRows = 0;
  int m_pageCount = 0;
  int m_nextPage = 0;
  TransferId m_fileDbFetch = 0;
  TransferId m_sharedDbFetch = 0;
};

// How the main window and its model start their transfers (database and
// long-reply fetches): transfer_start, unless a test installs its own (an
// empty function restores it).  UI thread.
using TransferStarter = std::function<TransferId(const TransferRequest&)>;
void SetTransferStarter(TransferStarter starter);
TransferId StartOwnedTransfer(const TransferRequest& request);

// Display name of a fixed folder of My Space ("MyFiles/BackUp", "MyFiles/Doc",
// "MyFiles/Audio", "MyFiles/Video", "MyFiles/Image") in a UI language (1-4;
// any other number takes language 4), and its big icon.  Empty for any other
// remote path.
CString FixedFolderDisplayName(const CString& remotePath, int language);
CString FixedFolderBigIcon(const CString& remotePath);
