#include "console/connection/RestorePoint.h"

#include <filesystem>
#include <system_error>

#include "common/StringUtil.h"
#include "common/XmlHelpers.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

namespace QN {

std::wstring RestorePoint::DefaultPath() {
  return PathJoin(GetAppDataPath(L"Telvar Desktop"), kFileName);
}

bool RestorePoint::Write(const RestorePointList& connections, const std::wstring& path) {
  XmlDocument xml;
  XmlAddElemText(xml, L"Root", L"");
  xml.EnterElement();
  for (const RestoreConnectionRecord& connection : connections) {
    XmlAddElemText(xml, L"Connection", L"");
    XmlSetAttrib(xml, L"ChatID", connection.guid);
    for (const RestoreChatRecord& chat : connection.chats) {
      XmlAddChildText(xml, L"Chat", L"");
      XmlSetChildAttribInt(xml, L"ChatID", chat.chatId);
      XmlSetChildAttrib(xml, L"ChatSID", chat.chatSessionId);
      XmlSetChildAttrib(xml, L"UserName", chat.userName);
      XmlSetChildAttrib(xml, L"VisSID", chat.visitorSessionId);
      XmlSetChildAttrib(xml, L"VisEmail", chat.visitorEmail);
      XmlSetChildAttribInt(xml, L"StaffID", chat.staffId);
      XmlSetChildAttribBool(xml, L"StaffChat", chat.staffChat);
      XmlSetChildAttribBool(xml, L"Observing", chat.observing);
    }
  }
  CreateFolderTree(GetAppDataPath(L"Telvar Desktop"));
  // Visitors' names and addresses: readable by the owner only.
  return xml.SaveFile(path, 0600);
}

bool RestorePoint::Read(RestorePointList& connections, const std::wstring& path) {
  connections.clear();
  XmlDocument xml;
  if (!xml.LoadFile(path)) return false;
  if (!xml.FindElement(L"Root")) return false;
  xml.EnterElement();
  while (xml.FindElement(L"Connection")) {
    RestoreConnectionRecord connection;
    connection.guid = xml.GetAttribute(L"ChatID");
    while (xml.FindChildElement(L"Chat")) {
      RestoreChatRecord chat;
      chat.chatId = XmlGetChildAttribInt(xml, L"ChatID");
      chat.chatSessionId = xml.GetChildAttribute(L"ChatSID");
      chat.userName = xml.GetChildAttribute(L"UserName");
      chat.visitorSessionId = xml.GetChildAttribute(L"VisSID");
      chat.visitorEmail = xml.GetChildAttribute(L"VisEmail");
      chat.staffId = XmlGetChildAttribInt(xml, L"StaffID");
      chat.staffChat = XmlGetChildAttribBool(xml, L"StaffChat");
      chat.observing = XmlGetChildAttribBool(xml, L"Observing");
      connection.chats.push_back(std::move(chat));
    }
    connections.push_back(std::move(connection));
  }
  return !connections.empty();
}

void RestorePoint::Delete(const std::wstring& path) {
  std::error_code error;
  std::filesystem::remove(Platform::WideToUtf8(path), error);
}

}  // namespace QN
