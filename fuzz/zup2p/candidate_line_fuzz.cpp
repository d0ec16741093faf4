// Candidate lines and signalling texts from the peer: parse, rebuild, parse
// again to the same candidates; the server's texts and the player's request
// heads never crash.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <glib.h>

#include "zuhttpd.h"
#include "zuline.h"

static bool same(const ZuCand& a, const ZuCand& b)
{
    return strcmp(a.foundation, b.foundation) == 0 && a.priority == b.priority && strcmp(a.addr, b.addr) == 0 &&
           a.port == b.port && a.type == b.type;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text((const char*)data, size);
    text = text.c_str(); // up to the first NUL, as the peer's text arrives
    static ZuLine line, again;
    for (int comps = 1; comps <= 2; comps++) {
        const char* why = nullptr;
        if (zuline_parse(text.c_str(), comps, &line, &why) != 0)
            continue;
        char built[ZULINE_MAX];
        if (zuline_build(line.ufrag, line.pwd, line.c1, line.n1, line.c2, comps == 2 ? line.n2 : -1, built,
                         sizeof built) != 0)
            continue; // nothing fits (the peer's line may be longer than ours may be)
        if (strlen(built) >= ZULINE_MAX || zuline_parse(built, comps, &again, &why) != 0)
            abort();
        if (strcmp(again.ufrag, line.ufrag) != 0 || strcmp(again.pwd, line.pwd) != 0 || again.n1 > line.n1)
            abort();
        for (int i = 0; i < again.n1; i++)
            if (!same(again.c1[i], line.c1[i]) && again.n1 == line.n1)
                abort();
    }
    char* sdp = nullptr;
    zusig_classify(text.c_str(), &sdp);
    g_free(sdp);
    static ZuHttpRequest req;
    zuhttpd_parse_request(text.c_str(), &req, "a.mp4", 100);
    char head[4096];
    zuhttpd_build_head(&req, 5000, head, sizeof head);
    return 0;
}
