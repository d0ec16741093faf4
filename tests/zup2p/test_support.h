// Helpers shared by the tunnel library's tests: temporary folders, a private
// network namespace, free ports, a throw-away PKI and waits on conditions.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zutest {

// A fresh folder under the system's temporary folder, removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Moves the process into a private network namespace with its loopback up,
// so fixed ports belong to this test alone.  Call before any thread starts.
// true when it worked.
bool EnterPrivateNetwork();
// true once EnterPrivateNetwork has worked for this process.
bool InPrivateNetwork();

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();
// A listening TCP socket on 127.0.0.1:port (0: the system picks; *bound gets
// the port), with address reuse; -1 on failure.
int ListenLoopback(int port, int* bound = nullptr);
// A TCP socket connected to 127.0.0.1:port (TCP_NODELAY), or -1.  With
// beforeConnect, the socket is bound to 127.0.0.1 first and its local port
// handed to beforeConnect before the connect.
int ConnectLoopback(int port, const std::function<void(int localPort)>& beforeConnect = nullptr);
// The local port of a socket, or 0.
int LocalPort(int fd);

// Polls cond every 10 ms until it holds or limit has passed.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A throw-away certificate authority and leaf certificates it signs, made
// with OpenSSL at test time and written as PEM files into a folder.
struct Pki {
    explicit Pki(const std::string& folder, const std::string& caName = "Vostrel Test CA");
    ~Pki();
    // Writes <name>.crt and <name>.key, a leaf signed by this CA; ipSans
    // become its IP subject alternative names (none: no such extension).
    void IssueLeaf(const std::string& name, const std::string& cn, const std::vector<std::string>& ipSans = {});
    std::string folder;
    std::string caCert;  // path of the CA certificate (PEM)
    EVP_PKEY* caKey = nullptr;
    X509* ca = nullptr;
};

} // namespace zutest
