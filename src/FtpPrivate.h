// Shared between FtpLib.cpp and FtpJob.cpp only: the environment as the
// client and the jobs read it.
#pragma once

#include <string>

std::string ftp_env_host();      // "address:port" of the box
std::string ftp_env_password();  // the "ftp" account's password (never logged)
bool ftp_env_found();            // the box is still on the LAN
void ftp_env_send_status(const char* line);  // one status line to its receiver
