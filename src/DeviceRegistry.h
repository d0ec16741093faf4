// zunet: the device registry, the boxes a user has registered (at most 20),
// kept per user in "<config>/<user>/vostrel.cfg".
//
// File: one line, the standard base64 of one "mac|name|room|user||email\n"
// line per record (the password field is always written empty; the loader
// puts the sign-in password there), or "0" for an empty registry.  The
// writer keeps every record (a long registry makes a long line; the loader
// reads it whole), writes a new file and renames it over the old one.
//
// The registry sits behind one mutex: add, remove and load run on the UI
// thread; the discovery thread and the senders read copies of the current
// record.  A user name that could leave the configuration folder ("", ".",
// "..", anything with "/" or "\") is refused: nothing is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DeviceRecord {
    char mac[256];
    char deviceName[256];
    char roomId[256];   // tunnel room id
    char user[256];     // account user id ("user_id" of the requests)
    char password[256];
    char email[256];
    char spare[256];    // cleared, never read
};

constexpr int kMaxDevices = 20;

// Copies of the records (an empty record when the index is -1 or unfilled).
DeviceRecord zunet_get_current_device();
DeviceRecord zunet_get_selected_device();
// false (and *out zeroed) when no device is current.
bool zunet_get_current_device_copy(DeviceRecord* out);
// The record at index 0..19 (false for an empty or invalid place).
bool zunet_get_device(int index, DeviceRecord* out);
int zunet_device_count();

int zunet_get_current_index();
void zunet_set_current_index(int index);
int zunet_get_selected_index();
void zunet_set_selected_index(int index);

bool zunet_is_empty();
// The index of the loaded record with this MAC address, -1 when none.
int zunet_find_device(const char* mac);
// The user the records in memory belong to ("" before a load or store).
std::string zunet_loaded_user();
// Adds a box, or replaces the record with the same MAC address; saves and
// dumps.  The records in memory belong to the user they were loaded for (or
// first stored for): a box of another user goes into that user's own file
// and leaves them alone.  0 saved; -1 when a text is empty, the user name is
// unsafe or (for a new MAC) the registry is full; -2 when the file could
// not be written.
int zunet_add_device(const char* roomId, const char* mac, const char* deviceName, const char* user,
                     const char* password, const char* email);
// Removes the record at index (0..19, others ignored), moves the later ones
// up, saves and dumps.  The current and selected indexes follow their
// records: an index past the removed one moves up by one, the removed one
// becomes -1.  For a user other than the loaded one, that user's own file
// loses the record and the loaded records stay.  0 (also for an ignored
// index), -1 for an unsafe user name, -2 when the file could not be written.
int zunet_remove_device(int index, const char* user);
// Empties the registry and loads the user's file; every record gets
// loginPassword as its password.  A missing or damaged file gives what could
// be read before the damage.
void zunet_load_devices(const char* user, const char* loginPassword);
void zunet_save_devices(const char* user);
// Every filled record to stdout, one field a line, without the password.
void zunet_dump_devices();
// zup2p_if_connectIdevice with the current record.
void zunet_connect_current_device();
// Empties the registry and both indexes (tests, sign-out of a user).
void zunet_clear_devices();

// "<config>/<user>/vostrel.cfg" into out; false for an unsafe user name or a
// path that does not fit.
bool zunet_registry_path(const char* user, char* out, size_t cap);

// Standard base64 with "=" padding; a new text the caller frees with free().
char* zunet_base64_encode(const unsigned char* bytes, size_t length);
// Decodes groups of four (a "=" in the third or fourth place ends the
// group's bytes; any character outside the alphabet ends the decoding) into
// out (cap bytes, NUL-terminated).  The decoded length.
size_t zunet_base64_decode(char* out, size_t cap, const char* text, size_t length);
// The 6-bit value of one character, 64 for "=", -1 outside the alphabet.
int zunet_base64_value(char c);
