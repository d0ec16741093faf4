// Status lines: any bytes parse or are refused without harm (a refused line
// leaves the record as it was); a parsed line formatted again parses back to
// the same name, size, state and seconds.
#include "TransferStatus.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    TransferStatus s, before;
    transfer_status_init(&s);
    before = s;
    if (transfer_status_parse_line(line.c_str(), &s) != 0) {
        if (memcmp(&s, &before, sizeof s) != 0) abort();
        return 0;
    }
    if (strlen(s.fileName) > 255 || strlen(s.state) > 255 || !std::isfinite(s.percent) || !std::isfinite(s.speedKBs))
        abort();
    // A name that holds the command and its bar is cut by the last-occurrence
    // rule (a name that only ends in the command's text is not).
    if (std::string(s.fileName).find(TRANSFER_STATUS_CMD "|") != std::string::npos) return 0;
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
