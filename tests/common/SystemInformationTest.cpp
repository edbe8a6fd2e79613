/*
 * Checks how the machine is described and how that description enters a crash report, together
 * with the report's configuration, temporary paths and version records. Functions that only
 * compose text get fixed inputs and are compared in full, so element order, escaping and line ends
 * all count. Functions that read the running machine are held to relations instead, such as a peak
 * no lower than the current value. Calls with Windows names are checked for what they answer on
 * Linux.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "common/CrashHandler.h"
#include "common/FileVersion.h"
#include "common/SystemInformation.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"

namespace {

// An os-release text with several similar keys, of which only PRETTY_NAME may supply the product
// name.
constexpr char kDebian[] =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
    "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n";

TEST(SystemInformation, ProductNameFromOsReleaseAndKernel) {
  struct Case {
    const char* osRelease;
    const char* release;
    const char* machine;
    const wchar_t* expected;
  };
  // The key must match from the start of a line, so XPRETTY_NAME does not count. Either kind of
  // quote is taken off, \" inside double quotes becomes a plain quote, and the last line may lack
  // its line break. The bit width is added for x86_64, aarch64 and i686; for "riscv" and "s390" it
  // is left out.
  const Case cases[] = {
      {kDebian, "6.1.0-18-amd64", "x86_64",
       L"Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64), 64-bit"},
      {"PRETTY_NAME='Alpine \"edge\"'\n", "6.6.1", "i686", L"Alpine \"edge\" (kernel 6.6.1), 32-bit"},
      {"NAME=Foo\nPRETTY_NAME=\"A \\\"quoted\\\" name\"", "5.10", "aarch64",
       L"A \"quoted\" name (kernel 5.10), 64-bit"},
      {"", "6.1.0", "riscv", L"Linux (kernel 6.1.0)"},  // no os-release: its default name
      {"XPRETTY_NAME=\"wrong\"\n", "6.1.0", "s390", L"Linux (kernel 6.1.0)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemInfo::ComposeProductName(c.osRelease, c.release, c.machine), c.expected) << c.osRelease;
}

TEST(SystemInformation, ThisMachineIsDescribedWithoutTheWindowsFlags) {
  WindowsVersionInfo info;
  ASSERT_TRUE(GetWindowsVersion(info));
  EXPECT_GT(info.versionNumber, 2.0);
  EXPECT_FALSE(info.isNT);
  EXPECT_FALSE(info.is9x);
  EXPECT_NE(info.name[0], L'\0');

  wchar_t buffer[256] = {};
  // Fills 250 of the 256 places and leaves the zero after them as the terminator. The name is
  // appended, so only five of its characters fit: 250 + 5 = 255, with the last place kept for the
  // terminator.
  std::wmemset(buffer, L'x', 250);
  EXPECT_EQ(GetWindowsProductName(buffer), 1);
  EXPECT_EQ(std::wcslen(buffer), 255u) << "appends are cut to 255 characters";
  EXPECT_EQ(GetIEVersion(), L"0.0");
}

TEST(SystemInformation, FiguresArchitectureAndMemoryLoad) {
  EXPECT_EQ(SystemInfo::ProcessorArchitectureName("x86_64"), L"x64");
  EXPECT_EQ(SystemInfo::ProcessorArchitectureName("i586"), L"x86");
  EXPECT_EQ(SystemInfo::ProcessorArchitectureName("ia64"), L"Intel Itanium");
  // aarch64 has no name here and gives an empty text, although the product name above counts it as
  // 64-bit.
  EXPECT_EQ(SystemInfo::ProcessorArchitectureName("aarch64"), L"");
  // (8000 - 2000) / 8000 is 75 percent. A total of 0 must give 0 and not lead to a division by
  // zero.
  EXPECT_EQ(SystemInfo::MemoryLoad(8000, 2000), 75u);
  EXPECT_EQ(SystemInfo::MemoryLoad(0, 0), 0u);
  EXPECT_EQ(SystemInfo::MemoryLoad(100, 200), 0u) << "inconsistent figures give no load";

  // Live figures differ with the machine and the moment, so only their relations can be checked.
  auto figures = SystemInfo::ReadFigures();
  EXPECT_GT(figures.processors, 0u);
  EXPECT_GT(figures.totalPhysical, figures.availablePhysical);
  EXPECT_GE(figures.peakWorkingSet, figures.workingSet);
  EXPECT_GT(figures.workingSet, 0u);
}

TEST(SystemInformation, FileHoldsEveryFigureWithFullSixtyFourBitCounts) {
  SystemInfo::Figures f;
  f.architecture = L"x64";
  f.processors = 8;
  f.memoryLoadPercent = 37;
  f.totalPhysical = 17179869184ull;  // 16 GiB: above 32 bits
  f.availablePhysical = 5000000000ull;
  // This is 2^32 + 5: cut to 32 bits it would show as 5, and the total above, 2^34, as 0.
  f.workingSet = 4294967296ull + 5;
  f.peakWorkingSet = 123;
  // The angle brackets in the system name must come out as entities, or "<12>" would read as a
  // tag. The figures carry their units, "%" or " bytes", inside the element text.
  EXPECT_EQ(CrashHandler::SystemInformationXml(L"4.0.0.0", L"Debian <12>", L"0.0", f),
            "<Root>\r\n<AppVersion>4.0.0.0</AppVersion>\r\n<WinVersion>Debian &lt;12&gt;</WinVersion>\r\n"
            "<IEVersion>0.0</IEVersion>\r\n<ProcessorArchitecture>x64</ProcessorArchitecture>\r\n"
            "<NumberOfProcessors>8</NumberOfProcessors>\r\n<MemoryLoad>37%</MemoryLoad>\r\n"
            "<TotalPhysMemory>17179869184 bytes</TotalPhysMemory>\r\n"
            "<AvailPhysMemory>5000000000 bytes</AvailPhysMemory>\r\n"
            "<ProcessMemWorkingSet>4294967301 bytes</ProcessMemWorkingSet>\r\n"
            "<ProcessMemPeakWorkingSet>123 bytes</ProcessMemPeakWorkingSet>\r\n</Root>\r\n");
}

TEST(CrashReport, ConfigurationListsTextsByNameAndFilesInOrder) {
  // The lookup passed in returns the id in brackets, so the expected XML shows which id supplies
  // each text without needing a language pack.
  CrashHandler::Config c = CrashHandler::MakeApplicationConfig(
      L"https://reports.example/report.php", [](const std::wstring& id) { return L"[" + id + L"]"; });
  c.appPath = L"/opt/telvar/telvar-desktop";
  c.appVersion = L"4.0.0.0";
  c.rightToLeft = true;
  c.dumpFile = L"/tmp/a.dmp";
  c.fileList = {{L"Information", L"/tmp/a.xml"}, {L"Log", L"/tmp/\"b\".log"}};
  // The texts come out sorted by name, whereas the files keep the order of the list. Quotes in
  // element text stay as they are. The second dump file was not set, so its element is written
  // empty and not left out.
  EXPECT_EQ(CrashHandler::ReportConfigXml(c),
            "<Root>\r\n<AppName>Telvar Desktop</AppName>\r\n<AppVer>4.0.0.0</AppVer>\r\n"
            "<AppPath>/opt/telvar/telvar-desktop</AppPath>\r\n<AppParams>--restore</AppParams>\r\n"
            "<ReportURL>https://reports.example/report.php</ReportURL>\r\n<NoRestart>0</NoRestart>\r\n"
            "<Lang RTL=\"1\">\r\n"
            "<String ID=\"Description\">[IDS_CRASHMAN_DESCRIPTION]</String>\r\n"
            "<String ID=\"Ignore\">[IDS_CRASHMAN_IGNORE]</String>\r\n"
            "<String ID=\"ReproSteps\">[IDS_CRASHMAN_REPROSTEPS]</String>\r\n"
            "<String ID=\"RestartApp\">[IDS_CRASHMAN_RESTARTAPP]</String>\r\n"
            "<String ID=\"SendEx\">[IDS_CRASHMAN_SENDEX]</String>\r\n"
            "<String ID=\"SendExDesc\">[IDS_CRASHMAN_SENDEXDESC]</String>\r\n"
            "<String ID=\"SendReport\">[IDS_CRASHMAN_SENDREPORT]</String>\r\n"
            "<String ID=\"Title\">[IDS_CRASHMAN_TITLE]</String>\r\n</Lang>\r\n"
            "<DumpFile>/tmp/a.dmp</DumpFile>\r\n<DumpFileEx/>\r\n<FileList>\r\n"
            "<File Name=\"Information\">/tmp/a.xml</File>\r\n"
            "<File Name=\"Log\">/tmp/\"b\".log</File>\r\n</FileList>\r\n</Root>\r\n");
}

TEST(CrashReport, ApplicationConfigurationTakesItsTextsFromTheLanguagePack) {
  // The pack has to be loaded first, because a configuration made without a lookup of its own
  // takes its texts from there.
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  CrashHandler::Config c = CrashHandler::MakeApplicationConfig(L"");
  // Counted before the lookup below, since indexing a map adds a key that is missing.
  EXPECT_EQ(c.texts.size(), 8u);
  EXPECT_EQ(c.texts[L"Title"], L"Telvar Desktop has stopped working");
  EXPECT_EQ(c.appParams, L"--restore");
  EXPECT_EQ(c.reportUrl, L"") << "no report address: reports stay local";
  EXPECT_FALSE(c.appPath.empty());
}

TEST(CrashReport, TempFilePathsAndFormattedTexts) {
  TestSupport::IsolatedUser user;
  std::wstring path = CrashHandler::MakeTempFilePath(L"Telvar Desktop", L"dmp");
  std::wstring prefix = CrashHandler::CrashFolder() + L"/Telvar Desktop_";
  ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0);
  // Cuts out what lies between the prefix and the four characters of ".dmp".
  std::wstring tick = path.substr(prefix.size(), path.size() - prefix.size() - 4);
  // Needed beside the digit check, which an empty text would pass.
  EXPECT_FALSE(tick.empty());
  EXPECT_EQ(tick.find_first_not_of(L"0123456789"), std::wstring::npos);
  EXPECT_EQ(path.substr(path.size() - 4), L".dmp");

  EXPECT_EQ(CrashHandler::FormatText(L"%s=%d", L"a", 5), L"a=5");
  // Formatted texts end at 511 characters; the 600 given here lose the rest.
  EXPECT_EQ(CrashHandler::FormatText(L"%s", std::wstring(600, L'y')).size(), 511u);
}

TEST(FileVersion, ProgramsCarryTheirVersionRecordAndOtherFilesNone) {
  VS_FIXEDFILEINFO info;
  // /proc/self/exe is the running test program, which carries the record being looked for.
  ASSERT_TRUE(GetFileVersionInfoFixed(L"/proc/self/exe", info));
  EXPECT_EQ(info.dwSignature, kFixedFileInfoSignature);
  EXPECT_EQ(info.dwProductVersionMS, OwnFileVersionInfo().dwProductVersionMS);
  EXPECT_EQ(CrashHandler::GetProductVersion(), L"4.0.0.0");

  TestSupport::TempDir dir;
  std::wstring text = dir.File(L"notes.txt");
  // The literal is split because E is a hex digit and "\x7fE" would be read as one escape. The
  // file starts with the four ELF magic bytes but has no valid header after them, so a check of
  // the magic alone would not be enough.
  ASSERT_TRUE(Platform::WriteFileAtomically(text, "\x7f" "ELF but not really"));
  struct Case {
    std::wstring path;
    std::wstring version;
  };
  const Case cases[] = {
      {text, L"0.0.0.0"},                      // no record
      {L"/bin/sh", L"0.0.0.0"},                // a program of someone else
      {dir.File(L"missing"), L""},             // cannot be read
  };
  for (const auto& c : cases) {
    VS_FIXEDFILEINFO untouched;
    EXPECT_FALSE(GetFileVersionInfoFixed(c.path, untouched));
    // After a failure the signature must be 0, so the structure cannot be taken for a filled one.
    EXPECT_EQ(untouched.dwSignature, 0u);
    EXPECT_EQ(CrashHandler::ProductVersionOf(c.path), c.version);
  }
}

}  // namespace
