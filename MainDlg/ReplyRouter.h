// The routing of the box's JSON replies to the main window's handlers.
//
// A reply goes to the first key of the table, in the table's order, that is a
// member of the reply's top-level object.  Keys are never looked for inside
// values: a listing that holds a file named "check_user_login" is a listing,
// and a reply whose key sits only inside a value matches nothing and is
// dropped.  The order still matters where one reply carries several keys
// (a reset answer also carries the set-password status, and is a reset).
//
// Each row also says what the window does around its handler: hide the wait
// indicator before it, clear the tile selection after it.  The window keeps
// its handlers in one switch over ReplyRoute; adding a reply is one row here
// and one case there.  Pure: no window, no state.
#pragma once

#include <cstddef>

enum class ReplyRoute {
    None = 0,
    CheckUserLogin,
    UpdateUserDatabase,
    RenameFile,
    CancelSharedStatus,
    AddShareStatus,
    RemoveFiles,
    DeleteFiles,
    RecoverFiles,
    MakeDirectory,
    UsbDiskStatus,
    UsbDirectoryFile,
    AppCopyFile,
    AppMoveFile,
    MoveOutEncryptSpace,
    MoveIntoEncryptSpace,
    DownloadStatus,
    DownloadFileResult,
    UserDbDir,
    HardDiskSpace,
    ResetEncryptSpacePwd,
    SetEncryptSpacePwd,
    LoginEncryptSpace,
    ChangeEncryptSpacePwd,
    ForgetEncryptSpacePwd,
    EncryptSpaceFileList,
    ShareDirectoryFile,
    MsgType,
};

struct ReplyRouteRow {
    const char* key;
    ReplyRoute route;
    bool stopWaitBefore;  // CMainDlg::StopWait before the handler
    bool selNoneAfter;    // CMainDlg::SetFileTileSelNone after it
    bool echoAfter;       // the text is echoed to stdout behind "---"
};

// The table in routing order.
const ReplyRouteRow* ReplyRouteTable(size_t* count);
// The row a reply goes to; null when no key is a top-level member (not
// JSON, not an object, no known key).
const ReplyRouteRow* RouteReply(const char* text);
