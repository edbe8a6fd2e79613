// Every text id the sources use has a text in the default language pack, so no window shows an
// id in place of its text. The pack is read from the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Ids built from a prefix and a number ("IDS_HOTKEYS_" + number): the numbers the code builds.
// A family not listed here must have at least one numbered text in the pack.
const std::map<std::string, std::pair<int, int>> kNumberedIds = {
    {"IDS_HOTKEYS_", {1, 26}},
    {"IDS_TPC_LABEL", {1, 6}},
};

struct Use {
  std::string file;
  int line = 0;
};

// `L"IDS_..."` literals, and `L"IDS_..." + number` families, in every source file below `root`.
void Scan(const fs::path& root, std::map<std::string, Use>& ids,
          std::map<std::string, Use>& families) {
  static const std::regex literal(R"re(L"(IDS_[A-Za-z0-9_]+)"(\s*\+)?)re");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
        const Use use{fs::relative(entry.path(), TestSupport::SourceDir()).string(), number};
        ((*it)[2].matched ? families : ids).emplace((*it)[1].str(), use);
      }
    }
  }
}

TEST(LangPackIds, EveryIdTheSourcesUseHasAText) {
  const std::string source = TestSupport::SourceDir();
  LangManager pack;
  ASSERT_TRUE(pack.Load(Platform::Utf8ToWide(source + "/resources/lang/default.xml")))
      << "the default pack must load";

  std::map<std::string, Use> ids, families;
  std::istringstream dirs(TELVAR_SCANNED_DIRS);
  std::set<std::string> roots;
  for (std::string dir; std::getline(dirs, dir, ',');)
    roots.insert(dir.substr(0, dir.find('/')));  // each top folder, with all its subfolders
  for (const std::string& root : roots)
    if (fs::is_directory(source + "/" + root)) Scan(source + "/" + root, ids, families);
  ASSERT_GT(ids.size(), 50u) << "the scan found the sources";

  const auto has = [&](const std::string& id) {
    bool found = false;
    pack.GetString(Platform::Utf8ToWide(id), &found);
    return found;
  };
  for (const auto& [id, use] : ids)
    EXPECT_TRUE(has(id)) << id << " (" << use.file << ":" << use.line << ") has no text";

  for (const auto& [prefix, use] : families) {
    auto known = kNumberedIds.find(prefix);
    if (known != kNumberedIds.end()) {
      for (int n = known->second.first; n <= known->second.second; ++n)
        EXPECT_TRUE(has(prefix + std::to_string(n)))
            << prefix << n << " (" << use.file << ":" << use.line << ") has no text";
      continue;
    }
    bool any = false;
    for (int n = 0; n < 1000 && !any; ++n) any = has(prefix + std::to_string(n));
    EXPECT_TRUE(any) << prefix << "<number> (" << use.file << ":" << use.line
                     << ") has no numbered text in the pack";
  }
}

// Branches add texts to the pack side by side; a merge that kept one text twice would let the
// later copy silently lose to the earlier one.
TEST(LangPackIds, EachIdHasOneText) {
  std::ifstream in(TestSupport::SourceDir() + "/resources/lang/default.xml");
  ASSERT_TRUE(in) << "the default pack must be readable";
  const std::regex entry(R"re(<string id="([^"]+)")re");
  std::map<std::string, int> firstLine;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch match;
    if (!std::regex_search(line, match, entry)) continue;
    auto [it, added] = firstLine.emplace(match[1].str(), number);
    EXPECT_TRUE(added) << match[1] << " on line " << number << " repeats line " << it->second;
  }
}

// The browser host reads a pack of its own, written by the build from the console's pack: it
// holds every text the host uses and no other, and is not offered as a language of its own.
TEST(LangPackIds, TheBrowserHostsPackHoldsItsTexts) {
  const std::string source = TestSupport::SourceDir();
  std::map<std::string, Use> ids, families;
  Scan(source + "/webpane", ids, families);
  ASSERT_FALSE(ids.empty());

  LangManager pack;
  const std::wstring path = Platform::ProgramFolder() + L"/lang/browser-default.xml";
  ASSERT_TRUE(pack.Load(path)) << "the build lays the browser pack out";
  for (const auto& [id, use] : ids) {
    bool found = false;
    pack.GetString(Platform::Utf8ToWide(id), &found);
    EXPECT_TRUE(found) << id << " (" << use.file << ":" << use.line << ") missing";
  }
  bool consoleOnly = true;
  pack.GetString(L"IDS_MSG_EXPORTSETTINGSSUCCESS_TXT", &consoleOnly);
  EXPECT_FALSE(consoleOnly) << "a text only the console uses";
  std::ifstream in(Platform::WideToUtf8(path));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("index=\"true\""), std::string::npos);
}

}  // namespace
