// The restore point: the open chats of every logged-in account, kept in "RestorePoint.xml" so
// that a console started again with "--restore" after an abnormal end takes them up again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/JobQueueThread.h"

namespace QN {

struct RestoreChatRecord {
  int32_t chatId = 0;
  std::wstring chatSessionId;
  std::wstring userName;  // the other staff member of a staff chat, else the visitor
  std::wstring visitorSessionId;
  std::wstring visitorEmail;
  int32_t staffId = 0;
  bool staffChat = false;
  bool observing = false;

  bool operator==(const RestoreChatRecord&) const = default;
};

struct RestoreConnectionRecord {
  std::wstring guid;  // the account's
  std::vector<RestoreChatRecord> chats;

  bool operator==(const RestoreConnectionRecord&) const = default;
};

using RestorePointList = std::vector<RestoreConnectionRecord>;

class RestorePoint {
 public:
  static constexpr const wchar_t* kFileName = L"RestorePoint.xml";
  // The file in the console's application-data folder.
  static std::wstring DefaultPath();

  // Replaces the file atomically: on failure (a full disk) the old file stays as it was, and
  // the answer is false.
  static bool Write(const RestorePointList& connections,
                    const std::wstring& path = DefaultPath());
  // True when the file was read and names at least one account.
  static bool Read(RestorePointList& connections, const std::wstring& path = DefaultPath());
  // A missing file is no error.
  static void Delete(const std::wstring& path = DefaultPath());
};

// Puts the restore point on disk on a thread of its own, so that whoever asks (the UI thread
// opening or closing a chat tab) never waits for the disk. Only the latest state asked for is
// kept: states asked for while a write runs replace one another, and the last one is written
// as soon as that write ends. A write that fails (a full disk) is logged once, and again only
// after a write has worked in between; the old file then stays as it was.
class RestorePointWriter {
 public:
  // Puts `connections` into the file at `path`; false when it could not.
  using FileWriter =
      std::function<bool(const RestorePointList& connections, const std::wstring& path)>;

  RestorePointWriter();
  // Writes what is still wanted, then stops the thread.
  ~RestorePointWriter();
  RestorePointWriter(const RestorePointWriter&) = delete;
  RestorePointWriter& operator=(const RestorePointWriter&) = delete;

  // What writes the file; nullptr puts back the default, RestorePoint::Write.
  void SetFileWriter(FileWriter writer);
  // Asks for `connections` to be the file's content and returns at once; an empty list asks
  // for the file to go. Replaces a state that waits.
  void Post(RestorePointList connections, std::wstring path);
  // Drops the state that waits, waits for a write that runs, and runs `action` while no write
  // can start: what it leaves on disk (a deletion at exit) is not undone by an older state.
  void RunExclusive(const std::function<void()>& action);
  // Waits until every state asked for is on disk.
  void Flush();
  // Whether a state asked for still waits for its turn (one being written does not count).
  bool StateWaits();

 private:
  struct Wanted {
    RestorePointList connections;
    std::wstring path;
  };
  // The thread's job: writes the latest state until none waits.
  void WriteWanted();
  void Apply(const Wanted& wanted);

  FileWriter fileWriter_;
  std::mutex lock_;
  std::condition_variable idle_;
  std::optional<Wanted> wanted_;  // under lock_
  bool scheduled_ = false;        // a job is queued or runs; under lock_
  bool writing_ = false;          // the file is being written, lock_ released; under lock_
  bool failed_ = false;           // the last write failed; only the writing thread
  Telvar::JobQueueThread thread_;  // last: stopped before the rest goes
};

}  // namespace QN
