// The FTP client's control channel against a server that answers with the
// input: a thread on a loopback port sends the bytes and reads whatever the
// client writes, while the client connects and runs the commands of a
// session (no data connection: a PASV reply could name any local port).
// Replies may be cut anywhere, multi-line, over-long or missing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "FtpLib.h"

namespace {

int g_listener = -1;
std::string g_host;

void Serve(const uint8_t* data, size_t size) {
  int s = accept(g_listener, nullptr, nullptr);
  if (s < 0) return;
  for (size_t done = 0; done < size;) {
    ssize_t n = send(s, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  shutdown(s, SHUT_WR);
  char sink[4096];
  while (recv(s, sink, sizeof sink, 0) > 0) {
  }
  close(s);
}

// What a reply's text gave must come from the last line read.
void CheckTail(ftplib& c, const char* got) {
  const char* line = c.LastResponse();
  if (strlen(got) >= 512 || (got[0] && !strstr(line, got))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(g_listener, 4) != 0 ||
      getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    abort();
  g_host = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::thread server(Serve, data, size);
  {
    ftplib c;
    if (c.Connect(g_host.c_str())) {
      char buf[64];
      c.Login("ftp", "secret");
      if (c.SysType(buf, sizeof buf)) CheckTail(c, buf);
      if (c.Pwd(buf, sizeof buf)) CheckTail(c, buf);
      char date[32];
      if (c.ModDate("MyFiles/a.mp4", date, sizeof date)) CheckTail(c, date);
      unsigned long long bytes = 0;
      c.Size("MyFiles/a.mp4", &bytes, ftplib::image);
      c.Mkdir("MyFiles/new");
      c.Rename("MyFiles/a", "MyFiles/b");
      c.Chdir("MyFiles");
      c.Quit();
    }
  }
  server.join();
  return 0;
}
