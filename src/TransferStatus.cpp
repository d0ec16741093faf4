/*
 * Turns a bar-separated progress line into a TransferStatus record and back, and keeps one
 * process-wide current record. A line is parsed into a local record first, and
 * transfer_status_apply_line then stores it in g_status, keeping the direction set earlier by
 * transfer_status_begin. Parsing, formatting and the busy, done and idle tests work on their
 * arguments alone and take no lock; the functions that touch g_status hold g_lock.
 */
#include "TransferStatus.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
TransferStatus g_status = [] {
    TransferStatus s;
    transfer_status_init(&s);
    return s;
}();

// Copies at most cap-1 bytes of [src, src+len) into dst, never splitting a
// UTF-8 sequence.
void copy_cut(char* dst, size_t cap, const char* src, size_t len) {
    // The cut looks at the first byte left out, which exists because len >= cap. With cap 4 and
    // "ab" plus a two-byte character, src[3] is a continuation byte, so k goes back to 2 and dst
    // holds "ab".
    if (len >= cap) {
        len = cap - 1;
        // Step back over continuation bytes so a character is not split.
        size_t k = len;
        while (k > 0 && (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80) --k;
        len = k;
    }
    memcpy(dst, src, len);
    dst[len] = '\0';
}

// Digits are checked by hand because strtoull would also take leading spaces and a sign. "-5"
// gives 0, while "-" alone fails.
bool parse_u64(const std::string& t, unsigned long long* v) {
    if (t.empty()) return false;
    const char* p = t.c_str();
    if (*p == '-') {
        // "%ld" seconds may come out negative when the clock went back.
        for (const char* q = p + 1; *q; ++q)
            if (*q < '0' || *q > '9') return false;
        if (!p[1]) return false;
        *v = 0;
        return true;
    }
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9') return false;
    // strtoull reports overflow only through errno and never clears it, so an old error would
    // reject a good number.
    errno = 0;
    *v = strtoull(p, nullptr, 10);
    return errno == 0;
}

bool parse_double(const std::string& t, double* v) {
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double d = strtod(t.c_str(), &end);
    // The record holds floats: a value beyond their range is bad input too.
    if (errno != 0 || end == t.c_str() || *end != '\0' || !std::isfinite(static_cast<float>(d)))
        return false;
    *v = d;
    return true;
}

}  // namespace

void transfer_status_init(TransferStatus* s) {
    memset(s, 0, sizeof(*s));
    snprintf(s->state, sizeof(s->state), "%s", TRANSFER_STATE_NONE);
    s->direction = 1;
}

// Returns 0, or -1 for a malformed line; out is written only after every field has passed, and its
// direction is left alone.
int transfer_status_parse_line(const char* line, TransferStatus* out) {
    if (!line || !out) return -1;
    std::string text(line);
    // Trailing line ends are not part of the speed field.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();

    // The five fields right of the name, from the right.
    size_t bars[5];
    size_t pos = text.size();
    // Counting from the right lets the name contain bars: in "a|b.txt|100|sending|50.0|3|12.5"
    // after the command, bars[4] is the one before 100 and the name stays "a|b.txt". The check for
    // pos 0 keeps pos - 1 from wrapping.
    for (int i = 0; i < 5; ++i) {
        if (pos == 0) return -1;
        size_t b = text.rfind('|', pos - 1);
        if (b == std::string::npos) return -1;
        bars[i] = b;
        pos = b;
    }
    // bars[4] is the bar before the size; the command and its bar come before the name.
    static const char kCmd[] = TRANSFER_STATUS_CMD "|";
    const size_t cmdLen = sizeof(kCmd) - 1;
    if (bars[4] < cmdLen - 1) return -1;
    size_t cmd = std::string::npos;
    // The last match before the size wins, so any text ahead of it is ignored.
    for (size_t at = text.find(kCmd); at != std::string::npos && at + cmdLen <= bars[4] + 1;
         at = text.find(kCmd, at + 1))
        cmd = at;
    if (cmd == std::string::npos) return -1;
    size_t nameStart = cmd + cmdLen;
    // Fails when the command's bar is also the one before the size, meaning there is no name
    // field; an empty name between two bars passes.
    if (nameStart > bars[4]) return -1;

    auto field = [&](int idx) {  // idx 0 = speed ... 4 = size
        size_t from = bars[idx] + 1;
        size_t to = idx == 0 ? text.size() : bars[idx - 1];
        return text.substr(from, to - from);
    };
    std::string name = text.substr(nameStart, bars[4] - nameStart);
    std::string sizeT = field(4), state = field(3), pctT = field(2), secT = field(1), spdT = field(0);

    unsigned long long size = 0, seconds = 0;
    double percent = 0, speed = 0;
    if (!parse_u64(sizeT, &size) || state.empty() || !parse_double(pctT, &percent) ||
        !parse_u64(secT, &seconds) || !parse_double(spdT, &speed))
        return -1;

    // A long name is cut here, which is why same_name in the transfer owner accepts a long prefix.
    copy_cut(out->fileName, sizeof(out->fileName), name.data(), name.size());
    copy_cut(out->state, sizeof(out->state), state.data(), state.size());
    out->size = size;
    out->percent = static_cast<float>(percent);
    out->seconds = seconds;
    out->speedKBs = static_cast<float>(speed);
    return 0;
}

// Returns the length without the terminator, or cap - 1 when the line was cut. A percentDecimals
// other than 1 gives two decimals.
int transfer_status_format_line(char* buf, size_t cap, const char* name, unsigned long long size,
                                const char* state, double percent, unsigned long long seconds,
                                double speedKBs, int percentDecimals) {
    if (!buf || cap == 0 || !name || !state) return -1;
    if (!*state || strpbrk(state, "|\r\n")) return -1;  // the parser finds the state by its bars
    int n = snprintf(buf, cap, "%s|%s|%llu|%s|%.*f|%llu|%.2f", TRANSFER_STATUS_CMD, name, size,
                     state, percentDecimals == 1 ? 1 : 2, percent, seconds, speedKBs);
    if (n < 0) return -1;
    return static_cast<size_t>(n) >= cap ? static_cast<int>(cap - 1) : n;
}

bool transfer_status_is_busy(const TransferStatus* s) {
    return strcmp(s->state, TRANSFER_STATE_SENDING) == 0 ||
           strcmp(s->state, TRANSFER_STATE_RECEIVING) == 0;
}

// A file that already exists counts as done here, although the transfer owner reports it as a
// failure.
bool transfer_status_is_done(const TransferStatus* s) {
    return strcmp(s->state, TRANSFER_STATE_SUCCESS) == 0 ||
           strcmp(s->state, TRANSFER_STATE_ALREADY_EXISTS) == 0;
}

// Error states and unknown words count as idle too.
bool transfer_status_is_idle(const TransferStatus* s) {
    return !transfer_status_is_busy(s) && !transfer_status_is_done(s);
}

int transfer_status_apply_line(const char* line) {
    TransferStatus parsed;
    transfer_status_init(&parsed);
    if (transfer_status_parse_line(line, &parsed) != 0) return -1;
    std::lock_guard<std::mutex> lk(g_lock);
    parsed.direction = g_status.direction;  // the line carries no direction
    g_status = parsed;
    return 0;
}

void transfer_status_get(TransferStatus* out) {
    std::lock_guard<std::mutex> lk(g_lock);
    *out = g_status;
}

// Direction 0 also clears the previous state word; any other value becomes 1 and leaves that word
// in place.
void transfer_status_begin(int direction) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_status.direction = direction ? 1 : 0;
    if (!direction) snprintf(g_status.state, sizeof(g_status.state), "%s", TRANSFER_STATE_NONE);
}

void transfer_status_set_file_name(const char* name) {
    if (!name) return;
    std::lock_guard<std::mutex> lk(g_lock);
    copy_cut(g_status.fileName, sizeof(g_status.fileName), name, strlen(name));
}

void transfer_status_reset() {
    std::lock_guard<std::mutex> lk(g_lock);
    transfer_status_init(&g_status);
}
