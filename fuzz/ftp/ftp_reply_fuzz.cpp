// FTP reply parsers: PASV, SIZE and MDTM replies of any bytes.
#include "FtpLib.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string reply(reinterpret_cast<const char*>(data), size);
    unsigned char addr[4];
    unsigned short port;
    ftp_parse_pasv(reply.c_str(), addr, &port);
    unsigned long long sz;
    ftp_parse_size(reply.c_str(), &sz);
    long long t;
    ftp_parse_mdtm(reply.c_str(), &t);
    const std::string text(reply.c_str());  // what a C caller sees
    if (ftp_command_ok(text.c_str(), 512) && text.find_first_of("\r\n") != std::string::npos) abort();
    return 0;
}
