/*
 * Drives the in-process helpdesk server over real HTTP with libcurl and checks both what comes
 * back and what the server recorded. Most tests log in through the fixture, seed or change the
 * model under the server's lock, post a form to a route, then unframe and parse the answer.
 * Session ids from the login are kept in the fixture and sent with later requests, so Login() has
 * to come before calls that need a valid session. Scripts, stream scripts and default answers are
 * set before the request they are meant for. The last test starts its own HTTPS server in place of
 * the fixture's.
 */
#include <curl/curl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <pugixml.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/HelpdeskTestServer.h"
#include "tests/support/http/TestCertificates.h"

namespace TestSupport {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
namespace Route = HelpdeskRoute;

// Outcome of one transfer. The transport result and the HTTP status are kept apart because they
// fail independently: a 404 is still CURLE_OK, while a connection closed without an answer gives
// an error code and leaves status at 0.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::vector<std::string> blocks;  // as the transfer delivered them
};

// A plain libcurl multipart POST, the way the console sends its forms.
class CurlClient {
 public:
  // Runs inside curl_easy_perform, on the thread that called Post() and before Post() returns.
  // That lets a test act on the server while an answer is still arriving; the Reply it sees holds
  // everything received so far, not just the new block.
  std::function<void(const Reply&)> onBlock;  // after each received block
  // Empty leaves libcurl's default certificate store in use; a test against the HTTPS server must
  // set it.
  std::string caFile;

  // Builds one multipart part per field in the given order, with explicit sizes, so a value may
  // hold any bytes. Handle and form are both handed to Perform(), which frees them.
  Reply Post(const std::string& url, const Fields& fields) {
    CURL* curl = curl_easy_init();
    curl_mime* form = curl_mime_init(curl);
    for (const auto& [name, value] : fields) {
      curl_mimepart* part = curl_mime_addpart(form);
      curl_mime_name(part, name.c_str());
      curl_mime_data(part, value.data(), value.size());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    return Perform(curl, url, form);
  }

  Reply Get(const std::string& url) { return Perform(curl_easy_init(), url, nullptr); }

 private:
  // Takes ownership of `curl` and of `form` (null for a GET) and releases both after the transfer.
  // The 20 second limit turns an answer that never ends into a CURLE_OPERATION_TIMEDOUT result, so
  // a test cannot hang on it.
  Reply Perform(CURL* curl, const std::string& url, curl_mime* form) {
    Reply reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Points at a local, so it is valid just while the transfer below runs; one client cannot run
    // two transfers at the same time.
    current_ = &reply;
    // The unary plus turns the captureless lambda into a plain function pointer. curl_easy_setopt
    // is variadic and would otherwise receive the lambda object itself.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t count, void* self) -> size_t {
          auto* client = static_cast<CurlClient*>(self);
          client->current_->body.append(data, size * count);
          client->current_->blocks.emplace_back(data, size * count);
          if (client->onBlock) client->onBlock(*client->current_);
          // Returning any other count would make libcurl abort the transfer with a write error.
          return size * count;
        });
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The easy handle refers to the form during the transfer, so it can be freed only once
    // curl_easy_perform has returned.
    if (form) curl_mime_free(form);
    curl_easy_cleanup(curl);
    return reply;
  }
  Reply* current_ = nullptr;
};

// MD5 computed straight through OpenSSL and written as two lowercase hex digits per byte, 32
// characters in total, to compare with the digest field of a frame.
std::string ReferenceMd5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  // Two hex digits and the terminating zero that snprintf writes.
  char hex[3];
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}

// Checks a framed answer the way the console does and gives its payload; "" on a bad frame.
std::string Unframe(const std::string& framed) {
  // A frame starts with five fields, each ended by ";", and the rest is payload. Cutting stops
  // after the fifth, so a payload may contain ";" itself. Of the fields, 0 names the format, 2 is
  // the digest, 3 the compressed length and 4 the inflated size. Each kind of failure returns its
  // own marker, such as <bad header>, so a failed comparison shows which step went wrong.
  std::vector<std::string> fields;
  size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    const size_t end = framed.find(';', start);
    if (end == std::string::npos) return "<bad header>";
    fields.push_back(framed.substr(start, end - start));
    start = end + 1;
  }
  std::string payload = framed.substr(start);
  if (fields[0] == "compressed") {
    // In and out value: the room in the buffer before uncompress, the bytes really written after
    // it. The substr below cuts the buffer to the latter.
    uLongf size = std::stoul(fields[4]);
    std::string inflated(size, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                   reinterpret_cast<const Bytef*>(payload.data()), std::stoul(fields[3])) != Z_OK)
      return "<inflate failed>";
    payload = inflated.substr(0, size);
  } else if (fields[0] != "uncompressed") {
    return "<bad format>";
  }
  // The digest covers the payload after inflation, so the same check serves both formats.
  return fields[2] == ReferenceMd5(payload) ? payload : "<digest mismatch>";
}

// Names of the direct children in document order, with repeats kept, so one comparison checks
// presence, order and count together. Grandchildren do not appear; a text child would show up as
// an empty name.
std::vector<std::string> ChildNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (pugi::xml_node child : node.children()) names.push_back(child.name());
  return names;
}

// Gives each test its own started server, a client and the parsed answers. The nodes that Parse()
// hands out stay usable until the test ends, because the fixture owns their documents.
class HelpdeskTestServerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests can rely on a listening
  // server.
  void SetUp() override { ASSERT_TRUE(server.Start()); }

  std::string Url(const std::string& route) { return server.Url() + "winapp/index.php?" + route; }

  // The payload of a model answer to a POST on a winapp route.
  std::string Call(const std::string& route, const Fields& fields) {
    const Reply reply = client.Post(Url(route), fields);
    EXPECT_EQ(reply.code, CURLE_OK) << route;
    EXPECT_EQ(reply.status, 200) << route;
    return Unframe(reply.body);
  }

  // Returns the root element. An xml_node is just a handle into its document, so each document
  // goes to the heap and stays in `documents`; a local one would leave the node dangling. Bare
  // codes such as "-1" have no root element and fail the check here, which is why tests compare
  // those as strings from Call().
  pugi::xml_node Parse(const std::string& payload) {
    documents.emplace_back(std::make_unique<pugi::xml_document>());
    EXPECT_TRUE(documents.back()->load_string(payload.c_str())) << payload;
    return documents.back()->document_element();
  }

  // Logs "ann" in and keeps the session ids.
  void Login() {
    const pugi::xml_node root = Parse(
        Call(Route::kLogin, {{"username", "ann"}, {"password", "secret"}, {"randno", "123"}}));
    session = root.child_value("sessionid");
    staffSession = root.child_value("staffsessionid");
    // A fatal assertion in a helper returns from the helper alone; the calling test is marked
    // failed but goes on.
    ASSERT_FALSE(session.empty());
  }

  // Sends one events request for the current session. `xml` is the console's document, `list` the
  // ids of the chats it has open; the result is the unframed payload, not yet parsed.
  std::string Events(const std::string& xml, const std::string& list) {
    return Call(Route::kEvents, {{"sessionid", session},
                                 {"status", "1"},
                                 {"voipstatus", "4"},
                                 {"xml", xml},
                                 {"chatobjectidlist", list},
                                 {"randno", "1"}});
  }

  HelpdeskTestServer server;
  CurlClient client;
  std::string session, staffSession;
  std::vector<std::unique_ptr<pugi::xml_document>> documents;
};

TEST_F(HelpdeskTestServerTest, LoginAnswerListsEveryElementInTheOrderTheConsoleReadsThem) {
  // The password holds "&" and a space on purpose: both change under the login's percent-encoding,
  // so a login that skipped decoding could not match it.
  server.WithModel([](HelpdeskModel& m) {
    m.FindStaff(1)->password = "p&ss word";
    m.avatars.push_back({1, "png", "iVBORw0K"});
    m.login.hasTonvel = true;
    m.login.tonvelAccountId = "acc";
  });
  // The value is encoded by hand, since a multipart form does no such encoding: "%26" stands for
  // "&" and "+" for a space, which gives "p&ss word" as set in the model above.
  const pugi::xml_node root = Parse(Call(
      Route::kLogin, {{"username", "ann"}, {"password", "p%26ss+word"}, {"randno", "1234567"}}));
  EXPECT_STREQ(root.name(), "telvar_livechat");
  EXPECT_EQ(ChildNames(root),
            (std::vector<std::string>{
                "status", "sessionid", "staffsessionid", "version", "product", "companyname",
                "recordphonecalls", "chatqueuetype", "permissions", "variables", "departments",
                "staffgroups", "chatskills", "staff", "avatar", "tonvel", "canned", "faroly"}));
  EXPECT_STREQ(root.child_value("status"), "1");
  EXPECT_STREQ(root.child_value("version"), "4.50.0");
  EXPECT_EQ(ChildNames(root.child("staff")),
            (std::vector<std::string>{"fullname", "email", "greeting", "mobilenumber"}));
  // Departments nest: the inner element is a child of the outer one and also names it through
  // parentdepartmentid.
  const pugi::xml_node europe = root.child("departments").child("department").child("department");
  EXPECT_STREQ(europe.attribute("parentdepartmentid").value(), "1");
  EXPECT_STREQ(root.child("canned").child("category").name(), "category");
  EXPECT_STREQ(root.child("faroly").child("server_cfg").child("turn").attribute("udp").value(),
               "3478");

  // The recorder keeps the fields in order, raw and with the login's percent-encoding undone.
  const auto logins = server.Requests(Route::kLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].FieldNames(), (std::vector<std::string>{"username", "password", "randno"}));
  EXPECT_EQ(logins[0].RawField("password"), "p%26ss+word");
  EXPECT_EQ(logins[0].Field("password"), "p&ss word");
  EXPECT_EQ(logins[0].Field("randno"), "1234567");

  // A refused login is a framed bare code, not a document, so it is compared as text.
  EXPECT_EQ(Call(Route::kLogin, {{"username", "ann"}, {"password", "wrong"}}), "-2");
  EXPECT_EQ(Call(Route::kLogin, {{"username", "bob"}, {"password", ""}}), "-2")
      << "a member without a password cannot log in";
}

TEST_F(HelpdeskTestServerTest, PollListsTheOwnSessionAndFollowsStatusUntilLogout) {
  Login();
  // Seeds one source for each part of the poll answer checked below: a visitor with a footprint
  // and an earlier chat, a pending chat from that same visitor, and a staff chat.
  server.WithModel([](HelpdeskModel& m) {
    Visitor visitor;
    visitor.sessionId = "V1";
    visitor.country = "DE";
    visitor.footprints.push_back({1, true, "http://shop.test/", "Shop", "", 10, 20});
    VisitorChat earlier;
    earlier.chatObjectId = 5;
    earlier.customFields = {{"Order", "A-1"}};
    visitor.chats.push_back(earlier);
    m.visitors.push_back(visitor);
    m.AddPendingChat({12, "Vera", "v@x.test", "", "Help", "Sales", "CS12", "V1"});
    m.staffChats.push_back({31, "CS31", 2, "Bob Baker", "bob@example.test", true, "n"});
  });
  const Fields poll = {
      {"sessionid", session}, {"status", "3"}, {"voipstatus", "4"}, {"randno", "1"}};
  const pugi::xml_node root = Parse(Call(Route::kPoll, poll));
  EXPECT_EQ(ChildNames(root),
            (std::vector<std::string>{"status", "visitor", "stafflist", "pendingchats", "queue"}));
  EXPECT_STREQ(root.child_value("status"), "0");
  // Staff id 1 is the member logged in as "ann". The row must carry this very session id, and its
  // status must be the "3" just sent in the poll, which shows that polling also updates the model.
  const pugi::xml_node own =
      root.child("stafflist").child("staffgroup").find_child_by_attribute("staff", "staffid", "1");
  EXPECT_EQ(own.attribute("sessionid").value(), session) << "the console finds itself by it";
  EXPECT_STREQ(own.attribute("status").value(), "3") << "the polled status is the member's";
  EXPECT_STREQ(root.child("visitor").child("geoip").child_value("country"), "DE");
  const pugi::xml_node chat = root.child("visitor").child("chat");
  EXPECT_EQ(ChildNames(chat),
            (std::vector<std::string>{"chatobjectid", "chatsessionid", "fullname", "email",
                                      "phonenumber", "departmentid", "field", "departmenttitle",
                                      "staffid", "subject", "iscall", "duration"}));
  EXPECT_STREQ(chat.child("field").attribute("title").value(), "Order");
  EXPECT_EQ(ChildNames(root.child("pendingchats")),
            (std::vector<std::string>{"chat", "staffchat"}));
  EXPECT_STREQ(root.child("queue").child("chat").attribute("type").value(), "user");

  EXPECT_EQ(Call(Route::kPoll, {{"sessionid", "nobody"}, {"status", "1"}}), "-1");
  // Logout sends both ids from the login. Repeating the poll that worked before then shows that
  // the session itself has gone, not that the request was wrong.
  Call(Route::kLogout, {{"staffsessionid", staffSession}, {"sessionid", session}, {"randno", "1"}});
  EXPECT_EQ(Call(Route::kPoll, poll), "-1") << "logout ends the session";
}

// The login comes first so that the ids were once valid; the "-1" from each route is then caused
// by ExpireSessions() and not by an id the server never knew.
TEST_F(HelpdeskTestServerTest, ExpiredSessionsAnswerEveryRouteWithMinusOne) {
  Login();
  server.WithModel([](HelpdeskModel& m) { m.ExpireSessions(); });
  for (const char* route : {Route::kPoll, Route::kEvents, Route::kStatusMessage, Route::kAvatar,
                            Route::kCallEvent, Route::kFarolyCode})
    EXPECT_EQ(Call(route, {{"sessionid", session}, {"xml", "<events></events>"}}), "-1") << route;
}

TEST_F(HelpdeskTestServerTest, StreamDeliversScriptedPacketsEachWithItsOwnId) {
  Login();
  // The back-reference \1 requires the END line to carry the id of its BEGIN line. [\s\S] is used
  // because "." does not match line breaks, and the lazy *? stops at the first fitting END line,
  // so neighbouring packets are not merged into one match.
  const std::regex packet(
      R"(------ BEGIN PACKET \((\w+)\) ------\n([\s\S]*?)\n------ END PACKET \(\1\) ------\n)");
  auto packets = [&](const std::string& body) {
    std::vector<std::pair<std::string, std::string>> found;
    for (std::sregex_iterator it(body.begin(), body.end(), packet), end; it != end; ++it)
      found.emplace_back((*it)[1], Unframe((*it)[2]));
    return found;
  };
  const Fields fields = {
      {"sessionid", session}, {"status", "1"}, {"voipstatus", "4"}, {"randno", "7"}};
  // `count` is the number of packets expected in the body, `good` how many of them unframe to a
  // model update. Each script closes with End(); without it the stream would stay open and Post()
  // would run into its time limit.
  const struct {
    const char* name;
    StreamScript script;
    size_t count;
    size_t good;
  } cases[] = {
      {"three packets", StreamScript().Packets(3, 10).End(), 3, 3},
      {"two in one write", StreamScript().TwoPacketsInOneWrite().End(), 2, 2},
      {"bad digest", StreamScript().Packet().BadPacket().End(), 2, 1},
  };
  for (const auto& c : cases) {
    server.ScriptStream(c.script);
    const Reply reply = client.Post(Url(Route::kStream), fields);
    EXPECT_EQ(reply.code, CURLE_OK) << c.name;
    const auto found = packets(reply.body);
    ASSERT_EQ(found.size(), c.count) << c.name << ": " << reply.body;
    size_t good = 0;
    std::set<std::string> ids;
    for (const auto& [id, payload] : found) {
      // Adds 1 when the payload is a model update. A packet with a wrong digest unframes to the
      // marker <digest mismatch>, which has no <stafflist>, so the "bad digest" case finds 2
      // packets and counts 1 as good.
      good += payload.find("<stafflist>") != std::string::npos;
      // A set drops duplicates, so its size equals the packet count only if no two ids are the
      // same.
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), found.size()) << c.name << ": every packet has its own id";
    EXPECT_EQ(good, c.good) << c.name;
  }

  // An ordinary script works on the stream route too: the request gets a plain HTTP error in place
  // of a stream.
  server.Script(Route::kStream, ScriptedAnswer::Status(500));
  EXPECT_EQ(client.Post(Url(Route::kStream), fields).status, 500);
}

TEST_F(HelpdeskTestServerTest, LiveStreamSendsAnUpdatePerModelChangeUntilEnded) {
  Login();
  // The body only grows, so text found once is found again at each later block. The flags make
  // each step happen once; without `changed`, each new packet would add another chat and so
  // trigger yet another packet.
  bool changed = false, ended = false;
  // Post() does not return while the stream is open, so the model change and the end of the stream
  // have to be driven from inside the transfer. The order is: first complete packet, add the chat,
  // see it arrive in a further packet, end the stream.
  client.onBlock = [&](const Reply& reply) {
    if (!changed && reply.body.find("END PACKET") != std::string::npos) {
      changed = true;
      server.WithModel([](HelpdeskModel& m) {
        m.AddPendingChat({12, "Vera", "", "", "", "", "CS12", "V1"});
      });
    }
    // Searches the whole body and not the last block, since a block need not line up with a
    // packet.
    if (!ended && reply.body.find("<userfullname>Vera</userfullname>") != std::string::npos) {
      ended = true;
      server.EndStreams();
    }
  };
  const Reply reply =
      client.Post(Url(Route::kStream),
                  {{"sessionid", session}, {"status", "1"}, {"voipstatus", "4"}, {"randno", "7"}});
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_NE(reply.body.find("<userfullname>Vera</userfullname>"), std::string::npos)
      << "the change went out as a new packet";
  // The client may see the end of the answer before the server has counted the stream as closed,
  // so this waits for the count and does not just read it.
  EXPECT_TRUE(server.WaitForOpenStreams(0));
}

TEST_F(HelpdeskTestServerTest, ChatEventsAreConfirmedAndServerEventsResentUntilConfirmed) {
  Login();
  server.WithModel([](HelpdeskModel& m) {
    m.AddPendingChat({12, "Vera", "v@x.test", "", "Help", "Sales", "CS12", "V1"});
    // Refuses bans with a reason and accepts the rest through the default ClientDecision, so the
    // test gets both outcomes from one document further down.
    m.eventPolicy = [](const ClientEvent& e) {
      return e.element == "ban" ? ClientDecision{false, "Not allowed"} : ClientDecision{};
    };
  });

  // The console enters the chat: confirmed, and the chat is in progress.
  pugi::xml_node root = Parse(Events(
      "<events>\n<chat chatobjectid=\"12\">\n<chataction guid=\"G-ENTER\" type=\"enter\" />\n\n"
      "</chat>\n</events>\n",
      "12"));
  EXPECT_STREQ(root.name(), "events");
  EXPECT_STREQ(
      root.find_child_by_attribute("confirmation", "guid", "G-ENTER").attribute("status").value(),
      "1");
  // Entering moves the chat on: it is reported with chatstatus 2 and is no longer in the pending
  // list, which the next check confirms.
  EXPECT_STREQ(root.child("chat").attribute("chatstatus").value(), "2");
  EXPECT_TRUE(server.WithModel([](HelpdeskModel& m) { return m.pendingChats.empty(); }));

  // A visitor message and typing: grouped in reading order, sent until confirmed.
  const Sender vera = Sender::Visitor("V1", 7, "Vera");
  std::string typing, message;
  // Typing is added before the message on purpose. The answer lists the message first, which
  // proves that events are ordered by kind and not by the time they were added.
  server.WithModel([&](HelpdeskModel& m) {
    typing = m.AddTyping(12, vera, 1);
    message = m.AddMessage(12, vera, "Grüße");
  });
  // Both rounds send no confirmation, so the second must bring the same two events again, the
  // message with its original GUID.
  for (int round = 0; round < 2; ++round) {
    root = Parse(Events("<events></events>", "12"));
    const pugi::xml_node chat = root.child("chat");
    EXPECT_EQ(ChildNames(chat), (std::vector<std::string>{"message", "typing"})) << round;
    EXPECT_EQ(chat.child("message").attribute("guid").value(), message);
    // Message text travels as Base64 of its UTF-8 bytes: "Grüße" is 7 bytes, since ü and ß take
    // two each, and so becomes 12 characters ending in "==".
    EXPECT_STREQ(chat.child("message").child_value(), "R3LDvMOfZQ==");
  }
  // Confirms the message with status 1 and refuses the typing event with status 0 and a reason.
  // Either answer settles an event: no event of the chat is waiting afterwards. The confirmations
  // take effect before the reply is built, so the message is already absent from this very answer.
  root = Parse(Events("<events>\n<confirmation guid=\"" + message +
                          "\" status=\"1\" />\n"
                          "<confirmation guid=\"" +
                          typing +
                          "\" status=\"0\">busy</confirmation>\n\n"
                          "</events>\n",
                      "12"));
  EXPECT_FALSE(root.child("chat").child("message")) << "a confirmed event is not sent again";
  EXPECT_TRUE(server.WithModel([](HelpdeskModel& m) { return m.WaitingEvents(12).empty(); }));

  // Staff message in the chat, a ban in a visitor queue: one accepted, one refused.
  root = Parse(Events(
      "<events>\n<chat chatobjectid=\"12\">\n<message guid=\"G-MSG\" type=\"text\" userdata=\"\" "
      "base64=\"1\" timestamp=\"1700000000\"><![CDATA[SGVsbG8=]]></message>\n\n</chat>\n"
      "<visitor sessionid=\"V1\">\n<ban type=\"ip\" guid=\"G-BAN\" />\n\n</visitor>\n</events>\n",
      "12"));
  EXPECT_STREQ(
      root.find_child_by_attribute("confirmation", "guid", "G-MSG").attribute("status").value(),
      "1");
  const pugi::xml_node refused = root.find_child_by_attribute("confirmation", "guid", "G-BAN");
  EXPECT_STREQ(refused.attribute("status").value(), "0");
  EXPECT_STREQ(refused.child_value(), "Not allowed");

  // The lambda returns by value, so this is a copy made under the server's lock; the checks below
  // then need no lock.
  const auto model = server.WithModel([](HelpdeskModel& m) { return m; });
  // Confirmations are recorded in the order sent: index 0 is the accepted message, index 1 the
  // refused typing event.
  ASSERT_EQ(model.clientConfirmations.size(), 2u);
  EXPECT_TRUE(model.clientConfirmations[0].accepted && model.clientConfirmations[0].matched);
  EXPECT_FALSE(model.clientConfirmations[1].accepted);
  EXPECT_EQ(model.clientConfirmations[1].reason, "busy");
  const auto messages = model.ClientEventsOf("message");
  // One entry, although the chat has seen two messages: Vera's was a server event, and this list
  // holds those the console sent.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].decodedText, "Hello");
  EXPECT_EQ(messages[0].chatObjectId, 12);
  const auto bans = model.ClientEventsOf("ban");
  ASSERT_EQ(bans.size(), 1u);
  EXPECT_EQ(bans[0].scope, "visitor");
  EXPECT_EQ(bans[0].visitorSessionId, "V1");

  // Leaving ends the chat; the record goes out once more with status 3.
  root =
      Parse(Events("<events>\n<chat chatobjectid=\"12\">\n<chataction guid=\"G-LEAVE\" "
                   "type=\"leave\" />\n\n</chat>\n</events>\n",
                   ""));
  // The chat is reported although the request's chat list is empty, so the console still learns
  // that it has ended.
  EXPECT_STREQ(root.child("chat").attribute("chatstatus").value(), "3");
}

TEST_F(HelpdeskTestServerTest, EveryChatElementListsTheParticipantsWithNewGuids) {
  Login();
  const Sender vera = Sender::Visitor("V1", 7, "Vera");
  server.WithModel([&](HelpdeskModel& m) {
    m.AddPendingChat({12, "Vera", "v@x.test", "", "Help", "Sales", "CS12", "V1"});
    // The second participant is marked as observing and the first uses the default, which gives
    // observing "1" for Bob and "0" for Vera below.
    m.SetParticipants(12, {{vera}, {Sender::Staff(2, "Bob"), true}});
    m.AddWarning(12, "slow");
    m.AddMessage(12, vera, "hi");
  });
  // Starts empty, so the comparison in round 0 proves that a GUID is present at all, and in round
  // 1 that it differs from the one before.
  std::string firstGuid;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const pugi::xml_node chat = Parse(Events("<events></events>", "12")).child("chat");
    // The participants in the roster group: after warnings, before messages.
    EXPECT_EQ(ChildNames(chat),
              (std::vector<std::string>{"warning", "roster", "roster", "message"}));
    const pugi::xml_node visitor = chat.find_child_by_attribute("roster", "from", "user");
    EXPECT_STREQ(visitor.attribute("visitorsessionid").value(), "V1");
    EXPECT_STREQ(visitor.attribute("observing").value(), "0");
    const pugi::xml_node staff = chat.find_child_by_attribute("roster", "from", "staff");
    EXPECT_STREQ(staff.attribute("staffid").value(), "2");
    EXPECT_STREQ(staff.attribute("observing").value(), "1");
    EXPECT_NE(visitor.attribute("guid").value(), firstGuid) << "a new GUID each time";
    firstGuid = visitor.attribute("guid").value();
  }
  // None of them waits for a confirmation; an empty list sends none.
  EXPECT_EQ(server.WithModel([](HelpdeskModel& m) { return m.WaitingEvents(12).size(); }), 2u);
  // With an empty list the chat element is still sent, now without any roster entry.
  server.WithModel([](HelpdeskModel& m) { m.SetParticipants(12, {}); });
  const pugi::xml_node chat = Parse(Events("<events></events>", "12")).child("chat");
  EXPECT_FALSE(chat.child("roster"));
}

TEST_F(HelpdeskTestServerTest, MalformedXmlFromTheConsoleFailsTheTestThatSentIt) {
  Login();
  // One kind of error each, in order: a bare "&" in text, a bare "<" in text, a stray "&" after
  // the root, an unescaped quote in an attribute, a missing end tag, and a second root element.
  const char* cases[] = {
      "<events>\n<visitor sessionid=\"V1\">\n<note guid=\"N\">a & b</note>\n</visitor>\n</events>",
      "<events>\n<visitor sessionid=\"V1\">\n<note guid=\"N\">a < b</note>\n</visitor>\n</events>",
      "<events>\n<chat chatobjectid=\"1\">\n<transfer guid=\"T\" type=\"staff\" data=\"2\">"
      "say \"hi\" &amp; go</transfer>\n</chat>\n</events>&",
      "<events>\n<engage guid=\"E\" type=\"inline\" data=\"a\"b\" />\n</events>",
      "<events>\n<chat chatobjectid=\"1\">\n</events>",
      "<events></events><events></events>",
  };
  size_t sent = 0;
  for (const std::string bad : cases) {
    // The failure is raised while this thread is blocked in the request, by the server's handler
    // on another thread, so the variant that watches all threads is needed. The macro expects
    // exactly one failure, which means the transport and status checks in Call() must still pass:
    // a malformed document is answered with 200.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(Events(bad, ""), "not well-formed");
    const auto events = server.Requests(Route::kEvents);
    // Malformed requests are recorded like others, one more per case, and the last record carries
    // the parser's description.
    ASSERT_EQ(events.size(), ++sent);
    EXPECT_FALSE(events.back().xmlError.empty()) << bad;
  }
  // Escapes and CDATA sections are well-formed.
  const pugi::xml_node root = Parse(
      Events("<events>\n<chat chatobjectid=\"1\">\n<note guid=\"N\">a &amp; &#38; &#x26; b</note>\n"
             "<message guid=\"M\"><![CDATA[a & < b]]></message>\n</chat>\n</events>\n",
             ""));
  EXPECT_TRUE(server.Requests(Route::kEvents).back().xmlError.empty());
  // One confirmation for the note and one for the message, so both were read.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"confirmation", "confirmation"}));

  // With the failure switched off the same document can be sent without failing the test. It
  // contains a note with a GUID, yet the answer is empty.
  server.SetFailOnMalformedXml(false);
  EXPECT_EQ(Events(cases[0], ""), "<events></events>")
      << "nothing of a malformed document is confirmed";
}

TEST_F(HelpdeskTestServerTest, ScriptedAnswersReplaceTheModelForOneRequestEach) {
  Login();
  const Fields fields = {{"sessionid", session}, {"msg", "hi"}, {"randno", "1"}};
  // Each case gives the scripted answer, the transport result and HTTP status it should cause, and
  // a function that reduces the body to a string for comparison. Captureless lambdas convert to
  // the plain function pointer. The compressed case puts the first 11 characters, "compressed;",
  // before the inflated payload, so it proves the framing as well as the content.
  const struct {
    const char* name;
    ScriptedAnswer answer;
    CURLcode code;
    long status;
    std::string (*check)(const std::string& body);
    std::string expected;
  } cases[] = {
      {"compressed model answer", ScriptedAnswer::Model(Framing::Compressed), CURLE_OK, 200,
       [](const std::string& b) { return b.substr(0, 11) + Unframe(b); },
       "compressed;<telvar_livechat><status>1</status></telvar_livechat>"},
      {"own payload", ScriptedAnswer::Payload("<x/>"), CURLE_OK, 200,
       [](const std::string& b) { return Unframe(b); }, "<x/>"},
      {"bad digest", ScriptedAnswer::Model(Framing::BadDigest), CURLE_OK, 200,
       [](const std::string& b) { return Unframe(b); }, "<digest mismatch>"},
      {"missing fields", ScriptedAnswer::Payload("<x/>", Framing::MissingFields), CURLE_OK, 200,
       [](const std::string& b) { return Unframe(b); }, "<bad header>"},
      {"empty body", ScriptedAnswer::Payload("", Framing::Unframed), CURLE_OK, 200,
       [](const std::string& b) { return b; }, ""},
      {"HTTP 404", ScriptedAnswer::Status(404), CURLE_OK, 404,
       [](const std::string& b) { return b; }, ""},
      {"delayed", ScriptedAnswer::Delay(50), CURLE_OK, 200,
       [](const std::string& b) { return Unframe(b); },
       "<telvar_livechat><status>1</status></telvar_livechat>"},
      {"closed without answer", ScriptedAnswer::Close(), CURLE_GOT_NOTHING, 0,
       [](const std::string& b) { return b; }, ""},
  };
  for (const auto& c : cases) {
    // A script is used up by one request. Scripting, sending and then calling once more within
    // each round checks this and leaves nothing queued for the next case.
    server.Script(Route::kStatusMessage, c.answer);
    const Reply reply = client.Post(Url(Route::kStatusMessage), fields);
    EXPECT_EQ(reply.code, c.code) << c.name;
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(c.check(reply.body), c.expected) << c.name;
    // The script was used up: the next request gets the model's answer.
    EXPECT_EQ(Call(Route::kStatusMessage, fields),
              "<telvar_livechat><status>1</status></telvar_livechat>")
        << c.name;
  }
}

TEST_F(HelpdeskTestServerTest, HeldAnswerWaitsForReleaseOrTheClientGivingUp) {
  Login();
  const Fields fields = {{"sessionid", session}, {"status", "1"}, {"voipstatus", "4"}};
  server.Script(Route::kPoll, ScriptedAnswer::Hold());
  // The main thread blocks in Post() until the answer goes out, so the release must come from a
  // second thread. It first waits for the poll to arrive: a release counts for requests that are
  // already there, and one made too early would leave the answer held.
  std::thread release([&] {
    ASSERT_TRUE(server.WaitForRequests(Route::kPoll, 1));
    server.ReleaseHeld();
  });
  const Reply released = client.Post(Url(Route::kPoll), fields);
  release.join();
  EXPECT_NE(Unframe(released.body).find("<stafflist>"), std::string::npos);

  // A client that gives up (a cancelled poll) ends the held answer, so Stop() does not wait.
  server.Script(Route::kPoll, ScriptedAnswer::Hold());
  client.onBlock = nullptr;
  CURL* curl = curl_easy_init();
  // The URL is a temporary string; that is fine because libcurl copies string options when they
  // are set.
  curl_easy_setopt(curl, CURLOPT_URL, Url(Route::kPoll).c_str());
  // Unlike other string options, the POST data is not copied and must outlive the transfer, which
  // a literal does.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "sessionid=x");
  // Far shorter than the hold, which has no end of its own, so the client is the one that leaves.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300L);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OPERATION_TIMEDOUT);
  curl_easy_cleanup(curl);
  server.Stop();
}

TEST_F(HelpdeskTestServerTest, LongRunsKeepTheRecorderBoundedAndAWitnessOfFirstSendings) {
  Login();
  // The login and five status requests make six, of which the last three are kept. The counters
  // are not trimmed and still show 5 and 1.
  server.SetRecordLimit(3);
  const Fields fields = {{"sessionid", session}, {"msg", "hi"}, {"randno", "1"}};
  for (int i = 0; i < 5; ++i) Call(Route::kStatusMessage, fields);
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.RequestCounts()[Route::kStatusMessage], 5u);
  EXPECT_EQ(server.RequestCounts()[Route::kLogin], 1u);

  // Each server event's first sending is noted once, with the time the answer was made; the
  // roster lists are not.
  std::string guid;
  server.WithModel([&](HelpdeskModel& m) {
    // Has to be on before the events go out, as the sends are noted while an answer is made.
    m.recordSends = true;
    PendingChat chat;
    chat.chatObjectId = 300;
    m.AddPendingChat(chat);
    m.SetParticipants(300, {{Sender::Visitor("vs", 1, "Vera")}});
    guid = m.AddMessage(300, Sender::Visitor("vs", 1, "Vera"), "Hi");
  });
  const auto before = std::chrono::system_clock::now();
  Events("<events/>", "300");
  Events("<events/>", "300");  // sent again: not confirmed yet
  const auto sends = server.WithModel([](HelpdeskModel& m) { return m.sends; });
  // Two answers carried the message and the roster, but one entry remains: the repeat is not noted
  // again and roster elements are not noted at all.
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].guid, guid);
  EXPECT_EQ(sends[0].chatObjectId, 300);
  EXPECT_EQ(sends[0].element, "message");
  // The time must not lie before the request; a tolerance of 1000 ms is allowed.
  EXPECT_GE(sends[0].wallMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 before.time_since_epoch()).count() - 1000);

  // A default answer takes every unscripted request until cleared; a script still comes first.
  server.SetDefaultAnswer(ScriptedAnswer::Status(503));
  server.Script(Route::kStatusMessage, ScriptedAnswer::Status(404));
  EXPECT_EQ(client.Post(Url(Route::kStatusMessage), fields).status, 404);
  EXPECT_EQ(client.Post(Url(Route::kStatusMessage), fields).status, 503);
  EXPECT_EQ(client.Post(Url(Route::kPoll), fields).status, 503);
  server.SetDefaultAnswer(std::nullopt);
  EXPECT_EQ(Call(Route::kStatusMessage, fields),
            "<telvar_livechat><status>1</status></telvar_livechat>");
}

TEST_F(HelpdeskTestServerTest, ProfileStaffChatCallAndRemoteSupportRoutes) {
  Login();
  // The status text is encoded by hand like the login fields and is read back decoded as "Back &
  // ready" in the poll further down.
  EXPECT_EQ(Call(Route::kStatusMessage, {{"sessionid", session}, {"msg", "Back+%26+ready"}}),
            "<telvar_livechat><status>1</status></telvar_livechat>");
  // Bodies above 1 MiB make libcurl ask for "100 Continue" first.
  const std::string large(2 << 20, 'Q');
  EXPECT_EQ(Call(Route::kAvatar, {{"sessionid", session}, {"data", large}, {"type", "jpg"}}),
            "<telvar_livechat><status>1</status></telvar_livechat>");
  EXPECT_EQ(server.Requests(Route::kAvatar).back().Field("data").size(), large.size());
  // The second upload replaces the first: the poll below shows the small png and not the large
  // jpg.
  EXPECT_EQ(Call(Route::kAvatar, {{"sessionid", session}, {"data", "QUJD"}, {"type", "png"}}),
            "<telvar_livechat><status>1</status></telvar_livechat>");
  pugi::xml_node root = Parse(Call(Route::kPoll, {{"sessionid", session}, {"status", "1"}}));
  EXPECT_STREQ(root.child("stafflist")
                   .child("staffgroup")
                   .find_child_by_attribute("staff", "staffid", "1")
                   .attribute("statusmsg")
                   .value(),
               "Back & ready");
  EXPECT_STREQ(root.child("avatar").attribute("type").value(), "png");
  EXPECT_STREQ(root.child_value("avatar"), "QUJD");

  // The tail of the URL gives the staff id, the mode and the chat id, here 0. The recorder splits
  // it off, so the request is found under the plain route with "2/invite/0/" in routeArguments.
  const Reply staffChat = client.Post(Url("/LiveChat/Chat/StartStaff/2/invite/0/"),
                                      {{"sessionid", session}, {"notes", "a&b"}});
  root = Parse(Unframe(staffChat.body));
  EXPECT_EQ(ChildNames(root.child("staffchat")),
            (std::vector<std::string>{"chatobjectid", "chatsessionid", "staffname", "staffemail"}));
  EXPECT_STREQ(root.child("staffchat").child_value("staffname"), "Bob Baker");
  const auto recorded = server.Requests(Route::kStartStaffChat);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].routeArguments, "2/invite/0/");
  // An unknown staff id is answered with an error element inside a framed document, not with one
  // of the bare codes.
  root = Parse(Unframe(client
                           .Post(Url("/LiveChat/Chat/StartStaff/99/chat/0/"),
                                 {{"sessionid", session}, {"notes", ""}})
                           .body));
  EXPECT_STREQ(root.child_value("error"), "No such staff member");

  EXPECT_EQ(Call(Route::kCallEvent, {{"sessionid", session}, {"callguid", "C1"}, {"state", "4"}}),
            "<telvar_livechat><status>1</status></telvar_livechat>");
  server.WithModel([](HelpdeskModel& m) {
    m.farolyResult = 3;
    m.farolyMessage = "No seats";
  });
  root = Parse(Call(Route::kFarolyCode, {{"sessionid", session}, {"config_id", "1"}}));
  EXPECT_STREQ(root.name(), "telvar_faroly");
  EXPECT_STREQ(root.child("session").attribute("result").value(), "3");
  EXPECT_STREQ(root.child("session").attribute("message").value(), "No seats");
}

TEST_F(HelpdeskTestServerTest, WebPagesAndUploadsAreStubs) {
  // No login comes first: the page stub, the dashboard and the upload answer without a known
  // session.
  const Reply page = client.Get(server.Url() + "staff/index.php?/Tickets/Manage");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html>"), std::string::npos);
  EXPECT_EQ(client
                .Post(server.Url("/desk/") + "admin/index.php?/Core/Dashboard/Index",
                      {{"sessionid", "SS"}})
                .status,
            200)
      << "a server URL with a path below the host";
  // Compared without Unframe() because the upload page sends its answer unframed.
  EXPECT_EQ(client.Post(Url(Route::kChatUpload), {{"sessionid", "S"}}).body, "1")
      << "the chat-upload page answers plain text";
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Routes of web pages start at the folder, so the "/desk/" prefix of the second request does not
  // appear in its route.
  EXPECT_EQ(requests[0].route, "/staff/index.php?/Tickets/Manage");
  EXPECT_EQ(requests[1].route, "/admin/index.php?/Core/Dashboard/Index");
}

// A plain TEST and not the fixture, because the fixture starts a server without TLS.
TEST(HelpdeskTestServerTlsTest, LoginOverHttps) {
  // The certificates are made at run time; where that fails the test is skipped and not reported
  // as broken.
  if (!TestCertificates::Get().ok) GTEST_SKIP() << "openssl could not make the test certificates";
  HelpdeskTestServer server(TestHttpServer::Tls::Valid);
  ASSERT_TRUE(server.Start());
  // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
  // the port open.
  EXPECT_EQ(server.Url().rfind("https://127.0.0.1:", 0), 0u);
  CurlClient client;
  // libcurl verifies the server's certificate by default, so the transfer needs the test authority
  // to succeed.
  client.caFile = TestCertificates::Get().caFile;
  const Reply reply = client.Post(server.Url() + "winapp/index.php?/Core/Default/Login",
                                  {{"username", "ann"}, {"password", "secret"}});
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_NE(Unframe(reply.body).find("<sessionid>"), std::string::npos);
}

}  // namespace
}  // namespace TestSupport
