// The accounts page's working copies apart from its widgets: edit states, the hand-over to the
// connection manager on Apply, the tray icon's account and the list's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/AppSettings.h"
#include "common/SettingsMisc.h"
#include "common/SettingsStore.h"
#include "console/shell/AccountsModel.h"
#include "tests/console/shell/AccountsTestSupport.h"

namespace {

using QN::AccountsModel;
using TestSupport::MakeAccount;
using TestSupport::RecordingAccounts;

// Alpha's GUID sorts before Beta's. The tray cases below lean on that: falling back to the first
// remaining account gives Alpha while it exists and Beta once Alpha is deleted.
const std::wstring kAlpha = L"{10000000-0000-0000-0000-000000000000}";
const std::wstring kBeta = L"{20000000-0000-0000-0000-000000000000}";

// A reference into the process-wide settings, so a value written here outlives the scene that
// wrote it and has to be cleared by the test.
std::wstring& TrayAccount() { return QN::GetAppSettings().misc->TRAYICONACCOUNT; }

// Two live accounts: Alpha offline, Beta logged in.
struct Scene {
  // The model is constructed while the backend is still empty, so the working copies need this
  // Reload after the accounts have been added.
  Scene() {
    backend.AddLive(kAlpha, MakeAccount(L"Alpha", L"http://a.test/", L"ann"));
    backend.AddLive(kBeta, MakeAccount(L"Beta", L"http://b.test/", L"bob"), true);
    model.Reload();
  }
  QN::ConnectionPtr Copy(const std::wstring& guid) { return model.working().at(guid); }
  // Applies the change to a separate AccountInfo and leaves the working copy alone, so the model
  // still has the old values to compare with the new ones. The callback stands in for the
  // reconnect question: it counts how often it is asked and answers with confirm. The result is
  // false when the question was cancelled.
  bool Edit(const std::wstring& guid, const std::function<void(QN::AccountInfo&)>& change,
            bool confirm = true) {
    QN::AccountInfo account = Copy(guid)->GetAccount();
    change(account);
    return model.Edit(Copy(guid), account, [this, confirm] {
      ++questions;
      return confirm;
    });
  }
  // The manager's calls of Apply: the saved list comes last, the rest in GUID order (new
  // accounts have random GUIDs, so the cases compare them as a set).
  std::vector<std::wstring> ApplyCalls() {
    // Drops what earlier Applies recorded, so a second call in the same scene reports its own
    // calls alone.
    backend.calls.clear();
    model.Apply();
    std::vector<std::wstring> calls = backend.calls;
    EXPECT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), L"save");
    // With the save removed, an Apply that had nothing else to do compares equal to an empty list.
    calls.pop_back();
    std::sort(calls.begin(), calls.end());
    return calls;
  }

  // Declared before the model, which is built from it; members are constructed in declaration
  // order and destroyed in reverse, so the backend is there for the model's whole life.
  RecordingAccounts backend;
  AccountsModel model{backend};
  int questions = 0;
};

// A void function because ASSERT_EQ needs one; a failed read ends just this helper, not the case
// that called it.
void ImportFile(Scene& s, int expectedAdded) {
  QN::ConnectionMap imported;
  ASSERT_EQ(s.backend.ImportAccounts(0, imported), 1);
  EXPECT_EQ(s.model.MergeImported(imported), expectedAdded);
}

struct EditCase {
  const char* name;
  std::function<void(Scene&)> steps;
  std::vector<std::wstring> applied;  // sorted
  int questions;
};

TEST(AccountsModel, EditStatesTurnIntoTheManagersCalls) {
  const EditCase cases[] = {
      {"nothing changed", [](Scene&) {}, {}, 0},
      {"an added account", [](Scene& s) { s.model.Add(MakeAccount(L"Gamma", L"http://c/", L"cy")); },
       {L"add Gamma"}, 0},
      {"added, then deleted before Apply",
       [](Scene& s) {
         auto added = s.model.Add(MakeAccount(L"Gamma", L"http://c/", L"cy"));
         // The manager has not heard of this account yet, so the copy is dropped at once (three
         // back to two) and Apply makes neither an add nor a remove call.
         s.model.Delete(added);
         EXPECT_EQ(s.model.working().size(), 2u);
       },
       {}, 0},
      {"added, then edited with a new address: still added",
       [](Scene& s) {
         auto added = s.model.Add(MakeAccount(L"Gamma", L"http://c/", L"cy"));
         // A new address on an account that is not live yet must not turn the state into a change:
         // Apply would then update something the manager does not have, where an add is due.
         s.Edit(added->GetGuid(), [](auto& a) { a.SetUrl(L"http://c2/"); });
         EXPECT_EQ(added->GetEditState(), QN::kEditAdded);
       },
       {L"add Gamma"}, 0},
      {"an offline account's address changed: no question, no new login",
       [](Scene& s) { s.Edit(kAlpha, [](auto& a) { a.SetUrl(L"http://a2.test/"); }); },
       {L"update Alpha"}, 0},
      {"a logged-in account renamed, recoloured, new password: no question",
       [](Scene& s) {
         // Name, hue and password leave the running login alone, so three changes at once still
         // give one plain update and no question.
         s.Edit(kBeta, [](auto& a) {
           a.SetName(L"Beta 2");
           a.SetTabHue(4);
           a.SetPassword(L"new");
         });
       },
       {L"update Beta 2"}, 0},
      {"a logged-in account's address changed and confirmed",
       [](Scene& s) { s.Edit(kBeta, [](auto& a) { a.SetUrl(L"http://b2.test/"); }); },
       {L"relogin Beta"}, 1},
      {"a logged-in account's user changed, the question cancelled",
       [](Scene& s) {
         const QN::AccountInfo before = s.Copy(kBeta)->GetAccount();
         // Cancelling discards the whole change: Edit returns false, the old user stays and the
         // state is as it was.
         EXPECT_FALSE(s.Edit(kBeta, [](auto& a) { a.SetUser(L"other"); }, false));
         EXPECT_EQ(s.Copy(kBeta)->GetAccount().GetUser(), before.GetUser());
         EXPECT_EQ(s.Copy(kBeta)->GetEditState(), QN::kEditUnchanged);
       },
       {}, 1},
      {"cancelled after an earlier edit: the earlier edit stays",
       [](Scene& s) {
         s.Edit(kBeta, [](auto& a) { a.SetName(L"Beta 2"); });
         // The state goes back to what it was before this edit, which is changed and not
         // unchanged; otherwise Apply would lose the rename to Beta 2.
         s.Edit(kBeta, [](auto& a) { a.SetUser(L"other"); }, false);
         EXPECT_EQ(s.Copy(kBeta)->GetEditState(), QN::kEditChanged);
       },
       {L"update Beta 2"}, 1},
      {"needing a new login, then renamed again: the new login stays due",
       [](Scene& s) {
         s.Edit(kBeta, [](auto& a) { a.SetUrl(L"http://b2.test/"); });
         // A rename by itself would only mark the copy as changed. The state must not step down to
         // that, or the new address would be saved without a new login. The address no longer
         // differs from the working copy, so the question count stays at 1.
         s.Edit(kBeta, [](auto& a) { a.SetName(L"Beta 3"); });
         EXPECT_EQ(s.Copy(kBeta)->GetEditState(), QN::kEditChangedRelogin);
       },
       {L"relogin Beta 3"}, 1},
      {"an edited account deleted", [](Scene& s) {
         s.Edit(kAlpha, [](auto& a) { a.SetName(L"Alpha 2"); });
         // The recorded removal reads Alpha and not Alpha 2, because the pending rename never got
         // to the manager.
         s.model.Delete(s.Copy(kAlpha));
         EXPECT_EQ(s.model.Visible().size(), 1u);
       },
       {L"remove Alpha"}, 0},
      {"deleted, then imported again: not back",
       [](Scene& s) {
         s.model.Delete(s.Copy(kAlpha));
         // The GUID is a different one, so the account is recognised by its contents, and the copy
         // waiting to be deleted still counts as known.
         s.backend.toImport[L"{99999999-0000-0000-0000-000000000000}"] =
             MakeAccount(L"Alpha", L"http://a.test/", L"ann");
         ImportFile(s, 0);
         EXPECT_EQ(s.model.Visible().size(), 1u);
       },
       {L"remove Alpha"}, 0},
      {"an import of an earlier export of an account edited since",
       [](Scene& s) {
         s.Edit(kAlpha, [](auto& a) { a.SetName(L"Alpha 2"); });
         // The same GUID as the edited copy, but the old name, so it counts as a new account. The
         // copy under kAlpha keeps its edit and the import becomes a third entry under another
         // GUID.
         s.backend.toImport[kAlpha] = MakeAccount(L"Alpha", L"http://a.test/", L"ann");
         ImportFile(s, 1);
         EXPECT_EQ(s.Copy(kAlpha)->GetAccountName(), L"Alpha 2") << "the pending edit is kept";
         EXPECT_EQ(s.model.working().size(), 3u);
       },
       {L"add Alpha", L"update Alpha 2"}, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.steps(scene);
    EXPECT_EQ(scene.ApplyCalls(), c.applied);
    EXPECT_EQ(scene.questions, c.questions);
    // Apply leaves fresh copies, all unchanged, of exactly what the manager now has.
    EXPECT_EQ(scene.model.working().size(), scene.backend.live.size());
    for (const auto& [guid, copy] : scene.model.working())
      EXPECT_EQ(copy->GetEditState(), QN::kEditUnchanged);
    // This Apply still saves; ApplyCalls takes the save off, which leaves the empty list.
    EXPECT_EQ(scene.ApplyCalls(), std::vector<std::wstring>{}) << "a second Apply does nothing";
  }
}

TEST(AccountsModel, ApplyCallsTheManagerInGuidOrderThenSaves) {
  RecordingAccounts backend;
  const std::wstring guids[] = {L"{1}", L"{2}", L"{3}", L"{4}"};
  // All four are logged in, so a new address leads to a relogin, while a rename alone stays an
  // update.
  for (int i = 0; i < 4; ++i)
    backend.AddLive(guids[i], MakeAccount(L"N" + std::to_wstring(i), L"http://h/", L"u"), true);
  AccountsModel model(backend);
  model.Reload();
  auto edit = [&](const std::wstring& guid, bool newUrl) {
    QN::AccountInfo account = model.working().at(guid)->GetAccount();
    account.SetName(account.GetName() + L"x");
    if (newUrl) account.SetUrl(L"http://other/");
    model.Edit(model.working().at(guid), account, [] { return true; });
  };
  // The edits are made in the order {4}, {1}, {2}, but the calls come out as {1}, {2}, {4}.
  // Nothing touches {3}, so it gets no call.
  edit(guids[3], true);
  model.Delete(model.working().at(guids[0]));
  edit(guids[1], false);
  model.Apply();
  EXPECT_EQ(backend.calls,
            (std::vector<std::wstring>{L"remove N0", L"update N1x", L"relogin N3x", L"save"}));
}

TEST(AccountsModel, ApplyKeepsTheTrayAccountOnAnExistingConnection) {
  struct Case {
    const char* name;
    std::wstring trayBefore;
    bool deleteAlpha, deleteBeta;
    std::wstring trayAfter;
  };
  const Case cases[] = {
      {"pointing at a kept account", kBeta, false, false, kBeta},
      {"pointing at a deleted account", kAlpha, true, false, kBeta},
      {"pointing at nothing known", L"{gone}", false, false, kAlpha},
      {"empty", L"", false, false, kAlpha},
      {"every account deleted", kAlpha, true, true, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    TrayAccount() = c.trayBefore;
    if (c.deleteAlpha) scene.model.Delete(scene.Copy(kAlpha));
    if (c.deleteBeta) scene.model.Delete(scene.Copy(kBeta));
    scene.model.Apply();
    EXPECT_EQ(TrayAccount(), c.trayAfter);
  }
  // The setting is shared by the whole process; emptied here so that later tests don't start with
  // an account from this one.
  TrayAccount().clear();
}

TEST(AccountsModel, AnAccountThatCannotBeMadeIsNotAdded) {
  Scene scene;
  scene.backend.refuseCreate = true;
  EXPECT_EQ(scene.model.Add(MakeAccount(L"Gamma", L"http://c/", L"cy")), nullptr);
  EXPECT_EQ(scene.model.working().size(), 2u);
}

TEST(AccountsModel, ImportAddsOnlyNewAccountsAsAdded) {
  Scene scene;
  // Known by name, address and user, although its GUID belongs to no live account.
  scene.backend.toImport[L"{a}"] = MakeAccount(L"Alpha", L"http://a.test/", L"ann");  // known
  scene.backend.toImport[L"{c}"] = MakeAccount(L"Gamma", L"http://c/", L"cy", L"p1");
  QN::ConnectionMap imported;
  ASSERT_EQ(scene.backend.ImportAccounts(0, imported), 1);
  EXPECT_EQ(scene.model.MergeImported(imported), 1);
  // Stops the test before at() below, which would throw for a missing key.
  ASSERT_TRUE(scene.model.working().contains(L"{c}"));
  EXPECT_EQ(scene.model.working().at(L"{c}")->GetEditState(), QN::kEditAdded);
  EXPECT_FALSE(scene.model.working().contains(L"{a}"));
}

TEST(AccountsModel, ListOrderIsByNameByCharacterCode) {
  RecordingAccounts backend;
  auto zeta = backend.AddLive(L"{1}", MakeAccount(L"Zeta", L"http://z/", L"u"));
  auto alpha = backend.AddLive(L"{2}", MakeAccount(L"alpha", L"http://a/", L"u"));
  auto zeta2 = backend.AddLive(L"{3}", MakeAccount(L"Zeta", L"http://z2/", L"v"));
  // The capital Z has code 90 and the small a has 97, so Zeta comes first; an order that ignored
  // case would turn this round.
  EXPECT_LT(AccountsModel::CompareByName(zeta.get(), alpha.get()), 0);
  EXPECT_GT(AccountsModel::CompareByName(alpha.get(), zeta.get()), 0);
  // Address and user differ here, but the name alone decides, so the two compare as equal.
  EXPECT_EQ(AccountsModel::CompareByName(zeta.get(), zeta2.get()), 0);
  EXPECT_EQ(AccountsModel::CompareByName(nullptr, alpha.get()), 0);
  EXPECT_EQ(AccountsModel::CompareByName(zeta.get(), nullptr), 0);
}

}  // namespace
