/*
 * Turns a numeric resource id into a picture read from the "resources" folder beside the program.
 * A constant table pairs ids with relative file names, and one lookup walks it to build the full
 * path. The pixmap and icon functions both go through that lookup, so changing a row changes what
 * both of them return. An unknown id travels through as an empty path and ends as a null picture,
 * not as an error.
 */
#include "common/ui/ResourceFiles.h"

#include "common/StringUtil.h"
#include "platform/qt/QtUiServices.h"

namespace Telvar {

namespace {

// One row of the table, a plain aggregate, so the whole table can be built at compile time.
struct ResourceFile {
  int id;
  const wchar_t* file;  // under "resources"
};

// The lookup takes the first row whose id matches, so a second row for the same id would have no
// effect. Two ids may share a file, as IDB_PUSHFILE and IDI_PUSHFILE do.
constexpr ResourceFile kResourceFiles[] = {
    {IDR_MAINFRAME, L"images/telvar.svg"},
    {IDB_SPLASH, L"images/splash.svg"},
    {IDB_WIZARD, L"images/wizard.svg"},
    {IDI_SECURE, L"images/secure.svg"},
    {IDI_INSECURE, L"images/insecure.svg"},
    {IDI_ACCOUNT, L"images/account.svg"},
    {IDI_SERVERTAB, L"images/servertab.svg"},
    {IDI_CUSTOMLINK, L"images/customlink.svg"},
    {IDB_CONTACT, L"images/contact16.png"},
    {IDB_CONTACTGROUP, L"images/contact-group16.png"},
    {IDB_ADDRESSTYPES, L"images/contact-types16.png"},
    {IDI_CONTACTADD, L"images/contact-add16.png"},
    {IDI_CONTACTDELETE, L"images/contact-delete16.png"},
    {IDI_CONTACTSEARCH, L"images/contact-search16.png"},
    {IDI_CONTACTEDIT, L"images/contact-edit16.png"},
    {IDI_CONTACTCALL, L"images/contact-call16.png"},
    {IDI_CONTACTCARD, L"images/contact-card16.png"},
    {IDB_CALLOUTGOING, L"images/call-outgoing16.png"},
    {IDB_CALLINCOMING, L"images/call-incoming16.png"},
    {IDB_CALLMISSED, L"images/call-missed16.png"},
    {IDB_RIBBON_LARGE, L"images/ribbon32.png"},
    {IDB_RIBBON_SMALL, L"images/ribbon16.png"},
    {IDB_PANES, L"images/panes24.png"},
    {IDB_VISITORICONS, L"images/visitors16.png"},
    {IDI_ALERT_CHAT, L"images/alert-chat.svg"},
    {IDI_ALERT_PHONE, L"images/alert-phone.svg"},
    {IDI_ALERT_STAFF, L"images/alert-staff.svg"},
    {IDI_ALERT_VISITOR, L"images/alert-visitor.svg"},
    {IDI_ALERT_CLOSE, L"images/alert-close.svg"},
    {IDI_ALERT_CUSTOM, L"images/alert-custom.svg"},
    {IDI_ALERT_STAFFCHAT, L"images/alert-staffchat.svg"},
    {IDI_ALERT_MESSAGE, L"images/alert-message.svg"},
    {IDI_ALERT_TRANSFER, L"images/alert-transfer.svg"},
    {IDI_CHAT_VISITOR, L"images/chat-visitor.png"},
    {IDI_CHAT_VISITOR_ENDED, L"images/chat-visitor-ended.png"},
    {IDI_CHAT_STAFF, L"images/chat-staff.png"},
    {IDI_CHAT_STAFF_ENDED, L"images/chat-staff-ended.png"},
    {IDB_CANNEDHOTKEYS, L"images/canned-hotkeys16.png"},
    {IDB_CHAT_PAGES, L"images/chatpages.png"},
    {IDB_CHAT_PUSHBAR, L"images/chat-pushbar16.png"},
    {IDB_CHAT_EDITBAR, L"images/chat-editbar16.png"},
    {IDI_CHOOSECHAT, L"images/chat-visitor.png"},
    {IDI_EMAILCHAT, L"images/email-transcript.svg"},
    {IDI_PUSHCODE, L"images/push-code.svg"},
    {IDB_FAROLY, L"images/remote-support.svg"},
    {IDI_SOUNDTEST, L"images/sound-test.svg"},
    {IDB_GEOIP_ZOOMIN, L"images/geoip-zoomin16.png"},
    {IDB_GEOIP_ZOOMOUT, L"images/geoip-zoomout16.png"},
    {IDB_GEOIP_WHOLEMAP, L"images/geoip-wholemap16.png"},
    {IDI_GEOIP_WARNING, L"images/geoip-warning16.png"},
    {IDI_ENTRY_REFUSED, L"images/entry-refused.svg"},
    {IDI_ENTRY_OK, L"images/entry-ok.svg"},
    {IDI_PUSHURL, L"images/push-url.svg"},
    {IDI_PUSHIMAGE, L"images/push-image.svg"},
    {IDB_PUSHIMAGE_LOCAL, L"images/push-image-local.svg"},
    {IDB_PUSHIMAGE_WEB, L"images/push-image-web.svg"},
    {IDB_PUSHFILE, L"images/push-file.svg"},
    {IDI_PUSHFILE, L"images/push-file.svg"},
    {IDI_TRAY_ONLINE, L"images/tray-online.png"},
    {IDI_TRAY_OFFLINE, L"images/tray-offline.png"},
    {IDB_TRAY_DIGITS_LARGE, L"images/tray-digits-large.png"},
    {IDB_TRAY_DIGITS_SMALL, L"images/tray-digits-small.png"},
    {IDB_TRAY_DIGITS_MANY, L"images/tray-digits-many.png"},
};

}  // namespace

// Only the table decides the result; the file is not checked for existence. IDB_SPLASH (163), for
// example, gives resources/images/splash.svg under the program folder.
std::wstring ResourceFilePath(int id) {
  for (const ResourceFile& entry : kResourceFiles)
    if (entry.id == id) return PathJoin(PathJoin(GetProgramFolder(), L"resources"), entry.file);
  return {};
}

QPixmap ResourcePixmap(int id) {
  const std::wstring path = ResourceFilePath(id);
  // An unknown id gives a null pixmap here without Qt being asked to load a file with no name.
  return path.empty() ? QPixmap() : QPixmap(Platform::ToQString(path));
}

// QIcon loads its file on demand, so unlike ResourcePixmap this does not read the picture at once.
QIcon ResourceIcon(int id) {
  const std::wstring path = ResourceFilePath(id);
  return path.empty() ? QIcon() : QIcon(Platform::ToQString(path));
}

}  // namespace Telvar
