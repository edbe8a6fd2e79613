// The pictures the programs show, by their resource ids: one table from id to a file under
// "resources" beside the program.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <string>

namespace Telvar {

inline constexpr int IDR_MAINFRAME = 101;   // the program's icon
inline constexpr int IDB_SPLASH = 163;      // the start-up splash
inline constexpr int IDB_WIZARD = 164;      // the side picture of the set-up wizard
inline constexpr int IDI_SECURE = 298;      // a connection over TLS
inline constexpr int IDI_INSECURE = 300;    // a connection in the clear
inline constexpr int IDI_ACCOUNT = 245;     // a helpdesk account in the account list
inline constexpr int IDI_SERVERTAB = 240;   // an account's server tab (its visitors)
inline constexpr int IDI_CUSTOMLINK = 162;  // a custom link without a site icon of its own
inline constexpr int IDB_CONTACT = 137;         // a contact in the phone's contacts tree
inline constexpr int IDB_CONTACTGROUP = 139;    // a contact group in that tree
inline constexpr int IDB_ADDRESSTYPES = 184;    // the six number types, 16 pixels each, in type order
inline constexpr int IDI_CONTACTADD = 252;      // the contact windows' buttons: add
inline constexpr int IDI_CONTACTDELETE = 253;   //   delete
inline constexpr int IDI_CONTACTSEARCH = 254;   //   search options
inline constexpr int IDI_CONTACTEDIT = 255;     //   edit
inline constexpr int IDI_CONTACTCALL = 256;     //   call
inline constexpr int IDI_CONTACTCARD = 269;     // the contact dialog's icon
inline constexpr int IDB_CALLOUTGOING = 144;    // the call history's call types: outgoing
inline constexpr int IDB_CALLINCOMING = 145;    //   incoming
inline constexpr int IDB_CALLMISSED = 146;      //   missed
inline constexpr int IDB_RIBBON_LARGE = 214;  // the ribbon's 32-pixel icon strip
inline constexpr int IDB_RIBBON_SMALL = 215;  // the ribbon's 16-pixel icon strip
inline constexpr int IDB_PANES = 302;          // the docking panes' 24-pixel icons
inline constexpr int IDB_VISITORICONS = 188;    // the visitor grid's 16-pixel icon strip (built)
// The pop-up alerts' icons.
inline constexpr int IDI_ALERT_CHAT = 246;
inline constexpr int IDI_ALERT_PHONE = 247;
inline constexpr int IDI_ALERT_STAFF = 248;
inline constexpr int IDI_ALERT_VISITOR = 249;
inline constexpr int IDI_ALERT_CLOSE = 308;
inline constexpr int IDI_ALERT_CUSTOM = 327;
inline constexpr int IDI_ALERT_STAFFCHAT = 350;
inline constexpr int IDI_ALERT_MESSAGE = 351;
inline constexpr int IDI_ALERT_TRANSFER = 363;
inline constexpr int IDI_CHAT_VISITOR = 238;        // a running chat with a visitor
inline constexpr int IDI_CHAT_VISITOR_ENDED = 349;  // a visitor chat that has ended
inline constexpr int IDI_CHAT_STAFF = 352;          // a running chat between staff members
inline constexpr int IDI_CHAT_STAFF_ENDED = 353;    // a staff chat that has ended
inline constexpr int IDI_CHOOSECHAT = 334;   // the choose-chat dialog
inline constexpr int IDI_EMAILCHAT = 319;    // the transcript-mail dialog
inline constexpr int IDI_PUSHCODE = 305;     // the push-code dialog
inline constexpr int IDB_FAROLY = 250;       // the remote-support dialogs' picture
inline constexpr int IDI_SOUNDTEST = 141;     // the alerts page's button that plays a sound
inline constexpr int IDB_CANNEDHOTKEYS = 361;  // the canned-response tree: category, response, response with a hotkey
inline constexpr int IDB_CHAT_PAGES = 243;  // a chat tab's page pictures: chat, information, footprints
inline constexpr int IDB_CHAT_PUSHBAR = 129;  // a chat input's push bar: image, code, file
inline constexpr int IDB_CHAT_EDITBAR = 303;  // its edit bar: cut, copy, paste, spell check
inline constexpr int IDB_GEOIP_ZOOMIN = 224;    // the world map's buttons: zoom in (built)
inline constexpr int IDB_GEOIP_ZOOMOUT = 226;   //   zoom out
inline constexpr int IDB_GEOIP_WHOLEMAP = 227;  //   the whole map
inline constexpr int IDI_GEOIP_WARNING = 347;   // the world map's "visitors without a place" sign
inline constexpr int IDI_ENTRY_REFUSED = 320;   // a push dialog's entry that cannot be sent
inline constexpr int IDI_ENTRY_OK = 321;        // a push dialog's entry that can be sent
inline constexpr int IDI_PUSHURL = 322;         // the push-address dialog
inline constexpr int IDI_PUSHIMAGE = 323;       // the push-image dialog
inline constexpr int IDB_PUSHIMAGE_LOCAL = 330; // its picture of a local file
inline constexpr int IDB_PUSHIMAGE_WEB = 332;   // its picture of an image on the web
inline constexpr int IDB_PUSHFILE = 356;        // the push-file dialog's picture
inline constexpr int IDI_PUSHFILE = 357;        // the push-file dialog
inline constexpr int IDI_TRAY_ONLINE = 341;        // the tray icon while an account is online
inline constexpr int IDI_TRAY_OFFLINE = 354;       //   while none is
inline constexpr int IDB_TRAY_DIGITS_LARGE = 342;  // its count's digits 0-9, 6 x 6 pixels each
inline constexpr int IDB_TRAY_DIGITS_SMALL = 343;  //   5 x 6 each, for three digits
inline constexpr int IDB_TRAY_DIGITS_MANY = 344;   //   the 12 x 6 sign for 1000 or more

// The file of a resource id; empty for an id the table does not know.
std::wstring ResourceFilePath(int id);
// The picture of a resource id; null when the id is unknown or its file cannot be read.
QPixmap ResourcePixmap(int id);
QIcon ResourceIcon(int id);

}  // namespace Telvar
