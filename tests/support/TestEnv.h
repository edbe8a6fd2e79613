// Test isolation: a private temporary folder and per-user folders pointing into it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace TestSupport {

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::wstring wpath() const;
  std::wstring File(const std::wstring& name) const;

 private:
  std::string path_;
};

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and TMPDIR inside one temporary folder,
// so a test never touches the real user's files.
class IsolatedUser {
 public:
  IsolatedUser();
  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
  ScopedEnv home_, config_, data_, runtime_, temp_;
};

// Looks at `condition` until it holds or `timeout` has passed; true when it holds. Between looks
// the time passes in the wait step: a short sleep, or in widget tests one turn of the event loop
// (UiTest::EnsureApp installs that), so a condition that needs events to become true can.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// How WaitUntil passes up to the given time between looks; null restores the sleep.
void SetWaitStep(std::function<void(std::chrono::milliseconds)> step);

// Waits (bounded) until a file that another process writes exists.
bool WaitForFile(const std::string& path, int timeoutMs);

// The source tree (for fixtures) and the folder of the running test program.
std::string SourceDir();
std::string FixturePath(const std::string& relative);

}  // namespace TestSupport
