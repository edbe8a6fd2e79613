// The call history window and the phone's call dialogs fit their texts at the 9-point and the
// 11-point UI font, with the texts of the default language pack; the history window holds calls
// of all three types.
#include <QTreeWidget>

#include "console/voip/DataStore.h"
#include "console/voip/history/VoIPAddToContactsDlg.h"
#include "console/voip/history/VoIPCallPropsDlg.h"
#include "console/voip/history/VoIPHistoryDlg.h"
#include "console/voip/history/VoIPTransCallDlg.h"
#include "tests/support/FitCheck.h"

namespace {

// Builds the call history window and the three call dialogs with lifelike data and hands each to
// the fit check through a function that makes it. StoreOwner opens the data store and fills it
// only if it holds no calls, so building several windows does not pile up rows. It stands first
// among the base classes, so the store is open before the window receives its address and is
// closed only after the window is gone.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

// Satisfies the history window's need for a phone without doing anything, as the window is only
// shown here.
class NoPhone : public QN::IVoIPHistoryPhone {
 public:
  bool Dial(const std::wstring&) override { return false; }
  void ClearHistoryItems() override {}
  std::shared_ptr<QN::VoIPContactsDlg> GetContactsDialog() override { return nullptr; }
};

// A store with a few calls and contacts, filled once per program.
struct StoreOwner {
  StoreOwner() {
    EXPECT_TRUE(store.Open());
    std::vector<QN::VoIPCallRecord> calls;
    store.GetCallHistory(&calls);
    if (!calls.empty()) return;
    const int64_t now = 1797000000;
    // Counted back from a fixed moment, not from the clock. The durations run up to 90061 seconds,
    // 25:01:01, to include a call longer than a day.
    const QN::VoIPCallRecord history[] = {
        {now - 86400 * 3, L"Maria Lopez", L"4930123456", 754, 200, 0, true},
        {now - 86400 * 2, L"+44 20 7946 0018", L"442079460018", 0, 487, 2, false},
        {now - 86400, L"Support line", L"support", 3725, 200, 1, false},
        {now - 7200, L"Anna Berg", L"46812345678", 95, 200, 1, true},
        {now - 3600, L"+1 555 0100", L"15550100", 0, 486, 2, false},
        {now - 60, L"Jan Kowalski", L"48221234567", 90061, 200, 0, true},
    };
    for (const QN::VoIPCallRecord& call : history) EXPECT_TRUE(store.AddCallHistory(call));
    QN::VoIPContactGroup group;
    group.name = L"Customers";
    EXPECT_TRUE(store.AddContactGroup(group));
    for (const wchar_t* name : {L"Maria Lopez", L"Anna Berg", L"Jan Kowalski"}) {
      QN::VoIPContact contact;
      // Uses the group's id after AddContactGroup, so the group has to be stored before its
      // contacts.
      contact.groupId = group.id;
      contact.name = name;
      EXPECT_TRUE(store.AddContact(contact));
    }
  }
  ~StoreOwner() { store.Close(); }
  QN::DataStore store;
};

struct HistoryWindow : StoreOwner, QN::VoIPHistoryDlg {
  HistoryWindow() : QN::VoIPHistoryDlg(std::make_unique<NoPhone>(), &store) {
    Show(nullptr, kAllCalls);
    // Selects the second row, so that the window is checked with a selected call.
    List()->setCurrentItem(List()->topLevelItem(1));
  }
};

struct AddToContactsDialog : StoreOwner, QN::VoIPAddToContactsDlg {
  AddToContactsDialog() : QN::VoIPAddToContactsDlg(nullptr, &store) { Prepare(L"442079460018"); }
};

std::unique_ptr<QWidget> CallPropertiesDialog() {
  auto dialog = std::make_unique<QN::VoIPCallPropsDlg>();
  dialog->Prepare({1797000000, L"+1 555 0100", L"15550100", 0, 486, 2, false});
  return dialog;
}

}  // namespace

TELVAR_FIT_CHECK(PhoneHistoryWindow, [] { return std::make_unique<HistoryWindow>(); })
TELVAR_FIT_CHECK(PhoneAddToContactsDialog, [] { return std::make_unique<AddToContactsDialog>(); })
TELVAR_FIT_CHECK(PhoneCallPropertiesDialog, CallPropertiesDialog)
TELVAR_FIT_CHECK(PhoneTransferDialog, [] { return std::make_unique<QN::VoIPTransCallDlg>(); })
