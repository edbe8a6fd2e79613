#include "common/ui/ResourceFiles.h"

#include "common/StringUtil.h"
#include "platform/qt/QtUiServices.h"

namespace Telvar {

namespace {

struct ResourceFile {
  int id;
  const wchar_t* file;  // under "resources"
};

constexpr ResourceFile kResourceFiles[] = {
    {IDR_MAINFRAME, L"images/telvar.svg"},
    {IDB_SPLASH, L"images/splash.svg"},
    {IDB_WIZARD, L"images/wizard.svg"},
    {IDI_SECURE, L"images/secure.svg"},
    {IDI_INSECURE, L"images/insecure.svg"},
    {IDI_ACCOUNT, L"images/account.svg"},
    {IDI_SERVERTAB, L"images/servertab.svg"},
    {IDB_RIBBON_LARGE, L"images/ribbon32.png"},
    {IDB_RIBBON_SMALL, L"images/ribbon16.png"},
    {IDB_PANES, L"images/panes24.png"},
    {IDI_CHAT_VISITOR, L"images/chat-visitor.png"},
    {IDI_CHAT_VISITOR_ENDED, L"images/chat-visitor-ended.png"},
    {IDI_CHAT_STAFF, L"images/chat-staff.png"},
    {IDI_CHAT_STAFF_ENDED, L"images/chat-staff-ended.png"},
    {IDB_CHAT_PAGES, L"images/chatpages.png"},
};

}  // namespace

std::wstring ResourceFilePath(int id) {
  for (const ResourceFile& entry : kResourceFiles)
    if (entry.id == id) return PathJoin(PathJoin(GetProgramFolder(), L"resources"), entry.file);
  return {};
}

QPixmap ResourcePixmap(int id) {
  const std::wstring path = ResourceFilePath(id);
  return path.empty() ? QPixmap() : QPixmap(Platform::ToQString(path));
}

QIcon ResourceIcon(int id) {
  const std::wstring path = ResourceFilePath(id);
  return path.empty() ? QIcon() : QIcon(Platform::ToQString(path));
}

}  // namespace Telvar
