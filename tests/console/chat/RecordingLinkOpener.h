// A main window's link opener that records what the transcript asked it to open.
#pragma once

#include <string>
#include <vector>

#include "console/chat/ChatMessageView.h"

struct RecordingLinkOpener : QN::ILinkOpener {
  std::vector<std::wstring> tabs, tickets;
  bool OpenBrowserTab(const std::wstring& url) override {
    tabs.push_back(url);
    return true;
  }
  bool OpenTicket(const std::wstring& id) override {
    tickets.push_back(id);
    return true;
  }
  struct Link {
    std::wstring url, post;
    bool newTab;
  };
  std::vector<Link> links;
  bool OpenLink(const std::wstring& url, const std::wstring& post, bool newTab) override {
    links.push_back({url, post, newTab});
    return true;
  }
};
