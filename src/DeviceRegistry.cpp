/*
 * Keeps the device records in a fixed array behind one mutex and writes them to a base64 file per
 * user. Filled records stand without gaps from place 0, so searches, counts and dumps stop at the
 * first empty mac. Callers get copies, while adding and removing change the array and then save it
 * at once. A change for a user other than the loaded one goes through a temporary array into that
 * user's file. Helpers whose names end in Locked expect g_lock to be held. The base64 functions at
 * the end share no state.
 */
#include "DeviceRegistry.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "Base64.h"
#include "DataPaths.h"
#include "ZuCmd.h"

namespace {

// Not recursive: code that holds it must use the Locked helpers, since calling a public function
// that locks again would hang.
std::mutex g_lock;
DeviceRecord g_records[kMaxDevices];
// Both indexes are -1 when nothing is chosen. The setters store any number unchecked, so the
// functions that read a record through them test the range first.
int g_current = -1;
int g_selected = -1;
// The user whose file the records were loaded from (or first stored for);
// empty until then.  Adding or removing for another user works on that
// user's own file and leaves the loaded records alone.
std::string g_loadedUser;

// Longest registry line the loader reads (the base64 of 20 full records fits).
constexpr int kMaxFileLine = 64 * 1024;

// Cuts at 255 bytes without splitting a UTF-8 character. If text[255] is a continuation byte, n
// steps back to the lead byte, which is dropped too: a two-byte character at 254 and 255 leaves
// 254 bytes. Clearing the whole field ends the text and removes the rest of a longer old value.
void CopyField(char (&field)[256], const char* text) {
    size_t n = text ? strlen(text) : 0;
    if (n > 255) {
        n = 255;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    memset(field, 0, sizeof field);
    if (n) memcpy(field, text, n);
}

bool Filled(const DeviceRecord& r) { return r.mac[0] != 0; }

int CountLocked() {
    int n = 0;
    while (n < kMaxDevices && Filled(g_records[n])) ++n;
    return n;
}

// The name becomes one folder level under the configuration folder. Dots inside a longer name, as
// in "a..b", are accepted because they do not climb.
bool SafeUser(const char* user) {
    if (!user || !*user) return false;
    if (strcmp(user, ".") == 0 || strcmp(user, "..") == 0) return false;
    return !strpbrk(user, "/\\");
}

void DumpLocked() {
    printf("==================================================\n");
    for (int i = 0; i < kMaxDevices && Filled(g_records[i]); ++i) {
        const DeviceRecord& r = g_records[i];
        printf("mac: %s\nname: %s\nroom: %s\nuser: %s\nemail: %s\n", r.mac, r.deviceName, r.roomId, r.user, r.email);
        printf("--------------------------------------------------\n");
    }
    printf("==================================================\n");
    fflush(stdout);
}

// Takes the array as a parameter so that the loaded records and another user's temporary ones are
// written by the same code.
bool SaveRecords(const char* user, const DeviceRecord* records) {
    char path[1024];
    if (!zunet_registry_path(user, path, sizeof path)) {
        printf("===> zunet: refusing to save the registry of this user name\n");
        return false;
    }
    std::string plain;
    for (int i = 0; i < kMaxDevices; ++i) {
        const DeviceRecord& r = records[i];
        // The first record without a room id ends the list, so records after a gap would not reach
        // the file.
        if (!r.roomId[0]) break;
        // The password place stays empty but keeps its bars, because the loader counts six fields:
        // "m|n|r|u||e" splits into m, n, r, u, an empty text and e.
        plain += std::string(r.mac) + "|" + r.deviceName + "|" + r.roomId + "|" + r.user + "||" + r.email + "\n";
    }
    // One character is below the loader's minimum of 20, so this content loads as no records.
    std::string content = "0";
    if (!plain.empty()) {
        char* enc = zunet_base64_encode(reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
        if (!enc) return false;
        content = enc;
        free(enc);
    }
    std::string folder = std::string(GetConfigDir()) + "/" + user;
    // The result is not tested: an existing folder is the usual case, and any other failure shows
    // when the file below cannot be opened. One level is made, so the configuration folder must
    // exist.
    mkdir(folder.c_str(), 0700);
    // The new file lies beside the old one, so rename replaces it in one step; a failure before
    // that leaves the old registry whole.
    std::string tmp = std::string(path) + ".new";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        printf("===> zunet: cannot write %s\n", tmp.c_str());
        return false;
    }
    bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may fail to reach the disk only then.
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        printf("===> zunet: cannot write %s\n", path);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Dumps even when saving failed, so the output shows the records now in memory, which may then
// differ from the file.
bool SaveLocked(const char* user) {
    bool ok = SaveRecords(user, g_records);
    DumpLocked();
    return ok;
}

// The text up to the next sep from *pos; false when sep is missing.
bool NextField(const std::string& s, size_t* pos, char sep, std::string* out) {
    size_t end = s.find(sep, *pos);
    // On failure neither *pos nor *out has changed. On success *pos stands just past the
    // separator: in "ab|c" from 0 it becomes 3.
    if (end == std::string::npos) return false;
    *out = s.substr(*pos, end - *pos);
    *pos = end + 1;
    return true;
}

}  // namespace

bool zunet_registry_path(const char* user, char* out, size_t cap) {
    if (!out || cap == 0) return false;
    out[0] = 0;
    if (!SafeUser(user)) return false;
    int n = snprintf(out, cap, "%s/%s/vostrel.cfg", GetConfigDir(), user);
    // snprintf returns the length the whole path needs, so n >= cap means it was cut. The text is
    // emptied because a cut path would name another file.
    if (n < 0 || static_cast<size_t>(n) >= cap) {
        out[0] = 0;
        return false;
    }
    return true;
}

// Takes no lock itself, since the copy function does. Without a current device the result is an
// all-zero record, so callers test a field such as mac.
DeviceRecord zunet_get_current_device() {
    DeviceRecord r;
    zunet_get_current_device_copy(&r);
    return r;
}

bool zunet_get_current_device_copy(DeviceRecord* out) {
    std::lock_guard<std::mutex> lk(g_lock);
    memset(out, 0, sizeof *out);
    if (g_current < 0 || g_current >= kMaxDevices || !Filled(g_records[g_current])) return false;
    *out = g_records[g_current];
    return true;
}

DeviceRecord zunet_get_selected_device() {
    std::lock_guard<std::mutex> lk(g_lock);
    DeviceRecord r;
    memset(&r, 0, sizeof r);
    // No test for a filled place is needed: an unfilled one is all zeros, the same as the cleared
    // r.
    if (g_selected >= 0 && g_selected < kMaxDevices) r = g_records[g_selected];
    return r;
}

bool zunet_get_device(int index, DeviceRecord* out) {
    std::lock_guard<std::mutex> lk(g_lock);
    memset(out, 0, sizeof *out);
    if (index < 0 || index >= kMaxDevices || !Filled(g_records[index])) return false;
    *out = g_records[index];
    return true;
}

int zunet_device_count() {
    std::lock_guard<std::mutex> lk(g_lock);
    return CountLocked();
}

int zunet_get_current_index() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_current;
}

void zunet_set_current_index(int index) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_current = index;
}

int zunet_get_selected_index() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_selected;
}

void zunet_set_selected_index(int index) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_selected = index;
}

// The key is cut as CopyField cuts stored addresses, so an address over 255 bytes still matches
// its own record. The comparison is case-sensitive.
int zunet_find_device(const char* mac) {
    if (!mac || !*mac) return -1;
    std::lock_guard<std::mutex> lk(g_lock);
    char key[256];
    CopyField(key, mac);
    for (int i = 0; i < kMaxDevices && Filled(g_records[i]); ++i)
        if (strcmp(g_records[i].mac, key) == 0) return i;
    return -1;
}

std::string zunet_loaded_user() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_loadedUser;
}

bool zunet_is_empty() {
    std::lock_guard<std::mutex> lk(g_lock);
    return !Filled(g_records[0]);
}

namespace {

// Reads the user's file into records (zeroed first); every record gets
// loginPassword as its password.
void LoadFile(const char* user, const char* loginPassword, DeviceRecord* records) {
    // Cleared before any check, so a refused name or an unreadable file leaves no records of the
    // previous user. The array must have kMaxDevices places.
    memset(records, 0, sizeof(DeviceRecord) * kMaxDevices);
    char path[1024];
    if (!user || !*user) return;
    if (!zunet_registry_path(user, path, sizeof path)) {
        printf("===> zunet: load values from file error.\n");
        return;
    }
    std::vector<char> line(kMaxFileLine);
    int len = ReadFirstLine(path, line.data(), kMaxFileLine);
    if (len < 20) {
        printf("===> zunet: load values from file error.\n");
        return;
    }
    // Four characters decode to at most three bytes: 80 characters give 60, and the buffer gets
    // 64, which leaves room for the decoder's NUL.
    std::vector<char> plainBuf(static_cast<size_t>(len) / 4 * 3 + 4);
    size_t plainLen = zunet_base64_decode(plainBuf.data(), plainBuf.size(), line.data(), static_cast<size_t>(len));
    std::string plain(plainBuf.data(), plainLen);
    size_t pos = 0;
    int n = 0;
    // The subtraction cannot wrap, because NextField moves pos to the end of plain at most. A rest
    // under 21 bytes ends the loading.
    while (plain.size() - pos >= 21) {
        std::string f[6];
        static const char* const kWhat[] = {"device mac", "device name", "roomid", "username", "password"};
        bool ok = true;
        for (int i = 0; i < 5 && ok; ++i) {
            if (!NextField(plain, &pos, '|', &f[i])) {
                printf("===> zunet: error when load values from file - %s\n", kWhat[i]);
                ok = false;
            }
        }
        if (ok && !NextField(plain, &pos, '\n', &f[5])) {
            printf("===> zunet: error when load values from file - email\n");
            ok = false;
        }
        // Records stored before the damage stay in the array.
        if (!ok) return;
        f[4] = loginPassword ? loginPassword : "";
        // A record keeps each field as a C text, so a field is read up to a
        // NUL (damage): one that this leaves empty ends the records, as an
        // empty field does, instead of loading a record the registry could
        // not have written.
        for (auto& s : f) s.resize(strnlen(s.c_str(), s.size()));
        bool empty = false;
        for (const auto& s : f) empty = empty || s.empty();
        if (empty) break;
        DeviceRecord& r = records[n];
        CopyField(r.mac, f[0].c_str());
        CopyField(r.deviceName, f[1].c_str());
        CopyField(r.roomId, f[2].c_str());
        CopyField(r.user, f[3].c_str());
        CopyField(r.password, f[4].c_str());
        CopyField(r.email, f[5].c_str());
        printf("===> zunet: \n");
        // Stops at 20, so records[n] stays inside the array whatever the file holds.
        if (++n == kMaxDevices) {
            printf("===> zunet: nas array full, break.\n");
            break;
        }
    }
}

}  // namespace

int zunet_add_device(const char* roomId, const char* mac, const char* deviceName, const char* user,
                     const char* password, const char* email) {
    // Runs before the checks, so null texts are replaced here. The password is left out of the
    // line.
    printf("===> zunet: add device mac=%s roomId=%s deviceName=%s user=%s email=%s\n", mac ? mac : "",
           roomId ? roomId : "", deviceName ? deviceName : "", user ? user : "", email ? email : "");
    // An empty field would end the list at the next load and hide the records after it, so all six
    // texts must be filled.
    const char* all[] = {roomId, mac, deviceName, user, password, email};
    for (const char* t : all)
        if (!t || !*t) return -1;
    if (!SafeUser(user)) {
        printf("===> zunet: refusing to store a box for this user name\n");
        return -1;
    }
    std::lock_guard<std::mutex> lk(g_lock);
    if (g_loadedUser.empty()) {
        // Nothing loaded yet: the user's own file first, so that it keeps
        // its other boxes.
        g_loadedUser = user;
        LoadFile(user, password, g_records);
    }
    // Another user's box goes into that user's own file.
    bool own = g_loadedUser == user;
    std::vector<DeviceRecord> other;
    if (!own) {
        other.resize(kMaxDevices);
        LoadFile(user, password, other.data());
    }
    DeviceRecord* records = own ? g_records : other.data();
    int slot = -1;
    char key[256];
    CopyField(key, mac);
    for (int i = 0; i < kMaxDevices && slot < 0; ++i) {
        // Because there are no gaps, a matching mac is met before the first empty place, and one
        // pass serves both replacing and appending. With three records, a new mac takes place 3,
        // while the mac of place 1 takes place 1 again.
        if (strcmp(records[i].mac, key) == 0 || !Filled(records[i])) slot = i;
    }
    if (slot < 0) {
        printf("===> %s: error, device array full\n", "zunet");
        return -1;
    }
    DeviceRecord& r = records[slot];
    memset(&r, 0, sizeof r);
    CopyField(r.mac, mac);
    CopyField(r.deviceName, deviceName);
    CopyField(r.roomId, roomId);
    CopyField(r.user, user);
    CopyField(r.password, password);
    CopyField(r.email, email);
    // When saving fails, the loaded array keeps the new record although the caller gets -2.
    bool saved = own ? SaveLocked(user) : SaveRecords(user, records);
    return saved ? 0 : -2;
}

int zunet_remove_device(int index, const char* user) {
    if (index < 0 || index >= kMaxDevices) return 0;
    if (!SafeUser(user)) return -1;
    std::lock_guard<std::mutex> lk(g_lock);
    if (g_loadedUser.empty()) {
        g_loadedUser = user;
        LoadFile(user, "", g_records);
    }
    if (g_loadedUser != user) {
        // A stale name: that user's own file loses its record; the loaded
        // records and their indexes stay.
        std::vector<DeviceRecord> other(kMaxDevices);
        LoadFile(user, "", other.data());
        for (int i = index; i + 1 < kMaxDevices; ++i) other[i] = other[i + 1];
        memset(&other[kMaxDevices - 1], 0, sizeof(DeviceRecord));
        return SaveRecords(user, other.data()) ? 0 : -2;
    }
    // Moving the later records up keeps the array free of gaps: removing place 2 of five moves 3
    // to 2 and 4 to 3. The last place is then cleared, since nothing moves into it.
    for (int i = index; i + 1 < kMaxDevices; ++i) g_records[i] = g_records[i + 1];
    memset(&g_records[kMaxDevices - 1], 0, sizeof(DeviceRecord));
    // After removing place 2, an index of 5 becomes 4, 2 becomes -1 and 1 stays, so each index
    // still means the same box.
    for (int* idx : {&g_current, &g_selected}) {
        if (*idx == index)
            *idx = -1;
        else if (*idx > index)
            --*idx;
    }
    return SaveLocked(user) ? 0 : -2;
}

// Emptying the loaded user matters as much as clearing the records: the next add then reads that
// user's file before storing, instead of writing over it.
void zunet_clear_devices() {
    std::lock_guard<std::mutex> lk(g_lock);
    memset(g_records, 0, sizeof g_records);
    g_loadedUser.clear();
    g_current = -1;
    g_selected = -1;
}


void zunet_load_devices(const char* user, const char* loginPassword) {
    printf("===> zunet: load values from file ...\n");
    std::lock_guard<std::mutex> lk(g_lock);
    // For a refused name the loaded user becomes empty, in step with LoadFile, which then leaves
    // the records cleared.
    g_loadedUser = SafeUser(user) ? user : "";
    LoadFile(user, loginPassword, g_records);
    DumpLocked();
}

// The loaded records go into the file of whatever name is given, so pass the user they were loaded
// for.
void zunet_save_devices(const char* user) {
    if (!user || !*user) return;
    std::lock_guard<std::mutex> lk(g_lock);
    SaveLocked(user);
}

void zunet_dump_devices() {
    std::lock_guard<std::mutex> lk(g_lock);
    DumpLocked();
}

// Works on a copy, so g_lock is already released when the connect call runs.
void zunet_connect_current_device() {
    DeviceRecord r;
    if (!zunet_get_current_device_copy(&r)) return;
    zup2p_if_connectIdevice(r.roomId, r.user, r.password, r.email);
    memset(r.password, 0, sizeof r.password);
}

// --- base64 ---

char* zunet_base64_encode(const unsigned char* bytes, size_t length) {
    // strdup rather than a constant, because the caller frees the result in every case.
    if (length == 0) return strdup("");
    return Base64EncodeAlloc(bytes, length);
}

int zunet_base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // 64 lies just outside the values 0 to 63, so the decoder can tell padding from data.
    if (c == '=') return 64;
    return -1;
}

size_t zunet_base64_decode(char* out, size_t cap, const char* text, size_t length) {
    if (!out || cap == 0) return 0;
    size_t o = 0;
    // One to three characters left after the last full group are ignored, and a null text decodes
    // to nothing.
    for (size_t i = 0; text && i + 4 <= length; i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) v[k] = zunet_base64_value(text[i + k]);
        // The first byte needs the first two characters, so padding there ends the decoding like a
        // foreign character.
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0 || v[0] == 64 || v[1] == 64) break;
        unsigned char b[3];
        int nb = 1;
        // Six bits of the first value and the top two of the second. "TWFu" has the values 19, 22,
        // 5 and 46: 76 + 1 = 77, then 96 + 1 = 97, then 64 + 46 = 110, which is "Man".
        b[0] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
        if (v[2] != 64) {
            b[1] = static_cast<unsigned char>(((v[1] & 15) << 4) | (v[2] >> 2));
            nb = 2;
            if (v[3] != 64) {
                b[2] = static_cast<unsigned char>(((v[2] & 3) << 6) | v[3]);
                nb = 3;
            }
        }
        // Keeps a byte for the NUL: cap 4 takes one full group. A group that does not fit is
        // dropped whole.
        if (o + static_cast<size_t>(nb) >= cap) break;
        memcpy(out + o, b, static_cast<size_t>(nb));
        o += static_cast<size_t>(nb);
        if (nb < 3) break;
    }
    out[o] = 0;
    return o;
}
