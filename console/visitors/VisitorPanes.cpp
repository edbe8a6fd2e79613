/*
 * Turns a visitor record into the HTML of two tables, one of label and value rows, the other of
 * visited pages. Each BuildHtml resets the row count, opens the table, appends rows made by its
 * BuildRow and closes the table; without data it holds a single "no information" row instead.
 * BuildRow calls AddZebra for the row's class, so its output belongs to the table in progress and
 * rows must be built in display order. Plain text is escaped exactly once on its way into the
 * markup.
 */
#include "console/visitors/VisitorPanes.h"

#include <utility>

#include "common/TextForms.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

using Telvar::DHTML::EscapeHtml;

// The rest of an opening tag: callers write "<table " first, which lets the information table put
// its id in between.
constexpr wchar_t kTableStart[] = L"border=0 cellpadding=2 cellspacing=0 width=\"100%\">";

std::wstring Text(std::wstring_view id) { return EscapeHtml(LangString(id)); }

// The picture of an operating system by the exact name the server sends.
const wchar_t* SystemPicture(std::wstring_view system) {
  // The match is case-sensitive and on the whole name: "windows", "Windows 10" and an empty name
  // all get unknown.png.
  if (system == L"Windows") return L"./images/windows.png";
  if (system == L"Linux") return L"./images/linux.png";
  if (system == L"Mac") return L"./images/apple.png";
  return L"./images/unknown.png";
}

// An empty file name stays empty, so that BuildRow leaves the image out instead of pointing it at
// the bare folder.
std::wstring Picture(const std::wstring& file) {
  return file.empty() ? std::wstring() : L"./images/" + file;
}

}  // namespace

std::wstring PaneInformation::BuildRow(std::wstring_view label, std::wstring_view valueHtml,
                                       std::wstring_view iconFile, bool variable) {
  std::wstring className = variable ? L"variable" : L"norm";
  // Called once per row and before any markup is put together, so both cells carry the same class.
  AddZebra(className);
  std::wstring row = L"<tr><td class=\"" + className + L"\" width=150><strong><font color=\"";
  row += valueHtml.empty() ? L"#888888" : L"#000000";
  row += L"\">";
  row += EscapeHtml(label);
  row += L":</font></strong></td><td class=\"" + className + L"\">";
  if (!iconFile.empty()) row += L"<img style=\"float:left;\" src=\"" + EscapeHtml(iconFile) + L"\"/>&nbsp;";
  row += valueHtml.empty() ? std::wstring_view(L"&nbsp;") : valueHtml;
  row += L"</td></tr>";
  return row;
}

std::wstring PaneInformation::BuildHtml(const SiteVisitor* visitor) {
  ResetRowCount();
  std::wstring html = std::wstring(L"<table id=\"baseTable\" ") + kTableStart;
  if (!visitor) {
    html += NoInformationRow();
    return html + L"</table>";
  }
  const SiteVisitor& v = *visitor;
  // BuildRow escapes the label but not the value, so the title goes in raw and only the value is
  // escaped here.
  for (const auto& [title, value] : v.variables)
    html += BuildRow(title, EscapeHtml(value), {}, true);

  // For values that are already markup, such as links. The caption comes from LangString and not
  // from Text(), since BuildRow escapes it; escaping twice would show "&" as "&amp;".
  auto row = [&](const wchar_t* id, std::wstring_view valueHtml, std::wstring_view icon = {}) {
    html += BuildRow(LangString(id), valueHtml, icon, false);
  };
  // For plain values. A link passed through here would show its tags as text.
  auto text = [&](const wchar_t* id, std::wstring_view value, std::wstring_view icon = {}) {
    row(id, EscapeHtml(value), icon);
  };
  text(L"IDS_INFO_IPADDRESS", v.ipAddress);
  text(L"IDS_INFO_HOST", v.hostName);
  text(L"IDS_INFO_LASTVISIT", DateTimeText(v.lastVisit));
  text(L"IDS_INFO_LASTCHAT", DateTimeText(v.lastChat));
  row(L"IDS_INFO_CURRENTPAGE", v.currentPage.empty() ? std::wstring() : LinkHtml(v.currentPage));
  text(L"IDS_INFO_TOTALPAGES", v.numberOfPages);
  text(L"IDS_INFO_PAGETITLE", v.pageTitle);
  row(L"IDS_INFO_REFERRER", v.referrer.empty() ? std::wstring() : LinkHtml(v.referrer));
  std::wstring name, file;
  v.GetSearchEngine(name, file);
  // Without an engine name the search query row is left out altogether, while the engine row stays
  // with an empty value.
  if (!name.empty()) {
    text(L"IDS_INFO_SEARCHENGINE", name, Picture(file));
    text(L"IDS_INFO_SEARCHQUERY", v.searchString);
  } else {
    text(L"IDS_INFO_SEARCHENGINE", {});
  }
  v.GetBrowser(name, file);
  text(L"IDS_INFO_BROWSERTYPE", name, Picture(file));
  text(L"IDS_INFO_BROWSERVERSION", v.browserVersion);
  text(L"IDS_INFO_APPVERSION", v.applicationVersion);
  text(L"IDS_INFO_PLATFORM", v.platform);
  text(L"IDS_INFO_OPERATINGSYSTEM", v.operatingSystem, SystemPicture(v.operatingSystem));
  // The unit is added only to a known depth; on its own it would make the value non-empty, and the
  // row would lose its grey label.
  text(L"IDS_INFO_COLORDEPTH",
       v.colourDepth.empty() ? std::wstring()
                             : std::wstring(v.colourDepth) + L" " + LangString(L"IDS_INFO_BPP"));
  text(L"IDS_INFO_RESOLUTION", v.resolution);
  text(L"IDS_INFO_ISP", v.isp);
  text(L"IDS_INFO_ORGANIZATION", v.organisation);
  text(L"IDS_INFO_NETSPEED", v.netSpeed);
  text(L"IDS_INFO_COUNTRY", v.countryName);
  text(L"IDS_INFO_REGION", v.region);
  text(L"IDS_INFO_CITY", v.city);
  text(L"IDS_INFO_POSTALCODE", v.postalCode);
  text(L"IDS_INFO_LATITUDE", v.latitude);
  text(L"IDS_INFO_LONGITUDE", v.longitude);
  text(L"IDS_INFO_METROCODE", v.metroCode);
  text(L"IDS_INFO_AREACODE", v.areaCode);
  text(L"IDS_INFO_TIMEZONE", v.timeZone);
  return html + L"</table>";
}

std::wstring PaneFootprints::BuildRow(const VisitorFootprint& footprint) {
  std::wstring className = footprint.isActive ? L"norm active_page" : L"norm inactive_page";
  AddZebra(className);
  const std::wstring none = Text(L"IDS_INFO_NONE");
  const VisitorDateTime landing = LocalDateTime(footprint.landingTime);
  const VisitorDateTime last = LocalDateTime(footprint.lastActivity);
  // Both times count only together: if either is invalid, the landing cell shows the "none" text,
  // and so does the last activity cell unless the page is open.
  const bool times = landing.valid && last.valid;
  // Width in percent and content of each cell, in the order of the header captions in BuildHtml; a
  // change to one needs the same change in the other.
  const std::pair<const wchar_t*, std::wstring> cells[] = {
      {L"20", EscapeHtml(footprint.pageTitle)},
      {L"24", footprint.pageAddress.empty() ? none : LinkHtml(footprint.pageAddress)},
      {L"14", times ? EscapeHtml(DateTimeText(landing)) : none},
      {L"14", footprint.isActive ? Text(L"IDS_FOOTPRINTS_ACTIVE")
                                 : times ? EscapeHtml(DateTimeText(last)) : none},
      {L"24", footprint.referrer.empty() ? none : LinkHtml(footprint.referrer)},
  };
  std::wstring row = L"<tr>";
  for (const auto& [width, content] : cells)
    row += L"<td class=\"" + className + L"\" width=\"" + width + L"%\">" + content + L"</td>";
  return row + L"</tr>";
}

std::wstring PaneFootprints::BuildHtml(const SiteVisitor* visitor) {
  ResetRowCount();
  std::wstring html = std::wstring(L"<table ") + kTableStart;
  // A visitor without footprints is treated like no visitor, so no header stands above an empty
  // list.
  if (!visitor || visitor->footprints.empty()) {
    html += NoInformationRow();
    return html + L"</table>";
  }
  // The header row is written directly and not through BuildRow, so it takes no part in the zebra
  // count.
  html += L"<tr>";
  for (const wchar_t* id : {L"IDS_INFO_PAGETITLE", L"IDS_INFO_URL", L"IDS_FOOTPRINTS_LANDINGTIME",
                            L"IDS_FOOTPRINTS_LASTACTIVITY", L"IDS_INFO_REFERRER"})
    html += L"<td class=\"header\">" + Text(id) + L"</td>";
  html += L"</tr>";
  for (const VisitorFootprint& footprint : visitor->footprints) html += BuildRow(footprint);
  return html + L"</table>";
}

}  // namespace QN
