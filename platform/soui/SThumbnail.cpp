// Thumbnails from the freedesktop thumbnail cache or from the file.
#include "SThumbnail.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include "SQt_p.h"

namespace SOUI {

// An empty XDG_CACHE_HOME counts as unset.
static QString CacheRoot() {
  QByteArray xdg = qgetenv("XDG_CACHE_HOME");
  QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : QString::fromUtf8(xdg);
  return base + QStringLiteral("/thumbnails");
}

static QString FileUri(const QString& abs) { return QString::fromUtf8(QUrl::fromLocalFile(abs).toEncoded()); }

SStringW ThumbnailCachePath(const wchar_t* path, const wchar_t* sizeFolder) {
  // Made absolute first; a relative path would hash to another name.
  QString abs = QFileInfo(ToQ(path)).absoluteFilePath();
  QByteArray md5 = QCryptographicHash::hash(FileUri(abs).toUtf8(), QCryptographicHash::Md5).toHex();
  return FromQ(CacheRoot() + '/' + ToQ(sizeFolder) + '/' + QString::fromLatin1(md5) + QStringLiteral(".png"));
}

// A cached thumbnail counts only when it was made from this very file: same
// URI and modification time, as the desktop checks.
static bool FreshCacheImage(const QString& abs, QImage& out) {
  QFileInfo fi(abs);
  // Tried from small to large, and the first fresh one wins, whatever size the caller asked for.
  const wchar_t* folders[] = {L"normal", L"large", L"x-large", L"xx-large"};
  for (const wchar_t* f : folders) {
    QString p = ToQ(ThumbnailCachePath(FromQ(abs).GetString(), f));
    if (!QFileInfo::exists(p)) continue;
    QImage img(p);
    if (img.isNull()) continue;
    QString uri = img.text(QStringLiteral("Thumb::URI"));
    QString mtime = img.text(QStringLiteral("Thumb::MTime"));
    // A thumbnail without a URI is tolerated, but one without a modification time is refused
    // below, as its age can't be judged.
    if (!uri.isEmpty() && uri != FileUri(abs)) continue;
    if (mtime.isEmpty() || mtime.toLongLong() != fi.lastModified().toSecsSinceEpoch()) continue;
    out = img;
    return true;
  }
  return false;
}

IBitmap* CreateFileThumbnail(const wchar_t* path, int maxSide) {
  if (!path || !*path || maxSide <= 0) return nullptr;
  QString abs = QFileInfo(ToQ(path)).absoluteFilePath();
  if (!QFileInfo(abs).isFile()) return nullptr;
  QImage img;
  if (!FreshCacheImage(abs, img)) {
    QImageReader reader(abs);
    reader.setAutoTransform(true);
    QSize sz = reader.size();
    // Lets the decoder shrink while reading: 4000 by 3000 with maxSide 64 becomes 64 by 48. The
    // limit is square, so a rotation by the auto transform still fits.
    if (sz.isValid() && (sz.width() > maxSide || sz.height() > maxSide))
      reader.setScaledSize(sz.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    img = reader.read();
    if (img.isNull()) return nullptr;
  }
  // Catches cached thumbnails larger than asked for and formats whose size was not known before
  // decoding.
  if (img.width() > maxSide || img.height() > maxSide)
    img = img.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  auto* bmp = new SBitmap();
  bmp->img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return bmp;
}

}  // namespace SOUI
