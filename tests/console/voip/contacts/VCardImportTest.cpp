// The address-book file reader on small vCard texts: the cards, their fields, the number types
// and clean-up, the contact identity, and the reports of a read.
#include "console/voip/OutlookContacts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Crypto.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"

namespace {

using OutlookContacts::ContactItem;
using OutlookContacts::ParseCards;

// Feeds vCard text to the address-book reader and compares what comes out at each stage.
// ParseCards turns text into ContactItem records, AddressTypeOf and CleanNumber judge a single
// number, and ContactFromItem reduces a record to a contact that can be stored. The last tests run
// ReadContacts on real files in a temporary folder, with a listener that notes the cards and
// errors it is given. Expected contact ids are worked out apart from the reader, as the upper-case
// hex MD5 of a UTF-8 source string.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::wstring ExpectedId(const std::string& source) {
  return Platform::Utf8ToWide(Upper(Platform::Md5Hex(source)));
}

TEST(VCardCards, FieldsOfVersionThreeAndFourCards) {
  // One text mixes CRLF and bare LF line ends as well as versions 3.0 and 4.0, so a single pass
  // has to cope with both. The "item1." in front of the second TEL must not hide the property.
  const std::vector<ContactItem> cards = ParseCards(
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "N:Sørensen;Åse;;Dr.;\r\n"
      "FN:Dr. Åse Sørensen\r\n"
      "ORG:Nordlys AS;Support\r\n"
      "UID:urn:uuid:1234\r\n"
      "TEL;TYPE=WORK,VOICE:+47 (22) 12-34 56\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\n"
      "VERSION:4.0\n"
      "N:Smith;John;;;\n"
      "ORG:Smith\\, Jones \\; Partners;Sales\n"
      "item1.TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+1-555-0100;ext=12\n"
      "END:VCARD\n");
  // ASSERT rather than EXPECT, because the lines below index into the vector and would read past
  // its end on a shorter result.
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].error, 0);
  EXPECT_EQ(cards[0].fullName, L"Dr. \u00c5se S\u00f8rensen");
  // Only the first part of ORG is kept: "Nordlys AS;Support" loses its department.
  EXPECT_EQ(cards[0].organization, L"Nordlys AS");
  EXPECT_EQ(cards[0].uid, L"urn:uuid:1234");
  ASSERT_EQ(cards[0].telephones.size(), 1u);
  // The parsed value stays as written; brackets, blanks and dashes go only when a contact is made
  // from it.
  EXPECT_EQ(cards[0].telephones[0].value, L"+47 (22) 12-34 56");
  EXPECT_EQ(cards[0].telephones[0].types, (std::vector<std::wstring>{L"WORK", L"VOICE"}));

  EXPECT_EQ(cards[1].fullName, L"");
  // N lists the family name first, so "Smith;John;;;" is turned round, and its empty parts leave
  // no stray blanks.
  EXPECT_EQ(cards[1].structuredName, L"John Smith");
  EXPECT_EQ(cards[1].organization, L"Smith, Jones ; Partners") << "escaped separators are text";
  ASSERT_EQ(cards[1].telephones.size(), 1u);
  // The quoted list is split at its comma and upper-cased, and PREF=1 counts as one more type
  // after them.
  EXPECT_EQ(cards[1].telephones[0].types, (std::vector<std::wstring>{L"CELL", L"VOICE", L"PREF"}));

  QN::VoIPContact contact;
  ASSERT_TRUE(OutlookContacts::ContactFromItem(cards[1], contact));
  EXPECT_EQ(contact.name, L"John Smith") << "N stands in for a missing FN";
  // CELL decides the type. The value tel:+1-555-0100;ext=12 loses its scheme, its extension and
  // its dashes, which leaves +15550100.
  EXPECT_EQ(contact.numbers,
            (std::vector<QN::VoIPContactNumber>{{QN::kVoIPAddressMobile, L"+15550100"}}));
}

TEST(VCardCards, FoldedLinesAndEscapesAreUndone) {
  const std::vector<ContactItem> cards = ParseCards(
      "BEGIN:VCARD\r\nVERSION:3.0\r\n"
      "FN:Maria Lo\r\n ng Name\r\n"
      "NOTE:first\\nsecond\r\n"
      "ORG:Line\\none\\, and two\r\n"
      "TEL;TYPE=HOME:0 30\r\n\t12 34\r\n"
      "END:VCARD\r\n");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].fullName, L"Maria Long Name");
  EXPECT_EQ(cards[0].organization, L"Line\none, and two");
  ASSERT_EQ(cards[0].telephones.size(), 1u);
  // Unfolding removes the line break and the one blank or tab after it, with nothing put in
  // between: "0 30" and "12 34" join to "0 3012 34".
  EXPECT_EQ(cards[0].telephones[0].value, L"0 3012 34");
}

TEST(VCardCards, BrokenCardsAreMarkedAndTheOthersKept) {
  // The third card has no END line. The next BEGIN ends it as malformed and opens a new card, so
  // "Good Two" is not swallowed; the last card is ended by the end of the text.
  const std::vector<ContactItem> cards = ParseCards(
      "some text before\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:Good One\nTEL:1\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:No colon\nthis line has none\nTEL:2\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:Never ended\nTEL:3\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:Good Two\nTEL:4\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Cut off at the end\n");
  ASSERT_EQ(cards.size(), 5u);
  const int expected[] = {0, OutlookContacts::kErrorMalformedCard,
                          OutlookContacts::kErrorMalformedCard, 0,
                          OutlookContacts::kErrorMalformedCard};
  for (size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i].error, expected[i]) << i;
  EXPECT_EQ(cards[1].line, 7) << "the line the card starts on";
  EXPECT_EQ(cards[3].fullName, L"Good Two");
}

TEST(VCardCards, NoCardsInEmptyOrForeignText) {
  for (const char* text : {"", "\r\n\r\n", "name,phone\nAnn,123\n", "\xEF\xBB\xBF"})
    EXPECT_TRUE(ParseCards(text).empty()) << text;
}

TEST(VCardNumbers, TypesMapOntoTheAddressTypes) {
  using Types = std::vector<std::wstring>;
  // FAX overrides WORK or HOME even when listed after it, and TEXTPHONE overrides CELL. The last
  // two rows fix the outcome where two usable types meet.
  const std::pair<Types, int> cases[] = {
      {{L"WORK", L"VOICE"}, QN::kVoIPAddressWork},
      {{L"CELL"}, QN::kVoIPAddressMobile},
      {{L"HOME"}, QN::kVoIPAddressHome},
      {{L"CAR"}, QN::kVoIPAddressCar},
      {{L"WORK", L"FAX"}, QN::kVoIPAddressOther},
      {{L"HOME", L"FAX"}, QN::kVoIPAddressOther},
      {{L"PAGER"}, QN::kVoIPAddressOther},
      {{L"TEXTPHONE", L"CELL"}, QN::kVoIPAddressOther},
      {{L"ISDN"}, QN::kVoIPAddressOther},
      {{L"VOICE"}, QN::kVoIPAddressOther},
      {{L"PREF"}, QN::kVoIPAddressOther},
      {{}, QN::kVoIPAddressOther},
      {{L"WORK", L"CELL"}, QN::kVoIPAddressWork},
      {{L"CELL", L"HOME"}, QN::kVoIPAddressMobile},
  };
  for (const auto& [types, type] : cases) {
    std::wstring listed;
    for (const std::wstring& t : types) listed += t + L" ";
    EXPECT_EQ(OutlookContacts::AddressTypeOf(types), type) << Platform::WideToUtf8(listed);
  }
}

TEST(VCardNumbers, CleanUpAndTelUris) {
  // A value with nothing left to dial becomes an empty string, which is how ContactFromItem's
  // unusable numbers come about. The tel: scheme is matched in either case, while a sip: address
  // passes unchanged.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"+49 (30) 123-456", L"+4930123456"},
      {L"() - ( )", L""},
      {L"   ", L""},
      {L"tel:+1-555-0100", L"+15550100"},
      {L"TEL:+1-555-0100;ext=7", L"+15550100"},
      {L"tel:", L""},
      {L"030\t12 34", L"0301234"},
      {L"sip:ann@example.org", L"sip:ann@example.org"},
  };
  for (const auto& [value, number] : cases)
    EXPECT_EQ(OutlookContacts::CleanNumber(value), number) << Platform::WideToUtf8(value);
}

TEST(VCardIdentity, UidElseNameAndCompanyHashed) {
  ContactItem withUid;
  // The uid is hashed as it stands, prefix included; the name set beside it must not affect the
  // id.
  withUid.uid = L"urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1";
  withUid.fullName = L"Ann";
  EXPECT_EQ(OutlookContacts::ContactId(withUid),
            ExpectedId("urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1"));

  ContactItem withoutUid;
  withoutUid.fullName = L"Jürgen Weiß";
  withoutUid.organization = L"Acme";
  const std::wstring id = OutlookContacts::ContactId(withoutUid);
  // Without a uid the hashed text is the name, a line feed and the company. The expected side
  // spells out the UTF-8 bytes, C3 BC for ü and C3 9F for ß.
  EXPECT_EQ(id, ExpectedId("J\xC3\xBCrgen Wei\xC3\x9F\nAcme"));
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);

  withoutUid.organization = L"Other";
  EXPECT_NE(OutlookContacts::ContactId(withoutUid), id) << "the company is part of the identity";
}

TEST(VCardContacts, ACardWithoutUsableNumbersIsNotImportable) {
  ContactItem item;
  item.fullName = L"Ann";
  QN::VoIPContact contact;
  EXPECT_FALSE(OutlookContacts::ContactFromItem(item, contact)) << "no TEL at all";
  // Both entries exist but clean up to nothing, so the card counts as having no number.
  item.telephones = {{L"( ) -", {L"WORK"}}, {L"tel:", {}}};
  EXPECT_FALSE(OutlookContacts::ContactFromItem(item, contact)) << "nothing left after clean-up";
  // One usable number is enough. The two empty ones are dropped from the contact rather than kept
  // as blanks.
  item.telephones.push_back({L"0800 1", {L"HOME"}});
  ASSERT_TRUE(OutlookContacts::ContactFromItem(item, contact));
  EXPECT_EQ(contact.numbers,
            (std::vector<QN::VoIPContactNumber>{{QN::kVoIPAddressHome, L"08001"}}));
  EXPECT_TRUE(contact.groupId.empty());
}

// What a read hands its listener.
class RecordingListener : public OutlookContacts::IEventListener {
 public:
  // Returns the card's own error, 0 for a good card, after noting the name, so broken cards are
  // recorded too.
  int OnContact(const ContactItem& item) override {
    names.push_back(item.fullName);
    return item.error;
  }
  void OnError(const OutlookContacts::Error& error) override { errors.push_back(error.code); }
  std::vector<std::wstring> names;
  std::vector<int> errors;
};

TEST(VCardRead, EveryCardIsHandedOverAndFailuresReportedOnceAtTheEnd) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"contacts.vcf");
  ASSERT_TRUE(Platform::WriteFileAtomically(
      path,
      "BEGIN:VCARD\nFN:One\nTEL:1\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Broken\nno colon\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Also broken\nno colon\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Three\nEND:VCARD\n"));
  RecordingListener listener;
  // The result counts the cards handed over, broken ones included: two good and two malformed make
  // 4. "Three" has no TEL line and is still no error at this stage.
  EXPECT_EQ(OutlookContacts::ReadContacts(&listener, path), 4);
  EXPECT_EQ(listener.names,
            (std::vector<std::wstring>{L"One", L"Broken", L"Also broken", L"Three"}));
  EXPECT_EQ(listener.errors, std::vector<int>{OutlookContacts::kErrorMalformedCard});
}

TEST(VCardRead, AnEmptyFileGivesNothingAndAMissingOneAnError) {
  TestSupport::TempDir dir;
  const std::wstring empty = dir.File(L"empty.vcf");
  ASSERT_TRUE(Platform::WriteFileAtomically(empty, ""));
  RecordingListener listener;
  EXPECT_EQ(OutlookContacts::ReadContacts(&listener, empty), 0);
  EXPECT_TRUE(listener.errors.empty());

  // The same listener is used again, so the single error expected below also shows that the empty
  // file added none.
  EXPECT_EQ(OutlookContacts::ReadContacts(&listener, dir.File(L"missing.vcf")), 0);
  EXPECT_EQ(listener.errors, std::vector<int>{OutlookContacts::kErrorFileUnreadable});
  EXPECT_EQ(OutlookContacts::ReadContacts(nullptr, empty), 0);
}

}  // namespace
