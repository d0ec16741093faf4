// zuline: candidate lines and signalling texts (see zuline.h).
#include "zuline.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <json-glib/json-glib.h>

// Converts between candidate records and the one line of text that peers exchange, and builds and
// sorts signalling messages. A line is "ufrag pwd|candidates", with a second "|candidates" part
// for two components; a candidate is "foundation,priority,addr,port,type". zuline_parse splits at
// the bars and hands each token to zuline_parse_candidate, and zuline_build writes the same form.
// zusig_peer_msg_text wraps a line as the "sdp" string of a JSON object, and zusig_classify takes
// such a string out of an object. Nothing is kept between calls.
static const char* const kTypes[] = {"host", "srflx", "prflx", "relay"};

// The type number is the index into kTypes, so 1 is "srflx" and the order of the table must not
// change alone.
const char* zuline_type_name(int type)
{
    return type >= 0 && type < 4 ? kTypes[type] : nullptr;
}

int zuline_type_from_name(const char* name)
{
    for (int i = 0; i < 4; i++)
        if (strcmp(name, kTypes[i]) == 0)
            return i;
    return -1;
}

// A whole decimal number of at most max; 0, or -1.
static int parse_decimal(const char* s, size_t n, uint64_t max, uint64_t* out)
{
    // 20 digits are the most a 64-bit number can have.
    if (n == 0 || n > 20)
        return -1;
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (uint64_t)(s[i] - '0');
        // Checking after each digit keeps v small enough for the next multiplication with the
        // limits used here. With max 65535, "65536" fails at its last digit.
        if (v > max)
            return -1;
    }
    *out = v;
    return 0;
}

int zuline_parse_candidate(const char* text, ZuCand* out, const char** why)
{
    const char* f[5];
    size_t n[5];
    const char* p = text;
    int k = 0;
    for (; k < 4; k++) {
        const char* comma = strchr(p, ',');
        if (!comma)
            break;
        f[k] = p;
        n[k] = (size_t)(comma - p);
        p = comma + 1;
    }
    if (k != 4) {
        *why = "candidate must have five fields";
        return -1;
    }
    // The last field takes all the rest, so a sixth field ends up in the type ("host,x") and is
    // refused as unknown.
    f[4] = p;
    n[4] = strlen(p);
    // The zeroed record terminates the address copied in below without its NUL. After a failure
    // out may be partly filled.
    memset(out, 0, sizeof *out);
    out->type = zuline_type_from_name(f[4]);
    if (out->type < 0) {
        *why = "unknown candidate type";
        return -1;
    }
    if (n[0] == 0) {
        *why = "empty foundation";
        return -1;
    }
    // A long foundation is cut to the limit, while an address that is too long is refused.
    size_t fl = n[0] < (size_t)ZULINE_FOUNDATION_MAX ? n[0] : (size_t)ZULINE_FOUNDATION_MAX;
    memcpy(out->foundation, f[0], fl);
    uint64_t v;
    if (parse_decimal(f[1], n[1], UINT32_MAX, &v) != 0) {
        *why = "bad priority";
        return -1;
    }
    out->priority = (uint32_t)v;
    if (parse_decimal(f[3], n[3], 65535, &v) != 0 || v == 0) {
        *why = "bad port";
        return -1;
    }
    out->port = (uint16_t)v;
    if (n[2] == 0 || n[2] >= sizeof out->addr) {
        *why = "failed to parse addr";
        return -1;
    }
    memcpy(out->addr, f[2], n[2]);
    // 16 bytes hold an IPv6 address, the larger of the two forms. Only numeric addresses pass; a
    // host name is refused.
    unsigned char bin[16];
    if (inet_pton(AF_INET, out->addr, bin) != 1 && inet_pton(AF_INET6, out->addr, bin) != 1) {
        fprintf(stderr, "failed to parse addr: %s\n", out->addr);
        *why = "failed to parse addr";
        return -1;
    }
    return 0;
}

static int is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next token of [p, end) split at spaces, tabs and line breaks; NULL at the end.
static const char* next_token(const char** p, const char* end, size_t* len)
{
    // The token is not terminated: the caller gets its start and length, and *p moves behind it
    // for the next call. At the end *len is left unchanged.
    const char* s = *p;
    while (s < end && is_space(*s))
        s++;
    if (s >= end) {
        *p = end;
        return nullptr;
    }
    const char* e = s;
    while (e < end && !is_space(*e))
        e++;
    *len = (size_t)(e - s);
    *p = e;
    return s;
}

// One bad candidate fails the whole list. An empty list succeeds with a count of 0, which
// zuline_parse checks itself.
static int parse_candidates(const char* s, const char* end, ZuCand* out, int* count, const char** why)
{
    size_t len;
    const char* tok;
    *count = 0;
    char buf[ZULINE_MAX];
    while ((tok = next_token(&s, end, &len))) {
        if (len >= sizeof buf || *count >= ZULINE_MAX_CANDIDATES) {
            *why = "candidate too long or too many";
            return -1;
        }
        // zuline_parse_candidate needs terminated text, and the line must stay unchanged, so each
        // token is copied.
        memcpy(buf, tok, len);
        buf[len] = 0;
        if (zuline_parse_candidate(buf, &out[*count], why) != 0)
            return -1;
        (*count)++;
    }
    return 0;
}

int zuline_parse(const char* line, int components, ZuLine* out, const char** why)
{
    memset(out, 0, sizeof *out);
    if (!line) {
        *why = "line must have at least ufrag, password, and one candidate";
        return -1;
    }
    const char* bar1 = strchr(line, '|');
    if (!bar1) {
        *why = "line must have at least ufrag, password, and one candidate";
        return -1;
    }
    const char* part2 = bar1 + 1;
    const char* bar2 = strchr(part2, '|');
    // With one component a second bar merely ends the candidate list, and what follows it is
    // ignored.
    const char* end2 = bar2 ? bar2 : part2 + strlen(part2);
    if (components == 2 && !bar2) {
        *why = "line must have candidate2";
        return -1;
    }
    // Credentials: the first two tokens of the first part.
    const char* p = line;
    size_t len = 0;
    const char* tok = next_token(&p, bar1, &len);
    // A credential that does not fit stays empty here and is reported by the check after the
    // candidates; further tokens before the bar are ignored.
    if (tok && len < sizeof out->ufrag) {
        memcpy(out->ufrag, tok, len);
        tok = next_token(&p, bar1, &len);
        if (tok && len < sizeof out->pwd)
            memcpy(out->pwd, tok, len);
    }
    if (parse_candidates(part2, end2, out->c1, &out->n1, why) != 0)
        return -1;
    if (components == 2) {
        const char* part3 = bar2 + 1;
        const char* bar3 = strchr(part3, '|');
        if (parse_candidates(part3, bar3 ? bar3 : part3 + strlen(part3), out->c2, &out->n2, why) != 0)
            return -1;
    }
    if (!out->ufrag[0] || !out->pwd[0] || out->n1 == 0) {
        *why = "line must have at least ufrag, password, and one candidate";
        return -1;
    }
    if (components == 2 && out->n2 == 0) {
        *why = "line must have candidate2";
        return -1;
    }
    return 0;
}

// Appends the candidates that fit, keeping reserve bytes free; how many went in.
static int append_candidates(char* out, size_t cap, size_t* len, const ZuCand* c, int n, size_t reserve)
{
    int put = 0;
    for (int i = 0; i < n; i++) {
        const char* type = zuline_type_name(c[i].type);
        if (!type)
            continue;
        char one[160];
        // The leading blank separates candidates; next_token skips it when the line is read.
        int m = snprintf(one, sizeof one, " %s,%u,%s,%u,%s", c[i].foundation, (unsigned)c[i].priority, c[i].addr,
                         (unsigned)c[i].port, type);
        if (m < 0 || (size_t)m >= sizeof one)
            continue;
        // The 1 is for the NUL. With 100 bytes used, a candidate of 40 and a reserve of 64, 205
        // bytes are needed, so a cap of 200 leaves it out. The loop goes on, as a shorter one may
        // still fit.
        if (*len + (size_t)m + reserve + 1 > cap) {
            fprintf(stderr, "---> zuline: candidate %s left out, the line is full\n", one);
            continue;
        }
        memcpy(out + *len, one, (size_t)m + 1);
        *len += (size_t)m;
        put++;
    }
    return put;
}

int zuline_build(const char* ufrag, const char* pwd, const ZuCand* c1, int n1, const ZuCand* c2, int n2, char* out,
                 size_t cap)
{
    if (cap > ZULINE_MAX)
        cap = ZULINE_MAX;
    // n2 below 0 means one component. 0 means a second component without candidates, which is
    // refused just as zuline_parse would refuse it.
    if (!ufrag || !pwd || !ufrag[0] || !pwd[0] || n1 <= 0 || (n2 == 0) || cap == 0) {
        if (cap)
            out[0] = 0;
        return -1;
    }
    int m = snprintf(out, cap, "%s %s|", ufrag, pwd);
    if (m < 0 || (size_t)m >= cap) {
        out[0] = 0;
        return -1;
    }
    size_t len = (size_t)m;
    // With two components keep room for the bar and one short candidate.
    size_t reserve = n2 > 0 ? 64 : 0;
    if (append_candidates(out, cap, &len, c1, n1, reserve) == 0) {
        out[0] = 0;
        return -1;
    }
    if (n2 > 0) {
        // The bar and its NUL always fit, because the first list kept 64 bytes free.
        out[len++] = '|';
        out[len] = 0;
        if (append_candidates(out, cap, &len, c2, n2, 0) == 0) {
            out[0] = 0;
            return -1;
        }
    }
    return 0;
}

// ------------------------------------------------------------ signalling texts

int zusig_hello_text(int32_t helloId, char* out, size_t cap)
{
    // Text that does not fit gives -1 and leaves a cut string in out.
    int m = snprintf(out, cap, "HELLO %i", (int)helloId);
    return m >= 0 && (size_t)m < cap ? 0 : -1;
}

int zusig_room_text(const char* roomId, char* out, size_t cap)
{
    int m = snprintf(out, cap, "ROOM %s", roomId ? roomId : "");
    return m >= 0 && (size_t)m < cap ? 0 : -1;
}

// The JSON generator escapes what the line contains. The caller owns the result and frees it with
// g_free.
char* zusig_peer_msg_text(const char* line)
{
    JsonBuilder* b = json_builder_new();
    json_builder_begin_object(b);
    json_builder_set_member_name(b, "type");
    json_builder_add_string_value(b, "offer");
    json_builder_set_member_name(b, "sdp");
    json_builder_add_string_value(b, line ? line : "");
    json_builder_end_object(b);
    JsonNode* root = json_builder_get_root(b);
    JsonGenerator* g = json_generator_new();
    json_generator_set_root(g, root);
    gchar* json = json_generator_to_data(g, nullptr);
    gchar* text = g_strdup_printf("%s %s", "ROOM_PEER_MSG", json);
    g_free(json);
    g_object_unref(g);
    json_node_unref(root);
    g_object_unref(b);
    return text;
}

// Plain words are tried before JSON and must match completely, while any text beginning with
// "ERROR" counts as an error. *sdp is set only for ZUSIG_SDP, and the caller then frees it with
// g_free.
int zusig_classify(const char* text, char** sdp)
{
    *sdp = nullptr;
    static const struct {
        const char* text;
        int kind;
    } kWhole[] = {{"HELLO", ZUSIG_HELLO},         {"CREATED", ZUSIG_CREATED}, {"JOINED", ZUSIG_JOINED},
                  {"JOIN", ZUSIG_JOIN},           {"FULL", ZUSIG_FULL},       {"ROOM_PEER_LEFT", ZUSIG_PEER_LEFT}};
    for (const auto& w : kWhole)
        if (strcmp(text, w.text) == 0)
            return w.kind;
    if (strncmp(text, "ERROR", 5) == 0)
        return ZUSIG_ERROR;
    JsonParser* parser = json_parser_new();
    int kind;
    if (!json_parser_load_from_data(parser, text, -1, nullptr)) {
        kind = ZUSIG_NOT_JSON;
    } else {
        JsonNode* root = json_parser_get_root(parser);
        // Valid JSON such as "[1]" has a root that is not an object.
        if (!root || !JSON_NODE_HOLDS_OBJECT(root)) {
            kind = ZUSIG_NOT_OBJECT;
        } else {
            JsonObject* o = json_node_get_object(root);
            JsonNode* m = json_object_get_member(o, "sdp");
            if (!m) {
                kind = ZUSIG_NO_SDP;
            } else if (!JSON_NODE_HOLDS_VALUE(m) || json_node_get_value_type(m) != G_TYPE_STRING) {
                kind = ZUSIG_SDP_NOT_STRING;
            } else {
                *sdp = g_strdup(json_node_get_string(m));
                // The string was copied because the parser owns the original and is released
                // below.
                kind = ZUSIG_SDP;
            }
        }
    }
    g_object_unref(parser);
    return kind;
}
