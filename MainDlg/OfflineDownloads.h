// The rules of the offline-download view and the finished-download view of the
// main window, kept apart from the window so each can be tested on its own:
// timer 4's poll gate, the row lookup of row buttons and list events, the one
// finished sub-folder, the finished video play list, and the checks on a
// folder-chooser answer for copy, move and share of a finished file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DeviceRequests.h"
#include "mfc.h"

namespace offline {

// Timer 4 sends one list request at a time.  `outstanding` is the window's
// mark: 0 when no request waits, else the ticks since the request went out.
// A reply that never comes is given up after kPollTicksWithoutReply ticks, so
// a lost reply does not stop the polling for the rest of the visit.
constexpr int kPollTicksWithoutReply = 3;
// True when a list request is to be sent on this tick (the mark is then 1).
bool BtListPollDue(int* outstanding);
// The reply arrived: the next tick sends again.
inline void BtListPollAnswered(int* outstanding) { *outstanding = 0; }

// The task of row `index`, or null when the index is outside the rows (a row
// button or list event of a row that is gone acts on nothing).
const BtTaskItem* TaskAt(const std::vector<BtTaskItem>& rows, long index);

// The room of the sub-folder in the list request, its NUL included; a folder
// deeper than that is not entered.
constexpr size_t kSubFolderField = 256;

// The sub-folder of the finished downloads that the view shows.  Kept once, in
// UTF-8; the wide form for the view and the narrow form for the requests are
// both derived from it, so they can never name different folders.
class FinishedSubFolder {
 public:
  // The request form: "./" at home, "./a/b/" below it.
  std::string Request() const { return "./" + m_path; }
  // The wide form for the view (the same text).
  CString Wide() const;
  bool AtHome() const { return m_path.empty(); }
  // One level down into `name`, a folder row of the box's listing.  Refused
  // (false, nothing changes) for "", ".", ".." and names holding "/" or "\",
  // which would leave the download folder, and when the request form would
  // not fit kSubFolderField.
  bool Enter(const std::string& name);
  // Back to the download folder (the home button, a new visit, sign-out).
  void Home() { m_path.clear(); }
  // The path of `name` in this folder, relative to the download folder, as
  // the delete and copy requests name it: "a/b/name" (no leading "./").
  std::string FilePath(const std::string& name) const { return m_path + name; }

 private:
  std::string m_path;  // "" or "a/b/" (each level ends in "/")
};

// True when `name` is a safe single path element (see FinishedSubFolder::Enter).
bool IsPlainName(const std::string& name);

// The rows of a finished listing that name one entry of the folder: a row
// whose name is not a plain name ("..", "a/b") would lead the player, the
// selection's commands and the sub-folder outside the listed folder, so it
// is dropped.  The number dropped.
int DropUnsafeFinishedRows(std::vector<BtTaskItem>* rows);

// The percent value of a row: the decimal number before the first "%" (0 when
// there is none).
int PercentValue(const CString& percent);

// The play list of a finished file: every finished file row of `rows` (not
// the folders), in the rows' order, as "MyFiles/.download/<sub-folder><name>";
// `start` is the position of the clicked row in it.  The file the player opens
// is paths[start], built by the same rule.  Empty (start -1) when the clicked
// row is not a finished file.
struct PlayList {
  std::vector<std::string> paths;
  int start = -1;
};
PlayList BuildPlayList(const std::vector<BtTaskItem>& rows, long clicked, const FinishedSubFolder& folder);

// A folder row of the finished list (the box marks it with U+0001).
inline bool IsFolderRow(const BtTaskItem& row) { return row.folderMark.GetLength() == 1 && row.folderMark[0] == 1; }

// Copy, move and share of a finished file into a folder the chooser names.
enum class OverCommand { Copy, Move, Share };
enum class ChooserVerdict {
  Go,                     // send the request
  Cancel,                 // the chooser gave no key: nothing is done
  CopyIntoPrivateRefused, // only the move into the private space is offered
  TooLong,                // a path does not fit its request field
};
// `key` is the chooser's answer, `intoPrivate` whether it names the private
// space, `source` and `target` the request paths (UTF-8) and `field` the room
// of each request field, its NUL included.
ChooserVerdict CheckChooserAnswer(OverCommand cmd, const CString& key, bool intoPrivate, const std::string& source,
                                  const std::string& target, size_t field);

// The selection of the finished list that the copy, move and share buttons
// act on.  Cleared (buttons off) whenever the rows are replaced or the
// sub-folder changes.
struct OverSelection {
  std::string name;  // UTF-8, empty: none
  bool ButtonsEnabled() const { return !name.empty(); }
  void Clear() { name.clear(); }
};

// Seams to the parts that land on their own.  The player: runs modally with
// the play list (until it lands, the default logs the list).  The shared-file
// check of a finished file by its name (null: nothing is shared).  The folder
// chooser (RunSpaceDirSelDlg by default; tests answer it).
extern std::function<void(void* owner, const PlayList&)> g_playFinished;
extern std::function<bool(void* owner, const std::string& name)> g_isSharedFinished;
extern std::function<int(void* owner, int encryptStatus, CString* key)> g_chooseFolder;

// The category folder under "MyFiles" of a finished file, by its kind (its
// last extension, case ignored): "Image", "Video", "Audio" or "Doc".  ".zip"
// counts as a document; for a copy ".tar" does as well.  A name of no known
// kind falls to "Image", the chooser's first category.
const char* CategoryFolder(const std::string& name, bool forCopy);

}  // namespace offline
