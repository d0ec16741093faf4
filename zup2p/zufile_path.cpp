// zufile paths (see zufile_path.h).
#include "zufile_path.h"

#include <string.h>

#include "zuutil.h"

// Finds the name part of a path and joins a local name to its folder, using only the caller's
// strings.
const char* zufile_basename(const char* path)
{
    if (!path)
        return "";
    const char* b = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            b = p + 1;
    return b;
}

int zufile_full_path(const char* name, const char* localFolder, const char* home, char* out, size_t cap)
{
    if (!name)
        name = "";
    if (name[0] == '/')
        return zuutil_format(out, cap, "%s", name);
    // An empty localFolder counts as unset, and a missing home leaves "/name".
    const char* dir = (localFolder && localFolder[0]) ? localFolder : (home ? home : "");
    return zuutil_format(out, cap, "%s/%s", dir, name);
}
