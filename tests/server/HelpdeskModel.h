// The state behind the helpdesk test server: staff and their sessions, visitors, pending and
// staff chats, the chats with the server's events that wait for the console's confirmation, and
// what the console sent. The server calls the answer builders under its own lock; tests change
// the state through HelpdeskTestServer::WithModel. Answers are the payloads before framing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct StaffMember {
  int staffId = 0;
  int groupId = 1;
  std::string userName, password;  // who may log in (password empty: cannot log in)
  std::string fullName, email, greeting, mobileNumber;
  std::string statusMessage, location, language, extension;
  int status = 1;      // status codes 1-7
  int voipStatus = 4;  // 1-4
  bool enabled = true;
  int onlineSeconds = 0;
  std::string peerSessionId;  // listed for members not logged in here
};

struct StaffGroup {
  int id = 0;
  std::string title;
};

struct Footprint {
  int id = 0;
  bool active = false;
  std::string url, title, referrer;
  int64_t landingTime = 0, lastActivity = 0;
};

// A chat listed inside a visitor's element.
struct VisitorChat {
  int status = 1;
  int chatObjectId = 0;
  std::string chatSessionId, fullName, email, phoneNumber;
  int departmentId = 0;
  std::vector<std::pair<std::string, std::string>> customFields;  // (title, value)
  std::string departmentTitle;
  int staffId = 0;
  std::string subject;
  bool isCall = false;
  int duration = 0;
};

struct Visitor {
  std::string sessionId;
  bool incomingChat = false, inChat = false;
  std::string department, chatStaffName;
  int waitTime = 0;
  int64_t lastVisit = 0, lastChat = 0;
  int state = 1;
  std::string currentPage, pageTitle, referrer, chatterId, ipAddress, hostName;
  std::string browser, browserVersion, browserCode, platform, operatingSystem;
  std::string searchEngineCode, searchString;
  std::string chatSessionId;
  std::vector<VisitorChat> chats;
  std::vector<Footprint> footprints;
  std::string country, countryName, city;
  // What the grid and the information panes show beyond the basics.
  std::string resolution, applicationVersion, colourDepth;
  int64_t min = 0, max = 0, diff = 0;
  std::string rowBackgroundColour, rowTextColour;  // "hex" attributes
  bool hasNotes = false, isSpider = false, hasCampaign = false;
  std::string group, groupColour;
  struct HistoryItem {
    int chatId = 0;
    std::string fullName, staffName, department;
    int64_t date = 0;
  };
  std::vector<HistoryItem> history;
  std::vector<std::pair<std::string, std::string>> notes;      // (staff name, text)
  std::vector<std::pair<std::string, std::string>> variables;  // (title, value)
  struct Alert {
    int id = 0;
    std::string title, text;
  };
  std::vector<Alert> alerts;
  int alertTimeToLive = 0;
  std::string isp, organisation, netSpeed, region, postalCode, latitude, longitude, metroCode,
      areaCode, timeZone;
};

struct PendingChat {
  int chatObjectId = 0;
  std::string userFullName, userEmail, phoneNumber, subject, departmentTitle;
  std::string chatSessionId, visitorSessionId;
  int transferStatus = 0, transferFromId = 0, transferToId = 0;
  bool isCall = false;
  int waitTime = 0;
};

struct StaffChatInvite {
  int chatObjectId = 0;
  std::string chatSessionId;
  int staffId = 0;
  std::string staffName, staffEmail;
  bool invite = true;  // "invite", else "staffchat"
  std::string notes;
};

// The attributes of a "chat" element of the events answer.
struct ChatRecord {
  int chatObjectId = 0;
  std::string visitorSessionId;
  int64_t dateline = 0, lastPostActivity = 0, userPostActivity = 0, staffPostActivity = 0;
  int userId = 0;
  std::string userFullName, userEmail;
  int staffId = 0;
  std::string staffName;
  int chatStatus = 1;  // 1 pending, 2 in progress, 3 ended, 5 timed out
  int departmentId = 0;
  std::string departmentTitle;
  int chatType = 0;  // 6 staff chat
  bool proactive = false;
  int transferFromId = 0, transferToId = 0;
  int64_t transferTime = 0;
  int transferStatus = 0;
  std::string subject;
  bool observing = false;
};

// Who sent a server event.
struct Sender {
  bool staff = false;
  int id = 0;                    // staff id or user id
  std::string visitorSessionId;  // visitors only
  std::string fullName;
  static Sender Visitor(std::string sessionId, int userId, std::string name) {
    return {false, userId, std::move(sessionId), std::move(name)};
  }
  static Sender Staff(int staffId, std::string name) {
    return {true, staffId, {}, std::move(name)};
  }
};

// An event of the server that is sent in every events answer until the console confirms it.
struct ServerEvent {
  std::string guid;
  std::string element;  // "message", "typing", ...: decides its place in the chat element
  std::string xml;
  int timesSent = 0;
};

// Someone in a chat: every chat element lists all of them as roster elements.
struct Participant {
  Sender who;
  bool observing = false;
};

struct ServerChat {
  ChatRecord record;
  std::vector<ServerEvent> pending;
  // Sent as roster elements with new GUIDs in every chat element, never waiting for a
  // confirmation: the console takes each answer's list as the whole roster.
  std::vector<Participant> participants;
  bool changed = true;  // the record goes out with the next answer
};

// One element the console sent in the "xml" field.
struct ClientEvent {
  std::string scope;  // "chat", "visitor" or "events" (top level)
  int chatObjectId = 0;
  std::string visitorSessionId;
  std::string element, guid, type;
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  std::string text;                                             // element text (CDATA included)
  std::string decodedText;  // Base64 bodies decoded, else the text
  bool accepted = true;     // what the server answered
  std::string reason;
  int timesReceived = 1;  // the console re-sends until confirmed
  std::string Attribute(const std::string& name) const;
};

// What the server answers to a console event: accept, or refuse with a reason.
struct ClientDecision {
  bool accept = true;
  std::string reason;
};

// A confirmation the console sent for a server event.
struct ClientConfirmation {
  std::string guid;
  bool accepted = false;
  std::string reason;
  bool matched = false;  // named a server event that was waiting
};

// The first sending of one server event.
struct SentEvent {
  std::string guid, element;
  int chatObjectId = 0;
  int64_t wallMs = 0;  // Unix time in milliseconds, when the answer was made
};

struct Department {
  int id = 0;
  std::string title;
  bool assigned = true;
  std::vector<Department> children;
};

struct FarolyServer {
  std::string xmppHost = "xmpp.test";
  int xmppPort = 5222;
  std::string stunHost = "stun.test";
  int stunPort = 3478;
  std::string turnHost = "turn.test";
  int turnUdp = 3478, turnTcp = 3478;
};

// What the login answer tells beyond the session and the own staff record.
struct LoginSettings {
  std::string version = "4.50.0";
  std::string product = "Helpdesk", companyName = "Example Ltd";
  bool recordPhoneCalls = false;
  std::string chatQueueType = "roundrobin";
  bool canObserve = true;
  uint64_t maxUploadSize = 2097152;
  std::vector<Department> departments;
  std::vector<std::pair<int, std::string>> chatSkills;
  bool hasTonvel = false;
  std::string tonvelAccountId, tonvelPassword, tonvelExtension;
  std::string cannedXml;  // the "category" element inside "canned"
  std::string farolyVersion = "1.0";
  std::vector<FarolyServer> farolyServers;
};

struct Avatar {
  int staffId = 0;
  std::string type, data;
};

struct Session {
  std::string sessionId, staffSessionId;
  int staffId = 0;
};

class HelpdeskModel {
 public:
  // A helpdesk with one group "Support" and two members: "ann" (id 1, password "secret")
  // and "bob" (id 2, listed only), a department with one sub-department, a skill, a canned
  // response and a remote-support server.
  HelpdeskModel();

  LoginSettings login;
  std::vector<StaffGroup> groups;
  std::vector<StaffMember> staff;
  std::vector<Visitor> visitors;
  std::vector<PendingChat> pendingChats;
  std::vector<StaffChatInvite> staffChats;
  std::map<int, ServerChat> chats;
  std::vector<Avatar> avatars;
  std::vector<Session> sessions;
  int farolyResult = 0;
  std::string farolyMessage, farolyCode = "123456";
  // Decides each new console event; accept everything when empty.
  std::function<ClientDecision(const ClientEvent&)> eventPolicy;
  // Enter, join and observe put a chat in progress; leave and refuse end it.
  bool autoChatStatus = true;
  // The "timestamp" of the messages added from now on (Unix seconds).
  int64_t messageTime = 1700000100;

  // When set, each server event's first sending goes into `sends` (roster lists excluded): a
  // long run's witness of what went out when.
  bool recordSends = false;
  std::vector<SentEvent> sends;

  // What the console sent (each event once, counted when re-sent).
  std::vector<ClientEvent> clientEvents;
  std::vector<ClientConfirmation> clientConfirmations;

  StaffMember* FindStaff(int staffId);
  const Session* FindSession(const std::string& sessionId) const;
  // Adds a pending chat with its chat record (status 1) and its queue entry.
  void AddPendingChat(const PendingChat& chat);
  // Changes the record, which goes out with the next events answer.
  void SetChatStatus(int chatObjectId, int status);
  ChatRecord* FindChat(int chatObjectId);
  // Ends every session (later requests with them are answered "-1").
  void ExpireSessions();

  // Server events of a chat; each returns the event's GUID.
  std::string AddMessage(int chatObjectId, const Sender& from, const std::string& text,
                         const std::string& type = "text", bool base64 = true,
                         const std::string& userData = "");
  std::string AddTyping(int chatObjectId, const Sender& from, int typing);
  std::string AddPounce(int chatObjectId, const Sender& from, const std::string& type,
                        bool observing = false);
  std::string AddRoster(int chatObjectId, const Sender& from, bool observing);
  // Who the chat's elements list from the next answer on.
  void SetParticipants(int chatObjectId, std::vector<Participant> participants);
  std::string AddWarning(int chatObjectId, const std::string& message);
  std::string AddSystemMessage(int chatObjectId, const std::string& message);
  // Any element; "{guid}" in `xml` is replaced by a new GUID, which is returned.
  std::string AddChatEvent(int chatObjectId, const std::string& element, const std::string& xml);
  // GUIDs of the server events of a chat still waiting for confirmation.
  std::vector<std::string> WaitingEvents(int chatObjectId) const;
  // The console's events of one element name, in arrival order.
  std::vector<ClientEvent> ClientEventsOf(const std::string& element) const;

  // Answer payloads (before framing). "-1": unknown session; "-2": wrong user or password.
  std::string LoginAnswer(const std::string& user, const std::string& password);
  std::string LogoutAnswer(const std::string& staffSessionId, const std::string& sessionId);
  std::string UpdateAnswer(const std::string& sessionId, const std::string& status,
                           const std::string& voipStatus);
  // `xmlError` is set when the console's document is not well-formed.
  std::string EventsAnswer(const std::string& sessionId, const std::string& xml,
                           const std::string& chatObjectIdList, std::string& xmlError);
  std::string StatusMessageAnswer(const std::string& sessionId, const std::string& message);
  std::string AvatarAnswer(const std::string& sessionId, const std::string& data,
                           const std::string& type);
  // `arguments` is the route's tail "<staffid>/<invite|chat>/<chatobjectid>/".
  std::string StartStaffChatAnswer(const std::string& sessionId, const std::string& arguments,
                                   const std::string& notes);
  std::string CallEventAnswer(const std::string& sessionId);
  std::string FarolyCodeAnswer(const std::string& sessionId);

 private:
  std::string NewGuid();
  std::string StaffXml(const StaffMember& member, const std::string& sessionId) const;
  std::string VisitorXml(const Visitor& visitor) const;
  std::string ChatElement(ServerChat& chat);
  void ApplyClientEvent(const ClientEvent& event);
  int nextChatId_ = 100;
  uint64_t guidCounter_ = 0;
};

}  // namespace TestSupport
