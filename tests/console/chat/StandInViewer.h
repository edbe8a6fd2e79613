// A stand-in for the remote-support viewer: a script in a test's own folder, made the viewer
// for the test's lifetime, that writes the arguments of each start into a record file named by
// its first argument ("-faroly_config" -> "argv-faroly_config"), one argument per line.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/chat/FarolySession.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"

namespace TestSupport {

class StandInViewer {
 public:
  // `runnable` false leaves the script without execute permission: the start fails.
  explicit StandInViewer(bool present = true, bool runnable = true) {
    QN::SetFarolyViewerFolder(folder_.wpath());
    if (!present) return;
    std::ofstream(Script()) << "#!/bin/sh\n"
                               "record=\"$(dirname \"$0\")/argv$1\"\n"
                               "printf '%s\\n' \"$@\" > \"$record.tmp\" && mv \"$record.tmp\" \"$record\"\n";
    chmod(Script().c_str(), runnable ? 0700 : 0600);
  }
  ~StandInViewer() { QN::SetFarolyViewerFolder(std::wstring()); }
  StandInViewer(const StandInViewer&) = delete;
  StandInViewer& operator=(const StandInViewer&) = delete;

  std::string Script() const { return folder_.path() + "/FarolyViewer"; }
  // The arguments of the start whose first argument is `flag`, once it has run (bounded wait);
  // empty when it did not.
  std::vector<std::wstring> Arguments(const std::string& flag, int timeoutMs = 5000) const {
    const std::string record = folder_.path() + "/argv" + flag;
    if (!WaitForFile(record, timeoutMs)) return {};
    std::ifstream in(record);
    std::vector<std::wstring> arguments;
    for (std::string line; std::getline(in, line);) arguments.push_back(Platform::Utf8ToWide(line));
    return arguments;
  }
  bool Started(const std::string& flag) const {
    struct stat st {};
    return stat((folder_.path() + "/argv" + flag).c_str(), &st) == 0;
  }

 private:
  TempDir folder_;
};

}  // namespace TestSupport
