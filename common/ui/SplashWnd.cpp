/*
 * Shows an image in a frameless window on the primary screen and closes it by timer.
 * EnableSplashScreen(true) has to come before ShowSplashScreen, because the flag starts out false.
 * The picture is chosen for the screen's density first, and its size in logical pixels then fixes
 * the window's size. The window deletes itself on closing, which empties g_current and lets
 * another splash be shown.
 */
#include "common/ui/SplashWnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "platform/qt/QtUiServices.h"

namespace {
bool g_enabled = false;
QPointer<CSplashWnd> g_current;
}  // namespace

QPixmap CSplashWnd::LoadForScreen(const QString& path, const QScreen* screen) {
  // On a high-density screen an "@2x" picture beside the file is drawn at its own density, so
  // the splash is sharp and keeps its size.
  const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
  if (ratio > 1.0) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString dense = dot > path.lastIndexOf(QLatin1Char('/'))
                              ? path.left(dot) + QStringLiteral("@2x") + path.mid(dot)
                              : path + QStringLiteral("@2x");
    QPixmap picture(dense);
    if (!picture.isNull()) {
      // The density is 2 whatever the screen's ratio: a picture 800 pixels wide counts as 400
      // logical pixels.
      picture.setDevicePixelRatio(2.0);
      return picture;
    }
  }
  QPixmap picture(path);
  // A picture that failed to load stays null here; ShowSplashScreen tests for that.
  picture.setDevicePixelRatio(1.0);
  return picture;
}

void CSplashWnd::EnableSplashScreen(bool enable) { g_enabled = enable; }

CSplashWnd* CSplashWnd::Current() { return g_current.data(); }

CSplashWnd::CSplashWnd(const QPixmap& image, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint | Qt::Tool |
                          Qt::FramelessWindowHint),
      image_(image) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(image.deviceIndependentSize().toSize());
  setCursor(Qt::ArrowCursor);
}

bool CSplashWnd::ShowSplashScreen(int timeoutMs, const std::wstring& imagePath, QWidget* parent) {
  if (!g_enabled || g_current) return false;
  const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  const QPixmap image = LoadForScreen(Platform::ToQString(imagePath), screen);
  if (image.isNull()) return false;
  auto* splash = new CSplashWnd(image, parent);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    splash->move(screen->geometry().center() - splash->rect().center());
  splash->show();
  // Draws at once instead of waiting for the event loop, which may not run while the program is
  // still starting.
  splash->repaint();
  g_current = splash;
  // With the splash as context object, the timer's call is dropped if the window has gone earlier.
  QTimer::singleShot(timeoutMs, splash, &QWidget::close);
  return true;
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(QPointF(0, 0), image_);  // at the picture's own device-pixel ratio
}
