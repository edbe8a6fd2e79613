// A scoped cursor: shown over the whole application while the object lives, switchable, and
// the cursor shown before comes back when it goes.
#pragma once

#include <Qt>

namespace Telvar {

// Where cursors are loaded and shown; the application's override cursor unless a test puts
// its own.
class CursorBackend {
 public:
  virtual ~CursorBackend() = default;
  virtual void Push(Qt::CursorShape shape) = 0;    // show over what was shown
  virtual void Change(Qt::CursorShape shape) = 0;  // replace what this object shows
  virtual void Pop() = 0;                          // show what was shown before
  static CursorBackend& Application();
};

class Cursor {
 public:
  explicit Cursor(Qt::CursorShape shape, CursorBackend& backend = CursorBackend::Application());
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Switches to another cursor; nothing happens when it is the one shown.
  void Set(Qt::CursorShape shape);
  // Shows the constructor's cursor again.
  void Apply();
  Qt::CursorShape Shown() const { return shown_; }

 private:
  CursorBackend& backend_;
  Qt::CursorShape initial_;
  Qt::CursorShape shown_;
};

}  // namespace Telvar
