// zufile paths: where a local file name of the file stream lives.
// Pure; any thread.
#pragma once

#include <stddef.h>

// The part after the last "/" (or "\", as the box may write it).  Points into path.
const char* zufile_basename(const char* path);
// The full-path rule: an absolute name ("/...") stays; any other name lies in
// localFolder (when set) or else home.  0, or -1 when it does not fit (out emptied).
int zufile_full_path(const char* name, const char* localFolder, const char* home, char* out, size_t cap);
