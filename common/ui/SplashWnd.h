// The start-up splash window: an image shown centred for a while, then gone by itself.
#pragma once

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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CSplashWnd(const QPixmap& image, QWidget* parent);
  QPixmap image_;
};
