// zusafe: opening files inside a folder tree without following symbolic
// links that someone else may have planted in it.
//
// A download writes below a folder the program chose (the cache, the user's
// target folder); any folder or file name below it may already exist as a
// link to somewhere else.  These calls never pass through such a link, so a
// file is never created, emptied or read outside the tree.  Results are a
// file descriptor (O_CLOEXEC always added) or -1 with errno set.  No state;
// any thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens relative below the existing folder root (which may itself be reached
// through links: it is the caller's own).  relative is a '/'-separated
// sequence of names; it is refused (EINVAL) when it is empty or absolute, or
// holds an empty name ("a//b", a trailing '/'), "." or "..".  Every folder
// name is opened with O_DIRECTORY|O_NOFOLLOW; a missing folder is created
// (mode 0755 before the umask) only when flags holds O_CREAT.  The last name
// is opened with flags|O_NOFOLLOW and mode, so O_TRUNC never empties a file
// behind a link.  A link in any name fails with ELOOP; a name that is not a
// folder where one is needed with ENOTDIR.
int zusafe_open_under(const char* root, const char* relative, int flags, int mode);

// Opens the folder relative below root (read-only, O_DIRECTORY), every name
// with O_NOFOLLOW, for the *at calls of what follows (mkdirat, renameat,
// unlinkat, fstatat): "" is root itself.  create: missing folders are made
// (mode 0755 before the umask).  Names and errors as for zusafe_open_under.
int zusafe_open_folder_under(const char* root, const char* relative, int create);

// Opens path with flags|O_NOFOLLOW and mode, for a path whose trusted root
// is not known: a link as the last name fails with ELOOP (the folders
// leading to it are taken as they are).  EINVAL for an empty path or one
// that ends in '/'.
int zusafe_open_nofollow(const char* path, int flags, int mode);

#ifdef __cplusplus
}
#endif
