/*
 * Walks the login answer recursively and builds the category tree from it. ReadCannedResponses
 * finds the outermost category, ReadCategoryAt descends through the nested ones, and ReadResponse
 * gathers the actions of each response. The readers share one document cursor, so a successful
 * enter has to be paired with a leave before the caller's search can go on.
 */
#include "console/connection/CannedResponseReader.h"

#include <map>
#include <utility>

#include "common/XmlHelpers.h"
#include "shared/XmlDocument.h"

namespace QN {
namespace {

void ReadIdAndTitle(const XmlDocument& doc, int32_t& id, std::wstring& title) {
  id = XmlGetAttribInt(doc, L"id");
  title = doc.GetAttribute(L"title");
}

void ReadResponse(XmlDocument& doc, std::map<int32_t, CannedResponse>& responses) {
  CannedResponse response;
  ReadIdAndTitle(doc, response.id, response.title);
  std::vector<CannedAction> actions;
  // The four calls fix the order of the kinds, whatever their order in the document; SetActions
  // then sorts by type.
  ReadCannedActions(doc, actions, L"url", kCannedActionURL);
  ReadCannedActions(doc, actions, L"image", kCannedActionImage);
  ReadCannedActions(doc, actions, L"code", kCannedActionCode);
  ReadCannedActions(doc, actions, L"message", kCannedActionMessage);
  response.SetActions(std::move(actions));
  responses.insert_or_assign(response.id, std::move(response));
}

void ReadCategoryAt(XmlDocument& doc, CannedCategory& target, bool root, int depth) {
  // Tested before entering, so a category at level 65 leaves the cursor alone and the caller goes
  // on with its next sibling.
  if (depth > kMaxCannedCategoryDepth) return;
  if (!doc.EnterElement()) return;
  CannedCategory fresh;
  // The root is filled in place. Another category is built in `fresh` and attached only when
  // complete, because attaching copies it.
  CannedCategory& category = root ? target : fresh;
  ReadIdAndTitle(doc, category.id, category.title);
  // Each kind is searched from the first child, so the server may order them as it likes.
  doc.ResetChildPosition();
  while (doc.FindChildElement(L"category")) ReadCategoryAt(doc, category, false, depth + 1);
  std::map<int32_t, CannedResponse> responses;
  doc.ResetChildPosition();
  while (doc.FindChildElement(L"response")) {
    if (!doc.EnterElement()) break;
    ReadResponse(doc, responses);
    doc.LeaveElement();
  }
  // Replaces the whole map, so a root that is read again loses its old responses, while its old
  // sub-categories stay unless one with the same id arrives.
  category.SetResponses(std::move(responses));
  if (!root) target.AddSubCategory(category);
  doc.LeaveElement();
}

}  // namespace

void ReadCannedCategory(XmlDocument& doc, CannedCategory& target, bool root) {
  ReadCategoryAt(doc, target, root, 1);
}

void ReadCannedActions(XmlDocument& doc, std::vector<CannedAction>& actions,
                       std::wstring_view name, int32_t type) {
  // The search for the previous kind has moved the child position forward; without the reset,
  // earlier siblings of this kind would be missed.
  doc.ResetChildPosition();
  while (doc.FindChildElement(name)) actions.push_back({type, doc.GetChildText(), {}});
}

void ReadCannedResponses(XmlDocument& doc, CannedCategory& root) {
  if (!doc.FindChildElement(L"canned") || !doc.EnterElement()) return;
  if (doc.FindChildElement(L"category")) ReadCannedCategory(doc, root, true);
  doc.LeaveElement();
}

}  // namespace QN
