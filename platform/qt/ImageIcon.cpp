/*
 * Decodes a picture file, fits it inside a size x size square with its proportions kept (64x32 at
 * 16 becomes 16x8), and wraps it as an icon.
 */
#include "platform/qt/ImageIcon.h"

#include <QImageReader>
#include <QPixmap>

#include "platform/qt/QtUiServices.h"

bool LoadIconFromImageFile(const std::wstring& path, QIcon& icon, int size) {
  QImageReader reader(Platform::ToQString(path));
  QImage image = reader.read();
  if (image.isNull()) return false;
  if (size > 0) image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  icon = QIcon(QPixmap::fromImage(image));
  return true;
}
