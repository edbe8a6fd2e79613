// The staff avatars of one account, kept as files in the avatars folder of the application
// data: one file per staff member, replaced whenever the server sends a new picture.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "console/connection/LoginInfo.h"

namespace QN {

// The own picture as the avatar request sends it.
struct AvatarRequest {
  std::wstring data;  // Base64 of the file's bytes
  std::wstring type;  // the file's extension, empty when it has none
};

// Lets the user pick a picture file; true with `path` set when one was chosen. The
// application installs its chooser dialog.
using AvatarChooser = std::function<bool(std::wstring& path)>;
void SetAvatarChooser(AvatarChooser chooser);

class AvatarCache {
 public:
  // "avatars" in the application-data folder.
  static std::wstring Folder();

  AvatarCache() = default;
  AvatarCache(const AvatarCache&) = delete;
  AvatarCache& operator=(const AvatarCache&) = delete;

  // Replaces each listed member's file with the picture sent; a picture that cannot be written
  // only gives a trace.
  void StoreAvatars(const std::vector<AvatarInfo>& avatars);
  bool WriteAvatar(int32_t staffId, const std::string& bytes, const std::wstring& type);
  // The member's file, else the stock "000.gif".
  std::wstring GetAvatarPath(int32_t staffId) const;
  // Lets the user choose the own picture, keeps a copy for `ownStaffId` and fills the request;
  // false when cancelled or the file cannot be read.
  bool ReadOwnAvatar(int32_t ownStaffId, AvatarRequest& request, std::wstring& path);

 private:
  mutable std::mutex lock_;
  std::map<int32_t, std::wstring> files_;
};

// Creates the avatars folder; empties it (the cache never outlives a run).
bool CreateAvatarFolder();
void ClearAvatarFolder();

}  // namespace QN
