/*
 * Sends the library's peer calls to whichever RecordingPeer is current, which must be set before
 * the library uses the table. Most entries only record or answer, but agtStop and sigForceExit
 * also move the library's state on, so that code depending on those changes can proceed. The
 * library's texts take a separate path: they collect in a memory stream, which TakeAppTexts splits
 * and then replaces.
 */
#include "recording_peer.h"

#include <gio/gio.h>

#include "zumsg_int.h"
#include "zup2p_int.h"

namespace zutest {

RecordingPeer* RecordingPeer::current = nullptr;

std::vector<std::string> RecordingPeer::Calls()
{
    std::lock_guard<std::mutex> g(lock);
    return calls;
}

std::string RecordingPeer::CallLine()
{
    std::string s;
    // Works on the copy from Calls(), so the lock is not held while joining.
    for (const std::string& c : Calls())
        s += (s.empty() ? "" : " ") + c;
    return s;
}

void RecordingPeer::Clear()
{
    std::lock_guard<std::mutex> g(lock);
    calls.clear();
}

std::thread::id RecordingPeer::LastThread()
{
    std::lock_guard<std::mutex> g(lock);
    return lastThread;
}

void RecordingPeer::Record(const std::string& line)
{
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(line);
    lastThread = std::this_thread::get_id();
}

std::string Printable(const void* bytes, size_t n)
{
    std::string s;
    const char* p = (const char*)bytes;
    // Goes by n and not by a terminator: the three bytes 'o', 'k', NUL become the four characters
    // ok\0.
    for (size_t i = 0; i < n; i++) {
        if (p[i] == 0)
            s += "\\0";
        else
            s += p[i];
    }
    return s;
}

static RecordingPeer& P()
{
    return *RecordingPeer::current;
}

static std::string S(const char* t)
{
    // Building a std::string from a null pointer is undefined, so null gets a visible text of its
    // own.
    return t ? t : "(null)";
}

// The entries are matched to the table's fields by position alone, so their order must follow the
// declaration of Zup2pPeerOps.
const Zup2pPeerOps RecordingPeer::ops = {
    [] { P().Record("agtStart"); return (int32_t)0; },
    [] {
        P().Record("agtStop");
        // As the agent module does: the agent is gone, status exit.
        g_sZup2p.pAgent = nullptr;
        zup2p_set_agt_status(ZUAGT_STATUS_EXIT);
    },
    [](const void* b, uint32_t n, int32_t) {
        P().Record("agtSend:" + Printable(b, n));
        return (int32_t)n;
    },
    [] { P().Record("agtSendPing"); },
    [] { P().Record("agtTryParseRemote"); return (int32_t)0; },
    [] { return (int32_t)P().connected; },
    [] { return (int32_t)P().ready; },
    [] { P().Record("sigStart"); return (int32_t)0; },
    [] { P().Record("sigStop"); },
    [] {
        // Recorded before the library calls below, so any peer calls those make come later in the
        // list.
        P().Record("sigForceExit");
        // As the signalling module does: exited, then the bad-link check.
        zup2p_raise_sig_status(ZUSIGNAL_STATUS_EXITED);
        zup2p_close_bad_p2p();
    },
    [] { return (int32_t)P().sigOpen; },
    [] { P().Record("sigKeepalive"); return (int32_t)P().keepaliveTimeout; },
    [] { P().Record("sigSaySdp"); return (int32_t)1; },
    [](const char* path, uint64_t off, const char* folder) {
        P().Record("fileGet:" + S(path) + "|" + std::to_string(off) + "|" + S(folder));
    },
    [](const char* local, const char* remote, int32_t peer) {
        P().Record("filePut:" + S(local) + "|" + S(remote) + "|" + std::to_string(peer));
    },
    [](const char* reason) { P().Record("fileStop:" + S(reason)); },
    [] { P().Record("fileTerminate"); },
    [] { P().Record("fileReportStatus"); return (int32_t)0; },
    [] { P().Record("fileCheckTimeout"); return (int32_t)P().checkTimeout; },
    [] { P().Record("fileClearPendingGet"); },
    [] { P().Record("fileClearPendingPut"); },
    [] { P().Record("httpdStart"); },
    [] { P().Record("httpdStop"); },
};

static GOutputStream* s_mem = nullptr;

void CaptureAppTexts()
{
    if (s_mem)
        g_object_unref(s_mem);
    s_mem = g_memory_output_stream_new_resizable();
    zumsg_set_app_output(s_mem);
}

std::vector<std::string> TakeAppTexts()
{
    std::vector<std::string> out;
    if (!s_mem)
        return out;
    // The data belongs to the stream, so the texts are copied out before CaptureAppTexts drops it.
    GMemoryOutputStream* m = G_MEMORY_OUTPUT_STREAM(s_mem);
    const char* d = (const char*)g_memory_output_stream_get_data(m);
    size_t n = g_memory_output_stream_get_data_size(m);
    std::string cur;
    for (size_t i = 0; i < n; i++) {
        // Each NUL ends one text: "ab\0\0cd\0" gives "ab", an empty text and "cd".
        if (d[i] == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += d[i];
        }
    }
    // Bytes after the last NUL are kept and marked, so a test can notice an unterminated text.
    if (!cur.empty())
        out.push_back(cur + "<no NUL>");
    // Starts an empty stream, so the next call returns only what is written from now on.
    CaptureAppTexts();
    return out;
}

} // namespace zutest
