// zusafe: link-safe opens (see zusafe.h).
#include "zusafe.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// A link where a folder is expected: with O_NOFOLLOW|O_DIRECTORY Linux
// reports ENOTDIR for some link kinds; tell the caller it was a link.
static int link_or(int dirfd, const char* name, int err)
{
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return ELOOP;
    return err;
}

// Opens the folder name below dirfd, creating it first when asked.
static int open_folder_at(int dirfd, const char* name, int create)
{
    const int dflags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(dirfd, name, dflags);
    if (fd < 0 && errno == ENOENT && create) {
        if (mkdirat(dirfd, name, 0755) != 0 && errno != EEXIST)
            return -1;
        fd = openat(dirfd, name, dflags);
    }
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP))
        errno = link_or(dirfd, name, errno);
    return fd;
}

static int is_bad_name(const char* name)
{
    return name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// Checks every name of relative (not empty, not absolute, no empty name,
// "." or "..") before anything is created; then opens root and walks the
// folder names to the parent of the last one.  The parent's descriptor, with
// *copy (to free) holding the names and *leaf the last one; -1 with errno.
static int walk_to_parent(const char* root, const char* relative, int create, char** copy, char** leaf)
{
    *copy = nullptr;
    if (!root || !*root || !relative || !*relative || relative[0] == '/') {
        errno = EINVAL;
        return -1;
    }
    char* names = strdup(relative);
    if (!names) {
        errno = ENOMEM;
        return -1;
    }
    for (char* p = names;;) {
        char* slash = strchr(p, '/');
        if (slash)
            *slash = 0;
        int bad = is_bad_name(p);
        if (slash)
            *slash = '/';
        if (bad) {
            free(names);
            errno = EINVAL;
            return -1;
        }
        if (!slash)
            break;
        p = slash + 1;
    }
    int dirfd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char* name = names;
    while (dirfd >= 0) {
        char* slash = strchr(name, '/');
        if (!slash) {
            *copy = names;
            *leaf = name;
            return dirfd;
        }
        *slash = 0;
        int next = open_folder_at(dirfd, name, create);
        int e = errno;
        close(dirfd);
        errno = e;
        dirfd = next;
        name = slash + 1;
    }
    int e = errno;
    free(names);
    errno = e;
    return -1;
}

int zusafe_open_under(const char* root, const char* relative, int flags, int mode)
{
    char *copy, *name;
    int dirfd = walk_to_parent(root, relative, (flags & O_CREAT) != 0, &copy, &name);
    if (dirfd < 0)
        return -1;
    int fd = openat(dirfd, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == ELOOP)
        errno = link_or(dirfd, name, errno);
    int e = errno;
    close(dirfd);
    free(copy);
    errno = e;
    return fd;
}

int zusafe_open_folder_under(const char* root, const char* relative, int create)
{
    if (relative && !*relative)
        return root && *root ? open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : (errno = EINVAL, -1);
    char *copy, *name;
    int dirfd = walk_to_parent(root, relative, create, &copy, &name);
    if (dirfd < 0)
        return -1;
    int fd = open_folder_at(dirfd, name, create);
    int e = errno;
    close(dirfd);
    free(copy);
    errno = e;
    return fd;
}

int zusafe_open_nofollow(const char* path, int flags, int mode)
{
    size_t n = path ? strlen(path) : 0;
    if (n == 0 || path[n - 1] == '/') {
        errno = EINVAL;
        return -1;
    }
    return open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}
