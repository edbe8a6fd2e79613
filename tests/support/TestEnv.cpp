/*
 * Gives tests a throwaway folder, temporary environment variables and bounded waiting. Each object
 * undoes its own change when destroyed, so nesting them restores the earlier state in reverse
 * order. The wait helpers share one replaceable step function, which decides how time passes
 * between looks at a condition.
 */
#include "tests/support/TestEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/core/Text.h"

namespace TestSupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "telvar-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::wstring TempDir::wpath() const { return Platform::Utf8ToWide(path_); }

std::wstring TempDir::File(const std::wstring& name) const { return wpath() + L"/" + name; }

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied before setenv, which may invalidate the pointer from getenv; an unset
  // variable stays distinct from an empty one.
  if (const char* old = std::getenv(name)) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

namespace {
std::string MakeSub(const TempDir& root, const char* name, mode_t mode = 0700) {
  std::string p = root.path() + "/" + name;
  mkdir(p.c_str(), mode);
  return p;
}
}  // namespace

// The root folder is created first, while TMPDIR still has its outer value, and is removed last,
// after the variables are restored.
IsolatedUser::IsolatedUser()
    : home_("HOME", MakeSub(root_, "home")),
      config_("XDG_CONFIG_HOME", MakeSub(root_, "config")),
      data_("XDG_DATA_HOME", MakeSub(root_, "data")),
      runtime_("XDG_RUNTIME_DIR", MakeSub(root_, "runtime")),
      temp_("TMPDIR", MakeSub(root_, "tmp")) {}

namespace {
std::function<void(std::chrono::milliseconds)> waitStep;
}  // namespace

void SetWaitStep(std::function<void(std::chrono::milliseconds)> step) {
  waitStep = std::move(step);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The last look catches a condition that came true during the final step. With a 25 ms timeout
    // the steps are at most 10, 10 and about 5 ms; a zero timeout still looks twice.
    if (left.count() <= 0) return condition();
    const auto step = std::min(left, std::chrono::milliseconds(10));
    if (waitStep)
      waitStep(step);
    else
      std::this_thread::sleep_for(step);  // between looks at the condition, bounded
  }
  return true;
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  return WaitUntil([&] { return std::filesystem::exists(path); },
                   std::chrono::milliseconds(timeoutMs));
}

std::string SourceDir() {
  const char* dir = std::getenv("TELVAR_SOURCE_DIR");
  return dir ? dir : TELVAR_DEFAULT_SOURCE_DIR;
}

std::string FixturePath(const std::string& relative) {
  return SourceDir() + "/tests/" + relative;
}

}  // namespace TestSupport
