/*
 * Ties an entry on Qt's stack of override cursors to an object's lifetime: construction pushes,
 * destruction pops, and switching replaces the top entry.
 */
#include "platform/qt/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace Telvar {
namespace {

class ApplicationCursor : public CursorBackend {
 public:
  void Push(Qt::CursorShape shape) override { QGuiApplication::setOverrideCursor(QCursor(shape)); }
  void Change(Qt::CursorShape shape) override { QGuiApplication::changeOverrideCursor(QCursor(shape)); }
  void Pop() override { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

CursorBackend& CursorBackend::Application() {
  static ApplicationCursor backend;
  return backend;
}

Cursor::Cursor(Qt::CursorShape shape, CursorBackend& backend)
    : backend_(backend), initial_(shape), shown_(shape) {
  backend_.Push(shape);
}

// Pop removes the top entry, whoever pushed it, so nested cursors must go in reverse order of
// creation.
Cursor::~Cursor() { backend_.Pop(); }

void Cursor::Set(Qt::CursorShape shape) {
  if (shape == shown_) return;
  backend_.Change(shape);
  shown_ = shape;
}

// Calls the backend even when the initial cursor is already shown, unlike Set.
void Cursor::Apply() {
  backend_.Change(initial_);
  shown_ = initial_;
}

}  // namespace Telvar
