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

int zusafe_open_under(const char* root, const char* relative, int flags, int mode)
{
    if (!root || !*root || !relative || !*relative || relative[0] == '/') {
        errno = EINVAL;
        return -1;
    }
    char* copy = strdup(relative);
    if (!copy) {
        errno = ENOMEM;
        return -1;
    }
    // Check every name before anything is created.
    for (char* p = copy;;) {
        char* slash = strchr(p, '/');
        if (slash)
            *slash = 0;
        int bad = is_bad_name(p);
        if (slash)
            *slash = '/';
        if (bad) {
            free(copy);
            errno = EINVAL;
            return -1;
        }
        if (!slash)
            break;
        p = slash + 1;
    }
    int dirfd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        int e = errno;
        free(copy);
        errno = e;
        return -1;
    }
    int fd = -1;
    char* name = copy;
    for (;;) {
        char* slash = strchr(name, '/');
        if (!slash) {
            fd = openat(dirfd, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0 && errno == ELOOP)
                errno = link_or(dirfd, name, errno);
            break;
        }
        *slash = 0;
        int next = open_folder_at(dirfd, name, (flags & O_CREAT) != 0);
        if (next < 0)
            break;
        close(dirfd);
        dirfd = next;
        name = slash + 1;
    }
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
