// The FTP reply parsers (PASV, SIZE, MDTM) and the command-line check, on a
// NUL-terminated copy of the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FtpLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* reply = text.c_str();
  unsigned char addr[4];
  unsigned short port = 0;
  ftp_parse_pasv(reply, addr, &port);
  unsigned long long bytes = 0;
  ftp_parse_size(reply, &bytes);
  long long seconds = 0;
  ftp_parse_mdtm(reply, &seconds);
  // A line that passes holds no line end and fits.
  if (ftp_command_ok(reply, 512) && (strpbrk(reply, "\r\n") || strlen(reply) + 3 > 512)) abort();
  return 0;
}
