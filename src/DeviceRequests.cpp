/*
 * Builds the JSON requests for the box and turns its JSON replies into rows for the lists. A
 * builder fills a Req member by member; Send prints it, passes it to the test sink or the
 * large-message sender, and logs a redacted copy. The login check and the database update pick
 * their own route instead. The parsers read a reply into a cJSON tree, copy what they need and
 * free the tree, treating missing or mistyped members as empty or 0. Shared state is the sink
 * pointer here, the current device in the registry and the signed-in user.
 */
#include "DeviceRequests.h"

#include <cjson/cJSON.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequestsPrivate.h"
#include "LanRouting.h"
#include "Settings.h"
#include "ZuCmd.h"
#include "ZuNotify.h"

namespace {

// Atomic because requests may also be sent from other threads, such as the storage copy thread.
// While it is null, requests take their normal route.
std::atomic<ZuReqSink> g_sink{nullptr};

// The box's name of its FTP password setting (a setting of the program).
std::string FtpPasswordKey() { return GetSetting("device", "ftp_password_key", "ftp_passwd"); }

// Keys whose values are secrets: account and admin passwords, the FTP and
// Samba passwords, the private-space passwords and its reset code.
bool IsSecretKey(const char* key) {
    static const char* const kSecrets[] = {"user_passwd",       "admin_pwd",           "samba_passwd",
                                           "encrypt_space_pwd", "encrypt_space_new_pwd", "set_encrypt_space_pwd",
                                           "random_code",       "password",            "ftp_passwd"};
    if (!key) return false;
    for (const char* s : kSecrets)
        if (strcmp(key, s) == 0) return true;
    // The FTP key can be renamed in the settings, so the configured name is tested as well as the
    // fixed list.
    return FtpPasswordKey() == key;
}

// Walks the tree depth first. List elements have no key, so they are not matched themselves, but
// objects inside them are searched. A secret's own subtree is replaced whole and not entered.
void RedactNode(cJSON* node) {
    for (cJSON* c = node ? node->child : nullptr; c;) {
        // Read first, because c may be deleted before the loop moves on.
        cJSON* next = c->next;
        if (c->string && IsSecretKey(c->string)) {
            // The whole value goes, whatever its type (a list or an object
            // may hold the secret too); the key stays to show what was there.
            cJSON* stars = cJSON_CreateString("***");
            if (stars) {
                // cJSON_ReplaceItemViaPointer relinks the node but does not carry the key over, so
                // the key is moved by hand. The StringIsConst flag goes with it, as it tells cJSON
                // whether to free the key. Clearing c->string keeps the deletion of c from freeing
                // the key now in use.
                stars->string = c->string;
                stars->type |= c->type & cJSON_StringIsConst;
                c->string = nullptr;
                c->type &= ~cJSON_StringIsConst;
                cJSON_ReplaceItemViaPointer(node, c, stars);
            } else {
                // Without memory for the stars the member is removed, so the value still does not
                // show.
                cJSON_Delete(cJSON_DetachItemViaPointer(node, c));
            }
        } else if (cJSON_IsObject(c) || cJSON_IsArray(c)) {
            RedactNode(c);
        }
        c = next;
    }
}

// One request object, built member by member in the order of the calls.
class Req {
public:
    // The object owns the tree until the destructor frees it. Copying is forbidden below because
    // two owners would free the same tree twice.
    Req() : obj_(cJSON_CreateObject()) {}
    ~Req() { cJSON_Delete(obj_); }
    Req(const Req&) = delete;
    Req& operator=(const Req&) = delete;

    // cJSON copies key and value, so temporary texts may be passed. A null value is sent as an
    // empty string. Adding a key twice gives two members, not a replacement.
    Req& S(const char* key, const char* value) {
        cJSON_AddItemToObject(obj_, key, cJSON_CreateString(value ? value : ""));
        return *this;
    }
    Req& Role(const char* role = "user") { return S("role", role); }
    // The returned string lives until the end of the full expression, long enough for S to copy
    // its text.
    Req& User() { return S("user_id", zup2p_if_user().c_str()); }
    // A null list or a count of 0 or less still adds an empty "file_list", so the member is
    // present in either case.
    Req& List(const char* const* names, int count) {
        cJSON* arr = cJSON_CreateArray();
        for (int i = 0; names && i < count; ++i) cJSON_AddItemToArray(arr, cJSON_CreateString(names[i] ? names[i] : ""));
        cJSON_AddItemToObject(obj_, "file_list", arr);
        return *this;
    }
    // Seconds since 1970, sent as a decimal text and not as a JSON number.
    Req& Time() {
        char stamp[32];
        snprintf(stamp, sizeof stamp, "%llu", static_cast<unsigned long long>(time(nullptr)));
        return S("time_stamp", stamp);
    }
    // The printed text belongs to cJSON, so it is copied and given back with cJSON_free. An empty
    // result means printing failed, and Send then drops the request.
    std::string Print() const {
        char* p = cJSON_Print(obj_);
        std::string s = p ? p : "";
        cJSON_free(p);
        return s;
    }

private:
    cJSON* obj_;
};

// Redacts by itself, so builders can pass the raw request. The result of zureq_redact can be null
// when memory runs out, hence the tests.
void LogRequest(const char* builder, const char* text) {
    char* shown = zureq_redact(text);
    printf("%s MSG :%s\n", builder, shown ? shown : "");
    fflush(stdout);
    std::string line = std::string(builder) + " strCmd=" + (shown ? shown : "");
    zunotify_log(0, "CMainDlg", line.c_str());
    free(shown);
}

// Hands the request to the sender and, unless `logged` is false, writes it
// (redacted) to the request log.
void Send(const char* builder, const Req& r, bool logged = true) {
    std::string text = r.Print();
    if (text.empty()) return;
    ZuReqSink sink = g_sink.load();
    if (sink) {
        // The sink gets the unredacted request, and the pointer is valid only during the call
        // because the text is local.
        sink(builder, text.c_str());
    } else {
        char copy[1024];
        zuutilcpp_sendLargeMsg(text.c_str(), copy);
        memset(copy, 0, sizeof copy);
    }
    if (logged) LogRequest(builder, text.c_str());
}

// Copies at most cap - 1 bytes, never splitting a UTF-8 sequence.
void CopyCut(char* out, size_t cap, const char* text) {
    // Works like CopyField in the registry, but for any capacity. With cap 4 and "ab" followed by
    // a three-byte character, n starts at 3, meets a continuation byte and steps back to 2, so
    // "ab" is stored.
    if (!out || cap == 0) return;
    size_t n = text ? strlen(text) : 0;
    if (n > cap - 1) {
        n = cap - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

// The result points into the tree, so it must be copied before cJSON_Delete. It is not null, which
// lets the parsers pass it straight to strcmp, strstr and W.
const char* Str(const cJSON* obj, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// A number sent as text, such as "5", is not a JSON number and gives 0, as a missing member does.
int Int(const cJSON* obj, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

CString W(const char* utf8) { return CharToCStringW(utf8, 1); }

// The caller frees the tree with cJSON_Delete. On an error at most 20 bytes from the failing place
// are printed.
cJSON* ParseReply(const char* text) {
    cJSON* doc = text ? cJSON_Parse(text) : nullptr;
    if (!doc) {
        const char* at = cJSON_GetErrorPtr();
        printf("===> zuutilcpp: json parse error before: %.20s\n", at ? at : "");
        fflush(stdout);
    }
    return doc;
}

}  // namespace

void zureq_set_sink(ZuReqSink sink) { g_sink.store(sink); }

// The result is a new text in every branch, and the caller releases it with free().
char* zureq_redact(const char* text) {
    if (!text) return strdup("");
    cJSON* doc = cJSON_Parse(text);
    if (!doc) {
        // Not JSON: show it only when no secret's key name appears in it.
        static const char* const kMarks[] = {"passwd", "pwd", "password", "random_code"};
        for (const char* m : kMarks)
            if (strstr(text, m)) {
                char buf[64];
                snprintf(buf, sizeof buf, "<%zu bytes, not shown>", strlen(text));
                return strdup(buf);
            }
        std::string ftpKey = FtpPasswordKey();
        // strstr finds an empty text everywhere, so without the first test an empty configured key
        // would hide every text.
        if (!ftpKey.empty() && strstr(text, ftpKey.c_str())) {
            char buf[64];
            snprintf(buf, sizeof buf, "<%zu bytes, not shown>", strlen(text));
            return strdup(buf);
        }
        return strdup(text);
    }
    RedactNode(doc);
    char* p = cJSON_Print(doc);
    cJSON_Delete(doc);
    // Copied with strdup so that free() is right for the caller whatever allocator cJSON uses.
    char* out = strdup(p ? p : "");
    cJSON_free(p);
    return out;
}

// --- Builders ---

void zuutilcpp_jsonStringBTDownloadAddLink(const char* link) {
    // The usual shape of a request: the first member names the command and carries its argument,
    // then come the role, the signed-in user and the time stamp. Members print in the order of the
    // calls.
    Req r;
    r.S("add_a_magnet", link).Role().User().Time();
    Send("zuutilcpp_jsonStringBTDownloadAddLink", r);
}

void zuutilcpp_jsonStringBTDownloadAddSeed(const char* name, const char* folder) {
    Req r;
    // The folder travels under "phone_id", while the name is the value of the command key itself.
    r.S("add_a_seed", name).Role().S("phone_id", folder).User().Time();
    Send("zuutilcpp_jsonStringBTDownloadAddSeed", r);
}

void zuutilcpp_jsonStringBTDownloadDelete(const char* task) {
    Req r;
    r.S("del_a_magnet", task).Role().User().Time();
    Send("zuutilcpp_jsonStringBTDownloadDelete", r);
}

void zuutilcpp_jsonStringBTDownloadList() {
    Req r;
    r.S("download_status", "now").Role().User().S("phone_id", "./").Time();
    Send("zuutilcpp_jsonStringBTDownloadList", r);
}

void zuutilcpp_jsonStringBTDownloadStart(const char* task) {
    Req r;
    // Starting, pausing and deleting a task send the same members and differ just in the command
    // key.
    r.S("start_download", task).Role().User().Time();
    Send("zuutilcpp_jsonStringBTDownloadStart", r);
}

void zuutilcpp_jsonStringBTDownloadSuspend(const char* task) {
    Req r;
    r.S("pause_download", task).Role().User().Time();
    Send("zuutilcpp_jsonStringBTDownloadSuspend", r);
}

void zuutilcpp_jsonStringBTOverDownloadList(const char* folder) {
    Req r;
    r.S("get_download_file", "now").Role().User().S("subdirectory_name", folder).Time();
    Send("zuutilcpp_jsonStringBTOverDownloadList", r);
}

void zuutilcpp_jsonStringCancelShare(const char* phoneId, const char* const* names, int count) {
    Req r;
    // Has the same members as the share request further down except for the command key, so a
    // change to the shape of one probably belongs in both.
    r.S("cancel_shared", "true").Role().User().S("phone_id", phoneId).List(names, count).Time();
    Send("zuutilcpp_jsonStringCancelShare", r);
}

void zuutilcpp_jsonStringCreateNewDir(const char* name) {
    Req r;
    // The parent folder is fixed to "MyFiles"; the caller's name goes under "subdirectory_name".
    r.S("make_directory", "true").Role().User().S("current_directory", "MyFiles").S("subdirectory_name", name).Time();
    Send("zuutilcpp_jsonStringCreateNewDir", r);
}

void zuutilcpp_jsonStringFTPSAMBA_Switch(const char* ftpOn, const char* ftpPassword, const char* sambaOn,
                                         const char* sambaPassword) {
    Req r;
    // Kept in a local string so that the pointer given to S stays valid. The redaction asks the
    // same function for the key name, so the key sent and the key hidden agree.
    std::string ftpKey = FtpPasswordKey();
    r.Time().Role().User().S("ftp_enabled", ftpOn).S(ftpKey.c_str(), ftpPassword).S("samba_enabled", sambaOn);
    r.S("samba_passwd", sambaPassword);
    // The box's service passwords: neither the log nor the standard output
    // gets this request, not even redacted.
    Send("zuutilcpp_jsonStringFTPSAMBA_Switch", r, false);
}

void zuutilcpp_jsonStringFileDeleteRecycle(const char* const* names, int count) {
    Req r;
    // The folder is fixed here; zuutilcpp_jsonStringFileDeleteIn sends the same command with a
    // folder chosen by the caller.
    r.S("delete_files", "string").Role().User().S("current_directory", "MyFiles").List(names, count).Time();
    Send("zuutilcpp_jsonStringFileDeleteRecycle", r);
}

// --- upload queue: the partial file of a removed upload, in its own folder ---
void zuutilcpp_jsonStringFileDeleteIn(const char* folder, const char* const* names, int count) {
    Req r;
    r.S("delete_files", "string").Role().User().S("current_directory", folder ? folder : "").List(names, count).Time();
    Send("zuutilcpp_jsonStringFileDeleteIn", r);
}
// --- end of upload queue ---

void zuutilcpp_jsonStringFileInRecycle(const char* folder, const char* const* names, int count) {
    Req r;
    // Uses "remove_files", not the "delete_files" of the two builders above. The two commands also
    // have separate entries among the reply keys.
    r.S("remove_files", "string").Role().User().S("current_directory", folder).List(names, count).Time();
    Send("zuutilcpp_jsonStringFileInRecycle", r);
}

void zuutilcpp_jsonStringDBPath() {
    Req r;
    r.S("get_user_db_dir", "now").Role().User().S("phone_id", "./").Time();
    Send("zuutilcpp_jsonStringDBPath", r);
}

void zuutilcpp_jsonStringGetStorageCPU() {
    Req r;
    r.S("get_storage_info", "true").Role().User().Time();
    Send("zuutilcpp_jsonStringGetStorageCPU", r);
}

void zuutilcpp_jsonStringPrivateSpaceMoveOut(const char*, const char* destination, const char* const* names,
                                             int count) {
    Req r;
    // The unnamed first parameter is accepted but not sent.
    r.S("move_out_encrypt_space", "now").Role().User().S("destination_directory", destination).List(names, count);
    r.Time();
    Send("zuutilcpp_jsonStringPrivateSpaceMoveOut", r);
}

void zuutilcpp_jsonStringRenameFile(const char* oldName, const char* newName, const char* folder) {
    Req r;
    // The old name goes under "file_name" and the new one under "file_new_name"; swapping the
    // first two parameters would ask for the opposite renaming.
    r.S("rename_file", "true").Role().User().S("current_directory", folder).S("file_name", oldName);
    r.S("file_new_name", newName).Time();
    Send("zuutilcpp_jsonStringRenameFile", r);
}

void zuutilcpp_jsonStringRestoreFiles(const char* const* names, int count) {
    Req r;
    r.S("recover_files", "string").Role().User().S("current_directory", "MyFiles").List(names, count).Time();
    Send("zuutilcpp_jsonStringRestoreFiles", r);
}

void zuutilcpp_jsonStringSendAppMessage() {
    Req r;
    r.S("app_msg_file", "true").Role().User().Time();
    Send("zuutilcpp_jsonStringSendAppMessage", r);
}

void zuutilcpp_jsonStringPair(const char* key, const char* value, const char* key2, const char* value2) {
    // A null value stops the request, but an empty one is sent. The second pair is optional and is
    // left out without stopping the first.
    if (!key || !*key || !value) return;
    Req r;
    r.S(key, value).Role().User();
    if (key2 && *key2 && value2) r.S(key2, value2);
    r.Time();
    Send("zuutilcpp_jsonStringPair", r);
}

void zuutilcpp_jsonStringMap(const char* key, const char* value,
                             const std::vector<std::pair<std::string, std::string>>& pairs) {
    // The pairs are sent in the order of the vector, between the user and the time stamp. The
    // caller chooses the keys, so a new key that carries a secret must also be added to
    // IsSecretKey, or its value reaches the log.
    if (!key || !*key || !value) return;
    Req r;
    r.S(key, value).Role().User();
    for (const auto& kv : pairs) r.S(kv.first.c_str(), kv.second.c_str());
    r.Time();
    Send("zuutilcpp_jsonStringMap", r);
}

void zuutilcpp_jsonStringShare(const char* phoneId, const char* const* names, int count) {
    Req r;
    r.S("add_share", "true").Role().User().S("phone_id", phoneId).List(names, count).Time();
    Send("zuutilcpp_jsonStringShare", r);
}

void zuutilcpp_jsonStringSpaceImgMove(const char* phoneId, const char* folder, const char* destination,
                                      const char* const* names, int count) {
    Req r;
    // Source folder and destination are separate members; the copy request further down has the
    // same members under "app_copy_file".
    r.S("app_move_file", "true").Role().User().S("phone_id", phoneId).S("current_directory", folder);
    r.S("destination_directory", destination).List(names, count).Time();
    Send("zuutilcpp_jsonStringSpaceImgMove", r);
}

void zuutilcpp_jsonStringPrivateSpaceMoveTo(const char*, const char* folder, const char* const* names, int count) {
    Req r;
    r.S("move_into_encrypt_space", "now").Role().User().S("current_directory", folder).List(names, count).Time();
    Send("zuutilcpp_jsonStringPrivateSpaceMoveTo", r);
}

void zuutilcpp_jsonStringStorageCopy(const char* phoneId, const char* folder, const char* destination,
                                     const char* const* names, int count) {
    Req r;
    r.S("app_copy_file", "true").Role().User().S("phone_id", phoneId).S("current_directory", folder);
    r.S("destination_directory", destination).List(names, count).Time();
    Send("zuutilcpp_jsonStringStorageCopy", r);
}

void zuutilcpp_jsonStringStorageFilesList(const char* folder, const char* phoneId) {
    Req r;
    // The folder is the value of the command key itself, not a "current_directory" member as in
    // the move and copy requests.
    r.S("get_usb_directory_file", folder).Role().User().S("phone_id", phoneId).Time();
    Send("zuutilcpp_jsonStringStorageFilesList", r);
}

void zuutilcpp_jsonStringStorageList(const char* phoneId) {
    Req r;
    r.S("get_usb_disk_status", "now").Role().User().S("phone_id", phoneId).Time();
    Send("zuutilcpp_jsonStringStorageList", r);
}

void zuutilcpp_jsonStringDeleteBTDownloadFile(const char* name) {
    // The file is addressed inside the ".download" folder of "MyFiles": "a.mp4" is sent as
    // ".download/a.mp4". The string must live until List has copied the text, because names holds
    // a pointer into it.
    std::string entry = std::string(".download/") + (name ? name : "");
    const char* names[1] = {entry.c_str()};
    Req r;
    r.S("delete_files", "string").Role().User().S("current_directory", "MyFiles").List(names, 1).Time();
    // This label, not the function's name, is what the sink and the log receive.
    Send("CMainDlg::DeleteBTDownloadFile", r);
}

void zuutilcpp_updateDatebase() {
    Req r;
    r.User().Role().S("update_user_database", "MyFiles").Time();
    std::string text = r.Print();
    // Does not go through Send, since the route depends on the connection: the local network
    // first, then the tunnel if it is alive. With neither, the function returns before the log
    // line, so a logged request was handed to some route.
    ZuReqSink sink = g_sink.load();
    if (sink) {
        sink("zuutilcpp_updateDatebase", text.c_str());
    } else if (zuutilcpp_isLanDeviceFound()) {
        zuutilcpp_sendmsg(text.c_str(), "");
    } else if (zup2p_if_is_alive()) {
        zup2p_if_send_cmd(text.c_str(), "");
    } else {
        return;
    }
    LogRequest("zuutilcpp_updateDatebase", text.c_str());
}

namespace {

// The "check_user_login" request of the current device (false without one).
bool BuildLoginCheck(std::string* text) {
    DeviceRecord dev;
    // Works on a copy of the record, so no registry lock is held while the request is built.
    if (!zunet_get_current_device_copy(&dev)) {
        printf("===> zuutilcpp: check_user_login without a current device\n");
        fflush(stdout);
        return false;
    }
    Req r;
    // Email, user and password all come from the same record instead of from User(), so the three
    // belong together even if the signed-in user differs. The text holds the password in clear and
    // must be shown only through LogRequest, whose redaction knows "user_passwd".
    r.S("check_user_login", "now").Role().S("email_account", dev.email).S("user_id", dev.user);
    r.S("user_passwd", dev.password).Time();
    *text = r.Print();
    memset(dev.password, 0, sizeof dev.password);
    return true;
}

}  // namespace

void zuutilcpp_jsonStringlogin() {
    std::string text;
    if (!BuildLoginCheck(&text)) return;
    // Logged before sending, so the request stands in the log ahead of whatever the reply causes.
    LogRequest("zuutilcpp_jsonStringlogin", text.c_str());
    ZuReqSink sink = g_sink.load();
    if (sink) {
        sink("zuutilcpp_jsonStringlogin", text.c_str());
        return;
    }
    char reply[1024] = {0};
    // A failed request becomes an empty reply and is still handed on, so the receiver also hears
    // of a check without an answer. With a sink set, the function has returned above and no reply
    // is passed on.
    if (zuutilcpp_lanRequest(text.c_str(), reply) != 0) reply[0] = 0;
    zup2p_if_on_receive(reply);
}

void zuutilcpp_jsonStringloginAsync() {
    std::string text;
    if (!BuildLoginCheck(&text)) return;
    LogRequest("zuutilcpp_jsonStringloginAsync", text.c_str());
    ZuReqSink sink = g_sink.load();
    if (sink) {
        sink("zuutilcpp_jsonStringloginAsync", text.c_str());
        return;
    }
    // Hands over the same request as the function above, but reads no reply here.
    zuutilcpp_sendmsg(text.c_str(), "");
}

void zup2p_if_get_key_status() {
    Req r;
    // Carries no time stamp, unlike the builders above.
    r.User().Role().S("idevice_key_get_status", "now");
    Send("zup2p_if_get_key_status", r);
}

int zup2p_if_json_device_config(const char* name, const char* adminPassword, const char* user, const char* password,
                                const char* email, char* out, size_t cap) {
    if (!out || cap == 0) return -1;
    Req r;
    r.Role("admin").S("config_device", "true").S("admin_pwd", adminPassword).S("device_name", name);
    r.S("user_id", user).S("user_passwd", password).S("email_account", email);
    std::string text = r.Print();
    // The NUL needs a byte as well: a text of 100 bytes fits from cap 101. A longer one is refused
    // whole, since cut JSON could not be parsed. The text holds two passwords in clear, so a
    // caller that logs it should use zureq_redact.
    if (text.size() + 1 > cap) {
        out[0] = 0;
        return -1;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

void zuutilcpp_storageCopyThread(StorageCopyJob* job) {
    if (!job) return;
    std::vector<const char*> names;
    // These pointers borrow from job->names, so the job must live until the request has been built
    // and sent; that is why it is deleted last.
    for (const auto& n : job->names) names.push_back(n.c_str());
    zuutilcpp_jsonStringStorageCopy(job->phoneId, job->currentDirectory, job->destinationDirectory, names.data(),
                                    static_cast<int>(names.size()));
    delete job;
}

// Takes ownership of the job whatever the result, so the caller must not use or delete it
// afterwards.
int zuutilcpp_start_storageCopyThread(StorageCopyJob* job) {
    if (!job) return -1;
    try {
        // Detached, so nothing waits for the thread and its result is not reported. The
        // std::thread constructor throws when no thread can be started; the job is then still ours
        // to delete.
        std::thread(zuutilcpp_storageCopyThread, job).detach();
    } catch (...) {
        printf("create zuutilcpp_storageCopyThread task error.\n");
        delete job;
        return -1;
    }
    return 0;
}

// --- Accessors ---

cJSON* zup2p_if_json_parse(const char* text) { return text ? cJSON_Parse(text) : nullptr; }

// 0 can mean a real 0, a missing member or one that is not a number.
int zup2p_if_json_get_int(const cJSON* doc, const char* key) { return doc && key ? Int(doc, key) : 0; }

char* zup2p_if_json_get_string(const cJSON* doc, const char* key, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return buffer;
    // A value that is too long is cut at a character boundary, whereas the request writers in this
    // part refuse a text that does not fit.
    CopyCut(buffer, capacity, doc && key ? Str(doc, key) : "");
    return buffer;
}

int zup2p_if_json_three_pairs(const char* key1, const char* value1, const char* key2, const char* value2,
                              const char* key3, const char* value3, char* out, size_t cap) {
    if (!out || cap == 0) return -1;
    Req r;
    // Writes just the three pairs, in this order, without role, user or time stamp. A null value
    // becomes an empty text.
    r.S(key1 ? key1 : "", value1).S(key2 ? key2 : "", value2).S(key3 ? key3 : "", value3);
    std::string text = r.Print();
    if (text.size() + 1 > cap) {
        out[0] = 0;
        return -1;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

// --- Parsers ---

void zuutilcpp_jsonParseBTDownloadList(const char* text, int count, std::vector<BtTaskItem>* rows) {
    if (!rows) return;
    cJSON* doc = ParseReply(text);
    if (!doc) return;
    const cJSON* items = cJSON_GetObjectItemCaseSensitive(doc, "items");
    int real = cJSON_IsArray(items) ? cJSON_GetArraySize(items) : 0;
    // The caller's count is limited by the real length: a count of 5 with three items reads three.
    // A negative count reads none.
    int n = count < real ? count : real;
    for (int i = 0; i < n; ++i) {
        const cJSON* e = cJSON_GetArrayItem(items, i);
        if (!cJSON_IsObject(e)) continue;
        // Finished tasks are left out by comparing the text exactly, so fewer rows than count may
        // be added.
        if (strcmp(Str(e, "Percent"), "100%") == 0) continue;
        BtTaskItem row;
        row.iconSkin = L"skin_file_icon_s_videotype";
        // The id is a number in the reply and a text in the row; a missing one becomes "0".
        row.taskId.Format(L"%d", Int(e, "Torrent_ID"));
        row.name = W(Str(e, "Name"));
        row.status = W(Str(e, "Status"));
        row.percent = W(Str(e, "Percent"));
        row.speed = W(Str(e, "Speed"));
        row.downloaded = W(Str(e, "Downloaded"));
        row.totalSize = W(Str(e, "Total_Size"));
        // Rows are appended to what the vector holds, so a caller that wants a fresh list clears
        // it first.
        rows->push_back(row);
    }
    cJSON_Delete(doc);
}

void zuutilcpp_jsonParseBTOverDownloadList(const char* text, std::vector<BtTaskItem>* rows) {
    if (!rows) return;
    printf("----------------------%s----\n", text ? text : "");
    cJSON* doc = ParseReply(text);
    if (!doc) return;
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, "file_list");
    // The loop macro accepts null and then runs no step, so a missing or mistyped list needs no
    // branch of its own.
    const cJSON* arr = cJSON_IsArray(list) ? list : nullptr;
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, arr) {
        if (!cJSON_IsObject(e)) continue;
        BtTaskItem row;
        row.iconSkin = L"skin_file_icon_s_videotype";
        // These two texts are set here and not read from the reply.
        row.status = L"DIR_MP4_OVER";
        row.percent = L"100%";
        const char* name = Str(e, "file_name");
        row.name = W(name);
        bool folder = Int(e, "is_directory") == 1;
        if (folder) {
            row.iconSkin = L"skin_file_icon_s_foldertype";
            // The mark is one character with the code 1, not the digit "1".
            row.folderMark = CString(static_cast<wchar_t>(1), 1);
        }
        // A file with ".torrent" anywhere in its name is left out, while a folder with such a name
        // is kept.
        if (folder || !strstr(name, ".torrent")) rows->push_back(row);
    }
    cJSON_Delete(doc);
}

void zuutilcpp_jsonParseStorageFilesList(const char* text, std::vector<DirEntryStrings>* entries) {
    if (!entries) return;
    cJSON* doc = ParseReply(text);
    if (!doc) return;
    char folder[1024];
    // One folder text, cut at 1023 bytes, is shared by all the entries of the reply.
    CopyCut(folder, sizeof folder, Str(doc, "current_directory"));
    CString wfolder = W(folder);
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, "usb_file_list");
    const cJSON* arr = cJSON_IsArray(list) ? list : nullptr;
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, arr) {
        DirEntryStrings entry;
        entry.iconSkin = L"SKIN_FILE_ICON_S_FOLDER";
        entry.folder = wfolder;
        // An element that is not an object still gives an entry, with icon and folder but no name,
        // so the entries keep the positions of the list.
        if (cJSON_IsObject(e)) {
            int flag = Int(e, "is_direcroey");
            // The number is stored as a single character with that code, so it must lie within the
            // Unicode range; anything outside counts as 0.
            if (flag < 0 || flag > 0x10FFFF) flag = 0;
            entry.isDirectory = CString(static_cast<wchar_t>(flag), 1);
            entry.fileName = W(Str(e, "file_name"));
        }
        entries->push_back(entry);
    }
    cJSON_Delete(doc);
}

void zuutilcpp_jsonParseStorageList(const char* text, char* out, size_t cap) {
    if (!out || cap == 0) return;
    cJSON* doc = ParseReply(text);
    // Here, and when the list has no first object, out is left as it was, so the caller should set
    // it to a known text beforehand. A first disk without a name does store an empty text.
    if (!doc) return;
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, "usb_disk_list");
    const cJSON* first = cJSON_IsArray(list) ? cJSON_GetArrayItem(list, 0) : nullptr;
    if (cJSON_IsObject(first)) CopyCut(out, cap, Str(first, "usb_sys_name"));
    cJSON_Delete(doc);
}

// --- Reply keys ---

const char* const kZuReplyKeys[27] = {
    "cancel_shared_status",     "add_share_status",        "remove_files",
    "delete_files",             "recover_files",           "get_usb_disk_status",
    "get_usb_directory_file",   "app_copy_file",           "app_move_file",
    "download_status",          "get_download_file_result", "user_db_dir",
    "update_user_database",     "rename_file",             "make_directory",
    "msg_type",                 "check_user_login",        "hard_disk_space",
    "login_encrypt_space",      "set_encrypt_space_pwd",   "change_encrypt_space_pwd",
    "forget_encrypt_space_pwd", "reset_encrypt_space_pwd", "move_out_encrypt_space",
    "move_into_encrypt_space",  "get_share_directory_file", "encrypt_space_file_list"};

// The order of keys decides, not the order in the reply: with kZuReplyKeys, a reply holding both
// "msg_type" and "rename_file" gives "rename_file". The value does not matter, just the presence
// of the member.
const char* zureply_first_member(const char* text, const char* const* keys, size_t n) {
    cJSON* doc = text ? cJSON_Parse(text) : nullptr;
    if (!doc) return nullptr;
    const char* found = nullptr;
    if (cJSON_IsObject(doc))
        for (size_t i = 0; i < n && !found; ++i)
            if (keys[i] && cJSON_GetObjectItemCaseSensitive(doc, keys[i])) found = keys[i];
    // The result points into the caller's keys and not into the tree, so it stays valid after
    // this.
    cJSON_Delete(doc);
    return found;
}
