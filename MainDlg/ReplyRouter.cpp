/*
 * Finds the handler route for a JSON reply by searching it for the keys of one constant table.
 * RouteReply copies the keys in table order, lets zureply_first_member pick one, and maps that key
 * back to its row. The row then tells the caller both the route and what to do around the handler.
 * Nothing is stored between calls, so replies do not affect each other.
 */
#include "ReplyRouter.h"

#include "DeviceRequests.h"

namespace {

// Row order is priority. "reset_encrypt_space_pwd" has to stay ahead of "set_encrypt_space_pwd",
// since a reset answer carries both, and "msg_type" is last so that any more specific key wins.
const ReplyRouteRow kRows[] = {
    {"check_user_login", ReplyRoute::CheckUserLogin, false, false, false},
    {"update_user_database", ReplyRoute::UpdateUserDatabase, false, false, false},
    {"rename_file", ReplyRoute::RenameFile, false, false, false},
    {"cancel_shared_status", ReplyRoute::CancelSharedStatus, true, false, false},
    {"add_share_status", ReplyRoute::AddShareStatus, true, true, false},
    {"remove_files", ReplyRoute::RemoveFiles, true, true, false},
    {"delete_files", ReplyRoute::DeleteFiles, true, true, false},
    {"recover_files", ReplyRoute::RecoverFiles, true, true, false},
    {"make_directory", ReplyRoute::MakeDirectory, false, false, false},
    {"get_usb_disk_status", ReplyRoute::UsbDiskStatus, false, false, false},
    {"get_usb_directory_file", ReplyRoute::UsbDirectoryFile, false, false, false},
    {"app_copy_file", ReplyRoute::AppCopyFile, true, false, false},
    {"app_move_file", ReplyRoute::AppMoveFile, true, true, false},
    {"move_out_encrypt_space", ReplyRoute::MoveOutEncryptSpace, true, true, false},
    {"move_into_encrypt_space", ReplyRoute::MoveIntoEncryptSpace, true, true, false},
    {"download_status", ReplyRoute::DownloadStatus, false, false, false},
    {"get_download_file_result", ReplyRoute::DownloadFileResult, false, false, true},
    {"user_db_dir", ReplyRoute::UserDbDir, false, false, true},
    {"hard_disk_space", ReplyRoute::HardDiskSpace, false, false, false},
    {"reset_encrypt_space_pwd", ReplyRoute::ResetEncryptSpacePwd, false, false, false},
    {"set_encrypt_space_pwd", ReplyRoute::SetEncryptSpacePwd, false, false, false},
    {"login_encrypt_space", ReplyRoute::LoginEncryptSpace, false, false, false},
    {"change_encrypt_space_pwd", ReplyRoute::ChangeEncryptSpacePwd, false, false, false},
    {"forget_encrypt_space_pwd", ReplyRoute::ForgetEncryptSpacePwd, false, false, false},
    {"encrypt_space_file_list", ReplyRoute::EncryptSpaceFileList, false, false, false},
    {"get_share_directory_file", ReplyRoute::ShareDirectoryFile, true, true, false},
    {"msg_type", ReplyRoute::MsgType, false, false, false},
};
// Taken from the table itself, so the key array in RouteReply grows with a new row.
constexpr size_t kCount = sizeof kRows / sizeof kRows[0];

}  // namespace

const ReplyRouteRow* ReplyRouteTable(size_t* count) {
    if (count) *count = kCount;
    return kRows;
}

const ReplyRouteRow* RouteReply(const char* text) {
    if (!text || !*text) return nullptr;
    const char* keys[kCount];
    for (size_t i = 0; i < kCount; ++i) keys[i] = kRows[i].key;
    const char* hit = zureply_first_member(text, keys, kCount);
    if (!hit) return nullptr;
    // Compares pointers, not text: the hit has to be one of the pointers passed in keys, which are
    // the rows' own. An equal string at another address would match no row.
    for (const auto& row : kRows)
        if (row.key == hit) return &row;
    return nullptr;
}
