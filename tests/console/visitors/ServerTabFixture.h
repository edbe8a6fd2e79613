// A server tab's fixture: one account of the helpdesk test server, current in the manager; the
// case makes the tab with the pages it needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/visitors/ServerView.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace TestSupport {

class ServerTabFixture : public ConnectionFixture {
 protected:
  explicit ServerTabFixture(std::wstring guid) : guid_(std::move(guid)) {}

  void SetUp() override {
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    connection = AddConnection(guid_, L"Support desk");
    manager.SetCurrentConnection(connection);
  }
  void TearDown() override {
    tab.reset();
    ConnectionFixture::TearDown();
  }

  // The server lists exactly these visitors; the tab merges the polled answer.
  void Poll(std::vector<Visitor> visitors) {
    server.WithModel([&](HelpdeskModel& m) { m.visitors = visitors; });
    if (!connection->IsLoggedIn()) {
      LogIn(connection);
      ASSERT_TRUE(tab->Update(connection, true));
      return;
    }
    const size_t updates = recorder.Count(QN::kEventUpdate, connection->GetGuid());
    connection->QueueUpdate();
    ASSERT_TRUE(recorder.WaitFor(QN::kEventUpdate, updates + 1, connection->GetGuid()));
    ASSERT_TRUE(tab->Update(connection, false));
  }

  std::shared_ptr<ProbeConnection> connection;
  std::unique_ptr<QN::ServerView> tab;

 private:
  std::wstring guid_;
};

}  // namespace TestSupport
