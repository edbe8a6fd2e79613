// A stand-in for the upload program of recorded calls. It writes what it was given to the file
// $SENDLET_RECORD: its process id, one argument per line, a line "--", then its whole standard
// input. With $SENDLET_RELEASE set it then waits, at most ten seconds, until that file exists
// (the test reads /proc meanwhile). With $SENDLET_KEEP set it copies the file given with "-file"
// there. It ends with the exit code $SENDLET_EXIT (0 when unset).
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("SENDLET_RECORD");
  const std::string input{std::istreambuf_iterator<char>(std::cin),
                          std::istreambuf_iterator<char>()};
  if (record) {
    std::ofstream out(std::string(record) + ".part", std::ios::binary);
    out << ::getpid() << "\n";
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    out << "--\n" << input;
    out.close();
    // Whole or not at all, for a test that waits for it.
    std::rename((std::string(record) + ".part").c_str(), record);
  }
  if (const char* keep = std::getenv("SENDLET_KEEP")) {
    for (int i = 1; i + 1 < argc; ++i)
      if (std::string(argv[i]) == "-file") {
        std::ifstream from(argv[i + 1], std::ios::binary);
        std::ofstream(keep, std::ios::binary) << from.rdbuf();
      }
  }
  if (const char* release = std::getenv("SENDLET_RELEASE")) {
    for (int waited = 0; waited < 10000 && ::access(release, F_OK) != 0; waited += 10)
      ::poll(nullptr, 0, 10);
  }
  const char* code = std::getenv("SENDLET_EXIT");
  return code ? std::atoi(code) : 0;
}
