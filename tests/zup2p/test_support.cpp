/*
 * Gives tests their surroundings: a temporary directory, a private network namespace, loopback
 * sockets, polling, file access and a small certificate authority. EnterPrivateNetwork has to run
 * before other threads start, since unshare moves only the calling thread and later threads
 * inherit its namespace. Returned sockets belong to the caller. A Pki signs leaves with a CA key
 * that it holds in memory and never writes to disk.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <glib.h>
#include <glib/gstdio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace zutest {

static void remove_tree(const std::string& path)
{
    GDir* d = g_dir_open(path.c_str(), 0, nullptr);
    if (d) {
        const char* n;
        while ((n = g_dir_read_name(d)) != nullptr) {
            std::string p = path + "/" + n;
            // The directory test follows symbolic links, so links are excluded here and just
            // unlinked. Otherwise the contents of a linked directory outside the tree would be
            // deleted.
            if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(p.c_str(), G_FILE_TEST_IS_SYMLINK))
                remove_tree(p);
            else
                g_unlink(p.c_str());
        }
        g_dir_close(d);
    }
    g_rmdir(path.c_str());
}

TempDir::TempDir()
{
    // The template has no directory part, so GLib creates it in the system's temporary directory
    // and replaces the X's.
    char* p = g_dir_make_tmp("zup2p-test-XXXXXX", nullptr);
    if (!p)
        throw std::runtime_error("no temp dir");
    path = p;
    g_free(p);
}

TempDir::~TempDir()
{
    remove_tree(path);
}

static bool loopback_up()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    // A new network namespace starts with its loopback interface down, and connections to it fail
    // until the interface is up.
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    // Adds the flag to those just read, so the interface's other flags are kept. The result is
    // written back only if the read succeeded.
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok;
}

static bool write_map(const char* file, const std::string& text)
{
    int fd = open(file, O_WRONLY);
    if (fd < 0)
        return false;
    // The kernel accepts an ID map only once, so the whole text goes out in a single write.
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

static bool s_private = false;

bool InPrivateNetwork()
{
    return s_private;
}

bool EnterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) == 0)
        return s_private = loopback_up();
    // Not root: a user namespace owns the new network namespace.
    uid_t uid = getuid();
    gid_t gid = getgid();
    // The IDs are read before this call, because in a new user namespace without maps they show up
    // as the overflow ID. The call fails if the process already has several threads.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    // Without privileges, the kernel refuses a gid_map until setgroups is denied, so this write
    // must precede it.
    write_map("/proc/self/setgroups", "deny");
    // Maps one ID to itself: uid 1000 gives "1000 1000 1", meaning inside ID, outside ID and
    // count.
    write_map("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_map("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    return s_private = loopback_up();
}

static struct sockaddr_in loopback(int port)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    return a;
}

int ListenLoopback(int port, int* bound)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // Allows binding to a port that still has old connections in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in a = loopback(port);
    if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    socklen_t l = sizeof a;
    // With port 0 the kernel picks the port, so the real number has to be read back from the
    // socket.
    getsockname(fd, (struct sockaddr*)&a, &l);
    if (bound)
        *bound = ntohs(a.sin_port);
    return fd;
}

int LocalPort(int fd)
{
    struct sockaddr_in a = {};
    socklen_t n = sizeof a;
    if (getsockname(fd, (struct sockaddr*)&a, &n) != 0)
        return 0;
    return ntohs(a.sin_port);
}

int ConnectLoopback(int port, const std::function<void(int localPort)>& beforeConnect)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // Sends small writes at once instead of letting them wait to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (beforeConnect) {
        // Binding to port 0 first fixes the local port, so the callback learns it before the
        // listener can see the connection.
        struct sockaddr_in self = loopback(0);
        if (bind(fd, (struct sockaddr*)&self, sizeof self) != 0) {
            close(fd);
            return -1;
        }
        beforeConnect(LocalPort(fd));
    }
    struct sockaddr_in a = loopback(port);
    if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int FreePort()
{
    int port = 0;
    // The listener is closed again, so nothing reserves the port after the return. The result
    // stays 0 if listening failed.
    close(ListenLoopback(0, &port));
    return port;
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero limit.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

static X509* make_cert(EVP_PKEY* subjectKey, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, bool isCa,
                       const std::vector<std::string>& ipSans = {})
{
    X509* c = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which the extensions below require.
    X509_set_version(c, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit (0xff becomes 0x7f), so the DER integer needs no extra leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
    BN_free(bn);
    // Starts an hour in the past, which tolerates a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
    X509_set_pubkey(c, subjectKey);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)cn.c_str(), -1, -1, 0);
    // Without an issuer the certificate names itself. The name is copied, so CN must already be in
    // it.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : c, c, nullptr, nullptr, 0);
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "CA:FALSE");
    X509_add_ext(c, ext, -1);
    X509_EXTENSION_free(ext);
    if (!ipSans.empty()) {
        std::string alt;
        // Entries a and b become "IP:a,IP:b", the list form the extension parser reads.
        for (const std::string& ip : ipSans)
            alt += (alt.empty() ? "IP:" : ",IP:") + ip;
        ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, alt.c_str());
        X509_add_ext(c, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (isCa) {
        ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        X509_add_ext(c, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // The signature covers all fields and extensions, so it comes last. With no issuer key the
    // certificate signs itself.
    X509_sign(c, issuerKey ? issuerKey : subjectKey, EVP_sha256());
    return c;
}

static void write_pem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    FILE* f = fopen(path.c_str(), "w");
    if (cert)
        PEM_write_X509(f, cert);
    // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
    if (key)
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
}

Pki::Pki(const std::string& dir, const std::string& caName) : folder(dir)
{
    caKey = EVP_EC_gen("P-256");
    ca = make_cert(caKey, caName, nullptr, nullptr, true);
    caCert = folder + "/ca.crt";
    write_pem(caCert, ca, nullptr);
}

Pki::~Pki()
{
    X509_free(ca);
    EVP_PKEY_free(caKey);
}

void Pki::IssueLeaf(const std::string& name, const std::string& cn, const std::vector<std::string>& ipSans)
{
    // Each leaf gets its own key. Both objects are freed once written, so the .crt and .key files
    // are all that remains.
    EVP_PKEY* k = EVP_EC_gen("P-256");
    X509* c = make_cert(k, cn, ca, caKey, false, ipSans);
    write_pem(folder + "/" + name + ".crt", c, nullptr);
    write_pem(folder + "/" + name + ".key", nullptr, k);
    X509_free(c);
    EVP_PKEY_free(k);
}

} // namespace zutest
