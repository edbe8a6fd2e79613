/*
 * Plays the server side of a helpdesk in memory: it keeps staff, sessions, visitors and chats, and
 * turns them into the XML answers a console reads. A test changes the state through the Add and
 * Set methods; a login creates the session that the other answers look up first, replying with a
 * bare "-1" when it is unknown. UpdateAnswer describes the whole site on each call, while
 * EventsAnswer takes in the console's events and sends back confirmations and chats with news.
 * Events queued for a chat are sent again in each events answer until the console confirms their
 * GUID. Apart from GUID generation nothing here locks, so callers must serialise access to one
 * model.
 */
#include "tests/server/HelpdeskModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <pugixml.hpp>
#include <random>

#include "tests/server/AnswerFrame.h"

namespace TestSupport {

namespace {

// The order in which the console reads the events of one chat.
constexpr const char* kEventGroups[] = {"warning", "roster", "message",     "pounce", "faroly",
                                        "typing",  "glimra", "callrequest", "system"};

// The position is the sort key for ChatElement: "warning" gives 0 and "message" 2. An element not
// in the table gets 9, the table's size, and so sorts behind all known ones.
int GroupIndex(const std::string& element) {
  for (size_t i = 0; i < std::size(kEventGroups); ++i)
    if (element == kEventGroups[i]) return static_cast<int>(i);
  return static_cast<int>(std::size(kEventGroups));
}

// Only the text is escaped, so the name must already be a valid element name.
std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + XmlEscape(text) + "</" + name + ">";
}

// The leading space lets attributes be joined straight after a tag name or after one another.
std::string Attr(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + XmlEscape(value) + "\"";
}
std::string Attr(const std::string& name, int64_t value) {
  return Attr(name, std::to_string(value));
}

// A staff sender is named by the staff id alone, a visitor by both the session id and the user id.
std::string SenderAttributes(const Sender& from) {
  if (from.staff) return Attr("from", "staff") + Attr("staffid", from.id);
  return Attr("from", "user") + Attr("visitorsessionid", from.visitorSessionId) +
         Attr("userid", from.id);
}

// Departments nest by recursion, with 0 as the parent id of the top level. With the default data,
// Sales (id 1) carries no parent attribute and encloses Europe, which carries parentdepartmentid 1
// as well as being nested.
std::string DepartmentXml(const Department& department, int parentId) {
  std::string xml = "<department" + Attr("id", department.id) + Attr("title", department.title) +
                    Attr("assigned", department.assigned ? "1" : "0");
  if (parentId != 0) xml += Attr("parentdepartmentid", parentId);
  if (department.children.empty()) return xml + "/>";
  xml += ">";
  for (const Department& child : department.children) xml += DepartmentXml(child, department.id);
  return xml + "</department>";
}

// These codes are the entire payload, with no XML around them, so a client has to compare the text
// before parsing it.
const char* kSessionExpired = "-1";
const char* kAuthenticationFailed = "-2";

// The error text is used only for a failure; with ok set it is dropped.
std::string Result(bool ok, const std::string& error = {}) {
  if (ok) return "<telvar_livechat><status>1</status></telvar_livechat>";
  return "<telvar_livechat><status>0</status>" + Element("error", error) + "</telvar_livechat>";
}

}  // namespace

// The first attribute of that name wins. A missing one gives the same empty string as an empty
// one, so callers cannot tell the two apart.
std::string ClientEvent::Attribute(const std::string& name) const {
  for (const auto& [key, value] : attributes)
    if (key == name) return value;
  return {};
}

// The starting data each test gets without any set-up: one group, two staff members and small
// samples of what a login lists. Tests that count on these ids and names break if they change.
HelpdeskModel::HelpdeskModel() {
  groups.push_back({1, "Support"});
  StaffMember ann;
  ann.staffId = 1;
  ann.userName = "ann";
  ann.password = "secret";
  ann.fullName = "Ann Archer";
  ann.email = "ann@example.test";
  ann.greeting = "Hello, Ann here.";
  ann.statusMessage = "At the desk";
  staff.push_back(ann);
  // Bob is given no password, and LoginAnswer refuses empty ones, so he cannot log in. His peer
  // session id makes him appear in the staff list with a session all the same.
  StaffMember bob;
  bob.staffId = 2;
  bob.userName = "bob";
  bob.fullName = "Bob Baker";
  bob.email = "bob@example.test";
  bob.status = 3;
  bob.peerSessionId = "peer-2";
  staff.push_back(bob);
  login.departments.push_back({1, "Sales", true, {{2, "Europe", false, {}}}});
  login.chatSkills.push_back({1, "English"});
  // This is ready XML, which LoginAnswer inserts unescaped, so a replacement must be well formed
  // by itself.
  login.cannedXml =
      "<category id=\"0\" title=\"Root\"><response id=\"1\" title=\"Welcome\">"
      "<message>Hello, how can I help?</message></response></category>";
  login.farolyServers.push_back(FarolyServer{});
}

// The pointer leads into the staff vector and is good only until members are added or removed. An
// unknown id gives null.
StaffMember* HelpdeskModel::FindStaff(int staffId) {
  for (StaffMember& member : staff)
    if (member.staffId == staffId) return &member;
  return nullptr;
}

const Session* HelpdeskModel::FindSession(const std::string& sessionId) const {
  for (const Session& session : sessions)
    if (session.sessionId == sessionId) return &session;
  return nullptr;
}

// The chat is entered twice: in the waiting list, from which UpdateAnswer reports it, and in the
// chat table, from which EventsAnswer does. Both need it, or the console would see the request
// without a chat behind it.
void HelpdeskModel::AddPendingChat(const PendingChat& chat) {
  pendingChats.push_back(chat);
  // An id already in the table keeps its queued events and participants; only the record fields
  // set below are overwritten.
  ServerChat& server = chats[chat.chatObjectId];
  server.record.chatObjectId = chat.chatObjectId;
  server.record.visitorSessionId = chat.visitorSessionId;
  server.record.userFullName = chat.userFullName;
  server.record.userEmail = chat.userEmail;
  server.record.subject = chat.subject;
  server.record.departmentTitle = chat.departmentTitle;
  server.record.chatStatus = 1;
  // A fixed time keeps the answer the same from run to run.
  server.record.dateline = 1700000000;
  // Marks the chat as news, so the next events answer contains it even with no event queued.
  server.changed = true;
}

// An unknown id creates the chat, with only its id and status filled in here.
void HelpdeskModel::SetChatStatus(int chatObjectId, int status) {
  ServerChat& chat = chats[chatObjectId];
  chat.record.chatObjectId = chatObjectId;
  chat.record.chatStatus = status;
  chat.changed = true;
}

// Unlike the setters this does not create a chat: an unknown id gives null.
ChatRecord* HelpdeskModel::FindChat(int chatObjectId) {
  auto found = chats.find(chatObjectId);
  return found == chats.end() ? nullptr : &found->second.record;
}

// Staff, chats and queued events stay as they are. Only the ids stop being known, so the next call
// with an old one gets "-1" and the console has to log in again.
void HelpdeskModel::ExpireSessions() { sessions.clear(); }

std::string HelpdeskModel::NewGuid() {
  // One generator for every model: the servers of one test answer on their own threads.
  static std::mutex randomLock;
  static std::mt19937_64 random{std::random_device{}()};
  uint64_t a, b;
  {
    // The generator is shared by all models, so drawing from it needs the lock; the formatting
    // below works on local values and does not.
    std::lock_guard lock(randomLock);
    a = random();
    b = random() ^ ++guidCounter_;
  }
  char text[40];
  // The first number fills the groups of 8, 4 and 4 digits from its 32, 16 and 16 bits, the second
  // those of 4 and 12 from its 16 and 48. With four dashes that makes 36 characters, which fit the
  // buffer with the closing zero.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return text;
}

// Queues one event and returns its GUID. The caller's XML holds the placeholder {guid}, because
// the GUID is drawn here and must be the same in the text sent and in the entry that a
// confirmation is matched against.
std::string HelpdeskModel::AddChatEvent(int chatObjectId, const std::string& element,
                                        const std::string& xml) {
  const std::string guid = NewGuid();
  std::string text = xml;
  // Each search goes on from the place just replaced. A GUID has no braces, so the inserted text
  // is never found again and the loop ends.
  for (size_t at = text.find("{guid}"); at != std::string::npos; at = text.find("{guid}", at))
    text.replace(at, 6, guid);
  ServerChat& chat = chats[chatObjectId];
  chat.record.chatObjectId = chatObjectId;
  // The changed flag is not needed for this: a chat with a waiting event is sent anyway.
  chat.pending.push_back({guid, element, text, 0});
  return guid;
}

// The body goes into a CDATA section as it stands, while the attributes are escaped. The base64
// attribute tells the reader whether to decode the body, so it has to agree with the encoding
// chosen here.
std::string HelpdeskModel::AddMessage(int chatObjectId, const Sender& from, const std::string& text,
                                      const std::string& type, bool base64,
                                      const std::string& userData) {
  const std::string body = base64 ? Base64(text) : text;
  return AddChatEvent(chatObjectId, "message",
                      "<message" + Attr("type", type) + SenderAttributes(from) +
                          " guid=\"{guid}\"" + Attr("fullname", from.fullName) +
                          Attr("base64", base64 ? "1" : "0") + Attr("userdata", userData) +
                          Attr("timestamp", messageTime) + "><![CDATA[" + body + "]]></message>");
}

std::string HelpdeskModel::AddTyping(int chatObjectId, const Sender& from, int typing) {
  return AddChatEvent(chatObjectId, "typing",
                      "<typing" + SenderAttributes(from) + " guid=\"{guid}\"" +
                          Attr("fullname", from.fullName) + Attr("type", typing) + "/>");
}

// The observing attribute is written only when true, whereas a roster entry states it either way.
std::string HelpdeskModel::AddPounce(int chatObjectId, const Sender& from,
                                     const std::string& type, bool observing) {
  return AddChatEvent(chatObjectId, "pounce",
                      "<pounce" + Attr("type", type) + SenderAttributes(from) + " guid=\"{guid}\"" +
                          Attr("fullname", from.fullName) +
                          (observing ? Attr("observing", "1") : std::string()) + "/>");
}

// Queues a single roster entry that waits for its confirmation like other events. Use
// SetParticipants for a list that is to be repeated whenever the chat is sent.
std::string HelpdeskModel::AddRoster(int chatObjectId, const Sender& from, bool observing) {
  return AddChatEvent(chatObjectId, "roster",
                      "<roster" + SenderAttributes(from) + " guid=\"{guid}\"" +
                          Attr("fullname", from.fullName) +
                          Attr("observing", observing ? "1" : "0") + "/>");
}

// Replaces the whole list. ChatElement writes it out anew each time, so these entries never enter
// the queue and need no confirmation.
void HelpdeskModel::SetParticipants(int chatObjectId, std::vector<Participant> participants) {
  ServerChat& chat = chats[chatObjectId];
  chat.record.chatObjectId = chatObjectId;
  chat.participants = std::move(participants);
  chat.changed = true;
}

std::string HelpdeskModel::AddWarning(int chatObjectId, const std::string& message) {
  return AddChatEvent(
      chatObjectId, "warning",
      "<warning type=\"noresponse\" guid=\"{guid}\"" + Attr("message", message) + "/>");
}

std::string HelpdeskModel::AddSystemMessage(int chatObjectId, const std::string& message) {
  return AddChatEvent(
      chatObjectId, "system",
      "<system type=\"transfer\" guid=\"{guid}\"" + Attr("message", message) + "/>");
}

// The events not yet confirmed, in the order they were queued, whether or not they have been sent.
// An unknown chat gives an empty list and is not created.
std::vector<std::string> HelpdeskModel::WaitingEvents(int chatObjectId) const {
  std::vector<std::string> guids;
  if (auto found = chats.find(chatObjectId); found != chats.end())
    for (const ServerEvent& event : found->second.pending) guids.push_back(event.guid);
  return guids;
}

// Copies, in order of arrival. An event the console repeated under the same GUID appears once,
// with its timesReceived raised.
std::vector<ClientEvent> HelpdeskModel::ClientEventsOf(const std::string& element) const {
  std::vector<ClientEvent> found;
  for (const ClientEvent& event : clientEvents)
    if (event.element == element) found.push_back(event);
  return found;
}

// Opens a new session on success and leaves the member's earlier ones valid, so one person can be
// logged in several times.
std::string HelpdeskModel::LoginAnswer(const std::string& user, const std::string& password) {
  StaffMember* member = nullptr;
  // A member without a password is passed over, even if the password offered is empty too.
  for (StaffMember& candidate : staff)
    if (candidate.userName == user && !candidate.password.empty() && candidate.password == password)
      member = &candidate;
  if (!member) return kAuthenticationFailed;
  Session session{NewGuid(), NewGuid(), member->staffId};
  sessions.push_back(session);
  // Logging in puts the member online; LogoutAnswer sets 2 in its place.
  member->status = 1;

  std::string xml =
      "<telvar_livechat><status>1</status>" + Element("sessionid", session.sessionId) +
      Element("staffsessionid", session.staffSessionId) + Element("version", login.version) +
      Element("product", login.product) + Element("companyname", login.companyName) +
      Element("recordphonecalls", login.recordPhoneCalls ? "1" : "0") +
      Element("chatqueuetype", login.chatQueueType) + "<permissions>" +
      Element("can_observe", login.canObserve ? "1" : "0") + "</permissions><variables>" +
      Element("max_upload_size", std::to_string(login.maxUploadSize)) + "</variables><departments>";
  // The 0 marks these as top-level, so they get no parent attribute.
  for (const Department& department : login.departments) xml += DepartmentXml(department, 0);
  xml += "</departments><staffgroups>";
  for (const StaffGroup& group : groups)
    xml += "<staffgroup" + Attr("id", group.id) + ">" + XmlEscape(group.title) + "</staffgroup>";
  xml += "</staffgroups><chatskills>";
  for (const auto& [id, title] : login.chatSkills)
    xml += "<chatskill" + Attr("id", id) + ">" + XmlEscape(title) + "</chatskill>";
  xml += "</chatskills><staff>" + Element("fullname", member->fullName) +
         Element("email", member->email) + Element("greeting", member->greeting) +
         Element("mobilenumber", member->mobileNumber) + "</staff>";
  for (const Avatar& avatar : avatars)
    xml += "<avatar" + Attr("staffid", avatar.staffId) + Attr("type", avatar.type) + ">" +
           XmlEscape(avatar.data) + "</avatar>";
  // The whole element is left out when there is no such account, so a reader can go by its
  // presence.
  if (login.hasTonvel)
    xml += "<tonvel>" + Element("accountid", login.tonvelAccountId) +
           Element("password", login.tonvelPassword) + Element("extension", login.tonvelExtension) +
           "</tonvel>";
  xml += "<canned>" + login.cannedXml + "</canned>";
  xml += "<faroly" + Attr("version", login.farolyVersion) + ">";
  for (const FarolyServer& server : login.farolyServers)
    xml += "<server_cfg><xmpp" + Attr("host", server.xmppHost) + Attr("port", server.xmppPort) +
           "/><stun" + Attr("host", server.stunHost) + Attr("port", server.stunPort) + "/><turn" +
           Attr("host", server.turnHost) + Attr("udp", server.turnUdp) +
           Attr("tcp", server.turnTcp) + "/></server_cfg>";
  return xml + "</faroly></telvar_livechat>";
}

// Both ids must belong to the same session; a right one paired with a wrong one counts as expired
// and changes nothing.
std::string HelpdeskModel::LogoutAnswer(const std::string& staffSessionId,
                                        const std::string& sessionId) {
  auto found = std::find_if(sessions.begin(), sessions.end(), [&](const Session& session) {
    return session.sessionId == sessionId && session.staffSessionId == staffSessionId;
  });
  if (found == sessions.end()) return kSessionExpired;
  // The member is looked up before the erase, because erasing invalidates the iterator that holds
  // the staff id.
  if (StaffMember* member = FindStaff(found->staffId)) member->status = 2;
  sessions.erase(found);
  return Result(true);
}

// The session id is passed in because which one to show depends on who is asking; UpdateAnswer
// decides that.
std::string HelpdeskModel::StaffXml(const StaffMember& member, const std::string& sessionId) const {
  return "<staff" + Attr("staffid", member.staffId) + Attr("username", member.userName) +
         Attr("fullname", member.fullName) + Attr("statusmsg", member.statusMessage) +
         Attr("location", member.location) + Attr("language", member.language) +
         Attr("sessionid", sessionId) + Attr("extension", member.extension) +
         Attr("isenabled", member.enabled ? "1" : "0") + Attr("onlinetime", member.onlineSeconds) +
         Attr("status", member.status) + Attr("statusvoip", member.voipStatus) + "/>";
}

std::string HelpdeskModel::VisitorXml(const Visitor& v) const {
  std::string xml = "<visitor>" + Element("sessionid", v.sessionId);
  // The page count is taken from the list of footprints, so it cannot disagree with the pages
  // written further down.
  xml +=
      Element("incomingchat", v.incomingChat ? "1" : "0") +
      Element("inchat", v.inChat ? "1" : "0") + Element("department", v.department) +
      Element("chatstaffname", v.chatStaffName) + Element("waittime", std::to_string(v.waitTime)) +
      Element("lastvisit", std::to_string(v.lastVisit)) +
      Element("lastchat", std::to_string(v.lastChat)) + Element("state", std::to_string(v.state)) +
      Element("currentpage", v.currentPage) + Element("pagetitle", v.pageTitle) +
      Element("referrer", v.referrer) + Element("noofpages", std::to_string(v.footprints.size())) +
      Element("chatterid", v.chatterId) + Element("ipaddress", v.ipAddress) +
      Element("hostname", v.hostName) + Element("browser", v.browser) +
      Element("browserversion", v.browserVersion) + Element("browsercode", v.browserCode) +
      Element("resolution", v.resolution) + Element("platform", v.platform) +
      Element("operatingsys", v.operatingSystem) +
      Element("searchenginecode", v.searchEngineCode) + Element("searchstring", v.searchString) +
      Element("min", std::to_string(v.min)) + Element("max", std::to_string(v.max)) +
      Element("diff", std::to_string(v.diff)) + "<rowbgcolor" +
      Attr("hex", v.rowBackgroundColour) + "/><rowfrcolor" + Attr("hex", v.rowTextColour) +
      "/>" + Element("hasnotes", v.hasNotes ? "1" : "0") +
      Element("isspider", v.isSpider ? "1" : "0") + Element("appversion", v.applicationVersion) +
      Element("colordepth", v.colourDepth) + Element("chatsessionid", v.chatSessionId) +
      "<group" + Attr("color", v.groupColour) + ">" + XmlEscape(v.group) + "</group>" +
      Element("hascampaign", v.hasCampaign ? "1" : "0");
  // The visitor's chats stand directly in the visitor element without an enclosing list, unlike
  // the footprints, history and notes below.
  for (const VisitorChat& c : v.chats) {
    xml += "<chat" + Attr("status", c.status) + ">" +
           Element("chatobjectid", std::to_string(c.chatObjectId)) +
           Element("chatsessionid", c.chatSessionId) + Element("fullname", c.fullName) +
           Element("email", c.email) + Element("phonenumber", c.phoneNumber) +
           Element("departmentid", std::to_string(c.departmentId));
    // Custom fields repeat one element name and are told apart by their title, so there may be
    // none or many.
    for (const auto& [title, value] : c.customFields)
      xml += "<field" + Attr("title", title) + ">" + XmlEscape(value) + "</field>";
    xml += Element("departmenttitle", c.departmentTitle) +
           Element("staffid", std::to_string(c.staffId)) + Element("subject", c.subject) +
           Element("iscall", c.isCall ? "1" : "0") +
           Element("duration", std::to_string(c.duration)) + "</chat>";
  }
  // The enclosing element is written even when the list is empty, as with history, notes,
  // variables and alerts.
  xml += "<footprints>";
  for (const Footprint& f : v.footprints)
    xml += "<footprint" + Attr("isactive", f.active ? "1" : "0") + Attr("id", f.id) +
           Attr("pagetitle", f.title) + Attr("referrer", f.referrer) +
           Attr("lastactivity", f.lastActivity) + Attr("dateline", f.landingTime) + ">" +
           XmlEscape(f.url) + "</footprint>";
  xml += "</footprints><history>";
  for (const Visitor::HistoryItem& h : v.history)
    xml += "<historyitem" + Attr("chatid", h.chatId) + Attr("date", h.date) +
           Attr("staffuser", h.staffName) + Attr("department", h.department) + ">" +
           XmlEscape(h.fullName) + "</historyitem>";
  xml += "</history><notes>";
  for (const auto& [staff, text] : v.notes)
    xml += "<note" + Attr("staffuser", staff) + ">" + XmlEscape(text) + "</note>";
  xml += "</notes><geoip>" + Element("isp", v.isp) + Element("organization", v.organisation) +
         Element("netspeed", v.netSpeed) + Element("country", v.country) +
         Element("countrydesc", v.countryName) + Element("region", v.region) +
         Element("city", v.city) + Element("postalcode", v.postalCode) +
         Element("latitude", v.latitude) + Element("longitude", v.longitude) +
         Element("metrocode", v.metroCode) + Element("areacode", v.areaCode) +
         Element("timezone", v.timeZone) + "</geoip><variables>";
  for (const auto& [title, value] : v.variables)
    xml += "<key" + Attr("title", title) + ">" + XmlEscape(value) + "</key>";
  // The time to live belongs to the list and so holds for all the visitor's alerts together.
  xml += "</variables><alerts" + Attr("ttl", v.alertTimeToLive) + ">";
  for (const Visitor::Alert& a : v.alerts)
    xml += "<alert" + Attr("id", a.id) + Attr("title", a.title) + ">" + XmlEscape(a.text) +
           "</alert>";
  xml += "</alerts>";
  return xml + "</visitor>";
}

// Reports the complete state each time, not the differences: a visitor or chat that has gone is
// simply missing from the next answer.
std::string HelpdeskModel::UpdateAnswer(const std::string& sessionId, const std::string& status,
                                        const std::string& voipStatus) {
  const Session* session = FindSession(sessionId);
  if (!session) return kSessionExpired;
  // The caller's new status is stored before the answer is built, so the staff list in this same
  // answer already shows it. An empty string means no change, and a text that is no number is
  // stored as 0.
  if (StaffMember* own = FindStaff(session->staffId)) {
    if (!status.empty()) own->status = std::atoi(status.c_str());
    if (!voipStatus.empty()) own->voipStatus = std::atoi(voipStatus.c_str());
  }
  // The status here is 0, where a successful login writes 1, so a reader cannot use one test for
  // both.
  std::string xml = "<telvar_livechat><status>0</status>";
  for (const Visitor& visitor : visitors) xml += VisitorXml(visitor);
  xml += "<stafflist>";
  for (const StaffGroup& group : groups) {
    xml += "<staffgroup" + Attr("staffgroupid", group.id) + Attr("title", group.title) + ">";
    for (const StaffMember& member : staff) {
      // Members are listed under their group, so one whose group id matches no group does not
      // appear at all.
      if (member.groupId != group.id) continue;
      // Three sources in rising priority: the fixed peer id, the member's latest login, and for
      // the caller the session in use. If Ann has logged in twice and polls with the first
      // session, her row shows that first one, so her console recognises itself.
      std::string memberSession = member.peerSessionId;
      for (const Session& s : sessions)
        if (s.staffId == member.staffId) memberSession = s.sessionId;
      if (member.staffId == session->staffId) memberSession = sessionId;
      xml += StaffXml(member, memberSession);
    }
    xml += "</staffgroup>";
  }
  xml += "</stafflist><pendingchats>";
  for (const PendingChat& c : pendingChats)
    xml += "<chat>" + Element("chatobjectid", std::to_string(c.chatObjectId)) +
           Element("userfullname", c.userFullName) + Element("useremail", c.userEmail) +
           Element("phonenumber", c.phoneNumber) + Element("subject", c.subject) +
           Element("departmenttitle", c.departmentTitle) +
           Element("chatsessionid", c.chatSessionId) +
           Element("visitorsessionid", c.visitorSessionId) +
           Element("transferstatus", std::to_string(c.transferStatus)) +
           Element("transferfromid", std::to_string(c.transferFromId)) +
           Element("transfertoid", std::to_string(c.transferToId)) +
           Element("iscall", c.isCall ? "1" : "0") + "</chat>";
  // Invitations between staff share the list of waiting chats, and the element name tells them
  // apart.
  for (const StaffChatInvite& s : staffChats)
    xml += "<staffchat>" + Element("chatobjectid", std::to_string(s.chatObjectId)) +
           Element("chatsessionid", s.chatSessionId) +
           Element("staffid", std::to_string(s.staffId)) + Element("staffname", s.staffName) +
           Element("staffemail", s.staffEmail) +
           Element("chattype", s.invite ? "invite" : "staffchat") + Element("notes", s.notes) +
           "</staffchat>";
  xml += "</pendingchats><queue>";
  // The same waiting chats appear a second time as the queue, now with their waiting time. Both
  // lists come from pendingChats, so they cannot drift apart.
  for (const PendingChat& c : pendingChats)
    xml += "<chat type=\"user\" status=\"0\">" +
           Element("chatobjectid", std::to_string(c.chatObjectId)) +
           Element("userfullname", c.userFullName) + Element("useremail", c.userEmail) +
           Element("phonenumber", c.phoneNumber) + Element("subject", c.subject) +
           Element("departmenttitle", c.departmentTitle) +
           Element("chatsessionid", c.chatSessionId) +
           Element("visitorsessionid", c.visitorSessionId) +
           Element("transferstatus", std::to_string(c.transferStatus)) +
           Element("iscall", c.isCall ? "1" : "0") + Element("chattype", "chat") +
           Element("waittime", std::to_string(c.waitTime)) + "</chat>";
  xml += "</queue>";
  for (const Avatar& avatar : avatars)
    xml += "<avatar" + Attr("staffid", avatar.staffId) + Attr("type", avatar.type) + ">" +
           XmlEscape(avatar.data) + "</avatar>";
  return xml + "</telvar_livechat>";
}

// Lets the console's own actions move a chat along. For example, "enter" on chat 7 takes it off
// the waiting list and sets status 2; that marks it changed, so the answer under construction
// already reports it. With autoChatStatus off, the test itself must make such changes.
void HelpdeskModel::ApplyClientEvent(const ClientEvent& event) {
  if (!autoChatStatus || event.scope != "chat" || event.element != "chataction") return;
  const std::string& type = event.type;
  if (type == "enter" || type == "join" || type == "observe") {
    std::erase_if(pendingChats,
                  [&](const PendingChat& c) { return c.chatObjectId == event.chatObjectId; });
    SetChatStatus(event.chatObjectId, 2);
  } else if (type == "leave" || type == "refuse") {
    // Leaving and refusing both end the chat with status 3. The removal does nothing if the chat
    // was no longer waiting.
    std::erase_if(pendingChats,
                  [&](const PendingChat& c) { return c.chatObjectId == event.chatObjectId; });
    SetChatStatus(event.chatObjectId, 3);
  }
}

// Writes one chat with its participants and waiting events, and counts the sending, so each call
// changes the chat.
std::string HelpdeskModel::ChatElement(ServerChat& chat) {
  const ChatRecord& r = chat.record;
  std::string xml =
      "<chat" + Attr("chatobjectid", r.chatObjectId) +
      Attr("visitorsessionid", r.visitorSessionId) + Attr("dateline", r.dateline) +
      Attr("lastpostactivity", r.lastPostActivity) + Attr("userpostactivity", r.userPostActivity) +
      Attr("staffpostactivity", r.staffPostActivity) + Attr("userid", r.userId) +
      Attr("userfullname", r.userFullName) + Attr("useremail", r.userEmail) +
      Attr("staffid", r.staffId) + Attr("staffname", r.staffName) +
      Attr("chatstatus", r.chatStatus) + Attr("departmentid", r.departmentId) +
      Attr("departmenttitle", r.departmentTitle) + Attr("chattype", r.chatType) +
      Attr("isproactive", r.proactive ? "1" : "0") + Attr("transferfromid", r.transferFromId) +
      Attr("transfertoid", r.transferToId) + Attr("transfertimeline", r.transferTime) +
      Attr("transferstatus", r.transferStatus) + Attr("subject", r.subject) +
      Attr("observing", r.observing ? "1" : "0") + ">";
  // Roster entries for the participants are made anew with fresh GUIDs and are not queued, so a
  // confirmation of one finds nothing to remove.
  std::vector<ServerEvent> roster;
  for (const Participant& p : chat.participants) {
    const std::string guid = NewGuid();
    roster.push_back({guid, "roster",
                      "<roster" + SenderAttributes(p.who) + Attr("guid", guid) +
                          Attr("fullname", p.who.fullName) +
                          Attr("observing", p.observing ? "1" : "0") + "/>",
                      0});
  }
  // Pointers, so that timesSent is raised in the queued events themselves and not in copies. The
  // roster is complete before its addresses are taken, because growing the vector could move its
  // entries.
  std::vector<ServerEvent*> ordered;
  for (ServerEvent& event : roster) ordered.push_back(&event);
  for (ServerEvent& event : chat.pending) ordered.push_back(&event);
  // The sort has to be stable: within one kind the queue order is kept, so messages stay in
  // sequence. Typing queued before a message is still sent after it, as their keys are 5 and 2.
  std::stable_sort(ordered.begin(), ordered.end(), [](const ServerEvent* a, const ServerEvent* b) {
    return GroupIndex(a->element) < GroupIndex(b->element);
  });
  const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  for (ServerEvent* event : ordered) {
    xml += event->xml;
    // The count goes up for each event, as it stands first in the condition. Only a first sending
    // goes into sends, so a repeat does not blur the time at which an event first went out.
    if (event->timesSent++ == 0 && recordSends && event->element != "roster")
      sends.push_back({event->guid, event->element, r.chatObjectId, nowMs});
  }
  // Only the flag is cleared. Events stay queued until confirmed, and keep the chat in the
  // following answers.
  chat.changed = false;
  return xml + "</chat>";
}

// Takes in the console's XML first and builds the answer afterwards, so confirmed events are no
// longer repeated and the effects of actions show at once. Bad XML is reported through xmlError,
// yet the caller still gets a normal answer with the chats that have news.
std::string HelpdeskModel::EventsAnswer(const std::string& sessionId, const std::string& xml,
                                        const std::string& chatObjectIdList,
                                        std::string& xmlError) {
  xmlError.clear();
  if (!FindSession(sessionId)) return kSessionExpired;
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  std::string confirmations;
  if (!parsed || std::string(document.document_element().name()) != "events") {
    xmlError = parsed ? "the root element is not \"events\"" : parsed.description();
    xmlError += " (offset " + std::to_string(parsed.offset) + ")";
  } else {
    for (pugi::xml_node node : document.document_element().children()) {
      // Text and comments between the elements are passed over.
      if (node.type() != pugi::node_element) continue;
      const std::string name = node.name();
      if (name == "confirmation") {
        ClientConfirmation confirmation{node.attribute("guid").value(),
                                        std::string(node.attribute("status").value()) == "1",
                                        node.text().get(), false};
        // A confirmation is matched by GUID alone, so every chat is searched until one has it.
        for (auto& [id, chat] : chats) {
          auto found =
              std::find_if(chat.pending.begin(), chat.pending.end(),
                           [&](const ServerEvent& e) { return e.guid == confirmation.guid; });
          if (found == chat.pending.end()) continue;
          // The event leaves the queue whether the console reported success or failure; the status
          // is kept in the recorded confirmation for the test to read.
          chat.pending.erase(found);
          confirmation.matched = true;
          break;
        }
        // Recorded even when nothing matched, for example when the same GUID is confirmed a second
        // time.
        clientConfirmations.push_back(confirmation);
        continue;
      }
      std::vector<pugi::xml_node> elements;
      // A chat or visitor element is a wrapper that may hold several events and names what they
      // concern. Anything else is an event by itself, under the scope "events".
      std::string scope = "events";
      if (name == "chat" || name == "visitor") {
        scope = name;
        for (pugi::xml_node child : node.children())
          if (child.type() == pugi::node_element) elements.push_back(child);
      } else {
        elements.push_back(node);
      }
      for (pugi::xml_node element : elements) {
        ClientEvent event;
        event.scope = scope;
        if (scope == "chat") event.chatObjectId = node.attribute("chatobjectid").as_int();
        if (scope == "visitor") event.visitorSessionId = node.attribute("sessionid").value();
        event.element = element.name();
        for (pugi::xml_attribute a : element.attributes())
          event.attributes.emplace_back(a.name(), a.value());
        event.guid = event.Attribute("guid");
        event.type = event.Attribute("type");
        event.text = element.text().get();
        event.decodedText = event.text;
        // A body that does not decode leaves decodedText empty, so half-decoded data is not
        // mistaken for a message; text still has what was received.
        if (event.element == "message" && event.Attribute("base64") == "1" &&
            !FromBase64(event.text, event.decodedText))
          event.decodedText.clear();
        // The console may send an event again under the same GUID. It is then counted and given
        // the earlier verdict, but neither recorded nor applied twice. Events without a GUID never
        // match, so each of them is new.
        auto seen = std::find_if(
            clientEvents.begin(), clientEvents.end(),
            [&](const ClientEvent& e) { return !event.guid.empty() && e.guid == event.guid; });
        if (seen != clientEvents.end()) {
          ++seen->timesReceived;
          event.accepted = seen->accepted;
          event.reason = seen->reason;
        } else {
          // The policy runs before the event is recorded, so it does not find the event in
          // clientEvents. Without a policy the event keeps the verdict it was created with.
          if (eventPolicy) {
            const ClientDecision decision = eventPolicy(event);
            event.accepted = decision.accept;
            event.reason = decision.reason;
          }
          clientEvents.push_back(event);
          if (event.accepted) ApplyClientEvent(event);
        }
        // An element without a GUID (the call request) cannot be confirmed.
        if (event.guid.empty()) continue;
        // A refusal carries its reason as text, an acceptance none.
        confirmations += event.accepted
                             ? "<confirmation" + Attr("guid", event.guid) + " status=\"1\"/>"
                             : "<confirmation" + Attr("guid", event.guid) + " status=\"0\">" +
                                   XmlEscape(event.reason) + "</confirmation>";
      }
    }
  }

  // Splits the list at the commas: "3,7" gives 3 and 7. An empty or unreadable part becomes 0, and
  // a trailing comma adds nothing.
  std::vector<int> listed;
  for (size_t start = 0; start < chatObjectIdList.size();) {
    size_t comma = chatObjectIdList.find(',', start);
    if (comma == std::string::npos) comma = chatObjectIdList.size();
    listed.push_back(std::atoi(chatObjectIdList.substr(start, comma - start).c_str()));
    start = comma + 1;
  }
  std::string answer = "<events>" + confirmations;
  // A chat is sent if it changed, has unconfirmed events or was asked for by id. A quiet chat that
  // was not listed is left out, and a listed id the model does not know is ignored.
  for (auto& [id, chat] : chats) {
    const bool isListed = std::find(listed.begin(), listed.end(), id) != listed.end();
    if (chat.changed || !chat.pending.empty() || isListed) answer += ChatElement(chat);
  }
  return answer + "</events>";
}

// The new text shows in the staff list from the next update on.
std::string HelpdeskModel::StatusMessageAnswer(const std::string& sessionId,
                                               const std::string& message) {
  const Session* session = FindSession(sessionId);
  if (!session) return kSessionExpired;
  if (StaffMember* own = FindStaff(session->staffId)) own->statusMessage = message;
  return Result(true);
}

std::string HelpdeskModel::AvatarAnswer(const std::string& sessionId, const std::string& data,
                                        const std::string& type) {
  const Session* session = FindSession(sessionId);
  if (!session) return kSessionExpired;
  if (data.empty()) return Result(false, "No picture");
  // Removing the old picture first keeps one per member, so a later login or update does not carry
  // two for the same id.
  std::erase_if(avatars, [&](const Avatar& a) { return a.staffId == session->staffId; });
  avatars.push_back({session->staffId, type, data});
  return Result(true);
}

// Opens a chat with another staff member, or invites that member into an existing one.
std::string HelpdeskModel::StartStaffChatAnswer(const std::string& sessionId,
                                                const std::string& arguments,
                                                const std::string& notes) {
  const Session* session = FindSession(sessionId);
  if (!session) return kSessionExpired;
  int staffId = 0, chatObjectId = 0;
  char kind[16] = {};
  // All three parts are needed: "2/invite/0" gives staff id 2, the word "invite" and chat id 0.
  // The limit of 15 letters leaves room for the closing zero in the buffer.
  if (std::sscanf(arguments.c_str(), "%d/%15[a-z]/%d", &staffId, kind, &chatObjectId) != 3)
    return "<telvar_livechat>" + Element("error", "Malformed request") + "</telvar_livechat>";
  const StaffMember* other = FindStaff(staffId);
  // The caller cannot open a chat with themselves; this gets the same error as an unknown id.
  if (!other || staffId == session->staffId)
    return "<telvar_livechat>" + Element("error", "No such staff member") + "</telvar_livechat>";
  // A chat object id names the chat the other member is invited into; 0 starts a new one.
  const int id = chatObjectId > 0 ? chatObjectId : nextChatId_++;
  // A chat that already exists keeps its subject and staff member; the notes are used only when
  // the chat is created here.
  if (!chats.count(id)) {
    ServerChat& chat = chats[id];
    chat.record.chatObjectId = id;
    chat.record.chatType = 6;
    chat.record.chatStatus = 2;
    chat.record.staffId = staffId;
    chat.record.staffName = other->fullName;
    chat.record.subject = notes;
  }
  // Derived from the id, so asking again for chat 12 gives the same "CS12".
  const std::string chatSessionId = "CS" + std::to_string(id);
  return "<telvar_livechat><staffchat>" + Element("chatobjectid", std::to_string(id)) +
         Element("chatsessionid", chatSessionId) + Element("staffname", other->fullName) +
         Element("staffemail", other->email) + "</staffchat></telvar_livechat>";
}

// Checks only the session; the call itself leaves no trace in the model.
std::string HelpdeskModel::CallEventAnswer(const std::string& sessionId) {
  return FindSession(sessionId) ? Result(true) : kSessionExpired;
}

// Result, message and code are sent exactly as the test set them, so a test can play a refusal as
// well as a success.
std::string HelpdeskModel::FarolyCodeAnswer(const std::string& sessionId) {
  if (!FindSession(sessionId)) return kSessionExpired;
  return "<telvar_faroly><session" + Attr("result", farolyResult) + Attr("message", farolyMessage) +
         Attr("code", farolyCode) + "/></telvar_faroly>";
}

}  // namespace TestSupport
