// The C++ helper of the end-to-end tests: a box started from a GoogleTest,
// reached from the program's namespace, stopped again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "boxlab.h"

namespace {

// Starts a box through vtbox::Box, checks values read back from its JSON, then moves the test's
// own thread into the box's application namespace, from where a plain TCP connect reaches the FTP
// port. A second case covers a start that fails.
std::string Greeting(const std::string& ip, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char buf[64] = {0};
        // At most three bytes are wanted, just the reply code such as "220". A failed connect or
        // read leaves the result empty.
        ssize_t n = read(fd, buf, 3);
        if (n > 0)
            got.assign(buf, n);
    }
    close(fd);
    return got;
}

// A scratch folder, removed again when the test ends.
struct Folder {
    Folder()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/boxlab-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

TEST(BoxLab, StartReachStop)
{
    // Declared before the box, so it is destroyed after it: the box is stopped while its folder
    // still exists.
    Folder dir;
    vtbox::Box box;
    std::string ns = "vtbl" + std::to_string(getpid());
    ASSERT_TRUE(box.Start(dir.path + "/box", ns, ns + "a")) << box.Error();
    EXPECT_EQ(box.Get("box_ip"), "10.77.0.2");
    EXPECT_EQ(box.Get("ports.ftp"), "21");
    EXPECT_EQ(box.Get("users.1.user_id"), "bob");
    EXPECT_EQ(box.Get("ftp.user"), "ftp");
    EXPECT_EQ(box.Get("no.such"), "");
    std::ifstream ca(box.Get("ca"));
    std::string first;
    std::getline(ca, first);
    EXPECT_EQ(first, "-----BEGIN CERTIFICATE-----");
    // The thread stays in this namespace afterwards; nothing here moves it back.
    ASSERT_TRUE(vtbox::EnterNetns(box.AppNetns()));
    EXPECT_EQ(Greeting(box.Get("box_ip"), 21), "220");
    EXPECT_TRUE(box.Fault(R"({"json": [{"match": "*", "action": "drop"}]})"));
    EXPECT_NE(box.Control("ftp-sessions").find("\"ok\": true"), std::string::npos);
    box.Stop();
    EXPECT_FALSE(vtbox::EnterNetns(ns));    // the namespaces are gone
}

TEST(BoxLab, StartFailsClearly)
{
    Folder dir;
    vtbox::Box box;
    // Box quotes the name, so boxctl receives it as one argument despite the spaces.
    EXPECT_FALSE(box.Start(dir.path + "/box", "bad name with spaces"));
    EXPECT_FALSE(box.Error().empty());
}

} // namespace
