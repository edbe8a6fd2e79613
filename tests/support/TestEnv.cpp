#include "tests/support/TestEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <stdexcept>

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

IsolatedUser::IsolatedUser()
    : home_("HOME", MakeSub(root_, "home")),
      config_("XDG_CONFIG_HOME", MakeSub(root_, "config")),
      data_("XDG_DATA_HOME", MakeSub(root_, "data")),
      runtime_("XDG_RUNTIME_DIR", MakeSub(root_, "runtime")),
      temp_("TMPDIR", MakeSub(root_, "tmp")) {}

bool WaitForFile(const std::string& path, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polls the file, bounded
  }
  return true;
}

std::string SourceDir() {
  const char* dir = std::getenv("TELVAR_SOURCE_DIR");
  return dir ? dir : TELVAR_DEFAULT_SOURCE_DIR;
}

std::string FixturePath(const std::string& relative) {
  return SourceDir() + "/tests/" + relative;
}

}  // namespace TestSupport
