// The phone's address-book import: the cards of a vCard file (versions 3.0 and 4.0, UTF-8) the
// user chose, handed one by one to a listener, and the phone contact each card gives.
//
// A card's contact keeps the import's identity rules: its id is the MD5 of the card's UID (or,
// without one, of its name, a newline and its company) as 32 upper-case hex digits, so that
// importing the same file again finds the contacts stored the first time. Its numbers come from
// the card's TEL lines with their types mapped onto the phone's address types and cleaned of
// "(", ")", "-" and blanks; a card without any number is not importable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/voip/VoIPRecords.h"

namespace OutlookContacts {

// Error codes of a read.
inline constexpr int kErrorFileUnreadable = 1;  // the file could not be opened or read
inline constexpr int kErrorMalformedCard = 2;   // a card that could not be read

// One TEL line: its value as written (escapes decoded) and its types in upper case.
struct Telephone {
  std::wstring value;
  std::vector<std::wstring> types;
};

// One card as read from the file. A card that could not be read carries its error code and the
// line it started on; its fields are then incomplete.
struct ContactItem {
  std::wstring uid;
  std::wstring fullName;        // FN
  std::wstring structuredName;  // N, made readable ("Given Family")
  std::wstring organization;    // ORG's first part
  std::vector<Telephone> telephones;
  int error = 0;
  int line = 0;
};

struct Error {
  int code = 0;
  std::wstring path;
};

// The listener of a read, on the caller's thread.
class IEventListener {
 public:
  virtual ~IEventListener() = default;
  // One card; 0, or the error code of a card that could not be read.
  virtual int OnContact(const ContactItem& item) = 0;
  // The file could not be read, or (once, at the end) some of its cards could not.
  virtual void OnError(const Error& error) = 0;
};

// Reads the file and hands every card to the listener, in file order; after the last, when
// any card failed, OnError with the last failure's code. A file that cannot be read goes to
// OnError alone. The answer is the number of cards handed over, failed ones included; 0 without
// a listener.
int ReadContacts(IEventListener* listener, const std::wstring& path);

// The cards of a file's text.
std::vector<ContactItem> ParseCards(std::string_view text);

// The phone's type of a number with these TEL types.
int AddressTypeOf(const std::vector<std::wstring>& types);
// A TEL value as a number: "tel:" URIs read as their number, then "(", ")", "-" and blanks
// removed. Empty when nothing is left.
std::wstring CleanNumber(std::wstring_view value);
// The contact id of a card (32 upper-case hex digits).
std::wstring ContactId(const ContactItem& item);
// The contact a card gives: id, name, company and numbers (group left empty). False when the
// card has no number, so it cannot be imported.
bool ContactFromItem(const ContactItem& item, QN::VoIPContact& contact);

}  // namespace OutlookContacts
