/*
 * Keeps staff pictures as files in one folder and maps each staff id to its file. Pictures come in
 * as Base64 through StoreAvatars or from a user's file through ReadOwnAvatar, and both end in
 * WriteAvatar, which writes a new file, switches the map entry and removes the old file.
 * GetAvatarPath answers from the map, or with a bundled picture for an unknown id. The map and the
 * process-wide chooser have separate locks, neither held during file work.
 */
#include "console/connection/AvatarCache.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"

namespace QN {
namespace {

std::mutex chooserLock;
AvatarChooser chooser;

// The picture type names the file's extension; the server sends it, so anything but a short
// word (a path, dots) is not taken as part of a file name.
std::wstring SafeExtension(const std::wstring& type) {
  // "png" passes; an empty type, "../x" or a word of nine letters becomes "img". The ASCII test is
  // needed because iswalnum may accept other letters, depending on the locale.
  const bool plain = !type.empty() && type.size() <= 8 &&
                     std::all_of(type.begin(), type.end(),
                                 [](wchar_t c) { return c < 0x80 && std::iswalnum(c); });
  return plain ? type : std::wstring(L"img");
}

void RemoveFile(const std::wstring& path) {
  std::error_code error;
  // The error code keeps a failed removal from throwing; the result is ignored.
  std::filesystem::remove(Platform::WideToUtf8(path), error);
}

std::wstring ExtensionOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  const size_t dot = path.find_last_of(L'.');
  // A dot before the last slash belongs to a folder: "/a.b/pic" has no extension, "/a.b/pic.png"
  // has "png".
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

}  // namespace

void SetAvatarChooser(AvatarChooser newChooser) {
  std::lock_guard lock(chooserLock);
  chooser = std::move(newChooser);
}

std::wstring AvatarCache::Folder() {
  return PathJoin(GetAppDataPath(L"Telvar Desktop"), L"avatars");
}

void AvatarCache::StoreAvatars(const std::vector<AvatarInfo>& avatars) {
  for (const AvatarInfo& avatar : avatars) {
    const std::string bytes = Base64Decode(Platform::WideToUtf8(avatar.data));
    if (bytes.empty()) continue;  // nothing to show: the member keeps the picture it had
    // The new file first: should it fail, the member keeps the old one, which still exists.
    if (!WriteAvatar(avatar.staffId, bytes, avatar.type))
      DebugTrace(L"Failed to write and map avatar: Staff ID = %d\n", avatar.staffId);
  }
}

bool AvatarCache::WriteAvatar(int32_t staffId, const std::string& bytes, const std::wstring& type) {
  const std::wstring folder = Folder();
  CreateFolderTree(folder);
  const std::wstring path =
      PathJoin(folder, NewGuidString(1) + L"." + SafeExtension(type));
  if (!WriteFileBinary(path, bytes.data(), bytes.size())) return false;
  std::wstring replaced;
  {
    std::lock_guard lock(lock_);
    std::wstring& entry = files_[staffId];
    // A new staff id starts with an empty entry, so replaced stays empty and nothing is removed
    // below.
    replaced.swap(entry);
    entry = path;
  }
  if (!replaced.empty()) RemoveFile(replaced);
  return true;
}

std::wstring AvatarCache::GetAvatarPath(int32_t staffId) const {
  {
    std::lock_guard lock(lock_);
    const auto found = files_.find(staffId);
    // The path is copied while the lock is held, since WriteAvatar may change the entry right
    // after.
    if (found != files_.end()) return found->second;
  }
  return PathJoin(PathJoin(PathJoin(GetProgramFolder(), L"resources"), L"avatars"), L"000.gif");
}

bool AvatarCache::ReadOwnAvatar(int32_t ownStaffId, AvatarRequest& request, std::wstring& path) {
  AvatarChooser choose;
  {
    std::lock_guard lock(chooserLock);
    // Copied so that the chooser, which may wait for the user, runs without the lock.
    choose = chooser;
  }
  std::wstring chosen;
  if (!choose || !choose(chosen)) return false;
  const std::optional<std::string> read = Platform::ReadWholeFile(chosen);
  if (!read) return false;
  const std::string& bytes = *read;
  const std::wstring extension = ExtensionOf(chosen);
  // The request is filled from the bytes just read, whether or not this cached copy could be
  // written.
  WriteAvatar(ownStaffId, bytes, extension);
  request.data = Base64Encode(bytes.data(), bytes.size());
  request.type = extension;
  path = chosen;
  return true;
}

bool CreateAvatarFolder() { return CreateFolderTree(AvatarCache::Folder()); }

void ClearAvatarFolder() {
  std::error_code error;
  // If the folder cannot be opened, the iterator equals the end and the loop does nothing.
  // Subfolders are left alone.
  for (const auto& entry :
       std::filesystem::directory_iterator(Platform::WideToUtf8(AvatarCache::Folder()), error)) {
    if (entry.is_regular_file(error)) std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace QN
