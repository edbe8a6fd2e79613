/*
 * Looks up, orders and fills the category tree, which nests by value in maps keyed by id. The
 * lookups recurse through the sub-categories, while the two sorted getters share one template that
 * builds its result anew on each call. Actions are put in order when they are stored, titles only
 * when a sorted list is asked for.
 */
#include "console/connection/CannedCategory.h"

#include <algorithm>
#include <utility>

#include "platform/core/Text.h"

namespace QN {
namespace {

// Titles compare by their lower-cased UTF-16 code units, shorter first on a common beginning.
std::u16string SortKey(const std::wstring& title) {
  return Platform::WideToUtf16(Platform::ToLower(title));
}

template <typename Item>
std::vector<Item> SortedByTitle(const std::map<int32_t, Item>& items) {
  // The lower-cased key is made once per item instead of in each comparison. The pointers refer
  // into the caller's map, so it must stay unchanged until the copies are taken.
  std::vector<std::pair<std::u16string, const Item*>> keyed;
  keyed.reserve(items.size());
  for (const auto& [id, item] : items) keyed.emplace_back(SortKey(item.title), &item);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Item> sorted;
  sorted.reserve(keyed.size());
  for (const auto& entry : keyed) sorted.push_back(*entry.second);
  return sorted;
}

}  // namespace

void CannedResponse::SetActions(std::vector<CannedAction> newActions) {
  // Stable, so types 4, 1a, 1b become 1a, 1b, 4.
  std::stable_sort(newActions.begin(), newActions.end(),
                   [](const CannedAction& a, const CannedAction& b) { return a.type < b.type; });
  actions = std::move(newActions);
}

bool CannedCategory::HasResponses() const {
  if (!responses.empty()) return true;
  return std::any_of(subCategories.begin(), subCategories.end(),
                     [](const auto& entry) { return entry.second.HasResponses(); });
}

const CannedResponse* CannedCategory::FindResponse(int32_t responseId) const {
  const auto own = responses.find(responseId);
  if (own != responses.end()) return &own->second;
  // An id held in two branches gives the response from the sub-category with the lower id.
  for (const auto& [subId, sub] : subCategories)
    if (const CannedResponse* found = sub.FindResponse(responseId)) return found;
  return nullptr;
}

void CannedCategory::Clear() {
  responses.clear();
  subCategories.clear();
}

std::vector<CannedResponse> CannedCategory::GetSortedResponses() const {
  return SortedByTitle(responses);
}

std::vector<CannedCategory> CannedCategory::GetSortedSubCategories() const {
  return SortedByTitle(subCategories);
}

void CannedCategory::AddSubCategory(const CannedCategory& category) {
  // The category must be filled before this call, since later changes to the argument do not reach
  // the stored copy.
  subCategories.insert_or_assign(category.id, category);
}

void CannedCategory::SetResponses(std::map<int32_t, CannedResponse> newResponses) {
  responses = std::move(newResponses);
}

}  // namespace QN
