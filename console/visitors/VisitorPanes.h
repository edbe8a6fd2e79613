// The two visitor panes: Information (every known detail of the visitor as a two-column table)
// and Footprints (the pages it visited). The docked information view and every visitor chat tab
// show them.
#pragma once

#include <string>
#include <string_view>

#include "console/visitors/BasicVisitorBrowserPane.h"

namespace QN {

class PaneInformation : public BasicVisitorBrowserPane {
 public:
  PaneInformation() = default;

  // Custom variables first, then the fixed rows from the address to the time zone.
  std::wstring BuildHtml(const SiteVisitor* visitor) override;
  // One row: the label (text, escaped here) in grey when the value is empty; the value is markup
  // (outside text already escaped), "&nbsp;" when empty; the picture (a page-relative address)
  // floats left of it. Variable rows have their own class.
  std::wstring BuildRow(std::wstring_view label, std::wstring_view valueHtml,
                        std::wstring_view iconFile, bool variable);
};

class PaneFootprints : public BasicVisitorBrowserPane {
 public:
  PaneFootprints() = default;

  // A header and one row per visited page, in the visitor's order.
  std::wstring BuildHtml(const SiteVisitor* visitor) override;
  // One page: title, address, landing time, last activity (or that it is open now), referrer.
  std::wstring BuildRow(const VisitorFootprint& footprint);
};

}  // namespace QN
