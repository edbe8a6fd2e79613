// What a login tells the console about the server and the staff member: the session ids every
// later request sends, the server version and the account's lists and settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/connection/CannedCategory.h"

namespace QN {

struct ServerVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  std::wstring text;  // as received
};

struct DepartmentInfo {
  uint32_t id = 0;
  uint32_t parentId = 0;  // 0 for a top department
  bool assigned = false;
  std::wstring title;
  bool hasChildren = false;
  std::vector<DepartmentInfo> subDepartments;
};

struct IdTitle {
  uint32_t id = 0;
  std::wstring title;
};

struct FarolyServerConfig {
  std::wstring chatHost;
  int32_t chatPort = 0;
  std::wstring stunHost;
  int32_t stunPort = 0;
  std::wstring turnHost;
  uint16_t turnUdpPort = 0;
  uint16_t turnTcpPort = 0;
};

struct OwnStaffRecord {
  std::wstring fullName, email, greeting, mobileNumber;
};

// One avatar of an answer; the data is kept as received.
struct AvatarInfo {
  int32_t staffId = 0;
  std::wstring data;
  std::wstring type;
};

struct LoginInfo {
  int32_t state = 2;
  std::wstring sessionId;
  std::wstring reserved1, reserved2;
  std::wstring staffSessionId;
  ServerVersion serverVersion;
  std::wstring productName, companyName, reserved3;
  bool recordPhoneCalls = false;
  int32_t chatQueueType = 0;  // 0 round robin, 1 open queue
  std::vector<DepartmentInfo> departments;
  std::vector<IdTitle> staffGroups;
  std::vector<IdTitle> chatSkills;
  CannedCategory cannedResponses;
  bool canObserve = false;
  bool permission2 = false;
  uint64_t maxUploadSize = 0;
  std::wstring farolyVersion;
  std::vector<FarolyServerConfig> serverConfigs;
  OwnStaffRecord staff;

  void Reset();
};

// "major.minor.patch": false, `version` untouched, when the text is empty or has fewer than two
// dots. Each part is read as the decimal number at its start; a part without digits gives 0.
bool ParseServerVersion(std::wstring_view text, ServerVersion& version);

// Versions before 4.50 lack requests this console sends.
bool IsVersionSupported(const ServerVersion& version);

}  // namespace QN
