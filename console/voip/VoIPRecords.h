// The records of the phone's data store: calls of the history, contact groups, contacts with
// their numbers, and the dialler's suggestions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QN {

// Types of a contact's number. Numbers of every type but VoIP are stored without "(", ")", "-"
// and blanks; a VoIP number is a SIP address or user name and is kept as typed.
inline constexpr int kVoIPAddressWork = 0;
inline constexpr int kVoIPAddressMobile = 1;
inline constexpr int kVoIPAddressHome = 2;
inline constexpr int kVoIPAddressCar = 3;
inline constexpr int kVoIPAddressVoIP = 4;
inline constexpr int kVoIPAddressOther = 5;

// The type a new call record carries until the phone gives it its own.
inline constexpr int kVoIPCallTypeNew = 4;

// One call of the history. The store moves type, duration and xconnectCode unchanged; their
// meaning is the phone's.
struct VoIPCallRecord {
  int64_t time = 0;  // seconds since 1970-01-01 UTC
  std::wstring callerId;
  std::wstring uri;  // the number that is called back
  int duration = 0;  // seconds
  int xconnectCode = 0;
  int type = kVoIPCallTypeNew;
  bool foundContact = false;

  bool operator==(const VoIPCallRecord&) const = default;
};

struct VoIPContactGroup {
  std::wstring id;
  std::wstring name;

  bool operator==(const VoIPContactGroup&) const = default;
};

struct VoIPContactNumber {
  int type = kVoIPAddressWork;
  std::wstring number;

  bool operator==(const VoIPContactNumber&) const = default;
};

struct VoIPContact {
  std::wstring id;
  std::wstring groupId;
  std::wstring name;
  std::wstring company;
  std::vector<VoIPContactNumber> numbers;

  bool operator==(const VoIPContact&) const = default;
};

// One suggestion of the dialler: a contact's number or a number from the call history.
struct VoIPAutoCompleteItem {
  std::wstring name;
  std::wstring number;
  std::wstring typeText;  // the address type's text, or the text for a recent call

  bool operator==(const VoIPAutoCompleteItem&) const = default;
};

// The language text of an address type; any unknown type reads as "other".
std::wstring GetAddressTypeText(int type);

}  // namespace QN
