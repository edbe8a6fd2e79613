// The visitor panes' markup, built without a window: rows, classes, pictures, links, times and
// the escaping of what visitors send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TextForms.h"
#include "console/visitors/VisitorPanes.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"

namespace {

using QN::PaneFootprints;
using QN::PaneInformation;
using QN::SiteVisitor;
using QN::VisitorFootprint;

// The panes are never given a window here: BuildHtml and BuildRow return strings, and the static
// helpers below cut those into rows to compare. The language pack is loaded once for the suite
// because labels are looked up by id on both sides.
class VisitorPanes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  static std::wstring T(const wchar_t* id) { return LangString(id); }

  // The table's rows, each from "<tr>" to "</tr>".
  static std::vector<std::wstring> Rows(const std::wstring& html) {
    std::vector<std::wstring> rows;
    // The 5 is the length of "</tr>". For "<tr>x</tr>" at position 0 the end tag is found at 5, so
    // 10 characters are taken. Searching on from at + 1 keeps the same row from being found twice.
    for (size_t at = html.find(L"<tr>"); at != std::wstring::npos; at = html.find(L"<tr>", at + 1))
      rows.push_back(html.substr(at, html.find(L"</tr>", at) + 5 - at));
    return rows;
  }
  // The information row with that label; empty when there is none.
  static std::wstring RowOf(const std::wstring& html, const wchar_t* labelId) {
    // The label is matched together with the ">" before it and the ":<" after it, so a label that
    // is merely part of a longer one, or a value with the same words, does not pick the wrong row.
    for (const std::wstring& row : Rows(html))
      if (row.find(L">" + T(labelId) + L":<") != std::wstring::npos) return row;
    return {};
  }
  static std::wstring ClassOf(const std::wstring& row) {
    // The 7 skips past class=" to the value. The first match is used, so this gives the class of
    // the row's first cell.
    const size_t start = row.find(L"class=\"") + 7;
    return row.substr(start, row.find(L'"', start) - start);
  }
  // A realistic visitor, every fixed field set.
  static SiteVisitor Visitor() {
    // Returned by value, so a test can change single fields without affecting others.
    SiteVisitor v;
    v.ipAddress = L"203.0.113.7";
    v.hostName = L"cpe-203-0-113-7.example.net";
    v.lastVisit = QN::LocalDateTime(1700000000);
    v.currentPage = L"https://shop.example/cart";
    v.numberOfPages = L"4";
    v.pageTitle = L"Cart";
    v.referrer = L"https://www.google.com/search?q=blue+kettle";
    // This code is one the pane knows, which brings in the search-query row. The row counts of 29
    // in the tests depend on it.
    v.searchEngineCode = 21;
    v.searchString = L"blue kettle";
    v.browser = L"Firefox";
    v.browserCode = 16;
    v.browserVersion = L"121.0";
    v.applicationVersion = L"5.0 (X11)";
    v.platform = L"Linux x86_64";
    v.operatingSystem = L"Linux";
    v.colourDepth = L"24";
    v.resolution = L"1920x1080";
    v.countryName = L"Canada";
    v.city = L"Toronto";
    v.timeZone = L"-05:00";
    return v;
  }
};

TEST_F(VisitorPanes, NoVisitorShowsOneCentredRowInBothPanes) {
  const std::wstring row =
      L"<tr><td class=\"norm\" align=\"center\">" + T(L"IDS_INFO_NOINFO") + L"</td></tr>";
  PaneInformation info;
  // The whole string is compared. The information table carries an id while the footprint table
  // does not, so the two expected strings differ although the row is the same.
  EXPECT_EQ(info.BuildHtml(nullptr),
            L"<table id=\"baseTable\" border=0 cellpadding=2 cellspacing=0 width=\"100%\">" + row +
                L"</table>");
  PaneFootprints pages;
  const std::wstring empty =
      L"<table border=0 cellpadding=2 cellspacing=0 width=\"100%\">" + row + L"</table>";
  EXPECT_EQ(pages.BuildHtml(nullptr), empty);
  const SiteVisitor noPages;  // a visitor without footprints shows the same
  EXPECT_EQ(pages.BuildHtml(&noPages), empty);
}

TEST_F(VisitorPanes, VariablesComeFirstAndRowsAlternateFromTheFirst) {
  SiteVisitor v = Visitor();
  v.variables = {{L"Order", L"A-1001"}, {L"Plan", L"Gold"}};
  PaneInformation info;
  // The same pane object is used twice on purpose. It builds 31 rows, an odd number, so a stripe
  // count carried over from the first round would leave the first row of the second unstriped.
  for (int rendering = 0; rendering < 2; ++rendering) {  // every rendering starts anew
    const std::vector<std::wstring> rows = Rows(info.BuildHtml(&v));
    // Two variables plus the 29 fixed rows, which puts the time zone at index 30.
    ASSERT_EQ(rows.size(), 2u + 29u);
    EXPECT_EQ(ClassOf(rows[0]), L"variable zebra");
    EXPECT_NE(rows[0].find(L">Order:<"), std::wstring::npos);
    EXPECT_NE(rows[0].find(L">A-1001<"), std::wstring::npos);
    EXPECT_EQ(ClassOf(rows[1]), L"variable");
    // The stripes run on from the variables into the fixed rows: index 2 is even and therefore
    // striped, index 3 is not.
    EXPECT_EQ(ClassOf(rows[2]), L"norm zebra");
    EXPECT_NE(rows[2].find(T(L"IDS_INFO_IPADDRESS")), std::wstring::npos);
    EXPECT_EQ(ClassOf(rows[3]), L"norm");
    EXPECT_NE(rows[30].find(T(L"IDS_INFO_TIMEZONE")), std::wstring::npos);
  }
}

TEST_F(VisitorPanes, FixedRowsInTheirOrder) {
  const SiteVisitor v = Visitor();
  PaneInformation info;
  const std::vector<std::wstring> rows = Rows(info.BuildHtml(&v));
  const wchar_t* const order[] = {
      L"IDS_INFO_IPADDRESS",    L"IDS_INFO_HOST",          L"IDS_INFO_LASTVISIT",
      L"IDS_INFO_LASTCHAT",     L"IDS_INFO_CURRENTPAGE",   L"IDS_INFO_TOTALPAGES",
      L"IDS_INFO_PAGETITLE",    L"IDS_INFO_REFERRER",      L"IDS_INFO_SEARCHENGINE",
      L"IDS_INFO_SEARCHQUERY",  L"IDS_INFO_BROWSERTYPE",   L"IDS_INFO_BROWSERVERSION",
      L"IDS_INFO_APPVERSION",   L"IDS_INFO_PLATFORM",      L"IDS_INFO_OPERATINGSYSTEM",
      L"IDS_INFO_COLORDEPTH",   L"IDS_INFO_RESOLUTION",    L"IDS_INFO_ISP",
      L"IDS_INFO_ORGANIZATION", L"IDS_INFO_NETSPEED",      L"IDS_INFO_COUNTRY",
      L"IDS_INFO_REGION",       L"IDS_INFO_CITY",          L"IDS_INFO_POSTALCODE",
      L"IDS_INFO_LATITUDE",     L"IDS_INFO_LONGITUDE",     L"IDS_INFO_METROCODE",
      L"IDS_INFO_AREACODE",     L"IDS_INFO_TIMEZONE"};
  // Asserted before order[i] is read with the row index. Visitor sets no last chat and no region,
  // yet their rows are counted, since an empty value keeps its row.
  ASSERT_EQ(rows.size(), std::size(order));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_NE(rows[i].find(L">" + T(order[i]) + L":<"), std::wstring::npos);
  }
  const std::wstring html = info.BuildHtml(&v);
  // Formatted with the same function and the same local time as the field holds, so the test does
  // not depend on the machine's time zone.
  EXPECT_NE(RowOf(html, L"IDS_INFO_LASTVISIT").find(GetDateTimeFormat(v.lastVisit.local)),
            std::wstring::npos);
  // The unit is added after the number with a space between, giving ">24 " followed by the unit's
  // text.
  EXPECT_NE(RowOf(html, L"IDS_INFO_COLORDEPTH").find(L">24 " + T(L"IDS_INFO_BPP") + L"<"),
            std::wstring::npos);
  EXPECT_NE(RowOf(html, L"IDS_INFO_COUNTRY").find(L">Canada<"), std::wstring::npos);
}

TEST_F(VisitorPanes, EmptyValuesShowAGreyLabelAndABlank) {
  SiteVisitor v = Visitor();
  v.hostName = {};  // the look-up has not answered yet
  v.lastChat = {};  // no earlier chat: not a date
  // The unit must vanish together with the number, or the row would show it alone.
  v.colourDepth = {};
  PaneInformation info;
  const std::wstring html = info.BuildHtml(&v);
  for (const wchar_t* id : {L"IDS_INFO_HOST", L"IDS_INFO_LASTCHAT", L"IDS_INFO_COLORDEPTH"}) {
    SCOPED_TRACE(id);
    const std::wstring row = RowOf(html, id);
    EXPECT_NE(row.find(L"<font color=\"#888888\">"), std::wstring::npos);
    // The match runs from the end of the opening tag to the end of the row, so the cell holds
    // nothing except the blank.
    EXPECT_NE(row.find(L"\">&nbsp;</td></tr>"), std::wstring::npos);
  }
  // The contrast to the loop: a row with a value has a black label.
  EXPECT_NE(RowOf(html, L"IDS_INFO_IPADDRESS").find(L"<font color=\"#000000\">"),
            std::wstring::npos);
}

TEST_F(VisitorPanes, SearchEngineAndBrowserPictures) {
  struct Case {
    int32_t engine;
    const wchar_t* engineCell;  // null: the row holds no picture and no name
    // The query row depends on the engine code and not on the search text, which Visitor sets in
    // every case.
    bool queryRow;
    int32_t browserCode;
    const wchar_t* browserPicture;
  };
  // Code 27 has a name but no picture of its own, so it gets the general one. Codes 0 and 99 yield
  // neither name nor picture, and the query row goes away with them.
  const Case cases[] = {
      {21, L"<img style=\"float:left;\" src=\"./images/google.png\"/>&nbsp;Google", true, 16,
       L"./images/ff.png"},
      {27, L"<img style=\"float:left;\" src=\"./images/unknown_se.png\"/>&nbsp;msn.com", true, 20,
       L"./images/chrome.png"},
      {0, nullptr, false, 0, L"./images/unknown.png"},
      {99, nullptr, false, 15, L"./images/ie.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    SiteVisitor v = Visitor();
    v.searchEngineCode = c.engine;
    v.browserCode = c.browserCode;
    PaneInformation info;
    const std::wstring html = info.BuildHtml(&v);
    const std::wstring engine = RowOf(html, L"IDS_INFO_SEARCHENGINE");
    // The engine row itself stays even for an unknown code; its cell is just blank.
    ASSERT_FALSE(engine.empty());
    if (c.engineCell) {
      EXPECT_NE(engine.find(c.engineCell), std::wstring::npos) << engine;
    } else {
      EXPECT_EQ(engine.find(L"<img"), std::wstring::npos);
      EXPECT_NE(engine.find(L"\">&nbsp;</td></tr>"), std::wstring::npos);
    }
    EXPECT_EQ(!RowOf(html, L"IDS_INFO_SEARCHQUERY").empty(), c.queryRow);
    // Leaving out the query row is the one difference in the count: 29 - 1 = 28.
    EXPECT_EQ(Rows(html).size(), c.queryRow ? 29u : 28u);
    const std::wstring browser = RowOf(html, L"IDS_INFO_BROWSERTYPE");
    // The picture follows the code while the name follows the browser text, so code 20 gives the
    // chrome picture beside the word Firefox.
    EXPECT_NE(browser.find(std::wstring(L"src=\"") + c.browserPicture + L"\"/>&nbsp;Firefox<"),
              std::wstring::npos)
        << browser;
  }
}

TEST_F(VisitorPanes, OperatingSystemPictureByExactName) {
  // The name must match as a whole and in case: "windows" and "Mac OS X" both fall back to the
  // unknown picture, and so does an empty name.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"Windows", L"windows.png"}, {L"Linux", L"linux.png"},     {L"Mac", L"apple.png"},
      {L"windows", L"unknown.png"}, {L"Mac OS X", L"unknown.png"}, {L"", L"unknown.png"}};
  for (const auto& [system, picture] : cases) {
    SCOPED_TRACE(system);
    SiteVisitor v = Visitor();
    v.operatingSystem = system;
    PaneInformation info;
    EXPECT_NE(RowOf(info.BuildHtml(&v), L"IDS_INFO_OPERATINGSYSTEM")
                  .find(std::wstring(L"src=\"./images/") + picture + L"\""),
              std::wstring::npos);
  }
}

TEST_F(VisitorPanes, AddressesBecomeLinksOnlyForSchemesThatMayLeave) {
  // The scheme is compared without regard to case, and the address is kept as typed. A quote
  // inside it becomes &quot;, so it cannot end the href early. Entries without a link expect the
  // whole cell as plain escaped text.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"https://shop.example/a?b=1&c=2",
       L"<a href=\"https://shop.example/a?b=1&amp;c=2\" target=\"_blank\">"
       L"https://shop.example/a?b=1&amp;c=2</a>"},
      {L"HTTP://shop.example/", L"<a href=\"HTTP://shop.example/\" target=\"_blank\">"},
      {L"https://x.example/\"onmouseover=\"alert(1)",
       L"<a href=\"https://x.example/&quot;onmouseover=&quot;alert(1)\" target=\"_blank\">"},
      {L"javascript:alert(1)", L"\">javascript:alert(1)</td>"},
      {L"file:///etc/passwd", L"\">file:///etc/passwd</td>"},
      {L"/etc/passwd", L"\">/etc/passwd</td>"},
      {L"shop.example/<b>x</b>", L"\">shop.example/&lt;b&gt;x&lt;/b&gt;</td>"},
  };
  for (const auto& [address, expected] : cases) {
    SCOPED_TRACE(address);
    SiteVisitor v = Visitor();
    v.currentPage = address;
    // The same address goes into both fields, as the current page and the referrer must follow one
    // rule.
    v.referrer = address;
    PaneInformation info;
    const std::wstring html = info.BuildHtml(&v);
    for (const wchar_t* id : {L"IDS_INFO_CURRENTPAGE", L"IDS_INFO_REFERRER"}) {
      const std::wstring row = RowOf(html, id);
      EXPECT_NE(row.find(expected), std::wstring::npos) << row;
      // Where the expected text holds no link, the row must not contain one anywhere, not just
      // lack it at the matched place.
      if (std::wstring_view(expected).find(L"<a ") == std::wstring_view::npos)
        EXPECT_EQ(row.find(L"<a "), std::wstring::npos);
    }
  }
}

TEST_F(VisitorPanes, HostileTextShowsAsText) {
  SiteVisitor v = Visitor();
  v.pageTitle = L"<b>Sale</b> & \"more\"";
  // Both halves of a variable come from outside, so the label is checked as well as the value.
  v.variables = {{L"<script>x()</script>", L"<img src=x onerror=alert(1)>"}};
  v.hostName = L"<i>host</i>";
  PaneInformation info;
  const std::wstring html = info.BuildHtml(&v);
  EXPECT_NE(html.find(L">&lt;b&gt;Sale&lt;/b&gt; &amp; &quot;more&quot;<"), std::wstring::npos);
  EXPECT_NE(html.find(L">&lt;script&gt;x()&lt;/script&gt;:<"), std::wstring::npos);
  EXPECT_NE(html.find(L">&lt;img src=x onerror=alert(1)&gt;<"), std::wstring::npos);
  EXPECT_NE(html.find(L">&lt;i&gt;host&lt;/i&gt;<"), std::wstring::npos);
  // The image is searched with its source because the pane writes img tags of its own for the
  // browser and system pictures.
  for (const wchar_t* tag : {L"<b>", L"<script", L"<img src=x", L"<i>"})
    EXPECT_EQ(html.find(tag), std::wstring::npos) << tag;
}

TEST_F(VisitorPanes, FootprintRows) {
  constexpr int64_t kLanding = 1700000000, kLast = 1700000300;
  const std::wstring none = T(L"IDS_INFO_NONE");
  const std::wstring landingText = GetDateTimeFormat(QN::LocalDateTime(kLanding).local);
  const std::wstring lastText = GetDateTimeFormat(QN::LocalDateTime(kLast).local);
  struct Case {
    const char* name;
    VisitorFootprint page;  // active, id, address, title, referrer, last activity, landing
    // In column order: title, address, landing time, last activity, referrer. This is not the
    // order of the footprint's fields.
    std::vector<std::wstring> cells;
  };
  // 2 to the power of 50 seconds is over 35 million years, and the pane must treat such a time as
  // no date. The last case uses the negative value for the other direction.
  const int64_t kNotADate = int64_t(1) << 50;
  // An active page shows the word for active in place of its last time. If either time is not a
  // date, both time columns show "none", even when the other is valid. An empty address or
  // referrer also becomes "none", but an empty title stays empty.
  const Case cases[] = {
      {"active",
       {true, 1, L"https://shop.example/", L"Shop", L"https://ref.example/", kLast, kLanding},
       {L"Shop",
        L"<a href=\"https://shop.example/\" target=\"_blank\">https://shop.example/</a>",
        landingText, T(L"IDS_FOOTPRINTS_ACTIVE"),
        L"<a href=\"https://ref.example/\" target=\"_blank\">https://ref.example/</a>"}},
      {"inactive without address or referrer",
       {false, 2, L"", L"Help", L"", kLast, kLanding},
       {L"Help", none, landingText, lastText, none}},
      {"landing time not a date",
       {false, 3, L"javascript:alert(1)", L"<b>x</b>", L"", kLast, kNotADate},
       {L"&lt;b&gt;x&lt;/b&gt;", L"javascript:alert(1)", none, none, none}},
      {"last activity not a date",
       {false, 4, L"", L"", L"", -kNotADate, kLanding},
       {L"", none, none, none, none}},
  };
  const wchar_t* const widths[] = {L"20", L"24", L"14", L"14", L"24"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pane for each case makes every row the first one, which is why the expected class has
    // the stripe throughout.
    PaneFootprints pages;
    const std::wstring row = pages.BuildRow(c.page);
    const std::wstring className =
        std::wstring(c.page.isActive ? L"norm active_page" : L"norm inactive_page") + L" zebra";
    std::wstring expected = L"<tr>";
    for (size_t i = 0; i < 5; ++i)
      expected += L"<td class=\"" + className + L"\" width=\"" + widths[i] + L"%\">" +
                  c.cells[i] + L"</td>";
    // Comparing the full row also fixes the order of the cells and leaves no room for extra
    // markup.
    EXPECT_EQ(row, expected + L"</tr>");
  }
}

TEST_F(VisitorPanes, FootprintTableHasAHeaderThenThePagesInOrder) {
  SiteVisitor v;
  v.footprints = {{true, 1, L"https://a.example/", L"A", L"", 1700000000, 1700000100},
                  {false, 2, L"https://b.example/", L"B", L"", 1699990000, 1699990100}};
  PaneFootprints pages;
  const std::vector<std::wstring> rows = Rows(pages.BuildHtml(&v));
  ASSERT_EQ(rows.size(), 3u);
  std::wstring header = L"<tr>";
  for (const wchar_t* id : {L"IDS_INFO_PAGETITLE", L"IDS_INFO_URL", L"IDS_FOOTPRINTS_LANDINGTIME",
                            L"IDS_FOOTPRINTS_LASTACTIVITY", L"IDS_INFO_REFERRER"})
    header += L"<td class=\"header\">" + T(id) + L"</td>";
  EXPECT_EQ(rows[0], header + L"</tr>");
  // The first page is striped although it is the second row of the table.
  EXPECT_EQ(ClassOf(rows[1]), L"norm active_page zebra");
  // The link text is the full address, so ">A<" can match just the title cell.
  EXPECT_NE(rows[1].find(L">A<"), std::wstring::npos);
  EXPECT_EQ(ClassOf(rows[2]), L"norm inactive_page");
  EXPECT_NE(rows[2].find(L">B<"), std::wstring::npos);
}

}  // namespace
