// The registry of this host's browser windows; it also decides when the host ends: once the
// last entry leaves, the process quits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class BrowserClient;

class BrowserWindowManager {
 public:
  // Runs when a removal leaves the registry empty (the program quits its event loop there).
  void SetEmptyAction(std::function<void()> action);

  // Stores or replaces the entry. An empty client is a keep-alive entry: it holds the process
  // open without being a browser.
  void Add(uint32_t window, std::shared_ptr<BrowserClient> client);
  // Erases the entry if present; an empty registry afterwards runs the empty action, also when
  // the window was not there.
  void Remove(uint32_t window);
  // The client of a browser window; empty for an unknown window or a keep-alive entry.
  std::shared_ptr<BrowserClient> Find(uint32_t window) const;
  size_t Count() const;
  // Drops every entry without running the empty action (the program is ending).
  void Clear();

 private:
  mutable std::mutex lock_;
  std::map<uint32_t, std::shared_ptr<BrowserClient>> windows_;
  std::function<void()> onEmpty_;
};

// The host's one registry.
BrowserWindowManager& GlobalBrowserWindowManager();
