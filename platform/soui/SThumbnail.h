// Thumbnails of local files: from the desktop's shared thumbnail cache
// ($XDG_CACHE_HOME/thumbnails, default ~/.cache/thumbnails) when it holds a
// fresh one for the file, else made from the file itself (images).
#pragma once

#include "SRender.h"

namespace SOUI {

// A new bitmap whose larger side is `maxSide` pixels at most (the aspect is
// kept; smaller pictures are not enlarged), owned by the caller (Release);
// null when neither the cache nor the file gives a picture.
IBitmap* CreateFileThumbnail(const wchar_t* path, int maxSide = 64);
// The cache file the desktop uses for `path` in one size folder ("normal",
// "large"...), whether or not it exists.
SStringW ThumbnailCachePath(const wchar_t* path, const wchar_t* sizeFolder);

}  // namespace SOUI
