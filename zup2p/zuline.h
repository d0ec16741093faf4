// zuline: the candidate line the two ends exchange through signalling, and
// the texts of the signalling protocol.  Pure (no agent, no connection); any
// thread.
//
// Candidate line: "<ufrag> <pwd>|" then " foundation,priority,address,port,type"
// for every candidate of component 1; with two components a further "|" and
// the candidates of component 2 in the same form.  Types: host, srflx, prflx,
// relay (libnice's order); the transport is always UDP.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    ZULINE_MAX = 2048,          // the local line is at most 2047 bytes
    ZULINE_FOUNDATION_MAX = 32, // longer foundations are cut
    ZULINE_MAX_CANDIDATES = 160 // per component (more cannot fit in a line)
};

enum ZuCandType { ZUCAND_HOST = 0, ZUCAND_SRFLX = 1, ZUCAND_PRFLX = 2, ZUCAND_RELAY = 3 };

struct ZuCand {
    char foundation[ZULINE_FOUNDATION_MAX + 1];
    uint32_t priority;
    char addr[64]; // IPv4 or IPv6 text
    uint16_t port;
    int type; // ZuCandType
};

struct ZuLine {
    char ufrag[257];
    char pwd[257];
    int n1, n2;
    ZuCand c1[ZULINE_MAX_CANDIDATES];
    ZuCand c2[ZULINE_MAX_CANDIDATES];
};

// "host", "srflx", "prflx", "relay"; NULL for any other number.
const char* zuline_type_name(int type);
// The type of a name, -1 when it is none of the four (case as written).
int zuline_type_from_name(const char* name);

// One candidate text "f,p,addr,port,type": exactly five comma fields (the
// fifth keeps further commas, so it then names no type), a known type, a
// decimal priority (32 bits) and port (1-65535), a valid IPv4/IPv6 address.
// 0 and *out filled, or -1 with *why set to a diagnostic text.
int zuline_parse_candidate(const char* text, ZuCand* out, const char** why);

// Parses a peer's line for one or two components.  0, or -1 with *why.
int zuline_parse(const char* line, int components, ZuLine* out, const char** why);

// Builds a line into out (capacity cap, at most ZULINE_MAX).  n2 < 0: one
// component.  Candidates that would not fit are left out (a shorter line
// still connects); 0, or -1 when credentials are missing, a component has no
// candidate or not even one candidate per component fits.
int zuline_build(const char* ufrag, const char* pwd, const ZuCand* c1, int n1, const ZuCand* c2, int n2, char* out,
                 size_t cap);

// ------------------------------------------------------------ signalling texts

// "HELLO <id>", "ROOM <id>"; 0, or -1 when it does not fit.
int zusig_hello_text(int32_t helloId, char* out, size_t cap);
int zusig_room_text(const char* roomId, char* out, size_t cap);
// "ROOM_PEER_MSG {"type":"offer","sdp":"<line>"}" (compact JSON), newly
// allocated (g_free).
char* zusig_peer_msg_text(const char* line);

enum ZuSigText {
    ZUSIG_HELLO,
    ZUSIG_CREATED,
    ZUSIG_JOINED,
    ZUSIG_JOIN,
    ZUSIG_FULL,
    ZUSIG_PEER_LEFT,
    ZUSIG_ERROR,          // begins with "ERROR"
    ZUSIG_SDP,            // JSON object with a string "sdp": *sdp set (g_free)
    ZUSIG_NOT_JSON,       // "Unknown message '%s', ignoring"
    ZUSIG_NOT_OBJECT,     // "Unknown json message '%s', ignoring"
    ZUSIG_NO_SDP,         // "Ignoring unknown JSON message"
    ZUSIG_SDP_NOT_STRING, // "no sdp"
};
// Sorts one text of the server.  *sdp is set only for ZUSIG_SDP.
int zusig_classify(const char* text, char** sdp);
