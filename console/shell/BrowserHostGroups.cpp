/*
 * Keeps process ids in a fixed array where zero marks a free slot. Add and Remove change a slot by
 * compare-and-exchange, so two threads cannot claim the same one, and KillAll only loads ids and
 * sends signals.
 */
#include "console/shell/BrowserHostGroups.h"

#include <signal.h>

#include <atomic>

namespace QN::BrowserHostGroups {

namespace {

// An atomic with a hidden lock could deadlock when a signal handler reads it.
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::atomic<pid_t> g_hosts[kCapacity];

}  // namespace

bool Add(pid_t pid) {
  if (pid <= 0) return false;
  for (auto& slot : g_hosts) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return true;
  }
  return false;
}

void Remove(pid_t pid) {
  if (pid <= 0) return;
  for (auto& slot : g_hosts) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

size_t Count() {
  size_t count = 0;
  for (const auto& slot : g_hosts)
    if (slot.load() != 0) ++count;
  return count;
}

void KillAll() {
  for (auto& slot : g_hosts) {
    const pid_t pid = slot.load(std::memory_order_relaxed);
    if (pid <= 0) continue;
    kill(-pid, SIGKILL);  // the group, when the host leads one
    kill(pid, SIGKILL);
  }
}

}  // namespace QN::BrowserHostGroups
