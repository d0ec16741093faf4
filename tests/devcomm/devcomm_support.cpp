/*
 * Stands in for the program's windows and its message-server writer, so tests can check what was
 * sent. The port functions are plain callbacks that reach the live recorder through
 * RecordingPort::current and append to its lists under its lock, while test threads read copies
 * under the same lock. The writer fills a global list that WriteLog drains. PrivateHome points the
 * data folders at a temporary directory.
 */
#include "devcomm_support.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "DataPaths.h"
#include "TunnelStart.h"

namespace devtest {

RecordingPort* RecordingPort::current = nullptr;

namespace {

bool IsReg(ZuWnd k) {
    auto* p = RecordingPort::current;
    std::lock_guard<std::mutex> lk(p->lock);
    return p->registered.count(k) != 0;
}
bool IsVis(ZuWnd k) {
    auto* p = RecordingPort::current;
    std::lock_guard<std::mutex> lk(p->lock);
    return p->visible.count(k) != 0;
}
// Updates the visible set as well as the history, so a later IsVis sees the window as the code
// under test left it.
void Show(ZuWnd k, bool show) {
    auto* p = RecordingPort::current;
    std::lock_guard<std::mutex> lk(p->lock);
    p->shows.push_back({k, show});
    if (show)
        p->visible.insert(k);
    else
        p->visible.erase(k);
}
void Push(ZuWnd k, UINT msg, WPARAM w, const std::string& text) {
    auto* p = RecordingPort::current;
    {
        std::lock_guard<std::mutex> lk(p->lock);
        p->sent.push_back({k, msg, w, text});
    }
    // Notifies after the lock is released, so a woken WaitFor can take it at once.
    p->cv.notify_all();
}
// Only +21 with a nonzero w is read as a C string; for other messages w is kept as a number and
// the text stays empty.
LRESULT Send(ZuWnd k, UINT msg, WPARAM w, LPARAM) {
    // The update check's +21 carries a buffer the sender owns.
    std::string text = msg == WM_USER + 21 && w ? reinterpret_cast<const char*>(w) : "";
    Push(k, msg, w, text);
    return 1;
}
LRESULT SendText(ZuWnd k, UINT msg, const char* text) {
    char* buf = new char[strlen(text) + 1024]();
    strcpy(buf, text);
    Push(k, msg, 0, buf);
    delete[] buf;  // what the receiving handler does
    return 1;
}
void Log(int, const char* tag, const char* text) {
    auto* p = RecordingPort::current;
    std::lock_guard<std::mutex> lk(p->lock);
    p->logs.push_back(std::string(tag) + ": " + text);
}
const ZuWindowPort kPort = {IsReg, IsVis, Show, Send, SendText, Log};

std::mutex g_writes;
std::vector<std::string> g_written;
void Writer(const char* text) {
    std::lock_guard<std::mutex> lk(g_writes);
    g_written.push_back(text);
}

}  // namespace

RecordingPort::RecordingPort() {
    // Set before the port is installed, because the callbacks dereference current without a null
    // check; the destructor undoes both in reverse order.
    current = this;
    zunotify_set_port(&kPort);
}
RecordingPort::~RecordingPort() {
    zunotify_set_port(nullptr);
    current = nullptr;
}
void RecordingPort::Register(std::set<ZuWnd> r, std::set<ZuWnd> v) {
    std::lock_guard<std::mutex> lk(lock);
    registered = std::move(r);
    visible = std::move(v);
}
std::vector<Sent> RecordingPort::Take() {
    std::lock_guard<std::mutex> lk(lock);
    std::vector<Sent> out;
    // Swapping under the lock empties the list in one step, so no message falls between copying
    // and clearing.
    out.swap(sent);
    return out;
}
std::vector<Sent> RecordingPort::Messages(UINT msg) {
    std::lock_guard<std::mutex> lk(lock);
    std::vector<Sent> out;
    for (const auto& s : sent)
        if (s.msg == msg) out.push_back(s);
    return out;
}
// Scans everything still in sent, including messages that came before the call, and leaves the
// match there. Waiting twice for the same text finds the first message again unless Take runs in
// between.
bool RecordingPort::WaitFor(UINT msg, const std::string& needle, std::chrono::milliseconds limit, Sent* out) {
    std::unique_lock<std::mutex> lk(lock);
    return cv.wait_for(lk, limit, [&] {
        for (const auto& s : sent)
            if (s.msg == msg && s.text.find(needle) != std::string::npos) {
                if (out) *out = s;
                return true;
            }
        return false;
    });
}
std::vector<std::string> RecordingPort::Logs() {
    std::lock_guard<std::mutex> lk(lock);
    return logs;
}
std::vector<std::pair<ZuWnd, bool>> RecordingPort::Shows() {
    std::lock_guard<std::mutex> lk(lock);
    return shows;
}

PrivateHome::PrivateHome(const std::string& settingsIni) {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/vt-devcomm-XXXXXX";
    root = mkdtemp(tmpl);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    InitDataPaths();
    if (!settingsIni.empty()) WriteSettings(settingsIni);
}
PrivateHome::~PrivateHome() {
    std::string cmd = "rm -rf '" + root + "'";
    if (system(cmd.c_str()) != 0) {
    }
}
void PrivateHome::WriteSettings(const std::string& ini) { WriteAll(std::string(GetConfigDir()) + "/settings.ini", ini); }

WriteLog::WriteLog() {
    // Drops texts left in the global list by an earlier WriteLog.
    Take();
    zuapp_set_writer(Writer);
}
WriteLog::~WriteLog() { zuapp_set_writer(nullptr); }
std::vector<std::string> WriteLog::Take() {
    std::lock_guard<std::mutex> lk(g_writes);
    std::vector<std::string> out;
    out.swap(g_written);
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

}  // namespace devtest
