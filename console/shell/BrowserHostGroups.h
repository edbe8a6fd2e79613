// The browser hosts that run now, kept where a crashing console can still reach them: a fixed
// table of atomic process ids, so that the crash path neither locks nor allocates.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace QN::BrowserHostGroups {

inline constexpr size_t kCapacity = 64;

// A started host (its process id, which leads its process group when it has one); false when
// the table is full.
bool Add(pid_t pid);
void Remove(pid_t pid);
// The hosts in the table now, for tests.
size_t Count();
// Ends every host in the table and its process group at once. Async-signal-safe.
void KillAll();

}  // namespace QN::BrowserHostGroups
