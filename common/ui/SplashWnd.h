// The start-up splash window: an image shown centred for a while, then gone by itself.
#pragma once

#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <string>

class CSplashWnd : public QWidget {
  Q_OBJECT

 public:
  static void EnableSplashScreen(bool enable);
  // False when the splash is off, one is already shown, or the image cannot be loaded.
  static bool ShowSplashScreen(int timeoutMs, const std::wstring& imagePath,
                               QWidget* parent = nullptr);
  static CSplashWnd* Current();
  // The picture at `path`, or its "@2x" twin on a screen of more than one device pixel per pixel.
  static QPixmap LoadForScreen(const QString& path, const QScreen* screen);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CSplashWnd(const QPixmap& image, QWidget* parent);
  QPixmap image_;
};
