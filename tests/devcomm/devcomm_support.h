// Shared fixtures of the device-communication tests: a recording window port
// (which windows got which message and text), a private home with its data
// folders and settings, and the recording writer of the message-server
// connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ZuNotify.h"

namespace devtest {

struct Sent {
    ZuWnd kind;
    UINT msg;
    WPARAM wParam;
    std::string text;  // the text of a text message (or of the +21 buffer)
};

// The installed port records every send.  Windows in `registered` exist;
// those in `visible` are shown.
class RecordingPort {
public:
    RecordingPort();
    ~RecordingPort();
    void Register(std::set<ZuWnd> registered, std::set<ZuWnd> visible);
    std::vector<Sent> Take();
    std::vector<Sent> Messages(UINT msg);
    // Waits until a message msg arrives whose text contains needle.
    bool WaitFor(UINT msg, const std::string& needle, std::chrono::milliseconds limit, Sent* out = nullptr);
    std::vector<std::string> Logs();
    std::vector<std::pair<ZuWnd, bool>> Shows();

    static RecordingPort* current;
    std::mutex lock;
    std::condition_variable cv;
    std::set<ZuWnd> registered, visible;
    std::vector<Sent> sent;
    std::vector<std::string> logs;
    std::vector<std::pair<ZuWnd, bool>> shows;
};

// HOME, XDG_CONFIG_HOME and the documents folder in a fresh temporary folder,
// then InitDataPaths.  settingsIni is written as the user's settings.ini.
class PrivateHome {
public:
    explicit PrivateHome(const std::string& settingsIni = "");
    ~PrivateHome();
    void WriteSettings(const std::string& ini);
    std::string root;
};

// Records what the command layer writes to the message server.
struct WriteLog {
    WriteLog();
    ~WriteLog();
    std::vector<std::string> Take();
};

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

}  // namespace devtest
