// A peer table (zupeer.h) for tests: records each action as a line, answers
// the queries from settable values, and reads the library's texts for the
// program from a memory stream.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zupeer.h"

namespace zutest {

struct RecordingPeer {
    // Answers of the queries.
    bool ready = false;     // agtIsReady
    bool connected = false; // agtIsConnected
    bool sigOpen = true;    // sigIsOpen
    int keepaliveTimeout = 0;
    int checkTimeout = 0;

    // "agtStart", "agtSend:<bytes, NUL as \0>", "fileStop:<reason>", ...
    std::vector<std::string> Calls();
    std::string CallLine(); // the calls joined by " "
    void Clear();
    // The thread of the last recorded call (the library's thread records
    // while the test reads).
    std::thread::id LastThread();

    void Record(const std::string& line);
    std::mutex lock;
    std::vector<std::string> calls;
    std::thread::id lastThread; // under lock

    static RecordingPeer* current;
    static const Zup2pPeerOps ops;
};

// Makes the library write its texts for the program into memory.
void CaptureAppTexts();
// The texts written since the last call (each without its NUL).
std::vector<std::string> TakeAppTexts();

// Bytes with NULs shown as "\0".
std::string Printable(const void* bytes, size_t n);

} // namespace zutest
