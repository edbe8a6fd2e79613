/*
 * Exercises the helpers that reach outside the program: opening targets, starting processes,
 * downloading, reading WAV headers and listing sound devices. Opened targets land in a fake opener
 * and downloads come from a local HTTP server, so a test sees both the returned result and what
 * actually went out or was written. Child processes are real, and files written by the tests lie
 * in temporary folders. A common thread is that a refused or broken-off call returns false and
 * leaves nothing behind, neither an opened target nor a partial file.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "common/SystemHelpers.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/OpenTargets.h"
#include "platform/core/Text.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"

namespace {

// Collects the entry names without "." and "..", in whatever order readdir gives them. A folder
// that cannot be opened gives an empty list. The download tests count the entries to notice
// temporary files left beside the target.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(dir);
  }
  return names;
}

TEST(ShellOpen, LetsOutOnlyAllowedSchemesAndExistingLocalFiles) {
  TestSupport::FakeUi ui;
  TestSupport::TempDir dir;
  std::wstring file = dir.File(L"capture.png");
  ASSERT_TRUE(Platform::WriteFileAtomically(file, "png"));
  // A local file opens only after its name was recorded like this. The "./capture.png" case below
  // reaches the same file by another spelling and must open as well.
  Platform::AllowOpeningFile(file);
  // A name chosen for saving is recorded before the file is written.
  std::wstring saved = dir.File(L"transcript.html");
  Platform::AllowOpeningFile(saved);
  ASSERT_TRUE(Platform::WriteFileAtomically(saved, "<html/>"));
  // Files that exist but that the program neither wrote nor was given: one beside them, a link
  // out of the folder, a recorded name that became a link to another file, and a folder.
  std::wstring stranger = dir.File(L"stranger.png");
  ASSERT_TRUE(Platform::WriteFileAtomically(stranger, "png"));
  std::wstring link = dir.File(L"link.png");
  ASSERT_EQ(symlink("/etc/passwd", Platform::WideToUtf8(link).c_str()), 0);
  std::wstring swapped = dir.File(L"swapped.png");
  ASSERT_TRUE(Platform::WriteFileAtomically(swapped, "png"));
  Platform::AllowOpeningFile(swapped);
  // The order matters: the name is recorded while it is a plain file, and then removed, because
  // symlink fails on a name that exists. The earlier record must not cover the file the name now
  // leads to.
  ASSERT_EQ(unlink(Platform::WideToUtf8(swapped).c_str()), 0);
  ASSERT_EQ(symlink(Platform::WideToUtf8(stranger).c_str(), Platform::WideToUtf8(swapped).c_str()),
            0);
  std::vector<std::wstring> logged;
  // The sink keeps a reference to `logged`, so it has to be taken off again before the vector goes
  // out of scope.
  Platform::SetLogSink([&](int, const std::wstring& text) { logged.push_back(text); });

  struct Case {
    std::wstring target;
    bool opened;
  };
  const Case cases[] = {
      {L"https://help.example/a?sid=secret", true},
      {L"HTTP://help.example/", true},
      {L"ftp://files.example/x", true},
      {L"mailto:someone@example.com", true},
      {L"tel:+15551234", true},
      {L"sip:agent@example.com", true},
      {L"callto:agent", true},
      {file, true},
      {dir.File(L"./capture.png"), true},
      {saved, true},
      {stranger, false},
      {link, false},
      {swapped, false},
      {L"/etc/passwd", false},
      {dir.wpath(), false},
      {L"file:///etc/passwd", false},
      {L"javascript:alert(1)", false},
      {L"smb://host/share", false},
      {dir.File(L"missing.png"), false},
      {L"relative/path.txt", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    // Comparing the opener's count before and after each case shows that a refusal not only
    // returns false but never reaches the opener.
    size_t before = ui.shellOpener.opened.size();
    EXPECT_EQ(ShellOpen(0, c.target), c.opened) << Platform::WideToUtf8(c.target);
    EXPECT_EQ(ui.shellOpener.opened.size() - before, c.opened ? 1u : 0u);
  }
  Platform::SetLogSink(nullptr);
  // Eleven rows of the table expect false; a new refused row has to raise this number.
  EXPECT_EQ(logged.size(), 11u) << "each refusal is logged";
  // The word stands in the query of the first target, which is allowed, so a permitted opening
  // must not put its query in the log either.
  for (const auto& line : logged) EXPECT_EQ(line.find(L"secret"), std::wstring::npos);

  ui.shellOpener.result = false;
  EXPECT_FALSE(ShellOpen(0, L"https://help.example/")) << "the opener's failure is reported";
}

TEST(StartProgram, PassesArgumentsAsTheyAreAndHandsBackTheProcess) {
  TestSupport::TempDir dir;
  std::string out = dir.path() + "/args";
  Platform::ProcessId pid = 0;
  // With sh -c, the first argument after the script becomes $0, here the output file, and the rest
  // become "$@". printf repeats its format for each of them and ends each with a bar. If another
  // shell came between, $HOME would be expanded and "x;y" split at the semicolon.
  ASSERT_TRUE(StartProgram(L"/bin/sh",
                           {L"-c", L"printf '%s|' \"$@\" > \"$0\"", Platform::Utf8ToWide(out),
                            L"a b", L"$HOME", L"x;y"},
                           &pid));
  int status = 0;
  // Waiting first makes sure the script has finished writing before its file is read. It also
  // proves that the returned id is a child of this process that nobody has reaped yet.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(Platform::ReadWholeFile(Platform::Utf8ToWide(out)), "a b|$HOME|x;y|");
  EXPECT_FALSE(StartProgram(L"/nonexistent/program", {}));
  EXPECT_TRUE(StartProgram(L"/bin/true", {})) << "runs on without a caller waiting";
}

// Gives each download test its own running server, empty folder and target path, since googletest
// builds a new fixture for every test. The routes cover a normal body, an empty one, a redirect to
// http, a redirect to a file address and a body that breaks off.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    s.Get("/icon.ico", [](const httplib::Request& req, httplib::Response& res) {
      // The length 12 keeps the leading NUL, which would otherwise end the string at once. The
      // request's User-Agent is appended so that the saved file shows what the download sent.
      res.set_content(std::string("\0\1icon-bytes", 12) + req.get_header_value("User-Agent"),
                      "image/x-icon");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/icon.ico"); });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      // Announces 100000 bytes but delivers 1000, so the client sees status 200 and then a body
      // that is too short.
      res.set_content_provider(100000, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;  // the connection breaks off
                                 sink.write(std::string(1000, 'x').data(), 1000);
                                 return true;
                               });
    });
    // A fatal failure in SetUp keeps the test body from running without a server.
    ASSERT_TRUE(server_.Start());
    target_ = dir_.File(L"icon.ico");
  }
  std::wstring Url(const std::string& path) { return Platform::Utf8ToWide(server_.Url(path)); }

  TestSupport::TestHttpServer server_;
  TestSupport::TempDir dir_;
  std::wstring target_;
};

TEST_F(Download, WritesTheWholeBodyOfA200AnswerOnly) {
  struct Case {
    const char* path;
    bool ok;
    int32_t status;
    std::optional<std::string> file;
  };
  // The status is reported apart from the result: "/cut" has 200 and still fails, and the refused
  // redirect shows its own 302, while a followed one shows the final 200. An empty body is a
  // success that leaves an empty file, which differs from nullopt, no file at all.
  const Case cases[] = {
      {"/icon.ico", true, 200, std::string("\0\1icon-bytes", 12) + "Telvar Quenlo"},
      {"/moved", true, 200, std::string("\0\1icon-bytes", 12) + "Telvar Quenlo"},
      {"/empty", true, 200, std::string()},
      {"/missing", false, 404, std::nullopt},
      {"/cut", false, 200, std::nullopt},     // a broken-off body is no download
      {"/to-file", false, 302, std::nullopt},  // redirects leave http and https never
  };
  for (const auto& c : cases) {
    // Removes the previous case's file, which could otherwise pass for this one's result.
    Platform::RemoveFile(target_);
    // No case expects -1, so a status that was never set shows up.
    int32_t status = -1;
    EXPECT_EQ(DownloadUrlToFile(Url(c.path), target_, &status), c.ok) << c.path;
    EXPECT_EQ(status, c.status) << c.path;
    auto file = Platform::ReadWholeFile(target_);
    EXPECT_EQ(file, c.file) << c.path;
    EXPECT_EQ(FolderEntries(dir_.path()).size(), c.file ? 1u : 0u) << c.path << ": no partial file left";
  }
}

TEST_F(Download, FailuresKeepAnEarlierFileAndReportNoStatusWithoutAnAnswer) {
  // The broken-off download below must leave this content in place instead of replacing or
  // emptying it.
  ASSERT_TRUE(Platform::WriteFileAtomically(target_, "old icon"));
  int32_t status = -1;
  EXPECT_FALSE(DownloadUrlToFile(Url("/cut"), target_, &status));
  EXPECT_EQ(Platform::ReadWholeFile(target_), "old icon");

  // With the server gone there is no answer to take a status from, so the call has to overwrite
  // the value of the earlier attempt with 0.
  server_.Stop();
  EXPECT_FALSE(DownloadUrlToFile(Url("/icon.ico"), target_, &status));
  EXPECT_EQ(status, 0) << "nothing answered";
  EXPECT_FALSE(DownloadUrlToFile(L"ftp://127.0.0.1/x", target_, &status));
}

TEST(ReadWavHeader, ReadsTheCanonicalHeaderAndZeroFillsWhatIsMissing) {
  TestSupport::TempDir dir;
  // The numbers are little-endian: 36, 1 gives 36 + 256 = 292, 0x44, 0xAC gives 44100, and 0x10,
  // 0xB1, 2 gives 176400, which is 44100 samples * 2 channels * 2 bytes.
  const unsigned char wav[44] = {'R', 'I', 'F', 'F', 36, 1, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                 16,  0,   0,   0,   1,  0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                                 4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 1, 0, 0};
  std::string bytes(reinterpret_cast<const char*>(wav), 44);
  ASSERT_TRUE(Platform::WriteFileAtomically(dir.File(L"full.wav"), bytes + "samples"));
  // Twenty-six bytes end in the middle of the sample rate, which takes up bytes 24 to 27. Its
  // missing upper half reads as zero, so 44100 still comes out whole, while the fields after it
  // are 0.
  ASSERT_TRUE(Platform::WriteFileAtomically(dir.File(L"short.wav"), bytes.substr(0, 26)));

  WavHeader full = ReadWavHeader(dir.File(L"full.wav"));
  EXPECT_EQ(std::string(full.riff, 4), "RIFF");
  EXPECT_EQ(full.riffSize, 292u);
  EXPECT_EQ(full.channels, 2);
  EXPECT_EQ(full.sampleRate, 44100u);
  EXPECT_EQ(full.byteRate, 176400u);
  EXPECT_EQ(full.bitsPerSample, 16);
  EXPECT_EQ(full.dataSize, 256u);

  WavHeader cut = ReadWavHeader(dir.File(L"short.wav"));
  EXPECT_EQ(cut.sampleRate, 0xAC44u & 0xFFFF) << "bytes 24-25 were there";
  EXPECT_EQ(cut.byteRate, 0u);
  EXPECT_EQ(cut.dataSize, 0u);

  // A file that cannot be read gives a header of zeros, the same as one with no bytes present.
  WavHeader none = ReadWavHeader(dir.File(L"missing.wav"));
  const WavHeader zero{};
  EXPECT_EQ(std::memcmp(&none, &zero, sizeof none), 0);
}

TEST(SoundDevices, ListsPlaybackAndCaptureDevicesInKernelOrder) {
  // The lines follow ALSA's /proc/asound/pcm. A device is listed for each direction its line
  // names, so the analog one appears in both lists, and a line without that form is skipped.
  const char pcm[] =
      "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
      "00-01: ALC892 Digital : ALC892 Digital : playback 1\n"
      "01-00: USB Audio : USB Audio : capture 1\n"
      "garbage line\n";
  EXPECT_EQ(ParseSoundDevices(pcm, true), (std::vector<std::wstring>{L"ALC892 Analog", L"ALC892 Digital"}));
  EXPECT_EQ(ParseSoundDevices(pcm, false), (std::vector<std::wstring>{L"ALC892 Analog", L"USB Audio"}));
  EXPECT_TRUE(ParseSoundDevices("", true).empty());

  // The machine may have no sound device, so the result is tied to the growth of the list and not
  // to a fixed answer. The first entry shows that names are appended to what the caller already
  // had.
  std::vector<std::wstring> names{L"kept"};
  bool any = GetWaveOutDeviceNames(names);
  EXPECT_EQ(any, names.size() > 1) << "true exactly when a device was appended";
  EXPECT_EQ(names.front(), L"kept");
}

}  // namespace
