// Shared between FtpLib.cpp and FtpJob.cpp only: the environment as the
// client and the jobs read it.
#pragma once

#include <string>

std::string ftp_env_host();      // "address:port" of the box
std::string ftp_env_password();  // the "ftp" account's password (never logged)
bool ftp_env_found();            // the box is still on the LAN
void ftp_env_send_status(const char* line);  // one status line to its receiver
// The file-name part of a path (after the last "/", else the last "\"),
// at most 511 bytes: the name status lines carry.
std::string ftp_status_name(const char* path);
