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

void CSplashWnd::EnableSplashScreen(bool enable) { g_enabled = enable; }

CSplashWnd* CSplashWnd::Current() { return g_current.data(); }

CSplashWnd::CSplashWnd(const QPixmap& image, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint | Qt::Tool |
                          Qt::FramelessWindowHint),
      image_(image) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(image.size());
  setCursor(Qt::ArrowCursor);
}

bool CSplashWnd::ShowSplashScreen(int timeoutMs, const std::wstring& imagePath, QWidget* parent) {
  if (!g_enabled || g_current) return false;
  QPixmap image(Platform::ToQString(imagePath));
  if (image.isNull()) return false;
  auto* splash = new CSplashWnd(image, parent);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    splash->move(screen->geometry().center() - splash->rect().center());
  splash->show();
  splash->repaint();
  g_current = splash;
  QTimer::singleShot(timeoutMs, splash, &QWidget::close);
  return true;
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, image_);
}
