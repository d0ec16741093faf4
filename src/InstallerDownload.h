// zuinstaller: the download, the check and the start of a newer installer.
//
// The installer lies on the update server (setting [update] host, default
// HTTP port) at "/fw/Lumonest/<name>", with its detached signature beside it
// at "/fw/Lumonest/<name>.sig".  The signature is checked with OpenSSL
// against the maker's public key (setting [update] public_key, a PEM file; a
// relative path is taken from the working folder), SHA-256 over the whole
// file.  The signature file holds the raw signature bytes (what
// "openssl dgst -sha256 -sign" writes).
//
// zuinstaller_download runs the whole job on its caller's thread (the
// download thread of the update dialog):
// - the body goes into a new temporary file beside the target
//   ("<folder>/.<name>.XXXXXX.part", created exclusively), and only an HTTP
//   200 answer is taken;
// - the percent is computed against the Content-Length when the server sends
//   one, else against the fixed total 76,546,048 bytes, and never exceeds 100;
// - a body shorter than its Content-Length, a missing key, a missing or
//   wrong signature leave no file behind;
// - only a whole, verified file is renamed to "<folder>/<name>", replacing
//   an older file of that name; the bytes checked are those of that file
//   (the very file descriptor written, read back, and the renamed path is
//   checked to be the same file).
//
// zuinstaller_start starts the installer detached: the command of setting
// [update] install_command (split as a shell would, no shell run) with the
// installer's path appended as one argument, else the desktop's default
// application for the file.
//
// One download at a time for the whole program: zuinstaller_try_begin /
// zuinstaller_end around a download.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

enum InstallerFailure {
    INSTALLER_OK = 0,
    INSTALLER_BAD_NAME,      // empty, a folder separator, "." / "..", control characters
    INSTALLER_NO_SERVER,     // no update host, name not resolved, connection refused
    INSTALLER_HTTP_STATUS,   // an answer other than 200
    INSTALLER_INCOMPLETE,    // the connection ended before the whole body
    INSTALLER_WRITE_FAILED,  // the download folder cannot take the file
    INSTALLER_NO_KEY,        // no maker's key configured, or it cannot be read
    INSTALLER_NO_SIGNATURE,  // no signature file on the server
    INSTALLER_BAD_SIGNATURE, // the signature does not verify against the key
    INSTALLER_CANCELLED,     // the dialog went away
    INSTALLER_START_FAILED,  // the installer command could not be started
};

struct InstallerOutcome {
    InstallerFailure failure = INSTALLER_OK;
    std::string path;    // the verified installer (when failure is INSTALLER_OK)
    std::string detail;  // a short English diagnostic for the log
};

// The fixed total of the percent when the server sends no Content-Length.
constexpr uint64_t kInstallerFixedTotal = 76546048;  // 73 * 1048576

// The percent of `received` bytes of `total` (0: the fixed total), held at 100.
int zuinstaller_percent(uint64_t received, uint64_t total);
// Whether `name` may be downloaded: not empty, no "/" or "\", not "." or
// "..", no control characters, and "/fw/Lumonest/" + name fits 99 bytes.
bool zuinstaller_name_ok(const std::string& name);

// The whole download into `folder`.  `progress` (may be empty) gets each new
// percent; `cancel` (may be null) stops the download between reads.
InstallerOutcome zuinstaller_download(const std::string& name, const std::string& folder,
                                      const std::atomic<bool>* cancel, const std::function<void(int)>& progress);

// OpenSSL check of `signature` over the bytes of the open file `fd` (read
// from its start) against the PEM public key in `publicKeyFile`.
InstallerFailure zuinstaller_verify_fd(int fd, const std::string& signature, const std::string& publicKeyFile,
                                       std::string* detail);

// Starts the installer detached; false when it could not be started.
bool zuinstaller_start(const std::string& path, std::string* detail);

// One download at a time: true when none ran and this caller now holds it.
bool zuinstaller_try_begin();
void zuinstaller_end();
