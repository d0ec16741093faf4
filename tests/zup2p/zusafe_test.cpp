// Link-safe opens: nothing planted as a link in the tree is followed, and
// nothing outside the tree is created, emptied or read.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_support.h"
#include "zusafe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using zutest::TempDir;

namespace {

// root/ holds: file.txt ("inside"), sub/ (a folder), and links planted by
// someone else: file-link -> outside/secret, dir-link -> outside/,
// dangling -> outside/new-file, inner-link -> sub (a link that stays inside).
struct Tree {
    TempDir tmp;
    std::string root = tmp.file("root");
    std::string outside = tmp.file("outside");
    Tree()
    {
        mkdir(root.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
        mkdir((root + "/sub").c_str(), 0755);
        zutest::WriteFile(root + "/file.txt", "inside");
        zutest::WriteFile(outside + "/secret", "secret");
        symlink((outside + "/secret").c_str(), (root + "/file-link").c_str());
        symlink(outside.c_str(), (root + "/dir-link").c_str());
        symlink((outside + "/new-file").c_str(), (root + "/dangling").c_str());
        symlink("sub", (root + "/inner-link").c_str());
    }
    bool Exists(const std::string& path) const
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
};

const int kWrite = O_WRONLY | O_CREAT | O_TRUNC;

// Checks one open's result against the expected errno (0: opens) and closes
// what was opened.
void ExpectResult(int fd, int err, int want)
{
    if (want == 0) {
        EXPECT_GE(fd, 0) << strerror(err);
    } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(err, want) << strerror(err);
    }
    if (fd >= 0)
        close(fd);
}

} // namespace

TEST(ZusafeOpenUnder, Table)
{
    struct Row {
        const char* relative;
        int flags;
        int err;  // 0: opens
    } rows[] = {
        {"file.txt", O_RDONLY, 0},
        {"sub/new/deeper/f.bin", kWrite, 0},       // missing folders are made
        {"sub/missing/f.bin", O_RDONLY, ENOENT},    // ... only with O_CREAT
        {"file-link", kWrite, ELOOP},               // never truncated through a link
        {"file-link", O_RDONLY, ELOOP},
        {"dangling", kWrite, ELOOP},                // never created behind a link
        {"dangling", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
        {"dir-link/secret", kWrite, ELOOP},         // linked folder in the middle
        {"dir-link/made/f", kWrite, ELOOP},
        {"inner-link/f", kWrite, ELOOP},            // even one that stays inside
        {"file.txt/f", kWrite, ENOTDIR},
        {"../outside/secret", kWrite, EINVAL},
        {"sub/../../outside/secret", kWrite, EINVAL},
        {"sub/..", O_RDONLY, EINVAL},
        {"./file.txt", O_RDONLY, EINVAL},
        {"", O_RDONLY, EINVAL},
        {"/etc/passwd", O_RDONLY, EINVAL},
        {"sub//f", kWrite, EINVAL},
        {"sub/", kWrite, EINVAL},
        {"a|dir/x", kWrite, 0},                     // odd characters are just names
    };
    for (const Row& r : rows) {
        Tree t;
        errno = 0;
        int fd = zusafe_open_under(t.root.c_str(), r.relative, r.flags, 0644);
        int err = errno;
        SCOPED_TRACE(std::string("\"") + r.relative + '"');
        ExpectResult(fd, err, r.err);
        // Whatever happened, nothing outside the tree changed.
        EXPECT_EQ(zutest::ReadFile(t.outside + "/secret"), "secret");
        EXPECT_FALSE(t.Exists(t.outside + "/new-file"));
        EXPECT_FALSE(t.Exists(t.outside + "/made"));
        EXPECT_FALSE(t.Exists(t.root + "/sub/f"));
        // Nothing was made for a refused name.
        if (r.err == EINVAL) {
            EXPECT_FALSE(t.Exists(t.root + "/sub/new"));
        }
    }
}

TEST(ZusafeOpenUnder, WritesWhereAsked)
{
    Tree t;
    int fd = zusafe_open_under(t.root.c_str(), "sub/a/b.part", kWrite, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "data", 4), 4);
    close(fd);
    EXPECT_EQ(zutest::ReadFile(t.root + "/sub/a/b.part"), "data");
    struct stat st;
    ASSERT_EQ(stat((t.root + "/sub/a").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A root reached through a link is the caller's own and is taken.
    std::string linkedRoot = t.tmp.file("root-link");
    ASSERT_EQ(symlink(t.root.c_str(), linkedRoot.c_str()), 0);
    fd = zusafe_open_under(linkedRoot.c_str(), "file.txt", O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    EXPECT_EQ(zusafe_open_under(t.tmp.file("nowhere").c_str(), "f", kWrite, 0644), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(zusafe_open_under(nullptr, "f", kWrite, 0644), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(ZusafeOpenNofollow, Table)
{
    struct Row {
        const char* name;  // below the tree's root; "" for the empty path
        int flags;
        int err;
    } rows[] = {
        {"file.txt", O_RDONLY, 0},
        {"sub/new.part", kWrite, 0},
        {"file-link", kWrite, ELOOP},
        {"dangling", kWrite, ELOOP},
        {"sub/", O_RDONLY, EINVAL},
    };
    for (const Row& r : rows) {
        Tree t;
        std::string path = t.root + "/" + r.name;
        errno = 0;
        int fd = zusafe_open_nofollow(path.c_str(), r.flags, 0644);
        int err = errno;
        SCOPED_TRACE(path);
        ExpectResult(fd, err, r.err);
        EXPECT_EQ(zutest::ReadFile(t.outside + "/secret"), "secret");
        EXPECT_FALSE(t.Exists(t.outside + "/new-file"));
    }
    EXPECT_EQ(zusafe_open_nofollow("", O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(zusafe_open_nofollow(nullptr, O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(ZusafeOpenFolderUnder, Table)
{
    struct Row {
        const char* relative;
        int create;
        int err;             // 0: opens
        const char* made;    // a folder that must exist afterwards, or ""
    } rows[] = {
        {"", 0, 0, ""},                           // the root itself
        {"sub", 0, 0, ""},
        {"sub/x/y", 1, 0, "sub/x/y"},             // missing folders are made
        {"sub/x/y", 0, ENOENT, ""},               // ... only when asked
        {"dir-link", 0, ELOOP, ""},               // a linked folder is never opened
        {"dir-link/made", 1, ELOOP, ""},          // nor made behind
        {"inner-link", 1, ELOOP, ""},
        {"file.txt", 0, ENOTDIR, ""},
        {"sub/../..", 1, EINVAL, ""},
        {"sub/", 1, EINVAL, ""},
    };
    for (const Row& r : rows) {
        Tree t;
        errno = 0;
        int fd = zusafe_open_folder_under(t.root.c_str(), r.relative, r.create);
        int err = errno;
        SCOPED_TRACE(std::string("\"") + r.relative + '"');
        ExpectResult(fd, err, r.err);
        if (r.made[0]) {
            struct stat st;
            EXPECT_EQ(lstat((t.root + "/" + r.made).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
        EXPECT_FALSE(t.Exists(t.outside + "/made"));
    }
}
