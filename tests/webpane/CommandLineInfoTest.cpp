/*
 * Covers the two ways a browser process gets its start data: options on the command line, parsed
 * into CommandLineInfo, and POST data read from a descriptor by ReadPostData. The POST format is a
 * decimal byte count, a line feed and then that many bytes of UTF-8.
 */
#include "webpane/CommandLineInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

TEST(CommandLineInfoTest, ReadsOptionsAsTheConsoleWritesThem) {
  struct Case {
    std::vector<std::wstring> args;
    uint32_t ipcWindow, parentWindow;
    std::wstring url;
    int32_t userData;
    bool postOnStdin;
  };
  // Window numbers are hexadecimal (1F is 31), user data is decimal (196609 is 0x30001). The last
  // value after an option wins, and unknown options are skipped with their values.
  const Case cases[] = {
      {{L"-ipc-wnd", L"1F"}, 31, 0, L"", 0, false},
      {{L"/ipc-wnd", L"1F"}, 31, 0, L"", 0, false},
      {{L"-IPC-WND", L"1F"}, 0, 0, L"", 0, false},  // names are case-sensitive
      {{L"-ipc-wnd", L"C0FFEE01", L"-parent-wnd", L"0040002A"}, 0xC0FFEE01, 0x40002A, L"", 0, false},
      {{L"-url", L"http://a/", L"http://b/"}, 0, 0, L"http://b/", 0, false},
      {{L"-url", L"http://a/?q=1 2&x"}, 0, 0, L"http://a/?q=1 2&x", 0, false},
      {{L"-user-data", L"196609"}, 0, 0, L"", 0x30001, false},
      {{L"-user-data", L"-5"}, 0, 0, L"", 0, false},  // "-5" reads as an option
      {{L"-post-stdin", L"-url", L"u"}, 0, 0, L"u", 0, true},
      {{L"-post", L"sessionid=x", L"-unknown", L"v"}, 0, 0, L"", 0, false},
      {{L"stray", L"-url"}, 0, 0, L"", 0, false},
  };
  for (const Case& c : cases) {
    CommandLineInfo info;
    info.Parse(c.args);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(info.ipcWindow, c.ipcWindow);
    EXPECT_EQ(info.parentWindow, c.parentWindow);
    EXPECT_EQ(info.url, c.url);
    EXPECT_EQ(info.userData, c.userData);
    EXPECT_EQ(info.postOnStdin, c.postOnStdin);
    EXPECT_TRUE(info.postData.empty()) << "POST data never come from the command line";
  }
}

TEST(CommandLineInfoTest, PostDataOnStandardInput) {
  struct Case {
    std::string input;
    bool ok;
    std::wstring post;
    bool closeInput;  // false: the writer stays silent (the read must give up)
  };
  // "name=Jörg" has 10 bytes because the ö takes two; a count of 7 ends after the first of them.
  const Case cases[] = {
      {"7\nname=J\xC3\xB6rg", false, L"", true},  // the count is bytes: it cuts the character
      {"10\nname=J\xC3\xB6rg", true, L"name=J\u00F6rg", true},
      {"0\n", true, L"", true},
      {"5\nab", false, L"", true},            // cut short
      {"x5\nabcde", false, L"", true},        // not a number
      {"\nabc", false, L"", true},            // no count
      {"2\n\xC3\x28", false, L"", true},      // not UTF-8
      {"99999999\n", false, L"", true},       // too long
      {"3\nab", false, L"", false},           // the writer never finishes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()),
              static_cast<ssize_t>(c.input.size()));
    // Closing the write end gives the reader an end of input; left open, only the limit of 300
    // ends the read.
    if (c.closeInput) close(fds[1]);
    // Not empty at first, so the "0" case proves that success overwrites it.
    std::wstring post = L"unchanged";
    std::string error;
    const bool ok = ReadPostData(fds[0], 300, post, error);
    EXPECT_EQ(ok, c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(post, c.post);
    } else {
      EXPECT_FALSE(error.empty());
    }
    close(fds[0]);
    if (!c.closeInput) close(fds[1]);
  }
}

}  // namespace
