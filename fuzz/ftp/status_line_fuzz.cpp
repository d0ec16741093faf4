// Status lines: any bytes parse or are refused without harm; a parsed line
// formatted again parses back to the same name, size, state and seconds.
#include "TransferStatus.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    TransferStatus s;
    transfer_status_init(&s);
    if (transfer_status_parse_line(line.c_str(), &s) != 0) return 0;
    if (strlen(s.fileName) > 255 || strlen(s.state) > 255) abort();
    // A name that holds the command and its bar (also when the bar after the
    // name completes it) is cut by the last-occurrence rule.
    if ((std::string(s.fileName) + "|").find(TRANSFER_STATUS_CMD "|") != std::string::npos) return 0;
    char buf[1024];
    if (transfer_status_format_line(buf, sizeof(buf), s.fileName, s.size, s.state, s.percent, s.seconds,
                                    s.speedKBs, 2) < 0)
        return 0;  // a state word with a line end is not formatted again
    TransferStatus t;
    transfer_status_init(&t);
    if (transfer_status_parse_line(buf, &t) != 0) abort();
    if (strcmp(s.fileName, t.fileName) != 0 || strcmp(s.state, t.state) != 0 || s.size != t.size ||
        s.seconds != t.seconds)
        abort();
    return 0;
}
