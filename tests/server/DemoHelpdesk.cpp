/*
 * Simulates a busy helpdesk for a console to connect to: visitors arrive, browse, ask for chats,
 * write and leave, and a colleague opens chats or hands them over. Populate fills the model once,
 * and each Step then moves a simulated clock on by one second and updates the model. What the
 * console did is read back from the model's record of client events, and that steers the chats.
 * Each open chat has a ChatPlay script in plays_, while departure times, next page views and names
 * are kept per visitor session. Random choices come from one seeded generator.
 */
#include "tests/server/DemoHelpdesk.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tests/server/AnswerFrame.h"

namespace TestSupport {

namespace {

// One row describes a whole visitor origin, so that city, coordinates, time zone and provider
// agree with each other.
struct Place {
  const char *country, *countryName, *region, *city, *latitude, *longitude, *timeZone, *isp;
  int areaCode;
};

// Where visitors come from: spread over every continent, so a map of them fills.
constexpr Place kPlaces[] = {
    {"US", "United States", "CA", "San Francisco", "37.7749", "-122.4194", "America/Los_Angeles",
     "Comcast Cable", 415},
    {"US", "United States", "NY", "New York", "40.7128", "-74.0060", "America/New_York",
     "Verizon Fios", 212},
    {"US", "United States", "TX", "Austin", "30.2672", "-97.7431", "America/Chicago",
     "AT&T Internet", 512},
    {"CA", "Canada", "ON", "Toronto", "43.6532", "-79.3832", "America/Toronto", "Rogers", 416},
    {"MX", "Mexico", "CMX", "Mexico City", "19.4326", "-99.1332", "America/Mexico_City", "Telmex",
     55},
    {"BR", "Brazil", "SP", "Sao Paulo", "-23.5505", "-46.6333", "America/Sao_Paulo", "Vivo", 11},
    {"AR", "Argentina", "C", "Buenos Aires", "-34.6037", "-58.3816",
     "America/Argentina/Buenos_Aires", "Telecom Argentina", 11},
    {"CL", "Chile", "RM", "Santiago", "-33.4489", "-70.6693", "America/Santiago", "Movistar", 2},
    {"GB", "United Kingdom", "ENG", "London", "51.5074", "-0.1278", "Europe/London", "BT", 20},
    {"IE", "Ireland", "D", "Dublin", "53.3498", "-6.2603", "Europe/Dublin", "Eir", 1},
    {"DE", "Germany", "BE", "Berlin", "52.5200", "13.4050", "Europe/Berlin", "Deutsche Telekom",
     30},
    {"FR", "France", "IDF", "Paris", "48.8566", "2.3522", "Europe/Paris", "Orange", 1},
    {"ES", "Spain", "MD", "Madrid", "40.4168", "-3.7038", "Europe/Madrid", "Telefonica", 91},
    {"IT", "Italy", "RM", "Rome", "41.9028", "12.4964", "Europe/Rome", "TIM", 6},
    {"NL", "Netherlands", "NH", "Amsterdam", "52.3676", "4.9041", "Europe/Amsterdam", "KPN", 20},
    {"SE", "Sweden", "AB", "Stockholm", "59.3293", "18.0686", "Europe/Stockholm", "Telia", 8},
    {"PL", "Poland", "MZ", "Warsaw", "52.2297", "21.0122", "Europe/Warsaw", "Orange Polska", 22},
    {"RU", "Russia", "MOW", "Moscow", "55.7558", "37.6173", "Europe/Moscow", "Rostelecom", 495},
    {"TR", "Turkey", "34", "Istanbul", "41.0082", "28.9784", "Europe/Istanbul", "Turk Telekom",
     212},
    {"EG", "Egypt", "C", "Cairo", "30.0444", "31.2357", "Africa/Cairo", "TE Data", 2},
    {"NG", "Nigeria", "LA", "Lagos", "6.5244", "3.3792", "Africa/Lagos", "MTN Nigeria", 1},
    {"KE", "Kenya", "30", "Nairobi", "-1.2921", "36.8219", "Africa/Nairobi", "Safaricom", 20},
    {"ZA", "South Africa", "WC", "Cape Town", "-33.9249", "18.4241", "Africa/Johannesburg",
     "Telkom SA", 21},
    {"AE", "United Arab Emirates", "DU", "Dubai", "25.2048", "55.2708", "Asia/Dubai", "Etisalat",
     4},
    {"IN", "India", "MH", "Mumbai", "19.0760", "72.8777", "Asia/Kolkata", "Jio", 22},
    {"IN", "India", "KA", "Bengaluru", "12.9716", "77.5946", "Asia/Kolkata", "Airtel", 80},
    {"SG", "Singapore", "01", "Singapore", "1.3521", "103.8198", "Asia/Singapore", "Singtel", 65},
    {"CN", "China", "SH", "Shanghai", "31.2304", "121.4737", "Asia/Shanghai", "China Telecom", 21},
    {"HK", "Hong Kong", "HK", "Hong Kong", "22.3193", "114.1694", "Asia/Hong_Kong", "PCCW", 852},
    {"JP", "Japan", "13", "Tokyo", "35.6762", "139.6503", "Asia/Tokyo", "NTT", 3},
    {"KR", "South Korea", "11", "Seoul", "37.5665", "126.9780", "Asia/Seoul", "KT", 2},
    {"ID", "Indonesia", "JK", "Jakarta", "-6.2088", "106.8456", "Asia/Jakarta", "Telkomsel", 21},
    {"AU", "Australia", "NSW", "Sydney", "-33.8688", "151.2093", "Australia/Sydney", "Telstra", 2},
    {"AU", "Australia", "WA", "Perth", "-31.9505", "115.8605", "Australia/Perth", "Optus", 8},
    {"NZ", "New Zealand", "AUK", "Auckland", "-36.8485", "174.7633", "Pacific/Auckland", "Spark",
     9},
};

struct Browser {
  const char *name, *version, *code, *platform, *operatingSystem;
};

constexpr Browser kBrowsers[] = {
    {"Chrome", "131.0", "CH", "Win32", "Windows 11"},
    {"Chrome", "130.0", "CH", "MacIntel", "macOS 14"},
    {"Chrome", "131.0", "CH", "Linux armv8l", "Android 14"},
    {"Firefox", "133.0", "MO", "Win32", "Windows 10"},
    {"Firefox", "128.0", "MO", "Linux x86_64", "Linux"},
    {"Safari", "18.1", "SF", "MacIntel", "macOS 15"},
    {"Safari", "17.6", "SF", "iPhone", "iOS 17"},
    {"Opera", "114.0", "OP", "Win32", "Windows 10"},
    {"Konqueror", "24.08", "KO", "Linux x86_64", "Linux"},
    {"Internet Explorer", "11.0", "IE", "Win32", "Windows 7"},
};

// The path is appended to kSite, so the empty path is the home page.
struct Page {
  const char *path, *title;
};

constexpr Page kPages[] = {
    {"", "Home - Example Outfitters"},
    {"tents/", "Tents"},
    {"tents/ridge-2", "Ridge 2 tent"},
    {"tents/summit-4", "Summit 4 family tent"},
    {"packs/", "Backpacks"},
    {"packs/trail-38", "Trail 38 pack"},
    {"boots/", "Boots"},
    {"boots/granite-gtx", "Granite GTX boots"},
    {"sale/", "Winter sale"},
    {"basket", "Your basket"},
    {"checkout", "Checkout"},
    {"delivery", "Delivery and returns"},
    {"help/sizes", "Size guide"},
    {"contact", "Contact us"},
};
// Ends in a slash, because paths are joined to it without one.
constexpr char kSite[] = "https://shop.example/";

// The engine field is the start of a search address; Arrive appends the terms to it with "+" for
// spaces.
struct Search {
  const char *name, *engine, *terms;  // name: the engine as the update names it
};

constexpr Search kSearches[] = {
    {"Google", "https://www.google.com/search?q=", "lightweight tent"},
    {"Google", "https://www.google.com/search?q=", "waterproof hiking boots"},
    {"Bing", "https://www.bing.com/search?q=", "family tent sale"},
    {"Yahoo!", "https://search.yahoo.com/search?p=", "trail backpack 38l"},
    {"Baidu", "https://www.baidu.com/s?wd=", "camping gear"},
    {"Ask", "https://www.ask.com/web?q=", "boot size guide"},
};

constexpr const char* kReferrers[] = {
    "https://forum.hikers.example/threads/best-2-person-tent",
    "https://news.example/travel/winter-gear-guide",
    "https://social.example/outfitters/posts/812",
    "https://blog.camping.example/reviews/ridge-2",
};

constexpr const char* kFirstNames[] = {"Maria",  "James", "Aiko", "Lars",  "Priya", "Chen",
                                       "Fatima", "Lucas", "Olga", "Kwame", "Sofia", "Mateo",
                                       "Hannah", "Ravi",  "Yuki", "Noah",  "Amara", "Elena"};
constexpr const char* kLastNames[] = {"Garcia", "Smith",  "Tanaka",    "Nielsen", "Sharma",
                                      "Wang",   "Hassan", "Silva",     "Ivanova", "Mensah",
                                      "Rossi",  "Lopez",  "Schneider", "Patel",   "Kim"};

// What a visitor asks about, and what they write, line by line.
struct Conversation {
  const char* subject;
  const char* department;
  // A conversation of three lines leaves the fourth pointer null, and PlayChat takes that as the
  // end. One of more than four lines would not compile.
  const char* lines[4];
};

constexpr Conversation kConversations[] = {
    {"Delivery to my country",
     "Sales",
     {"Hi! Do you deliver outside Europe?", "How long would it take to get there?",
      "And are there customs fees on top?", "Great, thanks a lot. Bye!"}},
    {"Tent size",
     "Sales",
     {"Hello, is the Summit 4 big enough for two adults and two kids?",
      "Does it come with a footprint?", "OK, I will order it today."}},
    {"Order not arrived",
     "Support",
     {"Hi, my order from last week has not arrived yet.", "The order number is 48213.",
      "Ah I see, it is stuck in customs. Thanks for checking.", "Have a nice day."}},
    {"Boot sizes",
     "Sales",
     {"Hi there, do the Granite GTX boots run small?", "I usually wear 43.",
      "Thanks, I will take 44 then."}},
    {"Discount code",
     "Sales",
     {"My discount code WINTER10 does not work at checkout.", "It says the code has expired.",
      "Perfect, it works now. Thank you!"}},
    {"Return a pack",
     "Support",
     {"Hello, I would like to return my Trail 38 pack.", "It is too small for my back.",
      "Can I swap it for the bigger one instead?", "Thanks, that helps."}},
};

constexpr const char* kColleagueLines[] = {
    "Hi Ann, can you take the next chat from the Support queue? I am in a call.",
    "Thanks! Also, the courier says deliveries to the north are a day late this week.",
    "Could you check the order from Sydney when you have a minute?",
    "All good, thanks. Talk later.",
};

// What a hostile visitor sends: anything that runs sets window.hostileRan in the page.
constexpr const char* kHostileLines[] = {
    "<script>window.hostileRan=1</script>Hello <b>there</b>",
    "<img src=x onerror=\"window.hostileRan=1\"> &amp; &lt;",
    "Bad bytes: \xff\xfe\xc3( and \xed\xa0\x80 end",
    "javascript:window.hostileRan=1",
};

// Cycles through four kinds of name by pick: two with markup, one with broken UTF-8, and one of 1
// << 20 = 1,048,576 letters.
std::string HostileName(int pick) {
  switch (pick % 4) {
    case 0: return "<script>window.hostileRan=1</script>Eve";
    case 1: return "<img src=x onerror=\"window.hostileRan=1\">Mallory";
    case 2: return "Tr\xff\xfe\xc3udy";
    default: return std::string(1 << 20, 'M');
  }
}

constexpr const char* kNotes[] = {
    "Asked about bulk orders for a school trip.",
    "Prefers e-mail to phone.",
    "Had a late delivery in the summer; be kind.",
};

// Takes the array by reference so its length is known at compile time; a plain pointer would not
// compile.
template <typename T, size_t N>
constexpr int Count(const T (&)[N]) {
  return static_cast<int>(N);
}

std::string Email(const std::string& fullName) {
  std::string email;
  for (char c : fullName) email += c == ' ' ? '.' : static_cast<char>(std::tolower(c));
  return email + "@mail.example";
}

}  // namespace

// The generator and the clock start from the options, so the same seed and start time begin the
// same sequence of choices. A negative number of visitors is raised to 0.
DemoHelpdesk::DemoHelpdesk(DemoOptions options)
    : options_(options), random_(options.seed), now_(options.startTime) {
  options_.visitors = std::max(0, options_.visitors);
}

// Gives a number from 0 to n - 1. For n of 1 or less it returns 0 without drawing from the
// generator, so such a call does not shift later choices.
int DemoHelpdesk::Below(int n) {
  return n <= 1 ? 0 : static_cast<int>(random_() % static_cast<uint32_t>(n));
}

// Sets up the company, its departments and staff, and the first visitors. It expects staff member
// 1, the console's own user, and the colleague to be in the model already; whichever is absent is
// passed over.
void DemoHelpdesk::Populate(HelpdeskModel& model) {
  model.login.product = "Helpdesk";
  model.login.companyName = "Example Outfitters";
  // Wholesale sits inside Sales. RequestChat relies on the ids given here: 1 for Sales and 2 for
  // Support.
  model.login.departments = {{1, "Sales", true, {{3, "Wholesale", true, {}}}},
                             {2, "Support", true, {}}};
  model.login.chatSkills = {{1, "English"}, {2, "Spanish"}};
  model.login.cannedXml =
      "<category id=\"0\" title=\"Root\">"
      "<response id=\"1\" title=\"Welcome\"><message>Hello, how can I help?</message></response>"
      "<response id=\"2\" title=\"Delivery times\"><message>Orders leave our warehouse within "
      "one working day; delivery takes 2-5 days in Europe and 5-10 days elsewhere."
      "</message></response>"
      "<response id=\"3\" title=\"Goodbye\"><message>Thank you for chatting with us. Have a "
      "great day!</message></response></category>";
  model.login.farolyServers.clear();
  model.groups = {{1, "Support"}, {2, "Sales"}};
  if (StaffMember* own = model.FindStaff(1)) {
    own->userName = kDemoUser;
    own->password = kDemoPassword;
    own->greeting = "Hello, Ann here. How can I help you today?";
  }
  if (StaffMember* colleague = model.FindStaff(kDemoColleagueId)) {
    colleague->status = 1;
    colleague->statusMessage = "Back office";
    colleague->location = "Dublin";
    colleague->onlineSeconds = 5400;
  }
  StaffMember away;
  away.staffId = 3;
  away.groupId = 2;
  away.userName = "chen";
  away.fullName = "Chen Wang";
  away.email = "chen@example.test";
  away.status = 3;
  away.statusMessage = "Lunch";
  away.peerSessionId = "peer-3";
  // Keeps a second call, or a model that already has staff member 3, from getting a duplicate.
  if (!model.FindStaff(3)) model.staff.push_back(away);

  // The site is already busy when the console comes: visitors who landed a while ago.
  for (int i = 0; i < options_.visitors; ++i) Arrive(model, Below(600));
}

// Builds one visitor who landed the given number of seconds ago and plans when they view another
// page and leave. Populate passes a random age for the opening crowd; Step passes 0 for newcomers.
void DemoHelpdesk::Arrive(HelpdeskModel& model, int64_t landedSecondsAgo) {
  const Place& place = kPlaces[Below(Count(kPlaces))];
  const Browser& browser = kBrowsers[Below(Count(kBrowsers))];
  Visitor v;
  // The running number keeps session ids distinct, which matters because the timers and names are
  // looked up by that id.
  const int number = ++visitorCounter_;
  char text[64];
  std::snprintf(text, sizeof text, "demo-%06d", number);
  v.sessionId = text;
  // Addresses of the documentation ranges: nobody's real machine.
  static constexpr const char* kNetworks[] = {"192.0.2.", "198.51.100.", "203.0.113."};
  // The last part lies between 1 and 254.
  v.ipAddress = kNetworks[number % 3] + std::to_string(1 + Below(254));
  std::snprintf(text, sizeof text, "host-%d.%s.example", number, place.country);
  v.hostName = text;
  // Country codes are in capitals, so visitor 7 from Germany becomes "host-7.de.example".
  for (char& c : v.hostName) c = static_cast<char>(std::tolower(c));
  v.country = place.country;
  v.countryName = place.countryName;
  v.region = place.region;
  v.city = place.city;
  v.latitude = place.latitude;
  v.longitude = place.longitude;
  v.timeZone = place.timeZone;
  v.isp = place.isp;
  v.organisation = place.isp;
  v.netSpeed = OneIn(3) ? "Cellular" : "Cable/DSL";
  v.areaCode = std::to_string(place.areaCode);
  v.postalCode = std::to_string(10000 + Below(89999));
  v.browser = browser.name;
  v.browserVersion = browser.version;
  v.browserCode = browser.code;
  v.platform = browser.platform;
  v.operatingSystem = browser.operatingSystem;
  static constexpr const char* kResolutions[] = {"1920x1080", "2560x1440", "1366x768", "390x844",
                                                 "1440x900"};
  v.resolution = kResolutions[Below(Count(kResolutions))];
  v.colourDepth = "24";
  v.applicationVersion = "5.0";
  v.isSpider = OneIn(25);
  if (v.isSpider) {
    v.browser = "Crawler";
    v.browserCode.clear();
  }

  // 0 is a search engine and 1 a link from another site; 2 and 3 leave the referrer empty, as for
  // someone who typed the address.
  const int source = Below(4);
  if (source == 0) {
    const Search& search = kSearches[Below(Count(kSearches))];
    v.searchEngineCode = search.name;
    v.searchString = search.terms;
    std::string query = search.terms;
    std::replace(query.begin(), query.end(), ' ', '+');
    v.referrer = search.engine + query;
  } else if (source == 1) {
    v.referrer = kReferrers[Below(Count(kReferrers))];
    v.hasCampaign = OneIn(2);
  }
  if (OneIn(3)) {
    // A returning visitor, some with an earlier chat.
    v.lastVisit = now_ - 86400 * (1 + Below(60));
    if (OneIn(2)) {
      const std::string name = std::string(kFirstNames[Below(Count(kFirstNames))]) + " " +
                               kLastNames[Below(Count(kLastNames))];
      v.history.push_back({500 + Below(400), name, "Ann Archer", "Sales", v.lastVisit});
      v.lastChat = v.lastVisit;
      // Remembered by session, so that a chat requested later comes under the same name as the
      // history entry.
      names_[v.sessionId] = name;
      v.chatterId = name;
    }
  }
  if (OneIn(8)) {
    v.notes.push_back({"Bob Baker", kNotes[Below(Count(kNotes))]});
    v.hasNotes = true;
  }
  v.variables.push_back({"Basket", std::to_string(Below(6)) + " items"});
  if (OneIn(3)) v.variables.push_back({"Member", OneIn(3) ? "Gold" : "Silver"});
  if (OneIn(10)) {
    v.group = "Wholesale";
    v.groupColour = "#2f6fb0";
    v.rowBackgroundColour = "E8F0FA";
  }

  const int64_t landed = now_ - landedSecondsAgo;
  v.min = landed;
  v.max = now_;
  v.diff = landedSecondsAgo;
  const int pages = 1 + Below(4);
  for (int i = 0; i < pages; ++i) {
    const Page& page = kPages[Below(Count(kPages))];
    Footprint f;
    f.id = i + 1;
    f.url = std::string(kSite) + page.path;
    f.title = page.title;
    // The previous page is still the last element here, so the pages link into a chain that starts
    // at the outside referrer.
    f.referrer = i == 0 ? v.referrer : v.footprints.back().url;
    // Spreads the pages evenly over the visit: after 300 seconds with 3 pages they landed at 0,
    // 100 and 200. For a newcomer they share the present second.
    f.landingTime = landed + landedSecondsAgo * i / pages;
    f.lastActivity = f.landingTime;
    v.footprints.push_back(f);
  }
  // Marks the last page as the open one; currentPage and pageTitle below must describe that same
  // entry.
  v.footprints.back().active = true;
  v.currentPage = v.footprints.back().url;
  v.pageTitle = v.footprints.back().title;
  // Comes after the ordinary values are in place, because it replaces the title in both places
  // where it is kept.
  if (options_.hostile && OneIn(20)) {
    v.pageTitle = kHostileLines[Below(Count(kHostileLines))];
    v.footprints.back().title = v.pageTitle;
    v.hostName = "<script>window.hostileRan=1</script>";
  }

  // A visit lasts from half a minute to a few minutes; spiders go quickly.
  leaveAt_[v.sessionId] = now_ + (v.isSpider ? 20 : 30 + Below(360));
  nextPageAt_[v.sessionId] = now_ + 10 + Below(50);
  // Moving the visitor has to come last, since the two timers above still use its session id.
  model.visitors.push_back(std::move(v));
}

// Moves a visitor to a random page and plans the next move 10 to 59 seconds ahead.
void DemoHelpdesk::Browse(Visitor& v) {
  const Page& page = kPages[Below(Count(kPages))];
  Footprint f;
  f.id = static_cast<int>(v.footprints.size()) + 1;
  f.url = std::string(kSite) + page.path;
  f.title = page.title;
  // Read before currentPage is replaced below, so the page being left becomes the referrer.
  f.referrer = v.currentPage;
  f.landingTime = now_;
  f.lastActivity = now_;
  f.active = true;
  // Cleared before the new entry is added, which leaves exactly one active footprint.
  for (Footprint& earlier : v.footprints) earlier.active = false;
  v.footprints.push_back(f);
  v.currentPage = f.url;
  v.pageTitle = f.title;
  nextPageAt_[v.sessionId] = now_ + 10 + Below(50);
}

// The pointer leads into the model's vector and goes stale once visitors are added or removed, so
// callers look it up afresh and do not keep it between steps.
Visitor* DemoHelpdesk::FindVisitor(HelpdeskModel& model, const std::string& sessionId) {
  for (Visitor& v : model.visitors)
    if (v.sessionId == sessionId) return &v;
  return nullptr;
}

// Counts the accepted messages the console has sent in one chat. PlayChat compares two such counts
// to tell whether the visitor has had an answer.
size_t DemoHelpdesk::StaffMessages(const HelpdeskModel& model, int chatObjectId) const {
  return std::count_if(model.clientEvents.begin(), model.clientEvents.end(),
                       [&](const ClientEvent& e) {
                         return e.scope == "chat" && e.chatObjectId == chatObjectId &&
                                e.element == "message" && e.accepted;
                       });
}

// Opens a chat for a browsing visitor. It adds the pending chat, fills in the chat's record, marks
// the visitor as waiting and stores the script that PlayChat follows from then on.
void DemoHelpdesk::RequestChat(HelpdeskModel& model, Visitor& v) {
  // An unknown session gets an empty entry here, which is what the test for an empty name relies
  // on.
  std::string& name = names_[v.sessionId];
  // chatCounter_ has not been raised yet, so the first chat picks name 0 and later ones walk
  // through the kinds in turn.
  if (options_.hostile) name = HostileName(chatCounter_);
  if (name.empty())
    name = std::string(kFirstNames[Below(Count(kFirstNames))]) + " " +
           kLastNames[Below(Count(kLastNames))];
  ChatPlay play;
  play.visitorSessionId = v.sessionId;
  play.conversation = Below(Count(kConversations));
  // The visitor waits 150 to 269 seconds for someone to enter.
  play.giveUpAt = now_ + 150 + Below(120);
  const Conversation& talk = kConversations[play.conversation];
  const int id = ++chatCounter_;

  PendingChat chat;
  chat.chatObjectId = id;
  chat.userFullName = name;
  chat.userEmail = Email(name);
  chat.subject = talk.subject;
  chat.departmentTitle = talk.department;
  chat.chatSessionId = "demo-chat-" + std::to_string(id);
  chat.visitorSessionId = v.sessionId;
  model.AddPendingChat(chat);
  if (ChatRecord* record = model.FindChat(id)) {
    record->dateline = now_;
    record->departmentId = std::string(talk.department) == "Sales" ? 1 : 2;
    record->userId = 10000 + id;
  }

  v.incomingChat = true;
  // Leaving state 1 takes the visitor off the candidate lists in Step and TransferChat, so one
  // visitor is not given two requests.
  v.state = 2;
  v.chatterId = name;
  v.department = talk.department;
  v.chatSessionId = chat.chatSessionId;
  VisitorChat listed;
  listed.chatObjectId = id;
  listed.chatSessionId = chat.chatSessionId;
  listed.fullName = name;
  listed.email = chat.userEmail;
  listed.departmentTitle = talk.department;
  listed.subject = talk.subject;
  v.chats.push_back(listed);
  // Whoever asks stays until the chat is over.
  leaveAt_[v.sessionId] = INT64_MAX;
  // plays_ is keyed by the chat id; an entry without a visitor session would be taken for a staff
  // chat.
  plays_[id] = play;
}

// Lets the colleague invite the console's user to a chat. It does nothing when the colleague is
// not in the model.
void DemoHelpdesk::StartStaffChat(HelpdeskModel& model) {
  const StaffMember* colleague = model.FindStaff(kDemoColleagueId);
  if (!colleague) return;
  const int id = ++chatCounter_;
  StaffChatInvite invite;
  invite.chatObjectId = id;
  invite.chatSessionId = "demo-chat-" + std::to_string(id);
  invite.staffId = colleague->staffId;
  invite.staffName = colleague->fullName;
  invite.staffEmail = colleague->email;
  invite.invite = false;
  invite.notes = "A word about the queue";
  model.staffChats.push_back(invite);
  model.SetChatStatus(id, 1);
  ChatRecord& record = *model.FindChat(id);
  record.chatType = 6;
  record.staffId = colleague->staffId;
  record.staffName = colleague->fullName;
  record.subject = invite.notes;
  record.dateline = now_;
  // visitorSessionId stays empty on purpose: that is how PlayChat, EndChat and Step recognise a
  // staff chat.
  ChatPlay play;
  play.giveUpAt = now_ + 120;
  plays_[id] = play;
}

// Creates a chat that the colleague has begun and now offers to the console's user. It first makes
// an ordinary request and then rewrites it as a running chat with a transfer open, so both kinds
// share their set-up.
void DemoHelpdesk::TransferChat(HelpdeskModel& model) {
  const StaffMember* colleague = model.FindStaff(kDemoColleagueId);
  const StaffMember* own = model.FindStaff(1);
  if (!colleague || !own) return;
  std::vector<Visitor*> candidates;
  for (Visitor& v : model.visitors)
    if (!v.incomingChat && !v.inChat && !v.isSpider && v.state == 1) candidates.push_back(&v);
  if (candidates.empty()) return;
  Visitor& v = *candidates[Below(static_cast<int>(candidates.size()))];
  // The chat as the visitor asked for it, then talked over with the colleague.
  RequestChat(model, v);
  // RequestChat has just raised the counter, so its value is the new chat's id.
  const int id = chatCounter_;
  ChatPlay& play = plays_[id];
  // Tells PlayChat to wait for the console's enter event, because the chat status already says
  // that the chat is running.
  play.transfer = true;
  for (PendingChat& c : model.pendingChats) {
    if (c.chatObjectId != id) continue;
    c.transferStatus = 1;
    c.transferFromId = colleague->staffId;
    c.transferToId = own->staffId;
  }
  ChatRecord* record = model.FindChat(id);
  if (!record) return;
  model.SetChatStatus(id, 2);
  record->staffId = colleague->staffId;
  record->staffName = colleague->fullName;
  record->transferFromId = colleague->staffId;
  record->transferToId = own->staffId;
  record->transferTime = now_;
  record->transferStatus = 1;
  v.incomingChat = false;
  v.inChat = true;
  v.state = 3;
  v.chatStaffName = colleague->fullName;
  // What was said before the hand-over: the console shows it once it enters.
  const Sender visitor = Sender::Visitor(v.sessionId, record->userId, names_[v.sessionId]);
  // Set before the messages are added, so that they carry the simulated time.
  model.messageTime = now_;
  // Uses up the first line, so after the hand-over the visitor goes on with the second and does
  // not repeat the greeting.
  model.AddMessage(id, visitor, kConversations[play.conversation].lines[play.nextLine++]);
  model.AddMessage(id, Sender::Staff(colleague->staffId, colleague->fullName),
                   "Let me pass you to a colleague who knows this best.");
  model.SetParticipants(id, {{visitor}, {Sender::Staff(colleague->staffId, colleague->fullName)}});
}

// Looks for the console's own enter action among the client events. For a transferred chat the
// status cannot show this, as it is 2 from the start.
bool DemoHelpdesk::EnteredByConsole(const HelpdeskModel& model, int id) const {
  return std::any_of(model.clientEvents.begin(), model.clientEvents.end(),
                     [&](const ClientEvent& e) {
                       return e.scope == "chat" && e.chatObjectId == id &&
                              e.element == "chataction" && e.type == "enter";
                     });
}

// Closes a chat for either side: drops its pending request or invitation, sets the final status
// and releases the visitor. The script is just marked as ended here, because Step is still looping
// over plays_ and erases it itself.
void DemoHelpdesk::EndChat(HelpdeskModel& model, int id, ChatPlay& play, int status) {
  play.stage = ChatPlay::Stage::Ended;
  std::erase_if(model.pendingChats, [&](const PendingChat& c) { return c.chatObjectId == id; });
  std::erase_if(model.staffChats, [&](const StaffChatInvite& c) { return c.chatObjectId == id; });
  ChatRecord* record = model.FindChat(id);
  // A chat that already reached 3 or above keeps its status, so an ending made by the console is
  // not overwritten.
  if (record && record->chatStatus < 3) model.SetChatStatus(id, status);
  Visitor* visitor = play.visitorSessionId.empty() ? nullptr : FindVisitor(model, play.visitorSessionId);
  // Staff chats stop here, as they have no visitor to release.
  if (!visitor) return;
  visitor->incomingChat = false;
  visitor->inChat = false;
  visitor->state = 7;
  visitor->chatStaffName.clear();
  visitor->lastChat = now_;
  for (VisitorChat& c : visitor->chats)
    if (c.chatObjectId == id) c.status = status;
  // Replaces the endless stay set by RequestChat: the visitor leaves 20 to 79 seconds from now.
  leaveAt_[visitor->sessionId] = now_ + 20 + Below(60);
}

// Returns the staff id that takes over the chat, or 0 when the console has not passed it on. The
// first accepted transfer event that is not a rejection decides.
int DemoHelpdesk::TransferredAwayTo(HelpdeskModel& model, int id) {
  const auto sent = std::find_if(model.clientEvents.begin(), model.clientEvents.end(),
                                 [&](const ClientEvent& e) {
                                   return e.scope == "chat" && e.chatObjectId == id &&
                                          e.element == "transfer" && e.accepted &&
                                          e.type != "reject";
                                 });
  if (sent == model.clientEvents.end()) return 0;
  // A colleague named by id takes it when online; a group, department or skill goes to the
  // colleague on duty.
  if (sent->type == "staff") {
    // A value that is no number becomes 0, and then, unless staff member 0 exists, the colleague
    // below is used.
    const StaffMember* named = model.FindStaff(std::atoi(sent->Attribute("data").c_str()));
    // The console's own user and staff with status 2 or 7 cannot take the chat, so it falls
    // through to the colleague.
    if (named && named->staffId != 1 && named->status != 2 && named->status != 7)
      return named->staffId;
  }
  return kDemoColleagueId;
}

// Plays a chat the console has given away, one stage at a time over several steps: Talking becomes
// HandedOver at once, WithColleague follows after a short delay, and the chat then ends. PlayChat
// sets takerId before the first call and returns here for the later stages.
void DemoHelpdesk::PlayHandOver(HelpdeskModel& model, int id, ChatPlay& play) {
  ChatRecord* record = model.FindChat(id);
  const StaffMember* taker = model.FindStaff(play.takerId);
  Visitor* visitor = FindVisitor(model, play.visitorSessionId);
  if (!record || !taker) return;
  const std::string takerName = taker->fullName;
  if (play.stage == ChatPlay::Stage::Talking) {
    // Sent now: the hand-over waits for the colleague, and the visitor stops writing.
    play.stage = ChatPlay::Stage::HandedOver;
    // If the visitor was in the middle of a line, the typing sign is taken back, since the line
    // will not be sent.
    if (play.writeAt != 0 && now_ >= play.typeAt)
      model.AddTyping(id, Sender::Visitor(play.visitorSessionId, record->userId,
                                          names_[play.visitorSessionId]),
                      0);
    // Drops the timers of the ordinary conversation; endAt and leaveAt are given new values once
    // the colleague takes over.
    play.typeAt = play.writeAt = play.leaveAt = play.endAt = 0;
    // The colleague takes the chat 2 to 5 seconds later.
    play.takeAt = now_ + 2 + Below(4);
    record->transferFromId = 1;
    record->transferToId = play.takerId;
    record->transferTime = now_;
    record->transferStatus = 1;
    model.SetChatStatus(id, record->chatStatus);
    model.AddSystemMessage(id, "Transferring this chat to " + takerName + ".");
    return;
  }
  if (play.stage == ChatPlay::Stage::HandedOver) {
    if (now_ < play.takeAt) return;
    // Taken: the colleague is in, the console's staff member out. The chat ends for the
    // console a poll later, so the hand-over shows before the end.
    play.stage = ChatPlay::Stage::WithColleague;
    record->transferStatus = 2;
    record->staffId = taker->staffId;
    record->staffName = takerName;
    model.AddSystemMessage(id, takerName + " took over this chat.");
    model.SetParticipants(id, {{Sender::Visitor(play.visitorSessionId, record->userId,
                                                names_[play.visitorSessionId])},
                               {Sender::Staff(taker->staffId, takerName)}});
    if (visitor) visitor->chatStaffName = takerName;
    // Taken at second 100, the chat ends for the console at 105, and the visitor goes between 125
    // and 164.
    play.endAt = now_ + 5;
    play.leaveAt = play.endAt + 20 + Below(40);
    return;
  }
  // An exact comparison works because Step advances one second at a time and plays each chat once
  // per step, so this second is not skipped and the change happens once.
  if (now_ == play.endAt && record->chatStatus < 3) model.SetChatStatus(id, 3);
  // The visitor is done with the colleague and goes.
  if (now_ >= play.leaveAt) EndChat(model, id, play, 3);
}

// Moves one chat on by a second. In Waiting it looks for someone to enter or for the time to run
// out; in Talking it alternates between typing, writing a line and waiting for an answer. The
// checks run in a fixed order, and a branch that applies usually returns, so a step seldom does
// more than one thing.
void DemoHelpdesk::PlayChat(HelpdeskModel& model, int id, ChatPlay& play) {
  ChatRecord* record = model.FindChat(id);
  if (!record) return;
  const bool staffChat = play.visitorSessionId.empty();
  const StaffMember* colleague = model.FindStaff(kDemoColleagueId);
  Visitor* visitor = staffChat ? nullptr : FindVisitor(model, play.visitorSessionId);
  const std::string name =
      staffChat ? (colleague ? colleague->fullName : "Colleague") : names_[play.visitorSessionId];
  // The sender of the scripted lines is the visitor, or the colleague in a staff chat.
  const Sender from = staffChat ? Sender::Staff(kDemoColleagueId, name)
                                : Sender::Visitor(play.visitorSessionId, record->userId, name);
  auto end = [&](int status) { EndChat(model, id, play, status); };

  if (play.stage == ChatPlay::Stage::Waiting) {
    // A transfer is in progress with the colleague already: it starts when the console enters.
    if (play.transfer ? EnteredByConsole(model, id) : record->chatStatus == 2) {
      // Someone entered: the chat starts.
      play.stage = ChatPlay::Stage::Talking;
      if (play.transfer) {
        record->transferStatus = 2;
        model.AddSystemMessage(id, (colleague ? colleague->fullName : std::string("A colleague")) +
                                       " transferred this chat to you.");
      }
      std::erase_if(model.staffChats,
                    [&](const StaffChatInvite& c) { return c.chatObjectId == id; });
      const StaffMember* own = model.FindStaff(1);
      const std::string staffName = own ? own->fullName : "Staff";
      // Both sides are listed from the moment of entering; for a transferred chat this replaces
      // the colleague by the console's user.
      model.SetParticipants(id, {{from}, {Sender::Staff(1, staffName)}});
      // In a staff chat the record keeps the colleague's id, set when the invitation was made.
      record->staffId = staffChat ? record->staffId : 1;
      if (!staffChat) record->staffName = staffName;
      if (visitor) {
        visitor->incomingChat = false;
        visitor->inChat = true;
        visitor->state = 3;
        visitor->chatStaffName = staffName;
      }
      // Messages counted up to now do not pass for answers to what the visitor is about to write.
      play.staffMessagesSeen = StaffMessages(model, id);
      // Typing starts 2 to 4 seconds after the entry, and the first line follows 3 to 7 seconds
      // after that.
      play.typeAt = now_ + 2 + Below(3);
      play.writeAt = play.typeAt + 3 + Below(5);
    } else if (record->chatStatus >= 3 || now_ >= play.giveUpAt) {
      // A transfer nobody took goes back to the colleague, who finishes the chat.
      end(record->chatStatus >= 3 ? record->chatStatus : play.transfer ? 3 : 5);
    } else if (visitor) {
      // Seconds since the request, copied to the pending chat as well so that both places show the
      // same wait.
      visitor->waitTime = static_cast<int>(now_ - record->dateline);
      for (PendingChat& c : model.pendingChats)
        if (c.chatObjectId == id) c.waitTime = visitor->waitTime;
    }
    return;
  }
  // Must stand before the test for an ended chat: while the visitor is with the colleague the
  // status is already 3 for the console, and that test would send the visitor off too early.
  if (play.stage == ChatPlay::Stage::HandedOver || play.stage == ChatPlay::Stage::WithColleague) {
    PlayHandOver(model, id, play);
    return;
  }
  if (play.stage != ChatPlay::Stage::Talking) return;
  if (!staffChat && record->chatStatus < 3) {
    // 0 means no transfer was sent. Otherwise the hand-over starts in this same step, while the
    // stage is still Talking, which PlayHandOver expects on its first call.
    if (const int taker = TransferredAwayTo(model, id)) {
      play.takerId = taker;
      PlayHandOver(model, id, play);
      return;
    }
  }
  if (record->chatStatus >= 3) {
    // The staff member ended it.
    end(record->chatStatus);
    return;
  }
  // Set once the visitor has left; the chat stays open for another 5 seconds and then ends with
  // status 3.
  if (play.endAt != 0) {
    if (now_ >= play.endAt) end(3);
    return;
  }
  // Set after the last line, so from here on the script has nothing more to write.
  if (play.leaveAt != 0) {
    if (now_ < play.leaveAt) return;
    model.AddPounce(id, from, "leave");
    const StaffMember* own = model.FindStaff(1);
    // Lists the staff member alone, now that the other side is gone.
    model.SetParticipants(id, {{Sender::Staff(1, own ? own->fullName : "Staff")}});
    play.endAt = now_ + 5;
    return;
  }
  // The staff chat is tested first, so the colleague keeps the ordinary lines even when visitors
  // are hostile.
  const char* const* lines = staffChat          ? kColleagueLines
                             : options_.hostile ? kHostileLines
                                                : kConversations[play.conversation].lines;
  const size_t lineCount =
      staffChat ? std::size(kColleagueLines) : std::size(kConversations[0].lines);
  const size_t staffMessages = StaffMessages(model, id);
  // writeAt of 0 means the last line still waits for an answer; a value above 0 is the second at
  // which the next line is sent.
  if (play.writeAt == 0) {
    // Waiting for an answer before the next line; a quiet staff member gets one anyway.
    if (staffMessages > play.staffMessagesSeen || now_ >= play.giveUpAt) {
      play.staffMessagesSeen = staffMessages;
      play.typeAt = now_ + 2 + Below(4);
      play.writeAt = play.typeAt + 2 + Below(6);
    }
    return;
  }
  // True for a single second, as the clock moves in steps of one, so the typing sign is sent once
  // per line. writeAt lies at least 2 seconds later, which keeps the sign ahead of the line.
  if (now_ == play.typeAt) model.AddTyping(id, from, 1);
  if (now_ < play.writeAt) return;
  // Worked out before nextLine moves on. In a conversation of three lines, nextLine 2 finds a null
  // pointer at index 3; in one of four, 3 + 1 reaches lineCount, and that test comes first, so
  // index 4 is not read.
  const bool last = play.nextLine + 1 >= lineCount || lines[play.nextLine + 1] == nullptr;
  // The typing sign goes off before the line appears.
  model.AddTyping(id, from, 0);
  model.messageTime = now_;
  model.AddMessage(id, from, lines[play.nextLine++]);
  record->lastPostActivity = now_;
  if (staffChat)
    record->staffPostActivity = now_;
  else
    record->userPostActivity = now_;
  if (last) {
    play.leaveAt = now_ + 3 + Below(4);
    return;
  }
  // Only what the staff member writes after this line answers it.
  play.staffMessagesSeen = staffMessages;
  play.writeAt = 0;
  // From here giveUpAt is no longer the limit for entering the chat but the 40 seconds after which
  // the next line comes without an answer.
  play.giveUpAt = now_ + 40;
}

// Advances the simulation by one second. Arrivals come first, then departures and page views, then
// new chats, and last a turn for each chat. A chat opened in this step therefore gets its first
// turn at once.
void DemoHelpdesk::Step(HelpdeskModel& model) {
  ++now_;
  // Arrivals keep the crowd near its size: a visit lasts about four minutes on average.
  arrivalDebt_ += options_.visitors / 225.0;
  // Below half the wanted crowd, one more arrival per second falls due, so the site fills up
  // faster.
  if (static_cast<int>(model.visitors.size()) < options_.visitors / 2) arrivalDebt_ += 1;
  // The fraction that is left carries over: with 45 visitors the debt grows by 0.2 a second, so an
  // arrival falls due about every fifth step.
  while (arrivalDebt_ >= 1) {
    arrivalDebt_ -= 1;
    // The debt is spent whether or not somebody comes, so the random skips thin out the arrivals
    // and make them uneven.
    if (!OneIn(4)) Arrive(model, 0);
  }

  // Departures and page views.
  for (auto it = model.visitors.begin(); it != model.visitors.end();) {
    // Someone in a chat has INT64_MAX here and so stays until EndChat sets a real time.
    if (now_ >= leaveAt_[it->sessionId]) {
      leaveAt_.erase(it->sessionId);
      nextPageAt_.erase(it->sessionId);
      names_.erase(it->sessionId);
      // Comes after the three maps are cleaned, because their keys are read from the visitor that
      // is erased here.
      it = model.visitors.erase(it);
      continue;
    }
    it->max = now_;
    it->diff = now_ - it->min;
    // Nobody moves to another page while waiting for or holding a chat, and spiders stay on the
    // page they landed on.
    if (!it->incomingChat && !it->inChat && now_ >= nextPageAt_[it->sessionId] && !it->isSpider)
      Browse(*it);
    ++it;
  }

  // Chat requests from browsing visitors.
  if (options_.chatEverySeconds > 0) {
    // Adds 0.5 to 1.499 shares a second, about 1 on average. With chatEverySeconds at 60 a request
    // comes about once a minute, but not at a steady beat.
    chatDebt_ += (0.5 + Below(1000) / 1000.0) / options_.chatEverySeconds;
    if (chatDebt_ >= 1) {
      // Spent even when no visitor qualifies, so missed requests do not pile up and arrive
      // together later.
      chatDebt_ -= 1;
      std::vector<Visitor*> candidates;
      for (Visitor& v : model.visitors)
        if (!v.incomingChat && !v.inChat && !v.isSpider && v.state == 1) candidates.push_back(&v);
      if (!candidates.empty())
        RequestChat(model, *candidates[Below(static_cast<int>(candidates.size()))]);
    }
  }
  if (options_.staffChatEverySeconds > 0) {
    staffChatDebt_ += (0.5 + Below(1000) / 1000.0) / options_.staffChatEverySeconds;
    // The colleague holds one staff chat at a time. An empty visitor session marks such a chat,
    // and one that has ended does not count.
    const bool colleagueBusy = std::any_of(plays_.begin(), plays_.end(), [](const auto& entry) {
      return entry.second.visitorSessionId.empty() && entry.second.stage != ChatPlay::Stage::Ended;
    });
    if (staffChatDebt_ >= 1) {
      // Paid even while the colleague is busy, which drops that invitation instead of putting it
      // off.
      staffChatDebt_ -= 1;
      if (!colleagueBusy) StartStaffChat(model);
    }
  }

  if (options_.transferEverySeconds > 0) {
    transferDebt_ += (0.5 + Below(1000) / 1000.0) / options_.transferEverySeconds;
    if (transferDebt_ >= 1) {
      transferDebt_ -= 1;
      TransferChat(model);
    }
  }

  for (auto it = plays_.begin(); it != plays_.end();) {
    PlayChat(model, it->first, it->second);
    // erase gives back the iterator after the removed script, so the loop goes on without touching
    // the erased entry.
    it = it->second.stage == ChatPlay::Stage::Ended ? plays_.erase(it) : std::next(it);
  }
}

// Builds a small page for the console's embedded browser from the route alone. The title and the
// route are escaped, as the route is echoed into the page; body is markup written here and goes in
// unchanged.
std::string DemoHelpdesk::WebPage(const std::string& route) {
  std::string title = "Helpdesk";
  std::string body = "<p>This page belongs to the demo helpdesk.</p>";
  // Tested before the staff and admin prefixes, so a route such as "/staff/Tickets" shows the
  // ticket list and not the control panel.
  if (route.find("Tickets") != std::string::npos) {
    title = "Tickets";
    body =
        "<table><tr><th>#</th><th>Subject</th><th>Status</th></tr>"
        "<tr><td>48213</td><td>Order not arrived</td><td>Open</td></tr>"
        "<tr><td>48207</td><td>Return a pack</td><td>On hold</td></tr>"
        "<tr><td>48190</td><td>Discount code</td><td>Closed</td></tr></table>";
  } else if (route.find("/staff/") == 0 || route.find("/admin/") == 0) {
    title = route.find("/admin/") == 0 ? "Administration" : "Staff control panel";
    body =
        "<ul><li>3 open tickets</li><li>2 staff online</li>"
        "<li>Knowledge base: 41 articles</li></ul>";
  }
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + XmlEscape(title) +
         "</title><style>body{font:14px sans-serif;margin:24px;color:#223}"
         "h1{font-size:20px;color:#2f6fb0}td,th{padding:4px 12px;text-align:left}"
         "small{color:#778}</style></head><body><h1>Example Outfitters - " +
         XmlEscape(title) + "</h1>" + body + "<small>" + XmlEscape(route) +
         "</small></body></html>";
}

}  // namespace TestSupport
