#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/connection/RestorePoint.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Text.h"
#include "tests/console/connection/HeldDisk.h"
#include "tests/support/TestEnv.h"

namespace {

using QN::RestorePoint;
using QN::RestorePointList;
using QN::RestorePointWriter;

// One account with one chat: `id` tells the states apart.
RestorePointList State(int id) {
  QN::RestoreChatRecord chat;
  chat.chatId = id;
  chat.chatSessionId = L"c-sid-" + std::to_wstring(id);
  return {{L"guid-" + std::to_wstring(id), {chat}}};
}

// The file's content; empty when there is none.
RestorePointList OnDisk(const std::wstring& path) {
  RestorePointList read;
  RestorePoint::Read(read, path);
  return read;
}

bool Exists(const std::wstring& path) {
  return std::filesystem::exists(Platform::WideToUtf8(path));
}

// A writer whose file writes wait on a disk the test holds and releases.
struct HeldWriter {
  HeldWriter() { writer->SetFileWriter(disk.Writer()); }

  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"RestorePoint.xml");
  TestSupport::HeldDisk disk;
  std::optional<RestorePointWriter> writer{std::in_place};
};

TEST(RestorePointWriterTest, TheCallerNeverWaitsForTheDiskAndABurstEndsInTheLatestState) {
  HeldWriter held;
  auto& [dir, path, disk, writer] = held;
  writer->Post(State(1), path);
  ASSERT_TRUE(disk.WaitEntered(1));
  // The first write is held on the disk; every later ask returns at once.
  for (int id = 2; id <= 5; ++id) writer->Post(State(id), path);
  EXPECT_TRUE(disk.Given().empty()) << "a caller waited for the disk";

  disk.Release();
  writer->Flush();
  // The held write, then only the last of those asked for meanwhile.
  EXPECT_EQ(disk.Given(), (std::vector<RestorePointList>{State(1), State(5)}));
  EXPECT_EQ(OnDisk(path), State(5));

  // Asked for again while held no longer: written promptly, without a flush.
  writer->Post(State(6), path);
  writer.reset();
  EXPECT_EQ(disk.Running(), 0u) << "a write ran on after the writer was gone";
  EXPECT_EQ(OnDisk(path), State(6));
}

TEST(RestorePointWriterTest, TheLastStateAskedForWinsWhateverTheOrder) {
  // The first state is held on the disk while the rest are asked for; 0 asks for no file.
  const struct {
    const char* name;
    std::vector<int> states;
    int expected;
  } cases[] = {
      {"writes", {1, 2, 3}, 3},
      {"a delete after a write", {1, 0}, 0},
      {"a write after a delete", {1, 0, 2}, 2},
      {"a delete after two writes", {1, 2, 0}, 0},
      {"a delete first", {0, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldWriter held;
    auto& [dir, path, disk, writer] = held;
    RestorePoint::Write(State(99), path);
    for (const int id : c.states) {
      writer->Post(id ? State(id) : RestorePointList{}, path);
      if (id && disk.Given().empty()) {
        ASSERT_TRUE(disk.WaitEntered(1));
      }
    }
    disk.Release();
    writer->Flush();
    if (c.expected) {
      EXPECT_EQ(OnDisk(path), State(c.expected));
    } else {
      EXPECT_FALSE(Exists(path));
    }
  }
}

TEST(RestorePointWriterTest, AnExclusiveDeleteWaitsForTheRunningWriteAndDropsTheWaitingOne) {
  HeldWriter held;
  auto& [dir, path, disk, writer] = held;
  writer->Post(State(1), path);
  ASSERT_TRUE(disk.WaitEntered(1));
  writer->Post(State(2), path);

  // The exit's delete, on another thread while the disk still holds the first write.
  auto exit = std::async(std::launch::async, [&] {
    size_t runningAtDelete = 1;
    writer->RunExclusive([&] {
      runningAtDelete = disk.Running();
      RestorePoint::Delete(path);
    });
    return runningAtDelete;
  });
  // Let the held write end only once the delete has dropped the waiting state.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !writer->StateWaits(); }))
      << "the delete left the waiting state";
  disk.Release();
  EXPECT_EQ(exit.get(), 0u) << "deleted while a write still ran";
  writer->Flush();
  EXPECT_FALSE(Exists(path)) << "an older state brought the file back";
  EXPECT_EQ(disk.Given(), std::vector<RestorePointList>{State(1)});
}

TEST(RestorePointWriterTest, AFullDiskIsReportedOnceUntilAWriteWorksAgain) {
  std::mutex lock;
  std::vector<std::wstring> errors;
  Platform::SetLogSink([&](int level, const std::wstring& text) {
    std::lock_guard guard(lock);
    if (level == Platform::kLogError) errors.push_back(text);
  });
  const std::vector<bool> results = {false, false, true, false, false};
  size_t next = 0;
  {
    RestorePointWriter writer;
    writer.SetFileWriter([&](const RestorePointList&, const std::wstring&) {
      return results.at(next++);
    });
    for (size_t i = 0; i < results.size(); ++i) {
      writer.Post(State(1), L"/full/RestorePoint.xml");
      writer.Flush();
    }
  }
  Platform::SetLogSink(nullptr);
  std::lock_guard guard(lock);
  EXPECT_EQ(next, results.size());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0],
            L"The restore point could not be written to /full/RestorePoint.xml (is the disk full?).");
}

}  // namespace
