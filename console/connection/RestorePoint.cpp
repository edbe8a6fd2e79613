/*
 * Turns the list of accounts and their open chats into an XML file and back, and moves the writing
 * onto one background thread. Post leaves the latest state in a single slot, WriteWanted empties
 * that slot until nothing is left, and Apply writes the file or, for an empty list, deletes it.
 * The slot and the two progress flags are shared under one lock, which is released during disk
 * work so that callers do not wait for it. Flush and RunExclusive wait on the same condition for
 * that work to end.
 */
#include "console/connection/RestorePoint.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/XmlHelpers.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

namespace QN {

std::wstring RestorePoint::DefaultPath() {
  return PathJoin(GetAppDataPath(L"Telvar Desktop"), kFileName);
}

bool RestorePoint::Write(const RestorePointList& connections, const std::wstring& path) {
  XmlDocument xml;
  XmlAddElemText(xml, L"Root", L"");
  xml.EnterElement();
  for (const RestoreConnectionRecord& connection : connections) {
    XmlAddElemText(xml, L"Connection", L"");
    // On a Connection element this attribute holds the account's GUID, on a Chat element the
    // chat's number; Read depends on the same names.
    XmlSetAttrib(xml, L"ChatID", connection.guid);
    for (const RestoreChatRecord& chat : connection.chats) {
      XmlAddChildText(xml, L"Chat", L"");
      XmlSetChildAttribInt(xml, L"ChatID", chat.chatId);
      XmlSetChildAttrib(xml, L"ChatSID", chat.chatSessionId);
      XmlSetChildAttrib(xml, L"UserName", chat.userName);
      XmlSetChildAttrib(xml, L"VisSID", chat.visitorSessionId);
      XmlSetChildAttrib(xml, L"VisEmail", chat.visitorEmail);
      XmlSetChildAttribInt(xml, L"StaffID", chat.staffId);
      XmlSetChildAttribBool(xml, L"StaffChat", chat.staffChat);
      XmlSetChildAttribBool(xml, L"Observing", chat.observing);
    }
  }
  CreateFolderTree(GetAppDataPath(L"Telvar Desktop"));
  // Visitors' names and addresses: readable by the owner only.
  return xml.SaveFile(path, 0600);
}

bool RestorePoint::Read(RestorePointList& connections, const std::wstring& path) {
  // Cleared first, so a failed read leaves the caller an empty list, not its old content.
  connections.clear();
  XmlDocument xml;
  if (!xml.LoadFile(path)) return false;
  if (!xml.FindElement(L"Root")) return false;
  xml.EnterElement();
  while (xml.FindElement(L"Connection")) {
    RestoreConnectionRecord connection;
    connection.guid = xml.GetAttribute(L"ChatID");
    while (xml.FindChildElement(L"Chat")) {
      RestoreChatRecord chat;
      chat.chatId = XmlGetChildAttribInt(xml, L"ChatID");
      chat.chatSessionId = xml.GetChildAttribute(L"ChatSID");
      chat.userName = xml.GetChildAttribute(L"UserName");
      chat.visitorSessionId = xml.GetChildAttribute(L"VisSID");
      chat.visitorEmail = xml.GetChildAttribute(L"VisEmail");
      chat.staffId = XmlGetChildAttribInt(xml, L"StaffID");
      chat.staffChat = XmlGetChildAttribBool(xml, L"StaffChat");
      chat.observing = XmlGetChildAttribBool(xml, L"Observing");
      connection.chats.push_back(std::move(chat));
    }
    connections.push_back(std::move(connection));
  }
  return !connections.empty();
}

void RestorePoint::Delete(const std::wstring& path) {
  std::error_code error;
  // The error_code form reports failure without throwing, and the result is dropped.
  std::filesystem::remove(Platform::WideToUtf8(path), error);
}

// The writer thread

RestorePointWriter::RestorePointWriter() : fileWriter_(&RestorePoint::Write) { thread_.Start(); }

RestorePointWriter::~RestorePointWriter() {
  Flush();
  thread_.Stop(Platform::kInfinite);
}

void RestorePointWriter::SetFileWriter(FileWriter writer) {
  std::lock_guard lock(lock_);
  fileWriter_ = writer ? std::move(writer) : FileWriter(&RestorePoint::Write);
}

void RestorePointWriter::Post(RestorePointList connections, std::wstring path) {
  {
    std::lock_guard lock(lock_);
    wanted_ = Wanted{std::move(connections), std::move(path)};
    // With A being written, B and then C posted, C overwrites B in the slot and is written next; B
    // never reaches the disk.
    if (scheduled_) return;  // the queued or running job takes it up
    scheduled_ = true;
    if (thread_.IsRunning() && thread_.Push([this] { WriteWanted(); })) return;
  }
  // No thread to hand it to: written here rather than lost, as the job would have.
  WriteWanted();
}

void RestorePointWriter::WriteWanted() {
  std::unique_lock lock(lock_);
  while (wanted_) {
    // Moved out before the unlock, so a Post during the write fills an empty slot and this one
    // stays untouched.
    const Wanted wanted = std::move(*wanted_);
    wanted_.reset();
    writing_ = true;
    lock.unlock();
    Apply(wanted);
    lock.lock();
    writing_ = false;
    idle_.notify_all();
  }
  // Cleared under the same lock that found the slot empty: a later Post sees false and queues a
  // new job, so no state is stranded.
  scheduled_ = false;
  idle_.notify_all();
}

void RestorePointWriter::Apply(const Wanted& wanted) {
  if (wanted.connections.empty()) {
    RestorePoint::Delete(wanted.path);
    return;
  }
  FileWriter writer;
  {
    // Copied under the lock and called outside it, so the writer can be replaced while a slow
    // write runs.
    std::lock_guard lock(lock_);
    writer = fileWriter_;
  }
  const bool written = writer(wanted.connections, wanted.path);
  // A disk that stays full fails every write: the user hears of it once, and again only after
  // a write has worked in between.
  if (!written && !failed_)
    Log(Platform::kLogError, L"The restore point could not be written to %s (is the disk full?).",
        wanted.path);
  failed_ = !written;
}

void RestorePointWriter::RunExclusive(const std::function<void()>& action) {
  std::unique_lock lock(lock_);
  wanted_.reset();
  idle_.wait(lock, [this] { return !writing_; });
  // Runs with the lock held, so the action must not call this writer's methods: they would block
  // on the same mutex.
  action();
}

bool RestorePointWriter::StateWaits() {
  std::lock_guard lock(lock_);
  return wanted_.has_value();
}

void RestorePointWriter::Flush() {
  std::unique_lock lock(lock_);
  // The flag stays set from Post until the job has found nothing more to write, so this also
  // covers a write in progress.
  idle_.wait(lock, [this] { return !scheduled_ && !wanted_; });
}

}  // namespace QN
