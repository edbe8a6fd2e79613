// A kept list of records that follows new lists and reports the differences through optional
// callbacks: a record equal to a kept one is an update, one without a match is added, a kept one
// the new list lacks is removed. Records are matched in order, each kept record at most once, so
// a record listed twice in the new list counts once as kept and once as added.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace QN {

template <typename Record, typename Equal = std::equal_to<Record>>
class ListSynchroniser {
 public:
  // Whether a kept record and its new equal differ; unbound: always.
  std::function<bool(const Record& kept, const Record& fresh)> changed;
  std::function<void(const Record& kept, const Record& fresh)> update;
  std::function<void(const Record& fresh)> added;
  std::function<void(const Record& kept)> removed;

  // Reports the differences to `list`, which becomes the kept list.
  void Synchronise(std::vector<Record> list) {
    std::vector<Record> remainingKept = kept_;
    std::vector<Record> remainingNew;
    for (const Record& fresh : list) {
      auto match = remainingKept.begin();
      while (match != remainingKept.end() && !equal_(*match, fresh)) ++match;
      if (match == remainingKept.end()) {
        remainingNew.push_back(fresh);
        continue;
      }
      if (update && (!changed || changed(*match, fresh))) update(*match, fresh);
      remainingKept.erase(match);
    }
    if (added)
      for (const Record& fresh : remainingNew) added(fresh);
    if (removed)
      for (const Record& old : remainingKept) removed(old);
    kept_ = std::move(list);
  }

  const std::vector<Record>& Kept() const { return kept_; }

 private:
  std::vector<Record> kept_;
  Equal equal_;
};

}  // namespace QN
