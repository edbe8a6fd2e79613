/*
 * Collects account edits on working copies and replays them against the backend when Apply runs.
 * Add, Edit, Delete and MergeImported only record an edit state on a copy, and Apply picks the
 * backend call from that state alone. Reload replaces the whole map, so pointers taken from an
 * earlier Visible then refer to copies the model no longer holds.
 */
#include "console/shell/AccountsModel.h"

#include <algorithm>

#include "common/AppSettings.h"
#include "common/SettingsMisc.h"
#include "common/SettingsStore.h"

namespace QN {

void AccountsModel::Reload() { working_ = backend_.CloneConnections(); }

std::vector<ConnectionPtr> AccountsModel::Visible() const {
  std::vector<ConnectionPtr> shown;
  for (const auto& [guid, copy] : working_)
    if (!copy->IsPendingRemoval() && copy->GetEditState() != kEditDeleted) shown.push_back(copy);
  return shown;
}

ConnectionPtr AccountsModel::Add(const AccountInfo& account) {
  ConnectionPtr connection = backend_.CreateConnection(account);
  if (!connection) return nullptr;
  connection->SetEditState(kEditAdded);
  working_[connection->GetGuid()] = connection;
  return connection;
}

bool AccountsModel::Edit(const ConnectionPtr& copy, const AccountInfo& edited,
                         const std::function<bool()>& confirmReconnect) {
  const AccountInfo old = copy->GetAccount();
  const int32_t oldState = copy->GetEditState();
  // The account changes before the question is asked, so a refusal has to put back both the
  // account and the state saved above.
  copy->SetAccount(edited);
  // An added copy stays added, and one that already needs a new login keeps needing it.
  if (oldState == kEditUnchanged) copy->SetEditState(kEditChanged);
  // Renaming a logged-in account while keeping its address and user leaves this false: nothing is
  // asked, and an unchanged copy ends as kEditChanged.
  const bool newLogin = copy->GetStatus() != kStatusOffline &&
                        (old.GetUrl() != edited.GetUrl() || old.GetUser() != edited.GetUser());
  if (newLogin) {
    // An empty function counts as consent.
    if (confirmReconnect && !confirmReconnect()) {
      copy->SetAccount(old);
      copy->SetEditState(oldState);
      return false;
    }
    if (copy->GetEditState() != kEditAdded) copy->SetEditState(kEditChangedRelogin);
  }
  return true;
}

void AccountsModel::Delete(const ConnectionPtr& copy) {
  // The backend has not been given an added copy, so Apply would have nothing to remove for it.
  if (copy->GetEditState() == kEditAdded) working_.erase(copy->GetGuid());
  else copy->SetEditState(kEditDeleted);
}

int AccountsModel::MergeImported(const ConnectionMap& imported) {
  ConnectionMap fresh;
  for (const auto& [guid, connection] : imported) {
    ConnectionPtr entry = connection;
    // Would overwrite the copy of that account (and its pending edit), and the manager
    // refuses a GUID it holds.
    if (working_.contains(guid) || fresh.contains(guid)) {
      // The replacement carries the same account under its own GUID. If none can be made, that one
      // import is skipped and the others go on.
      entry = backend_.CreateConnection(connection->GetAccount());
      if (!entry) continue;
    }
    entry->SetEditState(kEditAdded);
    fresh[entry->GetGuid()] = entry;
  }
  int added = 0;
  ConnectionManager::MergeImportedConnections(working_, fresh, &added, nullptr);
  return added;
}

void AccountsModel::Apply() {
  for (const auto& [guid, copy] : working_) {
    switch (copy->GetEditState()) {
      case kEditAdded: backend_.AddConnection(copy); break;
      case kEditChanged: backend_.UpdateConnectionAccount(guid, *copy, false); break;
      case kEditChangedRelogin: backend_.UpdateConnectionAccount(guid, *copy, true); break;
      case kEditDeleted: backend_.RemoveConnection(guid); break;
      default: break;
    }
  }
  backend_.SaveConnections();
  // Runs after the loop because it replaces the map being walked. The fresh copies start
  // unchanged, so a second Apply does not add or remove the same accounts again.
  Reload();

  const std::vector<ConnectionPtr> live = backend_.GetConnections();
  AppSettings& settings = GetAppSettings();
  // Held from here to the end, since `tray` refers straight into the settings and is both read and
  // written.
  Telvar::SettingsCategoryLock lock(settings.misc.get());
  std::wstring& tray = settings.misc->TRAYICONACCOUNT;
  const bool present = std::any_of(live.begin(), live.end(), [&](const ConnectionPtr& c) {
    return c->GetGuid() == tray;
  });
  // Deleting the tray's account moves the setting to the first live one; with no accounts left it
  // becomes empty.
  if (!present) tray = live.empty() ? std::wstring() : live.front()->GetGuid();
}

int AccountsModel::CompareByName(const Connection* first, const Connection* second) {
  if (!first || !second) return 0;
  const std::wstring a = first->GetAccountName(), b = second->GetAccountName();
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace QN
