/*
 * Keeps a mutex-guarded map from window id to browser client and runs one stored action when a
 * removal leaves the map empty. Remove and Clear let go of clients, and Remove runs the action,
 * only after the mutex is free: it is not recursive, so a destructor or callback that came back
 * into the registry would otherwise deadlock.
 */
#include "webpane/BrowserWindowManager.h"

void BrowserWindowManager::SetEmptyAction(std::function<void()> action) {
  std::lock_guard guard(lock_);
  onEmpty_ = std::move(action);
}

void BrowserWindowManager::Add(uint32_t window, std::shared_ptr<BrowserClient> client) {
  std::lock_guard guard(lock_);
  windows_[window] = std::move(client);
}

void BrowserWindowManager::Remove(uint32_t window) {
  std::function<void()> onEmpty;
  std::shared_ptr<BrowserClient> removed;  // released outside the lock
  {
    std::lock_guard guard(lock_);
    if (auto found = windows_.find(window); found != windows_.end()) {
      removed = std::move(found->second);
      windows_.erase(found);
    }
    if (windows_.empty()) onEmpty = onEmpty_;
  }
  if (onEmpty) onEmpty();
}

std::shared_ptr<BrowserClient> BrowserWindowManager::Find(uint32_t window) const {
  std::lock_guard guard(lock_);
  auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : found->second;
}

size_t BrowserWindowManager::Count() const {
  std::lock_guard guard(lock_);
  return windows_.size();
}

void BrowserWindowManager::Clear() {
  // Locals are destroyed in reverse order, so the guard below unlocks before this map releases its
  // clients.
  std::map<uint32_t, std::shared_ptr<BrowserClient>> dropped;  // released outside the lock
  std::lock_guard guard(lock_);
  dropped.swap(windows_);
}

BrowserWindowManager& GlobalBrowserWindowManager() {
  static BrowserWindowManager manager;
  return manager;
}
