// Reads an account's canned responses from the login answer into a category tree.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/connection/CannedCategory.h"

class XmlDocument;

namespace QN {

// Deepest category level read (the root is level 1); deeper categories are left out, so a
// hostile answer cannot exhaust the stack here or in the tree's own recursive operations.
inline constexpr int kMaxCannedCategoryDepth = 64;

// Reads the "category" element at the document's child position: into `target` itself when
// `root` is set, else into a new category added to `target`'s sub-categories. Sub-categories,
// responses and actions are read wherever they stand among their siblings; elements of one kind
// keep their document order (a later element of the same id replaces an earlier one). Leaves
// the document where it was.
void ReadCannedCategory(XmlDocument& doc, CannedCategory& target, bool root);
// Appends one action of `type` per child element `name` of the current element, in document
// order; the child position ends at the last one.
void ReadCannedActions(XmlDocument& doc, std::vector<CannedAction>& actions,
                       std::wstring_view name, int32_t type);
// The login answer's tree: the first "category" inside the "canned" child of the current
// element becomes `root`; without them `root` stays as it is.
void ReadCannedResponses(XmlDocument& doc, CannedCategory& root);

}  // namespace QN
