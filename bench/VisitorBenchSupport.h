// What the visitor benchmarks share: a connection whose updates the benchmark hands in itself,
// and the offscreen application their widgets need.
#pragma once

#include <QApplication>

#include "console/connection/Connection.h"

namespace VisitorBench {

class BenchConnection : public QN::Connection {
 public:
  using Connection::Connection;
  using Connection::ProcessUpdate;
};

inline QApplication& App() {
  static int argc = 1;
  static char arg0[] = "bench";
  static char* argv[] = {arg0, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

}  // namespace VisitorBench
