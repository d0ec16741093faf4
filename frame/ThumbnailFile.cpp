#include "ThumbnailFile.h"

#include <sys/stat.h>

#include <vector>

#include "DataPaths.h"
#include "ShellHelpers.h"
#include "Utils.h"
#include "Validators.h"
#include "soui.h"

bool zuutilcpp_createThuFile_other(const CString& thumbnailPath, const CString& sourcePath) {
  if (IsFileExist(thumbnailPath)) return false;
  const char* folder = GetUploadingThuDir();
  if (folder && *folder) mkdir(folder, 0755);  // an existing folder is fine
  SOUI::CAutoRefPtr<SOUI::IBitmap> thumb;
  thumb.Attach(GetShellThumbnail(sourcePath));
  if (!thumb) return false;
  const int w = thumb->Width(), h = thumb->Height();
  const auto* bits = static_cast<const uint32_t*>(thumb->LockPixelBits());
  if (!bits || w <= 0 || h <= 0) return false;
  std::vector<uint32_t> pixels(bits, bits + static_cast<size_t>(w) * h);
  thumb->UnlockPixelBits(const_cast<uint32_t*>(bits));
  HBITMAP bitmap = vt::CreateBitmapFromPixels(w, h, pixels.data());
  if (!bitmap) return false;
  bool ok = SaveBitmapToFile(bitmap, thumbnailPath);
  DeleteObject(bitmap);
  return ok;
}
