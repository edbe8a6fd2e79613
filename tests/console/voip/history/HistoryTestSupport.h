// The history tests' store fixture: the contact windows' fixture with calls, and a phone that
// records what the history window asks of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/voip/contacts/VoIPContactsDlg.h"
#include "console/voip/history/VoIPHistoryDlg.h"
#include "tests/console/voip/contacts/ContactsTestSupport.h"

namespace HistoryTest {

struct PhoneLog {
  std::vector<std::wstring> dialled;
  int pageCleared = 0;
  std::shared_ptr<QN::VoIPContactsDlg> contacts;
};

class RecordingPhone : public QN::IVoIPHistoryPhone {
 public:
  explicit RecordingPhone(PhoneLog& log) : log_(log) {}
  bool Dial(const std::wstring& number) override {
    log_.dialled.push_back(number);
    return true;
  }
  void ClearHistoryItems() override { ++log_.pageCleared; }
  std::shared_ptr<QN::VoIPContactsDlg> GetContactsDialog() override { return log_.contacts; }

 private:
  PhoneLog& log_;
};

class StoreFixture : public ContactsTest::StoreFixture {
 protected:
  // Stores a call `age` seconds before a fixed moment; calls come back newest first.
  QN::VoIPCallRecord AddCall(int type, const std::wstring& callerId, const std::wstring& uri,
                             int age = 0, int duration = 0, int code = 200) {
    QN::VoIPCallRecord call;
    call.time = kNow - age;
    call.type = type;
    call.callerId = callerId;
    call.uri = uri;
    call.duration = duration;
    call.xconnectCode = code;
    EXPECT_TRUE(store.AddCallHistory(call));
    return call;
  }
  std::vector<QN::VoIPCallRecord> StoredCalls() {
    std::vector<QN::VoIPCallRecord> calls;
    EXPECT_TRUE(store.GetCallHistory(&calls));
    return calls;
  }
  std::unique_ptr<QN::IVoIPHistoryPhone> Phone() { return std::make_unique<RecordingPhone>(phone); }

  static constexpr int64_t kNow = 1797000000;
  PhoneLog phone;
};

}  // namespace HistoryTest
