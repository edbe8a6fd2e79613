// Parse + full walk of an update answer with 2,000 visitors, by XmlDocument and by pugixml.
// Target: XmlDocument within 3x of pugixml's time (see the "ratio" counter).
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <string>

#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

namespace {

// Builds one large UTF-8 update answer in memory and times two parsers over it, each doing a full
// parse and then a walk that touches every element. The visitors differ by index, so optional
// parts such as the chat block appear in some and not in others. XmlDocument gets a wide copy of
// the text and pugixml the UTF-8 bytes; both texts are cached before the timing starts. The two
// parse functions clock themselves and return seconds, which the benchmarks pass on as manual
// iteration times.
std::string Visitor(int i) {
  const std::string n = std::to_string(i);
  std::string v = "<visitor>\r\n";
  // The text goes in unescaped, so callers must pass it ready for XML, as with "&amp;" in the
  // department.
  auto add = [&v](const char* name, const std::string& text) {
    v += std::string("<") + name + ">" + text + "</" + name + ">\r\n";
  };
  add("sessionid", "9f3c2e7a1b" + n);
  add("incomingchat", i % 7 == 0 ? "1" : "0");
  add("inchat", i % 11 == 0 ? "1" : "0");
  add("department", i % 3 ? "Sales &amp; Support" : "NULL");
  add("chatstaffname", "NULL");
  add("waittime", std::to_string(i % 300));
  add("lastvisit", "17000" + n);
  add("lastchat", "0");
  add("state", "2");
  add("currentpage", "https://shop.example.com/products/item.php?id=" + n + "&amp;ref=home");
  // &eacute; and &egrave; are outside XML's five predefined entities and the answer has no DTD
  // declaring them; &#8211; is a plain numeric reference.
  add("pagetitle", "Caf&eacute; cr&egrave;me &#8211; product " + n);
  add("referrer", "https://www.search.example/?q=coffee+machine&amp;page=2");
  add("noofpages", std::to_string(i % 40));
  add("chatterid", "NULL");
  add("ipaddress", "192.0.2." + std::to_string(i % 255));
  add("hostname", "host-" + n + ".isp.example.net");
  add("browser", "Firefox");
  add("browserversion", "120.0");
  add("browsercode", "MO");
  add("resolution", "1920x1080");
  add("platform", "Win32");
  add("operatingsys", "Windows 10");
  add("searchenginecode", "Google");
  // The bytes C3 BC are one UTF-8 letter. A hex escape runs on over any hex digits that follow, so
  // it ends properly here only because "s" is not one.
  add("searchstring", "espresso machine d\xC3\xBCsseldorf");
  v += "<rowbgcolor hex=\"#FFEEDD\"/>\r\n<rowfrcolor hex=\"#000000\"/>\r\n";
  add("appversion", "5.0");
  add("colordepth", "24");
  add("isspider", "0");
  add("hasnotes", i % 5 == 0 ? "1" : "0");
  add("hascampaign", "0");
  v += "<group color=\"#3366FF\">Returning customers</group>\r\n";
  // The same test sets "incomingchat" to 1, so the flag and the chat block go together: visitors
  // 0, 7, 14 up to 1995, 286 of the 2,000.
  if (i % 7 == 0) {
    v += "<chat status=\"2\">\r\n<chatobjectid>" + n + "</chatobjectid>\r\n<chatsessionid>cs" + n +
         "</chatsessionid>\r\n<fullname>Visitor " + n + "</fullname>\r\n<email>v" + n +
         "@example.com</email>\r\n<field title=\"Order number\">A-" + n + "</field>\r\n</chat>\r\n";
  }
  v += "<footprints>\r\n";
  for (int f = 0; f < 5; ++f) {
    v += "<footprint isactive=\"" + std::string(f == 0 ? "1" : "0") + "\" id=\"" +
         std::to_string(f) + "\" pagetitle=\"Page " + std::to_string(f) +
         "\" referrer=\"NULL\" lastactivity=\"1700000" + std::to_string(f) +
         "\" landingtime=\"1700000" + std::to_string(f) +
         "\">https://shop.example.com/page" + std::to_string(f) + ".html</footprint>\r\n";
  }
  v += "</footprints>\r\n<history>\r\n<historyitem chatid=\"" + n +
       "\" date=\"1690000000\" staffuser=\"Bob\" department=\"Sales\">Earlier chat</historyitem>"
       "\r\n</history>\r\n<notes>\r\n<note staffuser=\"Bob\">Prefers e-mail &lt;not phone&gt;"
       "</note>\r\n</notes>\r\n<geoip>\r\n";
  const char* geo[][2] = {{"isp", "Example ISP"}, {"organization", "Example Org"},
                          {"netspeed", "Cable/DSL"}, {"country", "DE"},
                          {"countrydesc", "Germany"}, {"region", "NW"},
                          {"city", "K\xC3\xB6ln"}, {"postalcode", "50667"},
                          {"latitude", "50.9375"}, {"longitude", "6.9603"},
                          {"metrocode", "0"}, {"areacode", "0"}, {"timezone", "Europe/Berlin"}};
  for (const auto& g : geo) add(g[0], g[1]);
  v += "</geoip>\r\n<variables>\r\n<key title=\"cart\">3 items</key>\r\n</variables>\r\n"
       "<alerts ttl=\"30\">\r\n<alert id=\"1\" title=\"VIP\">Spent over 1000</alert>\r\n"
       "</alerts>\r\n</visitor>\r\n";
  return v;
}

// Built on the first call and kept for the rest of the run, so later calls cost only the return of
// a reference.
const std::string& AnswerUtf8() {
  static const std::string text = [] {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<telvar_livechat>\r\n"
                    "<status>1</status>\r\n<error></error>\r\n";
    for (int i = 0; i < 2000; ++i) t += Visitor(i);
    t += "<stafflist>\r\n<group title=\"Support\">\r\n";
    for (int s = 0; s < 50; ++s)
      t += "<staff id=\"" + std::to_string(s) + "\" status=\"2\">Staff " + std::to_string(s) +
           "</staff>\r\n";
    t += "</group>\r\n</stafflist>\r\n<pendingchats/>\r\n<queue/>\r\n</telvar_livechat>\r\n";
    return t;
  }();
  return text;
}

const std::wstring& AnswerWide() {
  static const std::wstring text = Platform::Utf8ToWide(AnswerUtf8());
  return text;
}

// Visits every element and reads its text and its "id" attribute.
size_t WalkXmlDocument(XmlDocument& xml) {
  size_t seen = 0;
  xml.ResetPosition();
  for (;;) {
    // A found element is entered at once, so the next search runs among its children. When a level
    // has no more, the walk steps out and goes on after the parent; failing to step out means the
    // top level is done.
    if (xml.FindElement()) {
      // The + 1 counts the element itself, so an empty one still adds to the sum. <staff
      // id="7">Staff 7</staff> gives 7 + 1 + 1 = 9.
      seen += xml.GetText().size() + xml.GetAttribute(L"id").size() + 1;
      xml.EnterElement();
    } else if (!xml.LeaveElement()) {
      return seen;
    }
  }
}

// Walks depth first along the node links, without recursion or a stack. pugixml returns an empty
// string, not null, for a missing value or attribute, so taking the length needs no check.
size_t WalkPugi(const pugi::xml_node& root) {
  size_t seen = 0;
  for (pugi::xml_node node = root.first_child(); node;) {
    if (node.type() == pugi::node_element) {
      seen += std::char_traits<char>::length(node.child_value()) +
              std::char_traits<char>::length(node.attribute("id").value()) + 1;
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent() == root ? pugi::xml_node() : node.parent();
    if (node) node = node.next_sibling();
  }
  return seen;
}

// The clock covers construction, parsing and the walk, but not the document's destruction, which
// follows the return value. The texts must be prepared beforehand, or the first call would also
// time their making.
double ParseAndWalkXmlDocument() {
  const auto start = std::chrono::steady_clock::now();
  XmlDocument xml;
  if (!xml.SetDocument(AnswerWide())) throw std::runtime_error("answer not well-formed");
  benchmark::DoNotOptimize(WalkXmlDocument(xml));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ParseAndWalkPugi() {
  const auto start = std::chrono::steady_clock::now();
  pugi::xml_document doc;
  const std::string& text = AnswerUtf8();
  // load_buffer parses a private copy, so the shared text stays intact for the next pass; the
  // copying is part of the measured time.
  if (!doc.load_buffer(text.data(), text.size())) throw std::runtime_error("pugixml failed");
  benchmark::DoNotOptimize(WalkPugi(doc));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the answer texts once, outside any timed region.
void PrepareAnswer() {
  AnswerUtf8();
  AnswerWide();
}

void BM_XmlDocumentParseAndWalk(benchmark::State& state) {
  PrepareAnswer();
  for (auto _ : state) state.SetIterationTime(ParseAndWalkXmlDocument());
  // Counted in UTF-8 bytes for both parsers, although XmlDocument reads the wide text, so the two
  // throughputs can be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * AnswerUtf8().size()));
}

void BM_PugixmlParseAndWalk(benchmark::State& state) {
  PrepareAnswer();
  for (auto _ : state) state.SetIterationTime(ParseAndWalkPugi());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * AnswerUtf8().size()));
}

// Both in turn, so the ratio compares runs under the same conditions.
void BM_XmlDocumentToPugixmlRatio(benchmark::State& state) {
  PrepareAnswer();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double a = ParseAndWalkXmlDocument();
    const double b = ParseAndWalkPugi();
    ours += a;
    theirs += b;
    // The reported time is the pair's sum; the separate totals feed the counters below.
    state.SetIterationTime(a + b);
  }
  const double megabytes = static_cast<double>(AnswerUtf8().size()) / 1e6;
  const double n = static_cast<double>(state.iterations());
  state.counters["XmlDocument_MBps"] = megabytes * n / ours;
  state.counters["pugixml_MBps"] = megabytes * n / theirs;
  // Taken from the totals, not averaged per pass: 6 s against 2 s gives 3, just at the target.
  state.counters["ratio"] = ours / theirs;
  state.counters["answer_MB"] = megabytes;
}

// Manual time makes the library use the seconds set in each iteration, not its own clock.
BENCHMARK(BM_XmlDocumentParseAndWalk)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParseAndWalk)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlDocumentToPugixmlRatio)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
