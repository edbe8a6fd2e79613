// webpane: the browser host the console starts for each browser tab.
#include <vector>

#include "platform/core/Text.h"
#include "webpane/WebpaneApp.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(Platform::Utf8ToWide(argv[i]));
  return WebpaneApp::Run(argv[0], args);
}
