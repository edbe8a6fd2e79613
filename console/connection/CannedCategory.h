// The canned responses of an account: a tree of categories whose responses are short lists of
// actions (push a URL, an image or code, send a text). Plain values: copies are deep.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QN {

inline constexpr int32_t kCannedActionURL = 1;
inline constexpr int32_t kCannedActionImage = 2;
inline constexpr int32_t kCannedActionCode = 3;
inline constexpr int32_t kCannedActionMessage = 4;

// The command that uses a response is kCannedCommandBase + the response's id. Only ids up to
// kMaxCannedResponseId fit the chat's command range; a larger id would land on another command
// (6908 is the hotkey dialog, 7766 a transfer), so such a response gets no command at all. The
// custom links' commands (35000-35100) lie inside the range: the ids that would land there get
// none either, so a canned response never opens a link.
inline constexpr int kCannedCommandBase = 33234;
inline constexpr int32_t kMaxCannedResponseId = 5000;
inline constexpr int kCannedCommandLast = kCannedCommandBase + kMaxCannedResponseId;
inline constexpr int kCannedCommandGapFirst = 35000, kCannedCommandGapLast = 35100;
// The response's command id; false for an id without one.
inline bool CannedResponseCommand(int32_t responseId, int& command) {
  if (responseId < 0 || responseId > kMaxCannedResponseId) return false;
  const int id = kCannedCommandBase + responseId;
  if (id >= kCannedCommandGapFirst && id <= kCannedCommandGapLast) return false;
  command = id;
  return true;
}

struct CannedAction {
  int32_t type = 0;
  std::wstring text;      // the URL, the image URL, the code or the message
  std::wstring language;  // for code; the server sends none, so it stays empty
};

class CannedResponse {
 public:
  // Replaces the actions, ordered by type; actions of one type keep their order.
  void SetActions(std::vector<CannedAction> actions);

  int32_t id = 0;
  std::wstring title;
  std::vector<CannedAction> actions;
};

class CannedCategory {
 public:
  // True when this category or any below it holds a response.
  bool HasResponses() const;
  // Own responses first, then the sub-categories in ascending id order, depth first; the
  // pointer is valid only until the tree changes.
  const CannedResponse* FindResponse(int32_t responseId) const;
  // Empties responses and sub-categories; id and title stay.
  void Clear();
  // Copies sorted by title without regard to case; equal titles keep ascending id order.
  std::vector<CannedResponse> GetSortedResponses() const;
  std::vector<CannedCategory> GetSortedSubCategories() const;
  // Stores a copy under its id, replacing one with the same id.
  void AddSubCategory(const CannedCategory& category);
  void SetResponses(std::map<int32_t, CannedResponse> responses);

  int32_t id = 0;
  std::wstring title;
  std::map<int32_t, CannedResponse> responses;
  std::map<int32_t, CannedCategory> subCategories;
};

}  // namespace QN
