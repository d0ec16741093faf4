// Device JSON requests and reply parsers (modules zuutilcpp and zup2p_if).
//
// Every request is one JSON object printed with cJSON_Print: the command key
// first, then "role" "user", "user_id" (the command layer's current user),
// the command's members and "time_stamp" (seconds since 1970, decimal text);
// the exceptions are written at each builder.  Builders run on the caller's
// thread, keep no state and hand the text to zuutilcpp_sendLargeMsg
// (LanRouting.h), which sends up to 1023 characters as one request and a
// longer text through "appmessage.txt".
//
// The request log (stdout and WriteLog through the notification port) never
// shows a secret: the values of password and private-space keys are printed
// as "***" (zureq_redact).
//
// Parsers read the box's reply; a reply that does not parse gives no rows and
// a diagnostic line; a missing or mistyped member reads as 0 or "".  Arrays
// are read only up to their real size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FileItem.h"
#include "mfc.h"

struct cJSON;

// One row of the offline-download lists (ten wide texts).
struct BtTaskItem {
    CString iconSkin;
    CString taskId;      // decimal text
    CString name;
    CString status;      // "Stopped" for a paused task, "DIR_MP4_OVER" in the finished list
    CString percent;     // "37%"
    CString speed;
    CString downloaded;
    CString totalSize;
    CString spare;
    CString folderMark;  // one character U+0001 for a folder of the finished list, else empty
};

// DirEntryStrings, one entry of a box directory listing, is FileItem.h's.

// A device-side copy request for zuutilcpp_storageCopyThread, which owns the
// job (and its copy of the names) and frees it with delete.
struct StorageCopyJob {
    char phoneId[20];
    char currentDirectory[1024];
    char destinationDirectory[1024];
    std::vector<std::string> names;  // UTF-8
};

// --- Request builders (each sends its request) ---
void zuutilcpp_jsonStringBTDownloadAddLink(const char* link);
void zuutilcpp_jsonStringBTDownloadAddSeed(const char* name, const char* folder);
void zuutilcpp_jsonStringBTDownloadDelete(const char* task);
void zuutilcpp_jsonStringBTDownloadList();
void zuutilcpp_jsonStringBTDownloadStart(const char* task);
void zuutilcpp_jsonStringBTDownloadSuspend(const char* task);
void zuutilcpp_jsonStringBTOverDownloadList(const char* folder);
void zuutilcpp_jsonStringCancelShare(const char* phoneId, const char* const* names, int count);
void zuutilcpp_jsonStringCreateNewDir(const char* name);
void zuutilcpp_jsonStringFTPSAMBA_Switch(const char* ftpOn, const char* ftpPassword, const char* sambaOn,
                                         const char* sambaPassword);
void zuutilcpp_jsonStringFileDeleteRecycle(const char* const* names, int count);
// "delete_files" with the box folder that holds the names ("MyFiles/Video"):
// the upload queue's removal of a partial file (upload queue).
void zuutilcpp_jsonStringFileDeleteIn(const char* folder, const char* const* names, int count);
void zuutilcpp_jsonStringFileInRecycle(const char* folder, const char* const* names, int count);
void zuutilcpp_jsonStringDBPath();
void zuutilcpp_jsonStringGetStorageCPU();
void zuutilcpp_jsonStringPrivateSpaceMoveOut(const char* unused, const char* destination, const char* const* names,
                                             int count);
void zuutilcpp_jsonStringRenameFile(const char* oldName, const char* newName, const char* folder);
void zuutilcpp_jsonStringRestoreFiles(const char* const* names, int count);
void zuutilcpp_jsonStringSendAppMessage();
// Nothing is sent when key or value is missing; key2/value2 only when both given.
void zuutilcpp_jsonStringPair(const char* key, const char* value, const char* key2, const char* value2);
// The caller's pairs follow "user_id" in the order given.
void zuutilcpp_jsonStringMap(const char* key, const char* value,
                             const std::vector<std::pair<std::string, std::string>>& pairs);
void zuutilcpp_jsonStringShare(const char* phoneId, const char* const* names, int count);
void zuutilcpp_jsonStringSpaceImgMove(const char* phoneId, const char* folder, const char* destination,
                                      const char* const* names, int count);
void zuutilcpp_jsonStringPrivateSpaceMoveTo(const char* unused, const char* folder, const char* const* names,
                                            int count);
void zuutilcpp_jsonStringStorageCopy(const char* phoneId, const char* folder, const char* destination,
                                     const char* const* names, int count);
void zuutilcpp_jsonStringStorageFilesList(const char* folder, const char* phoneId);
void zuutilcpp_jsonStringStorageList(const char* phoneId);
// "user_id", "role", "update_user_database" "MyFiles", "time_stamp": LAN
// request when the box is on the LAN, else the tunnel when alive, else dropped.
void zuutilcpp_updateDatebase();
// "check_user_login" with the current device's credentials, synchronous over
// the LAN (50 s); the reply (empty on failure) goes to zup2p_if_on_receive.
void zuutilcpp_jsonStringlogin();
// The same request through the ordinary sender (a LAN request thread, else
// the tunnel): returns at once; the reply reaches zup2p_if_on_receive from
// that thread.  The road the windows use.
void zuutilcpp_jsonStringloginAsync();
// "delete_files" of ".download/<name>" (the main window's finished downloads).
void zuutilcpp_jsonStringDeleteBTDownloadFile(const char* name);
// Storage-copy thread body: sends the job's request and deletes the job.
void zuutilcpp_storageCopyThread(StorageCopyJob* job);
// Starts that thread; 0, or -1 (the job is then deleted).
int zuutilcpp_start_storageCopyThread(StorageCopyJob* job);

// "user_id", "role", "idevice_key_get_status" "now"; no time stamp.
void zup2p_if_get_key_status();
// The LAN set-up request, printed into out (cap bytes, at least 1024): 0, or
// -1 (out emptied) when it would not fit.  Not sent here.
int zup2p_if_json_device_config(const char* name, const char* adminPassword, const char* user,
                                const char* password, const char* email, char* out, size_t cap);

// --- JSON accessors ---
cJSON* zup2p_if_json_parse(const char* text);  // caller frees with cJSON_Delete
int zup2p_if_json_get_int(const cJSON* doc, const char* key);
// The member's text cut to capacity - 1 bytes on a UTF-8 boundary ("" when missing).
char* zup2p_if_json_get_string(const cJSON* doc, const char* key, char* buffer, size_t capacity);
// A three-member object into out (cap bytes; 0, or -1 with out emptied when it does not fit).
int zup2p_if_json_three_pairs(const char* key1, const char* value1, const char* key2, const char* value2,
                              const char* key3, const char* value3, char* out, size_t cap);

// --- Reply parsers ---
// Offline-download tasks of "items", at most count and never past the array.
void zuutilcpp_jsonParseBTDownloadList(const char* text, int count, std::vector<BtTaskItem>* rows);
void zuutilcpp_jsonParseBTOverDownloadList(const char* text, std::vector<BtTaskItem>* rows);
void zuutilcpp_jsonParseStorageFilesList(const char* text, std::vector<DirEntryStrings>* entries);
// "usb_sys_name" of the first "usb_disk_list" element into out (cap bytes).
void zuutilcpp_jsonParseStorageList(const char* text, char* out, size_t cap);

// --- Reply keys ---
// The first key of keys[0..n) that is a member of the reply's top-level
// object (never a text inside a value); null when none or not an object.
const char* zureply_first_member(const char* text, const char* const* keys, size_t n);
// The 27 reply keys that the tunnel command layer hands to the main window.
extern const char* const kZuReplyKeys[27];

// --- Log redaction ---
// The printed request with every secret's value replaced by "***" (new text,
// free with free()); a text that does not parse as JSON is returned as
// "<n bytes, not shown>" when it might carry a secret.
char* zureq_redact(const char* text);
