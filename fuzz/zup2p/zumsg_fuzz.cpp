// The local message server's reading: bytes as the program's connection
// delivers them, cut into reads, split at NULs and run through the ordered
// command list, with inert peer modules that check what reaches them.
//
// Input: byte 0 picks the state (home set, transfer or video running, agent
// ready); byte 1 the read size; the rest is the stream.  Files may only be
// removed inside the scratch home: unlink() is replaced below so that a
// fuzzed "file_home" pointing elsewhere can never delete a real file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "../FuzzSupport.h"
#include "zumsg.h"
#include "zumsg_int.h"
#include "zup2p_int.h"
#include "zupeer.h"
#include "zusplit.h"

namespace {

std::string g_home;
bool g_ready = false;

void CheckText(const char* s, size_t cap) {
  if (!s || strnlen(s, cap) >= cap) abort();
}

int32_t Zero() { return 0; }
void Nothing() {}
int32_t Ready() { return g_ready ? 1 : 0; }

const Zup2pPeerOps kInertPeer = {
    Zero, Nothing,
    [](const void* bytes, uint32_t length, int32_t) -> int32_t {
      // Every message handed to the agent lies in readable memory.
      if (length == 0 || !bytes) abort();
      std::string copy(static_cast<const char*>(bytes), length);
      return static_cast<int32_t>(length);
    },
    Nothing, Zero, Zero, Ready,
    Zero, Nothing, Nothing, Zero, Zero, Zero,
    [](const char* remote, uint64_t, const char* folder) {
      CheckText(remote, 4096);
      CheckText(folder, 256);
    },
    [](const char* local, const char* remote, int32_t) {
      CheckText(local, 4096);
      if (remote) CheckText(remote, 4096);
    },
    [](const char* reason) { CheckText(reason, 4096); },
    Nothing, Zero, Zero, Nothing, Nothing,
    Nothing, Nothing,
};

int OnMessage(void*, const char* m, size_t len) {
  // The splitter's promise: NUL-terminated, the length counts the NUL.
  if (len == 0 || len > ZUSPLIT_MAX || m[len - 1] != 0 || strlen(m) + 1 != len) abort();
  if (strncmp(m, "zup2p_cmd_", 10) == 0) zumsg_on_command(m, len);
  return 0;
}

}  // namespace

// Only files in the scratch home may go.
extern "C" int unlink(const char* path) {
  if (g_home.empty() || strncmp(path, g_home.c_str(), g_home.size()) != 0 || strstr(path, "/..")) {
    errno = EACCES;
    return -1;
  }
  return remove(path);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home = fuzz::ScratchFolder("zumsg_fuzz");
  zup2p_set_peer(&kInertPeer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const size_t step = data[1] ? data[1] * 17u : ZUSPLIT_MAX * 2;
  data += 2;
  size -= 2;

  zup2p_store_room_id("room1");
  zup2p_set_home(mode & 1 ? g_home.c_str() : "");
  zup2p_set_cache_dir("");
  zup2p_init_state();
  g_sZup2p.filestarted = (mode >> 1) & 1;
  g_sZup2p.videostarted = (mode >> 2) & 1;
  g_ready = (mode >> 3) & 1;
  // A file that a removal may hit.
  fuzz::WriteFile(g_home + "/f.bin", nullptr, 0);

  ZuSplitter split;
  zusplit_reset(&split);
  for (size_t at = 0; at < size; at += step) {
    // Each read on its own heap block: a read past it is caught.
    size_t n = size - at < step ? size - at : step;
    char* chunk = static_cast<char*>(malloc(n ? n : 1));
    memcpy(chunk, data + at, n);
    zusplit_feed(&split, chunk, n, OnMessage, nullptr);
    free(chunk);
  }
  return 0;
}
