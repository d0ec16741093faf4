// What the views decide without the window: the context menu of the file
// view, and the box texts a row of the views opens (pure functions).
#pragma once

#include <string>

#include "FileItem.h"

namespace views {

// `selected` tiles of which `files` are files (not folders); the template
// name of the menu, or nullptr when the view shows none.
const wchar_t* ChooseTileMenu(int view, int depth, bool searching, int selected, int files);

// What a file of the views opens into (by kind and view).
enum class OpenAction { Play, FetchAndOpen, NotSupported };
OpenAction ChooseOpenAction(const CString& name, int view);

// The path of a share row relative to its owner's folder: rows listed from
// the box carry the owner in front ("bob/MyFiles/a"), shared.db rows do not.
CString ShareRelativePath(const FileItem& row);

// The box path (UTF-8, as FTP names it) of a file row to be fetched:
// storage rows ("../../../sdb1/a.txt") give "/sdb1/a.txt"; other rows
// `storageRoot` + "/Ftp/" + owner (the row's, else `user`) + "/" + the path
// relative to the owner's folder.  False when the root, the owner or a
// component of the path is no safe single component (empty, ".", "..",
// "/", "\", "|", control characters), or the text would pass 1023 bytes.
bool DocumentBoxPath(const FileItem& row, const char* storageRoot, const char* user, std::string* out);

// The "current_directory" of a folder inside a share ("/Ftp/<owner>/<path>"),
// with the same checks; false for a text that cannot be sent.
bool ShareFolderText(const FileItem& row, std::string* out);

}  // namespace views
