/*
 * Hands log lines to up to two receivers, a sink and an observer, and writes debug traces to
 * stderr. One mutex guards both receivers; a logging call copies their shared pointers under it
 * and calls them after letting go. Traces use neither the mutex nor the receivers.
 */
#include "platform/core/Diagnostics.h"
#include "platform/core/LogObserver.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/core/Text.h"

namespace Platform {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<LogSink>& Sink() {
  static std::shared_ptr<LogSink> sink;
  return sink;
}

std::shared_ptr<LogSink>& Observer() {
  static std::shared_ptr<LogSink> observer;
  return observer;
}

}  // namespace

void SetLogObserver(LogSink observer) {
  std::lock_guard lock(SinkMutex());
  Observer() = observer ? std::make_shared<LogSink>(std::move(observer)) : nullptr;
}

void SetLogSink(LogSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
}

void LogLine(int level, const std::wstring& text) {
  std::shared_ptr<LogSink> sink, observer;
  {
    std::lock_guard lock(SinkMutex());
    // The copies keep a receiver alive until its call returns, so one that is replaced meanwhile
    // may still get this line.
    sink = Sink();
    observer = Observer();
  }
  // Not under the lock: either may log itself.
  if (sink) (*sink)(level, text);
  if (observer) (*observer)(level, text);
}

bool DebugTracesEnabled() {
  const char* v = std::getenv("TELVAR_DEBUG");
  // Unset, empty and exactly 0 mean off; 00 or false turns traces on.
  return v && *v && std::string(v) != "0";
}

void DebugTraceLine(const std::wstring& text) {
  if (!DebugTracesEnabled()) return;
  std::string line = WideToUtf8(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace Platform
