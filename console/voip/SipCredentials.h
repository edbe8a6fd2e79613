// The phone's one SIP account, the "Standard" account, and its file "voip_accounts.xml" in the
// console's application-data folder. The password is kept protected with the user's secret
// protection; the file is owner-only.
#pragma once

#include <string>

namespace QN {

class SipCredentials {
 public:
  std::wstring Name;    // SIP user name, the user part of the account id
  std::wstring Auth;    // digest authentication name; empty: Name is used
  std::wstring Pass;
  std::wstring Domain;  // SIP domain, also the registrar

  // Writes the record to the file; false when it could not be written whole (the old file then
  // stays as it was) or the password could not be protected (nothing is written).
  bool Save() const;
  // Reads the file into the record; true when "Standard" was found and the record is complete.
  // Elements that are missing leave their fields as they were; a password that cannot be
  // unprotected reads as empty.
  bool Load();
  bool IsIncomplete() const { return Name.empty() || Pass.empty() || Domain.empty(); }

  static std::wstring FilePath();
};

}  // namespace QN
